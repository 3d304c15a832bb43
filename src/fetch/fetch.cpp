// UPDATE_GetBinFile: brings "Program.bin" to the device by the request's
// transfer kind. Kinds that need no transfer read the package in place.
#include "fetch/fetch.h"

#include <cstdio>

#include "base/log.h"
#include "fetch/fetch_http.h"
#include "fetch/transfer.h"

namespace {

// Fetches the package to UPDATE_PACKAGE_PATH with an external tool. Failures become -1 whatever
// the tool's status was; the status and its last messages go into the logged cause instead.
int GetByShell(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
               const char *pszRemoteFile)
{
    FETCH_CMD_S stCmd;
    FETCH_FAILURE_S stFailure = {};
    // Only the FTP form carries user and password; both tftp kinds share the other builder and
    // ignore them.
    int iRet = (usTransType == TRANS_TYPE_FTP)
                   ? FETCH_BuildFtpCmd(FETCH_CMD_PACKAGE, pszRemote, pszUser, pszPassword, pszRemoteFile,
                                       UPDATE_PACKAGE_PATH, &stCmd)
                   : FETCH_BuildTftpCmd(FETCH_CMD_PACKAGE, pszRemote, pszRemoteFile, UPDATE_PACKAGE_PATH, &stCmd);
    ULOG_ECHO(LOG_MOD_UPDATE, "loading Program.bin....\n");
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "loading cmd too long, nothing run\n");
    } else {
        // Log szShown, not szRun: for FTP the latter contains the real password.
        ULOG(LOG_MOD_UPDATE, "loading cmd: %s\n", stCmd.szShown);
        if (FETCH_RunWithRetry(&stCmd, &stFailure) == 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "done!\n");
            return 0;
        }
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "load bin file failed! please try again!\n");
    const char *pszTool = (usTransType == TRANS_TYPE_FTP) ? "ftpget" : "tftp";
    // The order matters: after a failed build nothing ran, so stFailure still holds its zeros and
    // would read as a silent tool with status 0.
    if (iRet != 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "the %s command line did not fit, nothing was run\n", pszTool);
    } else if (stFailure.szTail[0] != '\0') {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", stFailure.szTail);
    } else {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s ended with status %d and no message\n", pszTool, stFailure.iStatus);
    }
    return -1;
}

}  // namespace

// Chooses the transfer by kind. HTTP results pass through unchanged, so a caller can see 2 or 4
// there but only 0 or -1 from the shell kinds.
int UPDATE_GetBinFile(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                      const char *pszRemoteFile, const char *pszUrl)
{
    switch (usTransType) {
    case TRANS_TYPE_TFTP:
    case TRANS_TYPE_FTP:
    case TRANS_TYPE_TFTP_ALT:
        return GetByShell(usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile);
    case TRANS_TYPE_HTTPGET:
        return FETCH_HttpGet(pszUrl);
    default:
        return 0;  // local and unknown kinds: the package is read where it lies
    }
}
