// CRC-32/MPEG-2 (polynomial 0x04C11DB7, most significant bit first, initial
// value 0xFFFFFFFF, no final XOR) as used by the package body check.
#pragma once
#include <cstddef>
#include <cstdint>

#define PKG_CRC_INIT 0xFFFFFFFFu

// Runs len bytes through the CRC and returns the new register value.
// Sixteen bytes per step (four word loads, sliced tables); same result as
// the byte loop on any alignment and byte order.
uint32_t PKG_Crc32Update(uint32_t ulCrc, const unsigned char *pucBuf, size_t len);

// The plain one-table, one-byte-per-step loop: reference for tests and the
// benchmark.
uint32_t PKG_Crc32UpdateBytewise(uint32_t ulCrc, const unsigned char *pucBuf, size_t len);

// The register after ullLen zero bytes have run through it. The register is
// linear in its start value and the data, so
//   Update(c, A B) = Shift(Update(c, A), len B) ^ Update(0, B):
// parts of a file can be run separately, each from 0, and joined.
uint32_t PKG_Crc32Shift(uint32_t ulCrc, uint64_t ullLen);

// The register after A then B, from the register after A (started from any
// value, PKG_CRC_INIT for the first part) and the register of B alone
// started from 0, not from PKG_CRC_INIT: the start value enters only once.
uint32_t PKG_Crc32Combine(uint32_t ulCrcA, uint32_t ulCrcB0, uint64_t ullLenB);
