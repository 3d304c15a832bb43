// CRC of the package body and the signed digest check.
#include "package/integrity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/codes.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "base/log.h"
#include "format/package_format.h"
#include "package/causes.h"
#include "package/crc32.h"
#include "package/digest.h"
#include "package/file_proof.h"
#include "package/head.h"
#include "package/ordered_sig.h"
#include "package/rsa_pub.h"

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

// The sums known for one file as it is: counted by a check, or while the
// file was written (a download, a copy: PKG_KnowSums). A check of that
// file, unchanged (device, inode, size and change times), takes them
// instead of reading it: the signature check after the CRC check, the
// checks after a download. Sums of a file that others could change
// without moving those times (file_proof.h) serve the one check that
// follows, as the CRC check hands its digest to the signature check.
struct KnownSums {
    bool bHeld = false;
    struct stat st;
    bool bCrc = false;
    bool bDigest = false;
    PKG_SUMS_S stSums;
    bool bProvable = false;
    bool bTaken = false;
    unsigned uPassed = 0;  // the checks that passed on these bytes
};
std::mutex g_mtxKnown;
KnownSums g_stKnown;

const unsigned PASSED_CRC = 1;
const unsigned PASSED_SIG = 2;

bool TakeKnown(int fd, bool bCrc, bool bDigest, PKG_SUMS_S *pstSums)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    KnownSums &k = g_stKnown;
    if (!k.bHeld || !PKG_SameFileState(st, k.st) || (bCrc && !k.bCrc) || (bDigest && !k.bDigest) ||
        (k.bTaken && !k.bProvable)) {
        return false;
    }
    k.bTaken = true;
    *pstSums = k.stSums;
    return true;
}

void Know(const struct stat &st, const PKG_SUMS_S &stSums, bool bCrc, bool bDigest, bool bProvable)
{
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    g_stKnown = KnownSums();
    g_stKnown.bHeld = true;
    g_stKnown.st = st;
    g_stKnown.bCrc = bCrc;
    g_stKnown.bDigest = bDigest;
    g_stKnown.stSums = stSums;
    g_stKnown.bProvable = bProvable;
}

// One read of the file for the sums asked, kept for the checks that follow
// when the file did not change meanwhile. Whether only root can change it
// is judged before the read: a writer that held it then could have
// changed the bytes read without a trace.
int CountKnown(int fd, const char *pszPath, bool bCrc, bool bDigest, PKG_SUMS_S *pstSums)
{
    struct stat stBefore;
    if (fstat(fd, &stBefore) != 0) {
        return PKG_SUMS_READ;
    }
    bool bProvable = PKG_OnlyRootChanges(fd, pszPath, stBefore) && PKG_WaitPastFileTime(stBefore);
    int iRet = PKG_CountSums(fd, bCrc, bDigest, true, pstSums);
    struct stat stAfter;
    if (iRet == 0 && fstat(fd, &stAfter) == 0 && PKG_SameFileState(stBefore, stAfter)) {
        Know(stAfter, *pstSums, bCrc, bDigest, bProvable);
    }
    return iRet;
}

void NotePassed(int fd, unsigned uCheck)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    if (g_stKnown.bHeld && PKG_SameFileState(st, g_stKnown.st)) {
        g_stKnown.uPassed |= uCheck;
    }
}

