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
#include "format/package_format.h"
#include "fwpack.h"
#include "outfile.h"

namespace {

// Also the size used when -b is not given.
const unsigned KEY_MIN_BITS = 2048;
// The signature field holds 512 bytes.
const unsigned KEY_MAX_BITS = 4096;

bool WritePublic(FwpackOutFile *pOut, const char *pszPath, mbedtls_rsa_context *pstRsa)
{
    // Plain line ends, the hexadecimal digits last on each line.
    char szN[1100], szE[40];
    size_t olen = 0;
    // A 4096-bit modulus takes 1024 hexadecimal digits and a terminator, which fits szN; a larger
    // KEY_MAX_BITS needs a larger buffer. The call fails rather than cutting a number short.
    if (mbedtls_mpi_write_string(&pstRsa->N, 16, szN, sizeof(szN), &olen) != 0 ||
        mbedtls_mpi_write_string(&pstRsa->E, 16, szE, sizeof(szE), &olen) != 0) {
        FWPACK_Error("cannot encode public key '%s'", pszPath);
        return false;
    }
    std::string text = std::string("N = ") + szN + "\nE = " + szE + "\n";
    return pOut->Write(text.data(), text.size());
}

bool WritePrivate(FwpackOutFile *pOut, mbedtls_pk_context *pstPk)
{
    // Static to keep 16000 bytes off the stack, which also means the key text would stay in memory
    // after the return if it were not wiped.
    static unsigned char s_aucPem[16000];
    if (mbedtls_pk_write_key_pem(pstPk, s_aucPem, sizeof(s_aucPem)) != 0) {
        FWPACK_Error("cannot encode the private key");
        return false;
    }
    // The PEM text ends in a zero byte that is not part of the file. The result is held in ok so
    // that the wipe comes before the return, whether or not the write worked.
    bool ok = pOut->Write(s_aucPem, strlen(reinterpret_cast<char *>(s_aucPem)));
    mbedtls_platform_zeroize(s_aucPem, sizeof(s_aucPem));
    return ok;
}

// Both halves go to temporary files beside their targets first; only when
// both are written are they renamed into place, the private key first.
bool WriteBoth(const char *pszPriv, const char *pszPub, mbedtls_pk_context *pstPk)
{
    FwpackInputs none;
    FwpackOutFile priv, pub;
    // Owner-only from the start: the key must never be readable by others.
    if (!priv.Open(pszPriv, none, 0600, true) || !WritePrivate(&priv, pstPk)) {
        return false;
    }
    if (!pub.Open(pszPub, none) || !WritePublic(&pub, pszPub, mbedtls_pk_rsa(*pstPk))) {
        return false;
    }
    // If this fails, the public key has not been renamed yet, so the old one is still in its
    // place.
    if (!priv.Commit()) {
        return false;
    }
    // The private key is already replaced at this point, so the two files no longer belong
    // together, and the message has to say so.
    if (!pub.Commit()) {
        FWPACK_Error("private key '%s' is new but public key '%s' is not: run keygen again", pszPriv, pszPub);
        return false;
    }
    return true;
}

}  // namespace

// Options, paths and existing files are all checked before the slow key generation, and no file is
// opened for writing until a key exists.
int FWPACK_Keygen(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc0 = FWPACK_ParseArgs("keygen", argc, argv, {{"-b", "--bits", true}, {"--force", nullptr, false}}, &args);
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
        // The tests refuse text without digits, trailing characters as in 2048x, and sizes out of
        // range. A negative or overflowing number comes back from strtoul as a huge value, so -1
        // fails the upper limit.
        if (end == text || *end != '\0' || v < KEY_MIN_BITS || v > KEY_MAX_BITS) {
            fprintf(stderr, "fwpack keygen: key size '%s' must be %u to %u bits\n", text, KEY_MIN_BITS, KEY_MAX_BITS);
            return FWPACK_EXIT_USAGE;
        }
        bits = (unsigned)v;
    }
    if (args.operands.size() != 2) {
        return FWPACK_UsageError("keygen");
    }
    const char *pszPriv = args.operands[0].c_str();
    const char *pszPub = args.operands[1].c_str();
    // A key pair in use is never lost by accident: packages signed with the
    // old private key, and devices holding the old public key, need it.
    if (FWPACK_SameEntry(pszPriv, pszPub)) {
        // Holds even with --force: with one name for both, the public key, renamed last, would
        // replace the private key.
        return FWPACK_Error("private and public key are the same file '%s'; nothing written", pszPriv);
    }
    if (!args.Has("--force")) {
        struct stat st;
        // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
        // existing.
        bool bPriv = lstat(pszPriv, &st) == 0, bPub = lstat(pszPub, &st) == 0;
        if (bPriv && bPub) {
            return FWPACK_Error("private key '%s' and public key '%s' exist; both kept (--force replaces them)",
                                pszPriv, pszPub);
        }
        // One existing half is enough to stop, since writing a new pair would replace it.
        if (bPriv || bPub) {
            return FWPACK_Error("%s key '%s' exists; kept, nothing written (--force replaces it)",
                                bPriv ? "private" : "public", bPriv ? pszPriv : pszPub);
        }
    }
    mbedtls_entropy_context stEntropy;
    mbedtls_ctr_drbg_context stDrbg;
    mbedtls_pk_context stPk;
    // All three contexts are initialised before the first call that can fail, so the frees at the
    // end are valid on every path from here.
    mbedtls_entropy_init(&stEntropy);
    mbedtls_ctr_drbg_init(&stDrbg);
    mbedtls_pk_init(&stPk);
    const char pers[] = "fwpack_keygen";
    // The personalization string only sets this use of the generator apart and is no secret; the
    // randomness comes from the entropy context.
    int ret = mbedtls_ctr_drbg_seed(&stDrbg, mbedtls_entropy_func, &stEntropy,
                                    reinterpret_cast<const unsigned char *>(pers), strlen(pers));
    // Each step runs only if the one before succeeded, so ret keeps the first error for the
    // message.
    if (ret == 0) {
        ret = mbedtls_pk_setup(&stPk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
    }
    if (ret == 0) {
        ret = mbedtls_rsa_gen_key(mbedtls_pk_rsa(stPk), mbedtls_ctr_drbg_random, &stDrbg, bits, 65537);
    }
    int rc = 0;
    if (ret != 0) {
        rc = FWPACK_Error("key generation failed (mbed TLS %d)", ret);
    } else if (!WriteBoth(pszPriv, pszPub, &stPk)) {
        rc = FWPACK_EXIT_FAIL;
    } else {
        printf("RSA %u-bit key pair: private %s, public %s\n", bits, pszPriv, pszPub);
        // The limit is in bytes, hence the factor 8. This is a warning only: the pair is already
        // written and the command still returns 0.
        if (bits > PKG_ORDERED_MAX_KEY_LEN * 8) {
            fprintf(stderr,
                    "fwpack: warning: a %u-bit key leaves no room for the ordered signature beside the first "
                    "(keys of at most %u bits): devices holding it refuse every package unless their update is "
                    "built with UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY=ON\n",
                    bits, (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
        }
    }
    // Reached after success and failure alike. The generator goes before the entropy context it
    // was seeded from.
    mbedtls_pk_free(&stPk);
    mbedtls_ctr_drbg_free(&stDrbg);
    mbedtls_entropy_free(&stEntropy);
    return rc;
}
