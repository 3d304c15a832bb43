#include "nvram/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/text.h"
#include "unit/capture.h"

// Public versions: release in characters 4-5, patch in 7-8 (from 1).
TEST(NvramEnv, GenerationAndSize)
{
    struct {
        const char *pubVer;
        bool old;
    } cases[] = {
        {"V1.21.14", true},  {"V1.21.99", true},  {"V1.22.14", true}, {"V1.22.15", false},
        {"V1.22.16", false}, {"V1.23.00", false}, {"V1.2", true}, {"V1.3", false}, {"", true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.old, ENV_IsOldGeneration(c.pubVer)) << c.pubVer;
        EXPECT_EQ(c.old ? 0x80000u : 0x20000u, ENV_SizeOf(c.pubVer)) << c.pubVer;
    }
}

TEST(NvramEnv, Decision)
{
    const char *line = "KQDXS410U036Y12";
    struct {
        const char *inn, *board, *pubVer, *rev;
        ENV_NEED_E need;
    } cases[] = {
        {"OTHERLINE000000", "NVR", "V1.21.00", "V157", ENV_NEED_NONE},
        {"KQDXS410U036Y1", "NVR", "V1.21.00", "V157", ENV_NEED_NONE},
        {line, "NVR", "V1.21.00", "V158", ENV_NEED_IMAGE},
        {"WQDXS410U012Y28-extra", "NVR", "V1.21.00", "V199", ENV_NEED_IMAGE},
        {line, "QDX-Y310-U24@96-Y", "V1.21.00", "V100", ENV_NEED_NONE},
        {line, "QDX-Y310-U24@48-Y", "V1.21.00", "V100", ENV_NEED_NONE},
        {line, "QDX-Y310-U24@96-Y2", "V1.21.00", "V100", ENV_NEED_IMAGE},
        {line, "NVR", "V1.22.15", "V157", ENV_NEED_LOCAL},
        {line, "NVR", "V1.22.15", "V158", ENV_NEED_NONE},
        {line, "NVR", "V1.30.00", "V1", ENV_NEED_LOCAL},
        // An unreadable revision reads "Unknown": "kn" sorts above "58".
        {line, "NVR", "V1.22.15", "Unknown", ENV_NEED_NONE},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.need, ENV_Decide(c.inn, c.board, c.pubVer, c.rev)) << c.inn << " " << c.board << " " << c.pubVer
                                                                       << " " << c.rev;
    }
}

TEST(NvramEnv, CrcOverBytesFourToEnd)
{
    std::vector<unsigned char> block(0x20000 + 16, 0xA5);
    for (size_t i = 0; i < block.size(); i++) {
        block[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> before = block;
    ENV_StoreCrc(block.data(), 0x20000);
    uint32_t expect = static_cast<uint32_t>(crc32(0L, before.data() + 4, 0x20000 - 4));
    EXPECT_EQ(expect, COMM_GetLe32(block.data()));
    EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), block.begin() + 4));
    // Known value: CRC-32 of "123456789" is 0xCBF43926.
    unsigned char small[13] = {0, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ENV_StoreCrc(small, sizeof(small));
    EXPECT_EQ(0x26, small[0]);
    EXPECT_EQ(0x39, small[1]);
    EXPECT_EQ(0xF4, small[2]);
    EXPECT_EQ(0xCB, small[3]);
}

// Two copies in memory behind the refresh's flash calls. Flash operations
// (erases and writes) are counted; a cut at operation k leaves that
// operation half done (the first half of an erase erased, of a write
// written) and refuses everything after it, as a power loss would. A write
// at alterAt reports itself done but stores one byte (the one in the middle
// of the write) changed, as a page that loses its data does.
class MemFlash : public ENV_FLASH_C {
public:
    std::vector<unsigned char> copy[2];
    long cutAt = 0;  // 0: no cut
    long alterAt = 0;  // 0: every write stores what it was given
    long ops = 0;
    bool cut = false;
    size_t pos[2] = {0, 0};