void ForgetSums()
{
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    g_stKnown = KnownSums();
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

void UPDATE_CountSums(int fd, int *piCrcRet, uint32_t *pulCrc, int *piDigestRet, unsigned char *pucDigest,
                      unsigned char *pucOrdered)
{
    PKG_SUMS_S stSums;
    if (PKG_CountSums(fd, true, true, true, &stSums) == 0) {
        *pulCrc = stSums.ulCrc;
        memcpy(pucDigest, stSums.aucDigest, PKG_DIGEST_LEN);
        if (pucOrdered != nullptr) {
            memcpy(pucOrdered, stSums.aucOrdered, PKG_DIGEST_LEN);
        }
        *piCrcRet = 0;
        *piDigestRet = 0;
        return;
    }
    *piCrcRet = UPDATE_CountCrc(fd, pulCrc);
    *piDigestRet = PKG_CountDigest(fd, true, pucDigest, pucOrdered);
}

int PKG_CheckCrcBeside(uint32_t ulHeadCrc, const char *pszBinFile, bool bDigest)
{
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "open file %s failed!\n", pszBinFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    PKG_SUMS_S stSums;
    uint32_t ulCrc = 0;
    if (TakeKnown(fd.Get(), true, false, &stSums) || CountKnown(fd.Get(), pszBinFile, true, bDigest, &stSums) == 0) {
        ulCrc = stSums.ulCrc;
    } else if (UPDATE_CountCrc(fd.Get(), &ulCrc) != 0) {
        // The one read failed: the CRC alone, as it always was, says why.
        ULOG(LOG_MOD_UPDATE, "Count crc failed!\n");
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "Read head crc: %u, count file crc: %u.\n", ulHeadCrc, ulCrc);
    if (ulHeadCrc != ulCrc) {
        ForgetSums();
        return -1;
    }
    NotePassed(fd.Get(), PASSED_CRC);
    return 0;
}

bool PKG_DeviceHasKey()
{
    return access(UPDATE_PUB_KEY_FILE, F_OK) == 0;
}

int UPDATE_CheckCrc(uint32_t ulHeadCrc, const char *pszBinFile)
{
    // Every caller checks the signature next when the device has a key.
    return PKG_CheckCrcBeside(ulHeadCrc, pszBinFile, PKG_DeviceHasKey());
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

int PKG_CheckDigSigKey(const char *pszKeyFile, const char *pszBinFile, const char *szHeadDigSig, bool bFirstOnly)
{
    // Read-only: the signature field is hashed as zeros in memory, so the
    // check works on read-only media and an interrupted check cannot leave
    // the package with its signature wiped.
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "open packet file failed!\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    ULOG(LOG_MOD_UPDATE, "start check sha256!\n");
    PKG_SUMS_S stSums;
    int iRet = TakeKnown(fd.Get(), false, true, &stSums) ? 0 : CountKnown(fd.Get(), pszBinFile, false, true, &stSums);
    const unsigned char *aucDigest = stSums.aucDigest;
    const unsigned char *aucOrdered = stSums.aucOrdered;
    if (iRet != 0) {
        PrintLine(PKG_SumsFailureText(iRet));
        ULOG(LOG_MOD_UPDATE, "Count 256 failed!\n");
        return -1;
    }
    if (memcmp(aucDigest, szHeadDigSig, PKG_DIGEST_LEN) != 0) {
        ULOG(LOG_MOD_UPDATE, "Head DigSig is not equal to DigSigResult!\n");
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "Head DigSig is equal to DigSigResult!\n");

    // The chunk digest holds; the ordered signature, read from the same
    // file, binds each chunk to its place.
    unsigned char aucField[PKG_DIGSIG_LEN];
    if (COMM_PreadFull(fd.Get(), aucField, sizeof(aucField), PKG_DIGSIG_OFFSET) != (ssize_t)sizeof(aucField)) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "Failed to read TmpBuff data\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read the signature field of %s: %s\n", pszBinFile, strerror(iErr));
        return -1;
    }
    size_t ulKeyLen = 0;
    PKG_ORDERED_E enOrdered = PKG_OpenOrderedSig(pszKeyFile, aucField, aucOrdered, &ulKeyLen);
    if (PKG_JudgeOrdered(enOrdered, ulKeyLen, pszKeyFile, bFirstOnly) != 0) {
        return -1;
    }
    if (enOrdered == PKG_ORDERED_GOOD) {
        ULOG(LOG_MOD_UPDATE, "Head ordered DigSig is equal to the ordered digest!\n");
    }
    NotePassed(fd.Get(), PASSED_SIG);
    return 0;
}

int UPDATE_CheckDigSig(const char *pszBinFile, const char *szHeadDigSig)
{
    return PKG_CheckDigSigKey(UPDATE_PUB_KEY_FILE, pszBinFile, szHeadDigSig, PKG_ACCEPT_FIRST_ONLY);
}

