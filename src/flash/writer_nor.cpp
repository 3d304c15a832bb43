// NOR flash: flashcp programs (erasing what it writes), flash_eraseall
// empties the configuration partition.
#include "flash/board.h"
#include "flash/writer_branch.h"

int WRITER_WriteNor(const WRITER_JOB_S &stJob)
{
    const char *pszTool = (stJob.enCaller == WRITER_CALLER_INSTALL) ? WRITER_INSTALL_TOOL : WRITER_IMAGE_TOOL;
    char szCmd[WRITER_EXEC_BUF];
    int iRet;
    if (WRITER_IsSlot(stJob.pszDevice, PART_CONFIG)) {
        iRet = WRITER_FmtErase(szCmd, sizeof(szCmd), pszTool, stJob.pszDevice);
    } else {
        // The installer places a package region on the whole chip at the
        // sub-image's flash offset; debug mode writes the partition itself.
        const char *pszTarget = (stJob.enCaller == WRITER_CALLER_INSTALL) ? WRITER_NOR_CHIP : stJob.pszDevice;
        iRet = WRITER_FmtFlashcp(szCmd, sizeof(szCmd), pszTool, stJob.ulFileOffset, stJob.ulLength,
                                 stJob.ulFlashOffset, stJob.pszFile, pszTarget);
    }
    if (iRet != 0) {
        return WRITER_BadCommand(stJob);
    }
    if (WRITER_RunFlashRetry(szCmd, true) != 0) {
        return -1;
    }
    return WRITER_Over();
}
