/*
 * Writes the update log and finds command output in it again. The writers share one append stream
 * and put date, time, module and line number before their text; with no log open, plain lines are
 * dropped, while echoed and cause lines still reach stdout. For reading back, UPDATE_LogEnd gives
 * an offset to note before a command runs, and UPDATE_LogTailSince later returns the last line
 * after that offset that lacks this log's own prefix.
 */
#include "base/log.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

const char *const UPDATE_LOG_FILE = "/var/log/update.log";

FILE *g_pfUpdateLog = nullptr;

// The device is 32-bit: with a 32-bit time_t every clock reading after
// 19 January 2038 fails and the log would date its lines 1969.
static_assert(sizeof(time_t) >= 8, "time_t must be 64-bit: build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64");

int UPDATE_OpenLog(const char *path)
{
    // Closing first makes a second open a switch to the new path without a leaked stream. If the
    // open then fails, no log is open.
    UPDATE_CloseLog();
    // Append mode puts each write at the file's current end, even when another process has added
    // to it. The "+" allows the reads in UPDATE_LogTailSince.
    g_pfUpdateLog = fopen(path, "a+");
    return (g_pfUpdateLog != nullptr) ? 0 : -1;
}

void UPDATE_CloseLog()
{
    if (g_pfUpdateLog != nullptr) {
        fclose(g_pfUpdateLog);
        g_pfUpdateLog = nullptr;
    }
}

// struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024-01. Returns
// snprintf's result, the length of the whole prefix even if buf cut it. HasLogPrefix recognises
// this layout, so the two must change together.
int UPDATE_FormatLogPrefix(const struct tm *t, const char *module, int line, char *buf, size_t size)
{
    char szDate[12];
    char szTime[12];
    // The fields of a valid time fit the 12-byte buffers; the bounds keep
    // the compiler's width analysis honest.
    snprintf(szDate, sizeof(szDate), "%.4u-%.2u-%.2u", static_cast<unsigned>(t->tm_year + 1900) % 10000u,
             static_cast<unsigned>(t->tm_mon + 1) % 100u, static_cast<unsigned>(t->tm_mday) % 100u);
    snprintf(szTime, sizeof(szTime), "%.2u:%.2u:%.2u", static_cast<unsigned>(t->tm_hour) % 100u,
             static_cast<unsigned>(t->tm_min) % 100u, static_cast<unsigned>(t->tm_sec) % 100u);
    return snprintf(buf, size, "%s %s[%s %d]", szDate, szTime, module, line);
}

int UPDATE_FormatLogPrefixAt(time_t tNow, const char *module, int line, char *buf, size_t size)
{
    struct tm tmNow;
    // On failure the prefix is empty and LogV still writes the message, without a date.
    if (localtime_r(&tNow, &tmNow) == nullptr) {
        if (size > 0) {
            buf[0] = '\0';
        }
        return -1;
    }
    return UPDATE_FormatLogPrefix(&tmNow, module, line, buf, size);
}

static void LogV(const char *module, int line, const char *fmt, va_list ap)
{
    FILE *fp = g_pfUpdateLog;
    if (fp == nullptr) {
        return;
    }
    char szPrefix[128];
    UPDATE_FormatLogPrefixAt(time(nullptr), module, line, szPrefix, sizeof(szPrefix));
    // One locked sequence on the stream keeps the line whole against the
    // other thread's lines.
    flockfile(fp);
    fputs(szPrefix, fp);
    vfprintf(fp, fmt, ap);
    // Flushed line by line, so that the text is in the file before anything else appends to it.
    fflush(fp);
    funlockfile(fp);
}

void UPDATE_LOG(const char *module, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogV(module, line, fmt, ap);
    va_end(ap);
}

void UPDATE_LogEcho(const char *module, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list apCopy;
    // LogV uses up ap, so the second pass needs a copy taken beforehand.
    va_copy(apCopy, ap);
    LogV(module, line, fmt, ap);
    vfprintf(stdout, fmt, apCopy);
    va_end(apCopy);
    va_end(ap);
    fflush(stdout);
}

