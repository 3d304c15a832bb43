#include "flash/write_plan.h"

#include <gtest/gtest.h>

namespace {

// The simulator's nandsim chip: 2 KiB pages with 64 OOB bytes, 128 KiB
// erase blocks; mtd4 80 blocks (0xA00000), mtd5 740 blocks (0x5C80000).
constexpr uint32_t PAGE = 2048;
constexpr uint32_t OOB = 64;
constexpr uint32_t BLOCK = 131072;

// Only block count and bad blocks vary between the cases; the geometry stays that of the simulated
// chip.
PLAN_NAND_S Nand(uint32_t ulBlocks, uint32_t ulBad)
{
    return PLAN_NAND_S{BLOCK, PAGE, OOB, ulBlocks, ulBad};
}

TEST(WritePlanNand, PaddedPagesAndBadBlocksDecide)
{
    struct Case {
        const char *what;
        uint32_t blocks;
        uint32_t bad;
        uint64_t length;
        PLAN_FIT_E want;
    };
    // Blocks are the unit that counts. 740 blocks hold 96993280 bytes, and 97124352 is 741 blocks.
    // With 3 bad blocks 737 remain, so 737 * 131072 bytes fit and one byte more needs a 738th
    // block.
    const Case cases[] = {
        {"kernel filling mtd4", 80, 0, 0xA00000, PLAN_FITS},
        {"kernel one byte short of mtd4", 80, 0, 0xA00000 - 1, PLAN_FITS},
        {"kernel one page too big", 80, 0, 0xA00000 + PAGE, PLAN_TOO_BIG},
        // The last page is padded: one byte more needs a page, and a block.
        {"kernel one byte too big", 80, 0, 0xA00000 + 1, PLAN_TOO_BIG},
        {"application one block too big", 740, 0, 97124352, PLAN_TOO_BIG},
        {"application filling mtd5", 740, 0, 96993280, PLAN_FITS},
        {"raw size fits, good blocks do not", 740, 3, 96993280, PLAN_TOO_BIG},
        {"ends in the last good block", 740, 3, 737ull * BLOCK, PLAN_FITS},
        {"ends one page into a block past the good ones", 740, 3, 737ull * BLOCK + 1, PLAN_TOO_BIG},
        {"every block bad", 4, 4, 1, PLAN_TOO_BIG},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, PLAN_NandFits(Nand(c.blocks, c.bad), PLAN_NAND_PAD, c.length)) << c.what;
    }
    EXPECT_EQ(96993280u, PLAN_NandCapacity(Nand(740, 0), PLAN_NAND_PAD));
    EXPECT_EQ(737ull * BLOCK, PLAN_NandCapacity(Nand(740, 3), PLAN_NAND_PAD));
    // 0xA00000 is exactly 80 blocks; the extra byte is padded to a page, which opens block 81.
    EXPECT_EQ(81u, PLAN_NandBlocksNeeded(Nand(80, 0), PLAN_NAND_PAD, 0xA00000 + 1));
}

// nandwrite -o takes 2048 data and 64 OOB bytes from the input per page and
// pads nothing: an image of whole 2112-byte pages, 64 of them per block.
TEST(WritePlanNand, OobImagesCountDataAndOobPerPage)
{
    const uint64_t ullPageIn = PAGE + OOB;
    EXPECT_EQ(2112u, PLAN_NandPageInput(Nand(740, 0), PLAN_NAND_OOB));
    // 64 pages of 2112 bytes per block make 100024320 input bytes for 740 blocks, more than the
    // 96993280 data bytes the partition holds.
    EXPECT_EQ(740ull * 64 * ullPageIn, PLAN_NandCapacity(Nand(740, 0), PLAN_NAND_OOB));
    struct Case {
        const char *what;
        uint32_t bad;
        uint64_t length;
        PLAN_FIT_E want;
    };
    // An input that is not a multiple of 2112 is refused as such, not padded: 10 pages of 2048 are
    // 20480 bytes, which is 9 whole pages and 1472 bytes over.
    const Case cases[] = {
        // Longer than the partition's raw bytes, yet its data pages fit.
        {"every page of mtd5 with OOB", 0, 740ull * 64 * ullPageIn, PLAN_FITS},
        {"one page more", 0, 740ull * 64 * ullPageIn + ullPageIn, PLAN_TOO_BIG},
        {"every page with one block bad", 1, 740ull * 64 * ullPageIn, PLAN_TOO_BIG},
        {"not whole pages", 0, 10 * ullPageIn + 100, PLAN_NOT_PAGES},
        {"data pages without OOB", 0, 10ull * PAGE, PLAN_NOT_PAGES},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, PLAN_NandFits(Nand(740, c.bad), PLAN_NAND_OOB, c.length)) << c.what;
    }
}

