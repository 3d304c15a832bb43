// The write plan's check and the writer on one record: for each storage
// kind the check measures a write against what its device answers, and the
// writer's command must put exactly that record's bytes where the check
// measured (the node it read, the record's file region and flash offset).
// A writer that reads another range or offset than the one the plan
// checked, or writes another node, fails here.
#include "flash/write_plan.h"
#include "flash/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/request.h"
#include "unit/capture.h"

namespace {

constexpr uint32_t BLOCK = 0x20000;
constexpr uint64_t MIB = 0x100000;

// What the stand-in devices answer, and what was asked of them.
struct Board {
    WRITER_FACTS_S facts;
    uint32_t nandBlocks;
    uint32_t nandBad;
    uint64_t chip;
    uint64_t volumeEbs;
    uint64_t volumeEbSize;
    uint64_t target;
};
Board g_board;
std::vector<std::string> g_read;  // the nodes the check read
std::vector<std::string> g_run;   // the commands the writer ran

int Nand(const char *pszDevice, PLAN_NAND_S *pstNand)
{
    g_read.push_back(pszDevice);
    *pstNand = PLAN_NAND_S{BLOCK, 2048, 64, g_board.nandBlocks, g_board.nandBad};
    return 0;
}

int Chip(const char *pszChip, uint64_t *pullSize)
{
    g_read.push_back(pszChip);
    *pullSize = g_board.chip;
    return 0;
}

int Volume(const char *pszVolume, uint64_t *pullEbs, uint64_t *pullEbSize)
{
    g_read.push_back(pszVolume);
    *pullEbs = g_board.volumeEbs;
    *pullEbSize = g_board.volumeEbSize;
    return 0;
}

int Target(const char *pszTarget, uint64_t *pullSize)
{
    g_read.push_back(pszTarget);
    *pullSize = g_board.target;
    return 0;
}

void Facts(WRITER_FACTS_S *pstFacts)
{
    *pstFacts = g_board.facts;
}

int Exec(const char *pszCmd)
{
    g_run.push_back(pszCmd);
    return 0;
}

// The bytes a programming command writes, read from its text as the tool
// takes its options.
struct Region {
    std::string node;         // where the bytes go
    uint64_t fileOffset = 0;  // from where in the file
    uint64_t length = 0;      // how many (dd of whole MiB: at most)
    uint64_t flashOffset = 0; // where on the node
    bool upTo = false;        // dd of whole MiB: up to length, the file's end decides
};

std::vector<std::string> Words(const std::string &cmd)
{
    std::istringstream in(cmd);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The value after an option word ("-g 4096"), or of an operand "if=x".
std::string Opt(const std::vector<std::string> &w, const std::string &name)
{
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i] == name && i + 1 < w.size()) {
            return w[i + 1];
        }
        if (name.back() == '=' && w[i].compare(0, name.size(), name) == 0) {
            std::string v = w[i].substr(name.size());
            return (v.size() >= 2 && v.front() == '\'') ? v.substr(1, v.size() - 2) : v;
        }
    }
    return "";
}

uint64_t Num(const std::string &text)
{
    return strtoull(text.c_str(), nullptr, 0);
}

bool ParseRegion(const std::string &cmd, const std::string &bootDevice, Region *r)
{
    std::vector<std::string> w = Words(cmd);
    if (w.empty()) {
        return false;
    }
    const std::string &prog = w[0];
    if (prog == "/usr/sbin/nandwrite") {
        *r = Region{w[2], Num(Opt(w, "-g")), Num(Opt(w, "-l")), 0, false};
    } else if (prog == "/usr/sbin/nandwrite_mboot") {
        *r = Region{bootDevice, Num(Opt(w, "-g")), Num(Opt(w, "-l")), 0, false};  // the boot loader's own
    } else if (prog == "/usr/sbin/ubiupdatevol") {
        *r = Region{w[1], Num(Opt(w, "--skip")), Num(Opt(w, "-s")), 0, false};
    } else if (w.size() > 1 && w[1] == "flashcp") {
        *r = Region{w.back(), Num(Opt(w, "-g")), Num(Opt(w, "-l")), Num(Opt(w, "-o")), false};
    } else if (prog == "dd") {
        bool bBytes = Opt(w, "iflag=").find("count_bytes") != std::string::npos;
        uint64_t count = Num(Opt(w, "count="));
        *r = Region{Opt(w, "of="), Num(Opt(w, "skip=")), bBytes ? count : count * MIB, 0, !bBytes};
    } else {
        return false;
    }
    return true;
}

