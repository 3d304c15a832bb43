// One install step: checks, tool, decryption, custom package, then the
// partition writes in their fixed order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/codes.h"
#include "base/job_file.h"
#include "base/launch.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/status.h"
#include "base/text.h"
#include "flash/board.h"
#include "flash/writer.h"
#include "format/package_format.h"
#include "oem/custom.h"
#include "oem/language.h"
#include "package/decrypt.h"
#include "package/install_internal.h"
#include "package/install_plan.h"
#include "package/install_verdict.h"
#include "version/version.h"

// The types whose steps write a flash partition (kernel to ActiveX).
constexpr uint32_t FLASH_WRITING_TYPES = UPDATE_TYPE_UIMAGE | UPDATE_TYPE_PROGRAM | UPDATE_TYPE_UBOOT |
                                         UPDATE_TYPE_CONFIG | UPDATE_TYPE_BOOTLOGO | UPDATE_TYPE_ACTIVEX;
static_assert(FLASH_WRITING_TYPES == 0x03Fu, "the types of 0x001 to 0x020");

const char *g_pszInstallSelfExe = INSTALL_SELF_EXE;

// The decryption children and the flash tools run from /tmp/busybox, by
// that name, as shell commands. It is used as it stands only when it is
// this job's own: the program this process runs from (the package's tool
// in a hand-over), or the copy this job wrote and still holds. Anything
// else is replaced by a copy of this program, written by the job itself:
// a program some other user left there would run as root. The shell
// commands may then name it: the job made it, owned by root and writable
// by root alone, and in the sticky /tmp no other user can remove, rename or
// replace a root file.
static int InstallTool()
{
    if (COMM_IsRunningProgram(UPDATE_PKG_TOOL) || COMM_HeldProgram(UPDATE_PKG_TOOL) >= 0) {
        return 0;
    }
    if (COMM_WriteProgramCopy(g_pszInstallSelfExe, UPDATE_PKG_TOOL) != 0) {
        int iErr = errno;
        char szExe[UPDATE_PATH_LEN] = {0};
        ssize_t n = readlink(g_pszInstallSelfExe, szExe, sizeof(szExe) - 1);
        if (n < 0) {
            COMM_StrCopy(szExe, sizeof(szExe), g_pszInstallSelfExe);
        }
        ULOG_ECHO(LOG_MOD_UPDATE, "exec cmd cp  -f %s %s failed\n", szExe, UPDATE_PKG_TOOL);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot copy %s to %s: %s\n", szExe, UPDATE_PKG_TOOL, strerror(iErr));
        return -1;
    }
    return 0;
}

static int Decrypt(const UPDATE_INSTALL_S *pstInstall)
{
    if (strcmp(g_stVersionInfo.szEncryptFlag, PKG_ENCRYPT_FLAG) != 0) {
        return 0;
    }
    if (UPDATE_DecryptBin(pstInstall->pszBinFile, g_ulSubImageCount, pstInstall->pstFileStruct,
                          g_stVersionInfo.szKeyText) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Bin decrypte failed.\n");
        UPDATE_SetResult(UPDATE_ERR_GENERAL);
        return -1;
    }
    if (UPDATE_DelEncryptFlag(pstInstall->pszBinFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Bin encrypte flag del failed.\n");
        UPDATE_SetResult(UPDATE_ERR_GENERAL);
        return -1;
    }
    g_ulSubImageCount = 0;
    memset(g_stVersionInfo.szKeyText, 0, sizeof(g_stVersionInfo.szKeyText));
    memset(g_stVersionInfo.szEncryptFlag, 0, sizeof(g_stVersionInfo.szEncryptFlag));
    // The package no longer matches its CRC and signature: later steps of
    // this update take it by the seal of what this process made of it,
    // counted while this step writes.
    INSTALL_VerdictSealBehind(pstInstall->pszBinFile);
    return 0;
}

// Returns non-zero only when the archive could not be copied out; a failed
// load goes to *piLoad.
static int LoadCustomPackage(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType, int *piLoad)
{
    *piLoad = 0;
    uint32_t ulIndex = INSTALL_SlotIndex(PART_PROGRAM) + PKG_CUSTOM_DISTANCE;
    const FILE_STRUCT_S *pstCustom = INSTALL_Entry(pstInstall, ulIndex);
    uint32_t ulLength = (pstCustom != nullptr) ? pstCustom->FileLength : 0;
    ULOG(LOG_MOD_UPDATE, "customization length: %d.\n", static_cast<int>(ulLength));
    if (ulLength == 0 || (ulType & UPDATE_TYPE_UBOOT) != 0) {
        return 0;
    }
    ULOG(LOG_MOD_UPDATE, "update custom file.\n");
    int iRet = UPDATE_UnpackFile(pstInstall->pszBinFile, pstCustom->FileOffset, ulLength, INSTALL_CUSTOM_ZIP);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "update unpack custom file failed.\n");
        return iRet;
    }
    ULOG(LOG_MOD_UPDATE, "update UPDATE_LoadCustom.\n");
    *piLoad = UPDATE_LoadCustom(INSTALL_CUSTOM_ZIP);
    if (*piLoad != 0) {
        ULOG(LOG_MOD_UPDATE, "load custom failed.\n");
    }
    return 0;
}