// Layout 17's offsets: uboot 0x140000+0x180000, kernel 0x16C0000+0xA00000,
// backenv 0x20C0000, program 0x2380000+0x5C80000 (to the chip's end).
TEST(WritePlanNor, RangeStaysInItsPartitionAndOffTheBootLoader)
{
    const PART_LAYOUT_S *pstLayout = PLAN_Layout(17);
    ASSERT_NE(nullptr, pstLayout);
    const uint64_t CHIP = 0x8000000;
    struct Case {
        const char *what;
        uint32_t entry;
        uint32_t offset;
        uint32_t length;
        uint64_t chip;
        PLAN_FIT_E want;
    };
    const Case cases[] = {
        {"kernel filling its partition", LAYOUT_KERNEL, 0x16C0000, 0xA00000, CHIP, PLAN_FITS},
        {"kernel one byte into the next partition", LAYOUT_KERNEL, 0x16C0000, 0xA00001, CHIP, PLAN_OUTSIDE},
        {"kernel at another partition's offset", LAYOUT_KERNEL, 0x2380000, 0x1000, CHIP, PLAN_OUTSIDE},
        {"kernel at offset 0 across the boot loader", LAYOUT_KERNEL, 0x0, 0x200000, CHIP, PLAN_BOOT_LOADER},
        {"kernel ending one byte into the boot loader", LAYOUT_KERNEL, 0x40000, 0x100001, CHIP,
         PLAN_BOOT_LOADER},
        {"kernel ending right below the boot loader", LAYOUT_KERNEL, 0x40000, 0x100000, CHIP, PLAN_OUTSIDE},
        {"application to the chip's end", LAYOUT_PROGRAM, 0x2380000, 0x5C80000, CHIP, PLAN_FITS},
        {"application past a smaller chip", LAYOUT_PROGRAM, 0x2380000, 0x5C80000, 0x4000000, PLAN_PAST_CHIP},
        {"boot loader in its own range", LAYOUT_UBOOT, 0x140000, 0x180000, CHIP, PLAN_FITS},
        {"boot loader one byte too long", LAYOUT_UBOOT, 0x140000, 0x180001, CHIP, PLAN_OUTSIDE},
        {"an empty layout entry", LAYOUT_ACTIVEX, 0x0, 0x10, CHIP, PLAN_OUTSIDE},
        {"no chip size at hand", LAYOUT_KERNEL, 0x16C0000, 0xA00000, 0, PLAN_FITS},
        // The end past 4 GiB: counted in 32 bits it would wrap to 0x1000.
        {"range ending past 4 GiB", LAYOUT_KERNEL, 0xFFFFF000, 0x2000, CHIP, PLAN_PAST_CHIP},
        {"range ending past 4 GiB, no chip size", LAYOUT_KERNEL, 0xFFFFF000, 0x2000, 0, PLAN_OUTSIDE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, PLAN_NorRange(pstLayout, c.entry, c.offset, c.length, c.chip)) << c.what;
    }
}

TEST(WritePlanBoards, ProfilesAndLayoutsByKey)
{
    const BOARD_PROFILE_S *pst9 = PLAN_Profile(9);
    const BOARD_PROFILE_S *pst12 = PLAN_Profile(12);
    const BOARD_PROFILE_S *pst15 = PLAN_Profile(15);
    ASSERT_TRUE(pst9 != nullptr && pst12 != nullptr && pst15 != nullptr);
    EXPECT_EQ(static_cast<uint32_t>(STORAGE_TYPE_NAND), pst9->ulStorageType);
    EXPECT_EQ(static_cast<uint32_t>(STORAGE_TYPE_NOR), pst12->ulStorageType);
    EXPECT_EQ(static_cast<uint32_t>(STORAGE_TYPE_EMMC), pst15->ulStorageType);
    EXPECT_EQ(nullptr, PLAN_Profile(1000));  // no such key
    EXPECT_EQ(nullptr, PLAN_Layout(0));
    EXPECT_EQ(nullptr, PLAN_Layout(16));
    ASSERT_NE(nullptr, PLAN_Layout(17));
    EXPECT_EQ(0x5C80000u, PLAN_LayoutSize(PLAN_Layout(17), LAYOUT_PROGRAM));
}

}  // namespace
