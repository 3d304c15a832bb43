// The board profile of this build, the partition layouts and the probes
// through which the other modules learn about the running system.
#pragma once
#include <cstddef>
#include <cstdint>

#define STORAGE_TYPE_NOR 1
#define STORAGE_TYPE_NAND 2
#define STORAGE_TYPE_EMMC 3

#define PART_UBOOT 1
#define PART_CONFIG 3
#define PART_KERNEL 4
#define PART_PROGRAM 6
#define PART_ACTIVEX 8
#define PART_SLAVE_UBOOT 12
#define PART_SLAVE_KERNEL 13
#define PART_SLAVE_PROGRAM 14
#define PART_TVCONFIG 15
#define PART_MDC 18

// A slot that some profiles fill but no update logic reads (0, 2, 7, 9,
// 10, 11, 16, 17; slot 5 is empty in every profile): it has no role to be
// named by, so its row names it by its number.
#define PART_UNREAD(n) (n)

#define PART_SLOT_NUM 19
#define PART_LAYOUT_NUM 29

// Layout entries paired with the slots the writers fill.
#define LAYOUT_UBOOT 1
#define LAYOUT_ENV 2
#define LAYOUT_CONFIG 3
#define LAYOUT_KERNEL 4
#define LAYOUT_PROGRAM 5
#define LAYOUT_ACTIVEX 6
#define LAYOUT_SLAVE_UBOOT 9
#define LAYOUT_SLAVE_KERNEL 10
#define LAYOUT_SLAVE_PROGRAM 11
#define LAYOUT_TVCONFIG 16

struct PART_SLOT_S {
    uint32_t ulFileIndex;
    const char *pszDevice;
};

struct PART_LAYOUT_S {
    char szName[16];
    uint64_t ullOffset;
    uint64_t ullSize;
    uint32_t ulEraseSize;
    uint32_t ulFlag;
};

struct BOARD_PROFILE_S {
    uint32_t ulFlag;
    uint32_t ulStorageType;
    uint32_t ulSupportType;
    PART_SLOT_S astPart[PART_SLOT_NUM];
    const PART_LAYOUT_S *pstLayout;
};

struct PROFILE_DIR_S {
    uint32_t ulKey;
    BOARD_PROFILE_S *pstProfile;
};

struct LAYOUT_DIR_S {
    uint32_t ulKey;
    const PART_LAYOUT_S *pstLayout;
};

#define PROFILE_DIR_NUM 19
#define LAYOUT_DIR_NUM 30

// The selected profile; set once by the entry before any thread starts.
extern BOARD_PROFILE_S *pstBoardProfile;

// Selects a profile and layout by key; the entry uses the build's keys.
int UPDATE_InitBoardProfileKeys(BOARD_PROFILE_S **ppstProfile, uint32_t ulProfileKey, uint32_t ulLayoutKey);
int UPDATE_InitBoardProfile(BOARD_PROFILE_S **ppstProfile);
const LAYOUT_DIR_S *UPDATE_FindPartLayout(uint32_t ulKey);
const PROFILE_DIR_S *UPDATE_ProfileDirectory();

// The board's texts: the first line of "/proc/board_type" or
// "/proc/uboot_rev" without its last character (the line end), at most
// UPDATE_PROBE_TEXT_MAX characters. 0, or -1 with "Unknown" in the buffer
// when the file cannot be read. The buffer's size is part of the type, so
// a smaller buffer does not compile.
#define UPDATE_PROBE_TEXT_MAX 127
#define UPDATE_PROBE_TEXT_LEN (UPDATE_PROBE_TEXT_MAX + 1)  // a buffer that holds all of it
int UPDATE_GetBoardType(char (&szBuf)[UPDATE_PROBE_TEXT_LEN]);
int UPDATE_GetUbootRev(char (&szBuf)[UPDATE_PROBE_TEXT_LEN]);

// The system probes answer as the rest of the board's callers expect them
// to: 0 means YES, -1 means no. Test them with == 0, never as a truth value.
//
// Whether the kernel command line names the file system anywhere in its
// first line (a plain substring: "jffs2" also inside a longer word); -1
// too when "/proc/cmdline" cannot be read.
int UPDATE_CmdlineHasYaffs2();
int UPDATE_CmdlineHasJffs2();
int UPDATE_CmdlineHasSquashfs();
int UPDATE_CmdlineHasExt4();
// Whether the runtime folder is the UBI volume ("ubi1_0 /var/runtime" in
// the mount table); -1 too, after a logged line, when the table cannot be
// opened.
int UPDATE_IsUbiRuntime();

// The misc driver's partition lookup record, kept as its raw bytes.
#define HAL_PART_INFO_SIZE 168
#define HAL_PART_NAME_OFFSET 4
#define HAL_PART_NAME_LEN 36
#define HAL_PART_DEV_OFFSET 40
#define HAL_PART_GET_INDEX 0x40D02
#define HAL_PART_REQ_CODE 3

struct HAL_PART_INFO_S {
    unsigned char aucRaw[HAL_PART_INFO_SIZE];
};

// Fills the record with request code 3 and the partition name.
void UPDATE_InitPartInfo(HAL_PART_INFO_S *pstInfo, const char *pszName);
// The device node the driver wrote at offset 40 (always terminated).
const char *UPDATE_PartInfoDevice(HAL_PART_INFO_S *pstInfo);
int UPDATE_GetPartIndex(HAL_PART_INFO_S *pstInfo);
