#include "flash/board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

#include "build_config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/file_line.h"
#include "base/request.h"
#include "base/text.h"

// Stays null until a successful UPDATE_InitBoardProfileKeys stores a row through its address, so
// code that can run earlier has to test it first.
BOARD_PROFILE_S *pstBoardProfile = nullptr;

namespace {

// Slot initialiser: {slot, index of its sub-image in the package, device}.
struct SlotInit {
    // Subscript into astPart, so it must lie in 0 to PART_SLOT_NUM - 1 (18).
    int iSlot;
    // Stored as ulFileIndex. It is a separate numbering from the slot: slot 3 carries index 2 in
    // these lists, and slot 9 carries 9.
    uint32_t ulIndex;
    const char *pszDevice;
};

// N is deduced from the list, so a list can grow or shrink without a count to keep in step.
template <size_t N>
constexpr BOARD_PROFILE_S MakeProfile(uint32_t ulFlag, uint32_t ulStorage, uint32_t ulSupport,
                                      const SlotInit (&astSlots)[N])
{
    // The empty braces zero every slot first. A slot that no list entry names keeps index 0 and a
    // null device; since 0 is also a real index (slot 1 uses it in most lists), only the null
    // device tells an empty slot.
    BOARD_PROFILE_S st{ulFlag, ulStorage, ulSupport, {}, nullptr};
    for (size_t i = 0; i < N; i++) {
        // The slot number, not the position in the list, decides where an entry lands: {9, 9,
        // "/dev/mtd7"} is seventh in SLOTS_0 but fills astPart[9]. A slot listed twice would keep
        // its last entry.
        st.astPart[astSlots[i].iSlot] = PART_SLOT_S{astSlots[i].ulIndex, astSlots[i].pszDevice};
    }
    return st;
}

// Short names for the profile rows; the values go into ulStorageType, on which the write plan and
// the unlock step branch.
constexpr uint32_t NOR = STORAGE_TYPE_NOR;
constexpr uint32_t NAND = STORAGE_TYPE_NAND;
constexpr uint32_t EMMC = STORAGE_TYPE_EMMC;

constexpr SlotInit SLOTS_0[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_UNREAD(2), 1, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd3"},
    {PART_KERNEL, 3, "/dev/mtd4"}, {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_ACTIVEX, 5, "/dev/mtd6"},
    {PART_UNREAD(9), 9, "/dev/mtd7"},
};
constexpr SlotInit SLOTS_1[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_UNREAD(2), 1, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd3"},
    {PART_KERNEL, 3, "/dev/mtd4"}, {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_UNREAD(9), 9, "/dev/mtd6"},
};
constexpr SlotInit SLOTS_3[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_UNREAD(2), 1, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd3"},
    {PART_KERNEL, 3, "/dev/mtd4"}, {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_ACTIVEX, 5, "/dev/mtd6"},
    {PART_UNREAD(9), 9, "/dev/mtd8"}, {PART_UNREAD(10), 1, "/dev/mtd2"}, {PART_UNREAD(11), 7, "/dev/mtd2"},
    {PART_SLAVE_UBOOT, 11, "/dev/mtd9"}, {PART_SLAVE_KERNEL, 12, "/dev/mtd10"},
    {PART_SLAVE_PROGRAM, 13, "/dev/mtd11"},
};
constexpr SlotInit SLOTS_4[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_UNREAD(2), 1, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd3"},
    {PART_KERNEL, 3, "/dev/mtd4"}, {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_ACTIVEX, 5, "/dev/mtd7"},
    {PART_UNREAD(9), 9, "/dev/mtd8"}, {PART_UNREAD(10), 1, "/dev/mtd2"}, {PART_UNREAD(11), 7, "/dev/mtd2"},
};
constexpr SlotInit SLOTS_5[] = {
    {PART_UNREAD(0), 0, "/dev/parttable"}, {PART_UBOOT, 1, "/dev/sda1"}, {PART_UNREAD(2), 10, "/dev/bootlogo_zh"},
    {PART_CONFIG, 2, "/dev/sda7"}, {PART_KERNEL, 3, "/dev/sda3"}, {PART_PROGRAM, 4, "/dev/sda8"},
    {PART_ACTIVEX, 5, "/dev/sda6"}, {PART_UNREAD(10), 6, "/dev/bootlogo_en"},
    {PART_UNREAD(11), 7, "/dev/bootlogo_non"}, {PART_SLAVE_KERNEL, 15, "/dev/sda5"},
};
constexpr SlotInit SLOTS_6[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_CONFIG, 2, "/dev/mtd3"}, {PART_KERNEL, 3, "/dev/mtd4"},
    {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_ACTIVEX, 5, "/dev/mtd6"}, {PART_UNREAD(9), 9, "/dev/mtd7"},
    {PART_TVCONFIG, 14, "/dev/mtd9"},
};
constexpr SlotInit SLOTS_9[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_CONFIG, 2, "/dev/mtd3"}, {PART_KERNEL, 3, "/dev/mtd4"},
    {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_UNREAD(9), 9, "/dev/mtd7"},
};
constexpr SlotInit SLOTS_10[] = {
    {PART_UNREAD(0), 0, "/dev/parttable"}, {PART_UBOOT, 1, "/dev/sda1"}, {PART_UNREAD(2), 10, "/dev/bootlogo_zh"},
    {PART_CONFIG, 2, "/dev/sda7"}, {PART_KERNEL, 3, "/dev/sda3"}, {PART_PROGRAM, 4, "/dev/sda8"},
    {PART_UNREAD(7), 16, "/dev/sda9"}, {PART_ACTIVEX, 5, "/dev/sda6"}, {PART_UNREAD(10), 6, "/dev/bootlogo_en"},
    {PART_UNREAD(11), 7, "/dev/bootlogo_non"}, {PART_SLAVE_KERNEL, 15, "/dev/sda5"},
};
constexpr SlotInit SLOTS_11[] = {
    {PART_UBOOT, 0, "/dev/mmcblk0p1"}, {PART_UNREAD(2), 1, "/dev/mmcblk0p3"}, {PART_CONFIG, 2, "/dev/mmcblk0p6"},
    {PART_KERNEL, 3, "/dev/mmcblk0p7"}, {PART_PROGRAM, 4, "/dev/mmcblk0p8"}, {PART_ACTIVEX, 5, "/dev/mmcblk0p9"},
    {PART_UNREAD(9), 9, "/dev/mmcblk0p12"}, {PART_UNREAD(10), 6, "/dev/mmcblk0p4"},
    {PART_UNREAD(11), 7, "/dev/mmcblk0p5"},
};
constexpr SlotInit SLOTS_12[] = {
    {PART_UBOOT, 0, "/dev/mtd1"}, {PART_UNREAD(2), 1, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd3"},
    {PART_KERNEL, 3, "/dev/mtd4"}, {PART_PROGRAM, 4, "/dev/mtd5"}, {PART_UNREAD(9), 9, "/dev/mtd7"},
    {PART_UNREAD(10), 6, "/dev/mtd2"}, {PART_UNREAD(11), 7, "/dev/mtd2"},
};
constexpr SlotInit SLOTS_14[] = {
    {PART_UBOOT, 0, "/dev/mtd2"}, {PART_CONFIG, 2, "/dev/mtd8"}, {PART_KERNEL, 3, "/dev/mtd9"},
    {PART_PROGRAM, 4, "/dev/mtd13"}, {PART_UNREAD(9), 9, "/dev/mtd7"}, {PART_UNREAD(16), 15, "/dev/mtd0"},
    {PART_UNREAD(17), 16, "/dev/mtd1"},
};
constexpr SlotInit SLOTS_15[] = {
    {PART_UBOOT, 0, "/dev/mmcblk0p1"}, {PART_CONFIG, 2, "/dev/mmcblk0p3"}, {PART_KERNEL, 3, "/dev/mmcblk0p4"},
    {PART_PROGRAM, 4, "/dev/mmcblk0p5"}, {PART_ACTIVEX, 5, "/dev/mmcblk0p6"}, {PART_UNREAD(9), 9, "/dev/mmcblk0p8"},
    {PART_UNREAD(16), 15, "/dev/mmcblk0p15"},
};
constexpr SlotInit SLOTS_16[] = {
    {PART_UBOOT, 0, "/dev/mmcblk0p1"}, {PART_CONFIG, 2, "/dev/mmcblk0p3"}, {PART_KERNEL, 3, "/dev/mmcblk0p4"},
    {PART_PROGRAM, 4, "/dev/mmcblk0p5"}, {PART_ACTIVEX, 5, "/dev/mmcblk0p6"}, {PART_UNREAD(9), 9, "/dev/mmcblk0p8"},
    {PART_MDC, 17, "/dev/mmcblk0p15"},
};
constexpr SlotInit SLOTS_17[] = {
    {PART_UBOOT, 0, "/dev/mmcblk0p1"}, {PART_CONFIG, 2, "/dev/mmcblk0p3"}, {PART_KERNEL, 3, "/dev/mmcblk0p4"},
    {PART_PROGRAM, 4, "/dev/mmcblk0p5"}, {PART_ACTIVEX, 5, "/dev/mmcblk0p6"}, {PART_UNREAD(9), 9, "/dev/mmcblk0p8"},
    {PART_UNREAD(16), 15, "/dev/mmcblk0p14"},
};

// The profiles' supported types, from the update-type bits. The bits above
// UPDATE_TYPE_TVCONFIG stand for no type word of this tool: the boards
// that have them keep them in their profiles, and nothing here reads them.
constexpr uint32_t SUPPORT_FLASH =
    UPDATE_TYPE_UIMAGE | UPDATE_TYPE_PROGRAM | UPDATE_TYPE_UBOOT | UPDATE_TYPE_CONFIG | UPDATE_TYPE_BOOTLOGO;
constexpr uint32_t SUPPORT_STD = SUPPORT_FLASH | UPDATE_TYPE_ACTIVEX | UPDATE_TYPE_SELF_UPDATE | UPDATE_TYPE_OEM;
// The cast makes the complement an unsigned 32-bit mask whatever type the constant has, so the AND
// clears just that bit.
constexpr uint32_t SUPPORT_NO_ACTIVEX = SUPPORT_STD & ~static_cast<uint32_t>(UPDATE_TYPE_ACTIVEX);
constexpr uint32_t SUPPORT_NO_OEM = SUPPORT_STD & ~static_cast<uint32_t>(UPDATE_TYPE_OEM);
constexpr uint32_t SUPPORT_SLAVES = UPDATE_TYPE_SLAVE_UBOOT | UPDATE_TYPE_SLAVE_KERNEL | UPDATE_TYPE_SLAVE_PROGRAM;
constexpr uint32_t SUPPORT_BOARD_0x1000 = 0x1000;
constexpr uint32_t SUPPORT_BOARD_0x2000 = 0x2000;
constexpr uint32_t SUPPORT_BOARD_0x4000 = 0x4000;
constexpr uint32_t SUPPORT_BOARD_0x8000 = 0x8000;
constexpr uint32_t SUPPORT_BOARD_0x10000 = 0x10000;

// Rows keyed 0 to 18; the table is static data, initialisation writes only
// pstLayout of the selected row.
BOARD_PROFILE_S g_astProfiles[PROFILE_DIR_NUM] = {
    MakeProfile(1, NAND, SUPPORT_STD, SLOTS_0),
    MakeProfile(1, NAND, SUPPORT_FLASH, SLOTS_1),
    MakeProfile(1, NAND, SUPPORT_FLASH, SLOTS_0),
    MakeProfile(0, NOR, SUPPORT_STD | SUPPORT_SLAVES, SLOTS_3),
    MakeProfile(1, NOR, SUPPORT_STD, SLOTS_4),
    MakeProfile(1, NOR, SUPPORT_NO_OEM | SUPPORT_BOARD_0x1000, SLOTS_5),
    MakeProfile(1, NAND, SUPPORT_STD | UPDATE_TYPE_TVCONFIG, SLOTS_6),
    MakeProfile(1, NAND, SUPPORT_STD | SUPPORT_SLAVES | SUPPORT_BOARD_0x2000, SLOTS_3),
    MakeProfile(1, NAND, SUPPORT_STD | SUPPORT_BOARD_0x2000, SLOTS_0),
    MakeProfile(1, NAND, SUPPORT_NO_ACTIVEX, SLOTS_9),
    MakeProfile(1, NOR, SUPPORT_NO_OEM | SUPPORT_BOARD_0x1000, SLOTS_10),
    MakeProfile(1, EMMC, SUPPORT_STD, SLOTS_11),
    MakeProfile(1, NOR, SUPPORT_NO_ACTIVEX, SLOTS_12),
    MakeProfile(1, NOR, SUPPORT_NO_ACTIVEX, SLOTS_12),
    MakeProfile(1, NAND, SUPPORT_NO_ACTIVEX | SUPPORT_BOARD_0x4000 | SUPPORT_BOARD_0x8000, SLOTS_14),
    MakeProfile(1, EMMC, SUPPORT_STD | SUPPORT_BOARD_0x4000, SLOTS_15),
    MakeProfile(1, EMMC, SUPPORT_STD | SUPPORT_BOARD_0x10000, SLOTS_16),
    MakeProfile(1, EMMC, SUPPORT_STD | SUPPORT_BOARD_0x4000, SLOTS_17),
    MakeProfile(1, EMMC, SUPPORT_STD | SUPPORT_BOARD_0x4000, SLOTS_15),
};

// The lookup compares ulKey and ignores the position, so the two need not agree. Key 0 is a real
// profile here, whereas in the layout directory it marks an empty entry.
const PROFILE_DIR_S g_astProfileDir[PROFILE_DIR_NUM] = {
    {0, &g_astProfiles[0]},   {1, &g_astProfiles[1]},   {2, &g_astProfiles[2]},   {3, &g_astProfiles[3]},
    {4, &g_astProfiles[4]},   {5, &g_astProfiles[5]},   {6, &g_astProfiles[6]},   {7, &g_astProfiles[7]},
    {8, &g_astProfiles[8]},   {9, &g_astProfiles[9]},   {10, &g_astProfiles[10]}, {11, &g_astProfiles[11]},
    {12, &g_astProfiles[12]}, {13, &g_astProfiles[13]}, {14, &g_astProfiles[14]}, {15, &g_astProfiles[15]},
    {16, &g_astProfiles[16]}, {17, &g_astProfiles[17]}, {18, &g_astProfiles[18]},
};

// 128 MiB chip, 128 KiB erase blocks.
const PART_LAYOUT_S g_astLayout17[PART_LAYOUT_NUM] = {
    {"chip", 0x0, 0x8000000, 0x20000, 1},
    {"uboot", 0x140000, 0x180000, 0x20000, 1},
    {"env", 0x4C0000, 0x80000, 0x20000, 1},
    {"config", 0x6C0000, 0x1000000, 0x20000, 1},
    {"kernel", 0x16C0000, 0xA00000, 0x20000, 1},
    {"program", 0x2380000, 0x5C80000, 0x20000, 1},
    {"", 0, 0, 0, 0},
    {"backenv", 0x20C0000, 0x80000, 0x20000, 1},
    {"custom", 0x2280000, 0xC0000, 0x20000, 1},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"bootlogo_zh.gz", 0x640000, 0x80000, 0x20000, 0},
    {"bootlogo_en.gz", 0x5C0000, 0x80000, 0x20000, 0},
    {"bootlogo_non.gz", 0x540000, 0x80000, 0x20000, 0},
    {"fenv", 0x440000, 0x80000, 0x20000, 1},
    {"", 0, 0, 0, 0},
    {"erasecnt", 0x2240000, 0x40000, 0x20000, 1},
    {"panic", 0x2140000, 0x100000, 0x20000, 1},
    {"ubootbak", 0x2C0000, 0x180000, 0x20000, 1},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"previewlogo.gz", 0x2340000, 0x40000, 0x20000, 1},
    {"cistop", 0x0, 0x20000, 0x20000, 1},
    {"cis", 0x20000, 0x20000, 0x20000, 1},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
};

