#include "package/install_verdict.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/sha256.h>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/request.h"
#include "base/text.h"
#include "package/digest.h"
#include "package/integrity.h"

// The verdict of this process: the package it verified, or accepted
// through a verdict, and, once it changed the package, the seal of the
// bytes it left.
static INSTALL_VERDICT_S s_stLocal;

static const size_t LEGACY_CHUNK = 262144;

// The seal counted behind the writes (INSTALL_VerdictSealBehind): one at a
// time, on a detached thread, so that a process that ends meanwhile (a
// stalled job given up) does not wait for it.
struct SEAL_BEHIND_S {
    pthread_mutex_t mtx;
    pthread_cond_t cond;
    bool bRunning;
    char szPath[UPDATE_PATH_LEN];
};
static SEAL_BEHIND_S s_stBehind = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false, {0}};

static void WaitSeal()
{
    pthread_mutex_lock(&s_stBehind.mtx);
    while (s_stBehind.bRunning) {
        pthread_cond_wait(&s_stBehind.cond, &s_stBehind.mtx);
    }
    pthread_mutex_unlock(&s_stBehind.mtx);
}

void INSTALL_VerdictReset()
{
    WaitSeal();
    memset(&s_stLocal, 0, sizeof(s_stLocal));
}

// The whole file's SHA-256 and identity, read through one descriptor: the
// seal of tools that keep no more than that, for a job of such a tool.
static int LegacyMeasure(const char *pszBinFile, INSTALL_VERDICT_S *pstOut)
{
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return -1;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        return -1;
    }
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(LEGACY_CHUNK)));
    if (buf.Get() == nullptr) {
        return -1;
    }
    mbedtls_sha256_context ctx;
    mbedtls_sha256_init(&ctx);
    int iRet = mbedtls_sha256_starts_ret(&ctx, 0);
    uint64_t ullTotal = 0;
    while (iRet == 0) {
        ssize_t n = read(fd.Get(), buf.Get(), LEGACY_CHUNK);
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
    PKG_FileIdOf(st, &pstOut->stId);
    pstOut->bSealed = true;
    return 0;
}

// The seal of the file as it is: its ordered digest, counted on all cores,
// its identity, and whether only root can change it, judged before the
// read (a writer that held it then could have changed what was read).
static int MeasureSeal(const char *pszBinFile, INSTALL_VERDICT_S *pstOut, unsigned uThreads = 0)
{
    memset(pstOut, 0, sizeof(*pstOut));
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    struct stat stBefore;
    if (!fd.Ok() || fstat(fd.Get(), &stBefore) != 0) {
        return -1;
    }
    bool bProvable = PKG_OnlyRootChanges(fd.Get(), pszBinFile, stBefore) && PKG_WaitPastFileTime(stBefore);
    PKG_SUMS_S stSums;
    struct stat stAfter;
    int iSums = (uThreads == 0) ? PKG_CountSums(fd.Get(), false, true, false, &stSums)
                                : PKG_CountSumsOn(fd.Get(), false, true, false, uThreads, &stSums);
    if (iSums != 0 || fstat(fd.Get(), &stAfter) != 0 ||
        !PKG_SameFileState(stBefore, stAfter)) {
        return -1;
    }
    PKG_FileIdOf(stBefore, &pstOut->stId);
    pstOut->bTwo = true;
    pstOut->iState = INSTALL_VERDICT_SEALED;
    pstOut->bProvable = bProvable;
    memcpy(pstOut->aucDigest, stSums.aucOrdered, sizeof(pstOut->aucDigest));
    return 0;
}

static void AppendHex(char *szOut, unsigned long outSize, const unsigned char *puc, size_t len, int *piRet)
{
    for (size_t i = 0; i < len; i++) {
        *piRet |= COMM_StrAppendF(szOut, outSize, "%02x", puc[i]);
    }
}

static int ParseHex(const char *pszHex, unsigned char *puc, size_t len)
{
    if (strlen(pszHex) != 2 * len) {
        return -1;
    }
    for (size_t i = 0; i < len; i++) {
        unsigned int uiByte = 0;
        if (sscanf(pszHex + 2 * i, "%2x", &uiByte) != 1) {
            return -1;
        }
        puc[i] = static_cast<unsigned char>(uiByte);
    }
    return 0;
}

