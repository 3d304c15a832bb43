/*
 * Pins the board tables that decide which device and which flash range an update writes to. A
 * profile gives storage type, support mask and a device per slot; a layout gives the name, offset
 * and size of each partition. UPDATE_InitBoardProfile joins the pair selected by the build, so the
 * first two tests each run only in a build with their key, while the directory tests read the
 * tables by key in any build. The last test fixes the byte positions of the record handed to the
 * driver.
 */
#include "build_config.h"
#include "flash/board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BoardProfile, BuildSelectionIsNandWithLayout17)
{
    // The selection is fixed at compile time, so one binary can check one board; the others skip.
    if (UPDATE_PROFILE_KEY != 9) {
        GTEST_SKIP() << "a build of another board";
    }
    BOARD_PROFILE_S *pst = nullptr;
    ASSERT_EQ(0, UPDATE_InitBoardProfile(&pst));
    ASSERT_NE(nullptr, pst);
    EXPECT_EQ(static_cast<uint32_t>(STORAGE_TYPE_NAND), pst->ulStorageType);
    EXPECT_EQ(0xDFu, pst->ulSupportType);
    ASSERT_NE(nullptr, pst->pstLayout);
    const PART_LAYOUT_S &prog = pst->pstLayout[LAYOUT_PROGRAM];
    EXPECT_STREQ("program", prog.szName);
    // Offset and size meet the chip's end: 0x2380000 + 0x5C80000 = 0x8000000, the size of the
    // "chip" entry checked further down.
    EXPECT_EQ(0x2380000u, prog.ullOffset);
    EXPECT_EQ(0x5C80000u, prog.ullSize);
    EXPECT_EQ(0x20000u, prog.ulEraseSize);

    // Slot number and file index are different numberings: PART_PROGRAM carries index 4 here. A
    // slot this board does not use has index 0 and a null device, so index 0 alone does not tell
    // an unused slot from PART_UBOOT; the device pointer does.
    struct {
        int slot;
        uint32_t index;
        const char *dev;
    } slots[] = {{PART_UBOOT, 0, "/dev/mtd1"},   {PART_CONFIG, 2, "/dev/mtd3"}, {PART_KERNEL, 3, "/dev/mtd4"},
                 {PART_PROGRAM, 4, "/dev/mtd5"}, {9, 9, "/dev/mtd7"},         {PART_ACTIVEX, 0, nullptr},
                 {5, 0, nullptr},                {PART_MDC, 0, nullptr}};
    for (const auto &s : slots) {
        EXPECT_EQ(s.index, pst->astPart[s.slot].ulFileIndex) << s.slot;
        if (s.dev == nullptr) {
            EXPECT_EQ(nullptr, pst->astPart[s.slot].pszDevice) << s.slot;
        } else {
            ASSERT_NE(nullptr, pst->astPart[s.slot].pszDevice) << s.slot;
            EXPECT_STREQ(s.dev, pst->astPart[s.slot].pszDevice) << s.slot;
        }
    }
}

// scripts/test builds the eMMC board of profile 15 with layout 17.
TEST(BoardProfile, EmmcBuildSelection)
{
    if (UPDATE_PROFILE_KEY != 15) {
        GTEST_SKIP() << "not the eMMC board's build";
    }
    BOARD_PROFILE_S *pst = nullptr;
    ASSERT_EQ(0, UPDATE_InitBoardProfile(&pst));
    EXPECT_EQ(static_cast<uint32_t>(STORAGE_TYPE_EMMC), pst->ulStorageType);
    EXPECT_EQ(0x40FFu, pst->ulSupportType);
    EXPECT_STREQ("/dev/mmcblk0p4", pst->astPart[PART_KERNEL].pszDevice);
    EXPECT_STREQ("/dev/mmcblk0p5", pst->astPart[PART_PROGRAM].pszDevice);
    EXPECT_STREQ("/dev/mmcblk0p1", pst->astPart[PART_UBOOT].pszDevice);
    // 0xA00000 is 10 MiB, taken from the layout, not measured on the device.
    EXPECT_EQ(0xA00000u, pst->pstLayout[LAYOUT_KERNEL].ullSize);
}

