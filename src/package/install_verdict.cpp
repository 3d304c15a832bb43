#include "package/install_verdict.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/sha256.h>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/text.h"

// The verdict of this process: the package it verified (identity) and, once
// it changed the package itself, the seal of the bytes it left.
struct LOCAL_VERDICT_S {
    bool bVerified;
    INSTALL_VERDICT_S stSeal;
};
static LOCAL_VERDICT_S s_stLocal;

static const size_t VERDICT_CHUNK = 262144;

void INSTALL_VerdictReset()
{
    memset(&s_stLocal, 0, sizeof(s_stLocal));
}

// Identity and SHA-256 of the whole file, read through one descriptor so
// both describe the same file.
static int MeasurePackage(const char *pszBinFile, INSTALL_VERDICT_S *pstOut)
{
    memset(pstOut, 0, sizeof(*pstOut));
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return -1;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        return -1;
    }
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(VERDICT_CHUNK)));
    if (buf.Get() == nullptr) {
        return -1;
    }
    mbedtls_sha256_context ctx;
    mbedtls_sha256_init(&ctx);
    int iRet = mbedtls_sha256_starts_ret(&ctx, 0);
    uint64_t ullTotal = 0;
    while (iRet == 0) {
        ssize_t n = read(fd.Get(), buf.Get(), VERDICT_CHUNK);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            iRet = -1;
            break;
        }
        if (n == 0) {
            break;
        }
        ullTotal += static_cast<uint64_t>(n);
        iRet = mbedtls_sha256_update_ret(&ctx, buf.Get(), static_cast<size_t>(n));
    }
    if (iRet == 0) {
        iRet = mbedtls_sha256_finish_ret(&ctx, pstOut->aucSha);
    }
    mbedtls_sha256_free(&ctx);
    if (iRet != 0 || ullTotal != static_cast<uint64_t>(st.st_size)) {
        return -1;
    }
    pstOut->ullDev = static_cast<uint64_t>(st.st_dev);
    pstOut->ullIno = static_cast<uint64_t>(st.st_ino);
    pstOut->ullSize = static_cast<uint64_t>(st.st_size);
    pstOut->bSealed = true;
    return 0;
}

static bool SameSeal(const INSTALL_VERDICT_S &a, const INSTALL_VERDICT_S &b)
{
    return a.bSealed && b.bSealed && a.ullDev == b.ullDev && a.ullIno == b.ullIno && a.ullSize == b.ullSize &&
           memcmp(a.aucSha, b.aucSha, sizeof(a.aucSha)) == 0;
}

int INSTALL_VerdictFormat(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart,
                          char *szOut, unsigned long outSize)
{
    szOut[0] = '\0';
    int iRet = COMM_StrAppendF(szOut, outSize, "%ld %llu %d %" PRIu64 " %" PRIu64 " %" PRIu64 " ", lJobPid,
                               ullJobStart, pstVerdict->bSealed ? 1 : 0, pstVerdict->ullDev, pstVerdict->ullIno,
                               pstVerdict->ullSize);
    for (unsigned char uc : pstVerdict->aucSha) {
        iRet |= COMM_StrAppendF(szOut, outSize, "%02x", uc);
    }
    iRet |= COMM_StrAppend(szOut, outSize, "\n");
    return iRet == 0 ? 0 : -1;
}

int INSTALL_VerdictParse(const char *pszText, INSTALL_VERDICT_S *pstVerdict, long *plJobPid,
                         unsigned long long *pullJobStart)
{
    memset(pstVerdict, 0, sizeof(*pstVerdict));
    int iSealed = 0;
    unsigned long long ullDev = 0;
    unsigned long long ullIno = 0;
    unsigned long long ullSize = 0;
    char szHex[65] = {0};
    if (sscanf(pszText, "%ld %llu %d %llu %llu %llu %64[0-9a-f]", plJobPid, pullJobStart, &iSealed, &ullDev,
               &ullIno, &ullSize, szHex) != 7 ||
        strlen(szHex) != 64 || *plJobPid <= 1) {
        return -1;
    }
    for (size_t i = 0; i < 32; i++) {
        unsigned int uiByte = 0;
        if (sscanf(szHex + 2 * i, "%2x", &uiByte) != 1) {
            return -1;
        }
        pstVerdict->aucSha[i] = static_cast<unsigned char>(uiByte);
    }
    pstVerdict->bSealed = (iSealed == 1);
    pstVerdict->ullDev = ullDev;
    pstVerdict->ullIno = ullIno;
    pstVerdict->ullSize = ullSize;
    return 0;
}

