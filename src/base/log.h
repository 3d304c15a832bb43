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

// One more line after a failure message that hides its cause: "cause: "
// and the text, in the log. Before a job opens its log (the hand-over of
// words this tool does not know), or when it could not open one, the
// console is the job's only output and the line goes there instead.
void UPDATE_LogCause(const char *module, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
#define LOG_CAUSE_TAG "cause: "

// The end of the log file now (0 when no log is open); with
// UPDATE_LogTailSince, what other writers appended to the file after it.
long long UPDATE_LogEnd();
// The last line appended to the log file after llFrom that is not one of
// this program's own (a child's error output, which the command line sent
// there), printable characters only, cut to fit szOut; "" when none.
void UPDATE_LogTailSince(long long llFrom, char *szOut, size_t size);
// The last foreign line of a text: a line that does not begin with a log
// prefix and holds more than blanks, control characters shown as '?'.
void UPDATE_LastForeignLine(const char *pText, size_t len, char *szOut, size_t size);

// Call-site numbers are the source line of the call.
#define ULOG(module, ...) UPDATE_LOG(module, __LINE__, __VA_ARGS__)
#define ULOG_ECHO(module, ...) UPDATE_LogEcho(module, __LINE__, __VA_ARGS__)
#define ULOG_CAUSE(module, ...) UPDATE_LogCause(module, __LINE__, __VA_ARGS__)
// The cause of a failed system call, for the log alone: "cause: ", the call
// or what it was for, the object and the errno text, on the line after the
// message it explains. Unlike ULOG_CAUSE it never reaches the console, whose
// text stays as it is where no log is open (display options, the record
// written at a job's end, the move into memory before the log opens).
#define ULOG_SYS_CAUSE(module, fmt, ...) UPDATE_LOG(module, __LINE__, LOG_CAUSE_TAG fmt, __VA_ARGS__)
