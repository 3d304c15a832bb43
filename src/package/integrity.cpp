// CRC of the package body and the signed digest check.
#include "package/integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/codes.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "base/log.h"
#include "format/package_format.h"
#include "package/causes.h"
#include "package/crc32.h"
#include "package/digest.h"
#include "package/head.h"

namespace {
// Only the number of reads depends on this size, not the result, because the CRC is carried from
// one chunk to the next: a body of 600000 bytes comes as 262144, 262144 and 75712 bytes when the
// reads are full.
const size_t CRC_BUF_LEN = 262144;

void PrintLine(const char *pszText)
{
    // Flushed at once, so the text does not wait in a full buffer when stdout is a pipe or a file.
    fputs(pszText, stdout);
    fflush(stdout);
}

// The digest the CRC check counted on its way, for the signature check of
// the same file that follows in this thread. The file is known by its
// device, inode, size and change times, taken before and after the read.
struct DigestHandOver {
    // The other two fields mean something only while this is true, so it is set last, after both
    // are filled. Thread-local storage starts zeroed, so a new thread begins with nothing held.
    bool bHeld;
    struct stat stFile;
    unsigned char aucDigest[PKG_DIGEST_LEN];
};
thread_local DigestHandOver t_stHandOver;

// A rewrite in place can keep the inode and the size, so the times are compared down to the
// nanosecond. The change time is there as well because a program can set the modification time
// back. The access time is left out, since reading the file may move it.
bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Takes the handed-over digest when it belongs to the open file.
bool TakeHandOver(int fd, unsigned char aucDigest[PKG_DIGEST_LEN])
{
    // The flag is cleared before any test, so a held digest serves one call at most, whether it
    // matches or not. A second signature check counts the file again.
    bool bHeld = t_stHandOver.bHeld;
    t_stHandOver.bHeld = false;
    struct stat st;
    // The open descriptor is examined, not the path, so the comparison is about the very file that
    // would otherwise be hashed.
    if (!bHeld || fstat(fd, &st) != 0 || !SameFile(st, t_stHandOver.stFile)) {
        return false;
    }
    memcpy(aucDigest, t_stHandOver.aucDigest, PKG_DIGEST_LEN);
    return true;
}
}  // namespace

// Moves the descriptor's file position and writes *pulCrc only on success. A file that ends at or
// before PKG_CRC_OFFSET is no error: the seek still works, the first read returns 0 and the result
// is PKG_CRC_INIT.
int UPDATE_CountCrc(int fd, uint32_t *pulCrc)
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(calloc(1, CRC_BUF_LEN)));
    if (buf.Get() == nullptr) {
        PrintLine("malloc head memery failed!\n");
        return PKG_ERR_NO_MEMORY;
    }
    if (lseek(fd, PKG_CRC_OFFSET, SEEK_SET) == (off_t)-1) {
        PrintLine("lseek packet file failed!\n");
        return PKG_ERR_SEEK;
    }
    uint32_t ulCrc = PKG_CRC_INIT;
    for (;;) {
        ssize_t n = COMM_ReadFull(fd, buf.Get(), CRC_BUF_LEN);
        if (n < 0) {
            PrintLine("read head file failed!\n");
            return PKG_ERR_READ;
        }
        if (n == 0) {
            break;
        }
        ulCrc = PKG_Crc32Update(ulCrc, buf.Get(), (size_t)n);
    }
    *pulCrc = ulCrc;
    return 0;
}

// Each sum has its own return code because the fallback can succeed for one and fail for the
// other; a caller must look at a code before using the value that goes with it.
void UPDATE_CountSums(int fd, int *piCrcRet, uint32_t *pulCrc, int *piDigestRet, unsigned char *pucDigest)
{
    PKG_SUMS_S stSums;
    if (PKG_CountSums(fd, true, true, true, &stSums) == 0) {
        *pulCrc = stSums.ulCrc;
        memcpy(pucDigest, stSums.aucDigest, PKG_DIGEST_LEN);
        *piCrcRet = 0;
        *piDigestRet = 0;
        return;
    }
    *piCrcRet = UPDATE_CountCrc(fd, pulCrc);
    *piDigestRet = PKG_CountDigest(fd, true, pucDigest);
}

