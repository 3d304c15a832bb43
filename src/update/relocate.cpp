#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/codes.h"
#include "base/guard.h"
#include "base/job_owner.h"
#include "base/log.h"
#include "base/status.h"
#include "fetch/fetch.h"
#include "flash/board.h"
#include "package/causes.h"
#include "package/fetch_sums.h"
#include "package/head.h"
#include "package/integrity.h"
#include "package/layout.h"
#include "update/job_mark.h"
#include "update/relaunch.h"

#define HEAD_TEXT_LEN 257
#define COMPAT_LIST_LEN 1281
#define HEAD_DIGEST_LEN 33
#define HEAD_CRC_FIELD 3
#define HEAD_CRC_DIGITS 10

int UPDATE_HeadCrc(const char *pszHead, uint32_t *pulCrc)
{
    const char *p = pszHead;
    // Fields count from 0, so three '$' are stepped over: in "a$b$c$123$d" p ends at "123$d".
    // Fewer than three mean the field is missing.
    for (int i = 0; i < HEAD_CRC_FIELD; i++) {
        p = strchr(p, '$');
        if (p == nullptr) {
            return -1;
        }
        p++;
    }
    size_t len = strcspn(p, "$");
    // The digit test covers the whole field because strtoull alone would accept leading blanks, a
    // sign or trailing text.
    if (len == 0 || len > HEAD_CRC_DIGITS || strspn(p, "0123456789") != len) {
        return -1;
    }
    // Ten digits reach at most 9999999999, which fits 64 bits, so the conversion cannot overflow;
    // it stops at the next '$' or the end.
    unsigned long long ullCrc = strtoull(p, nullptr, 10);
    *pulCrc = static_cast<uint32_t>(ullCrc);
    return 0;
}

// The package's tool is about to run as root: it runs only from a package
// whose CRC holds and, on a device with a public key, whose signature holds.
static int VerifyPackage(const UPDATE_REQ_S *pstReq, const char *pszBinFile)
{
    char szHead[HEAD_TEXT_LEN] = {0};
    char szDigSig[HEAD_DIGEST_LEN] = {0};
    HeapGuard<char> compat(static_cast<char *>(calloc(1, COMPAT_LIST_LEN)));
    if (compat.Get() == nullptr) {
        return UPDATE_ERR_NO_MEMORY;
    }
    int iRet = UPDATE_GetImageHead(TRANS_TYPE_LOCAL, 1, pstReq->UpdateType, "", "", "", pszBinFile, "", szHead,
                                   compat.Get(), szDigSig);
    if (iRet != 0) {
        return iRet;
    }
    uint32_t ulCrc = 0;
    if (UPDATE_HeadCrc(szHead, &ulCrc) != 0 || UPDATE_CheckCrc(ulCrc, pszBinFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check crc failed.\n");
        PKG_LogLengthCause(pszBinFile);
        return UPDATE_ERR_CRC;
    }
    if (PKG_DeviceHasKey() && UPDATE_CheckDigSig(pszBinFile, szDigSig) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check digital signature failed.\n");
        return UPDATE_ERR_SIGNATURE;
    }
    return 0;
}

// The words this tool did not know, beside a failed hand-over: the reason
// the job took this road. Before the job's log is open, so on the console.
static void ShowUnknownWords(const char *szExtraPara)
{
    std::string sWords;
    const char *p = szExtraPara;
    while (*p != '\0') {
        // Runs of blanks yield no empty words: "-x  foo" becomes "'-x' 'foo'". A leading blank
        // gives length 0 and is just skipped.
        size_t len = strcspn(p, " ");
        if (len > 0) {
            sWords += (sWords.empty() ? "'" : " '") + std::string(p, len) + "'";
        }
        p += len;
        p += strspn(p, " ");
    }
    ULOG_CAUSE(LOG_MOD_UPDATE, "words this tool does not know: %s\n", sWords.empty() ? "none" : sWords.c_str());
}

namespace {
// The job mark goes when the hand-over ends, on every road.
struct UnmarkAtEnd {
    ~UnmarkAtEnd() { UPDATE_UnmarkJob(); }
};
}  // namespace

int RelocateUpdate(UPDATE_REQ_S *pstReq, const char *szExtraPara)
{
    int iRet = UPDATE_CheckRemoteAddr(pstReq);
    if (iRet != 0) {
        return iRet;
    }
    // This road is a job of its own in /tmp: it fetches the package there
    // and runs the tool it extracts.
    if (UPDATE_ClaimJobFiles(pstReq) == JOB_FILES_BUSY) {
        printf("Update is running, please wait.\n");
        fflush(stdout);
        return -1;
    }
    UnmarkAtEnd unmark;
    char szRemoteFile[UPDATE_PATH_LEN] = {0};
    char szBinFile[UPDATE_PATH_LEN] = {0};
    UPDATE_GetBinPath(pstReq, szRemoteFile, szBinFile);

    iRet = PKG_GetBinFileCounted(pstReq->TransType, pstReq->Remote, pstReq->User, pstReq->Password, szRemoteFile,
                                 pstReq->Url);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Get File failed.\n");
        UPDATE_SetResult(iRet);
        return iRet;
    }
    HeapGuard<FILE_STRUCT_S> table(UPDATE_GetFileStruct(szBinFile));
    if (table.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update failed! please try again!\n");
        UPDATE_SetResult(UPDATE_ERR_GENERAL);
        return -1;
    }
    uint32_t ulTool = pstBoardProfile->astPart[PART_PROGRAM].ulFileIndex + PKG_TOOL_DISTANCE;
    // A table too short to hold the tool's entry carries no tool either.
    if (ulTool >= g_ulSubImageCount || table.Get()[ulTool].FileLength == 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "RelocateUpdate failed.\n");
        ShowUnknownWords(szExtraPara);
        UPDATE_SetResult(0);
        return -1;
    }
    iRet = VerifyPackage(pstReq, szBinFile);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "RelocateUpdate failed.\n");
        ShowUnknownWords(szExtraPara);
        UPDATE_SetResult(iRet);
        return iRet;
    }
    iRet = UPDATE_ReplaceUpdate(&table.Get()[ulTool], szBinFile);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "RelocateUpdate failed.\n");
        ShowUnknownWords(szExtraPara);
        UPDATE_SetResult(iRet);
        return iRet;
    }
    char szDir[UPDATE_PATH_LEN] = {0};
    iRet = UPDATE_GetBinDir(szBinFile, szDir);
    if (iRet != 0) {
        return iRet;
    }
    char szWords[UPDATE_PATH_LEN] = {0};
    UPDATE_EncodePara(pstReq, szExtraPara, szWords);
    (void)COMM_MarkJobPackage(szBinFile);
    return UPDATE_LaunchUpdate(szDir, szWords);
}