// Only the first entry is filled; the others hold key 0 and no layout.
const LAYOUT_DIR_S g_astLayoutDir[LAYOUT_DIR_NUM] = {{17, g_astLayout17}};

// The board's texts, read directly (no shell, no cat: the same bytes).
const char *const BOARD_TYPE_FILE = "/proc/board_type";
const char *const UBOOT_REV_FILE = "/proc/uboot_rev";
const char *const CMDLINE_FILE = "/proc/cmdline";
const char *const MOUNTS_FILE = "/proc/mounts";
const char *const UBI_RUNTIME_MOUNT = "ubi1_0 /var/runtime";
const char *const HAL_MISC_DEV = "/dev/hal_misc";
const char *const UNKNOWN_TEXT = "Unknown";

// First line of a file without its last character, cut to the probes'
// length and to the buffer.
int ReadFirstLine(const char *pszPath, char *szBuf, size_t size)
{
    char szLine[256];
    bool bRead = COMM_ReadFirstLine(pszPath, szLine, sizeof(szLine)) == 0;
    if (bRead) {
        size_t len = strlen(szLine);
        if (len > 0) {
            szLine[len - 1] = '\0';
        }
    }
    size_t keep = (size < UPDATE_PROBE_TEXT_LEN) ? size : UPDATE_PROBE_TEXT_LEN;
    COMM_StrCopy(szBuf, keep, bRead ? szLine : UNKNOWN_TEXT);
    return bRead ? 0 : -1;
}

