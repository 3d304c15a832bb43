#include "package/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

TEST(Crc32, PublishedCheckValue)
{
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(0x0376E6E7u, PKG_Crc32Update(PKG_CRC_INIT, digits, 9));
    EXPECT_EQ(0x0376E6E7u, PKG_Crc32UpdateBytewise(PKG_CRC_INIT, digits, 9));
    EXPECT_EQ(PKG_CRC_INIT, PKG_Crc32Update(PKG_CRC_INIT, digits, 0));
}

// The sliced loop must agree with the byte loop for every length, start
// alignment and split of the data into calls.
TEST(Crc32, SlicedEqualsByteLoop)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> buf(4096 + 16);
    for (auto &b : buf) {
        b = (unsigned char)rng();
    }
    for (size_t start = 0; start < 8; start++) {
        for (size_t len = 0; len < 80; len++) {
            EXPECT_EQ(PKG_Crc32UpdateBytewise(0x12345678u, &buf[start], len),
                      PKG_Crc32Update(0x12345678u, &buf[start], len))
                << "start " << start << " len " << len;
        }
    }
    uint32_t whole = PKG_Crc32Update(PKG_CRC_INIT, buf.data(), buf.size());
    EXPECT_EQ(PKG_Crc32UpdateBytewise(PKG_CRC_INIT, buf.data(), buf.size()), whole);
    for (size_t split : {1u, 7u, 8u, 9u, 1000u, 4095u}) {
        uint32_t c = PKG_Crc32Update(PKG_CRC_INIT, buf.data(), split);
        c = PKG_Crc32Update(c, buf.data() + split, buf.size() - split);
        EXPECT_EQ(whole, c) << "split " << split;
    }
}
