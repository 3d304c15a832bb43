// HTTP(S) download of "/tmp/Program.bin". A pass that stalls after bringing
// data is resumed from what this download wrote; every other failure ends
// the download and removes the partial file. The download is bounded: an
// error status fails it, the package may not grow past what the board can
// hold, a pass under the floor rate is given up, and an https URL is
// redirected to https only.
#define CURL_DISABLE_DEPRECATION  // the double-valued progress and size calls
#include "fetch/fetch_http.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <pthread.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/status.h"
#include "base/text.h"
#include "fetch/bounds.h"
#include "fetch/curl_api.h"
#include "fetch/fetch.h"
#include "fetch/package_file.h"
#include "fetch/retry.h"

namespace {

// Who counts the package as it is written (FETCH_SetWatch): none by default.
const FETCH_WATCH_S *g_pstWatch = nullptr;

const long HTTP_LOW_SPEED_LIMIT = 1;  // bytes per second ...
const long HTTP_LOW_SPEED_TIME = 30;  // ... for this many seconds
const long HTTP_MAX_REDIRS = 3;
const long HTTP_OK = 200;
const long HTTP_PARTIAL = 206;
const long HTTP_ERROR_FROM = 400;
const useconds_t HTTP_CHUNK_PAUSE_US = 1000;
// The library's receive buffer: large, so that it reads the socket in few
// calls. It still hands the body on in pieces of at most 16 KiB
// (CURL_MAX_WRITE_SIZE), whatever the buffer, so the pause of the write
// callback comes once per buffer's worth of body written, a few hundred
// times per package instead of once per 16 KiB.
const long HTTP_BUFFER_SIZE = 262144;
const char *const HTTP_CLEANUP_CMD = "rm -rf /tmp/Program.bin /tmp/download_stat.log";
// Handed on to the status's progress callback, which ignores it.
const char HTTP_PROGRESS_TAG[] = "update";
// Schemes of the URL and of every redirect: https is followed to https only.
const char *const HTTP_SCHEMES = "http,https";
const char *const HTTPS_SCHEME = "https";

// The monotonic clock keeps the outage measurement unaffected when the system time is set during a
// download.
long long MonotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec);
}

// The download's file and bounds, shared by its passes and the library's
// callbacks.
struct HttpSink {
    int fd = -1;
    uint64_t ullLimit = 0;       // the package may not grow past this
    FETCH_FLOOR_S stFloor = {0, 0};
    uint64_t ullWritten = 0;     // bytes this download wrote to the file
    const FETCH_WATCH_S *pstWatch = nullptr;  // told of every write
    bool bCut = false;           // a write would have passed the limit
    // This pass:
    uint64_t ullPassFrom = 0;
    long long llFirstByte = -1;  // when its first byte came, -1 none yet
    long long llAnnounced = -1;  // the Content-Length of the last response head, -1 none
    bool bBelowFloor = false;
    FetchFloorWatch watch;

    void BeginPass()
    {
        ullPassFrom = ullWritten;
        llFirstByte = -1;
        llAnnounced = -1;
        bBelowFloor = false;
        watch = FetchFloorWatch();
    }
    uint64_t PassBytes() const { return ullWritten - ullPassFrom; }
};

// Takes the mutex itself, so it must not be called with g_StatusMutex already held.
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
    // Written as a negation so that NaN, which fails every comparison, also ends up as -1.
    if (!(d >= 0)) {
        return -1;
    }
    // Converting a double outside the int64_t range is undefined; 9.0e18 lies just below the limit
    // of about 9.22e18.
    if (d >= 9.0e18) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(d);
}

// The watch of one download: begun on its file, ended once, before the
// file is let go, on every road out.
class WatchScope {
public:
    WatchScope(const FETCH_WATCH_S *pstWatch, int fd) : m_pstWatch(pstWatch), m_fd(fd)
    {
        if (m_pstWatch != nullptr) {
            m_pstWatch->pfBegin(m_fd);
        }
    }
    ~WatchScope() { End(false); }
    WatchScope(const WatchScope &) = delete;
    WatchScope &operator=(const WatchScope &) = delete;
    void End(bool bWhole)
    {
        if (m_pstWatch != nullptr) {
            m_pstWatch->pfEnd(m_fd, bWhole);
        }
        m_pstWatch = nullptr;
    }

private:
    const FETCH_WATCH_S *m_pstWatch;
    int m_fd;
};

