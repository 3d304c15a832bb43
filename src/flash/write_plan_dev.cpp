// The device side of the write plan: each write's target resolved as the
// partition writer resolves it (profile device, NAND command, UBI volume,
// eMMC node), and its capacity read from the driver. Reads no image data.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/log.h"
#include "flash/board.h"
#include "flash/write_plan.h"
#include "flash/writer_branch.h"
#include "tools/flash_common.h"

// The trailing slash matters, because CheckUbi builds its paths by joining this literal to the
// volume name and the attribute name.
#define PLAN_UBI_SYSFS "/sys/class/ubi/"

namespace {

// "mtd5" of "/dev/mtd5": the name the MTD lines go by.
const char *ShortName(const char *pszDevice)
{
    // The last slash is used, so deeper paths also shorten to their final part; a name without any
    // slash comes back unchanged. The result points into the caller's string and lives no longer
    // than it.
    const char *pszSlash = strrchr(pszDevice, '/');
    return (pszSlash != nullptr) ? pszSlash + 1 : pszDevice;
}

// Prints only the echoed line. The caller adds the ULOG_CAUSE line with the numbers, since those
// differ by storage type, and so keeps to one line of each kind per refusal.
int Refuse(const PLAN_WRITE_S &stWrite, const char *pszTarget)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s: %s (%lu bytes) does not fit %s; nothing written.\n",
              stWrite.pstTarget->pszWhat, stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength),
              pszTarget);
    return -1;
}

// Prints both lines itself, for a target whose capacity could not be read. The error number comes
// in as a parameter, so the echo call cannot change it before strerror uses it.
int Unreadable(const PLAN_WRITE_S &stWrite, const char *pszTarget, int iErr)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s: cannot tell whether %s fits %s; nothing written.\n",
              stWrite.pstTarget->pszWhat, stWrite.pszImage, pszTarget);
    ULOG_CAUSE(LOG_MOD_UPDATE, "cannot read the size of %s: %s\n", pszTarget, strerror(iErr));
    return -1;
}

// Geometry and bad blocks of an MTD partition. 0, or -1 with errno.
int ReadNand(const char *pszDevice, PLAN_NAND_S *pstNand)
{
    FdGuard fd(open(pszDevice, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return -1;
    }
    FLASH_MTD_INFO_S stInfo;
    if (FLASH_GetMtdInfo(fd.Get(), &stInfo) < 0) {
        return -1;
    }
    // A zero erase size would divide by zero below. errno is set by hand because the caller prints
    // it and no system call has failed here.
    if (stInfo.ulEraseSize == 0 || stInfo.ulWriteSize == 0) {
        errno = EINVAL;
        return -1;
    }
    pstNand->ulEraseSize = stInfo.ulEraseSize;
    pstNand->ulPageSize = stInfo.ulWriteSize;
    pstNand->ulOobSize = stInfo.ulOobSize;
    // Counts whole erase blocks: 0x8000000 bytes in blocks of 0x20000 give 1024.
    pstNand->ulBlocks = stInfo.ulSize / stInfo.ulEraseSize;
    pstNand->ulBadBlocks = 0;
    for (uint32_t i = 0; i < pstNand->ulBlocks; i++) {
        // Flash without bad blocks answers "not supported": none bad.
        if (FLASH_GetBadBlock(fd.Get(), static_cast<uint64_t>(i) * stInfo.ulEraseSize) > 0) {
            pstNand->ulBadBlocks++;
        }
    }
    return 0;
}

// CheckNand reads the geometry through this pointer. It is never null, as UPDATE_SetPlanNandReader
// puts ReadNand in place of a null.
PLAN_NAND_READER_PF s_pfNandReader = ReadNand;

// Compares the image with what the partition's good blocks hold. The mode has to match the tool
// that will write it, because padding and out-of-band input lead to different capacities for the
// same partition.
int CheckNand(const PLAN_WRITE_S &stWrite, const char *pszDevice, PLAN_NAND_MODE_E enMode)
{
    PLAN_NAND_S stNand;
    // stNand is not initialised, so a reader that returns 0 must have filled every field, and one
    // that fails must have set errno for the message.
    if (s_pfNandReader(pszDevice, &stNand) != 0) {
        return Unreadable(stWrite, pszDevice, errno);
    }
    PLAN_FIT_E enFit = PLAN_NandFits(stNand, enMode, stWrite.ulLength);
    if (enFit == PLAN_FITS) {
        return 0;
    }
    Refuse(stWrite, pszDevice);
    // Used for the message only; PLAN_NandFits has already made the decision.
    unsigned long long ullHolds = PLAN_NandCapacity(stNand, enMode);
    if (enMode == PLAN_NAND_PAD) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (%u blocks of %u, %u bad)\n", stWrite.pszImage,
                   static_cast<unsigned long>(stWrite.ulLength), ShortName(pszDevice), ullHolds, stNand.ulBlocks,
                   stNand.ulEraseSize, stNand.ulBadBlocks);
    } else {
        // In this mode an image can fail by its size or by not being whole pages. The optional
        // text in the line tells the second case from the first.
        ULOG_CAUSE(LOG_MOD_UPDATE,
                   "%s is %lu bytes%s of %u-byte pages (%u data + %u OOB, as nandwrite -o takes them); %s holds "
                   "%llu (%u blocks of %u, %u bad)\n",
                   stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength),
                   (enFit == PLAN_NOT_PAGES) ? ", not a whole number" : "", PLAN_NandPageInput(stNand, enMode),
                   stNand.ulPageSize, stNand.ulOobSize, ShortName(pszDevice), ullHolds, stNand.ulBlocks,
                   stNand.ulEraseSize, stNand.ulBadBlocks);
    }
    return -1;
}

