/*
 * Checks the commands that write flash and the rules that choose between them. The flash tool
 * lines are split at blanks with no shell quoting, so their names must be single words; the dd and
 * mmcwrite lines go through a shell and quote their file names instead. The planning functions
 * take sizes, roles and file system facts and return which command form applies, and the
 * formatters then turn that choice into text. A formatter that cannot build its line returns -1.
 */
#include "flash/writer_cmd.h"

#include <gtest/gtest.h>

#include <string>

TEST(FlashWriterCmd, FlashToolLines)
{
    char buf[WRITER_EXEC_BUF];
    ASSERT_EQ(0, WRITER_FmtErase(buf, sizeof(buf), WRITER_INSTALL_TOOL, "/dev/mtd3"));
    EXPECT_STREQ("/tmp/busybox flash_eraseall /dev/mtd3", buf);
    // Group, length and offset go in as numbers and come out in decimal: 0x100 is 256, 0x20000 is
    // 131072 and 0x40000 is 262144.
    ASSERT_EQ(0, WRITER_FmtFlashcp(buf, sizeof(buf), WRITER_INSTALL_TOOL, 0x100, 0x20000, 0x40000,
                                   "/tmp/Program.bin", WRITER_NOR_CHIP));
    EXPECT_STREQ("/tmp/busybox flashcp -g 256 -l 131072 -o 262144 /tmp/Program.bin /dev/mtd0", buf);
    // The largest 32-bit length must print as 4294967295; a signed conversion would give -1.
    ASSERT_EQ(0, WRITER_FmtFlashcp(buf, sizeof(buf), WRITER_IMAGE_TOOL, 0, 0xFFFFFFFFu, 0x2380000, "/tmp/app",
                                   "/dev/mtd5"));
    EXPECT_STREQ("/bin/busybox flashcp -g 0 -l 4294967295 -o 37224448 /tmp/app /dev/mtd5", buf);
}

TEST(FlashWriterCmd, NandLines)
{
    char buf[WRITER_EXEC_BUF];
    // All four rows pass /dev/mtd5, but the mboot and ubiupdatevol lines do not contain it: the
    // first names no device and the second has a fixed UBI volume.
    struct {
        WRITER_NAND_E cmd;
        const char *expect;
    } cases[] = {
        {WRITER_NAND_MBOOT, "/usr/sbin/nandwrite_mboot -g 64 -l 4096 -m /tmp/p.bin"},
        {WRITER_NAND_UBIUPDATEVOL, "/usr/sbin/ubiupdatevol /dev/ubi0_0 --skip 64 -s 4096 /tmp/p.bin"},
        {WRITER_NAND_WRITE_O, "/usr/sbin/nandwrite -o /dev/mtd5 -g 64 -l 4096 -m /tmp/p.bin"},
        {WRITER_NAND_WRITE_P, "/usr/sbin/nandwrite -p /dev/mtd5 -g 64 -l 4096 -m /tmp/p.bin"},
    };
    for (auto &c : cases) {
        ASSERT_EQ(0, WRITER_FmtNand(buf, sizeof(buf), c.cmd, "/dev/mtd5", 64, 4096, "/tmp/p.bin"));
        EXPECT_STREQ(c.expect, buf);
    }
    // Erase-only is a plan without a write command, so the caller has to branch on it before
    // formatting.
    EXPECT_EQ(-1, WRITER_FmtNand(buf, sizeof(buf), WRITER_NAND_ERASE_ONLY, "/dev/mtd5", 0, 0, "/tmp/p.bin"));
}

// The splitter cuts at blanks: a name with one would shift the operands (a
// package path could name another device), so such commands are not built.
TEST(FlashWriterCmd, NamesStayOneWord)
{
    char buf[WRITER_EXEC_BUF];
    // Split at the blank, this name would put /dev/mtd1 where the target device belongs. Empty and
    // null names are refused too, since a missing word shifts the operands as well, and a tab
    // counts as a blank.
    EXPECT_EQ(-1, WRITER_FmtFlashcp(buf, sizeof(buf), WRITER_INSTALL_TOOL, 0, 1, 0, "/tmp/x /dev/mtd1",
                                    WRITER_NOR_CHIP));
    EXPECT_EQ(-1, WRITER_FmtFlashcp(buf, sizeof(buf), WRITER_INSTALL_TOOL, 0, 1, 0, "", WRITER_NOR_CHIP));
    EXPECT_EQ(-1, WRITER_FmtErase(buf, sizeof(buf), WRITER_INSTALL_TOOL, "/dev/mtd3\t/dev/mtd1"));
    EXPECT_EQ(-1, WRITER_FmtNand(buf, sizeof(buf), WRITER_NAND_WRITE_P, "/dev/mtd4", 0, 1, "/tmp/a b"));
    EXPECT_EQ(-1, WRITER_FmtNand(buf, sizeof(buf), WRITER_NAND_MBOOT, "/dev/mtd1", 0, 1, nullptr));
    // A long name is built whole (the runner refuses it), never cut.
    std::string longName = "/tmp/" + std::string(600, 'a');
    // The 605-character name still fits WRITER_EXEC_BUF; the 1105-character one below does not and
    // gives -1.
    ASSERT_EQ(0, WRITER_FmtNand(buf, sizeof(buf), WRITER_NAND_WRITE_P, "/dev/mtd4", 0, 1, longName.c_str()));
    EXPECT_NE(std::string::npos, std::string(buf).find(longName));
    std::string tooLong = "/tmp/" + std::string(1100, 'a');
    EXPECT_EQ(-1, WRITER_FmtNand(buf, sizeof(buf), WRITER_NAND_WRITE_P, "/dev/mtd4", 0, 1, tooLong.c_str()));
}

