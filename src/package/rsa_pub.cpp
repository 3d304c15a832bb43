#include "package/rsa_pub.h"

#include <cstring>

#include "format/package_format.h"

PkgPubKey::PkgPubKey()
{
    mbedtls_entropy_init(&m_stEntropy);
    mbedtls_ctr_drbg_init(&m_stDrbg);
    mbedtls_rsa_init(&m_stRsa, MBEDTLS_RSA_PKCS_V15, 0);
}

PkgPubKey::~PkgPubKey()
{
    mbedtls_rsa_free(&m_stRsa);
    mbedtls_ctr_drbg_free(&m_stDrbg);
    mbedtls_entropy_free(&m_stEntropy);
}

int PkgPubKey::Seed()
{
    return mbedtls_ctr_drbg_seed(&m_stDrbg, mbedtls_entropy_func, &m_stEntropy,
                                 reinterpret_cast<const unsigned char *>(PKG_DRBG_PERS), strlen(PKG_DRBG_PERS));
}

int PkgPubKey::Read(FILE *fp)
{
    int iRet = mbedtls_mpi_read_file(&m_stRsa.N, 16, fp);
    if (iRet == 0) {
        iRet = mbedtls_mpi_read_file(&m_stRsa.E, 16, fp);
    }
    if (iRet == 0) {
        m_stRsa.len = (mbedtls_mpi_bitlen(&m_stRsa.N) + 7) / 8;
        // The signature field holds at most a 4096-bit block.
        iRet = (m_stRsa.len > PKG_DIGSIG_LEN) ? MBEDTLS_ERR_RSA_KEY_CHECK_FAILED : mbedtls_rsa_check_pubkey(&m_stRsa);
    }
    return iRet;
}

int PkgPubKey::Open(const unsigned char *pucBlock, unsigned char aucDigest[32])
{
    unsigned char aucOut[PKG_DIGEST_LEN + 1];
    size_t olen = 0;
    int iRet = mbedtls_rsa_pkcs1_decrypt(&m_stRsa, mbedtls_ctr_drbg_random, &m_stDrbg, MBEDTLS_RSA_PUBLIC, &olen,
                                         pucBlock, aucOut, sizeof(aucOut));
    // Only a payload of exactly one digest is a signature of ours; a shorter
    // one would leave part of the expected digest zero.
    if (iRet == 0 && olen != PKG_DIGEST_LEN) {
        iRet = MBEDTLS_ERR_RSA_INVALID_PADDING;
    }
    if (iRet == 0) {
        memcpy(aucDigest, aucOut, PKG_DIGEST_LEN);
    }
    return iRet;
}
