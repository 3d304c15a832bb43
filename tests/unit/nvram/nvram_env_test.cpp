#include "nvram/env.h"

#include <gtest/gtest.h>

#include <vector>
#include <zlib.h>

#include "common/text.h"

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
