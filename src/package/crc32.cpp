#include "package/crc32.h"

namespace {

// s_aulTable[0] is the usual byte table; s_aulTable[k][i] is the CRC of byte
// i followed by k zero bytes, so eight bytes fold in with eight lookups.
struct CrcTables {
    uint32_t t[8][256] = {};
    constexpr CrcTables()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int b = 0; b < 8; b++) {
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            }
            t[0][i] = c;
        }
        for (int k = 1; k < 8; k++) {
            for (uint32_t i = 0; i < 256; i++) {
                uint32_t prev = t[k - 1][i];
                t[k][i] = (prev << 8) ^ t[0][prev >> 24];
            }
        }
    }
};

// Built at compile time: no start-up cost and no initialisation order.
constexpr CrcTables s_stTables;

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
    while (len >= 8) {
        // Bytes are taken one by one, so the result does not depend on the
        // host's byte order or on alignment.
        uint32_t hi = ulCrc ^ ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
        ulCrc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
                t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        len -= 8;
    }
    return PKG_Crc32UpdateBytewise(ulCrc, p, len);
}
