// Capacity rules of the write plan and the layout lookup by board: pure
// arithmetic on the profile table, shared by the device and fwpack.
#include "flash/write_plan.h"

#include "base/request.h"

const PLAN_TARGET_S g_astPlanTargets[] = {
    {PART_KERNEL, LAYOUT_KERNEL, UPDATE_TYPE_UIMAGE, "uImage"},
    {PART_PROGRAM, LAYOUT_PROGRAM, UPDATE_TYPE_PROGRAM, "program"},
    {PART_UBOOT, LAYOUT_UBOOT, UPDATE_TYPE_UBOOT, "uboot"},
    {PART_TVCONFIG, LAYOUT_TVCONFIG, UPDATE_TYPE_TVCONFIG, "tvconfig"},
};
const size_t g_ulPlanTargetCount = sizeof(g_astPlanTargets) / sizeof(g_astPlanTargets[0]);
const PLAN_TARGET_S g_stPlanConfig = {PART_CONFIG, LAYOUT_CONFIG, UPDATE_TYPE_CONFIG, "config"};

// Image bytes consumed per flash page. With 2048-byte pages and 64 spare bytes this is 2112 in OOB
// mode and 2048 otherwise.
uint32_t PLAN_NandPageInput(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode)
{
    return stNand.ulPageSize + ((enMode == PLAN_NAND_OOB) ? stNand.ulOobSize : 0u);
}

static uint64_t PagesPerBlock(const PLAN_NAND_S &stNand)
{
    // 128 KiB blocks with 2 KiB pages give 64. An unset page size gives 0 instead of a division by
    // zero.
    return (stNand.ulPageSize != 0) ? stNand.ulEraseSize / stNand.ulPageSize : 0;
}

uint64_t PLAN_NandCapacity(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode)
{
    // With as many bad blocks as blocks, or more, the result is 0; the unsigned subtraction would
    // otherwise wrap to a huge count.
    uint64_t ullGood = (stNand.ulBadBlocks < stNand.ulBlocks) ? stNand.ulBlocks - stNand.ulBadBlocks : 0;
    return ullGood * PagesPerBlock(stNand) * PLAN_NandPageInput(stNand, enMode);
}

uint64_t PLAN_NandBlocksNeeded(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode, uint64_t ullLength)
{
    uint64_t ullPageIn = PLAN_NandPageInput(stNand, enMode);
    uint64_t ullPerBlock = PagesPerBlock(stNand);
    if (ullPageIn == 0 || ullPerBlock == 0) {
        // Unusable geometry asks for more blocks than can exist, so PLAN_NandFits answers
        // PLAN_TOO_BIG.
        return UINT64_MAX;
    }
    // Rounds up twice, to pages and then to blocks: 10,000,000 bytes in 2048-byte pages are 4883
    // pages, and at 64 per block 77 blocks.
    uint64_t ullPages = (ullLength + ullPageIn - 1) / ullPageIn;
    return (ullPages + ullPerBlock - 1) / ullPerBlock;
}

PLAN_FIT_E PLAN_NandFits(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode, uint64_t ullLength)
{
    uint64_t ullPageIn = PLAN_NandPageInput(stNand, enMode);
    // OOB input must consist of whole page-plus-spare units. This comes before the size test, so
    // an oversized image with a partial page reports PLAN_NOT_PAGES.
    if (enMode == PLAN_NAND_OOB && ullPageIn != 0 && ullLength % ullPageIn != 0) {
        return PLAN_NOT_PAGES;
    }
    uint64_t ullGood = (stNand.ulBadBlocks < stNand.ulBlocks) ? stNand.ulBlocks - stNand.ulBadBlocks : 0;
    return (PLAN_NandBlocksNeeded(stNand, enMode, ullLength) <= ullGood) ? PLAN_FITS : PLAN_TOO_BIG;
}

static bool Overlaps(uint64_t ullStart, uint64_t ullEnd, const PART_LAYOUT_S &stPart)
{
    uint64_t ullPartEnd = stPart.ullOffset + stPart.ullSize;
    // Ranges exclude their end, so neighbours that touch do not overlap: in layout 17 uboot ends
    // at 0x2C0000, where ubootbak begins. Empty entries never overlap.
    return stPart.ullSize != 0 && ullStart < ullPartEnd && stPart.ullOffset < ullEnd;
}