// Flash garbage collectors of jffs2 would write while we erase.
static void StopFlashCollectors()
{
    FILE *fp = fopen(INSTALL_PROC_MTD, "re");
    int iCount = 0;
    if (fp == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Failed to open %s\n", strerror(errno));
    } else {
        char szLine[256];
        while (fgets(szLine, sizeof(szLine), fp) != nullptr) {
            if (strncmp(szLine, "mtd", 3) == 0) {
                iCount++;
            }
        }
        fclose(fp);
    }
    for (int n = 0; n < iCount; n++) {
        char szCmd[64];
        snprintf(szCmd, sizeof(szCmd), "killall -9 jffs2_gcd_mtd%d", n);
        ULOG_ECHO(LOG_MOD_UPDATE, "kill cmd %s\n", szCmd);
        (void)FUNC_System(szCmd);
    }
}

// The boot loader this package needs on this device although it was not
// asked for; decided before the step writes anything, so the package is
// checked for it too.
static bool NeedForcedUboot(uint32_t ulType, char *szRev, size_t revSize)
{
    if ((ulType & UPDATE_TYPE_UBOOT) != 0) {
        return false;
    }
    return INSTALL_ForcedUbootRule(g_stVersionInfo.szLocalInnVer, g_stVersionInfo.szImagePubVer, UPDATE_GetUbootRev,
                                   szRev, revSize) != 0;
}

static int ForcedUboot(const UPDATE_INSTALL_S *pstInstall, const char *pszRev)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Local need to force update uboot version: %s\n", pszRev);
    ULOG_ECHO(LOG_MOD_UPDATE, "loading u-boot.bin....\n");
    int iRet = INSTALL_WritePart(pstInstall, UPDATE_TYPE_UBOOT);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "update uboot failed.\n");
    }
    return iRet;
}

static void RemountConfig()
{
    ULOG_ECHO(LOG_MOD_UPDATE, "remount config mtd as read-only\n");
    const WRITER_FACTS_S &stFacts = PLAN_Facts();
    const char *pszCmd =
        INSTALL_RemountCommand(stFacts.bYaffs2, stFacts.bJffs2, stFacts.bSquashfs, stFacts.bUbiRuntime);
    if (pszCmd == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "remount nothing\n");
        return;
    }
    (void)FUNC_System(pszCmd);
}