void UPDATE_LogCause(const char *module, int line, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The tag is joined to the format so that both go out in LogV's one locked sequence. It is
    // therefore read as format text and must hold no conversion of its own.
    std::string sFmt = std::string(LOG_CAUSE_TAG) + fmt;
    if (g_pfUpdateLog != nullptr) {
        LogV(module, line, sFmt.c_str(), ap);
    } else {
        vfprintf(stdout, sFmt.c_str(), ap);
        fflush(stdout);
    }
    va_end(ap);
}

long long UPDATE_LogEnd()
{
    FILE *fp = g_pfUpdateLog;
    if (fp == nullptr) {
        return 0;
    }
    // fstat sees only what has left the stdio buffer.
    fflush(fp);
    struct stat st;
    return fstat(fileno(fp), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// "YYYY-MM-DD HH:MM:SS[": the start of a line of ours.
static bool HasLogPrefix(const char *p, size_t len)
{
    // Each "d" stands for any digit, the other characters for themselves; 20 characters in all.
    static const char kShape[] = "dddd-dd-dd dd:dd:dd[";
    if (len < sizeof(kShape) - 1) {
        return false;
    }
    for (size_t i = 0; i + 1 < sizeof(kShape); i++) {
        bool bOk = (kShape[i] == 'd') ? isdigit(static_cast<unsigned char>(p[i])) != 0 : p[i] == kShape[i];
        if (!bOk) {
            return false;
        }
    }
    return true;
}

void UPDATE_LastForeignLine(const char *pText, size_t len, char *szOut, size_t size)
{
    if (size == 0) {
        return;
    }
    szOut[0] = '\0';
    // From the last line to the first: [start, stop) is one line without its end.
    size_t end = len;
    while (end > 0) {
        size_t stop = (pText[end - 1] == '\n') ? end - 1 : end;
        size_t start = stop;
        while (start > 0 && pText[start - 1] != '\n') {
            start--;
        }
        // Set before the tests below, so that their continue moves on to the line before. With
        // "a\nb\n" the first round takes "b" and leaves end at 2, the second takes "a".
        end = start;
        size_t first = start;
        while (first < stop && isspace(static_cast<unsigned char>(pText[first]))) {
            first++;
        }
        size_t last = stop;
        while (last > first && isspace(static_cast<unsigned char>(pText[last - 1]))) {
            last--;
        }
        // Blank lines are passed over. The prefix is looked for in the untrimmed line, so an
        // indented one counts as foreign.
        if (last == first || HasLogPrefix(pText + start, stop - start)) {
            continue;
        }
        size_t n = 0;
        for (size_t i = first; i < last && n + 1 < size; i++) {
            unsigned char c = static_cast<unsigned char>(pText[i]);
            // Each byte outside printable ASCII becomes one "?", so a UTF-8 character can turn
            // into several.
            szOut[n++] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
        }
        szOut[n] = '\0';
        return;
    }
}

void UPDATE_LogTailSince(long long llFrom, char *szOut, size_t size)
{
    if (size > 0) {
        szOut[0] = '\0';
    }
    FILE *fp = g_pfUpdateLog;
    if (fp == nullptr || size == 0) {
        return;
    }
    long long llEnd = UPDATE_LogEnd();
    // Nothing was added since llFrom, or the file has become shorter.
    if (llEnd <= llFrom || llFrom < 0) {
        return;
    }
    // The last few KiB hold the last line a command wrote.
    const long long kWindow = 4096;
    // With llFrom 1000 and llEnd 9000 the read starts at 4904. The window must not exceed buf, as
    // it bounds the length read.
    long long llStart = (llEnd - llFrom > kWindow) ? llEnd - kWindow : llFrom;
    char buf[4096];
    // pread leaves the stream's file position alone.
    ssize_t n = pread(fileno(fp), buf, static_cast<size_t>(llEnd - llStart), static_cast<off_t>(llStart));
    if (n <= 0) {
        return;
    }
    UPDATE_LastForeignLine(buf, static_cast<size_t>(n), szOut, size);
}
