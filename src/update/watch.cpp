#include <time.h>

#include <cerrno>
#include <cstdio>

#include "base/codes.h"
#include "base/log.h"
#include "base/status.h"
#include "update/watch.h"

// Polls without a new best percent after which the job counts as stalled.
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

int UPDATE_WatchProgressWith(const UPDATE_WATCH_CLOCK_S *pstClock)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Begin to start watch!\n");
    int iBest = 0;
    int iStall = 0;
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
        if (iRate > iBest) {
            iBest = iRate;
            iStall = 0;
        } else {
            iStall++;
        }
        pthread_mutex_unlock(&g_StatusMutex);
        pstClock->pfSleep(pstClock->pCtx, pstClock->uPollMs);
        if (iStall >= WATCH_STALL_POLLS) {
            return UPDATE_ERR_STALL;
        }
    }
}

int UPDATE_WatchProgress()
{
    static const UPDATE_WATCH_CLOCK_S stClock = {SleepMs, nullptr, WATCH_POLL_MS};
    return UPDATE_WatchProgressWith(&stClock);
}
