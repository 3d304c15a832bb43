// eMMC: dd of whole MiB, or the board's mmcwrite; the configuration lives in
// the runtime file system and is emptied instead.
#include <cstring>

#include "common/text.h"
#include "flash/board.h"
#include "flash/writer_branch.h"
#include "update/log.h"
#include "update/runner.h"

// The mdc.bin partition's real node, as the misc driver knows it.
static void LookUpMdc(char *pszTarget, size_t size)
{
    HAL_PART_INFO_S stInfo;
    UPDATE_InitPartInfo(&stInfo, WRITER_MDC_NAME);
    int iRet = UPDATE_GetPartIndex(&stInfo);
    if (iRet == 0) {
        const char *pszNode = UPDATE_PartInfoDevice(&stInfo);
        ULOG_ECHO(LOG_MOD_UPDATE, "update part info! begin write to %s\n", pszNode);
        COMM_StrCopy(pszTarget, size, pszNode);
    } else {
        ULOG(LOG_MOD_UPDATE, "get %s part info failed ! iRet = %d\n", WRITER_MDC_NAME, iRet);
    }
}

static bool UsesDd(const WRITER_JOB_S &stJob)
{
    if (stJob.enCaller == WRITER_CALLER_INSTALL) {
        return true;
    }
    return WRITER_IsSlot(stJob.pszDevice, PART_PROGRAM) || WRITER_IsSlot(stJob.pszDevice, PART_ACTIVEX) ||
           WRITER_IsSlot(stJob.pszDevice, PART_KERNEL) || WRITER_IsSlot(stJob.pszDevice, PART_UBOOT);
}

static int Failed(const WRITER_JOB_S &stJob)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s failed!\n", stJob.pszDevice);
    return -1;
}

int WRITER_WriteEmmc(const WRITER_JOB_S &stJob)
{
    char szCmd[WRITER_SHELL_BUF];
    if (WRITER_IsSlot(stJob.pszDevice, PART_CONFIG)) {
        COMM_StrCopy(szCmd, sizeof(szCmd), WRITER_EMPTY_RUNTIME);
    } else if (UsesDd(stJob)) {
        char szTarget[WRITER_SHELL_BUF];
        COMM_StrCopy(szTarget, sizeof(szTarget), stJob.pszDevice);
        if (stJob.enCaller == WRITER_CALLER_INSTALL && WRITER_IsSlot(stJob.pszDevice, PART_MDC) &&
            !WRITER_IsSlot(stJob.pszDevice, PART_PROGRAM) && !WRITER_IsSlot(stJob.pszDevice, PART_ACTIVEX)) {
            LookUpMdc(szTarget, sizeof(szTarget));
        }
        // dd copies whole MiB: with less it would copy nothing and succeed.
        if (WRITER_DdCount(stJob.iPartSize) == 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Partition size %d of %s is below 1 MiB\n", stJob.iPartSize,
                      stJob.pszDevice);
            return Failed(stJob);
        }
        if (WRITER_FmtDd(szCmd, sizeof(szCmd), stJob.pszFile, szTarget, stJob.iPartSize, stJob.ulFileOffset) != 0) {
            WRITER_BadCommand(stJob);
            return Failed(stJob);
        }
    } else if (WRITER_FmtMmcwrite(szCmd, sizeof(szCmd), stJob.pszFile, stJob.ulFileOffset, stJob.ulLength,
                                  stJob.ulFlashOffset, stJob.iPartSize) != 0) {
        WRITER_BadCommand(stJob);
        return Failed(stJob);
    }

    ULOG_ECHO(LOG_MOD_UPDATE, (stJob.enCaller == WRITER_CALLER_INSTALL) ? "update CMD :%s\n" : "update CMD is %s\n",
              szCmd);
    if (FUNC_System(szCmd) != 0) {
        return Failed(stJob);
    }
    FUNC_System(WRITER_SYNC);
    FUNC_System(WRITER_SYNC);
    FUNC_System(WRITER_DROP_CACHES);
    return WRITER_Over();
}