// Owns the easy handle. Reset may run early and again from the destructor, because the pointer is
// cleared after the cleanup. The api pointer may be null as long as the handle is null too.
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

void SleepSeconds(unsigned uSeconds)
{
    struct timespec ts = {static_cast<time_t>(uSeconds), 0};
    // nanosleep writes the unslept remainder back into ts, so a signal does not shorten the total
    // wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The jitter of the retry waits: devices that lost the same server must not
// come back in step.
double Jitter()
{
    // Seeded once per process from the clock and the process id; results run from 0.000 to 0.999.
    static unsigned s_uSeed = static_cast<unsigned>(MonotonicSeconds()) ^ (static_cast<unsigned>(getpid()) << 8);
    return static_cast<double>(rand_r(&s_uSeed) % 1000) / 1000.0;
}

int HttpProgress(void *pSink, double dTotal, double dNow, double dUpTotal, double dUpNow)
{
    UPDATE_HttpProgress(const_cast<char *>(HTTP_PROGRESS_TAG), dTotal, dNow, dUpTotal, dUpNow);
    HttpSink *pst = static_cast<HttpSink *>(pSink);
    if (pst->watch.Started() && !pst->watch.Update(MonotonicSeconds(), pst->PassBytes())) {
        pst->bBelowFloor = true;
        return 1;  // the library ends the pass with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// Keeps the Content-Length of each response head for the cause of a
// refused size; a new status line starts a new head (a redirect's).
size_t HttpHeader(char *pData, size_t size, size_t count, void *pSink)
{
    HttpSink *pst = static_cast<HttpSink *>(pSink);
    size_t len = size * count;
    static const char szLength[] = "content-length:";
    if (len >= 5 && strncmp(pData, "HTTP/", 5) == 0) {
        pst->llAnnounced = -1;
    } else if (len > sizeof(szLength) - 1 && strncasecmp(pData, szLength, sizeof(szLength) - 1) == 0) {
        char szValue[32];
        size_t n = len - (sizeof(szLength) - 1);
        snprintf(szValue, sizeof(szValue), "%.*s", static_cast<int>(n < sizeof(szValue) ? n : sizeof(szValue) - 1),
                 pData + sizeof(szLength) - 1);
        char *pEnd = nullptr;
        errno = 0;
        unsigned long long ull = strtoull(szValue, &pEnd, 10);
        pst->llAnnounced = (errno == 0 && pEnd != szValue && ull <= INT64_MAX) ? static_cast<long long>(ull) : -1;
    }
    return len;
}

// Sets the schemes: the library's text form where it has one, else its
// bit masks.
void SetSchemes(const CURL_API_S *api, CURL *h, bool bHttps)
{
    if (api->pfEasySetopt(h, CURLOPT_PROTOCOLS_STR, HTTP_SCHEMES) == CURLE_OK) {
        api->pfEasySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, bHttps ? HTTPS_SCHEME : HTTP_SCHEMES);
        return;
    }
    api->pfEasySetopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    api->pfEasySetopt(h, CURLOPT_REDIR_PROTOCOLS,
                      static_cast<long>(bHttps ? CURLPROTO_HTTPS : (CURLPROTO_HTTP | CURLPROTO_HTTPS)));
}

// One pass's handle: the settings of the download, then its bounds and its
// start in the file.
void SetUpPass(const CURL_API_S *api, CURL *h, const char *pszUrl, HttpSink *pstSink, const FETCH_RETRY_S *pstRetry)
{
    api->pfEasySetopt(h, CURLOPT_URL, pszUrl);
    api->pfEasySetopt(h, CURLOPT_WRITEFUNCTION, UPDATE_HttpWriteData);
    api->pfEasySetopt(h, CURLOPT_NOSIGNAL, 1L);
    api->pfEasySetopt(h, CURLOPT_LOW_SPEED_LIMIT, HTTP_LOW_SPEED_LIMIT);
    api->pfEasySetopt(h, CURLOPT_LOW_SPEED_TIME, HTTP_LOW_SPEED_TIME);
    api->pfEasySetopt(h, CURLOPT_WRITEDATA, pstSink);
    api->pfEasySetopt(h, CURLOPT_NOPROGRESS, 0L);
    api->pfEasySetopt(h, CURLOPT_PROGRESSFUNCTION, HttpProgress);
    api->pfEasySetopt(h, CURLOPT_PROGRESSDATA, pstSink);
    api->pfEasySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api->pfEasySetopt(h, CURLOPT_MAXREDIRS, HTTP_MAX_REDIRS);
    api->pfEasySetopt(h, CURLOPT_BUFFERSIZE, HTTP_BUFFER_SIZE);
    if (pstRetry->bOn && pstRetry->lConnectTimeoutS > 0) {
        api->pfEasySetopt(h, CURLOPT_CONNECTTIMEOUT, pstRetry->lConnectTimeoutS);
    }
    // An error page is no package: the library ends the pass at its head.
    api->pfEasySetopt(h, CURLOPT_FAILONERROR, 1L);
    api->pfEasySetopt(h, CURLOPT_HEADERFUNCTION, HttpHeader);
    api->pfEasySetopt(h, CURLOPT_HEADERDATA, pstSink);
    SetSchemes(api, h, FETCH_UrlIsHttps(pszUrl));
    // A length past the rest of the limit is refused before the body; 0
    // would mean no limit at all.
    uint64_t ullRoom = (pstSink->ullLimit > pstSink->ullWritten) ? pstSink->ullLimit - pstSink->ullWritten : 1;
    api->pfEasySetopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ullRoom));
    if (pstSink->ullWritten > 0) {
        FETCH_HttpSetResume(api, h, pstSink->ullWritten);
    }
}