TEST(FlashWriterCmd, EmmcLines)
{
    char buf[WRITER_SHELL_BUF];
    // The size becomes a count of 1 MiB blocks, here 16, while iflag=skip_bytes makes skip a byte
    // offset, 0x1234 = 4660. Without that flag dd would skip 4660 blocks.
    ASSERT_EQ(0, WRITER_FmtDd(buf, sizeof(buf), "/tmp/Program.bin", "/dev/mmcblk0p7", 16 * 0x100000, 0x1234));
    // conv=fsync: dd ends with the data on the card, and fails when the card
    // refuses it at write-back (a later "sync" reports no error).
    EXPECT_STREQ("dd if='/tmp/Program.bin' of='/dev/mmcblk0p7' bs=1M count=16 skip=4660 iflag=skip_bytes conv=fsync",
                 buf);
    // 0x1FFFFF is one byte short of 2 MiB and is rounded down to count=1.
    ASSERT_EQ(0, WRITER_FmtDd(buf, sizeof(buf), "/tmp/it's; reboot", "/dev/x", 0x1FFFFF, 0));
    EXPECT_STREQ("dd if='/tmp/it'\\''s; reboot' of='/dev/x' bs=1M count=1 skip=0 iflag=skip_bytes conv=fsync", buf);
    ASSERT_EQ(0, WRITER_FmtMmcwrite(buf, sizeof(buf), "/tmp/a b", 0x10, 0x2000, 0x40000, 0x100000));
    EXPECT_STREQ("/var/cmdtmp/mmcwrite '/tmp/a b' 0x10 0x2000 0x40000 0x100000", buf);
    std::string longName = "/tmp/" + std::string(500, 'a');
    EXPECT_EQ(-1, WRITER_FmtDd(buf, sizeof(buf), longName.c_str(), "/dev/x", 0x100000, 0));
    EXPECT_STREQ("", buf);
}

TEST(FlashWriterCmd, DdCountInWholeMiB)
{
    // The count is the size divided by 0x100000, rounded down, so a partition below 1 MiB gives 0
    // and dd would copy nothing.
    EXPECT_EQ(16u, WRITER_DdCount(16 * 0x100000));
    EXPECT_EQ(16u, WRITER_DdCount(16 * 0x100000 + 0xFFFFF));
    EXPECT_EQ(0u, WRITER_DdCount(0xFFFFF));
    EXPECT_EQ(0u, WRITER_DdCount(0));
    // A 3 GiB partition's low 32 bits read as a signed size are negative.
    EXPECT_EQ(3072u, WRITER_DdCount(static_cast<int32_t>(0xC0000000u)));
}

TEST(FlashWriterCmd, DdImageAloneWhereWholeMiBWouldCutOrOverrun)
{
    char buf[WRITER_SHELL_BUF];
    // With count_bytes the count is the image length itself, 3 * 1048576 + 5 = 3145733, so neither
    // the tail is lost nor anything after the image copied.
    ASSERT_EQ(0, WRITER_FmtDdExact(buf, sizeof(buf), "/tmp/Program.bin", "/dev/mmcblk0p4", 3 * 0x100000 + 5, 0x200));
    EXPECT_STREQ("dd if='/tmp/Program.bin' of='/dev/mmcblk0p4' bs=1M count=3145733 skip=512 "
                 "iflag=skip_bytes,count_bytes conv=fsync",
                 buf);

    const uint64_t MiB = 0x100000;
    const uint64_t none = WRITER_SIZE_UNBOUNDED;
    // The whole-MiB form is chosen when the rounded-down partition size covers the image and does
    // not exceed the device. For a 1.5 MiB partition that is 1 MiB: an image of 0xC0000 bytes
    // fits, one of 0x140000 would lose its end and takes the exact form. A 10 MiB count on an 8
    // MiB device would overrun, so that is exact too. An image larger than the partition or the
    // device is refused.
    struct {
        const char *what;
        uint32_t part;
        uint64_t device;
        uint32_t length;
        WRITER_DD_E want;
    } cases[] = {
        {"image within the whole MiB of a larger device", 10 * MiB, 16 * MiB, 3 * MiB, WRITER_DD_WHOLE_MIB},
        {"device exactly the whole MiB", 10 * MiB, 10 * MiB, 10 * MiB, WRITER_DD_WHOLE_MIB},
        {"regular file target", 16 * MiB, none, 1000, WRITER_DD_WHOLE_MIB},
        {"8 MiB kernel device below a 10 MiB layout size", 10 * MiB, 8 * MiB, 3 * MiB, WRITER_DD_EXACT},
        {"1.5 MiB boot loader partition, 1.25 MiB image", 0x180000, 0x180000, 0x140000, WRITER_DD_EXACT},
        {"1.5 MiB partition, image in the first MiB", 0x180000, 0x180000, 0xC0000, WRITER_DD_WHOLE_MIB},
        {"partition below 1 MiB", 0xFFFFF, none, 1000, WRITER_DD_EXACT},
        {"empty image, partition below 1 MiB", 0xFFFFF, none, 0, WRITER_DD_WHOLE_MIB},
        {"device smaller than the image", 10 * MiB, 2 * MiB, 3 * MiB, WRITER_DD_TOO_BIG},
        {"image larger than the partition size", 0x180000, 16 * MiB, 0x180001, WRITER_DD_TOO_BIG},
        {"device one byte short", 10 * MiB, 3 * MiB - 1, 3 * MiB, WRITER_DD_TOO_BIG},
        // The low 32 bits of a 3 GiB size read as a signed value are negative.
        {"3 GiB partition", 0xC0000000u, 4096 * MiB, 200 * MiB, WRITER_DD_WHOLE_MIB},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.want, WRITER_PlanDd(static_cast<int32_t>(c.part), c.device, c.length)) << c.what;
    }
}

