// HTTP(S) download of "/tmp/Program.bin". A pass that stalls after bringing
// data is resumed from what is on disk; every other failure ends the
// download and removes the partial file.
#define CURL_DISABLE_DEPRECATION  // the double-valued progress and size calls
#include "fetch/fetch_http.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/status.h"
#include "base/text.h"
#include "fetch/curl_api.h"
#include "fetch/fetch.h"
#include "fetch/retry.h"

namespace {

// After a pass ended with a write error: how far the package got and the
// room left on its file system, so that a full /tmp says so.
void WriteErrorCause(FILE *fp)
{
    struct stat st;
    struct statvfs vfs;
    if (fstat(fileno(fp), &st) != 0 || fstatvfs(fileno(fp), &vfs) != 0) {
        int iErr = errno;
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read the size and free space of %s: %s\n", UPDATE_PACKAGE_PATH,
                       strerror(iErr));
        return;
    }
    unsigned long long ullFree = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    unsigned long long ullSize = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
    ULOG_CAUSE(LOG_MOD_UPDATE, "writing %s failed at %lld bytes; its file system has %llu bytes free of %llu\n",
               UPDATE_PACKAGE_PATH, static_cast<long long>(st.st_size), ullFree, ullSize);
}

const long HTTP_LOW_SPEED_LIMIT = 1;  // bytes per second ...
const long HTTP_LOW_SPEED_TIME = 30;  // ... for this many seconds
const long HTTP_MAX_REDIRS = 3;
const long HTTP_OK = 200;
const long HTTP_PARTIAL = 206;
const useconds_t HTTP_CHUNK_PAUSE_US = 1000;
const char *const HTTP_CLEANUP_CMD = "rm -rf /tmp/Program.bin /tmp/download_stat.log";
// Handed to the progress callback, which ignores it.
const char HTTP_PROGRESS_TAG[] = "update";

void SetStat(uint32_t ulStat)
{
    pthread_mutex_lock(&g_StatusMutex);
    g_stDownloadStat.Stat = ulStat;
    pthread_mutex_unlock(&g_StatusMutex);
}

// A double byte count from the library; -1 (its "unknown") for anything
// that is no count.
int64_t ByteCount(double d)
{
    if (!(d >= 0)) {
        return -1;
    }
    if (d >= 9.0e18) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(d);
}

class CurlGuard {
public:
    CurlGuard(const CURL_API_S *pstApi, CURL *p) : m_pstApi(pstApi), m_p(p) {}
    ~CurlGuard() { Reset(); }
    CurlGuard(const CurlGuard &) = delete;
    CurlGuard &operator=(const CurlGuard &) = delete;
    CURL *Get() const { return m_p; }
    void Reset()
    {
        if (m_p != nullptr) {
            m_pstApi->pfEasyCleanup(m_p);
        }
        m_p = nullptr;
    }

private:
    const CURL_API_S *m_pstApi;
    CURL *m_p;
};

long long MonotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec);
}

void SleepSeconds(unsigned uSeconds)
{
    struct timespec ts = {static_cast<time_t>(uSeconds), 0};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The jitter of the retry waits: devices that lost the same server must not
// come back in step.
double Jitter()
{
    static unsigned s_uSeed = static_cast<unsigned>(MonotonicSeconds()) ^ (static_cast<unsigned>(getpid()) << 8);
    return static_cast<double>(rand_r(&s_uSeed) % 1000) / 1000.0;
}

}  // namespace

uint64_t FETCH_HttpResumeOffset(uint64_t ullSoFar, double dReceived)
{
    int64_t llReceived = ByteCount(dReceived);
    return llReceived > 0 ? ullSoFar + static_cast<uint64_t>(llReceived) : ullSoFar;
}

void FETCH_HttpSetResume(const CURL_API_S *pstApi, CURL *pHandle, uint64_t ullFrom)
{
    // The large form: a long is 32-bit on the device.
    pstApi->pfEasySetopt(pHandle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(ullFrom));
}

bool FETCH_HttpPassResumes(int iResult, double dReceived, double dLength)
{
    // Only a stall that brought data is worth another pass.
    int64_t llReceived = ByteCount(dReceived);
    return iResult == CURLE_OPERATION_TIMEDOUT && llReceived >= 1 && llReceived != ByteCount(dLength);
}

bool FETCH_HttpLengthOk(double dLength)
{
    return ByteCount(dLength) >= FETCH_HTTP_MIN_SIZE;
}

