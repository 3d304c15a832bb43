// The package checks before a step writes anything from the package.
#include <unistd.h>

#include "base/cleanup.h"
#include "base/codes.h"
#include "base/log.h"
#include "base/status.h"
#include "package/causes.h"
#include "package/head.h"
#include "package/install_internal.h"
#include "package/install_verdict.h"
#include "package/integrity.h"

int INSTALL_CheckPackage(const UPDATE_INSTALL_S *pstInstall)
{
    const char *pszBinFile = pstInstall->pszBinFile;
    if (INSTALL_VerdictHolds(pszBinFile)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "package %s verified earlier in this update.\n", pszBinFile);
        return 0;
    }
    bool bCrc = pstInstall->pstReq->ForceFlag != 1;
    bool bSig = PKG_DeviceHasKey();
    if (bCrc && UPDATE_CheckCrc(pstInstall->ulHeadCrc, pszBinFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check crc failed.\n");
        PKG_LogLengthCause(pszBinFile);
        UPDATE_CleanAll();
        return UPDATE_ERR_CRC;
    }
    if (bSig) {
        // A process that hands steps over never read the signed digest
        // from the head; the check takes it from the package then.
        if (PKG_CheckSignatureOf(pszBinFile, pstInstall->szHeadDigSig) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update check digital signature failed.\n");
            UPDATE_CleanAll();
            UPDATE_SetResult(UPDATE_ERR_SIGNATURE);
            return UPDATE_ERR_SIGNATURE;
        }
        ULOG(LOG_MOD_UPDATE, "Count sha256 over!\n");
    }
    INSTALL_VerdictVerified(pszBinFile, bCrc, bSig);
    return 0;
}
