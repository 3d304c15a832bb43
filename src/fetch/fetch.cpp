// UPDATE_GetBinFile: brings "Program.bin" to the device by the request's
// transfer kind. Kinds that need no transfer read the package in place.
#include "fetch/fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/log.h"
#include "build_config.h"
#include "fetch/bounds.h"
#include "fetch/fetch_http.h"
#include "fetch/package_file.h"
#include "fetch/transfer.h"

namespace {

// tftp and ftpget write the package themselves: the file-size limit of
// their process keeps it within what the board takes (the kernel stops the
// tool with SIGXFSZ at the limit). The limit is this process's while the
// tool runs, and its old value comes back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t ullLimit)
    {
        m_bSet = ullLimit != 0 && getrlimit(RLIMIT_FSIZE, &m_stOld) == 0;
        if (!m_bSet) {
            return;
        }
        struct rlimit stNew = m_stOld;
        if (m_stOld.rlim_max == RLIM_INFINITY || ullLimit < m_stOld.rlim_max) {
            stNew.rlim_cur = static_cast<rlim_t>(ullLimit);
        }
        m_bSet = setrlimit(RLIMIT_FSIZE, &stNew) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_bSet) {
            setrlimit(RLIMIT_FSIZE, &m_stOld);
        }
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    bool m_bSet = false;
    struct rlimit m_stOld = {};
};

bool IsTimeout(const FETCH_FAILURE_S &stFailure)
{
    return strstr(stFailure.szTail, "timeout") != nullptr;
}

bool IsWriteError(const FETCH_FAILURE_S &stFailure)
{
    return strstr(stFailure.szTail, "write error") != nullptr || strstr(stFailure.szTail, "No space left") != nullptr;
}

int BuildCmd(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
             const char *pszRemoteFile, unsigned uBlockSize, FETCH_CMD_S *pstCmd)
{
    return (usTransType == TRANS_TYPE_FTP)
               ? FETCH_BuildFtpCmd(FETCH_CMD_PACKAGE, pszRemote, pszUser, pszPassword, pszRemoteFile,
                                   UPDATE_PACKAGE_PATH, pstCmd)
               : FETCH_BuildTftpCmd(FETCH_CMD_PACKAGE, pszRemote, pszRemoteFile, UPDATE_PACKAGE_PATH, pstCmd,
                                    uBlockSize);
}

}  // namespace

static FETCH_SHELL_POLICY_S FETCH_BuildShellPolicy()
{
    return FETCH_SHELL_POLICY_S{UPDATE_FETCH_RETRY != 0, FETCH_PackageLimit()};
}

int FETCH_GetByShell(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                     const char *pszRemoteFile, const FETCH_SHELL_POLICY_S *pstPolicy)
{
    FETCH_CMD_S stCmd;
    FETCH_FAILURE_S stFailure = {};
    unsigned uBlockSize = FETCH_TFTP_BLOCK_SIZE;
    const bool bFtp = usTransType == TRANS_TYPE_FTP;
    const char *pszTool = bFtp ? "ftpget" : "tftp";
    int iRet = BuildCmd(usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile, uBlockSize, &stCmd);
    ULOG_ECHO(LOG_MOD_UPDATE, "loading Program.bin....\n");
    // The job's own descriptor of the file the last attempt wrote: it still
    // tells that file's size after the tool removed the name.
    FdGuard own;
    int iCreateErr = 0;
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "loading cmd too long, nothing run\n");
    } else {
        ULOG(LOG_MOD_UPDATE, "loading cmd: %s\n", stCmd.szShown);
        for (int i = 0; i < FETCH_ATTEMPTS; i++) {
            // The tool writes into a file this job made, never into what
            // stood at the name before.
            own.Reset(FETCH_CreatePackageFile(UPDATE_PACKAGE_PATH));
            if (!own.Ok()) {
                iCreateErr = errno;
                break;
            }
            int iRun;
            {
                FileSizeLimit limit(pstPolicy->ullLimit);
                iRun = FETCH_RunOnce(&stCmd, &stFailure);
            }
            if (iRun == 0) {
                ULOG_ECHO(LOG_MOD_UPDATE, "done!\n");
                return 0;
            }
            // A lost fragment loses a whole 8192-byte block: after a
            // timeout the next attempts send blocks of one frame.
            bool bFallBack = !bFtp && pstPolicy->bFrameBlocks && uBlockSize != FETCH_TFTP_FRAME_BLOCK_SIZE;
            if (i + 1 < FETCH_ATTEMPTS && bFallBack && IsTimeout(stFailure) &&
                BuildCmd(usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile, FETCH_TFTP_FRAME_BLOCK_SIZE,
                         &stCmd) == 0) {
                uBlockSize = FETCH_TFTP_FRAME_BLOCK_SIZE;
                ULOG_ECHO(LOG_MOD_UPDATE,
                          "retry: tftp attempt %d timed out with %d-byte blocks; the next with %d-byte blocks, one "
                          "frame each\n",
                          i + 1, FETCH_TFTP_BLOCK_SIZE, FETCH_TFTP_FRAME_BLOCK_SIZE);
                ULOG(LOG_MOD_UPDATE, "loading cmd: %s\n", stCmd.szShown);
            }
            sleep(FETCH_RETRY_WAIT_S);
        }
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "load bin file failed! please try again!\n");
    if (iRet != 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "the %s command line did not fit, nothing was run\n", pszTool);
        return -1;
    }
    if (iCreateErr != 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", UPDATE_PACKAGE_PATH, strerror(iCreateErr));
        return -1;
    }
    if (stFailure.szTail[0] != '\0') {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", stFailure.szTail);
    } else {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s ended with status %d and no message\n", pszTool, stFailure.iStatus);
    }
    struct stat st;
    if (pstPolicy->ullLimit != 0 && fstat(own.Get(), &st) == 0 &&
        static_cast<uint64_t>(st.st_size) >= pstPolicy->ullLimit) {
        ULOG_CAUSE(LOG_MOD_UPDATE,
                   "%s reached %lld bytes, the largest package this board takes; it was stopped there\n", pszTool,
                   static_cast<long long>(st.st_size));
    } else if (IsWriteError(stFailure)) {
        FETCH_LogSpaceCause(own.Get());
    }
    return -1;
}

int UPDATE_GetBinFile(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                      const char *pszRemoteFile, const char *pszUrl)
{
    switch (usTransType) {
    case TRANS_TYPE_TFTP:
    case TRANS_TYPE_FTP:
    case TRANS_TYPE_TFTP_ALT: {
        FETCH_SHELL_POLICY_S stPolicy = FETCH_BuildShellPolicy();
        return FETCH_GetByShell(usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile, &stPolicy);
    }
    case TRANS_TYPE_HTTPGET:
        return FETCH_HttpGet(pszUrl);
    default:
        return 0;  // local and unknown kinds: the package is read where it lies
    }
}
