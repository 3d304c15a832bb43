// Signing with a private key and checking a signature with the device's
// public-key form and the device's own check.
#pragma once
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>

#include <cstddef>
#include <string>

#include "format/package_format.h"

class FwpackSigner {
public:
    FwpackSigner();
    ~FwpackSigner();
    FwpackSigner(const FwpackSigner &) = delete;
    FwpackSigner &operator=(const FwpackSigner &) = delete;
    // Loads an RSA private key (PEM or DER) that fits the signature field.
    // false with *pWhy saying in words what is wrong with the file.
    bool Load(const std::string &path, std::string *pWhy);
    // The private operation on the padded digest into the first k bytes of
    // the field, the rest zeros. PKCS#1 v1.5 signing has no random input:
    // the same key and digest always give the same field.
    bool Sign(const unsigned char aucDigest[PKG_DIGEST_LEN], unsigned char aucField[PKG_DIGSIG_LEN]);

private:
    mbedtls_pk_context m_pk;
    mbedtls_entropy_context m_entropy;
    mbedtls_ctr_drbg_context m_drbg;
};

enum FWPACK_SIG_E {
    FWPACK_SIG_GOOD,      // opens with the key to this digest
    FWPACK_SIG_NONE,      // the field holds zeros
    FWPACK_SIG_WRONG_KEY, // does not open with the key (other key, damaged)
    FWPACK_SIG_MISMATCH,  // opens, but to another digest
};

// Checks a signature field against a digest with the public key file, by
// the device's own code (its console lines are kept off standard output).
FWPACK_SIG_E FWPACK_CheckSignature(const char *pszPubKey, const unsigned char aucField[PKG_DIGSIG_LEN],
                                   const unsigned char aucDigest[PKG_DIGEST_LEN]);

// Byte length of the modulus of a public key file, or 0 when it cannot be
// read.
size_t FWPACK_PubKeyLen(const char *pszPubKey);

// Whether a public key file can be read; false after a message.
bool FWPACK_PubKeyReadable(const char *pszPubKey);

// Runs with standard output sent to /dev/null for as long as it lives, for
// the device routines that print their own console lines.
class FwpackQuietStdout {
public:
    FwpackQuietStdout();
    ~FwpackQuietStdout();
    FwpackQuietStdout(const FwpackQuietStdout &) = delete;
    FwpackQuietStdout &operator=(const FwpackQuietStdout &) = delete;

private:
    int m_saved = -1;
};