double FETCH_HttpWholeLength(uint64_t ullPassFrom, long lResponse, double dLength)
{
    // A resumed pass announces only the rest; the package is what was on
    // disk before it plus that rest. Any other answer (a 404 page after a
    // resume, say) is judged by its own length, as a fresh pass is.
    if (ullPassFrom == 0 || lResponse != HTTP_PARTIAL || ByteCount(dLength) < 0) {
        return dLength;
    }
    return static_cast<double>(ullPassFrom) + dLength;
}

void FETCH_HttpCauseText(int iCode, const char *pszCurlText, long lOsErrno, char *szOut, size_t size)
{
    if (size == 0) {
        return;
    }
    int n = snprintf(szOut, size, "curl error %d: %s", iCode,
                     (pszCurlText != nullptr && pszCurlText[0] != '\0') ? pszCurlText : "no text for this code");
    if (lOsErrno > 0 && n >= 0 && static_cast<size_t>(n) < size) {
        snprintf(szOut + n, size - static_cast<size_t>(n), " (%s)", strerror(static_cast<int>(lOsErrno)));
    }
}

void FETCH_FailureTail()
{
    ULOG_ECHO(LOG_MOD_UPDATE, "download version failed.\n");
    ULOG_ECHO(LOG_MOD_UPDATE, "Get remote bin file failed.\n");
}

size_t UPDATE_HttpWriteData(void *pData, size_t size, size_t count, void *pFile)
{
    FILE *fp = static_cast<FILE *>(pFile);
    // The stream is unbuffered from its opening on; the flush keeps the file
    // on disk as long as the data received even so.
    size_t n = fwrite(pData, size, count, fp);
    fflush(fp);
    usleep(HTTP_CHUNK_PAUSE_US);
    return n;
}

int FETCH_HttpGet(const char *pszUrl)
{
    return FETCH_HttpGetWith(pszUrl, FETCH_BuildRetry());
}

