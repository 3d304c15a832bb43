// Shared job status between the worker and the main thread's watch loop,
// and the two status files other programs follow.
#pragma once
#include <cstdint>
#include <pthread.h>

#define UPDATE_RATE_FILE "/tmp/update_rate.log"
#define UPDATE_DOWNLOAD_STAT_FILE "/tmp/download_stat.log"
#define UPDATE_RATE_FAILED 101

struct UPDATE_STATUS_S {
    int32_t iErrCode;
    int32_t iRate;
    int32_t iDone;
};

struct DOWNLOAD_STAT_S {
    double dTotal;
    double dNow;
    uint32_t DownladRate;
    uint32_t Stat;
    char szUrl[256];
    char szOutFile[128];
    // Bytes of the package already on disk when the current pass began: the
    // library counts dTotal and dNow from 0 again in every resumed pass.
    double dOnDisk;
};

extern UPDATE_STATUS_S g_stUpdateStatus;
extern DOWNLOAD_STAT_S g_stDownloadStat;
extern pthread_mutex_t g_StatusMutex;  // usable from process start

// Clears the status triple and the download record (entry, step 1).
void UPDATE_ClearStatus();
void UPDATE_SetRate(int iRate);
void UPDATE_SetResult(int iCode);
// Marks a check-only job as finished.
void UPDATE_SetDone();
int UPDATE_InitDownloadStat();
void UPDATE_WriteDownloadStat();
int UPDATE_HttpProgress(void *pUser, double dTotal, double dNow, double dUpTotal, double dUpNow);

// Pieces of the download blend, kept apart so they can be checked alone.
int UPDATE_ParseDownloadStat(const char *pszText, uint32_t *pulStat, uint32_t *pulRate);
int UPDATE_BlendRate(int iRate, uint32_t ulStat, uint32_t ulDownloadRate);
uint32_t UPDATE_DownloadPercent(double dTotal, double dNow);
// The whole package's percent while a pass runs that began with dOnDisk
// bytes on disk: (dOnDisk + dNow) * 100 / (dOnDisk + dTotal), so it never
// falls back at a resume. While a resumed pass has no total yet the last
// percent (ulLast) stands.
uint32_t UPDATE_PackagePercent(double dOnDisk, double dTotal, double dNow, uint32_t ulLast);
// Records the bytes on disk before the next pass of the download.
void UPDATE_SetDownloadOnDisk(double dOnDisk);
// Bytes received and the whole size the download announced so far (-1 when
// no pass has given it), for the watch loop's stall report.
void UPDATE_DownloadSizes(double *pdReceived, double *pdWhole);