bool CmdlineHas(const char *pszWord)
{
    char szLine[256];
    return COMM_ReadFirstLine(CMDLINE_FILE, szLine, sizeof(szLine)) == 0 && strstr(szLine, pszWord) != nullptr;
}

// The probes' answer: 0 for yes, -1 for no.
int ProbeAnswer(bool bYes)
{
    return bYes ? 0 : -1;
}

}  // namespace

// The result carries no length; callers bound their loop by PROFILE_DIR_NUM.
const PROFILE_DIR_S *UPDATE_ProfileDirectory()
{
    return g_astProfileDir;
}

// Key 0 does not give null: it matches the first unfilled entry, whose pstLayout is null. Callers
// have to check both the entry and its layout pointer.
const LAYOUT_DIR_S *UPDATE_FindPartLayout(uint32_t ulKey)
{
    for (const LAYOUT_DIR_S &stEntry : g_astLayoutDir) {
        if (stEntry.ulKey == ulKey) {
            return &stEntry;
        }
    }
    return nullptr;
}

// Both lookups finish before anything is written, so on -1 the caller's pointer and the rows are
// unchanged.
int UPDATE_InitBoardProfileKeys(BOARD_PROFILE_S **ppstProfile, uint32_t ulProfileKey, uint32_t ulLayoutKey)
{
    BOARD_PROFILE_S *pstFound = nullptr;
    for (const PROFILE_DIR_S &stEntry : g_astProfileDir) {
        if (stEntry.ulKey == ulProfileKey) {
            pstFound = stEntry.pstProfile;
            break;
        }
    }
    const LAYOUT_DIR_S *pstLayout = UPDATE_FindPartLayout(ulLayoutKey);
    // A key missing from either directory selects nothing.
    if (pstFound == nullptr || pstLayout == nullptr || pstLayout->pstLayout == nullptr) {
        return -1;
    }
    // Writes into the static row itself. Selecting the same profile again with another layout key
    // changes the layout for everyone already holding the row.
    pstFound->pstLayout = pstLayout->pstLayout;
    *ppstProfile = pstFound;
    return 0;
}