struct Case {
    const char *what;
    uint32_t profile;
    uint32_t type;  // the target's update type
    Board board;
    uint32_t fileOffset;
    uint32_t length;
    uint32_t flashOffset;
    bool fits;
    const char *program;  // the programming command the writer runs
};

const WRITER_FACTS_S YAFFS2 = {true, false, false, false, false};
const WRITER_FACTS_S NO_FLASH_FS = {false, false, false, false, false};
// A NAND application partition of 740 blocks, 40 of them bad, a NOR chip of 128 MiB, a UBI volume of
// 10 eraseblocks of 126976 bytes, an eMMC partition of layout 17's
// application size (92.5 MiB).
const Board NAND_BOARD = {YAFFS2, 740, 40, 0, 0, 0, 0};
const Board MBOOT_BOARD = {NO_FLASH_FS, 12, 0, 0, 0, 0, 0};
const Board UBI_BOARD = {NO_FLASH_FS, 0, 0, 0, 10, 126976, 0};
const Board NOR_BOARD = {NO_FLASH_FS, 0, 0, 0x8000000, 0, 0, 0};
const Board EMMC_BOARD = {NO_FLASH_FS, 0, 0, 0, 0, 0, 0x5C80000};

const Case kCases[] = {
    // NAND, -p: the kernel filling its 80 blocks, and one byte more.
    {"NAND kernel", 9, UPDATE_TYPE_UIMAGE, {YAFFS2, 80, 0, 0, 0, 0, 0}, 4096, 80 * BLOCK, 0, true,
     "/usr/sbin/nandwrite -p /dev/mtd4 -g 4096 -l 10485760 -m /tmp/Program.bin"},
    {"NAND kernel, a byte too long", 9, UPDATE_TYPE_UIMAGE, {YAFFS2, 80, 0, 0, 0, 0, 0}, 4096, 80 * BLOCK + 1, 0,
     false, ""},
    {"NAND kernel, a bad block", 9, UPDATE_TYPE_UIMAGE, {YAFFS2, 80, 1, 0, 0, 0, 0}, 4096, 80 * BLOCK, 0, false, ""},
    // -o: 2112 input bytes a page, every page of 700 good blocks (within
    // the layout's size, which the image with its OOB bytes must keep to
    // as well).
    {"NAND application, yaffs2", 9, UPDATE_TYPE_PROGRAM, NAND_BOARD, 8192, 700 * 64 * 2112, 0, true,
     "/usr/sbin/nandwrite -o /dev/mtd5 -g 8192 -l 94617600 -m /tmp/Program.bin"},
    {"NAND application, not whole pages", 9, UPDATE_TYPE_PROGRAM, NAND_BOARD, 8192, 700 * 64 * 2112 - 1, 0, false,
     ""},
    {"NAND application, a page past the good blocks", 9, UPDATE_TYPE_PROGRAM, NAND_BOARD, 8192,
     700 * 64 * 2112 + 2112, 0, false, ""},
    {"NAND boot loader, no flash file system", 9, UPDATE_TYPE_UBOOT, MBOOT_BOARD, 512, 12 * BLOCK, 0, true,
     "/usr/sbin/nandwrite_mboot -g 512 -l 1572864 -m /tmp/Program.bin"},
    {"NAND boot loader, past its blocks", 9, UPDATE_TYPE_UBOOT, MBOOT_BOARD, 512, 12 * BLOCK + 1, 0, false, ""},
    // UBI: the TV configuration of profile 6 on the volume.
    {"UBI TV configuration", 6, UPDATE_TYPE_TVCONFIG, UBI_BOARD, 100, 1269760, 0, true,
     "/usr/sbin/ubiupdatevol /dev/ubi0_0 --skip 100 -s 1269760 /tmp/Program.bin"},
    {"UBI TV configuration, too long", 6, UPDATE_TYPE_TVCONFIG, UBI_BOARD, 100, 1269761, 0, false, ""},
    // NOR: the range on the whole chip is the sub-image's flash offset.
    {"NOR kernel", 12, UPDATE_TYPE_UIMAGE, NOR_BOARD, 4096, 0xA00000, 0x16C0000, true,
     "/tmp/busybox flashcp -g 4096 -l 10485760 -o 23855104 /tmp/Program.bin /dev/mtd0"},
    {"NOR kernel, a byte into the application", 12, UPDATE_TYPE_UIMAGE, NOR_BOARD, 4096, 0xA00001, 0x16C0000, false,
     ""},
    {"NOR kernel, at the boot loader", 12, UPDATE_TYPE_UIMAGE, NOR_BOARD, 4096, 0x1000, 0x140000, false, ""},
    {"NOR application to the chip's end", 12, UPDATE_TYPE_PROGRAM, NOR_BOARD, 0, 0x5C80000, 0x2380000, true,
     "/tmp/busybox flashcp -g 0 -l 96993280 -o 37224448 /tmp/Program.bin /dev/mtd0"},
    {"NOR application past a smaller chip", 12, UPDATE_TYPE_PROGRAM, {NO_FLASH_FS, 0, 0, 0x4000000, 0, 0, 0}, 0,
     0x5C80000, 0x2380000, false, ""},
    // eMMC: whole MiB where they cover the image, the image alone where
    // they would cut it.
    {"eMMC application in whole MiB", 15, UPDATE_TYPE_PROGRAM, EMMC_BOARD, 4096, 92 * MIB, 0, true,
     "dd if='/tmp/Program.bin' of='/dev/mmcblk0p5' bs=1M count=92 skip=4096 iflag=skip_bytes conv=fsync"},
    {"eMMC application filling the partition", 15, UPDATE_TYPE_PROGRAM, EMMC_BOARD, 4096, 0x5C80000, 0, true,
     "dd if='/tmp/Program.bin' of='/dev/mmcblk0p5' bs=1M count=96993280 skip=4096 iflag=skip_bytes,count_bytes "
     "conv=fsync"},
    {"eMMC application, a byte too long", 15, UPDATE_TYPE_PROGRAM, EMMC_BOARD, 4096, 0x5C80001, 0, false, ""},
    {"eMMC application, a smaller device", 15, UPDATE_TYPE_PROGRAM, {NO_FLASH_FS, 0, 0, 0, 0, 0, 64 * MIB}, 4096,
     64 * MIB + 1, 0, false, ""},
};

