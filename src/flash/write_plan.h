// The write plan of a job: every write it will make, checked against its
// target before the first erase. A size or range that is known beforehand
// must never leave a partition half-written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/board.h"

// ---- Capacity rules (no device access) ----

// A NAND partition as MEMGETINFO and MEMGETBADBLOCK describe it.
struct PLAN_NAND_S {
    uint32_t ulEraseSize;
    uint32_t ulPageSize;  // writesize
    uint32_t ulOobSize;
    uint32_t ulBlocks;
    uint32_t ulBadBlocks;
};

// How the writer's tool consumes the image: -p (and nandwrite_mboot) pads
// the last page; -o takes each page's data and out-of-band bytes from the
// input and pads nothing, so the image must be whole pages of both.
enum PLAN_NAND_MODE_E {
    PLAN_NAND_PAD,
    PLAN_NAND_OOB
};

enum PLAN_FIT_E {
    PLAN_FITS,
    PLAN_TOO_BIG,
    PLAN_NOT_PAGES,   // -o: not a whole number of data+OOB pages
    PLAN_OUTSIDE,     // NOR: the range leaves its own partition
    PLAN_BOOT_LOADER, // NOR: the range reaches into the boot loader's
    PLAN_PAST_CHIP    // NOR: the range ends past the chip
};

// Input bytes one page takes.
uint32_t PLAN_NandPageInput(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode);
// Input bytes the good blocks of the partition take.
uint64_t PLAN_NandCapacity(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode);
// Erase blocks an image of ullLength fills (its last page padded).
uint64_t PLAN_NandBlocksNeeded(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode, uint64_t ullLength);
PLAN_FIT_E PLAN_NandFits(const PLAN_NAND_S &stNand, PLAN_NAND_MODE_E enMode, uint64_t ullLength);

// NOR through the installer: the region [ulFlashOffset, +ulLength) of the
// whole chip must lie inside layout entry ulEntry and never touch the boot
// loader's range (unless it is the boot loader's own entry). A chip size of
// 0 leaves the chip's end unchecked (no device at hand).
PLAN_FIT_E PLAN_NorRange(const PART_LAYOUT_S *pstLayout, uint32_t ulEntry, uint32_t ulFlashOffset,
                         uint32_t ulLength, uint64_t ullChipSize);

// The layout's size of an entry as the writers are given it (low 32 bits).
uint32_t PLAN_LayoutSize(const PART_LAYOUT_S *pstLayout, uint32_t ulEntry);

// ---- Layout lookup by board (shared with fwpack) ----

// The profile of a key and the layout of a key, or null; nothing is
// selected or changed.
const BOARD_PROFILE_S *PLAN_Profile(uint32_t ulProfileKey);
const PART_LAYOUT_S *PLAN_Layout(uint32_t ulLayoutKey);

// One partition an image of a package goes to: its profile slot, layout
// entry, and the update word that writes it.
struct PLAN_TARGET_S {
    uint32_t ulSlot;
    uint32_t ulLayout;
    uint32_t ulUpdateType;
    const char *pszWhat;
};
// The partitions the installer writes from a package (kernel, application,
// boot loader, TV configuration; the configuration is only erased).
extern const PLAN_TARGET_S g_astPlanTargets[];
extern const size_t g_ulPlanTargetCount;

// The layout check of one image on a board, without its device: NOR its
// range on the chip (PLAN_NorRange), NAND and eMMC its length against the
// layout's size. A write to a UBI volume has no layout size: it fits here.
PLAN_FIT_E PLAN_LayoutFits(const BOARD_PROFILE_S *pstProfile, const PART_LAYOUT_S *pstLayout,
                           const PLAN_TARGET_S &stTarget, uint32_t ulLength, uint32_t ulFlashOffset);
// The target of a profile for an update type, or null.
const PLAN_TARGET_S *PLAN_TargetOf(uint32_t ulUpdateType);

// ---- The device check ----

// One write of a job, as the installer will hand it to the writer.
struct PLAN_WRITE_S {
    const PLAN_TARGET_S *pstTarget;
    const char *pszImage;  // the sub-image's file name, for the lines
    uint32_t ulFileOffset;
    uint32_t ulLength;
    uint32_t ulFlashOffset;
};

// Checks every write on the selected profile, first against the layout,
// then against its target resolved as the writer resolves it. Reads no
// image data. With PLAN_SKIP_ABSENT a target whose node does not exist is
// left to a later check (a test without flash); otherwise it fails. Returns
// 0 when all fit; otherwise the index + 1 of the first that does not,
// after one echoed line and one cause line for it.
#define PLAN_STRICT 0u
#define PLAN_SKIP_ABSENT 1u
int UPDATE_CheckWritePlan(const PLAN_WRITE_S *pstWrites, size_t ulCount, uint32_t ulFlags);

// Where the NAND geometry comes from: the MTD driver, or a stand-in of a
// test that has no flash (null restores the driver). 0, or -1 with errno.
typedef int (*PLAN_NAND_READER_PF)(const char *pszDevice, PLAN_NAND_S *pstNand);
void UPDATE_SetPlanNandReader(PLAN_NAND_READER_PF pfReader);
