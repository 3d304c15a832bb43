#include "package/crc32.h"

#include <cstring>

#include "base/byte_order.h"

namespace {

// t[0] is the usual byte table; t[k][i] is the CRC of byte i followed by k
// zero bytes, so sixteen bytes fold in with sixteen independent lookups.
struct CrcTables {
    uint32_t t[16][256] = {};
    constexpr CrcTables()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int b = 0; b < 8; b++) {
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            }
            t[0][i] = c;
        }
        for (int k = 1; k < 16; k++) {
            for (uint32_t i = 0; i < 256; i++) {
                uint32_t prev = t[k - 1][i];
                t[k][i] = (prev << 8) ^ t[0][prev >> 24];
            }
        }
    }
};

// Built at compile time: no start-up cost and no initialisation order.
constexpr CrcTables s_stTables;

// Product of two register values as polynomials over GF(2), modulo the
// CRC polynomial (bit 31 is the highest power).
constexpr uint32_t MulMod(uint32_t a, uint32_t b)
{
    uint32_t r = 0;
    for (int i = 31; i >= 0; i--) {
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        if ((b >> i) & 1u) {
            r ^= a;
        }
    }
    return r;
}

// p[i] = x^(8 * 2^i) mod P: one zero byte multiplies the register by x^8,
// so 2^i zero bytes multiply it by p[i].
struct ShiftPowers {
    uint32_t p[64] = {};
    constexpr ShiftPowers()
    {
        p[0] = 0x100u;
        for (int i = 1; i < 64; i++) {
            p[i] = MulMod(p[i - 1], p[i - 1]);
        }
    }
};

constexpr ShiftPowers s_stPowers;

}  // namespace

uint32_t PKG_Crc32UpdateBytewise(uint32_t ulCrc, const unsigned char *pucBuf, size_t len)
{
    const uint32_t *t0 = s_stTables.t[0];
    for (size_t i = 0; i < len; i++) {
        ulCrc = t0[(ulCrc >> 24) ^ pucBuf[i]] ^ (ulCrc << 8);
    }
    return ulCrc;
}

uint32_t PKG_Crc32Update(uint32_t ulCrc, const unsigned char *pucBuf, size_t len)
{
    const auto &t = s_stTables.t;
    const unsigned char *p = pucBuf;
    while (len >= 16) {
        // Four word loads instead of sixteen byte loads: under emulation
        // (and on small cores) a load costs more than the shifts that take
        // the bytes apart.
        uint32_t w0 = ulCrc ^ COMM_LoadBe32(p);
        uint32_t w1 = COMM_LoadBe32(p + 4);
        uint32_t w2 = COMM_LoadBe32(p + 8);
        uint32_t w3 = COMM_LoadBe32(p + 12);
        ulCrc = t[15][w0 >> 24] ^ t[14][(w0 >> 16) & 0xFF] ^ t[13][(w0 >> 8) & 0xFF] ^ t[12][w0 & 0xFF] ^
                t[11][w1 >> 24] ^ t[10][(w1 >> 16) & 0xFF] ^ t[9][(w1 >> 8) & 0xFF] ^ t[8][w1 & 0xFF] ^
                t[7][w2 >> 24] ^ t[6][(w2 >> 16) & 0xFF] ^ t[5][(w2 >> 8) & 0xFF] ^ t[4][w2 & 0xFF] ^
                t[3][w3 >> 24] ^ t[2][(w3 >> 16) & 0xFF] ^ t[1][(w3 >> 8) & 0xFF] ^ t[0][w3 & 0xFF];
        p += 16;
        len -= 16;
    }
    return PKG_Crc32UpdateBytewise(ulCrc, p, len);
}

uint32_t PKG_Crc32Shift(uint32_t ulCrc, uint64_t ullLen)
{
    for (int i = 0; ullLen != 0; i++, ullLen >>= 1) {
        if (ullLen & 1u) {
            ulCrc = MulMod(ulCrc, s_stPowers.p[i]);
        }
    }
    return ulCrc;
}

uint32_t PKG_Crc32Combine(uint32_t ulCrcA, uint32_t ulCrcB0, uint64_t ullLenB)
{
    return PKG_Crc32Shift(ulCrcA, ullLenB) ^ ulCrcB0;
}
