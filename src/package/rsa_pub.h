// The device's public key ("/.pub_key": N then E, in hexadecimal at the end
// of each line) and the public-key operation that opens a signature block.
#pragma once
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdio>

class PkgPubKey {
public:
    PkgPubKey();
    ~PkgPubKey();
    PkgPubKey(const PkgPubKey &) = delete;
    PkgPubKey &operator=(const PkgPubKey &) = delete;

    // Starts the random generator the RSA call takes. 0 or mbed TLS's code.
    int Seed();
    // Reads N and E from the open key file and checks them: a key of at
    // most 4096 bits (the signature field's 512 bytes). 0 or mbed TLS's code.
    int Read(FILE *fp);
    // Modulus bytes (k) once read.
    size_t Len() const { return m_stRsa.len; }
    // Opens one k-byte block: public operation, type 1 padding, and a
    // payload of exactly one 32-byte digest. 0 or mbed TLS's code.
    int Open(const unsigned char *pucBlock, unsigned char aucDigest[32]);

private:
    mbedtls_entropy_context m_stEntropy;
    mbedtls_ctr_drbg_context m_stDrbg;
    mbedtls_rsa_context m_stRsa;
};