    MemFlash(const std::vector<unsigned char> &env, const std::vector<unsigned char> &bak) : copy{env, bak} {}
    off_t SeekStart(ENV_COPY_E c) override
    {
        pos[c] = 0;
        return cut ? -1 : 0;
    }
    ssize_t Read(ENV_COPY_E c, unsigned char *buf, size_t n) override
    {
        if (cut) {
            return -1;
        }
        n = std::min(n, copy[c].size() - pos[c]);
        std::copy(copy[c].begin() + pos[c], copy[c].begin() + pos[c] + n, buf);
        pos[c] += n;
        return static_cast<ssize_t>(n);
    }
    bool Cut(size_t &n)
    {
        if (cut) {
            return true;
        }
        if (++ops == cutAt) {
            cut = true;
            n /= 2;
            return true;
        }
        return false;
    }
    int Erase(ENV_COPY_E c, const FLASH_ERASE_INFO_S *e) override
    {
        size_t n = e->ulLength;
        bool bCut = Cut(n);
        std::fill(copy[c].begin() + e->ulStart, copy[c].begin() + e->ulStart + n, 0xFF);
        return bCut ? -1 : 0;
    }
    ssize_t Write(ENV_COPY_E c, const unsigned char *buf, size_t n) override
    {
        bool bCut = Cut(n);
        std::copy(buf, buf + n, copy[c].begin() + pos[c]);
        if (!bCut && ops == alterAt) {
            copy[c][pos[c] + n / 2] ^= 0x5A;
        }
        pos[c] += n;
        return bCut ? -1 : static_cast<ssize_t>(n);
    }
};

static std::vector<unsigned char> Block(unsigned seed, uint32_t validOver)
{
    std::vector<unsigned char> b(ENV_BUF_SIZE);
    for (size_t i = 0; i < b.size(); i++) {
        b[i] = static_cast<unsigned char>((i * 131 + seed * 7919 + (i >> 9)) & 0xFF);
    }
    if (validOver != 0) {
        uint32_t crc = static_cast<uint32_t>(crc32(0L, b.data() + 4, validOver - 4));
        COMM_PutLe32(b.data(), crc);
    }
    return b;
}

// A copy a cut left half erased (the first half) or half written (the
// second half erased).
static std::vector<unsigned char> Torn(std::vector<unsigned char> b, bool firstHalf, uint32_t size)
{
    std::fill(b.begin() + (firstHalf ? 0 : size / 2), b.begin() + (firstHalf ? size / 2 : size), 0xFF);
    return b;
}

static int Refresh(MemFlash &f, uint32_t size)
{
    std::vector<unsigned char> env(ENV_BUF_SIZE), bak(ENV_BUF_SIZE);
    FLASH_ERASE_INFO_S erase = {};
    return ENV_Refresh(&f, size, env.data(), bak.data(), &erase);
}

// Data bytes 4 to size-1 of a equal those of b.
static bool SameData(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, uint32_t size)
{
    return std::equal(a.begin() + 4, a.begin() + size, b.begin() + 4);
}

// CRC known from outside: zlib's crc32 over the data, checked above against
// the fixed vector of "123456789".
static bool ValidOver(const std::vector<unsigned char> &b, uint32_t size)
{
    return COMM_GetLe32(b.data()) == static_cast<uint32_t>(crc32(0L, b.data() + 4, size - 4));
}

TEST(NvramEnvRefresh, EachCopyEndsWithTheRightData)
{
    std::vector<unsigned char> erased(ENV_BUF_SIZE, 0xFF);
    std::vector<unsigned char> zero(ENV_BUF_SIZE, 0x00);
    struct {
        const char *what;
        std::vector<unsigned char> env, bak;
        uint32_t size;
        int envFrom, bakFrom;  // 0: the environment's own data, 1: the backup's
    } cases[] = {
        {"both valid over 512 KiB, 128 KiB refresh", Block(1, 0x80000), Block(2, 0x80000), 0x20000, 0, 1},
        {"both valid, mixed sizes", Block(1, 0x20000), Block(2, 0x80000), 0x80000, 0, 1},
        {"neither valid keeps each its own", Block(1, 0), Block(2, 0), 0x20000, 0, 1},
        {"backup erased takes the environment", Block(1, 0x80000), erased, 0x20000, 0, 0},
        {"environment erased takes the backup", erased, Block(2, 0x20000), 0x20000, 1, 1},
        {"environment zeroed takes the backup", zero, Block(2, 0x80000), 0x80000, 1, 1},
        {"backup half written takes the environment", Block(1, 0x20000), Block(3, 0), 0x80000, 0, 0},
        // Neither valid: an erased copy never gets a CRC over nothing, and
        // a copy a cut left half erased or half written takes the data of
        // its twin that holds all of its own.
        {"neither valid, environment erased", erased, Block(2, 0), 0x20000, 1, 1},
        {"neither valid, backup erased", Block(1, 0), erased, 0x80000, 0, 0},
        {"neither valid, environment half erased", Torn(Block(1, 0), true, 0x20000), Block(2, 0), 0x20000, 1, 1},
        {"neither valid, backup half written", Block(1, 0), Torn(Block(2, 0), false, 0x80000), 0x80000, 0, 0},
        {"environment erased, backup half written", erased, Torn(Block(2, 0), false, 0x20000), 0x20000, 1, 1},
        {"both half written keep each its own", Torn(Block(1, 0), false, 0x20000), Torn(Block(2, 0), false, 0x20000),
         0x20000, 0, 1},
        // Erased over the refreshed size only: the bytes past it are not
        // part of the block of this generation.
        {"environment erased over 128 KiB", Torn(Block(1, 0), true, 0x40000), Block(2, 0), 0x20000, 1, 1},
    };
    for (auto &c : cases) {
        MemFlash f(c.env, c.bak);
        const std::vector<unsigned char> *src[2] = {&c.env, &c.bak};
        ASSERT_EQ(0, Refresh(f, c.size)) << c.what;
        EXPECT_TRUE(ValidOver(f.copy[0], c.size)) << c.what;
        EXPECT_TRUE(ValidOver(f.copy[1], c.size)) << c.what;
        EXPECT_TRUE(SameData(f.copy[0], *src[c.envFrom], c.size)) << c.what;
        EXPECT_TRUE(SameData(f.copy[1], *src[c.bakFrom], c.size)) << c.what;
        // Bytes past the refreshed size are neither erased nor written.
        EXPECT_TRUE(std::equal(f.copy[0].begin() + c.size, f.copy[0].end(), c.env.begin() + c.size)) << c.what;
        EXPECT_TRUE(std::equal(f.copy[1].begin() + c.size, f.copy[1].end(), c.bak.begin() + c.size)) << c.what;
        EXPECT_EQ(4, f.ops) << c.what;
    }
}

