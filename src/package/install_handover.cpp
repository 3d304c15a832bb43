// Self-update hand-over: the package's own tool installs the step, on the
// package linked (or copied) into RAM, and this process waits for it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/job_owner.h"
#include "base/launch.h"
#include "base/log.h"
#include "base/request.h"
#include "base/runner.h"
#include "base/status.h"
#include "base/text.h"
#include "flash/board.h"
#include "package/install_internal.h"
#include "package/install_plan.h"
#include "version/record.h"

static const char *const HANDOVER_DIR = INSTALL_HANDOVER_DIR;

// While the package's tool runs, its progress reaches only the rate file.
// This job's watch loop would count those minutes as a stall and reboot the
// device in the middle of the tool's flash writes; so the tool's progress is
// carried into this job's status, kept below the value at which the watch
// loop ends the job.
static const int HANDOVER_RATE_CAP = 98;

struct HANDOVER_WATCH_S {
    std::atomic<bool> bStop{false};
};

static int ReadChildRate()
{
    // The tool's file, root's: anything else there (a FIFO would hold this
    // thread) is not read.
    FdGuard fd(COMM_OpenJobFileRead(UPDATE_RATE_FILE));
    if (!fd.Ok()) {
        return -1;
    }
    char szBuf[16] = {0};
    ssize_t n = read(fd.Get(), szBuf, sizeof(szBuf) - 1);
    if (n <= 0) {
        return -1;
    }
    char *pszEnd = nullptr;
    long lRate = strtol(szBuf, &pszEnd, 10);
    if (pszEnd == szBuf || lRate < 0 || lRate > 100) {
        return -1;  // empty while rewritten, or 101 (failed): the exit status tells
    }
    return static_cast<int>(lRate);
}

static void *WatchChild(void *pArg)
{
    HANDOVER_WATCH_S *pstWatch = static_cast<HANDOVER_WATCH_S *>(pArg);
    while (!pstWatch->bStop.load()) {
        int iRate = ReadChildRate();
        if (iRate > HANDOVER_RATE_CAP) {
            iRate = HANDOVER_RATE_CAP;
        }
        pthread_mutex_lock(&g_StatusMutex);
        if (iRate > g_stUpdateStatus.iRate) {
            g_stUpdateStatus.iRate = iRate;
        }
        pthread_mutex_unlock(&g_StatusMutex);
        for (int i = 0; i < 10 && !pstWatch->bStop.load(); i++) {
            usleep(100000);
        }
    }
    return nullptr;
}

static int LaunchAndWatch(const char *pszDir, const char *pszWords, const char *pszEnvEntry)
{
    HANDOVER_WATCH_S stWatch;
    pthread_t tid;
    bool bWatching = pthread_create(&tid, nullptr, WatchChild, &stWatch) == 0;
    int iRet = UPDATE_LaunchUpdate(pszDir, pszWords, pszEnvEntry);
    if (bWatching) {
        stWatch.bStop.store(true);
        pthread_join(tid, nullptr);
    }
    return iRet;
}

// Runs the package's tool; with bRecordLater it leaves the update record
// to this job. A tool that does not know that still writes it itself: the
// job then has nothing left to record (bRecordPending stays false).
static int LaunchStep(UPDATE_INSTALL_S *pstInstall, const char *pszDir, const char *pszWords)
{
    char szEntry[96];
    if (!pstInstall->bRecordLater || UPDATE_RecordByJobEntry(szEntry, sizeof(szEntry)) != 0) {
        return LaunchAndWatch(pszDir, pszWords, nullptr);
    }
    UPDATE_RECORD_STAMP_S stBefore;
    UPDATE_RECORD_STAMP_S stAfter;
    UPDATE_StampRecord(UPDATE_RECORD_FILE, &stBefore);
    int iRet = LaunchAndWatch(pszDir, pszWords, szEntry);
    UPDATE_StampRecord(UPDATE_RECORD_FILE, &stAfter);
    if (iRet == 0 && UPDATE_SameRecordStamp(&stBefore, &stAfter)) {
        pstInstall->bRecordPending = true;
    }
    return iRet;
}

int UPDATE_LinkBin(UPDATE_LINK_S *pstLink)
{
    if (link(pstLink->szBinFile, pstLink->szLinkFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to create hard link %s for %s, error %s\n", pstLink->szLinkFile,
                  pstLink->szBinFile, strerror(errno));
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "create hard link %s success\n", pstLink->szLinkFile);
    pstLink->ulLinked = 1;
    return 0;
}

