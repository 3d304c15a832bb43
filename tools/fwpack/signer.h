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
    // The same over the ordered digest into bytes [k, 2k) of the field,
    // leaving the rest as it is. false (after a message) for a key of more
    // than 2048 bits, whose second block does not fit.
    bool SignOrdered(const unsigned char aucOrdered[PKG_DIGEST_LEN], unsigned char aucField[PKG_DIGSIG_LEN]);
    // Modulus bytes of the loaded key (k).
    size_t KeyLen() const;
    unsigned KeyBits() const;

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
    FWPACK_SIG_NO_ROOM,   // ordered signature only: the key has over 2048 bits
};

// Checks a signature field against a digest with the public key file, by
// the device's own code (its console lines are kept off standard output).
FWPACK_SIG_E FWPACK_CheckSignature(const char *pszPubKey, const unsigned char aucField[PKG_DIGSIG_LEN],
                                   const unsigned char aucDigest[PKG_DIGEST_LEN]);

// Checks the ordered signature of a field against an ordered digest with
// the public key file, by the device's own code. *pulKeyLen gets the key's
// modulus bytes (0 when it cannot be read).
FWPACK_SIG_E FWPACK_CheckOrdered(const char *pszPubKey, const unsigned char aucField[PKG_DIGSIG_LEN],
                                 const unsigned char aucOrdered[PKG_DIGEST_LEN], size_t *pulKeyLen);

// The warning (standard error) for a key whose ordered signature does not
// fit: what devices with that key do with the package.
void FWPACK_WarnNoOrderedRoom(const std::string &key, unsigned uBits, const std::string &pkg);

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