int PKG_CheckSignatureOf(const char *pszBinFile, const char *szHeadDigSig)
{
    char szDigest[PKG_DIGEST_LEN + 1] = {0};
    if (szHeadDigSig != nullptr) {
        memcpy(szDigest, szHeadDigSig, sizeof(szDigest));
    }
    static const char aucZero[PKG_DIGEST_LEN + 1] = {0};
    if (memcmp(szDigest, aucZero, sizeof(aucZero)) == 0) {
        // A run that hands its steps over reads no signature with the head;
        // the package's own field gives it here.
        FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
        unsigned char aucDigSig[PKG_DIGSIG_LEN];
        if (!fd.Ok() || COMM_PreadFull(fd.Get(), aucDigSig, sizeof(aucDigSig), PKG_DIGSIG_OFFSET) !=
                            static_cast<ssize_t>(sizeof(aucDigSig))) {
            return -1;
        }
        fd.Reset();
        if (UPDATE_DecryptDigSig(aucDigSig, szDigest) != 0) {
            return -1;
        }
    }
    return UPDATE_CheckDigSig(pszBinFile, szDigest);
}

int PKG_DecryptDigSigKey(const char *pszKeyFile, const unsigned char *pucDigSig, char *szHeadDigSig)
{
    PkgPubKey key;
    int iRet = key.Seed();
    if (iRet != 0) {
        printf("ctr_drbg_init failed, %d\n", iRet);
        fflush(stdout);
        return -1;
    }
    FileGuard fp(fopen(pszKeyFile, "r"));
    if (!fp.Ok()) {
        int iErr = errno;
        printf("open %s failed!\n", pszKeyFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszKeyFile, strerror(iErr));
        fflush(stdout);
        return -1;
    }
    iRet = key.Read(fp.Get());
    fp.Reset();
    if (iRet != 0) {
        printf("mpi_read_file failed, %d\n!", iRet);
        fflush(stdout);
        return -1;
    }
    unsigned char aucDigest[PKG_DIGEST_LEN];
    iRet = key.Open(pucDigSig, aucDigest);
    if (iRet != 0) {
        printf("rsa_pkcs1_decrypt failed, %d\n", iRet);
        fflush(stdout);
        char szCause[256];
        PKG_SignatureCauseText(pucDigSig, key.Len(), pszKeyFile, szCause, sizeof(szCause));
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
        return -1;
    }
    memcpy(szHeadDigSig, aucDigest, PKG_DIGEST_LEN);
    szHeadDigSig[PKG_DIGEST_LEN] = '\0';
    return 0;
}

int UPDATE_DecryptDigSig(const unsigned char *pucDigSig, char *szHeadDigSig)
{
    return PKG_DecryptDigSigKey(UPDATE_PUB_KEY_FILE, pucDigSig, szHeadDigSig);
}

void PKG_KnowSums(int fd, const char *pszBinFile, const PKG_SUMS_S *pstSums)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !PKG_WaitPastFileTime(st) || fstat(fd, &st) != 0) {
        return;
    }
    Know(st, *pstSums, true, true, PKG_OnlyRootChanges(fd, pszBinFile, st));
}

bool PKG_KnownSumsOf(const char *pszBinFile, PKG_SUMS_S *pstSums)
{
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    if (!g_stKnown.bHeld || !g_stKnown.bCrc || !g_stKnown.bDigest || !PKG_SameFileState(st, g_stKnown.st)) {
        return false;
    }
    *pstSums = g_stKnown.stSums;
    return true;
}

bool PKG_JudgedFile(const char *pszBinFile, bool bCrc, bool bSig, PKG_FILE_ID_S *pstId, bool *pbProvable)
{
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        return false;
    }
    PKG_FileIdOf(st, pstId);
    if (!bCrc && !bSig) {
        // Nothing was read: what holds now is all there is to know.
        *pbProvable = PKG_OnlyRootChanges(fd.Get(), pszBinFile, st) && PKG_WaitPastFileTime(st);
        return true;
    }
    std::lock_guard<std::mutex> lock(g_mtxKnown);
    const KnownSums &k = g_stKnown;
    unsigned uWant = (bCrc ? PASSED_CRC : 0u) | (bSig ? PASSED_SIG : 0u);
    if (!k.bHeld || !PKG_SameFileState(st, k.st) || (k.uPassed & uWant) != uWant) {
        return false;
    }
    *pbProvable = k.bProvable;
    return true;
}
