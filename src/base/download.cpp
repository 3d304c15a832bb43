// The download status file and the HTTP progress callback that feeds the
// download's percent into the published one.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/codes.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/status.h"
#include "base/status_lock.h"

// What the download file says since this process last wrote it.
static uint32_t s_ulShownStat = UINT32_MAX;
static uint32_t s_ulShownRate = UINT32_MAX;

// Replaces the whole download file with the text under an exclusive lock.
// The file is cut only once the lock is held, so a reader in another
// process never sees it empty. Returns 0, -3 (open) or -6 (write).
static int WriteDownloadFile(const char *pszText, bool bLock)
{
    // Readable by the programs that follow the download, writable by the job
    // alone; another user's file or link at the name is replaced.
    FdGuard fd(COMM_OpenJobFileRewrite(UPDATE_DOWNLOAD_STAT_FILE, COMM_JOB_STATUS_MODE, O_WRONLY | O_SYNC));
    if (!fd.Ok()) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to open");
        return PKG_ERR_OPEN;
    }
    bool bLocked = flock(fd.Get(), LOCK_EX) == 0;
    if (bLock && !bLocked) {
        // Another writer's text stays as it is.
        return 0;
    }
    size_t len = strlen(pszText);
    int iRet = 0;
    if (ftruncate(fd.Get(), 0) != 0 || write(fd.Get(), pszText, len) != static_cast<ssize_t>(len)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to write");
        iRet = PKG_ERR_WRITE;
    }
    if (bLocked) {
        flock(fd.Get(), LOCK_UN);
    }
    return iRet;
}

int UPDATE_InitDownloadStat()
{
    {
        StatusLock lock;
        g_stDownloadStat.dTotal = 0;
        g_stDownloadStat.dNow = 0;
        g_stDownloadStat.DownladRate = 0;
        g_stDownloadStat.Stat = 1;
        g_stDownloadStat.szUrl[0] = '\0';
        g_stDownloadStat.szOutFile[0] = '\0';
        g_stDownloadStat.dOnDisk = 0;
    }
    char szText[32];
    snprintf(szText, sizeof(szText), DOWNLOAD_STAT_FMT, 1u, 0u);
    int iRet = WriteDownloadFile(szText, false);
    s_ulShownStat = (iRet == 0) ? 1u : UINT32_MAX;
    s_ulShownRate = 0;
    return iRet;
}

void UPDATE_WriteDownloadStat()
{
    char szText[1000];
    uint32_t ulStat = g_stDownloadStat.Stat;
    uint32_t ulRate = g_stDownloadStat.DownladRate;
    snprintf(szText, sizeof(szText), DOWNLOAD_STAT_FMT, ulStat, ulRate);
    int iRet = WriteDownloadFile(szText, true);
    s_ulShownStat = (iRet == 0) ? ulStat : UINT32_MAX;
    s_ulShownRate = ulRate;
    if (iRet == 0) {
        UPDATE_SetRate(0);
    }
}

uint32_t UPDATE_DownloadPercent(double dTotal, double dNow)
{
    if (!(dTotal > 0) || !(dNow > 0)) {
        return 0;
    }
    // A server that sends more than it announced must not push the blend
    // past 100 (or the conversion past the integer's range).
    if (dNow >= dTotal) {
        return 100;
    }
    return static_cast<uint32_t>(dNow * 100.0 / dTotal);
}

uint32_t UPDATE_PackagePercent(double dOnDisk, double dTotal, double dNow, uint32_t ulLast)
{
    if (!(dOnDisk > 0)) {
        return UPDATE_DownloadPercent(dTotal, dNow);
    }
    if (!(dTotal > 0)) {
        return ulLast;
    }
    return UPDATE_DownloadPercent(dOnDisk + dTotal, dOnDisk + (dNow > 0 ? dNow : 0));
}

void UPDATE_SetDownloadOnDisk(double dOnDisk)
{
    StatusLock lock;
    g_stDownloadStat.dOnDisk = dOnDisk;
}

void UPDATE_DownloadSizes(double *pdReceived, double *pdWhole)
{
    StatusLock lock;
    const DOWNLOAD_STAT_S &d = g_stDownloadStat;
    *pdReceived = d.dOnDisk + (d.dNow > 0 ? d.dNow : 0);
    *pdWhole = (d.dTotal > 0) ? d.dOnDisk + d.dTotal : -1;
}

int UPDATE_HttpProgress(void *, double dTotal, double dNow, double, double)
{
    bool bChanged;
    {
        StatusLock lock;
        g_stDownloadStat.dTotal = dTotal;
        g_stDownloadStat.dNow = dNow;
        g_stDownloadStat.Stat = 0;
        g_stDownloadStat.DownladRate =
            UPDATE_PackagePercent(g_stDownloadStat.dOnDisk, dTotal, dNow, g_stDownloadStat.DownladRate);
        bChanged = g_stDownloadStat.Stat != s_ulShownStat || g_stDownloadStat.DownladRate != s_ulShownRate;
    }
    // The library calls many times per percent: the files (the download
    // file synchronously, the rate file after it) are rewritten when what
    // they say changes, not on every call.
    if (bChanged) {
        UPDATE_WriteDownloadStat();
    }
    return 0;
}
