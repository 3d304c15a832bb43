// A 32-bit big-endian word from any address: one load and, on a
// little-endian core, one byte swap (ARM's rev), whatever the alignment.
#pragma once
#include <cstdint>
#include <cstring>

inline uint32_t COMM_LoadBe32(const unsigned char *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap32(w);
#endif
    return w;
}
