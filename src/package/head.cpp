// Fetch of the package and read of its front blocks: the head text, the
// compatible-board list and, when the device holds a public key and the run
// checks, the signature block decrypted into the expected digest (and its
// ordered signature opened).
#include "package/head.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/request.h"
#include "fetch/fetch.h"
#include "package/fetch_sums.h"
#include "package/integrity.h"
#include "package/ordered_sig.h"

namespace {

const size_t HEAD_BLOCK_SIZE = 256;
const size_t COMPAT_BLOCK_SIZE = 1280;
const size_t DIGSIG_BLOCK_SIZE = 512;

// Reads up to size bytes; a short file is not an error, a read error is.
bool ReadBlock(FILE *fp, char *pBuf, size_t size)
{
    size_t n = fread(pBuf, 1, size, fp);
    return n == size || !ferror(fp);
}

}  // namespace

int UPDATE_GetImageHead(uint16_t usTransType, uint16_t usCheckFlag, uint16_t usUpdateType, const char *pszRemote,
                        const char *pszUser, const char *pszPassword, const char *pszRemoteFile, const char *pszUrl,
                        char *szHead, char *szCompatList, char *szHeadDigSig)
{
    int iRet = PKG_GetBinFileCounted(usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile, pszUrl);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Get remote bin file failed.\n");
        return iRet;
    }
    bool bFetched = UPDATE_IsShellTransfer(usTransType);
    const char *pszFile = bFetched ? UPDATE_PACKAGE_PATH : pszRemoteFile;
    ULOG(LOG_MOD_UPDATE, "open file:%s\n", pszFile);
    FileGuard file(fopen(pszFile, "rb"));
    if (!file.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Get version failed (error %s)\n", strerror(iErr));
        // The line above does not say which file: a -local directory without
        // the package, or a fetch that left none.
        ULOG_ECHO(LOG_MOD_UPDATE, LOG_CAUSE_TAG "cannot open the package %s: %s\n", pszFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    memset(szHead, 0, HEAD_BLOCK_SIZE + 1);
    memset(szCompatList, 0, COMPAT_BLOCK_SIZE + 1);
    if (!ReadBlock(file.Get(), szHead, HEAD_BLOCK_SIZE) || !ReadBlock(file.Get(), szCompatList, COMPAT_BLOCK_SIZE)) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Read version file failed!\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read %s: %s\n", pszFile, strerror(iErr));
        return PKG_ERR_READ;
    }
    ULOG(LOG_MOD_UPDATE, "read head:%s, compatlist:%s\n", szHead, szCompatList);

    // A direct run hands checking to the package's own tool; a run started
    // with -loop, or a check-only run, verifies the signature.
    bool bChecks = (usUpdateType & UPDATE_TYPE_SELF_UPDATE) == 0 || usCheckFlag != 0;
    if (bChecks && PKG_DeviceHasKey()) {
        HeapGuard<unsigned char> sig(static_cast<unsigned char *>(malloc(DIGSIG_BLOCK_SIZE)));
        if (sig.Get() == nullptr) {
            int iErr = errno;
            printf("malloc failed!\n");
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot allocate %zu bytes for the signature of %s: %s\n",
                           DIGSIG_BLOCK_SIZE, pszFile, strerror(iErr));
            fflush(stdout);
            return PKG_ERR_NO_MEMORY;
        }
        // A package too short to hold the block has no signature to read.
        if (fread(sig.Get(), 1, DIGSIG_BLOCK_SIZE, file.Get()) != DIGSIG_BLOCK_SIZE) {
            int iErr = errno;
            ULOG_ECHO(LOG_MOD_UPDATE, "Read digital signature file failed!\n");
            if (ferror(file.Get())) {
                ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read %s: %s\n", pszFile, strerror(iErr));
            }
            return PKG_ERR_READ;
        }
        // The ordered signature beside it is opened here too, so that a
        // package without one is refused before anything else of it is used;
        // the signature check compares it with the package.
        if (UPDATE_DecryptDigSig(sig.Get(), szHeadDigSig) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Decrypt sha256 data failed!\n");
            return -1;
        }
        size_t ulKeyLen = 0;
        PKG_ORDERED_E enOrdered = PKG_OpenOrderedSig(UPDATE_PUB_KEY_FILE, sig.Get(), nullptr, &ulKeyLen);
        if (PKG_JudgeOrdered(enOrdered, ulKeyLen, UPDATE_PUB_KEY_FILE, PKG_ACCEPT_FIRST_ONLY) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Decrypt sha256 data failed!\n");
            return -1;
        }
    }
    return 0;
}