// A copy whose data bytes are all erased, yet holds a valid CRC over one of
// the sizes: what the boot loader would read as a valid, empty environment.
static bool ErasedButValid(const std::vector<unsigned char> &b)
{
    for (uint32_t over : {0x20000u, 0x80000u}) {
        if (ENV_Erased(b.data(), over) && ValidOver(b, over)) {
            return true;
        }
    }
    return false;
}

// A cut at every flash operation of the refresh. With a valid copy before
// the job, a valid copy with the data from before survives; from any start,
// no erased copy gets a valid CRC, and running the refresh again leaves both
// copies valid with data from before (of a valid copy when there was one).
TEST(NvramEnvRefresh, CutAtEveryOperation)
{
    std::vector<unsigned char> erased(ENV_BUF_SIZE, 0xFF);
    struct {
        const char *what;
        std::vector<unsigned char> env, bak;
    } starts[] = {
        {"both valid", Block(1, 0x80000), Block(2, 0x80000)},
        {"backup erased", Block(1, 0x80000), erased},
        {"environment erased", erased, Block(2, 0x20000)},
        {"backup torn", Block(1, 0x20000), Block(4, 0)},
        {"neither valid", Block(1, 0), Block(2, 0)},
        {"neither valid, backup erased", Block(1, 0), erased},
    };
    for (auto &s : starts) {
        bool anyValid = ENV_AnySizeValid(s.env.data()) || ENV_AnySizeValid(s.bak.data());
        // Data from before: of a valid copy, or of either copy when none was.
        auto fromOld = [&](const std::vector<unsigned char> &b, uint32_t over) {
            for (const std::vector<unsigned char> *old : {&s.env, &s.bak}) {
                if ((ENV_AnySizeValid(old->data()) || !anyValid) && !ENV_Erased(old->data(), over) &&
                    SameData(b, *old, over)) {
                    return true;
                }
            }
            return false;
        };
        for (uint32_t size : {0x20000u, 0x80000u}) {
            for (long k = 1; k <= 4; k++) {
                std::string what = std::string(s.what) + " size " + std::to_string(size) + " cut " +
                                   std::to_string(k);
                MemFlash f(s.env, s.bak);
                f.cutAt = k;
                EXPECT_NE(0, Refresh(f, size)) << what;
                if (anyValid) {
                    auto whole = [&](const std::vector<unsigned char> &b) {
                        for (uint32_t over : {0x20000u, 0x80000u}) {
                            if (ValidOver(b, over) && fromOld(b, over)) {
                                return true;
                            }
                        }
                        return false;
                    };
                    EXPECT_TRUE(whole(f.copy[0]) || whole(f.copy[1])) << what << ": no valid copy with old data";
                }
                for (int c = 0; c < 2; c++) {
                    EXPECT_FALSE(ErasedButValid(f.copy[c])) << what << ": copy " << c << " erased yet valid";
                }

                MemFlash again(f.copy[0], f.copy[1]);
                ASSERT_EQ(0, Refresh(again, size)) << what;
                for (int c = 0; c < 2; c++) {
                    EXPECT_TRUE(ValidOver(again.copy[c], size)) << what << " copy " << c;
                    EXPECT_FALSE(ErasedButValid(again.copy[c])) << what << ": copy " << c << " erased yet valid";
                    EXPECT_TRUE(fromOld(again.copy[c], size)) << what << " copy " << c << " holds no data from before";
                }
            }
        }
    }
}

