// RSA key pairs: the private key for signing, the public key for the device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"
#include "fwpack.h"

namespace {

const unsigned KEY_MIN_BITS = 2048;
// The signature field holds 512 bytes.
const unsigned KEY_MAX_BITS = 4096;

bool WritePublic(const char *pszPath, mbedtls_rsa_context *pstRsa)
{
    FILE *f = fopen(pszPath, "w");
    if (f == nullptr) {
        FWPACK_Error("cannot create public key '%s': %s", pszPath, strerror(errno));
        return false;
    }
    // Plain line ends, the hexadecimal digits last on each line.
    char szN[1100], szE[40];
    size_t olen = 0;
    bool ok = mbedtls_mpi_write_string(&pstRsa->N, 16, szN, sizeof(szN), &olen) == 0 &&
              mbedtls_mpi_write_string(&pstRsa->E, 16, szE, sizeof(szE), &olen) == 0 &&
              fprintf(f, "N = %s\nE = %s\n", szN, szE) > 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        FWPACK_Error("cannot write public key '%s'", pszPath);
    }
    return ok;
}

bool WritePrivate(const char *pszPath, mbedtls_pk_context *pstPk)
{
    static unsigned char s_aucPem[16000];
    if (mbedtls_pk_write_key_pem(pstPk, s_aucPem, sizeof(s_aucPem)) != 0) {
        FWPACK_Error("cannot encode the private key");
        return false;
    }
    // Owner-only from the start: the key must never be readable by others.
    int fd = open(pszPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        FWPACK_Error("cannot create private key '%s': %s", pszPath, strerror(errno));
        return false;
    }
    size_t len = strlen(reinterpret_cast<char *>(s_aucPem));
    bool ok = write(fd, s_aucPem, len) == (ssize_t)len && fchmod(fd, 0600) == 0;
    ok = (close(fd) == 0) && ok;
    mbedtls_platform_zeroize(s_aucPem, sizeof(s_aucPem));
    if (!ok) {
        FWPACK_Error("cannot write private key '%s'", pszPath);
    }
    return ok;
}

}  // namespace

int FWPACK_Keygen(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc0 = FWPACK_ParseArgs("keygen", argc, argv, {{"-b", "--bits", true}}, &args);
    if (rc0 != 0) {
        return rc0;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("keygen");
        return 0;
    }
    unsigned bits = KEY_MIN_BITS;
    if (args.Has("-b")) {
        const char *text = args.Get("-b").c_str();
        char *end = nullptr;
        unsigned long v = strtoul(text, &end, 10);
        if (end == text || *end != '\0' || v < KEY_MIN_BITS || v > KEY_MAX_BITS) {
            return FWPACK_Error("key size '%s' must be %u to %u bits", text, KEY_MIN_BITS, KEY_MAX_BITS);
        }
        bits = (unsigned)v;
    }
    if (args.operands.size() != 2) {
        return FWPACK_UsageError("keygen");
    }
    const char *pszPriv = args.operands[0].c_str();
    const char *pszPub = args.operands[1].c_str();
    mbedtls_entropy_context stEntropy;
    mbedtls_ctr_drbg_context stDrbg;
    mbedtls_pk_context stPk;
    mbedtls_entropy_init(&stEntropy);
    mbedtls_ctr_drbg_init(&stDrbg);
    mbedtls_pk_init(&stPk);
    const char pers[] = "fwpack_keygen";
    int ret = mbedtls_ctr_drbg_seed(&stDrbg, mbedtls_entropy_func, &stEntropy,
                                    reinterpret_cast<const unsigned char *>(pers), strlen(pers));
    if (ret == 0) {
        ret = mbedtls_pk_setup(&stPk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
    }
    if (ret == 0) {
        ret = mbedtls_rsa_gen_key(mbedtls_pk_rsa(stPk), mbedtls_ctr_drbg_random, &stDrbg, bits, 65537);
    }
    int rc = 0;
    if (ret != 0) {
        rc = FWPACK_Error("key generation failed (mbed TLS %d)", ret);
    } else if (!WritePrivate(pszPriv, &stPk) || !WritePublic(pszPub, mbedtls_pk_rsa(stPk))) {
        rc = 1;
    } else {
        printf("RSA %u-bit key pair: private %s, public %s\n", bits, pszPriv, pszPub);
    }
    mbedtls_pk_free(&stPk);
    mbedtls_ctr_drbg_free(&stDrbg);
    mbedtls_entropy_free(&stEntropy);
    return rc;
}
