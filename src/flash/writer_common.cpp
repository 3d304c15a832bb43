// What the storage kinds of the partition writers share: the partition
// roles, the NAND erase, the flash retry loop and the closing lines.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/log.h"
#include "flash/board.h"
#include "flash/writer_branch.h"

// Counts every run, the first included, so a command that keeps failing is run ten times with nine
// one-second pauses.
static const int WRITER_FLASH_RUNS = 10;

// False without a board profile, for a null device, or when the slot has no path. The slot number
// indexes astPart directly, so pass a PART_ constant.
bool WRITER_IsSlot(const char *pszDevice, int iSlot)
{
    if (pstBoardProfile == nullptr || pszDevice == nullptr) {
        return false;
    }
    const char *pszSlot = pstBoardProfile->astPart[iSlot].pszDevice;
    return pszSlot != nullptr && strcmp(pszSlot, pszDevice) == 0;
}

// The flags are tested independently, so a device listed under two slots gets both roles.
WRITER_ROLE_S WRITER_RoleOf(const char *pszDevice)
{
    WRITER_ROLE_S stRole;
    stRole.bConfig = WRITER_IsSlot(pszDevice, PART_CONFIG);
    stRole.bProgram = WRITER_IsSlot(pszDevice, PART_PROGRAM) || WRITER_IsSlot(pszDevice, PART_ACTIVEX);
    stRole.bUboot = WRITER_IsSlot(pszDevice, PART_UBOOT);
    stRole.bTvConfig = WRITER_IsSlot(pszDevice, PART_TVCONFIG);
    return stRole;
}

int WRITER_RunFlashRetry(const char *pszCmd, bool bNor)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "%s\n", pszCmd);
    for (int n = 0; n < WRITER_FLASH_RUNS; n++) {
        int iStatus = WRITER_ExecLine(pszCmd);
        if (iStatus == 0) {
            return 0;
        }
        if (bNor) {
            ULOG_ECHO(LOG_MOD_UPDATE, "NOR flash write failed[%d] error [%d]\n", n, iStatus);
        } else {
            ULOG_ECHO(LOG_MOD_UPDATE, "NAND flash write failed[%d].\n", n);
        }
        if (n == WRITER_FLASH_RUNS - 1) {
            break;
        }
        sleep(1);
    }
    ULOG_ECHO(LOG_MOD_UPDATE, bNor ? "NOR flash write final failed.\n" : "NAND flash write final failed.\n");
    return -1;
}

// The NAND erase of the job's device (flash_eraseall from the caller's
// busybox), logged and printed: 0, or its failure's status after the lines.
static int WRITER_EraseNand(const WRITER_JOB_S &stJob)
{
    char szCmd[WRITER_EXEC_BUF];
    const char *pszTool = (stJob.enCaller == WRITER_CALLER_INSTALL) ? WRITER_INSTALL_TOOL : WRITER_IMAGE_TOOL;
    if (WRITER_FmtErase(szCmd, sizeof(szCmd), pszTool, stJob.pstWrite->pszDevice) != 0) {
        return WRITER_BadCommand(stJob);
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "%s\n", szCmd);
    int iStatus = WRITER_ExecLine(szCmd);
    if (iStatus != 0) {
        ULOG(LOG_MOD_UPDATE, "Erase flash failed, err=%d\n", iStatus);
        ULOG_ECHO(LOG_MOD_UPDATE, "Erase flash failed.\n");
    }
    return iStatus;
}

int WRITER_EraseThenProgram(const WRITER_JOB_S &stJob, const char *pszProgram, const char *pszLine)
{
    int iStatus = WRITER_EraseNand(stJob);
    if (iStatus != 0) {
        return iStatus;
    }
    if (pszProgram == nullptr) {
        return WRITER_Over();
    }
    if (pszLine != nullptr) {
        printf("%s\n", pszLine);
        fflush(stdout);
    }
    if (WRITER_RunFlashRetry(pszProgram, false) != 0) {
        return -1;
    }
    return WRITER_Over();
}

int WRITER_Over()
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Write flash over.\n");
    return 0;
}

int WRITER_BadCommand(const WRITER_JOB_S &stJob)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Cannot build the write command for %s from %s\n", stJob.pstWrite->pszDevice,
              stJob.pstWrite->pszFile);
    return -1;
}