int INSTALL_HandOver(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink)
{
    const FILE_STRUCT_S *pstTool =
        INSTALL_Entry(pstInstall, INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE);
    int iRet = UPDATE_ReplaceUpdate(pstTool, pstInstall->pszBinFile);
    if (iRet != 0) {
        return iRet;
    }

    char szUpdatePara[UPDATE_PATH_LEN] = {0};
    UPDATE_EncodeType(pstInstall->ulUpdateType & ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE), 0, szUpdatePara);
    UPDATE_EncodeFlags(pstInstall->pstReq->ForceFlag, 0, szUpdatePara);
    ULOG_ECHO(LOG_MOD_UPDATE, "after encode, szUpdatePara: %s\n", szUpdatePara);
    ULOG_ECHO(LOG_MOD_UPDATE, "update dir: %s \n", HANDOVER_DIR);

    const char *pszBinFile = pstInstall->pszBinFile;
    struct statfs stFs;
    memset(&stFs, 0, sizeof(stFs));
    int iFsRet = 0;
    unsigned long ulFsType = 0;
    if (strcmp(pszBinFile, UPDATE_PACKAGE_PATH) != 0) {
        iFsRet = statfs(pszBinFile, &stFs);
        if (iFsRet != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update check fs of file %s error %s.\n", pszBinFile, strerror(errno));
        } else {
            ulFsType = static_cast<unsigned long>(stFs.f_type);
            if (ulFsType != INSTALL_FS_TMPFS && ulFsType != INSTALL_FS_RAMFS) {
                ULOG_ECHO(LOG_MOD_UPDATE, "update file %s in fs 0x%lx (neither 0x%lx nor 0x%lx).\n", pszBinFile,
                          ulFsType, INSTALL_FS_TMPFS, INSTALL_FS_RAMFS);
            }
        }
    }
    bool bRelocate = INSTALL_NeedRelocate(pszBinFile, iFsRet, ulFsType);
    ULOG_ECHO(LOG_MOD_UPDATE, "update path check bin: %s, need: %s, Relocale: %u \n", pszBinFile,
              UPDATE_PACKAGE_PATH, bRelocate ? 1u : 0u);

    char szDir[UPDATE_PATH_LEN] = {0};
    if (bRelocate) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update relocate %s -> %s\n", pszBinFile, UPDATE_PACKAGE_PATH);
        char szQuoted[UPDATE_PATH_LEN];
        char szCmd[UPDATE_PATH_LEN * 2] = {0};
        if (COMM_ShellQuote(pszBinFile, szQuoted, sizeof(szQuoted)) != 0) {
            return -1;
        }
        // A package larger than what RAM holds (a USB stick or disk holds
        // packages of several GiB) would fill /tmp, and the device with it,
        // before the copy failed: refuse it before copying.
        struct stat stPkg;
        struct statvfs stTmp;
        if (stat(pszBinFile, &stPkg) == 0 && statvfs(HANDOVER_DIR, &stTmp) == 0) {
            uint64_t ullFree = static_cast<uint64_t>(stTmp.f_bavail) * stTmp.f_frsize;
            if (static_cast<uint64_t>(stPkg.st_size) > ullFree) {
                ULOG_ECHO(LOG_MOD_UPDATE, "update relocate %s: %llu bytes, %s has %llu bytes free.\n", pszBinFile,
                          static_cast<unsigned long long>(stPkg.st_size), HANDOVER_DIR,
                          static_cast<unsigned long long>(ullFree));
                return -1;
            }
        }
        COMM_StrAppendF(szCmd, sizeof(szCmd), "cp -f %s %s", szQuoted, UPDATE_PACKAGE_PATH);
        // cp writes into the file this job just made, owned by root in the
        // sticky /tmp: a link that another user put at the name would have
        // had root write its target instead.
        FdGuard made(COMM_CreateJobFile(UPDATE_PACKAGE_PATH, COMM_JOB_FILE_MODE, O_WRONLY));
        if (!made.Ok()) {
            ULOG(LOG_MOD_UPDATE, "relocate cmd %s failed.\n", szCmd);
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", UPDATE_PACKAGE_PATH, strerror(errno));
            return -1;
        }
        made.Reset();
        iRet = FUNC_System(szCmd);
        if (iRet != 0) {
            ULOG(LOG_MOD_UPDATE, "relocate cmd %s failed.\n", szCmd);
            return iRet;
        }
        COMM_StrCopy(szDir, sizeof(szDir), HANDOVER_DIR);
    } else if (UPDATE_GetBinDir(pszBinFile, szDir) != 0) {
        return -1;
    }

    char szLinkFile[UPDATE_PATH_LEN + 1] = {0};
    char szBinFile[UPDATE_PATH_LEN + 1] = {0};
    if (COMM_StrAppendF(szLinkFile, sizeof(szLinkFile), "%s/" INSTALL_LINK_PREFIX "%s", szDir,
                        pstInstall->pszName) != 0 ||
        COMM_StrAppendF(szBinFile, sizeof(szBinFile), "%s/%s", szDir, UPDATE_PACKAGE_NAME) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update dir %s too long.\n", szDir);
        return -1;
    }
    COMM_StrCopy(pstLink->szLinkFile, sizeof(pstLink->szLinkFile), szLinkFile);
    COMM_StrCopy(pstLink->szBinFile, sizeof(pstLink->szBinFile), szBinFile);
    // A link left by an interrupted update names an older package; it would
    // stand in for this one after the step, so it goes first, and so does
    // anything else at the name.
    (void)COMM_RemovePath(pstLink->szLinkFile);
    if (UPDATE_LinkBin(pstLink) != 0) {
        return -1;
    }
    // The package's tool finds the package and this link in /tmp: the mark
    // tells it they are this job's (base/job_owner.h).
    if (COMM_MarkJobPackage(szBinFile) != 0) {
        ULOG(LOG_MOD_UPDATE, "package %s not in the job mark %s.\n", szBinFile, UPDATE_JOB_MARK_FILE);
    }

    UPDATE_SetRate(20);
    return LaunchStep(pstInstall, szDir, szUpdatePara);
}
