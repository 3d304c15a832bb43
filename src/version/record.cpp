#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/guard.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/request.h"
#include "base/text.h"
#include "version/record.h"
#include "version/version.h"

#define RECORD_LINES 3
#define RECORD_KEEP_LINES 27   // 9 records, so the new one makes 10
#define RECORD_MAX_BEFORE 9

static const char *const RECORD_WORD = "Previous";
// The line `date` prints by default, in the C locale.
static const char *const RECORD_DATE_FORMAT = "%a %b %e %H:%M:%S %Z %Y\n";
static const char *const VERSION_UNKNOWN = "Unknown";

// Lines of any length are read whole, so a long line never reads as two.
class LineReader {
public:
    explicit LineReader(FILE *fp) : m_fp(fp) {}
    ~LineReader() { free(m_psz); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // Length of the next line with its line end, or -1 at the end.
    ssize_t Next() { return getline(&m_psz, &m_size, m_fp); }
    const char *Text() const { return m_psz; }

private:
    FILE *m_fp;
    char *m_psz = nullptr;
    size_t m_size = 0;
};

int UPDATE_CountRecord(const char *pszPath, int *piCount)
{
    FileGuard fp(fopen(pszPath, "r"));
    if (!fp.Ok()) {
        return -1;
    }
    LineReader reader(fp.Get());
    int iCount = 0;
    while (reader.Next() >= 0) {
        for (const char *p = strstr(reader.Text(), RECORD_WORD); p != nullptr; p = strstr(p + 1, RECORD_WORD)) {
            iCount++;
        }
    }
    *piCount = iCount;
    return 0;
}

#define COPY_SHORT 1

// Copies the lines of fpIn after the first lSkip into fpOut: 0, COPY_SHORT
// when the input ends within the skipped lines (nothing written), -1 when a
// write fails.
static int CopyAfter(FILE *fpIn, FILE *fpOut, long lSkip)
{
    LineReader reader(fpIn);
    for (long l = 0; l < lSkip; l++) {
        if (reader.Next() < 0) {
            return COPY_SHORT;
        }
    }
    ssize_t n;
    while ((n = reader.Next()) >= 0) {
        if (fwrite(reader.Text(), 1, static_cast<size_t>(n), fpOut) != static_cast<size_t>(n)) {
            return -1;
        }
    }
    return 0;
}

// The directory entry of a rename is on flash only once its directory is
// flushed as well.
static void SyncDir(const char *pszPath)
{
    char szDir[UPDATE_PATH_LEN];
    COMM_StrCopy(szDir, sizeof(szDir), pszPath);
    char *pszSlash = strrchr(szDir, '/');
    if (pszSlash == nullptr) {
        COMM_StrCopy(szDir, sizeof(szDir), ".");
    } else if (pszSlash == szDir) {
        szDir[1] = '\0';
    } else {
        *pszSlash = '\0';
    }
    FdGuard fd(open(szDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Ok()) {
        fsync(fd.Get());
    }
}

// Replaces pszPath by the file the caller wrote to szTmp (open as fpOut):
// flushed to storage, then renamed over, so a power cut leaves either the
// old file or the new one, never a part of either.
static int CommitFile(FileGuard &fpOut, const char *szTmp, const char *pszPath, bool bOk)
{
    if (bOk && (fflush(fpOut.Get()) != 0 || fsync(fileno(fpOut.Get())) != 0)) {
        bOk = false;
    }
    if (fpOut.Close() != 0) {
        bOk = false;
    }
    if (!bOk || rename(szTmp, pszPath) != 0) {
        unlink(szTmp);
        return -1;
    }
    SyncDir(pszPath);
    return 0;
}

static int TmpPath(const char *pszPath, const char *pszSuffix, char *szTmp, size_t size)
{
    szTmp[0] = '\0';
    return COMM_StrAppendF(szTmp, size, "%s%s", pszPath, pszSuffix);
}

int UPDATE_TrimRecord(const char *pszPath, int iCount)
{
    long lSkip = static_cast<long>(iCount) * RECORD_LINES - RECORD_KEEP_LINES;
    FileGuard fpIn(fopen(pszPath, "r"));
    if (!fpIn.Ok()) {
        return -1;
    }
    char szTmp[UPDATE_PATH_LEN];
    if (TmpPath(pszPath, ".trim", szTmp, sizeof(szTmp)) != 0) {
        return -1;
    }
    FileGuard fpOut(fopen(szTmp, "w"));
    if (!fpOut.Ok()) {
        return -1;
    }
    // The file ending within the skipped lines changes nothing.
    int iCopy = CopyAfter(fpIn.Get(), fpOut.Get(), lSkip);
    if (iCopy == COPY_SHORT) {
        fpOut.Reset();
        unlink(szTmp);
        return -1;
    }
    return CommitFile(fpOut, szTmp, pszPath, iCopy == 0);
}

int UPDATE_AppendRecord(const char *pszPath, const char *pszPrevVer, const char *pszNewVer,
                        const char *pszDateLine)
{
    int iCount = 0;
    UPDATE_CountRecord(pszPath, &iCount);
    // Nine records are kept before the new one; a file that holds the word
    // more often than it has record lines is kept whole.
    long lSkip = (iCount > RECORD_MAX_BEFORE) ? static_cast<long>(iCount) * RECORD_LINES - RECORD_KEEP_LINES : 0;
    char szTmp[UPDATE_PATH_LEN];
    if (TmpPath(pszPath, ".new", szTmp, sizeof(szTmp)) != 0) {
        return -1;
    }
    FileGuard fpOut(fopen(szTmp, "w"));
    if (!fpOut.Ok()) {
        return -1;
    }
    bool bOk = true;
    FileGuard fpIn(fopen(pszPath, "r"));
    if (fpIn.Ok()) {
        int iCopy = CopyAfter(fpIn.Get(), fpOut.Get(), lSkip);
        if (iCopy == COPY_SHORT) {
            rewind(fpIn.Get());
            iCopy = CopyAfter(fpIn.Get(), fpOut.Get(), 0);
        }
        bOk = (iCopy == 0);
        fpIn.Reset();
    }
    bOk = bOk && fprintf(fpOut.Get(), "Previous Verion: %s\n", pszPrevVer) > 0;
    bOk = bOk && fprintf(fpOut.Get(), "Upgraded Verion: %s\n", pszNewVer) > 0;
    if (bOk && pszDateLine != nullptr && pszDateLine[0] != '\0') {
        size_t len = strlen(pszDateLine);
        bOk = fputs(pszDateLine, fpOut.Get()) >= 0 && (pszDateLine[len - 1] == '\n' || fputc('\n', fpOut.Get()) != EOF);
    }
    return CommitFile(fpOut, szTmp, pszPath, bOk);
}

int UPDATE_FormatRecordDate(time_t tNow, char *buf, size_t size)
{
    struct tm tmNow;
    if (size > 0) {
        buf[0] = '\0';
    }
    if (localtime_r(&tNow, &tmNow) == nullptr) {
        return -1;
    }
    return strftime(buf, size, RECORD_DATE_FORMAT, &tmNow) == 0 ? -1 : 0;
}

void UPDATE_WriteRecord(const char *pszImageInnVer)
{
    char szPubVer[128];
    char szNewVer[128];
    char szInnVer[128];
    char szBuildDate[11];
    char szBuildTime[9];
    COMM_StrCopy(szPubVer, sizeof(szPubVer), VERSION_UNKNOWN);
    COMM_StrCopy(szNewVer, sizeof(szNewVer), VERSION_UNKNOWN);
    COMM_StrCopy(szInnVer, sizeof(szInnVer), VERSION_UNKNOWN);
    COMM_StrCopy(szBuildDate, sizeof(szBuildDate), VERSION_UNKNOWN);
    COMM_StrCopy(szBuildTime, sizeof(szBuildTime), VERSION_UNKNOWN);
    UPDATE_GetCurrentVersion(szPubVer, szNewVer, szInnVer, szBuildDate, szBuildTime);

    // The date line is the one `date` would append, written here: the
    // device's date may keep time in 32 bits and print 1969 for any clock
    // after 19 January 2038. It goes into the new file with the two version
    // lines, so the record reaches flash in one rename.
    char szDate[64];
    if (UPDATE_FormatRecordDate(time(nullptr), szDate, sizeof(szDate)) != 0) {
        COMM_StrCopy(szDate, sizeof(szDate), "Unknown\n");
    }
    if (UPDATE_AppendRecord(UPDATE_RECORD_FILE, szInnVer, pszImageInnVer, szDate) != 0) {
        int iErr = errno;
        printf("Open recent update log file %s failed\n", UPDATE_RECORD_FILE);
        fflush(stdout);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %s: %s\n", UPDATE_RECORD_FILE, strerror(iErr));
    }
}

int UPDATE_RecordByJobEntry(char *szEntry, size_t size)
{
    long lPpid = 0;
    unsigned long long ullStart = 0;
    long lPid = static_cast<long>(getpid());
    szEntry[0] = '\0';
    if (COMM_ReadProcStat(lPid, &lPpid, &ullStart) != 0) {
        return -1;
    }
    return COMM_StrAppendF(szEntry, size, "%s=%ld %llu", UPDATE_RECORD_BY_JOB_ENV, lPid, ullStart);
}

bool UPDATE_RecordLeftToJob()
{
    const char *pszValue = getenv(UPDATE_RECORD_BY_JOB_ENV);
    long lPid = 0;
    unsigned long long ullStart = 0;
    // A value that names no waiting ancestor (left in an operator's shell,
    // or its job is gone) leaves the record to this process as usual.
    if (pszValue == nullptr || sscanf(pszValue, "%ld %llu", &lPid, &ullStart) != 2 || lPid <= 1 ||
        lPid == static_cast<long>(getpid())) {
        return false;
    }
    return COMM_IsSelfOrAncestor(lPid, ullStart);
}

void UPDATE_StampRecord(const char *pszPath, UPDATE_RECORD_STAMP_S *pstStamp)
{
    memset(pstStamp, 0, sizeof(*pstStamp));
    struct stat st;
    if (stat(pszPath, &st) != 0) {
        return;
    }
    pstStamp->bExists = true;
    pstStamp->ullIno = static_cast<unsigned long long>(st.st_ino);
    pstStamp->llSize = static_cast<long long>(st.st_size);
    pstStamp->llMtimeSec = static_cast<long long>(st.st_mtim.tv_sec);
    pstStamp->mtimeNsec = st.st_mtim.tv_nsec;
}

bool UPDATE_SameRecordStamp(const UPDATE_RECORD_STAMP_S *a, const UPDATE_RECORD_STAMP_S *b)
{
    return a->bExists == b->bExists && a->ullIno == b->ullIno && a->llSize == b->llSize &&
           a->llMtimeSec == b->llMtimeSec && a->mtimeNsec == b->mtimeNsec;
}