// The causes of a failed pass that the library's code alone does not
// name. True when one was logged.
bool LogBoundCause(int iResult, const HttpSink &stSink, const char *pszHost)
{
    unsigned long long ullLimit = stSink.ullLimit;
    if (iResult == CURLE_FILESIZE_EXCEEDED) {
        if (stSink.llAnnounced >= 0) {
            ULOG_CAUSE(LOG_MOD_UPDATE,
                       "%s announces %lld bytes from byte %llu: past the largest package this board takes, %llu "
                       "bytes\n",
                       pszHost, stSink.llAnnounced, static_cast<unsigned long long>(stSink.ullWritten), ullLimit);
        } else {
            ULOG_CAUSE(LOG_MOD_UPDATE, "%s announces a package past the largest this board takes, %llu bytes\n",
                       pszHost, ullLimit);
        }
        return true;
    }
    if (iResult == CURLE_WRITE_ERROR && stSink.bCut) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "the download from %s reached %llu bytes, the largest package this board takes; "
                   "the rest was refused\n", pszHost, static_cast<unsigned long long>(stSink.ullWritten));
        return true;
    }
    if (iResult == CURLE_ABORTED_BY_CALLBACK && stSink.bBelowFloor) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s brought %llu bytes in the last %u s, under the floor of %u bytes/s\n", pszHost,
                   static_cast<unsigned long long>(stSink.watch.WindowBytes()), stSink.stFloor.uWindowS,
                   stSink.stFloor.uBytesPerS);
        return true;
    }
    return false;
}

}  // namespace

void FETCH_HttpSetResume(const CURL_API_S *pstApi, CURL *pHandle, uint64_t ullFrom)
{
    // The large form: a long is 32-bit on the device.
    pstApi->pfEasySetopt(pHandle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(ullFrom));
}

bool FETCH_HttpPassResumes(int iResult, double dReceived, double dLength)
{
    // Only a stall that brought data is worth another pass.
    int64_t llReceived = ByteCount(dReceived);
    // A timeout after 500 of 2000 bytes resumes; after 500 of 500 it does not. An unknown length
    // reads -1, which differs from any received count, so such a stall resumes too.
    return iResult == CURLE_OPERATION_TIMEDOUT && llReceived >= 1 && llReceived != ByteCount(dLength);
}

bool FETCH_HttpLengthOk(double dLength)
{
    // Exactly 10240 passes. A response that announces no length reads -1 and is refused, however
    // much data came.
    return ByteCount(dLength) >= FETCH_HTTP_MIN_SIZE;
}

