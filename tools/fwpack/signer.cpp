/*
 * Signs package digests with an RSA private key through mbed TLS, and checks signatures with the
 * device's routines and a public key file. A signer is loaded once, then Sign writes the first k
 * bytes of the field and SignOrdered the k after them, in that order, because Sign clears the
 * field. The two check functions translate the results of the device routines into one set of
 * verdicts. Standard output is diverted while the first signature is opened, and the modulus
 * length read from a public key file serves both to recognise such a file and to validate it.
 */
#include "signer.h"

#include <fcntl.h>
#include <unistd.h>

#include <mbedtls/bignum.h>
#include <mbedtls/error.h>
#include <mbedtls/rsa.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/guard.h"
#include "fwpack.h"
#include "package/integrity.h"
#include "package/ordered_sig.h"

FwpackSigner::FwpackSigner()
{
    // Initialising all three contexts here lets the destructor free them even when Load was never
    // called or failed halfway.
    mbedtls_pk_init(&m_pk);
    mbedtls_entropy_init(&m_entropy);
    mbedtls_ctr_drbg_init(&m_drbg);
}

FwpackSigner::~FwpackSigner()
{
    mbedtls_pk_free(&m_pk);
    // The generator keeps a pointer to the entropy context from its seeding, so it is freed first.
    mbedtls_ctr_drbg_free(&m_drbg);
    mbedtls_entropy_free(&m_entropy);
}

namespace {

// Why a key file mbed TLS refused is no private key fwpack can use, in
// words: the usual mistake is the public half of the pair.
std::string Unreadable(const std::string &path, int ret)
{
    // A modulus of 1024 bits or more at the end of the first line: the
    // device's key file, not a line of text that happens to end in a digit.
    if (FWPACK_PubKeyLen(path.c_str()) >= 128) {
        return FWPACK_Format("'%s' is a public key (the device's /.pub_key form); signing needs the private key of the "
                      "pair, the PEM file fwpack keygen wrote first", path.c_str());
    }
    // Tries the other common form of a public key, PEM or DER. Only the result code matters, so
    // the context is freed before the result is looked at.
    mbedtls_pk_context pub;
    mbedtls_pk_init(&pub);
    bool bPublic = mbedtls_pk_parse_public_keyfile(&pub, path.c_str()) == 0;
    mbedtls_pk_free(&pub);
    if (bPublic) {
        return FWPACK_Format("'%s' is a public key; signing needs the private key of the pair", path.c_str());
    }
    if (ret == MBEDTLS_ERR_PK_PASSWORD_REQUIRED || ret == MBEDTLS_ERR_PK_PASSWORD_MISMATCH) {
        return FWPACK_Format("private key '%s' is protected by a pass phrase; fwpack reads keys without one",
                      path.c_str());
    }
    char text[200];
    mbedtls_strerror(ret, text, sizeof(text));
    return FWPACK_Format("'%s' is not an RSA private key in PEM or DER (mbed TLS: %s)", path.c_str(), text);
}

}  // namespace

bool FwpackSigner::Load(const std::string &path, std::string *pWhy)
{
    // Gives the system's reason for a missing or unreadable file, which the parser's error code
    // would not show.
    if (access(path.c_str(), R_OK) != 0) {
        *pWhy = FWPACK_Format("cannot open signing key '%s': %s", path.c_str(), strerror(errno));
        return false;
    }
    // No pass phrase is passed, so a protected key fails here and Unreadable puts it into words.
    // The parser expects a fresh context, so one signer takes one Load.
    int ret = mbedtls_pk_parse_keyfile(&m_pk, path.c_str(), nullptr);
    if (ret != 0) {
        *pWhy = Unreadable(path, ret);
        return false;
    }
    if (mbedtls_pk_get_type(&m_pk) != MBEDTLS_PK_RSA) {
        *pWhy = FWPACK_Format("'%s' is not an RSA key", path.c_str());
        return false;
    }
    // The length is in whole bytes, rounded up: 4096 bits give 512, which just fits, and 4104 bits
    // give 513 and are refused.
    size_t len = mbedtls_pk_get_len(&m_pk);
    if (len > PKG_DIGSIG_LEN) {
        *pWhy = FWPACK_Format("key '%s' of %u bits does not fit the %u-byte signature field (at most 4096 bits)",
                       path.c_str(), (unsigned)mbedtls_pk_get_bitlen(&m_pk), (unsigned)PKG_DIGSIG_LEN);
        return false;
    }
    // The generator only feeds mbed TLS's blinding of the private operation;
    // it does not change the signature.
    const char pers[] = "fwpack_sign";
    ret = mbedtls_ctr_drbg_seed(&m_drbg, mbedtls_entropy_func, &m_entropy,
                                reinterpret_cast<const unsigned char *>(pers), strlen(pers));
    if (ret != 0) {
        *pWhy = FWPACK_Format("random generator failed (mbed TLS %d)", ret);
        return false;
    }
    return true;
}

