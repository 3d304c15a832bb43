#include "update/job_mark.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/runner.h"

// Every working file a fetching job makes in /tmp: the package, the hard
// links of its hand-over steps ("ln" and the step name) and the download
// status.
static const char *const LEFTOVER_CLEAN_CMD = "rm -rf /tmp/Program.bin /tmp/ln*.bin /tmp/download_stat.log";

// Start time of a process in clock ticks since boot; -1 when it is gone.
static int ProcStart(long lPid, unsigned long long *pullStart)
{
    long lPpid = 0;
    return COMM_ReadProcStat(lPid, &lPpid, pullStart);
}

int UPDATE_ParseJobMark(const char *pszText, long *plPid, unsigned long long *pullStart)
{
    if (sscanf(pszText, "%ld %llu", plPid, pullStart) != 2 || *plPid <= 0) {
        return -1;
    }
    return 0;
}

static int ReadMark(long *plPid, unsigned long long *pullStart)
{
    FileGuard fp(fopen(UPDATE_JOB_MARK_FILE, "re"));
    if (!fp.Ok()) {
        return -1;
    }
    char szLine[128] = {0};
    if (fgets(szLine, sizeof(szLine), fp.Get()) == nullptr) {
        return -2;
    }
    return (UPDATE_ParseJobMark(szLine, plPid, pullStart) == 0) ? 0 : -2;
}

void UPDATE_MarkJob()
{
    long lPid = 0;
    unsigned long long ullStart = 0;
    int iRead = ReadMark(&lPid, &ullStart);
    unsigned long long ullNow = 0;
    // A mark that cannot be read was left half written: its job is gone.
    bool bGone = (iRead == -2) || (iRead == 0 && (ProcStart(lPid, &ullNow) != 0 || ullNow != ullStart));
    if (bGone) {
        ULOG_ECHO(LOG_MOD_UPDATE, "remove the files of an interrupted update (job %ld).\n", lPid);
        FUNC_System(LEFTOVER_CLEAN_CMD);
    }
    if (ProcStart(static_cast<long>(getpid()), &ullNow) != 0) {
        return;
    }
    char szLine[64];
    int iLen = snprintf(szLine, sizeof(szLine), "%ld %llu\n", static_cast<long>(getpid()), ullNow);
    FdGuard fd(open(UPDATE_JOB_MARK_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Ok() || write(fd.Get(), szLine, static_cast<size_t>(iLen)) != iLen) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "job mark %s not written\n", UPDATE_JOB_MARK_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot %s %s: %s\n", fd.Ok() ? "write" : "create", UPDATE_JOB_MARK_FILE,
                   strerror(iErr));
    }
}

void UPDATE_UnmarkJob()
{
    long lPid = 0;
    unsigned long long ullStart = 0;
    if (ReadMark(&lPid, &ullStart) == 0 && lPid == static_cast<long>(getpid())) {
        unlink(UPDATE_JOB_MARK_FILE);
    }
}
