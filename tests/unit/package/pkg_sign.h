// Test-side signing with mbed TLS, written apart from the producer's code so
// the two check each other.
#pragma once
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/package_format.h"

struct TestKey {
    mbedtls_rsa_context rsa;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    explicit TestKey(unsigned bits)
    {
        mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        const char pers[] = "pkg-test";
        mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, (const unsigned char *)pers, strlen(pers));
        ok = mbedtls_rsa_gen_key(&rsa, mbedtls_ctr_drbg_random, &drbg, bits, 65537) == 0;
    }
    ~TestKey()
    {
        mbedtls_rsa_free(&rsa);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    // Writes N and E, one per line, in hexadecimal.
    bool WritePub(const std::string &path)
    {
        FILE *f = fopen(path.c_str(), "w");
        if (f == nullptr) {
            return false;
        }
        bool good = mbedtls_mpi_write_file("N = ", &rsa.N, 16, f) == 0 &&
                    mbedtls_mpi_write_file("E = ", &rsa.E, 16, f) == 0;
        return fclose(f) == 0 && good;
    }
    // Type-1 padded private operation on a payload of any length, into a
    // 512-byte signature field.
    std::vector<unsigned char> Sign(const unsigned char *payload, size_t len)
    {
        std::vector<unsigned char> field(PKG_DIGSIG_LEN, 0);
        mbedtls_rsa_pkcs1_sign(&rsa, mbedtls_ctr_drbg_random, &drbg, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_NONE,
                               (unsigned)len, payload, field.data());
        return field;
    }
    // The first signature over digest and the ordered one over ordered,
    // as fwpack lays them out: [0, k) and [k, 2k) of the field.
    std::vector<unsigned char> SignBoth(const unsigned char *digest, const unsigned char *ordered)
    {
        std::vector<unsigned char> field = Sign(digest, 32);
        std::vector<unsigned char> second = Sign(ordered, 32);
        std::copy(second.begin(), second.begin() + (long)rsa.len, field.begin() + (long)rsa.len);
        return field;
    }
    bool ok = false;
};

// The ordered digest from its description: SHA-256 over "fw_ordered_v1",
// the length as 64-bit little-endian and each 262144-byte chunk's SHA-256
// in order, the signature field taken as zeros.
inline std::vector<unsigned char> TestOrderedDigest(std::vector<unsigned char> data)
{
    for (size_t i = PKG_DIGSIG_OFFSET; i < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN && i < data.size(); i++) {
        data[i] = 0;
    }
    std::vector<unsigned char> list = {'f', 'w', '_', 'o', 'r', 'd', 'e', 'r', 'e', 'd', '_', 'v', '1'};
    for (int i = 0; i < 8; i++) {
        list.push_back((unsigned char)((uint64_t)data.size() >> (8 * i)));
    }
    for (size_t at = 0; at < data.size(); at += 262144) {
        unsigned char h[32];
        mbedtls_sha256_ret(&data[at], std::min<size_t>(262144, data.size() - at), h, 0);
        list.insert(list.end(), h, h + 32);
    }
    std::vector<unsigned char> o(32);
    mbedtls_sha256_ret(list.data(), list.size(), o.data(), 0);
    return o;
}
