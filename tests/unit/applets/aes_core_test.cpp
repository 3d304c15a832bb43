#include "applets/aes.h"
#include "applets/aes_region.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <random>

namespace {

std::vector<uint8_t> Hex(const char *psz)
{
    std::vector<uint8_t> v;
    for (; psz[0] && psz[1]; psz += 2) {
        v.push_back(static_cast<uint8_t>(std::stoi(std::string(psz, 2), nullptr, 16)));
    }
    return v;
}

TEST(Aes256Core, DecryptsFipsAppendixC3Vector)
{
    auto key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto plain = Hex("00112233445566778899aabbccddeeff");
    auto cipher = Hex("8ea2b7ca516745bfeafc49904b496089");
    AES256_CTX_S ctx;
    AES256_SetKey(&ctx, key.data());
    // The last round key of the FIPS-197 expansion (w[56..59]).
    EXPECT_EQ(Hex("24fc79ccbf0979e9371ac23c6d68de36"),
              std::vector<uint8_t>(ctx.aucRoundKey + 224, ctx.aucRoundKey + 240));
    uint8_t out[16];
    AES256_DecryptBlock(&ctx, cipher.data(), out);
    EXPECT_EQ(plain, std::vector<uint8_t>(out, out + 16));
    // In place.
    memcpy(out, cipher.data(), 16);
    AES256_DecryptBlock(&ctx, out, out);
    EXPECT_EQ(plain, std::vector<uint8_t>(out, out + 16));
    AES256_Clear(&ctx);
    for (uint8_t b : ctx.aucRoundKey) {
        ASSERT_EQ(0, b);
    }
}

TEST(Aes256Core, UndoesMbedTlsEncryptionForRandomKeys)
{
    std::mt19937 gen(6);
    for (int t = 0; t < 500; ++t) {
        uint8_t key[32], plain[16], cipher[16], out[16];
        for (auto &b : key) b = static_cast<uint8_t>(gen());
        for (auto &b : plain) b = static_cast<uint8_t>(gen());
        mbedtls_aes_context m;
        mbedtls_aes_init(&m);
        ASSERT_EQ(0, mbedtls_aes_setkey_enc(&m, key, 256));
        ASSERT_EQ(0, mbedtls_aes_crypt_ecb(&m, MBEDTLS_AES_ENCRYPT, plain, cipher));
        mbedtls_aes_free(&m);
        AES256_CTX_S ctx;
        AES256_SetKey(&ctx, key);
        AES256_DecryptBlock(&ctx, cipher, out);
        ASSERT_EQ(0, memcmp(plain, out, 16)) << "key set " << t;
    }
}

TEST(AesKeys, DeriveXorsMirroredRecordBytes)
{
    uint8_t rec[64], key[32];
    for (int i = 0; i < 64; ++i) rec[i] = static_cast<uint8_t>(i * 7 + 1);
    AES_DeriveKey(rec, key);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(rec[i] ^ rec[63 - i]), key[i]) << i;
    }
    // A key followed by 32 zero bytes derives to itself (the part chaining
    // of the installer relies on it).
    uint8_t chained[64] = {};
    memcpy(chained, key, 32);
    uint8_t again[32];
    AES_DeriveKey(chained, again);
    EXPECT_EQ(0, memcmp(key, again, 32));
}

TEST(AesKeys, NextKeyRunsInSequenceOverTheArray)
{
    // Only the last byte set: each byte picks up the rotated byte just
    // updated before it, and byte 31 finally cancels out.
    uint8_t key[32] = {};
    key[31] = 0x01;
    AES_NextKey(key);
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(1u << ((i + 1) % 8)), key[i]) << i;
    }
    EXPECT_EQ(0x00, key[31]);

    uint8_t k2[32] = {};
    k2[0] = 0x80;
    AES_NextKey(k2);
    // k0 ^= rotl(old k31 = 0); k1 = 0 ^ rotl(0x80) = 0x01; k2 = rotl(0x01) ...
    EXPECT_EQ(0x80, k2[0]);
    EXPECT_EQ(0x01, k2[1]);
    EXPECT_EQ(0x02, k2[2]);
    EXPECT_EQ(0x40, k2[31]);
}

TEST(AesSampling, OffsetsFollowTheRotatedSeed)
{
    // Seed 0x35 rotated left by three bits per byte, modulo the interval.
    const uint32_t expect17[16] = {0, 16, 9, 4, 15, 1, 8, 13, 2, 16, 9, 4, 15, 1, 8, 13};
    uint32_t off[16];
    AES_SampleOffsets(17, off);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(expect17[k], off[k]) << k;
    }
    AES_SampleOffsets(1, off);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(0u, off[k]);
    }
    AES_SampleOffsets(256, off);
    EXPECT_EQ(0xA9u, off[1]);
    EXPECT_EQ(0x35u, off[8]);
}

}  // namespace