bool FwpackSigner::Sign(const unsigned char aucDigest[PKG_DIGEST_LEN], unsigned char aucField[PKG_DIGSIG_LEN])
{
    memset(aucField, 0, PKG_DIGSIG_LEN);
    // MBEDTLS_MD_NONE pads the digest bytes as they are, without a hash identifier in front, so
    // that opening the signature yields the raw digest that FWPACK_CheckSignature compares. Taking
    // the RSA context is valid because Load accepts no other key type.
    int ret = mbedtls_rsa_pkcs1_sign(mbedtls_pk_rsa(m_pk), mbedtls_ctr_drbg_random, &m_drbg, MBEDTLS_RSA_PRIVATE,
                                     MBEDTLS_MD_NONE, PKG_DIGEST_LEN, aucDigest, aucField);
    if (ret != 0) {
        FWPACK_Error("signing failed (mbed TLS %d)", ret);
        return false;
    }
    return true;
}

bool FwpackSigner::SignOrdered(const unsigned char aucOrdered[PKG_DIGEST_LEN], unsigned char aucField[PKG_DIGSIG_LEN])
{
    size_t len = KeyLen();
    // The second block would run past the field: a 3072-bit key would need bytes 384 to 767 of
    // 512.
    if (len > PKG_ORDERED_MAX_KEY_LEN) {
        FWPACK_Error("a key of %u bits leaves no room for the ordered signature: it takes bytes %zu to %zu of the "
                     "%u-byte signature field, after the first signature (keys of at most %u bits)",
                     KeyBits(), len, 2 * len - 1, (unsigned)PKG_DIGSIG_LEN, (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
        return false;
    }
    // Signing into a separate block keeps the caller's field, with its first signature, intact if
    // the operation fails.
    unsigned char aucBlock[PKG_DIGSIG_LEN] = {};
    int ret = mbedtls_rsa_pkcs1_sign(mbedtls_pk_rsa(m_pk), mbedtls_ctr_drbg_random, &m_drbg, MBEDTLS_RSA_PRIVATE,
                                     MBEDTLS_MD_NONE, PKG_DIGEST_LEN, aucOrdered, aucBlock);
    if (ret != 0) {
        FWPACK_Error("signing failed (mbed TLS %d)", ret);
        return false;
    }
    memcpy(aucField + len, aucBlock, len);
    return true;
}

size_t FwpackSigner::KeyLen() const
{
    return mbedtls_pk_get_len(&m_pk);
}

unsigned FwpackSigner::KeyBits() const
{
    return (unsigned)mbedtls_pk_get_bitlen(&m_pk);
}

void FWPACK_WarnNoOrderedRoom(const std::string &key, unsigned uBits, const std::string &pkg)
{
    fprintf(stderr,
            "fwpack: warning: %s carries the first signature alone: the %u-bit key %s leaves no room for the "
            "ordered signature (keys of at most %u bits); devices with this key refuse the package unless their "
            "update is built with UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY=ON\n",
            pkg.c_str(), uBits, key.c_str(), (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
}

FwpackQuietStdout::FwpackQuietStdout()
{
    // Text the caller has already buffered must go out now, or it would end up in /dev/null.
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    // Output is diverted only if the original descriptor could be saved, since it could not be
    // restored otherwise. In that case, or without /dev/null, m_saved stays negative and the
    // output remains visible.
    m_saved = dup(STDOUT_FILENO);
    if (m_saved >= 0) {
        dup2(null, STDOUT_FILENO);
    }
    close(null);
}

FwpackQuietStdout::~FwpackQuietStdout()
{
    // Lines still in the buffer are flushed while the descriptor points to /dev/null; after the
    // restore they would appear on the real output.
    fflush(stdout);
    if (m_saved >= 0) {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
}

FWPACK_SIG_E FWPACK_CheckSignature(const char *pszPubKey, const unsigned char aucField[PKG_DIGSIG_LEN],
                                   const unsigned char aucDigest[PKG_DIGEST_LEN])
{
    bool bEmpty = true;
    for (size_t i = 0; i < PKG_DIGSIG_LEN; i++) {
        bEmpty = bEmpty && aucField[i] == 0;
    }
    // Tested before the key is used, so that an unsigned package is told apart from one signed
    // with another key.
    if (bEmpty) {
        return FWPACK_SIG_NONE;
    }
    char szHead[PKG_DIGEST_LEN + 1] = {};
    int ret;
    {
        // The inner block ends the diversion right after the call, before any result is reported.
        FwpackQuietStdout quiet;
        ret = PKG_DecryptDigSigKey(pszPubKey, aucField, szHead);
    }
    if (ret != 0) {
        return FWPACK_SIG_WRONG_KEY;
    }
    // Compared as raw bytes over the full length, because a digest may contain a zero byte that
    // would end a string comparison.
    return memcmp(szHead, aucDigest, PKG_DIGEST_LEN) == 0 ? FWPACK_SIG_GOOD : FWPACK_SIG_MISMATCH;
}

FWPACK_SIG_E FWPACK_CheckOrdered(const char *pszPubKey, const unsigned char aucField[PKG_DIGSIG_LEN],
                                 const unsigned char aucOrdered[PKG_DIGEST_LEN], size_t *pulKeyLen)
{
    // Results without a case of their own count as a signature that does not open with the key.
    switch (PKG_OpenOrderedSig(pszPubKey, aucField, aucOrdered, pulKeyLen)) {
    case PKG_ORDERED_GOOD: return FWPACK_SIG_GOOD;
    case PKG_ORDERED_NONE: return FWPACK_SIG_NONE;
    case PKG_ORDERED_NO_ROOM: return FWPACK_SIG_NO_ROOM;
    case PKG_ORDERED_MISMATCH: return FWPACK_SIG_MISMATCH;
    default: return FWPACK_SIG_WRONG_KEY;
    }
}

size_t FWPACK_PubKeyLen(const char *pszPubKey)
{
    FileGuard f(fopen(pszPubKey, "r"));
    if (!f.Ok()) {
        return 0;
    }
    mbedtls_mpi n;
    mbedtls_mpi_init(&n);
    size_t len = 0;
    // Reads the first line as a hexadecimal number and rounds its bits up to bytes: 2047 and 2048
    // bits both give 256. A line without a usable number leaves 0.
    if (mbedtls_mpi_read_file(&n, 16, f.Get()) == 0) {
        len = (mbedtls_mpi_bitlen(&n) + 7) / 8;
    }
    mbedtls_mpi_free(&n);
    return len;
}

bool FWPACK_PubKeyReadable(const char *pszPubKey)
{
    if (access(pszPubKey, R_OK) != 0) {
        FWPACK_Error("cannot open public key '%s': %s", pszPubKey, strerror(errno));
        return false;
    }
    if (FWPACK_PubKeyLen(pszPubKey) == 0) {
        FWPACK_Error("'%s' is not a public key in the /.pub_key form (N = HEX, E = HEX)", pszPubKey);
        return false;
    }
    return true;
}
