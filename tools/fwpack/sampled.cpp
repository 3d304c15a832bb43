/*
 * Encrypts or decrypts part of a package in place with AES-256, on blocks gathered one byte from
 * each of sixteen 17-byte windows. The 64-byte key record is folded into a 32-byte key that
 * changes before each block, so both directions must walk the region from the same start and in
 * the same order. CryptRegion is that one walk, and only the AES direction differs. Bytes that are
 * not sampled, and a tail too short for sixteen samples, stay unchanged.
 */
#include "sampled.h"

#include <mbedtls/aes.h>

#include <cstring>

#include "format/package_format.h"

namespace {

void DeriveKey(const unsigned char aucRecord[64], unsigned char aucKey[32])
{
    for (int i = 0; i < 32; i++) {
        aucKey[i] = aucRecord[i] ^ aucRecord[63 - i];
    }
}

unsigned char Rotl(unsigned char v, int n)
{
    return (unsigned char)((v << n) | (v >> (8 - n)));
}

void NextKey(unsigned char aucKey[32])
{
    // Works in place on purpose of order: byte 0 takes the old byte 31, while each later byte
    // takes its already changed neighbour.
    for (int i = 0; i < 32; i++) {
        aucKey[i] ^= Rotl(aucKey[(i + 31) % 32], 1);
    }
}

// Offsets of the 16 sampled bytes inside their 16 windows.
struct SampleOffsets {
    uint64_t o[16];
    explicit SampleOffsets(uint64_t a)
    {
        unsigned char b = PKG_AES_SAMPLE_SEED;
        o[0] = 0;
        for (int k = 1; k < 16; k++) {
            b = Rotl(b, 3);
            // Below a, so sample k stays in window k and positions rise strictly.
            o[k] = b % a;
        }
    }
};

// Positions of one gather at P with r bytes left, limited by the file end.
int Gather(const SampleOffsets &so, uint64_t a, uint64_t P, uint64_t r, uint64_t size, uint64_t aPos[16])
{
    int n = 0;
    for (int k = 0; k < 16; k++) {
        uint64_t pos = P + (uint64_t)k * a + so.o[k];
        if (pos >= size) {
            break;
        }
        aPos[n++] = pos;
        // Stops once the windows cover the r bytes left: with a = 17, r = 255 gives 15 samples and
        // r = 256 gives 16.
        if (a * (uint64_t)n >= r) {
            break;
        }
    }
    return n;
}

}  // namespace

void FWPACK_BaseKey(const std::string &keyText, unsigned char aucRecord[64])
{
    memset(aucRecord, PKG_KEY_FILL, 64);
    memcpy(aucRecord, keyText.data(), keyText.size() < 64 ? keyText.size() : 64);
}

namespace {

uint64_t CryptRegion(std::vector<unsigned char> *pData, uint64_t ulStart, uint64_t ulLength,
                     const unsigned char aucRecord[64], int iMode)
{
    const uint64_t a = FWPACK_SAMPLE_INTERVAL;
    const uint64_t size = pData->size();
    SampleOffsets so(a);
    unsigned char aucKey[32];
    DeriveKey(aucRecord, aucKey);
    mbedtls_aes_context ctx;
    mbedtls_aes_init(&ctx);

    uint64_t blocks = 0;
    uint64_t P = ulStart;
    const uint64_t E = ulStart + ulLength;
    uint64_t aPos[16];
    int n = Gather(so, a, P, ulLength, size, aPos);
    while (n > 0 && P + a * (uint64_t)(n - 1) <= E) {
        if (n == 16) {
            // Advanced only for full gathers, and before use, so even the first block does not use
            // the derived key itself.
            NextKey(aucKey);
            unsigned char in[16], out[16];
            for (int k = 0; k < 16; k++) {
                in[k] = (*pData)[aPos[k]];
            }
            if (iMode == MBEDTLS_AES_ENCRYPT) {
                mbedtls_aes_setkey_enc(&ctx, aucKey, 256);
            } else {
                mbedtls_aes_setkey_dec(&ctx, aucKey, 256);
            }
            mbedtls_aes_crypt_ecb(&ctx, iMode, in, out);
            for (int k = 0; k < 16; k++) {
                (*pData)[aPos[k]] = out[k];
            }
            blocks++;
        }
        // A full gather moves on 272 bytes. A 600-byte region from 0 gives blocks at 0 and 272;
        // the gather at 544 falls short of sixteen.
        P += (uint64_t)n * a;
        // Tested first because E - P is unsigned and would wrap.
        if (P > E) {
            break;
        }
        n = Gather(so, a, P, E - P, size, aPos);
    }
    mbedtls_aes_free(&ctx);
    memset(aucKey, 0, sizeof(aucKey));
    return blocks;
}

}  // namespace

uint64_t FWPACK_EncryptRegion(std::vector<unsigned char> *pData, uint64_t ulStart, uint64_t ulLength,
                              const unsigned char aucRecord[64])
{
    return CryptRegion(pData, ulStart, ulLength, aucRecord, MBEDTLS_AES_ENCRYPT);
}

uint64_t FWPACK_DecryptRegion(std::vector<unsigned char> *pData, uint64_t ulStart, uint64_t ulLength,
                              const unsigned char aucRecord[64])
{
    return CryptRegion(pData, ulStart, ulLength, aucRecord, MBEDTLS_AES_DECRYPT);
}
