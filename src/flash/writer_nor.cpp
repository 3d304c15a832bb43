// NOR flash: flashcp programs (erasing what it writes), flash_eraseall
// empties the configuration partition. The installer places a package
// region on the whole chip at the sub-image's flash offset, so its check is
// that range: inside its own partition, off the boot loader's, on the chip.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "base/guard.h"
#include "base/log.h"
#include "flash/board.h"
#include "flash/writer_branch.h"
#include "applets/flash_common.h"

namespace {

// The lines of a range that does not fit; ullChip 0 when unknown.
int ReportNor(const PLAN_WRITE_S &stWrite, PLAN_FIT_E enFit, uint64_t ullChip)
{
    const PART_LAYOUT_S *pstLayout = pstBoardProfile->pstLayout;
    PLAN_Refuse(stWrite, WRITER_NOR_CHIP);
    unsigned long long ullStart = stWrite.ulFlashOffset;
    unsigned long long ullEnd = ullStart + stWrite.ulLength;
    const PART_LAYOUT_S &stOwn = pstLayout[stWrite.pstTarget->ulLayout];
    const PART_LAYOUT_S &stBoot = pstLayout[LAYOUT_UBOOT];
    char szWhy[160];
    if (enFit == PLAN_PAST_CHIP) {
        snprintf(szWhy, sizeof(szWhy), "the chip %s ends at 0x%llx", WRITER_NOR_CHIP,
                 static_cast<unsigned long long>(ullChip));
    } else if (enFit == PLAN_BOOT_LOADER) {
        snprintf(szWhy, sizeof(szWhy), "it reaches into the boot loader's \"%s\" 0x%llx..0x%llx", stBoot.szName,
                 static_cast<unsigned long long>(stBoot.ullOffset),
                 static_cast<unsigned long long>(stBoot.ullOffset + stBoot.ullSize));
    } else {
        snprintf(szWhy, sizeof(szWhy), "it leaves its partition");
    }
    ULOG_CAUSE(LOG_MOD_UPDATE,
               "%s is %lu bytes at 0x%llx..0x%llx of %s; its partition \"%s\" holds 0x%llx..0x%llx (%llu bytes): %s\n",
               stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), ullStart, ullEnd, WRITER_NOR_CHIP,
               stOwn.szName, static_cast<unsigned long long>(stOwn.ullOffset),
               static_cast<unsigned long long>(stOwn.ullOffset + stOwn.ullSize),
               static_cast<unsigned long long>(stOwn.ullSize), szWhy);
    return -1;
}

// The range on the chip, against the chip's size (0: not known, not
// checked) and the layout.
int CheckRange(const PLAN_WRITE_S &stWrite, uint64_t ullChip)
{
    PLAN_FIT_E enFit = PLAN_NorRange(pstBoardProfile->pstLayout, stWrite.pstTarget->ulLayout, stWrite.ulFlashOffset,
                                     stWrite.ulLength, ullChip);
    return (enFit == PLAN_FITS) ? 0 : ReportNor(stWrite, enFit, ullChip);
}

int CheckNor(const WRITER_JOB_S &stJob, uint32_t ulFlags)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    // The device's own capacity first (its chip), then the board's layout,
    // which fwpack checks packages against.
    if (!PLAN_Absent(WRITER_NOR_CHIP, ulFlags)) {
        uint64_t ullChip = 0;
        if (WRITER_Reads().pfChipSize(WRITER_NOR_CHIP, &ullChip) != 0) {
            return PLAN_Unreadable(stWrite, WRITER_NOR_CHIP, errno);
        }
        if (CheckRange(stWrite, ullChip) != 0) {
            return -1;
        }
    }
    return CheckRange(stWrite, 0);
}

int WriteNor(const WRITER_JOB_S &stJob)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    bool bInstall = (stJob.enCaller == WRITER_CALLER_INSTALL);
    const char *pszTool = bInstall ? WRITER_INSTALL_TOOL : WRITER_IMAGE_TOOL;
    char szCmd[WRITER_EXEC_BUF];
    int iRet;
    if (stJob.stRole.bConfig) {
        iRet = WRITER_FmtErase(szCmd, sizeof(szCmd), pszTool, stWrite.pszDevice);
    } else {
        // Debug mode writes the partition itself at the layout's offset.
        const char *pszTarget = bInstall ? WRITER_NOR_CHIP : stWrite.pszDevice;
        iRet = WRITER_FmtFlashcp(szCmd, sizeof(szCmd), pszTool, stWrite.ulFileOffset, stWrite.ulLength,
                                 stWrite.ulFlashOffset, stWrite.pszFile, pszTarget);
    }
    if (iRet != 0) {
        return WRITER_BadCommand(stJob);
    }
    if (WRITER_RunFlashRetry(szCmd, true) != 0) {
        return -1;
    }
    return WRITER_Over();
}

}  // namespace

const WRITER_KIND_S g_stWriterNor = {CheckNor, WriteNor};

int WRITER_ReadChipSize(const char *pszChip, uint64_t *pullSize)
{
    FdGuard fd(open(pszChip, O_RDONLY | O_CLOEXEC));
    FLASH_MTD_INFO_S stInfo;
    if (!fd.Ok() || FLASH_GetMtdInfo(fd.Get(), &stInfo) < 0) {
        return -1;
    }
    *pullSize = stInfo.ulSize;
    return 0;
}