int PKG_CheckCrcBeside(uint32_t ulHeadCrc, const char *pszBinFile, bool bDigest)
{
    // Dropped before the open, so that no failing return below leaves the digest of an earlier
    // package behind.
    t_stHandOver.bHeld = false;
    FdGuard fd(open(pszBinFile, O_RDONLY));
    if (!fd.Ok()) {
        // Saved first, because the log call may change errno before the cause line uses it.
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "open file %s failed!\n", pszBinFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    struct stat stBefore;
    // Without a first stat there is nothing to compare the file with afterwards, so the digest is
    // given up and the CRC check goes on alone. stBefore is read later only when bDigest is still
    // true here.
    bDigest = bDigest && fstat(fd.Get(), &stBefore) == 0;
    PKG_SUMS_S stSums;
    uint32_t ulCrc = 0;
    if (PKG_CountSums(fd.Get(), true, bDigest, true, &stSums) == 0) {
        ulCrc = stSums.ulCrc;
        struct stat stAfter;
        // A file that changed during the read does not fail the CRC check. The digest is just not
        // held, and UPDATE_CheckDigSig then counts it from the file itself.
        if (bDigest && fstat(fd.Get(), &stAfter) == 0 && SameFile(stBefore, stAfter)) {
            t_stHandOver.stFile = stAfter;
            memcpy(t_stHandOver.aucDigest, stSums.aucDigest, PKG_DIGEST_LEN);
            t_stHandOver.bHeld = true;
        }
    } else if (UPDATE_CountCrc(fd.Get(), &ulCrc) != 0) {
        // The one read failed: the CRC alone, as it always was, says why.
        ULOG(LOG_MOD_UPDATE, "Count crc failed!\n");
        return -1;
    }
    fd.Reset();
    ULOG(LOG_MOD_UPDATE, "Read head crc: %u, count file crc: %u.\n", ulHeadCrc, ulCrc);
    if (ulHeadCrc != ulCrc) {
        // The digest of a package whose CRC was refused must not stay for a later signature check.
        t_stHandOver.bHeld = false;
        return -1;
    }
    return 0;
}

int UPDATE_CheckCrc(uint32_t ulHeadCrc, const char *pszBinFile)
{
    // Every caller checks the signature next when the device has a key.
    return PKG_CheckCrcBeside(ulHeadCrc, pszBinFile, access(UPDATE_PUB_KEY_FILE, F_OK) == 0);
}

// The signature field is hashed as stored, unlike in UPDATE_CheckDigSig, so the two digests differ
// for a package whose field is not zero. The particular failure code survives only in the printed
// text; the caller gets -1.
int UPDATE_CountSha256(int fd, unsigned char *pucDigest)
{
    int iRet = PKG_CountDigest(fd, false, pucDigest);
    if (iRet != 0) {
        PrintLine(PKG_SumsFailureText(iRet));
    }
    return iRet == 0 ? 0 : -1;
}

int UPDATE_CheckDigSig(const char *pszBinFile, const char *szHeadDigSig)
{
    // Read-only: the signature field is hashed as zeros in memory, so the
    // check works on read-only media and an interrupted check cannot leave
    // the package with its signature wiped.
    FdGuard fd(open(pszBinFile, O_RDONLY));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "open packet file failed!\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    ULOG(LOG_MOD_UPDATE, "start check sha256!\n");
    unsigned char aucDigest[PKG_DIGEST_LEN];
    // Both ways give the digest with the signature field taken as zeros, so the comparison below
    // does not depend on which was used. The hand-over only saves a second read of the package.
    int iRet = TakeHandOver(fd.Get(), aucDigest) ? 0 : PKG_CountDigest(fd.Get(), true, aucDigest);
    if (iRet != 0) {
        PrintLine(PKG_SumsFailureText(iRet));
        ULOG(LOG_MOD_UPDATE, "Count 256 failed!\n");
        return -1;
    }
    // Both sides are raw bytes that may contain zeros, so they are compared by length and not as
    // text. szHeadDigSig must point to at least PKG_DIGEST_LEN bytes.
    if (memcmp(aucDigest, szHeadDigSig, PKG_DIGEST_LEN) != 0) {
        ULOG(LOG_MOD_UPDATE, "Head DigSig is not equal to DigSigResult!\n");
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "Head DigSig is equal to DigSigResult!\n");
    return 0;
}

// Recovers the digest from the signature block with the public key. pucDigSig must hold as many
// bytes as the key's modulus, and szHeadDigSig needs room for PKG_DIGEST_LEN + 1. The output is
// written only on success.
int PKG_DecryptDigSigKey(const char *pszKeyFile, const unsigned char *pucDigSig, char *szHeadDigSig)
{
    mbedtls_entropy_context stEntropy;
    mbedtls_ctr_drbg_context stDrbg;
    mbedtls_rsa_context stRsa;
    // All three contexts are initialised before the cleanup object exists, so its destructor can
    // free them on every return, even when seeding fails.
    mbedtls_entropy_init(&stEntropy);
    mbedtls_ctr_drbg_init(&stDrbg);
    mbedtls_rsa_init(&stRsa, MBEDTLS_RSA_PKCS_V15, 0);
    struct Cleanup {
        mbedtls_entropy_context *e;
        mbedtls_ctr_drbg_context *d;
        mbedtls_rsa_context *r;
        ~Cleanup()
        {
            mbedtls_rsa_free(r);
            mbedtls_ctr_drbg_free(d);
            mbedtls_entropy_free(e);
        }
    } stCleanup{&stEntropy, &stDrbg, &stRsa};

    int iRet = mbedtls_ctr_drbg_seed(&stDrbg, mbedtls_entropy_func, &stEntropy,
                                     reinterpret_cast<const unsigned char *>(PKG_DRBG_PERS), strlen(PKG_DRBG_PERS));
    if (iRet != 0) {
        printf("ctr_drbg_init failed, %d\n", iRet);
        fflush(stdout);
        return -1;
    }
    FileGuard key(fopen(pszKeyFile, "r"));
    if (!key.Ok()) {
        int iErr = errno;
        printf("open %s failed!\n", pszKeyFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszKeyFile, strerror(iErr));
        fflush(stdout);
        return -1;
    }
    // The order matters: each call takes one line of hexadecimal, the modulus first and then the
    // exponent.
    iRet = mbedtls_mpi_read_file(&stRsa.N, 16, key.Get());
    if (iRet == 0) {
        iRet = mbedtls_mpi_read_file(&stRsa.E, 16, key.Get());
    }
    key.Reset();
    if (iRet == 0) {
        // The numbers were put straight into the context, so the block length has to be set by
        // hand, rounded up to whole bytes: 2048 bits give 2055 / 8 = 256, and 2049 bits give 257.
        stRsa.len = (mbedtls_mpi_bitlen(&stRsa.N) + 7) / 8;
        // The signature field holds at most a 4096-bit block.
        iRet = (stRsa.len > PKG_DIGSIG_LEN) ? MBEDTLS_ERR_RSA_KEY_CHECK_FAILED : mbedtls_rsa_check_pubkey(&stRsa);
    }
    if (iRet != 0) {
        printf("mpi_read_file failed, %d\n!", iRet);
        fflush(stdout);
        return -1;
    }
    // The spare byte lets a payload one byte too long come back and fail the length test below;
    // the library refuses anything longer because it does not fit.
    unsigned char aucOut[PKG_DIGEST_LEN + 1];
    size_t olen = 0;
    iRet = mbedtls_rsa_pkcs1_decrypt(&stRsa, mbedtls_ctr_drbg_random, &stDrbg, MBEDTLS_RSA_PUBLIC, &olen, pucDigSig,
                                     aucOut, sizeof(aucOut));
    // Only a payload of exactly one digest is a signature of ours; a shorter
    // one would leave part of the expected digest zero.
    if (iRet == 0 && olen != PKG_DIGEST_LEN) {
        iRet = MBEDTLS_ERR_RSA_INVALID_PADDING;
    }
    if (iRet != 0) {
        printf("rsa_pkcs1_decrypt failed, %d\n", iRet);
        fflush(stdout);
        char szCause[256];
        PKG_SignatureCauseText(pucDigSig, stRsa.len, pszKeyFile, szCause, sizeof(szCause));
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
        return -1;
    }
    memcpy(szHeadDigSig, aucOut, PKG_DIGEST_LEN);
    szHeadDigSig[PKG_DIGEST_LEN] = '\0';
    return 0;
}

int UPDATE_DecryptDigSig(const unsigned char *pucDigSig, char *szHeadDigSig)
{
    return PKG_DecryptDigSigKey(UPDATE_PUB_KEY_FILE, pucDigSig, szHeadDigSig);
}