// One number of a sysfs file; 0 or -1 with errno.
int ReadSysNumber(const char *pszPath, unsigned long long *pullValue)
{
    FileGuard file(fopen(pszPath, "re"));
    if (!file.Ok()) {
        return -1;
    }
    // A file that opens but holds no number need not set errno, so a value is given for the
    // caller's message.
    if (fscanf(file.Get(), "%llu", pullValue) != 1) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// The capacity is the volume's reserved eraseblocks times the usable bytes of each: 100 blocks of
// 126976 hold 12697600 bytes. The volume is the fixed WRITER_UBI_VOLUME, not the profile's device,
// because ubiupdatevol is given that same name.
int CheckUbi(const PLAN_WRITE_S &stWrite)
{
    const char *pszVolume = ShortName(WRITER_UBI_VOLUME);
    char szPath[128];
    unsigned long long ullEbs = 0;
    unsigned long long ullEbSize = 0;
    snprintf(szPath, sizeof(szPath), PLAN_UBI_SYSFS "%s/reserved_ebs", pszVolume);
    int iRet = ReadSysNumber(szPath, &ullEbs);
    snprintf(szPath, sizeof(szPath), PLAN_UBI_SYSFS "%s/usable_eb_size", pszVolume);
    // After a failed first read the second is not tried, so it cannot replace the errno that gets
    // reported.
    if (iRet != 0 || ReadSysNumber(szPath, &ullEbSize) != 0) {
        return Unreadable(stWrite, WRITER_UBI_VOLUME, errno);
    }
    unsigned long long ullHolds = ullEbs * ullEbSize;
    if (stWrite.ulLength <= ullHolds) {
        return 0;
    }
    Refuse(stWrite, WRITER_UBI_VOLUME);
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; volume %s holds %llu (%llu eraseblocks of %llu usable bytes)\n",
               stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), pszVolume, ullHolds, ullEbs,
               ullEbSize);
    return -1;
}

