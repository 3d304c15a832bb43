// Entry points of the partition writers: the common frame and the flash
// retry loop; the storage branches are in writer_nor/nand/emmc.cpp.
#include "flash/writer.h"

#include <cstring>
#include <unistd.h>

#include "flash/board.h"
#include "flash/writer_branch.h"
#include "update/log.h"
#include "update/runner.h"

static const int WRITER_FLASH_RUNS = 10;

bool WRITER_IsSlot(const char *pszDevice, int iSlot)
{
    if (pstBoardProfile == nullptr || pszDevice == nullptr) {
        return false;
    }
    const char *pszSlot = pstBoardProfile->astPart[iSlot].pszDevice;
    return pszSlot != nullptr && strcmp(pszSlot, pszDevice) == 0;
}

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
        int iStatus = FUNC_ExecCmdLine(pszCmd);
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

int WRITER_Over()
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Write flash over.\n");
    return 0;
}

int WRITER_BadCommand(const WRITER_JOB_S &stJob)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Cannot build the write command for %s from %s\n", stJob.pszDevice, stJob.pszFile);
    return -1;
}

static int WriteJob(const WRITER_JOB_S &stJob, uint32_t ulStorageType, const WRITER_FACTS_S *pstFacts)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Begin write flash, mtd:%s\n", (stJob.pszDevice != nullptr) ? stJob.pszDevice : "");
    if (stJob.pszDevice == nullptr || stJob.pszFile == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "No device or file to write\n");
        return -1;
    }
    switch (ulStorageType) {
    case STORAGE_TYPE_NOR:
        return WRITER_WriteNor(stJob);
    case STORAGE_TYPE_EMMC:
        return WRITER_WriteEmmc(stJob);
    default:
        return WRITER_WriteNand(stJob, pstFacts);
    }
}

int UPDATE_WritePartition(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    // The NAND branch needs these; they are asked on every board all the same.
    WRITER_FACTS_S stFacts;
    stFacts.bYaffs2 = (UPDATE_CmdlineHasYaffs2() == 0);
    stFacts.bJffs2 = (UPDATE_CmdlineHasJffs2() == 0);
    stFacts.bSquashfs = (UPDATE_CmdlineHasSquashfs() == 0);
    stFacts.bExt4 = (UPDATE_CmdlineHasExt4() == 0);
    stFacts.bUbiRuntime = (UPDATE_IsUbiRuntime() == 0);
    WRITER_JOB_S stJob = {WRITER_CALLER_INSTALL, pszDevice,   pszFile,      iPartSize,
                          ulFileOffset,          ulLength,    ulFlashOffset};
    return WriteJob(stJob, ulStorageType, &stFacts);
}

int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    WRITER_JOB_S stJob = {WRITER_CALLER_IMAGE, pszDevice, pszFile,      iPartSize,
                          ulFileOffset,        ulLength,  ulFlashOffset};
    return WriteJob(stJob, ulStorageType, nullptr);
}