int UPDATE_InstallBin(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink)
{
    uint32_t ulType = pstInstall->ulUpdateType;
    const FILE_STRUCT_S *pstTool = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE);
    bool bHandOver = INSTALL_IsHandOver(ulType, (pstTool != nullptr) ? pstTool->FileLength : 0);

    // 1. The package is checked before this process uses anything of it:
    // before the tool it carries is run, and before any step decrypts it,
    // takes its custom archive or writes a partition from it (every step
    // does one of these, the configuration and ActiveX steps too).
    int iCheck = INSTALL_CheckPackage(pstInstall);
    if (iCheck != 0) {
        return iCheck;
    }
    char szRev[UPDATE_PROBE_TEXT_LEN] = {0};
    bool bForceUboot = false;
    if (!bHandOver) {
        bForceUboot = NeedForcedUboot(ulType, szRev, sizeof(szRev));
        uint32_t ulWrites = ulType | (bForceUboot ? UPDATE_TYPE_UBOOT : 0u);
        if (INSTALL_CheckStepParts(pstInstall, ulWrites) != 0) {
            return -1;
        }
        // Every write of the job against its target, before the first erase.
        if (INSTALL_CheckPlan(pstInstall, ulWrites) != 0) {
            return -1;
        }
    }

    // 2. Leftovers of an earlier custom package, or whatever another user
    // put there: removed without following a link inside (a shell's
    // "rm -rf" could be led out of the folder by a link swapped in).
    ULOG(LOG_MOD_UPDATE, "rm oem \n");
    if (COMM_RemovePath(INSTALL_OEM_DIR) != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "rm oem : rm -rf %s failed.\n", INSTALL_OEM_DIR);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot remove %s: %s\n", INSTALL_OEM_DIR, strerror(iErr));
        return -1;
    }
    int iRet = 0;

    // 3. The package's own tool installs the step.
    if (bHandOver) {
        return INSTALL_HandOver(pstInstall, pstLink);
    }

    // 4. Language of the device, kept across the update.
    (void)UPDATE_LoadLanguageCfg();

    // 5. The applets this step runs (flash, decryption) start from
    // UPDATE_PKG_TOOL: make it this program, then decrypt the encrypted
    // sub-images in place when the head says so.
    iRet = InstallTool();
    if (iRet != 0) {
        return iRet;
    }
    iRet = Decrypt(pstInstall);
    if (iRet != 0) {
        return iRet;
    }

    // 6. A failed custom load is the provisional result; a later write of
    // this step decides.
    int iResult = 0;
    iRet = LoadCustomPackage(pstInstall, ulType, &iResult);
    if (iRet != 0) {
        return iRet;
    }

    // 7. JFFS2's garbage collectors would write the partitions this step is
    // about to erase: stop them for any type that writes flash.
    if ((ulType & FLASH_WRITING_TYPES) != 0) {
        StopFlashCollectors();
    }

    // 8. Kernel.
    if ((ulType & UPDATE_TYPE_UIMAGE) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update uImage......\n");
        iResult = INSTALL_WritePart(pstInstall, UPDATE_TYPE_UIMAGE);
        if (iResult != 0) {
            ULOG(LOG_MOD_UPDATE, "update uImage failed.\n");
            return iResult;
        }
    }

    // 9. Boot loader the running version cannot do without.
    if (bForceUboot) {
        iResult = ForcedUboot(pstInstall, szRev);
        if (iResult != 0) {
            return iResult;
        }
    }
    UPDATE_SetRate(60);

    // 10. Application, then the TV configuration.
    if ((ulType & UPDATE_TYPE_PROGRAM) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update program......\n");
        iResult = INSTALL_WritePart(pstInstall, UPDATE_TYPE_PROGRAM);
        if (iResult != 0) {
            ULOG(LOG_MOD_UPDATE, "update program failed.\n");
            return iResult;
        }
    }
    UPDATE_SetRate(65);
    if ((ulType & UPDATE_TYPE_TVCONFIG) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update tvconfig......\n");
        iResult = INSTALL_WritePart(pstInstall, UPDATE_TYPE_TVCONFIG);
        if (iResult != 0) {
            ULOG(LOG_MOD_UPDATE, "update tvconfig failed.\n");
            return iResult;
        }
    }
    UPDATE_SetRate(70);
    UPDATE_SetRate(80);

    // 11. Boot loader asked for.
    if ((ulType & UPDATE_TYPE_UBOOT) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "loading u-boot.bin....\n");
        iResult = INSTALL_WritePart(pstInstall, UPDATE_TYPE_UBOOT);
        if (iResult != 0) {
            ULOG(LOG_MOD_UPDATE, "update uboot failed.\n");
            return iResult;
        }
    }
    UPDATE_SetRate(85);

    // 12. Configuration.
    if ((ulType & UPDATE_TYPE_CONFIG) == 0) {
        return iResult;
    }
    RemountConfig();
    ULOG_ECHO(LOG_MOD_UPDATE, "loading config....\n");
    return INSTALL_WritePart(pstInstall, UPDATE_TYPE_CONFIG);
}
