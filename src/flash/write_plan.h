// The write plan of a job: every write it will make, checked against its
// target before the first erase. A size or range that is known beforehand
// must never leave a partition half-written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/board.h"
#include "flash/writer_cmd.h"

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
// boot loader, TV configuration), and the configuration partition, which
// is erased or emptied, never programmed (so neither the plan nor fwpack
// measures it).
extern const PLAN_TARGET_S g_astPlanTargets[];
extern const size_t g_ulPlanTargetCount;
extern const PLAN_TARGET_S g_stPlanConfig;

// The layout check of one image on a board, without its device: NOR its
// range on the chip (PLAN_NorRange), NAND and eMMC its length against the
// layout's size. A write to a UBI volume has no layout size: it fits here.
PLAN_FIT_E PLAN_LayoutFits(const BOARD_PROFILE_S *pstProfile, const PART_LAYOUT_S *pstLayout,
                           const PLAN_TARGET_S &stTarget, uint32_t ulLength, uint32_t ulFlashOffset);
// The target of an update type (the configuration's too), or null.
const PLAN_TARGET_S *PLAN_TargetOf(uint32_t ulUpdateType);

// ---- One write: what the plan checks is what the writer writes ----

// One write of a job. The installer makes it once from the sub-image's
// table entry (PLAN_WriteOf); the plan checks it before the job's first
// erase and UPDATE_WritePartition (flash/writer.h) writes it.
struct PLAN_WRITE_S {
    const PLAN_TARGET_S *pstTarget;  // the profile's partition; null for a device named alone
    const char *pszImage;            // the sub-image's file name, for the lines
    const char *pszDevice;           // the partition's device in the profile
    const char *pszFile;             // the file the image is read from (the package)
    int32_t iPartSize;               // low 32 bits of the layout entry's size
    uint32_t ulStorageType;          // the profile's storage kind
    uint32_t ulFileOffset;           // the image's region of pszFile
    uint32_t ulLength;
    uint32_t ulFlashOffset;          // where NOR puts it on the whole chip
};

// The write of a target on the selected profile: the slot's device, the
// layout entry's size and the storage kind, with the image's region of
// pszFile.
PLAN_WRITE_S PLAN_WriteOf(const PLAN_TARGET_S &stTarget, const char *pszImage, const char *pszFile,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset);

// Checks every write on the selected profile: the device's own capacity as
// its storage kind writes it (its bad blocks, its chip, its volume), then
// the board's layout, which fwpack checks packages against. Reads no image
// data. With PLAN_SKIP_ABSENT a target whose node does not exist is left
// to a later check (a test without flash); otherwise it fails. Returns 0
// when all fit; otherwise the index + 1 of the first that does not, after
// one echoed line and one cause line for it.
#define PLAN_STRICT 0u
#define PLAN_SKIP_ABSENT 1u
int PLAN_Check(const PLAN_WRITE_S *pstWrites, size_t ulCount, uint32_t ulFlags);

// What the check and the writers read of the board: each kind's capacity
// and the kernel command line's and mount table's facts (read once per
// process). A test without flash hands stand-ins; a null member, or a null
// table, keeps the board's own. 0, or -1 with errno.
struct PLAN_READS_S {
    // Geometry and bad blocks of an MTD partition (NAND).
    int (*pfNand)(const char *pszDevice, PLAN_NAND_S *pstNand);
    // Size of the whole chip (NOR).
    int (*pfChipSize)(const char *pszChip, uint64_t *pullSize);
    // Eraseblocks of a UBI volume and their usable bytes.
    int (*pfVolume)(const char *pszVolume, uint64_t *pullEbs, uint64_t *pullEbSize);
    // An eMMC target's size: a block device's own, WRITER_SIZE_UNBOUNDED for
    // anything else; -1 when it does not exist.
    int (*pfTargetSize)(const char *pszTarget, uint64_t *pullSize);
    // The kernel command line's file systems and the runtime volume.
    void (*pfFacts)(WRITER_FACTS_S *pstFacts);
};
void UPDATE_SetPlanReads(const PLAN_READS_S *pstReads);
// The kernel command line's and mount table's facts that decide the NAND
// commands (and the configuration's remount before its write): read once
// per process, on first use.
const WRITER_FACTS_S &PLAN_Facts();