PLAN_FIT_E PLAN_NorRange(const PART_LAYOUT_S *pstLayout, uint32_t ulEntry, uint32_t ulFlashOffset,
                         uint32_t ulLength, uint64_t ullChipSize)
{
    const PART_LAYOUT_S &stOwn = pstLayout[ulEntry];
    // Widened to 64 bits so that offset plus length cannot wrap past 4 GiB and pass as a small
    // end.
    uint64_t ullStart = ulFlashOffset;
    uint64_t ullEnd = ullStart + ulLength;
    if (ullChipSize != 0 && ullEnd > ullChipSize) {
        return PLAN_PAST_CHIP;
    }
    // Tested before the entry's own bounds, so a write reaching the boot loader gets this specific
    // answer rather than PLAN_OUTSIDE.
    if (ulEntry != LAYOUT_UBOOT && Overlaps(ullStart, ullEnd, pstLayout[LAYOUT_UBOOT])) {
        return PLAN_BOOT_LOADER;
    }
    // An end equal to the entry's end still fits: kernel in layout 17 may run up to 0x20C0000
    // exactly.
    if (stOwn.ullSize == 0 || ullStart < stOwn.ullOffset || ullEnd > stOwn.ullOffset + stOwn.ullSize) {
        return PLAN_OUTSIDE;
    }
    return PLAN_FITS;
}

uint32_t PLAN_LayoutSize(const PART_LAYOUT_S *pstLayout, uint32_t ulEntry)
{
    return static_cast<uint32_t>(pstLayout[ulEntry].ullSize & 0xFFFFFFFFu);
}

// The row's own pstLayout is null until UPDATE_InitBoardProfileKeys has set it, so take the layout
// from PLAN_Layout.
const BOARD_PROFILE_S *PLAN_Profile(uint32_t ulProfileKey)
{
    const PROFILE_DIR_S *pstDir = UPDATE_ProfileDirectory();
    for (uint32_t i = 0; i < PROFILE_DIR_NUM; i++) {
        if (pstDir[i].ulKey == ulProfileKey) {
            return pstDir[i].pstProfile;
        }
    }
    return nullptr;
}

const PART_LAYOUT_S *PLAN_Layout(uint32_t ulLayoutKey)
{
    // Key 0 marks the directory's empty entries.
    const LAYOUT_DIR_S *pstEntry = (ulLayoutKey != 0) ? UPDATE_FindPartLayout(ulLayoutKey) : nullptr;
    return (pstEntry != nullptr) ? pstEntry->pstLayout : nullptr;
}

const PLAN_TARGET_S *PLAN_TargetOf(uint32_t ulUpdateType)
{
    if (ulUpdateType == g_stPlanConfig.ulUpdateType) {
        return &g_stPlanConfig;
    }
    for (size_t i = 0; i < g_ulPlanTargetCount; i++) {
        if (g_astPlanTargets[i].ulUpdateType == ulUpdateType) {
            return &g_astPlanTargets[i];
        }
    }
    return nullptr;
}

PLAN_FIT_E PLAN_LayoutFits(const BOARD_PROFILE_S *pstProfile, const PART_LAYOUT_S *pstLayout,
                           const PLAN_TARGET_S &stTarget, uint32_t ulLength, uint32_t ulFlashOffset)
{
    // Has to precede the size checks: layout 17 leaves entry 16 empty, so they would refuse any
    // non-empty image.
    if (stTarget.ulSlot == PART_TVCONFIG && pstProfile->ulStorageType == STORAGE_TYPE_NAND) {
        return PLAN_FITS;  // ubiupdatevol: the volume's own size decides
    }
    if (pstProfile->ulStorageType == STORAGE_TYPE_NOR) {
        return PLAN_NorRange(pstLayout, stTarget.ulLayout, ulFlashOffset, ulLength, 0);
    }
    // NAND and eMMC compare the length with the nominal size only; the offset is ignored and bad
    // blocks are not deducted, which PLAN_NandFits does.
    return (ulLength <= PLAN_LayoutSize(pstLayout, stTarget.ulLayout)) ? PLAN_FITS : PLAN_TOO_BIG;
}
