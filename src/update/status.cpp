// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "update/status.h"
#include "common/pending.h"

UPDATE_STATUS_S g_stUpdateStatus;
DOWNLOAD_STAT_S g_stDownloadStat;
pthread_mutex_t g_StatusMutex = PTHREAD_MUTEX_INITIALIZER;
void UPDATE_ClearStatus()
{
    COMM_Pending("UPDATE_ClearStatus");
}

void UPDATE_SetRate(int)
{
    COMM_Pending("UPDATE_SetRate");
}

void UPDATE_SetResult(int)
{
    COMM_Pending("UPDATE_SetResult");
}

void UPDATE_SetDone()
{
    COMM_Pending("UPDATE_SetDone");
}

int UPDATE_InitDownloadStat()
{
    COMM_Pending("UPDATE_InitDownloadStat");
    return -1;
}

void UPDATE_WriteDownloadStat()
{
    COMM_Pending("UPDATE_WriteDownloadStat");
}

int UPDATE_HttpProgress(void *, double, double, double, double)
{
    COMM_Pending("UPDATE_HttpProgress");
    return -1;
}

int UPDATE_WatchProgress()
{
    COMM_Pending("UPDATE_WatchProgress");
    return -1;
}
