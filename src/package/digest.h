// The package digest: every 262144-byte chunk of the file is hashed with
// SHA-256 on its own and the results are folded together with XOR, so the
// chunks can be hashed on all cores with one buffer per core. The body CRC
// is counted in the same threads, chunk by chunk, from the same buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#define PKG_DIGEST_CHUNK 262144u

// Folds one chunk into a running XOR sum (without the initial value):
// acc[i] ^= (SHA-256(chunk)[i] + addend) mod 256.
void PKG_DigestFoldChunk(const unsigned char *pucChunk, size_t len, unsigned char aucAcc[32]);

// Digest of the open file from offset 0 to its end. With bClearSig the
// signature field is hashed as zeros, without touching the file. Returns 0,
// -1 when a read fails, -2 when no buffer can be had.
int PKG_CountDigest(int fd, bool bClearSig, unsigned char aucDigest[32]);

// What one read of a package gives.
struct PKG_SUMS_S {
    uint32_t ulCrc;                  // CRC-32 of the bytes from PKG_CRC_OFFSET on
    unsigned char aucDigest[32];     // the package digest
};

// One read of the open file from offset 0 to its end on all cores: the CRC
// when bCrc, the digest (bClearSig as above) when bDigest. Returns 0, -1
// when a read fails, -2 when no buffer can be had, -3 when the file did not
// end where its size said (it changed while it was read; CRC only). Prints
// nothing.
int PKG_CountSums(int fd, bool bCrc, bool bDigest, bool bClearSig, PKG_SUMS_S *pstSums);

// Hashing threads used for a file of the given size (1 for small files).
unsigned PKG_DigestThreads(int64_t llFileSize);
