// Test-side signing with mbed TLS, written apart from the producer's code so
// the two check each other.
#pragma once
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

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
    bool ok = false;
};
