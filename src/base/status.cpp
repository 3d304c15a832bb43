#include "base/status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/request.h"
#include "base/status_lock.h"
#include "base/text.h"

UPDATE_STATUS_S g_stUpdateStatus;
DOWNLOAD_STAT_S g_stDownloadStat;
pthread_mutex_t g_StatusMutex = PTHREAD_MUTEX_INITIALIZER;

// A download status that is readable but says nothing usable.
#define DOWNLOAD_STAT_UNREADABLE 5

void UPDATE_ClearStatus()
{
    StatusLock lock;
    memset(&g_stUpdateStatus, 0, sizeof(g_stUpdateStatus));
    memset(&g_stDownloadStat, 0, sizeof(g_stDownloadStat));
}

int UPDATE_ParseDownloadStat(const char *pszText, uint32_t *pulStat, uint32_t *pulRate)
{
    unsigned int uStat = 0;
    unsigned int uRate = 0;
    if (sscanf(pszText, DOWNLOAD_STAT_FMT, &uStat, &uRate) != 2) {
        return -1;
    }
    *pulStat = uStat;
    *pulRate = uRate;
    return 0;
}

int UPDATE_BlendRate(int iRate, uint32_t ulStat, uint32_t ulDownloadRate)
{
    if (ulStat > 1) {
        return UPDATE_RATE_FAILED;
    }
    return (iRate + static_cast<int>(ulDownloadRate)) / 2;
}

// Reads status and percent of the running download from its file. A missing
// file means the download went away (failed); a file that cannot be read or
// parsed counts as failed too, so a broken download never reads as progress.
static void ReadDownloadStat(uint32_t *pulStat, uint32_t *pulRate)
{
    *pulStat = 4;
    *pulRate = 0;
    if (access(UPDATE_DOWNLOAD_STAT_FILE, F_OK) != 0) {
        return;
    }
    // Only the job's own file: a FIFO would hold this read forever, a file of
    // another user would say what that user wants.
    FdGuard fd(COMM_OpenJobFileRead(UPDATE_DOWNLOAD_STAT_FILE));
    if (!fd.Ok()) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to open");
        *pulStat = DOWNLOAD_STAT_UNREADABLE;
        return;
    }
    // The writer rewrites the file under an exclusive lock; share it so a
    // half-written text is never read.
    flock(fd.Get(), LOCK_SH);
    char szText[64] = {0};
    ssize_t n = read(fd.Get(), szText, sizeof(szText) - 1);
    flock(fd.Get(), LOCK_UN);
    if (n <= 0 || UPDATE_ParseDownloadStat(szText, pulStat, pulRate) != 0) {
        *pulStat = DOWNLOAD_STAT_UNREADABLE;
        *pulRate = 0;
    }
}

void UPDATE_SetRate(int iRate)
{
    if (iRate <= 100 && g_stDownloadStat.szUrl[0] != '\0') {
        uint32_t ulStat = 0;
        uint32_t ulRate = 0;
        ReadDownloadStat(&ulStat, &ulRate);
        iRate = UPDATE_BlendRate(iRate, ulStat, ulRate);
        if (iRate == UPDATE_RATE_FAILED) {
            ULOG(LOG_MOD_UPDATE, "Download failed err is[%u]\n", ulStat);
            printf("Download failed err is[%u]\n", ulStat);
            fflush(stdout);
            // The downloaded package and the download file go.
            (void)COMM_RemovePath(UPDATE_PACKAGE_PATH);
            (void)COMM_RemovePath(UPDATE_DOWNLOAD_STAT_FILE);
        }
    }

    // Rewritten in place while it is the job's own file; anything else at the
    // name (a link, a FIFO, another user's file) is replaced, never written
    // through.
    int fd = COMM_OpenJobFileRewrite(UPDATE_RATE_FILE, COMM_JOB_STATUS_MODE, O_WRONLY);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        int iErr = errno;
        close(fd);
        fd = -1;
        errno = iErr;
    }
    if (fd < 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "failed to open %s fd %d \n", UPDATE_RATE_FILE, fd);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", UPDATE_RATE_FILE, strerror(iErr));
    } else {
        FdGuard guard(fd);
        char szRate[16];
        int iLen = snprintf(szRate, sizeof(szRate), "%u", static_cast<unsigned int>(iRate));
        ssize_t n = write(fd, szRate, static_cast<size_t>(iLen));
        if (n != iLen) {
            int iErr = errno;
            ULOG(LOG_MOD_UPDATE, "failed to write %s\n", UPDATE_RATE_FILE);
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %d bytes to %s: %s\n", iLen, UPDATE_RATE_FILE,
                       n < 0 ? strerror(iErr) : "short write");
        }
    }

    StatusLock lock;
    if (iRate == UPDATE_RATE_FAILED) {
        g_stUpdateStatus.iErrCode = -1;
    } else {
        g_stUpdateStatus.iRate = iRate;
        g_stUpdateStatus.iDone = 0;
    }
}

void UPDATE_SetResult(int iCode)
{
    UPDATE_SetRate(UPDATE_RATE_FAILED);
    StatusLock lock;
    if (iCode != 0) {
        g_stUpdateStatus.iErrCode = iCode;
    } else {
        // No better code than the -1 that SetRate left: still a failure.
        g_stUpdateStatus.iRate = 0;
        g_stUpdateStatus.iDone = 0;
    }
}

void UPDATE_SetDone()
{
    StatusLock lock;
    g_stUpdateStatus.iRate = 0;
    g_stUpdateStatus.iDone = 1;
}
