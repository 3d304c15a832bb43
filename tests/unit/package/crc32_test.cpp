#include "package/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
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

namespace {

// CRC-32/MPEG-2 straight from its definition, one bit at a time: the
// polynomial 0x04C11DB7, most significant bit first, no reflection.
uint32_t BitwiseCrc(uint32_t c, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        c ^= (uint32_t)p[i] << 24;
        for (int b = 0; b < 8; b++) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        }
    }
    return c;
}

// A fixed pattern whose CRCs below were worked out with zlib's CRC-32
// (reflected) on bit-reversed bytes, bit-reversed back: for this CRC,
// crc(D) = rev32(~crc32_zlib(rev8(D))).
std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> d(n);
    for (size_t i = 0; i < n; i++) {
        d[i] = (unsigned char)(i * 31 + (i >> 8) + (i >> 16));
    }
    return d;
}

const size_t CHUNK = 262144;

struct Vector {
    size_t len;
    uint32_t crc;
};
const Vector g_astVectors[] = {
    {0, 0xFFFFFFFFu},          {1, 0x4E08BFB4u},          {2, 0x74E902B0u},          {3, 0xF20E16A1u},
    {4, 0xC7764AB3u},          {15, 0x9234408Bu},         {16, 0x0D85DDAEu},         {17, 0x3DA8D5DAu},
    {CHUNK - 1, 0x28F337BEu}, {CHUNK, 0x85F6E5F8u},      {CHUNK + 1, 0x9B280559u},
};

}  // namespace

TEST(Crc32, FixedVectorsOfThePattern)
{
    std::vector<unsigned char> d = Pattern(CHUNK + 1);
    for (const Vector &v : g_astVectors) {
        EXPECT_EQ(v.crc, BitwiseCrc(PKG_CRC_INIT, d.data(), v.len)) << v.len;
        EXPECT_EQ(v.crc, PKG_Crc32Update(PKG_CRC_INIT, d.data(), v.len)) << v.len;
    }
    const unsigned char digits[] = "123456789";
    EXPECT_EQ(0x0376E6E7u, BitwiseCrc(PKG_CRC_INIT, digits, 9));
}

// Shifting the register equals running that many zero bytes through it.
TEST(Crc32, ShiftEqualsZeroBytes)
{
    std::vector<unsigned char> zeros(5u << 20, 0);
    for (size_t n : std::initializer_list<size_t>{0, 1, 2, 3, 4, 255, 256, 4096, CHUNK - 1, CHUNK, CHUNK + 1}) {
        for (uint32_t c : {0u, 1u, 0x80000000u, PKG_CRC_INIT, 0x0376E6E7u}) {
            EXPECT_EQ(BitwiseCrc(c, zeros.data(), n), PKG_Crc32Shift(c, n)) << n << " " << c;
        }
    }
    EXPECT_EQ(BitwiseCrc(PKG_CRC_INIT, zeros.data(), zeros.size()), PKG_Crc32Shift(PKG_CRC_INIT, zeros.size()));
    // Beyond 4 GiB: two shifts of 2^32 bytes make one of 2^33.
    uint64_t ull4G = 1ull << 32;
    EXPECT_EQ(PKG_Crc32Shift(0x12345678u, 2 * ull4G),
              PKG_Crc32Shift(PKG_Crc32Shift(0x12345678u, ull4G), ull4G));
    EXPECT_EQ(PKG_Crc32Shift(PKG_Crc32Shift(0x12345678u, ull4G + 3), 5),
              PKG_Crc32Shift(0x12345678u, ull4G + 8));
}

// A file cut anywhere, each part counted from 0 (the first from the start
// value) and joined, gives the one-pass CRC: every split of short data at
// every start alignment, and the splits around a chunk border and in the
// short tail of long data.
TEST(Crc32, CombinedPartsEqualOnePass)
{
    std::vector<unsigned char> d = Pattern(3 * CHUNK + 1000 + 8);
    for (size_t start = 0; start < 4; start++) {
        for (size_t len = 0; len <= 40; len++) {
            const unsigned char *p = d.data() + start;
            uint32_t whole = BitwiseCrc(PKG_CRC_INIT, p, len);
            for (size_t split = 0; split <= len; split++) {
                uint32_t a = PKG_Crc32Update(PKG_CRC_INIT, p, split);
                uint32_t b = PKG_Crc32Update(0, p + split, len - split);
                EXPECT_EQ(whole, PKG_Crc32Combine(a, b, len - split))
                    << "start " << start << " len " << len << " split " << split;
            }
        }
    }
    for (const Vector &v : g_astVectors) {
        if (v.len < CHUNK - 1) {
            continue;
        }
        for (size_t split : std::initializer_list<size_t>{0, 1, 15, 16, 17, CHUNK - 1, CHUNK, CHUNK + 1, v.len - 1,
                                                          v.len}) {
            if (split > v.len) {
                continue;
            }
            uint32_t a = PKG_Crc32Update(PKG_CRC_INIT, d.data(), split);
            uint32_t b = PKG_Crc32Update(0, d.data() + split, v.len - split);
            EXPECT_EQ(v.crc, PKG_Crc32Combine(a, b, v.len - split)) << "len " << v.len << " split " << split;
        }
    }
    // Three chunks and a tail shorter than a chunk, joined in any order of
    // counting: each part is moved to the end by the bytes after it.
    size_t len = 3 * CHUNK + 1000;
    uint32_t want = BitwiseCrc(PKG_CRC_INIT, d.data(), len);
    uint32_t got = PKG_Crc32Shift(PKG_CRC_INIT, len);
    for (size_t at : std::initializer_list<size_t>{3 * CHUNK, CHUNK, 0, 2 * CHUNK}) {
        size_t n = std::min(CHUNK, len - at);
        got ^= PKG_Crc32Shift(PKG_Crc32Update(0, d.data() + at, n), len - at - n);
    }
    EXPECT_EQ(want, got);
}