// The lines of a NOR range that does not fit; ullChip 0 when unknown.
int ReportNor(const PLAN_WRITE_S &stWrite, PLAN_FIT_E enFit, uint64_t ullChip)
{
    const PART_LAYOUT_S *pstLayout = pstBoardProfile->pstLayout;
    Refuse(stWrite, WRITER_NOR_CHIP);
    unsigned long long ullStart = stWrite.ulFlashOffset;
    // The sum is 64-bit, so a range past 4 GiB is shown as it is: 0xffff0000 plus 0x20000 gives
    // 0x100010000. The end is exclusive.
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

int CheckNor(const PLAN_WRITE_S &stWrite)
{
    // The installer programs the whole chip at the sub-image's flash offset.
    FLASH_MTD_INFO_S stInfo;
    {
        // The guard lives only in this inner block, while stInfo is declared outside it because
        // the range check below needs the chip's size.
        FdGuard fd(open(WRITER_NOR_CHIP, O_RDONLY | O_CLOEXEC));
        if (!fd.Ok() || FLASH_GetMtdInfo(fd.Get(), &stInfo) < 0) {
            return Unreadable(stWrite, WRITER_NOR_CHIP, errno);
        }
    }
    PLAN_FIT_E enFit = PLAN_NorRange(pstBoardProfile->pstLayout, stWrite.pstTarget->ulLayout, stWrite.ulFlashOffset,
                                     stWrite.ulLength, stInfo.ulSize);
    return (enFit == PLAN_FITS) ? 0 : ReportNor(stWrite, enFit, stInfo.ulSize);
}

// The image must fit both the layout's partition size and the device's own size. WRITER_PlanDd's
// two other answers, whole MiB or exact, both mean that it fits, so only WRITER_DD_TOO_BIG is
// refused.
int CheckEmmc(const PLAN_WRITE_S &stWrite, const char *pszDevice)
{
    uint64_t ullTarget = 0;
    if (WRITER_TargetSize(pszDevice, &ullTarget) != 0) {
        return Unreadable(stWrite, pszDevice, errno);
    }
    // A size of 2 GiB or more turns negative here, but its bits are kept and WRITER_PlanDd reads
    // them as unsigned again.
    int32_t iPartSize = static_cast<int32_t>(PLAN_LayoutSize(pstBoardProfile->pstLayout, stWrite.pstTarget->ulLayout));
    if (WRITER_PlanDd(iPartSize, ullTarget, stWrite.ulLength) != WRITER_DD_TOO_BIG) {
        return 0;
    }
    Refuse(stWrite, pszDevice);
    unsigned long long ullPart = static_cast<uint32_t>(iPartSize);
    // The same minimum that WRITER_PlanDd compares with, worked out again for the message.
    unsigned long long ullHolds = (ullTarget < ullPart) ? ullTarget : ullPart;
    // UINT64_MAX only marks a target that is no block device, so it is not printed as a device
    // size.
    if (ullTarget == WRITER_SIZE_UNBOUNDED) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (partition size %llu)\n", stWrite.pszImage,
                   static_cast<unsigned long>(stWrite.ulLength), ShortName(pszDevice), ullHolds, ullPart);
    } else {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (partition size %llu, device %llu bytes)\n",
                   stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), ShortName(pszDevice), ullHolds,
                   ullPart, static_cast<unsigned long long>(ullTarget));
    }
    return -1;
}

// Against the layout, as fwpack checks a package for the board.
int CheckLayout(const PLAN_WRITE_S &stWrite, const char *pszDevice)
{
    const PART_LAYOUT_S *pstLayout = pstBoardProfile->pstLayout;
    PLAN_FIT_E enFit = PLAN_LayoutFits(pstBoardProfile, pstLayout, *stWrite.pstTarget, stWrite.ulLength,
                                       stWrite.ulFlashOffset);
    if (enFit == PLAN_FITS) {
        return 0;
    }
    if (pstBoardProfile->ulStorageType == STORAGE_TYPE_NOR) {
        // No chip size is known at this point, hence the 0; the chip's real end is CheckNor's
        // part.
        return ReportNor(stWrite, enFit, 0);
    }
    const PART_LAYOUT_S &stOwn = pstLayout[stWrite.pstTarget->ulLayout];
    Refuse(stWrite, pszDevice);
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %lu (the board's partition \"%s\")\n", stWrite.pszImage,
               static_cast<unsigned long>(stWrite.ulLength), ShortName(pszDevice),
               static_cast<unsigned long>(PLAN_LayoutSize(pstLayout, stWrite.pstTarget->ulLayout)), stOwn.szName);
    return -1;
}

// Declared ahead because CheckOne calls it before its definition.
int CheckDevice(const PLAN_WRITE_S &stWrite, const char *pszDevice, const WRITER_FACTS_S &stFacts);

// Whether the node of a target is missing (left to a later check).
bool Absent(const char *pszNode, uint32_t ulFlags)
{
    // errno is read only after access has failed. Another error, such as a denied permission, does
    // not count as absent, so the device check still runs and reports it.
    return (ulFlags & PLAN_SKIP_ABSENT) != 0 && access(pszNode, F_OK) != 0 && errno == ENOENT;
}