double FETCH_HttpWholeLength(uint64_t ullPassFrom, long lResponse, double dLength)
{
    // A resumed pass announces only the rest; the package is what was on
    // disk before it plus that rest. Any other answer is judged by its own
    // length, as a fresh pass is.
    if (ullPassFrom == 0 || lResponse != HTTP_PARTIAL || ByteCount(dLength) < 0) {
        return dLength;
    }
    // With 8000 bytes on disk and a 206 announcing 4000, the result is 12000 and passes the size
    // check, which 4000 alone would fail.
    return static_cast<double>(ullPassFrom) + dLength;
}

bool FETCH_HttpStatusFails(uint64_t ullPassFrom, long lResponse, int iResult)
{
    if (lResponse >= HTTP_ERROR_FROM) {
        return true;
    }
    // A pass that ended well must have brought the package: the whole of
    // it, or the rest a resumed pass asked for. (A whole file sent to a
    // resumed pass the library refuses itself, with error 33.)
    return iResult == CURLE_OK && lResponse != (ullPassFrom == 0 ? HTTP_OK : HTTP_PARTIAL);
}

void FETCH_HttpCauseText(int iCode, const char *pszCurlText, long lOsErrno, char *szOut, size_t size)
{
    if (size == 0) {
        return;
    }
    int n = snprintf(szOut, size, "curl error %d: %s", iCode,
                     (pszCurlText != nullptr && pszCurlText[0] != '\0') ? pszCurlText : "no text for this code");
    // snprintf returns the length it wanted, so n reaching size means the first part was cut and
    // no room is left for the system text.
    if (lOsErrno > 0 && n >= 0 && static_cast<size_t>(n) < size) {
        snprintf(szOut + n, size - static_cast<size_t>(n), " (%s)", strerror(static_cast<int>(lOsErrno)));
    }
}

void FETCH_FailureTail()
{
    ULOG_ECHO(LOG_MOD_UPDATE, "download version failed.\n");
    ULOG_ECHO(LOG_MOD_UPDATE, "Get remote bin file failed.\n");
}

size_t UPDATE_HttpWriteData(void *pData, size_t size, size_t count, void *pSink)
{
    HttpSink *pst = static_cast<HttpSink *>(pSink);
    size_t len = size * count;
    if (size == 0 || len == 0) {
        return count;
    }
    // The package grows up to the limit and no further: the short count
    // makes the library end the pass with a write error.
    size_t want = len;
    if (pst->ullWritten >= pst->ullLimit || len > pst->ullLimit - pst->ullWritten) {
        pst->bCut = true;
        want = static_cast<size_t>(pst->ullLimit - pst->ullWritten);
    }
    // Straight to the descriptor: the file on disk is always as long as the
    // data received.
    const char *p = static_cast<const char *>(pData);
    size_t done = 0;
    while (done < want) {
        ssize_t n = write(pst->fd, p + done, want - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // a full file system: the cause line reads its room
        }
        done += static_cast<size_t>(n);
    }
    pst->ullWritten += done;
    if (pst->pstWatch != nullptr && done > 0) {
        pst->pstWatch->pfWritten(pst->ullWritten);
    }
    if (pst->llFirstByte < 0 && done > 0) {
        pst->llFirstByte = MonotonicSeconds();
        pst->watch.Start(pst->stFloor, pst->llFirstByte, 0);
    }
    if ((pst->ullWritten - done) / HTTP_BUFFER_SIZE != pst->ullWritten / HTTP_BUFFER_SIZE) {
        usleep(HTTP_CHUNK_PAUSE_US);
    }
    return done / size;
}

int FETCH_HttpGet(const char *pszUrl)
{
    return FETCH_HttpGetWith(pszUrl, FETCH_BuildRetry(), FETCH_BuildFloor(), FETCH_PackageLimit());
}

