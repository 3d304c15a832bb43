// CRC-32/MPEG-2 (polynomial 0x04C11DB7, most significant bit first, initial
// value 0xFFFFFFFF, no final XOR) as used by the package body check.
#pragma once
#include <cstddef>
#include <cstdint>

#define PKG_CRC_INIT 0xFFFFFFFFu

// Runs len bytes through the CRC and returns the new register value.
// Sixteen bytes per step with sliced tables; same result as the byte loop.
uint32_t PKG_Crc32Update(uint32_t ulCrc, const unsigned char *pucBuf, size_t len);

// The plain one-table, one-byte-per-step loop: reference for tests and the
// benchmark.
uint32_t PKG_Crc32UpdateBytewise(uint32_t ulCrc, const unsigned char *pucBuf, size_t len);
