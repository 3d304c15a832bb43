// tftp and ftpget command lines and their retry loop.
#include "fetch/transfer.h"

#include <cstring>
#include <unistd.h>

#include "base/log.h"
#include "base/request.h"
#include "base/runner.h"
#include "base/text.h"

namespace {

const char *const FETCH_DIR_PREFIX = "mkdir -p /tmp; ";
const char *const FETCH_ERR_SUFFIX = " 2>>/var/log/update.log";

// Wrapping the array keeps its size in the type, so Quote can use sizeof on a reference.
struct Quoted {
    char sz[FETCH_CMD_SIZE];
};

bool Quote(const char *pszWord, Quoted &q)
{
    return COMM_ShellQuote(pszWord, q.sz, sizeof(q.sz)) == 0;
}

// Package style adds the creation of /tmp in front and sends the tool's error output to the job
// log, where FETCH_RunWithRetry picks it up. Image style leaves the body bare.
int Finish(FETCH_CMD_STYLE_E eStyle, const char *pszBody, char *szOut)
{
    szOut[0] = '\0';
    int iRet = 0;
    if (eStyle == FETCH_CMD_PACKAGE) {
        // The results are gathered with |=, so a single -1 in any step is still visible in the one
        // test at the end.
        iRet |= COMM_StrAppend(szOut, FETCH_CMD_SIZE, FETCH_DIR_PREFIX);
    }
    iRet |= COMM_StrAppend(szOut, FETCH_CMD_SIZE, pszBody);
    if (eStyle == FETCH_CMD_PACKAGE) {
        iRet |= COMM_StrAppend(szOut, FETCH_CMD_SIZE, FETCH_ERR_SUFFIX);
    }
    if (iRet != 0) {
        // A cut command is emptied so that half a command line cannot be run.
        szOut[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace

int FETCH_BuildTftpCmd(FETCH_CMD_STYLE_E eStyle, const char *pszRemote, const char *pszRemoteFile,
                       const char *pszLocalFile, FETCH_CMD_S *pstCmd, unsigned uBlockSize)
{
    memset(pstCmd, 0, sizeof(*pstCmd));
    Quoted qAddr;
    Quoted qRemoteFile;
    Quoted qLocalFile;
    if (!Quote(pszRemote, qAddr) || !Quote(pszRemoteFile, qRemoteFile) || !Quote(pszLocalFile, qLocalFile)) {
        return -1;
    }
    char szBody[FETCH_CMD_SIZE] = "";
    if (COMM_StrAppendF(szBody, sizeof(szBody), "tftp -g -r %s -l %s %s -b %u", qRemoteFile.sz, qLocalFile.sz,
                        qAddr.sz, uBlockSize) != 0 ||
        Finish(eStyle, szBody, pstCmd->szRun) != 0) {
        return -1;
    }
    COMM_StrCopy(pstCmd->szShown, sizeof(pstCmd->szShown), pstCmd->szRun);
    return 0;
}

// Builds two texts from the same words: szRun with the password and szShown with the mask in its
// place. Both must fit, or the call fails.
int FETCH_BuildFtpCmd(FETCH_CMD_STYLE_E eStyle, const char *pszRemote, const char *pszUser, const char *pszPassword,
                      const char *pszRemoteFile, const char *pszLocalFile, FETCH_CMD_S *pstCmd)
{
    memset(pstCmd, 0, sizeof(*pstCmd));
    Quoted qAddr;
    Quoted qUser;
    Quoted qPass;
    Quoted qMask;
    Quoted qRemoteFile;
    Quoted qLocalFile;
    if (!Quote(pszRemote, qAddr) || !Quote(pszUser, qUser) || !Quote(pszPassword, qPass) ||
        !Quote(UPDATE_PASSWORD_MASK, qMask) || !Quote(pszRemoteFile, qRemoteFile) || !Quote(pszLocalFile, qLocalFile)) {
        return -1;
    }
// One format serves both texts, so they differ only in the word after -p. ftpget takes the local
// name before the remote one.
#define FETCH_FTP_FMT "ftpget -u %s -p %s %s %s %s"
    char szBody[FETCH_CMD_SIZE] = "";
    char szShownBody[FETCH_CMD_SIZE] = "";
    if (COMM_StrAppendF(szBody, sizeof(szBody), FETCH_FTP_FMT, qUser.sz, qPass.sz, qAddr.sz, qLocalFile.sz,
                        qRemoteFile.sz) != 0 ||
        COMM_StrAppendF(szShownBody, sizeof(szShownBody), FETCH_FTP_FMT, qUser.sz, qMask.sz, qAddr.sz, qLocalFile.sz,
                        qRemoteFile.sz) != 0 ||
        Finish(eStyle, szBody, pstCmd->szRun) != 0 || Finish(eStyle, szShownBody, pstCmd->szShown) != 0) {
        // szRun may already be complete when szShown fails, so the whole record is cleared and no
        // password stays in it.
        memset(pstCmd, 0, sizeof(*pstCmd));
        return -1;
    }
    if (pszPassword != nullptr && pszPassword[0] != '\0') {
        // Stores the quoted form, because that is how the password appears in szRun: a'b is kept
        // as 'a'\''b'. An empty password leaves szSecret empty.
        COMM_StrCopy(pstCmd->szSecret, sizeof(pstCmd->szSecret), qPass.sz);
    }
    return 0;
}

int FETCH_RunOnce(const FETCH_CMD_S *pstCmd, FETCH_FAILURE_S *pstFailure)
{
    const char *pszSecret = (pstCmd->szSecret[0] != '\0') ? pstCmd->szSecret : nullptr;
    // The package's command line appends the tool's error output to the
    // job log: what it added there is the tool's own account.
    long long llFrom = UPDATE_LogEnd();
    int iStatus = FUNC_SystemSecret(pstCmd->szRun, pszSecret);
    if (iStatus == 0) {
        return 0;
    }
    if (pstFailure != nullptr) {
        pstFailure->iStatus = iStatus;
        UPDATE_LogTailSince(llFrom, pstFailure->szTail, sizeof(pstFailure->szTail));
    }
    return -1;
}

int FETCH_RunWithRetry(const FETCH_CMD_S *pstCmd, FETCH_FAILURE_S *pstFailure)
{
    for (int i = 0; i < FETCH_ATTEMPTS; i++) {
        if (FETCH_RunOnce(pstCmd, pstFailure) == 0) {
            return 0;
        }
        sleep(FETCH_RETRY_WAIT_S);
    }
    return -1;
}