int UPDATE_InitBoardProfile(BOARD_PROFILE_S **ppstProfile)
{
    return UPDATE_InitBoardProfileKeys(ppstProfile, UPDATE_PROFILE_KEY, UPDATE_LAYOUT_KEY);
}

int UPDATE_GetBoardType(char (&szBuf)[UPDATE_PROBE_TEXT_LEN])
{
    return ReadFirstLine(BOARD_TYPE_FILE, szBuf, sizeof(szBuf));
}

int UPDATE_GetUbootRev(char (&szBuf)[UPDATE_PROBE_TEXT_LEN])
{
    return ReadFirstLine(UBOOT_REV_FILE, szBuf, sizeof(szBuf));
}

int UPDATE_CmdlineHasYaffs2()
{
    return ProbeAnswer(CmdlineHas("yaffs2"));
}

int UPDATE_CmdlineHasJffs2()
{
    return ProbeAnswer(CmdlineHas("jffs2"));
}

int UPDATE_CmdlineHasSquashfs()
{
    return ProbeAnswer(CmdlineHas("squashfs"));
}

int UPDATE_CmdlineHasExt4()
{
    return ProbeAnswer(CmdlineHas("ext4"));
}

int UPDATE_IsUbiRuntime()
{
    FileGuard file(fopen(MOUNTS_FILE, "r"));
    if (!file.Ok()) {
        // Saved at once, because the echo that follows may itself change errno.
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "fopen /proc/mounts is error \r\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", MOUNTS_FILE, strerror(iErr));
        return -1;
    }
    // Chunks of at most 49 characters, as a line may be read in pieces.
    char szChunk[50];
    // fgets stops at each line end, so every line starts a fresh chunk. The 19-character text at
    // the start of a line thus falls inside the first 49 characters and is not split.
    while (fgets(szChunk, sizeof(szChunk), file.Get()) != nullptr) {
        if (strstr(szChunk, UBI_RUNTIME_MOUNT) != nullptr) {
            return 0;
        }
    }
    return -1;
}