class WriteRecord : public ::testing::Test {
protected:
    void SetUp() override { m_pstSaved = pstBoardProfile; }
    void TearDown() override
    {
        pstBoardProfile = m_pstSaved;
        UPDATE_SetPlanReads(nullptr);
        UPDATE_SetWriterRunners(nullptr);
    }

private:
    BOARD_PROFILE_S *m_pstSaved = nullptr;
};

TEST_F(WriteRecord, WriterWritesWhatThePlanChecked)
{
    const PLAN_READS_S stReads = {Nand, Chip, Volume, Target, Facts};
    const WRITER_RUNNERS_S stRunners = {Exec, Exec};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, UPDATE_InitBoardProfileKeys(&pstBoardProfile, c.profile, 17));
        g_board = c.board;
        g_read.clear();
        g_run.clear();
        UPDATE_SetPlanReads(&stReads);
        UPDATE_SetWriterRunners(&stRunners);
        const PLAN_TARGET_S *pstTarget = PLAN_TargetOf(c.type);
        ASSERT_NE(nullptr, pstTarget);
        PLAN_WRITE_S stWrite =
            PLAN_WriteOf(*pstTarget, "image.bin", "/tmp/Program.bin", c.fileOffset, c.length, c.flashOffset);

        TestCapture out(1);
        int iCheck = PLAN_Check(&stWrite, 1, PLAN_STRICT);
        std::vector<std::string> read = g_read;
        int iWrite = c.fits ? UPDATE_WritePartition(stWrite) : -1;
        std::string shown = out.Finish();
        EXPECT_EQ(c.fits ? 0 : 1, iCheck) << shown;
        ASSERT_EQ(1u, read.size()) << "the check reads its device once";
        if (!c.fits) {
            EXPECT_NE(std::string::npos, shown.find("does not fit")) << shown;
            continue;
        }
        EXPECT_EQ(0, iWrite) << shown;
        std::vector<std::string> programs;
        for (const std::string &cmd : g_run) {
            if (cmd.find("flash_eraseall") == std::string::npos && cmd != "sync" && cmd.compare(0, 4, "echo") != 0) {
                programs.push_back(cmd);
            }
        }
        ASSERT_EQ(1u, programs.size()) << shown;
        EXPECT_EQ(c.program, programs[0]);
        Region r;
        ASSERT_TRUE(ParseRegion(programs[0], pstBoardProfile->astPart[PART_UBOOT].pszDevice, &r)) << programs[0];
        EXPECT_EQ(read[0], r.node) << "the writer writes where the check measured";
        EXPECT_EQ(stWrite.ulFileOffset, r.fileOffset);
        if (r.upTo) {
            // dd of whole MiB: the image within them, them within the device.
            EXPECT_GE(r.length, stWrite.ulLength);
            EXPECT_LE(r.length, g_board.target);
        } else {
            EXPECT_EQ(stWrite.ulLength, r.length);
        }
        EXPECT_EQ(stWrite.ulStorageType == STORAGE_TYPE_NOR ? stWrite.ulFlashOffset : 0u, r.flashOffset);
    }
}

