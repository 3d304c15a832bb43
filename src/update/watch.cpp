#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "base/codes.h"
#include "base/log.h"
#include "base/request.h"
#include "base/status.h"
#include "update/watch.h"

// Polls without a new best percent, and without the package file growing,
// after which the job counts as stalled. A transfer that brings bytes is
// never stalled: TFTP and FTP publish no percent at all, and an HTTP pass
// can run for minutes below the best percent of the whole job.
#define WATCH_STALL_POLLS 601
#define WATCH_POLL_MS 1000

static void SleepMs(void *, unsigned int uMs)
{
    struct timespec ts;
    ts.tv_sec = uMs / 1000;
    ts.tv_nsec = static_cast<long>(uMs % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

long long UPDATE_WatchPackageSize(void *)
{
    struct stat st;
    return (stat(UPDATE_PACKAGE_PATH, &st) == 0) ? static_cast<long long>(st.st_size) : -1;
}

static long long PackageSize(const UPDATE_WATCH_CLOCK_S *pstClock)
{
    return (pstClock->pfPackageSize != nullptr) ? pstClock->pfPackageSize(pstClock->pCtx) : -1;
}

// Why the loop gave up, for the log: how long nothing moved, and how much of
// the package had come (the file on disk; the total as the HTTP download
// announced it).
static void LogStallCause(const UPDATE_WATCH_CLOCK_S *pstClock, long long llFile)
{
    double dReceived = 0;
    double dWhole = -1;
    UPDATE_DownloadSizes(&dReceived, &dWhole);
    long long llHave = (llFile >= 0) ? llFile : static_cast<long long>(dReceived);
    unsigned long ulSeconds = static_cast<unsigned long>(WATCH_STALL_POLLS) * pstClock->uPollMs / 1000UL;
    if (dWhole > 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "no byte and no new percent for %lu s; %lld of %lld bytes received\n", ulSeconds,
                   llHave, static_cast<long long>(dWhole));
    } else {
        ULOG_CAUSE(LOG_MOD_UPDATE, "no byte and no new percent for %lu s; %lld of an unknown number of bytes received\n",
                   ulSeconds, llHave);
    }
}

int UPDATE_WatchProgressWith(const UPDATE_WATCH_CLOCK_S *pstClock)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Begin to start watch!\n");
    int iBest = 0;
    int iStall = 0;
    long long llLastSize = PackageSize(pstClock);
    for (;;) {
        pthread_mutex_lock(&g_StatusMutex);
        int iErr = g_stUpdateStatus.iErrCode;
        int iRate = g_stUpdateStatus.iRate;
        int iDone = g_stUpdateStatus.iDone;
        if (iErr != 0) {
            pthread_mutex_unlock(&g_StatusMutex);
            ULOG(LOG_MOD_UPDATE, "err:%d!\n", iErr);
            printf("err:%d!\n", iErr);
            fflush(stdout);
            return iErr;
        }
        if (iDone == 1 || iRate > 99) {
            pthread_mutex_unlock(&g_StatusMutex);
            return 0;
        }
        bool bNewBest = iRate > iBest;
        if (bNewBest) {
            iBest = iRate;
        }
        pthread_mutex_unlock(&g_StatusMutex);
        long long llSize = PackageSize(pstClock);
        bool bGrew = llSize > llLastSize;
        llLastSize = llSize;
        iStall = (bNewBest || bGrew) ? 0 : iStall + 1;
        pstClock->pfSleep(pstClock->pCtx, pstClock->uPollMs);
        if (iStall >= WATCH_STALL_POLLS) {
            LogStallCause(pstClock, PackageSize(pstClock));
            return UPDATE_ERR_STALL;
        }
    }
}

int UPDATE_WatchProgress()
{
    static const UPDATE_WATCH_CLOCK_S stClock = {SleepMs, nullptr, WATCH_POLL_MS, UPDATE_WatchPackageSize};
    return UPDATE_WatchProgressWith(&stClock);
}