static int ReadVerdictFile(INSTALL_VERDICT_S *pstVerdict, long *plJobPid, unsigned long long *pullJobStart)
{
    FdGuard fd(COMM_OpenJobFileRead(INSTALL_VERDICT_FILE));
    if (!fd.Ok()) {
        return -1;
    }
    char szLine[256] = {0};
    if (COMM_ReadFull(fd.Get(), szLine, sizeof(szLine) - 1) <= 0) {
        return -1;
    }
    return INSTALL_VerdictParse(szLine, pstVerdict, plJobPid, pullJobStart);
}

static int WriteVerdictFile(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart)
{
    char szLine[256];
    if (INSTALL_VerdictFormat(pstVerdict, lJobPid, ullJobStart, szLine, sizeof(szLine)) != 0) {
        return -1;
    }
    // Written beside and renamed over, so a reader never sees half a record.
    static const char *const pszTmp = INSTALL_VERDICT_FILE ".new";
    FdGuard fd(COMM_CreateJobFile(pszTmp, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok()) {
        return -1;
    }
    size_t len = strlen(szLine);
    if (write(fd.Get(), szLine, len) != static_cast<ssize_t>(len) || fsync(fd.Get()) != 0) {
        unlink(pszTmp);
        return -1;
    }
    fd.Reset();
    if (rename(pszTmp, INSTALL_VERDICT_FILE) != 0) {
        unlink(pszTmp);
        return -1;
    }
    return 0;
}

void INSTALL_VerdictOpenJob()
{
    long lPpid = 0;
    unsigned long long ullStart = 0;
    unlink(INSTALL_VERDICT_FILE);
    if (COMM_ReadProcStat(static_cast<long>(getpid()), &lPpid, &ullStart) != 0) {
        return;
    }
    INSTALL_VERDICT_S stEmpty;
    memset(&stEmpty, 0, sizeof(stEmpty));
    if (WriteVerdictFile(&stEmpty, static_cast<long>(getpid()), ullStart) != 0) {
        ULOG(LOG_MOD_UPDATE, "verdict file %s not written: %s\n", INSTALL_VERDICT_FILE, strerror(errno));
    }
}

void INSTALL_VerdictCloseJob()
{
    unlink(INSTALL_VERDICT_FILE);
}

void INSTALL_VerdictVerified(const char *pszBinFile)
{
    (void)pszBinFile;
    memset(&s_stLocal, 0, sizeof(s_stLocal));
    s_stLocal.bVerified = true;
}

int INSTALL_VerdictSeal(const char *pszBinFile)
{
    // Only a package this process verified (or accepted through a verdict)
    // can be sealed: a seal vouches for the bytes that follow from it.
    if (!s_stLocal.bVerified) {
        return -1;
    }
    INSTALL_VERDICT_S stNow;
    if (MeasurePackage(pszBinFile, &stNow) != 0) {
        s_stLocal.bVerified = false;
        return -1;
    }
    s_stLocal.stSeal = stNow;
    INSTALL_VERDICT_S stFile;
    long lJobPid = 0;
    unsigned long long ullJobStart = 0;
    if (ReadVerdictFile(&stFile, &lJobPid, &ullJobStart) == 0 && COMM_IsSelfOrAncestor(lJobPid, ullJobStart)) {
        if (WriteVerdictFile(&stNow, lJobPid, ullJobStart) != 0) {
            ULOG(LOG_MOD_UPDATE, "verdict file %s not written: %s\n", INSTALL_VERDICT_FILE, strerror(errno));
        }
    }
    return 0;
}

bool INSTALL_VerdictHolds(const char *pszBinFile)
{
    INSTALL_VERDICT_S stWant;
    bool bHave = false;
    if (s_stLocal.bVerified && s_stLocal.stSeal.bSealed) {
        stWant = s_stLocal.stSeal;
        bHave = true;
    } else {
        long lJobPid = 0;
        unsigned long long ullJobStart = 0;
        if (ReadVerdictFile(&stWant, &lJobPid, &ullJobStart) == 0 && stWant.bSealed &&
            COMM_IsSelfOrAncestor(lJobPid, ullJobStart)) {
            bHave = true;
        }
    }
    if (!bHave) {
        return false;
    }
    INSTALL_VERDICT_S stNow;
    if (MeasurePackage(pszBinFile, &stNow) != 0 || !SameSeal(stNow, stWant)) {
        return false;
    }
    // Accepted: this process now vouches for the package as well.
    s_stLocal.bVerified = true;
    s_stLocal.stSeal = stNow;
    return true;
}
