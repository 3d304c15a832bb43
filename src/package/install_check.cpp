// The package checks before a step writes anything from the package.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/cleanup.h"
#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/status.h"
#include "format/package_format.h"
#include "package/causes.h"
#include "package/head.h"
#include "package/install_internal.h"
#include "package/install_verdict.h"
#include "package/integrity.h"

// A process that hands steps over never read the signed digest from the
// head; when it ends up installing itself (the package has no tool of its
// own), it takes the digest from the head here.
static int HeadDigest(const UPDATE_INSTALL_S *pstInstall, char szDigest[33])
{
    memset(szDigest, 0, 33);
    if (pstInstall->szHeadDigSig != nullptr) {
        memcpy(szDigest, pstInstall->szHeadDigSig, 33);
    }
    static const char aucZero[33] = {0};
    if (memcmp(szDigest, aucZero, sizeof(aucZero)) != 0) {
        return 0;
    }
    FdGuard fd(open(pstInstall->pszBinFile, O_RDONLY | O_CLOEXEC));
    unsigned char aucDigSig[PKG_DIGSIG_LEN];
    if (!fd.Ok() ||
        pread(fd.Get(), aucDigSig, sizeof(aucDigSig), PKG_DIGSIG_OFFSET) != static_cast<ssize_t>(sizeof(aucDigSig))) {
        return -1;
    }
    return UPDATE_DecryptDigSig(aucDigSig, szDigest);
}

int INSTALL_CheckPackage(const UPDATE_INSTALL_S *pstInstall)
{
    const char *pszBinFile = pstInstall->pszBinFile;
    if (INSTALL_VerdictHolds(pszBinFile)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "package %s verified earlier in this update.\n", pszBinFile);
        return 0;
    }
    if (pstInstall->pstReq->ForceFlag != 1 && UPDATE_CheckCrc(pstInstall->ulHeadCrc, pszBinFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check crc failed.\n");
        PKG_LogLengthCause(pszBinFile);
        UPDATE_CleanAll();
        return UPDATE_ERR_CRC;
    }
    if (access(UPDATE_PUB_KEY_FILE, F_OK) == 0) {
        char szDigest[33];
        if (HeadDigest(pstInstall, szDigest) != 0 || UPDATE_CheckDigSig(pszBinFile, szDigest) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update check digital signature failed.\n");
            UPDATE_CleanAll();
            UPDATE_SetResult(UPDATE_ERR_SIGNATURE);
            return UPDATE_ERR_SIGNATURE;
        }
        ULOG(LOG_MOD_UPDATE, "Count sha256 over!\n");
    }
    INSTALL_VerdictVerified(pszBinFile);
    return 0;
}