int CheckOne(const PLAN_WRITE_S &stWrite, const WRITER_FACTS_S &stFacts, uint32_t ulFlags)
{
    const char *pszDevice = pstBoardProfile->astPart[stWrite.pstTarget->ulSlot].pszDevice;
    if (pszDevice == nullptr || pszDevice[0] == '\0') {
        return 0;  // the step's own checks refuse a part the board lacks
    }
    // The node tested for existence must be the one the device check opens, and on NOR that is the
    // whole chip for every part.
    const char *pszNode = (pstBoardProfile->ulStorageType == STORAGE_TYPE_NOR) ? WRITER_NOR_CHIP : pszDevice;
    if (stWrite.pstTarget->ulSlot == PART_TVCONFIG && pstBoardProfile->ulStorageType == STORAGE_TYPE_NAND) {
        pszNode = WRITER_UBI_VOLUME;
    }
    // The device's own capacity first (its bad blocks, its chip), then the
    // board's layout, which fwpack checks packages against.
    if (!Absent(pszNode, ulFlags) && CheckDevice(stWrite, pszDevice, stFacts) != 0) {
        return -1;
    }
    return CheckLayout(stWrite, pszDevice);
}

// Picks the check by storage type, and any type other than NOR or eMMC is taken as NAND. There
// WRITER_PlanNandInstall names the command, and the command decides which target is measured and
// how the image's bytes are counted.
int CheckDevice(const PLAN_WRITE_S &stWrite, const char *pszDevice, const WRITER_FACTS_S &stFacts)
{
    switch (pstBoardProfile->ulStorageType) {
    case STORAGE_TYPE_NOR:
        return CheckNor(stWrite);
    case STORAGE_TYPE_EMMC:
        return CheckEmmc(stWrite, pszDevice);
    default:
        break;
    }
    switch (WRITER_PlanNandInstall(stFacts, WRITER_RoleOf(pszDevice))) {
    case WRITER_NAND_MBOOT:
        return CheckNand(stWrite, pszDevice, PLAN_NAND_PAD);
    case WRITER_NAND_UBIUPDATEVOL:
        return CheckUbi(stWrite);
    case WRITER_NAND_WRITE_O:
        // With -o the input carries the out-of-band bytes too: a page of 2048 data and 64 OOB
        // bytes takes 2112 bytes of the image.
        return CheckNand(stWrite, pszDevice, PLAN_NAND_OOB);
    case WRITER_NAND_WRITE_P:
        return CheckNand(stWrite, pszDevice, PLAN_NAND_PAD);
    default:
        return 0;  // the configuration is erased or emptied, never programmed
    }
}

}  // namespace

void UPDATE_SetPlanNandReader(PLAN_NAND_READER_PF pfReader)
{
    // Holds for the whole process until the next call and takes no lock, so set it before a check
    // starts.
    s_pfNandReader = (pfReader != nullptr) ? pfReader : ReadNand;
}

// Stops at the first write that fails, so later ones are not reported. Without a selected profile
// nothing is checked and the result is 0. Each entry's pstTarget must be set, as it is used
// without a null test.
int UPDATE_CheckWritePlan(const PLAN_WRITE_S *pstWrites, size_t ulCount, uint32_t ulFlags)
{
    if (pstBoardProfile == nullptr || ulCount == 0) {
        return 0;
    }
    WRITER_FACTS_S stFacts = {};
    // Only the NAND choice reads these facts, so on NOR and eMMC they stay false. They are
    // gathered once, before the loop, and shared by all writes.
    if (pstBoardProfile->ulStorageType != STORAGE_TYPE_NOR && pstBoardProfile->ulStorageType != STORAGE_TYPE_EMMC) {
        stFacts.bYaffs2 = (UPDATE_CmdlineHasYaffs2() == 0);
        stFacts.bJffs2 = (UPDATE_CmdlineHasJffs2() == 0);
        stFacts.bSquashfs = (UPDATE_CmdlineHasSquashfs() == 0);
        stFacts.bExt4 = (UPDATE_CmdlineHasExt4() == 0);
        stFacts.bUbiRuntime = (UPDATE_IsUbiRuntime() == 0);
    }
    for (size_t i = 0; i < ulCount; i++) {
        if (CheckOne(pstWrites[i], stFacts, ulFlags) != 0) {
            // One is added so that a failure of the first write, index 0, differs from success.
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}
