// The job log: one timestamped line per step in /var/log/update.log, flushed
// per line so that a reboot or a child appending to the same file never cuts
// a line in half.
#pragma once
#include <cstdio>
#include <ctime>

// Module names of the log prefix.
#define LOG_MOD_UPDATE "update"
#define LOG_MOD_COMM "update_comm"
#define LOG_MOD_NVRAM "update_nvram"
#define LOG_MOD_VER "ver_cmp"

extern const char *const UPDATE_LOG_FILE;  // "/var/log/update.log"

// The process-wide log stream; null while no log is open.
extern FILE *g_pfUpdateLog;

// Closes any open log and opens path in mode "a+". Returns 0 or -1.
int UPDATE_OpenLog(const char *path);
void UPDATE_CloseLog();

// Writes "DATE TIME[module line]message" to the open log and flushes it.
// Does nothing, not even reading the clock, when no log is open.
void UPDATE_LOG(const char *module, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Formats the line prefix for the given local time into buf; used by
// UPDATE_LOG and by the tests of the prefix format.
int UPDATE_FormatLogPrefix(const struct tm *t, const char *module, int line, char *buf, size_t size);
// The same for a clock reading, converted to local time. Returns -1 (and an
// empty buf) when the reading has no local time.
int UPDATE_FormatLogPrefixAt(time_t tNow, const char *module, int line, char *buf, size_t size);

// The common log-and-print pair: one log line, then the same text on
// standard output and a flush of standard output.
void UPDATE_LogEcho(const char *module, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Call-site numbers are the source line of the call.
#define ULOG(module, ...) UPDATE_LOG(module, __LINE__, __VA_ARGS__)
#define ULOG_ECHO(module, ...) UPDATE_LogEcho(module, __LINE__, __VA_ARGS__)
