#include "base/log.h"

#include <cstdarg>

const char *const UPDATE_LOG_FILE = "/var/log/update.log";

FILE *g_pfUpdateLog = nullptr;

// The device is 32-bit: with a 32-bit time_t every clock reading after
// 19 January 2038 fails and the log would date its lines 1969.
static_assert(sizeof(time_t) >= 8, "time_t must be 64-bit: build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64");

int UPDATE_OpenLog(const char *path)
{
    UPDATE_CloseLog();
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
    va_copy(apCopy, ap);
    LogV(module, line, fmt, ap);
    vfprintf(stdout, fmt, apCopy);
    va_end(apCopy);
    va_end(ap);
    fflush(stdout);
}
