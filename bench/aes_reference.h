// REFERENCE ONLY, not product code: the straightforward region decryption
// that visits every byte with its own system call (lseek, then a one-byte
// read or write; sixteen-byte reads and writes in whole-stream mode). The
// applet must give exactly these bytes; the benchmark times it against this
// and the unit tests use it as the oracle.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "applets/aes.h"
#include "applets/aes_region.h"

namespace aesref {

struct Cursor {
    int fd;
    uint64_t a;
    uint32_t off[AES_SAMPLE_BYTES];
};

// Gathers up to 16 bytes at P with r bytes remaining; returns the count.
inline int Gather(const Cursor &c, uint64_t P, uint64_t r, uint8_t *block)
{
    int n = 0;
    lseek(c.fd, static_cast<off_t>(P), SEEK_SET);
    for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
        if (k > 0) {
            // Relative seek from just after byte k-1 to byte k.
            off_t rel = static_cast<off_t>(c.a) + c.off[k] - c.off[k - 1] - 1;
            lseek(c.fd, rel, SEEK_CUR);
        }
        if (read(c.fd, block + k, 1) != 1) {
            break;
        }
        ++n;
        if (c.a * static_cast<uint64_t>(n) >= r) {
            break;
        }
    }
    return n;
}

inline int Scatter(const Cursor &c, uint64_t P, const uint8_t *block)
{
    int n = 0;
    lseek(c.fd, static_cast<off_t>(P), SEEK_SET);
    for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
        if (k > 0) {
            off_t rel = static_cast<off_t>(c.a) + c.off[k] - c.off[k - 1] - 1;
            lseek(c.fd, rel, SEEK_CUR);
        }
        if (write(c.fd, block + k, 1) == 1) {
            ++n;
        }
    }
    return n;
}

inline void Step(uint8_t *key, uint8_t *block)
{
    AES256_CTX_S ctx;
    AES_NextKey(key);
    AES256_SetKey(&ctx, key);
    AES256_DecryptBlock(&ctx, block, block);
}

// Same contract as AES_DecryptRegion: length already resolved, key derived.
inline int DecryptRegion(int fd, uint64_t start, uint64_t length, uint32_t interval, const uint8_t *derived)
{
    uint8_t key[AES_KEY_LEN];
    for (int i = 0; i < AES_KEY_LEN; ++i) {
        key[i] = derived[i];
    }
    uint64_t P = start;
    uint64_t E = start + length;
    uint8_t block[AES_BLOCK_LEN];
    if (interval == 0) {
        lseek(fd, static_cast<off_t>(P), SEEK_SET);
        ssize_t n = read(fd, block, AES_BLOCK_LEN);
        while (n > 0 && P + static_cast<uint64_t>(n) <= E) {
            if (n == AES_BLOCK_LEN) {
                Step(key, block);
                lseek(fd, static_cast<off_t>(P), SEEK_SET);
                if (write(fd, block, AES_BLOCK_LEN) != AES_BLOCK_LEN) {
                    return -1;
                }
            }
            P += static_cast<uint64_t>(n);
            n = read(fd, block, AES_BLOCK_LEN);
        }
        return 0;
    }
    Cursor c{fd, interval, {}};
    AES_SampleOffsets(interval, c.off);
    int n = Gather(c, P, length, block);
    while (n > 0 && P + c.a * static_cast<uint64_t>(n - 1) <= E) {
        if (n == AES_SAMPLE_BYTES) {
            Step(key, block);
            if (Scatter(c, P, block) != AES_SAMPLE_BYTES) {
                return -1;
            }
        }
        P += static_cast<uint64_t>(n) * c.a;
        if (P > E) {
            break;
        }
        n = Gather(c, P, E - P, block);
    }
    return 0;
}

}  // namespace aesref
