#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/guard.h"
#include "common/text.h"
#include "update/completion.h"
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

// Writes the kept lines to a file beside the record and renames it over the
// record, so a power cut in the middle leaves the old or the new file whole.
int UPDATE_TrimRecord(const char *pszPath, int iCount)
{
    long lSkip = static_cast<long>(iCount) * RECORD_LINES - RECORD_KEEP_LINES;
    FileGuard fpIn(fopen(pszPath, "r"));
    if (!fpIn.Ok()) {
        return -1;
    }
    LineReader reader(fpIn.Get());
    for (long l = 0; l < lSkip; l++) {
        if (reader.Next() < 0) {
            return -1;
        }
    }
    char szTmp[UPDATE_PATH_LEN];
    szTmp[0] = '\0';
    if (COMM_StrAppendF(szTmp, sizeof(szTmp), "%s.trim", pszPath) != 0) {
        return -1;
    }
    FileGuard fpOut(fopen(szTmp, "w"));
    if (!fpOut.Ok()) {
        return -1;
    }
    ssize_t n;
    bool bOk = true;
    while ((n = reader.Next()) >= 0) {
        if (fwrite(reader.Text(), 1, static_cast<size_t>(n), fpOut.Get()) != static_cast<size_t>(n)) {
            bOk = false;
            break;
        }
    }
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
    return 0;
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

    int iCount = 0;
    UPDATE_CountRecord(UPDATE_RECORD_FILE, &iCount);
    if (iCount > RECORD_MAX_BEFORE) {
        UPDATE_TrimRecord(UPDATE_RECORD_FILE, iCount);
    }

    FileGuard fp(fopen(UPDATE_RECORD_FILE, "a"));
    if (!fp.Ok()) {
        printf("Open recent update log file %s failed\n", UPDATE_RECORD_FILE);
        fflush(stdout);
        return;
    }
    fprintf(fp.Get(), "Previous Verion: %s\n", szInnVer);
    fprintf(fp.Get(), "Upgraded Verion: %s\n", pszImageInnVer);
    // The date line is the one `date` would append, written here: the
    // device's date may keep time in 32 bits and print 1969 for any clock
    // after 19 January 2038.
    char szDate[64];
    if (UPDATE_FormatRecordDate(time(nullptr), szDate, sizeof(szDate)) != 0) {
        COMM_StrCopy(szDate, sizeof(szDate), "Unknown\n");
    }
    fputs(szDate, fp.Get());
    fflush(fp.Get());
}