TEST(FlashWriterCmd, NandPlanOfInstaller)
{
    // The flags are set by position: config first, then program, uboot and tv. The kernel has no
    // flag and is the role left over when none is set.
    const WRITER_ROLE_S kernel = {false, false, false, false};
    const WRITER_ROLE_S program = {false, true, false, false};
    const WRITER_ROLE_S uboot = {false, false, true, false};
    const WRITER_ROLE_S tv = {false, false, false, true};
    const WRITER_ROLE_S config = {true, false, false, false};
    // facts: yaffs2, jffs2, squashfs, ext4, ubi runtime
    const WRITER_FACTS_S none = {false, false, false, false, false};
    const WRITER_FACTS_S yaffs = {true, false, false, false, false};
    const WRITER_FACTS_S jffs = {false, true, false, false, false};
    const WRITER_FACTS_S squash = {false, false, true, false, false};
    const WRITER_FACTS_S ext4 = {false, false, false, true, false};
    const WRITER_FACTS_S yaffsUbi = {true, false, false, false, true};
    // The same role changes command with the facts. Uboot uses mboot only when no file system is
    // found, and program uses -o for yaffs2 but -p for jffs2. Config gets no write command in
    // these rows: yaffs2, jffs2 or squashfs means erase only, unless the UBI runtime is present;
    // ext4 alone counts like none.
    struct {
        const char *what;
        WRITER_FACTS_S facts;
        WRITER_ROLE_S role;
        WRITER_NAND_E plan;
    } cases[] = {
        {"kernel", yaffs, kernel, WRITER_NAND_WRITE_P},
        {"kernel no fs", none, kernel, WRITER_NAND_WRITE_P},
        {"program yaffs2", yaffs, program, WRITER_NAND_WRITE_O},
        {"program jffs2", jffs, program, WRITER_NAND_WRITE_P},
        {"uboot none", none, uboot, WRITER_NAND_MBOOT},
        {"uboot yaffs2", yaffs, uboot, WRITER_NAND_WRITE_P},
        {"uboot ext4", ext4, uboot, WRITER_NAND_WRITE_P},
        {"tv none", none, tv, WRITER_NAND_UBIUPDATEVOL},
        {"tv squashfs", squash, tv, WRITER_NAND_WRITE_P},
        {"config none", none, config, WRITER_NAND_EMPTY_RUNTIME},
        {"config ext4 only", ext4, config, WRITER_NAND_EMPTY_RUNTIME},
        {"config yaffs2", yaffs, config, WRITER_NAND_ERASE_ONLY},
        {"config jffs2", jffs, config, WRITER_NAND_ERASE_ONLY},
        {"config squashfs", squash, config, WRITER_NAND_ERASE_ONLY},
        {"config yaffs2 ubi runtime", yaffsUbi, config, WRITER_NAND_EMPTY_RUNTIME},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.plan, WRITER_PlanNandInstall(c.facts, c.role)) << c.what;
    }
    // The image plan sees the role alone, so it can differ from the installer's: uboot gets -p
    // here, where the installer picks mboot if no file system is found.
    EXPECT_EQ(WRITER_NAND_ERASE_ONLY, WRITER_PlanNandImage(config));
    EXPECT_EQ(WRITER_NAND_WRITE_O, WRITER_PlanNandImage(program));
    EXPECT_EQ(WRITER_NAND_WRITE_P, WRITER_PlanNandImage(uboot));
    EXPECT_EQ(WRITER_NAND_WRITE_P, WRITER_PlanNandImage(kernel));
}
