#include "applets/flash_common.h"
#include "applets/flash_eraseall.h"
#include "applets/flashcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// argv for getopt, which wants writable strings.
struct Argv {
    explicit Argv(std::vector<std::string> words) : m_words(std::move(words))
    {
        for (auto &w : m_words) {
            m_ptrs.push_back(&w[0]);
        }
        m_ptrs.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(m_ptrs.size()) - 1; }
    char **Get() { return m_ptrs.data(); }
    std::vector<std::string> m_words;
    std::vector<char *> m_ptrs;
};

}  // namespace

TEST(FlashcpArgs, NumbersAndOperands)
{
    struct {
        std::vector<std::string> words;
        int ret;
        uint32_t off, len, foff;
        const char *file, *dev;
    } cases[] = {
        {{"flashcp", "-g", "0x100", "-l", "0x20000", "-o", "0x40000", "in.bin", "/dev/mtd0"},
         0, 0x100, 0x20000, 0x40000, "in.bin", "/dev/mtd0"},
        {{"flashcp", "-g", "010", "-l", "4096", "in.bin", "/dev/mtd3"}, 0, 8, 4096, 0, "in.bin", "/dev/mtd3"},
        {{"flashcp", "in.bin"}, 0, 0, 0, 0, "in.bin", nullptr},
        {{"flashcp"}, 0, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "-o", "0xFFFFFFFF", "a", "b"}, 0, 0, 0, 0xFFFFFFFFu, "a", "b"},
        {{"flashcp", "-h", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "-v", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "a", "b", "-l"}, -1, 0, 0, 0, nullptr, nullptr},
        // Values the 32-bit requests cannot carry, or that are not numbers.
        {{"flashcp", "-o", "0x100000000", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "-l", "12k", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "-l", "-1", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
        {{"flashcp", "-g", "", "a", "b"}, -1, 0, 0, 0, nullptr, nullptr},
    };
    for (auto &c : cases) {
        Argv argv(c.words);
        FLASHCP_OPTS_S st;
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "none");
        ASSERT_EQ(c.ret, FLASHCP_ParseArgs(argv.Count(), argv.Get(), &st));
        if (c.ret != 0) {
            continue;
        }
        EXPECT_EQ(c.off, st.ulFileOffset);
        EXPECT_EQ(c.len, st.ulLength);
        EXPECT_EQ(c.foff, st.ulFlashOffset);
        EXPECT_STREQ(c.file, st.pszFile);
        EXPECT_STREQ(c.dev, st.pszDevice);
    }
}

TEST(FlashcpArgs, BlockCount)
{
    EXPECT_EQ(2u, FLASHCP_BlockCount(0x10000, 0x20000));
    EXPECT_EQ(1u, FLASHCP_BlockCount(0x20000, 0x20000));
    EXPECT_EQ(2u, FLASHCP_BlockCount(0x20000, 0x20001));
    EXPECT_EQ(1u, FLASHCP_BlockCount(0x20000, 1));
    EXPECT_EQ(0u, FLASHCP_BlockCount(0x20000, 0));
}

TEST(FlashProgress, Lines)
{
    char buf[96];
    FLASH_FormatProgress(buf, sizeof(buf), FLASH_PROGRESS_ERASE, 1, 2);
    EXPECT_STREQ("\rErasing block: 1/2 (50%) ", buf);
    FLASH_FormatProgress(buf, sizeof(buf), FLASH_PROGRESS_WRITE, 120, 128);
    EXPECT_STREQ("\rWriting kb: 120/128 (93%) ", buf);
    FLASH_FormatProgress(buf, sizeof(buf), FLASH_PROGRESS_VERIFY, 0, 128);
    EXPECT_STREQ("\rVerifying kb: 0/128 (0%) ", buf);
    // A total of 0 (a copy below 1 KiB) shows done x 100.
    FLASH_FormatProgress(buf, sizeof(buf), FLASH_PROGRESS_WRITE, 3, 0);
    EXPECT_STREQ("\rWriting kb: 3/0 (300%) ", buf);
    // done x 100 wraps in 32 bits as on the device.
    FLASH_FormatProgress(buf, sizeof(buf), FLASH_PROGRESS_WRITE, 50000000, 100000000);
    EXPECT_STREQ("\rWriting kb: 50000000/100000000 (7%) ", buf);
}