// The erase before a NAND or UBI program is of the device the record names,
// and a failed erase leaves the partition unwritten with the erase's status.
TEST_F(WriteRecord, NandEraseIsOfTheRecordsDevice)
{
    const PLAN_READS_S stReads = {Nand, Chip, Volume, Target, Facts};
    static int s_iEraseStatus;
    const WRITER_RUNNERS_S stRunners = {[](const char *pszCmd) {
                                            g_run.push_back(pszCmd);
                                            return (std::string(pszCmd).find("flash_eraseall") != std::string::npos)
                                                       ? s_iEraseStatus
                                                       : 0;
                                        },
                                        Exec};
    struct {
        uint32_t profile;
        uint32_t type;
        const char *erase;
    } cases[] = {{9, UPDATE_TYPE_PROGRAM, "/tmp/busybox flash_eraseall /dev/mtd5"},
                 {6, UPDATE_TYPE_TVCONFIG, "/tmp/busybox flash_eraseall /dev/mtd9"}};
    for (const auto &c : cases) {
        for (int iStatus : {0, 3}) {
            ASSERT_EQ(0, UPDATE_InitBoardProfileKeys(&pstBoardProfile, c.profile, 17));
            g_board = Board{NO_FLASH_FS, 740, 0, 0, 10, 126976, 0};
            s_iEraseStatus = iStatus;
            g_run.clear();
            UPDATE_SetPlanReads(&stReads);
            UPDATE_SetWriterRunners(&stRunners);
            PLAN_WRITE_S stWrite = PLAN_WriteOf(*PLAN_TargetOf(c.type), "i", "/tmp/Program.bin", 0, 4096, 0);
            TestCapture out(1);
            EXPECT_EQ(iStatus, UPDATE_WritePartition(stWrite)) << c.erase;
            out.Finish();
            ASSERT_FALSE(g_run.empty());
            EXPECT_EQ(c.erase, g_run[0]);
            EXPECT_EQ(iStatus == 0 ? 2u : 1u, g_run.size()) << c.erase;
        }
    }
}

}  // namespace