int FETCH_HttpGetWith(const char *pszUrl, const FETCH_RETRY_S *pstRetry)
{
    if (access(UPDATE_PACKAGE_PATH, F_OK) == 0) {
        return 0;
    }
    int iRet = UPDATE_InitDownloadStat();
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "failed to init download stat\n");
        printf("failed to init download stat");
        fflush(stdout);
        FETCH_FailureTail();
        return iRet;
    }
    char szUrl[UPDATE_URL_LEN];
    COMM_StrCopy(szUrl, sizeof(szUrl), pszUrl);
    pthread_mutex_lock(&g_StatusMutex);
    COMM_StrCopy(g_stDownloadStat.szUrl, sizeof(g_stDownloadStat.szUrl), szUrl);
    COMM_StrCopy(g_stDownloadStat.szOutFile, sizeof(g_stDownloadStat.szOutFile), UPDATE_PACKAGE_PATH);
    pthread_mutex_unlock(&g_StatusMutex);

    FileGuard file(fopen(UPDATE_PACKAGE_PATH, "w+b"));
    if (!file.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Fail to open file\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", UPDATE_PACKAGE_PATH, strerror(iErr));
        FETCH_FailureTail();
        return -1;
    }
    setvbuf(file.Get(), nullptr, _IONBF, 0);
    const CURL_API_S *api = FETCH_CurlApi();
    CurlGuard curl(api, (api != nullptr) ? api->pfEasyInit() : nullptr);
    if (curl.Get() == nullptr) {
        file.Close();
        ULOG(LOG_MOD_UPDATE, "NULL pointer\n");
        printf("NULL pointer");
        fflush(stdout);
        FETCH_FailureTail();
        return -1;
    }
    CURL *h = curl.Get();
    api->pfEasySetopt(h, CURLOPT_URL, szUrl);
    api->pfEasySetopt(h, CURLOPT_WRITEFUNCTION, UPDATE_HttpWriteData);
    api->pfEasySetopt(h, CURLOPT_NOSIGNAL, 1L);
    api->pfEasySetopt(h, CURLOPT_LOW_SPEED_LIMIT, HTTP_LOW_SPEED_LIMIT);
    api->pfEasySetopt(h, CURLOPT_LOW_SPEED_TIME, HTTP_LOW_SPEED_TIME);
    api->pfEasySetopt(h, CURLOPT_WRITEDATA, file.Get());
    api->pfEasySetopt(h, CURLOPT_NOPROGRESS, 0L);
    api->pfEasySetopt(h, CURLOPT_PROGRESSFUNCTION, UPDATE_HttpProgress);
    api->pfEasySetopt(h, CURLOPT_PROGRESSDATA, HTTP_PROGRESS_TAG);
    api->pfEasySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api->pfEasySetopt(h, CURLOPT_MAXREDIRS, HTTP_MAX_REDIRS);
    if (pstRetry->bOn && pstRetry->lConnectTimeoutS > 0) {
        api->pfEasySetopt(h, CURLOPT_CONNECTTIMEOUT, pstRetry->lConnectTimeoutS);
    }

    uint64_t ullResumeFrom = 0;
    uint64_t ullPassFrom = 0;
    long lLastCode = 0;
    CURLcode eRes;
    unsigned uPass = 1;
    unsigned uFailed = 0;  // consecutive passes without a byte
    long long llLastByte = MonotonicSeconds();
    for (;;) {
        ullPassFrom = ullResumeFrom;
        UPDATE_SetDownloadOnDisk(static_cast<double>(ullResumeFrom));
        eRes = api->pfEasyPerform(h);
        long lCode = 0;
        api->pfEasyGetinfo(h, CURLINFO_RESPONSE_CODE, &lCode);
        if (eRes != CURLE_OK || lCode != HTTP_OK) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Http breakpoint transmission fails. err is %d/%d\n", static_cast<int>(eRes),
                      static_cast<int>(lCode));
            if (eRes != CURLE_OK) {
                long lOsErrno = 0;
                api->pfEasyGetinfo(h, CURLINFO_OS_ERRNO, &lOsErrno);
                char szCause[256];
                FETCH_HttpCauseText(static_cast<int>(eRes), api->pfEasyStrerror(eRes), lOsErrno, szCause,
                                    sizeof(szCause));
                ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
                if (eRes == CURLE_WRITE_ERROR) {
                    WriteErrorCause(file.Get());
                }
            }
        }
        double dLength = 0;
        double dReceived = 0;
        api->pfEasyGetinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &dLength);
        api->pfEasyGetinfo(h, CURLINFO_SIZE_DOWNLOAD, &dReceived);
        lLastCode = lCode;
        ullResumeFrom = FETCH_HttpResumeOffset(ullResumeFrom, dReceived);
        FETCH_HttpSetResume(api, h, ullResumeFrom);
        long long llReceived = ByteCount(dReceived);
        if (llReceived > 0) {
            // A pass that stalled saw its last byte the low-speed time ago.
            llLastByte = MonotonicSeconds() - (eRes == CURLE_OPERATION_TIMEDOUT ? HTTP_LOW_SPEED_TIME : 0);
            uFailed = 0;
        }
        if (FETCH_HttpPassResumes(static_cast<int>(eRes), dReceived, dLength)) {
            uPass++;
            continue;
        }
        if (eRes == CURLE_OK || !pstRetry->bOn || !FETCH_RetryCode(static_cast<int>(eRes), llReceived)) {
            break;
        }
        uFailed++;
        unsigned uWait = FETCH_RetryWaitS(pstRetry, uFailed, Jitter());
        long long llOutage = MonotonicSeconds() - llLastByte;
        if (llOutage + static_cast<long long>(uWait) >= static_cast<long long>(pstRetry->uOutageS)) {
            ULOG_CAUSE(LOG_MOD_UPDATE, "no retry after pass %u: %lld s without a byte, the limit is %u s\n", uPass,
                       llOutage, pstRetry->uOutageS);
            break;
        }
        ULOG_ECHO(LOG_MOD_UPDATE, "retry: pass %u ended with curl error %d, %llu bytes so far, next pass in %u s\n",
                  uPass, static_cast<int>(eRes), static_cast<unsigned long long>(ullResumeFrom), uWait);
        SleepSeconds(uWait);
        uPass++;
    }

    if (eRes != CURLE_OK) {
        curl.Reset();
        SetStat(4);
        file.Close();
        UPDATE_WriteDownloadStat();
        FUNC_System(HTTP_CLEANUP_CMD);
        ULOG(LOG_MOD_UPDATE, "Fail to call curl_easy_perform, err:%d\n", static_cast<int>(eRes));
        printf("Fail to call curl_easy_perform, err:%d", static_cast<int>(eRes));
        fflush(stdout);
        FETCH_FailureTail();
        return FETCH_HTTP_FAILED;
    }

    double dLength = 0;
    api->pfEasyGetinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &dLength);
    uint32_t ulStat = 0;
    if (FETCH_HttpLengthOk(FETCH_HttpWholeLength(ullPassFrom, lLastCode, dLength))) {
        SetStat(0);
    } else {
        ulStat = FETCH_HTTP_TOO_SMALL;
        SetStat(2);
        UPDATE_WriteDownloadStat();
        ULOG(LOG_MOD_UPDATE, "File too small, maybe no file on website.\n");
        printf("File too small, maybe no file on website.");
        fflush(stdout);
    }
    curl.Reset();
    file.Close();
    if (ulStat == 0) {
        return 0;
    }
    FETCH_FailureTail();
    return FETCH_HTTP_TOO_SMALL;
}