void UPDATE_InitPartInfo(HAL_PART_INFO_S *pstInfo, const char *pszName)
{
    // Clearing first leaves the device field an empty string until the driver fills it, and leaves
    // no stale bytes in the request.
    memset(pstInfo->aucRaw, 0, sizeof(pstInfo->aucRaw));
    // The code takes bytes 0 to 3 as 03 00 00 00; the name follows at 4 to 39 and the device path
    // at 40 to 167.
    COMM_PutLe32(pstInfo->aucRaw, HAL_PART_REQ_CODE);
    COMM_StrCopy(reinterpret_cast<char *>(pstInfo->aucRaw + HAL_PART_NAME_OFFSET), HAL_PART_NAME_LEN, pszName);
}

const char *UPDATE_PartInfoDevice(HAL_PART_INFO_S *pstInfo)
{
    // Caps the path at 127 characters even if the driver filled the field to its end. The returned
    // pointer lies inside the record and is valid only as long as the record is.
    pstInfo->aucRaw[HAL_PART_INFO_SIZE - 1] = '\0';
    return reinterpret_cast<const char *>(pstInfo->aucRaw + HAL_PART_DEV_OFFSET);
}

// Needs a record prepared by UPDATE_InitPartInfo. The driver answers in the same bytes, and the
// return value tells only success or failure; read the device with UPDATE_PartInfoDevice after a
// 0.
int UPDATE_GetPartIndex(HAL_PART_INFO_S *pstInfo)
{
    FdGuard fd(open(HAL_MISC_DEV, O_RDWR));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "open %s failed\n", HAL_MISC_DEV);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", HAL_MISC_DEV, strerror(iErr));
        return -1;
    }
    if (ioctl(fd.Get(), HAL_PART_GET_INDEX, pstInfo->aucRaw) != 0) {
        // Byte 39 ends the name field. The driver had the whole record to write to, so the name is
        // terminated again before it is printed as a string.
        pstInfo->aucRaw[HAL_PART_NAME_OFFSET + HAL_PART_NAME_LEN - 1] = '\0';
        ULOG_ECHO(LOG_MOD_UPDATE, "Failed to get %s part index\n",
                  reinterpret_cast<const char *>(pstInfo->aucRaw + HAL_PART_NAME_OFFSET));
        return -1;
    }
    return 0;
}