// Both copies erased: the boot loader runs on its built-in environment, and
// a valid empty block would take that away. Nothing is written, whatever
// operation a cut would hit, and the refresh says so in one line.
TEST(NvramEnvRefresh, BothErasedStayErased)
{
    std::vector<unsigned char> erased(ENV_BUF_SIZE, 0xFF);
    // Erased over the 128 KiB block, data past it.
    std::vector<unsigned char> erasedSmall = Torn(Block(5, 0), true, 0x40000);
    struct {
        std::vector<unsigned char> env, bak;
        uint32_t size;
    } cases[] = {
        {erased, erased, 0x20000}, {erased, erased, 0x80000}, {erasedSmall, erased, 0x20000},
    };
    for (auto &c : cases) {
        for (long k = 0; k <= 4; k++) {
            MemFlash f(c.env, c.bak);
            f.cutAt = k;
            CaptureStdout();
            EXPECT_EQ(ENV_REFRESH_NONE, Refresh(f, c.size)) << "cut " << k;
            std::string out = GetCapturedStdout();
            EXPECT_EQ("Env and BakEnv are both erased: nothing to refresh\n", out);
            EXPECT_EQ(0, f.ops);
            EXPECT_EQ(c.env, f.copy[0]);
            EXPECT_EQ(c.bak, f.copy[1]);
        }
    }
}

// Failures keep their messages' order: the first copy's failure leaves the
// second copy untouched.
TEST(NvramEnvRefresh, FirstFailureLeavesTheOtherCopy)
{
    std::vector<unsigned char> env = Block(1, 0x80000), bak = Block(2, 0x80000);
    MemFlash f(env, bak);
    f.cutAt = 1;  // the environment's erase
    EXPECT_EQ(-1, Refresh(f, 0x20000));
    EXPECT_EQ(bak, f.copy[1]);
    // Backup invalid: it is rewritten first, so the environment stays.
    std::vector<unsigned char> erased(ENV_BUF_SIZE, 0xFF);
    MemFlash g(env, erased);
    g.cutAt = 2;  // the backup's write
    EXPECT_NE(0, Refresh(g, 0x20000));
    EXPECT_EQ(env, g.copy[0]);
}

// The read-back: a write reported done that stored other bytes fails the
// refresh with the offset of the chunk that differs, before the other copy
// is touched; the next refresh mends the bad copy from its twin.
TEST(NvramEnvRefresh, WriteThatStoredOtherBytesFailsTheReadBack)
{
    std::vector<unsigned char> erased(ENV_BUF_SIZE, 0xFF);
    std::vector<unsigned char> env = Block(1, 0x80000), bak = Block(2, 0x80000);
    struct {
        const char *what;
        std::vector<unsigned char> env, bak;
        uint32_t size;
        long alterAt;
        int bad;  // the copy whose write stored other bytes
        const char *message;
        long ops;
    } cases[] = {
        {"environment's write", env, bak, 0x20000, 2, 0, "Env Failed to verify flash at 0x10000\n", 2},
        {"environment's write, 512 KiB", env, bak, 0x80000, 2, 0, "Env Failed to verify flash at 0x40000\n", 2},
        {"backup's write, backup first", env, erased, 0x20000, 2, 1, "BakEnv Failed to verify flash at 0x10000\n", 2},
        {"backup's write, second", env, bak, 0x20000, 4, 1, "BakEnv Failed to verify flash at 0x10000\n", 4},
    };
    for (auto &c : cases) {
        MemFlash f(c.env, c.bak);
        f.alterAt = c.alterAt;
        CaptureStdout();
        int iRet = Refresh(f, c.size);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(-1, iRet) << c.what;
        EXPECT_EQ(c.message, out) << c.what;
        EXPECT_EQ(c.ops, f.ops) << c.what;
        EXPECT_FALSE(ValidOver(f.copy[c.bad], c.size)) << c.what;
        const std::vector<unsigned char> &other = f.copy[1 - c.bad];
        const std::vector<unsigned char> &otherBefore = (c.bad == 0) ? c.bak : c.env;
        if (c.ops == 2) {
            EXPECT_EQ(otherBefore, other) << c.what << ": the other copy changed";
        } else {
            // The first copy was rewritten and read back before.
            EXPECT_TRUE(ValidOver(other, c.size) && SameData(other, otherBefore, c.size)) << c.what;
        }

        MemFlash again(f.copy[0], f.copy[1]);
        ASSERT_EQ(0, Refresh(again, c.size)) << c.what;
        for (int k = 0; k < 2; k++) {
            EXPECT_TRUE(ValidOver(again.copy[k], c.size)) << c.what << " copy " << k;
            EXPECT_TRUE(SameData(again.copy[k], otherBefore, c.size)) << c.what << " copy " << k;
        }
    }
}