TEST(BoardProfile, DirectoryRowsAsTabled)
{
    // One slot is sampled per profile. Key 9 has no row because the first test covers it in its
    // own build. The same slot can lead to different devices: slot 16 is mmcblk0p15 for keys 15
    // and 18 but mmcblk0p14 for key 17.
    struct {
        uint32_t key;
        uint32_t flag;
        uint32_t storage;
        uint32_t support;
        int slot;
        uint32_t index;
        const char *dev;
    } rows[] = {
        {0, 1, STORAGE_TYPE_NAND, 0xFF, 8, 5, "/dev/mtd6"},
        {1, 1, STORAGE_TYPE_NAND, 0x1F, 9, 9, "/dev/mtd6"},
        {2, 1, STORAGE_TYPE_NAND, 0x1F, 9, 9, "/dev/mtd7"},
        {3, 0, STORAGE_TYPE_NOR, 0x7FF, 14, 13, "/dev/mtd11"},
        {4, 1, STORAGE_TYPE_NOR, 0xFF, 8, 5, "/dev/mtd7"},
        {5, 1, STORAGE_TYPE_NOR, 0x107F, 0, 0, "/dev/parttable"},
        {6, 1, STORAGE_TYPE_NAND, 0x8FF, PART_TVCONFIG, 14, "/dev/mtd9"},
        {7, 1, STORAGE_TYPE_NAND, 0x27FF, 12, 11, "/dev/mtd9"},
        {8, 1, STORAGE_TYPE_NAND, 0x20FF, 6, 4, "/dev/mtd5"},
        {10, 1, STORAGE_TYPE_NOR, 0x107F, 7, 16, "/dev/sda9"},
        {11, 1, STORAGE_TYPE_EMMC, 0xFF, 9, 9, "/dev/mmcblk0p12"},
        {12, 1, STORAGE_TYPE_NOR, 0xDF, 10, 6, "/dev/mtd2"},
        {13, 1, STORAGE_TYPE_NOR, 0xDF, 11, 7, "/dev/mtd2"},
        {14, 1, STORAGE_TYPE_NAND, 0xC0DF, 6, 4, "/dev/mtd13"},
        {15, 1, STORAGE_TYPE_EMMC, 0x40FF, 16, 15, "/dev/mmcblk0p15"},
        {16, 1, STORAGE_TYPE_EMMC, 0x100FF, PART_MDC, 17, "/dev/mmcblk0p15"},
        {17, 1, STORAGE_TYPE_EMMC, 0x40FF, 16, 15, "/dev/mmcblk0p14"},
        {18, 1, STORAGE_TYPE_EMMC, 0x40FF, 16, 15, "/dev/mmcblk0p15"},
    };
    const PROFILE_DIR_S *dir = UPDATE_ProfileDirectory();
    // The loop below uses the key as an array index, which holds only while each row sits at the
    // position of its own key.
    for (uint32_t i = 0; i < PROFILE_DIR_NUM; i++) {
        EXPECT_EQ(i, dir[i].ulKey);
    }
    for (const auto &r : rows) {
        const BOARD_PROFILE_S *p = dir[r.key].pstProfile;
        EXPECT_EQ(r.flag, p->ulFlag) << r.key;
        EXPECT_EQ(r.storage, p->ulStorageType) << r.key;
        EXPECT_EQ(r.support, p->ulSupportType) << r.key;
        EXPECT_EQ(r.index, p->astPart[r.slot].ulFileIndex) << r.key;
        ASSERT_NE(nullptr, p->astPart[r.slot].pszDevice) << r.key;
        EXPECT_STREQ(r.dev, p->astPart[r.slot].pszDevice) << r.key;
    }
}

TEST(BoardProfile, LayoutDirectoryHoldsOnlyKey17)
{
    const LAYOUT_DIR_S *pst = UPDATE_FindPartLayout(17);
    ASSERT_NE(nullptr, pst);
    EXPECT_STREQ("chip", pst->pstLayout[0].szName);
    EXPECT_EQ(0x8000000u, pst->pstLayout[0].ullSize);
    EXPECT_STREQ("backenv", pst->pstLayout[7].szName);
    EXPECT_EQ(0x20C0000u, pst->pstLayout[7].ullOffset);
    EXPECT_STREQ("cis", pst->pstLayout[24].szName);
    EXPECT_STREQ("", pst->pstLayout[28].szName);
    // Key 9 is a valid profile but not a layout; the two key spaces are separate. Below, profile 9
    // with the unknown layout 16 fails and leaves the caller's pointer null.
    EXPECT_EQ(nullptr, UPDATE_FindPartLayout(9));
    BOARD_PROFILE_S *p = nullptr;
    EXPECT_EQ(-1, UPDATE_InitBoardProfileKeys(&p, 9, 16));
    EXPECT_EQ(nullptr, p);
}

TEST(PartInfo, ByteLayoutOfTheDriverRecord)
{
    HAL_PART_INFO_S st;
    // The 0xAA fill makes sure that the zero bytes found below were written by the init call and
    // were not there by chance.
    memset(&st, 0xAA, sizeof(st));
    UPDATE_InitPartInfo(&st, "mdc.bin");
    // Byte 0 holds 3 and bytes 1 to 3 are zero, the name starts at byte 4 and the device path at
    // byte 40. Init leaves the path empty for the caller to fill in.
    EXPECT_EQ(3, st.aucRaw[0]);
    EXPECT_EQ(0, st.aucRaw[1] | st.aucRaw[2] | st.aucRaw[3]);
    EXPECT_STREQ("mdc.bin", reinterpret_cast<const char *>(st.aucRaw + 4));
    EXPECT_EQ(0, st.aucRaw[40]);
    strcpy(reinterpret_cast<char *>(st.aucRaw + 40), "/dev/mmcblk0p15");
    EXPECT_STREQ("/dev/mmcblk0p15", UPDATE_PartInfoDevice(&st));
    // A name longer than the field is cut inside it.
    UPDATE_InitPartInfo(&st, std::string(60, 'n').c_str());
    // The name field spans bytes 4 to 39, 36 bytes, so 35 characters and the terminator remain of
    // the 60.
    EXPECT_EQ(35u, strlen(reinterpret_cast<const char *>(st.aucRaw + 4)));
}

}  // namespace
