// Self-update hand-over: the package's own tool installs the step, on the
// package linked (or copied) into RAM, and this process waits for it.
#include <cerrno>
#include <cstring>
#include <sys/statfs.h>
#include <unistd.h>

#include "common/text.h"
#include "flash/board.h"
#include "package/install_internal.h"
#include "package/install_plan.h"
#include "update/cmdline.h"
#include "update/log.h"
#include "update/relaunch.h"
#include "update/runner.h"
#include "update/status.h"

static const char *const HANDOVER_DIR = "/tmp";

int INSTALL_HandOver(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink)
{
    const FILE_STRUCT_S *pstTool =
        INSTALL_Entry(pstInstall, INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE);
    int iRet = UPDATE_ReplaceUpdate(pstTool, pstInstall->pszBinFile);
    if (iRet != 0) {
        return iRet;
    }

    char szUpdatePara[UPDATE_PATH_LEN] = {0};
    UPDATE_EncodeType(pstInstall->ulUpdateType & ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE), 0, szUpdatePara);
    UPDATE_EncodeFlags(pstInstall->pstReq->ForceFlag, 0, szUpdatePara);
    ULOG_ECHO(LOG_MOD_UPDATE, "after encode, szUpdatePara: %s\n", szUpdatePara);
    ULOG_ECHO(LOG_MOD_UPDATE, "update dir: %s \n", HANDOVER_DIR);

    const char *pszBinFile = pstInstall->pszBinFile;
    struct statfs stFs;
    memset(&stFs, 0, sizeof(stFs));
    int iFsRet = 0;
    unsigned long ulFsType = 0;
    if (strcmp(pszBinFile, UPDATE_PACKAGE_PATH) != 0) {
        iFsRet = statfs(pszBinFile, &stFs);
        if (iFsRet != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update check fs of file %s error %s.\n", pszBinFile, strerror(errno));
        } else {
            ulFsType = static_cast<unsigned long>(stFs.f_type);
            if (ulFsType != INSTALL_FS_TMPFS && ulFsType != INSTALL_FS_RAMFS) {
                ULOG_ECHO(LOG_MOD_UPDATE, "update file %s in fs 0x%lx (neither 0x%lx nor 0x%lx).\n", pszBinFile,
                          ulFsType, INSTALL_FS_TMPFS, INSTALL_FS_RAMFS);
            }
        }
    }
    bool bRelocate = INSTALL_NeedRelocate(pszBinFile, iFsRet, ulFsType);
    ULOG_ECHO(LOG_MOD_UPDATE, "update path check bin: %s, need: %s, Relocale: %u \n", pszBinFile,
              UPDATE_PACKAGE_PATH, bRelocate ? 1u : 0u);

    char szDir[UPDATE_PATH_LEN] = {0};
    if (bRelocate) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update relocate %s -> %s\n", pszBinFile, UPDATE_PACKAGE_PATH);
        char szQuoted[UPDATE_PATH_LEN];
        char szCmd[UPDATE_PATH_LEN * 2] = {0};
        if (COMM_ShellQuote(pszBinFile, szQuoted, sizeof(szQuoted)) != 0) {
            return -1;
        }
        COMM_StrAppendF(szCmd, sizeof(szCmd), "cp -f %s %s", szQuoted, UPDATE_PACKAGE_PATH);
        iRet = FUNC_System(szCmd);
        if (iRet != 0) {
            ULOG(LOG_MOD_UPDATE, "relocate cmd %s failed.\n", szCmd);
            return iRet;
        }
        COMM_StrCopy(szDir, sizeof(szDir), HANDOVER_DIR);
    } else if (UPDATE_GetBinDir(pszBinFile, szDir) != 0) {
        return -1;
    }

    char szLinkFile[UPDATE_PATH_LEN + 1] = {0};
    char szBinFile[UPDATE_PATH_LEN + 1] = {0};
    if (COMM_StrAppendF(szLinkFile, sizeof(szLinkFile), "%s/ln%s", szDir, pstInstall->pszName) != 0 ||
        COMM_StrAppendF(szBinFile, sizeof(szBinFile), "%s/%s", szDir, UPDATE_PACKAGE_NAME) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update dir %s too long.\n", szDir);
        return -1;
    }
    COMM_StrCopy(pstLink->szLinkFile, sizeof(pstLink->szLinkFile), szLinkFile);
    COMM_StrCopy(pstLink->szBinFile, sizeof(pstLink->szBinFile), szBinFile);
    // A link left by an interrupted update names an older package; it would
    // stand in for this one after the step, so it goes first.
    (void)unlink(pstLink->szLinkFile);
    if (UPDATE_LinkBin(pstLink) != 0) {
        return -1;
    }

    UPDATE_SetRate(20);
    return UPDATE_LaunchUpdate(szDir, szUpdatePara);
}