// The line is built without printf; it must read as printf would write it.
TEST(FlashProgress, SameAsPrintf)
{
    static const char *const apszLabel[] = {"Erasing block", "Writing kb", "Verifying kb"};
    const unsigned long aulValue[] = {0, 1, 9, 10, 99, 100, 1023, 65535, 4294967295ul, ULONG_MAX};
    for (int iKind = FLASH_PROGRESS_ERASE; iKind <= FLASH_PROGRESS_VERIFY; iKind++) {
        for (unsigned long ulDone : aulValue) {
            for (unsigned long ulTotal : aulValue) {
                uint32_t ulPercent = static_cast<uint32_t>(ulDone) * 100u;
                if (ulTotal != 0) {
                    ulPercent /= static_cast<uint32_t>(ulTotal);
                }
                char szWant[FLASH_PROGRESS_LINE_MAX];
                int iWant = snprintf(szWant, sizeof(szWant), "\r%s: %lu/%lu (%u%%) ", apszLabel[iKind], ulDone,
                                     ulTotal, static_cast<unsigned>(ulPercent));
                char szGot[FLASH_PROGRESS_LINE_MAX];
                EXPECT_EQ(iWant, FLASH_FormatProgress(szGot, sizeof(szGot), iKind, ulDone, ulTotal));
                EXPECT_STREQ(szWant, szGot) << iKind << " " << ulDone << " " << ulTotal;
            }
        }
    }
}

TEST(FlashProgress, CutToBufferAsSnprintf)
{
    const char *pszWhole = "\rWriting kb: 120/128 (93%) ";
    int iLen = static_cast<int>(strlen(pszWhole));
    for (size_t size : {size_t(1), size_t(2), size_t(12), size_t(iLen), size_t(iLen + 1)}) {
        char buf[40];
        memset(buf, 'x', sizeof(buf));
        EXPECT_EQ(iLen, FLASH_FormatProgress(buf, size, FLASH_PROGRESS_WRITE, 120, 128)) << size;
        EXPECT_EQ(std::string(pszWhole, std::min(size - 1, strlen(pszWhole))), std::string(buf)) << size;
        EXPECT_EQ('x', buf[size]) << "wrote past the buffer of " << size;
    }
    char cUntouched = 'x';
    EXPECT_EQ(iLen, FLASH_FormatProgress(&cUntouched, 0, FLASH_PROGRESS_WRITE, 120, 128));
    EXPECT_EQ('x', cUntouched);
}

TEST(FlashEraseallProgress, Lines)
{
    char buf[96];
    FLASHERASEALL_FormatProgress(buf, sizeof(buf), 0x20000, 0, 0x8000000);
    EXPECT_STREQ("\rErasing 128 Kibyte @ 0 -  0% complete.", buf);
    FLASHERASEALL_FormatProgress(buf, sizeof(buf), 0x20000, 0x8000000, 0x8000000);
    EXPECT_STREQ("\rErasing 128 Kibyte @ 8000000 - 100% complete.", buf);
    // 64-bit product: 0xFFFE0000 * 100 overflows 32 bits.
    FLASHERASEALL_FormatProgress(buf, sizeof(buf), 0x20000, 0xFFFE0000u, 0xFFFFFFFFu);
    EXPECT_STREQ("\rErasing 128 Kibyte @ fffe0000 - 99% complete.", buf);
}

TEST(FlashEraseallClassify, BadBlockAnswers)
{
    struct {
        int ret, err;
        bool nand;
        FLASHERASE_STEP_E step;
        bool checkAfter;
    } cases[] = {
        {0, 0, true, FLASHERASE_ERASE, true},
        {1, 0, true, FLASHERASE_SKIP, true},
        {-1, EOPNOTSUPP, true, FLASHERASE_NO_CHECK, false},
        {-1, EOPNOTSUPP, false, FLASHERASE_ERASE, false},
        {-1, EIO, false, FLASHERASE_CHECK_ERROR, true},
        {-1, EINVAL, true, FLASHERASE_CHECK_ERROR, true},
    };
    for (auto &c : cases) {
        bool bCheck = true;
        EXPECT_EQ(c.step, FLASHERASEALL_Classify(c.ret, c.err, c.nand, &bCheck)) << c.ret << " " << c.err;
        EXPECT_EQ(c.checkAfter, bCheck);
    }
}

// The kernel's records by their fields: each value lands in the field of
// its name (every value differs, so a swapped pair shows).
TEST(FlashMtdRecords, TheKernelsFieldsByName)
{
    struct mtd_info_user stKernel = {};
    stKernel.type = MTD_NANDFLASH;
    stKernel.flags = MTD_CAP_NANDFLASH;
    stKernel.size = 0x8000000;
    stKernel.erasesize = 0x20000;
    stKernel.writesize = 0x800;
    stKernel.oobsize = 64;
    FLASH_MTD_INFO_S st = FLASH_MtdInfoOf(stKernel);
    EXPECT_EQ(MTD_NANDFLASH, st.ucType);
    EXPECT_EQ(static_cast<uint32_t>(MTD_CAP_NANDFLASH), st.ulFlags);
    EXPECT_EQ(0x8000000u, st.ulSize);
    EXPECT_EQ(0x20000u, st.ulEraseSize);
    EXPECT_EQ(0x800u, st.ulWriteSize);
    EXPECT_EQ(64u, st.ulOobSize);
    struct erase_info_user stReq = FLASH_EraseRequestOf(FLASH_ERASE_INFO_S{0x40000, 0x20000});
    EXPECT_EQ(0x40000u, stReq.start);
    EXPECT_EQ(0x20000u, stReq.length);
}