int INSTALL_VerdictFormat(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart,
                          char *szOut, unsigned long outSize)
{
    szOut[0] = '\0';
    const PKG_FILE_ID_S &stId = pstVerdict->stId;
    int iRet = COMM_StrAppendF(szOut, outSize, "%ld %llu %d %" PRIu64 " %" PRIu64 " %" PRIu64 " ", lJobPid,
                               ullJobStart, pstVerdict->bSealed ? 1 : 0, stId.ullDev, stId.ullIno, stId.ullSize);
    AppendHex(szOut, outSize, pstVerdict->aucSha, sizeof(pstVerdict->aucSha), &iRet);
    if (pstVerdict->bTwo) {
        iRet |= COMM_StrAppendF(szOut, outSize, " v2 %d %d %" PRId64 " %" PRId64 " ", pstVerdict->iState,
                                pstVerdict->bProvable ? 1 : 0, stId.llMtimeSec, stId.llMtimeNsec);
        AppendHex(szOut, outSize, pstVerdict->aucDigest, sizeof(pstVerdict->aucDigest), &iRet);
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
    int iEnd = 0;
    if (sscanf(pszText, "%ld %llu %d %llu %llu %llu %64[0-9a-f]%n", plJobPid, pullJobStart, &iSealed, &ullDev,
               &ullIno, &ullSize, szHex, &iEnd) != 7 ||
        *plJobPid <= 1 || ParseHex(szHex, pstVerdict->aucSha, sizeof(pstVerdict->aucSha)) != 0) {
        return -1;
    }
    pstVerdict->bSealed = (iSealed == 1);
    pstVerdict->stId.ullDev = ullDev;
    pstVerdict->stId.ullIno = ullIno;
    pstVerdict->stId.ullSize = ullSize;
    // This tool's part: all of it, or none.
    int iState = 0;
    int iProvable = 0;
    long long llSec = 0;
    long long llNsec = 0;
    char szDigest[65] = {0};
    const char *pszTwo = pszText + iEnd;
    if (strncmp(pszTwo, " v2 ", 4) == 0) {
        if (sscanf(pszTwo, " v2 %d %d %lld %lld %64[0-9a-f]", &iState, &iProvable, &llSec, &llNsec, szDigest) != 5 ||
            iState < INSTALL_VERDICT_NONE || iState > INSTALL_VERDICT_SEALED ||
            ParseHex(szDigest, pstVerdict->aucDigest, sizeof(pstVerdict->aucDigest)) != 0) {
            return -1;
        }
        pstVerdict->bTwo = true;
        pstVerdict->iState = iState;
        pstVerdict->bProvable = (iProvable == 1);
        pstVerdict->stId.llMtimeSec = llSec;
        pstVerdict->stId.llMtimeNsec = llNsec;
    }
    return 0;
}

static int ReadVerdictFile(INSTALL_VERDICT_S *pstVerdict, long *plJobPid, unsigned long long *pullJobStart)
{
    FdGuard fd(COMM_OpenJobFileRead(INSTALL_VERDICT_FILE));
    if (!fd.Ok()) {
        return -1;
    }
    char szLine[512] = {0};
    if (COMM_ReadFull(fd.Get(), szLine, sizeof(szLine) - 1) <= 0) {
        return -1;
    }
    return INSTALL_VerdictParse(szLine, pstVerdict, plJobPid, pullJobStart);
}

// The verdict file of the job this process works for (itself or a waiting
// ancestor); -1 when there is none.
static int ReadJobVerdict(INSTALL_VERDICT_S *pstVerdict, long *plJobPid, unsigned long long *pullJobStart)
{
    if (ReadVerdictFile(pstVerdict, plJobPid, pullJobStart) != 0 || !COMM_IsSelfOrAncestor(*plJobPid, *pullJobStart)) {
        return -1;
    }
    return 0;
}

static int WriteVerdictFile(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart)
{
    char szLine[512];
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

static void WriteOrSay(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart)
{
    if (WriteVerdictFile(pstVerdict, lJobPid, ullJobStart) != 0) {
        ULOG(LOG_MOD_UPDATE, "verdict file %s not written: %s\n", INSTALL_VERDICT_FILE, strerror(errno));
    }
}

void INSTALL_VerdictOpenJob()
{
    WaitSeal();
    long lPpid = 0;
    unsigned long long ullStart = 0;
    unlink(INSTALL_VERDICT_FILE);
    if (COMM_ReadProcStat(static_cast<long>(getpid()), &lPpid, &ullStart) != 0) {
        return;
    }
    // The part of this tool says that the job reads it; a verdict this
    // process has already is handed on with it.
    INSTALL_VERDICT_S stRecord = s_stLocal;
    stRecord.bTwo = true;
    WriteOrSay(&stRecord, static_cast<long>(getpid()), ullStart);
}

void INSTALL_VerdictCloseJob()
{
    WaitSeal();
    unlink(INSTALL_VERDICT_FILE);
}

void INSTALL_VerdictVerified(const char *pszBinFile, bool bCrc, bool bSig)
{
    WaitSeal();
    memset(&s_stLocal, 0, sizeof(s_stLocal));
    s_stLocal.bTwo = true;
    s_stLocal.iState = INSTALL_VERDICT_VERIFIED;
    PKG_FILE_ID_S stId;
    bool bProvable = false;
    if (PKG_JudgedFile(pszBinFile, bCrc, bSig, &stId, &bProvable)) {
        s_stLocal.stId = stId;
        s_stLocal.bProvable = bProvable;
    }
    // The job hands its verdict to the tools it starts. A tool started by
    // the job keeps its own: the job's record says what the job reads.
    INSTALL_VERDICT_S stFile;
    long lJobPid = 0;
    unsigned long long ullJobStart = 0;
    if (ReadJobVerdict(&stFile, &lJobPid, &ullJobStart) == 0 && lJobPid == static_cast<long>(getpid())) {
        WriteOrSay(&s_stLocal, lJobPid, ullJobStart);
    }
}

static int SealNow(const char *pszBinFile, unsigned uThreads)
{
    // Only a package this process verified (or accepted through a verdict)
    // can be sealed: a seal vouches for the bytes that follow from it.
    if (s_stLocal.iState == INSTALL_VERDICT_NONE && !s_stLocal.bSealed) {
        return -1;
    }
    INSTALL_VERDICT_S stNow;
    if (MeasureSeal(pszBinFile, &stNow, uThreads) != 0) {
        memset(&s_stLocal, 0, sizeof(s_stLocal));
        return -1;
    }
    INSTALL_VERDICT_S stFile;
    long lJobPid = 0;
    unsigned long long ullJobStart = 0;
    if (ReadJobVerdict(&stFile, &lJobPid, &ullJobStart) == 0) {
        // A job of an older tool reads the whole file's SHA-256 alone: it
        // gets that too (one more read, on one core, as that tool pays).
        if ((!stFile.bTwo || stFile.bSealed) && LegacyMeasure(pszBinFile, &stNow) != 0) {
            memset(&s_stLocal, 0, sizeof(s_stLocal));
            return -1;
        }
        WriteOrSay(&stNow, lJobPid, ullJobStart);
    }
    s_stLocal = stNow;
    return 0;
}

int INSTALL_VerdictSeal(const char *pszBinFile)
{
    WaitSeal();
    return SealNow(pszBinFile, 0);
}

static void *SealThread(void *)
{
    // The cores but one: the step's writer runs beside the seal.
    unsigned uThreads = PKG_DigestThreads(INT64_MAX);
    uThreads = (uThreads > 1) ? uThreads - 1 : 1;
    if (SealNow(s_stBehind.szPath, uThreads) == 0) {
        ULOG(LOG_MOD_UPDATE, "decrypted package %s sealed.\n", s_stBehind.szPath);
    }
    pthread_mutex_lock(&s_stBehind.mtx);
    s_stBehind.bRunning = false;
    pthread_cond_broadcast(&s_stBehind.cond);
    pthread_mutex_unlock(&s_stBehind.mtx);
    return nullptr;
}

void INSTALL_VerdictSealBehind(const char *pszBinFile)
{
    WaitSeal();
    COMM_StrCopy(s_stBehind.szPath, sizeof(s_stBehind.szPath), pszBinFile);
    pthread_attr_t stAttr;
    pthread_t tid;
    bool bStarted = false;
    pthread_mutex_lock(&s_stBehind.mtx);
    s_stBehind.bRunning = true;
    pthread_mutex_unlock(&s_stBehind.mtx);
    if (pthread_attr_init(&stAttr) == 0) {
        bStarted = pthread_attr_setdetachstate(&stAttr, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_create(&tid, &stAttr, SealThread, nullptr) == 0;
        pthread_attr_destroy(&stAttr);
    }
    if (!bStarted) {
        pthread_mutex_lock(&s_stBehind.mtx);
        s_stBehind.bRunning = false;
        pthread_mutex_unlock(&s_stBehind.mtx);
        if (SealNow(pszBinFile, 0) == 0) {
            ULOG(LOG_MOD_UPDATE, "decrypted package %s sealed.\n", pszBinFile);
        }
    }
}

void INSTALL_VerdictWait()
{
    WaitSeal();
}

// Whether the package open at fd (status st) is the file of the verdict,
// known unchanged by its identity alone.
static bool HoldsByIdentity(const INSTALL_VERDICT_S &stWant, int fd, const char *pszBinFile, const struct stat &st)
{
    if (!stWant.bTwo || stWant.iState == INSTALL_VERDICT_NONE || !stWant.bProvable) {
        return false;
    }
    PKG_FILE_ID_S stNow;
    PKG_FileIdOf(st, &stNow);
    return PKG_SameFileId(stNow, stWant.stId) && PKG_OnlyRootChanges(fd, pszBinFile, st);
}

static bool SameFileOf(const PKG_FILE_ID_S &a, const PKG_FILE_ID_S &b)
{
    return a.ullDev == b.ullDev && a.ullIno == b.ullIno && a.ullSize == b.ullSize;
}

// Whether the package read again holds the sealed bytes of the verdict.
static bool HoldsByHash(const INSTALL_VERDICT_S &stWant, const char *pszBinFile, INSTALL_VERDICT_S *pstNow)
{
    if (stWant.bTwo && stWant.iState == INSTALL_VERDICT_SEALED) {
        return MeasureSeal(pszBinFile, pstNow) == 0 && SameFileOf(pstNow->stId, stWant.stId) &&
               memcmp(pstNow->aucDigest, stWant.aucDigest, sizeof(stWant.aucDigest)) == 0;
    }
    if (stWant.bSealed) {
        memset(pstNow, 0, sizeof(*pstNow));
        return LegacyMeasure(pszBinFile, pstNow) == 0 && SameFileOf(pstNow->stId, stWant.stId) &&
               memcmp(pstNow->aucSha, stWant.aucSha, sizeof(stWant.aucSha)) == 0;
    }
    return false;
}

bool INSTALL_VerdictHolds(const char *pszBinFile)
{
    WaitSeal();
    // This process's verdict first, then the one the job keeps for its tools.
    INSTALL_VERDICT_S astWant[2];
    size_t ulWant = 0;
    if (s_stLocal.iState != INSTALL_VERDICT_NONE || s_stLocal.bSealed) {
        astWant[ulWant++] = s_stLocal;
    }
    long lJobPid = 0;
    unsigned long long ullJobStart = 0;
    if (ReadJobVerdict(&astWant[ulWant], &lJobPid, &ullJobStart) == 0 &&
        (astWant[ulWant].iState != INSTALL_VERDICT_NONE || astWant[ulWant].bSealed)) {
        ulWant++;
    }
    if (ulWant == 0) {
        return false;
    }
    {
        FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
            return false;
        }
        for (size_t i = 0; i < ulWant; i++) {
            if (HoldsByIdentity(astWant[i], fd.Get(), pszBinFile, st)) {
                ULOG(LOG_MOD_UPDATE, "package %s unchanged since this update %s it: not read again.\n", pszBinFile,
                     astWant[i].iState == INSTALL_VERDICT_SEALED ? "sealed" : "checked");
                s_stLocal = astWant[i];
                return true;
            }
        }
    }
    for (size_t i = 0; i < ulWant; i++) {
        INSTALL_VERDICT_S stNow;
        if (HoldsByHash(astWant[i], pszBinFile, &stNow)) {
            ULOG(LOG_MOD_UPDATE, "package %s read again: the bytes this update sealed.\n", pszBinFile);
            // Accepted: this process now vouches for the package as well.
            s_stLocal = stNow;
            if (!stNow.bTwo) {
                s_stLocal.iState = INSTALL_VERDICT_NONE;
            }
            return true;
        }
    }
    return false;
}