int FETCH_HttpGetWith(const char *pszUrl, const FETCH_RETRY_S *pstRetry, const FETCH_FLOOR_S *pstFloor,
                      uint64_t ullLimit)
{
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

    FdGuard file(FETCH_CreatePackageFile(UPDATE_PACKAGE_PATH));
    if (!file.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Fail to open file\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", UPDATE_PACKAGE_PATH, strerror(iErr));
        FETCH_FailureTail();
        return -1;
    }
    const CURL_API_S *api = FETCH_CurlApi();
    HttpSink stSink;
    stSink.fd = file.Get();
    stSink.pstWatch = g_pstWatch;
    // Declared after the file: it ends before the file is closed.
    WatchScope watch(stSink.pstWatch, file.Get());
    stSink.ullLimit = (ullLimit != 0) ? ullLimit : UINT64_MAX;
    stSink.stFloor = *pstFloor;
    char szHost[UPDATE_URL_LEN];

    long lLastCode = 0;
    double dLastLength = 0;
    CURLcode eRes = CURLE_OK;
    int iFailure = 0;  // 0, or FETCH_HTTP_TOO_SMALL for a status that is no package
    unsigned uPass = 1;
    unsigned uFailed = 0;  // consecutive passes without a byte
    long long llLastByte = MonotonicSeconds();
    for (;;) {
        // A handle of its own for each pass: what the library reports
        // (the connect's errno above all) is this pass's alone.
        CurlGuard curl(api, (api != nullptr) ? api->pfEasyInit() : nullptr);
        if (curl.Get() == nullptr) {
            watch.End(false);
            file.Reset();
            ULOG(LOG_MOD_UPDATE, "NULL pointer\n");
            printf("NULL pointer");
            fflush(stdout);
            FETCH_FailureTail();
            return -1;
        }
        CURL *h = curl.Get();
        SetUpPass(api, h, szUrl, &stSink, pstRetry);
        stSink.BeginPass();
        UPDATE_SetDownloadOnDisk(static_cast<double>(stSink.ullPassFrom));
        eRes = api->pfEasyPerform(h);
        long long llPassEnd = MonotonicSeconds();
        long lCode = 0;
        api->pfEasyGetinfo(h, CURLINFO_RESPONSE_CODE, &lCode);
        const char *pszEffective = nullptr;
        api->pfEasyGetinfo(h, CURLINFO_EFFECTIVE_URL, &pszEffective);
        FETCH_UrlHost(pszEffective != nullptr ? pszEffective : szUrl, szHost, sizeof(szHost));
        if (eRes != CURLE_OK || lCode != HTTP_OK) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Http breakpoint transmission fails. err is %d/%d\n", static_cast<int>(eRes),
                      static_cast<int>(lCode));
        }
        double dLength = 0;
        api->pfEasyGetinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &dLength);
        lLastCode = lCode;
        dLastLength = dLength;
        long long llReceived = static_cast<long long>(stSink.PassBytes());
        if (llReceived > 0) {
            // A pass that stalled saw its last byte the low-speed time ago.
            llLastByte = llPassEnd - (eRes == CURLE_OPERATION_TIMEDOUT ? HTTP_LOW_SPEED_TIME : 0);
            uFailed = 0;
        }
        bool bStatusFails = FETCH_HttpStatusFails(stSink.ullPassFrom, lCode, static_cast<int>(eRes));
        if (bStatusFails) {
            ULOG_CAUSE(LOG_MOD_UPDATE, "HTTP status %ld from %s%s\n", lCode, szHost,
                       stSink.ullPassFrom > 0 ? " to a resumed pass" : "");
        } else if (eRes != CURLE_OK && !LogBoundCause(static_cast<int>(eRes), stSink, szHost)) {
            long lOsErrno = 0;
            api->pfEasyGetinfo(h, CURLINFO_OS_ERRNO, &lOsErrno);
            char szCause[256];
            FETCH_HttpCauseText(static_cast<int>(eRes), api->pfEasyStrerror(eRes), lOsErrno, szCause,
                                sizeof(szCause));
            ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
            if (eRes == CURLE_WRITE_ERROR) {
                FETCH_LogSpaceCause(stSink.fd);
            }
        }
        if (!bStatusFails && FETCH_HttpPassResumes(static_cast<int>(eRes), static_cast<double>(llReceived), dLength)) {
            long long llSpan = llPassEnd - stSink.llFirstByte;
            if (FETCH_FloorPassOk(stSink.stFloor, static_cast<uint64_t>(llReceived), llSpan)) {
                uPass++;
                continue;
            }
            ULOG_CAUSE(LOG_MOD_UPDATE, "pass %u brought %lld bytes in %lld s before it stalled, under the floor of %u "
                       "bytes/s: not resumed\n", uPass, llReceived, llSpan, stSink.stFloor.uBytesPerS);
            break;
        }
        bool bBusy = bStatusFails && FETCH_BusyStatus(lCode);
        if (bStatusFails && !(pstRetry->bOn && bBusy)) {
            iFailure = FETCH_HTTP_TOO_SMALL;
            break;
        }
        if (!bBusy && (eRes == CURLE_OK || !pstRetry->bOn || !FETCH_RetryCode(static_cast<int>(eRes), llReceived))) {
            break;
        }
        uFailed++;
        const unsigned uBackoff = FETCH_RetryWaitS(pstRetry, uFailed, Jitter());
        unsigned uWait = uBackoff;
        curl_off_t llRetryAfter = -1;
        if (bBusy && api->pfEasyGetinfo(h, CURLINFO_RETRY_AFTER, &llRetryAfter) == CURLE_OK) {
            uWait = FETCH_BusyWaitS(uBackoff, static_cast<long long>(llRetryAfter));
        }
        long long llOutage = MonotonicSeconds() - llLastByte;
        if (llOutage + static_cast<long long>(uWait) >= static_cast<long long>(pstRetry->uOutageS)) {
            const char *pszAsked = (uWait > uBackoff) ? " (the server asked for a wait past it)" : "";
            ULOG_CAUSE(LOG_MOD_UPDATE, "no retry after pass %u: %lld s without a byte, the limit is %u s%s\n", uPass,
                       llOutage, pstRetry->uOutageS, pszAsked);
            iFailure = bBusy ? FETCH_HTTP_TOO_SMALL : 0;
            break;
        }
        if (bBusy) {
            ULOG_ECHO(LOG_MOD_UPDATE, "retry: pass %u answered %ld (busy), %llu bytes so far, next pass in %u s\n",
                      uPass, lCode, static_cast<unsigned long long>(stSink.ullWritten), uWait);
        } else {
            ULOG_ECHO(LOG_MOD_UPDATE, "retry: pass %u ended with curl error %d, %llu bytes so far, next pass in %u s\n",
                      uPass, static_cast<int>(eRes), static_cast<unsigned long long>(stSink.ullWritten), uWait);
        }
        SleepSeconds(uWait);
        uPass++;
    }

    if (iFailure == FETCH_HTTP_TOO_SMALL) {
        SetStat(2);
        watch.End(false);
        file.Reset();
        UPDATE_WriteDownloadStat();
        ULOG(LOG_MOD_UPDATE, "Http status %ld, no package on website.\n", lLastCode);
        printf("Http status %ld, no package on website.", lLastCode);
        fflush(stdout);
        FETCH_FailureTail();
        return FETCH_HTTP_TOO_SMALL;
    }
    if (eRes != CURLE_OK) {
        SetStat(4);
        watch.End(false);
        file.Reset();
        UPDATE_WriteDownloadStat();
        FUNC_System(HTTP_CLEANUP_CMD);
        ULOG(LOG_MOD_UPDATE, "Fail to call curl_easy_perform, err:%d\n", static_cast<int>(eRes));
        printf("Fail to call curl_easy_perform, err:%d", static_cast<int>(eRes));
        fflush(stdout);
        FETCH_FailureTail();
        return FETCH_HTTP_FAILED;
    }

    if (!FETCH_HttpLengthOk(FETCH_HttpWholeLength(stSink.ullPassFrom, lLastCode, dLastLength))) {
        SetStat(2);
        UPDATE_WriteDownloadStat();
        ULOG(LOG_MOD_UPDATE, "File too small, maybe no file on website.\n");
        printf("File too small, maybe no file on website.");
        fflush(stdout);
        watch.End(false);
        file.Reset();
        FETCH_FailureTail();
        return FETCH_HTTP_TOO_SMALL;
    }
    SetStat(0);
    watch.End(true);
    file.Reset();
    return 0;
}

void FETCH_SetWatch(const FETCH_WATCH_S *pstWatch)
{
    g_pstWatch = pstWatch;
}
