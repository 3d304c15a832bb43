// Around the flash writes: the tools and core libraries move into RAM, the
// services stop, the model files are copied, and NOR flash is unlocked
// after the job.
#include "flash/prepare.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/job_owner.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/runner.h"
#include "base/text.h"
#include "flash/board.h"
#include "applets/flash_common.h"

uint32_t ulServicesStopped = 0;
unsigned (*g_pfServiceWait)(unsigned uSeconds) = sleep;

// The file name is the last field of a long listing line whatever columns
// this ls prints (busybox puts the day of the month in field 7).
static const char *const LOADER_LIST_CMD = "ls -l /lib | grep 'ld-' | grep -v '>' | awk '{print $NF}'";
static const char *const COPY_CMDS[] = {
    "mkdir -p /var/cmdtmp >> /var/log/update.log 2>&1",
    "cp -rf /bin/busybox /var/cmdtmp/ >> /var/log/update.log 2>&1",
    "cp -rf /usr/sbin/ /var/cmdtmp/ >> /var/log/update.log 2>&1",
    "cp -rf /usr/bin/mmcwrite /var/cmdtmp/ >> /var/log/update.log 2>&1",
    "rm -rf /var/runtime/*.ko >> /var/log/update.log 2>&1",
    "rm -rf /var/runtime/*.sh >> /var/log/update.log 2>&1",
    "rm -rf /var/runtime/.*.sh >> /var/log/update.log 2>&1",
    "rm -rf /var/runtime/guishell_d >> /var/log/update.log 2>&1",
};
static const char *const MOUNT_BUSYBOX_CMD = "mount --bind /var/cmdtmp/busybox /bin/busybox >> /var/log/update.log 2>&1";
static const char *const MOUNT_SBIN_CMD = "mount /var/cmdtmp/sbin /usr/sbin >> /var/log/update.log 2>&1";

static const char *const STOP_SMART_CMD = "mt unitwarden set smart stop";
static const char *const STOP_APPS_CMD = "killall daemon core;pg_ctl stop -D /var/fs_disk/database -m fast";
static const char *const STOP_DB_CMD = "killall postgres";

static const char *const MODEL_DIR_CMD = "mkdir /var/fs_disk/model";
static const char *const MODEL_COPY_CMD = "cp /usr/bin/Vexnet* /var/fs_disk/model/";

static const char *const NOR_CHIP_DEVICE = "/dev/mtd0";

// The dynamic loader's file name in /lib, without its line end.
static int ReadLoaderName(PipeGuard &pipe, char *pszName, size_t size)
{
    char szLine[32];
    if (fgets(szLine, sizeof(szLine), pipe.Get()) == nullptr || szLine[0] == '\0') {
        return -1;
    }
    szLine[strlen(szLine) - 1] = '\0';
    // An empty name would turn the bind mount below into one over all of /lib.
    if (szLine[0] == '\0') {
        return -1;
    }
    COMM_StrCopy(pszName, size, szLine);
    return 0;
}

int PREPARE_FmtLibCopy(char *pszBuf, size_t size, const char *pszLoader)
{
    char szQuoted[160];
    pszBuf[0] = '\0';
    if (COMM_ShellQuote(pszLoader, szQuoted, sizeof(szQuoted)) != 0 ||
        COMM_StrAppendF(pszBuf, size,
                        "cp /lib/libcrypt.* /var/cmdtmp >> /var/log/update.log 2>&1;"
                        "cp /lib/libc-* /var/cmdtmp >> /var/log/update.log 2>&1;"
                        "cp /lib/%s /var/cmdtmp >> /var/log/update.log 2>&1",
                        szQuoted) != 0) {
        pszBuf[0] = '\0';
        return -1;
    }
    return 0;
}

int PREPARE_FmtLibMount(char *pszBuf, size_t size, const char *pszLoader)
{
    char szQuoted[160];
    pszBuf[0] = '\0';
    if (COMM_ShellQuote(pszLoader, szQuoted, sizeof(szQuoted)) != 0 ||
        COMM_StrAppendF(pszBuf, size,
                        "mount --bind /var/cmdtmp/libc-* /lib/libc-*;"
                        "mount --bind /var/cmdtmp/libcrypt.* /lib/libcrypt.*;"
                        "mount --bind /var/cmdtmp/%s /lib/%s",
                        szQuoted, szQuoted) != 0) {
        pszBuf[0] = '\0';
        return -1;
    }
    return 0;
}

int UPDATE_CopyLibAndTools()
{
    PipeGuard pipe(popen(LOADER_LIST_CMD, "r"));
    if (!pipe.Ok()) {
        return -1;
    }
    char szLoader[32];
    char szCopy[512];
    char szMount[512];
    if (ReadLoaderName(pipe, szLoader, sizeof(szLoader)) != 0 ||
        PREPARE_FmtLibCopy(szCopy, sizeof(szCopy), szLoader) != 0 ||
        PREPARE_FmtLibMount(szMount, sizeof(szMount), szLoader) != 0) {
        return -1;
    }
    for (const char *pszCmd : COPY_CMDS) {
        FUNC_System(pszCmd);
    }
    FUNC_System(szCopy);
    FUNC_System(szMount);
    FUNC_System(MOUNT_BUSYBOX_CMD);
    FUNC_System(MOUNT_SBIN_CMD);
    sleep(1);
    return 0;
}

// Whether this process is the package's tool, started by a job (the mark
// names a waiting ancestor): that job stopped the services before it.
static bool HandedAJob()
{
    COMM_JOB_MARK_S stMark;
    return COMM_ReadJobMark(&stMark) == 0 && stMark.lPid != static_cast<long>(getpid()) && COMM_IsOurJob(&stMark);
}

// Whether one of the services runs, or may: /proc could not be read.
static bool AnyRuns(const char *const *ppszNames, size_t ulNames)
{
    for (size_t i = 0; i < ulNames; i++) {
        if (COMM_CountProcesses(ppszNames[i]) != 0) {
            return true;
        }
    }
    return false;
}

void UPDATE_StopServices()
{
    ulServicesStopped = 1;
    // The waits give the services time to end. A tool handed a job whose
    // services are stopped already waits only for those still running:
    // the database before its kill, the applications and the database
    // after the first stop. A job of its own waits as always.
    static const char *const apszApps[] = {"postgres", "daemon", "core"};
    bool bHanded = HandedAJob();
    bool bDb = !bHanded || AnyRuns(apszApps, 1);
    bool bApps = bDb || AnyRuns(apszApps + 1, 2);
    // Plain system(): these lines are not worth a log line each, and their
    // status is not looked at (a cast to void does not silence the
    // fortified libc's warn_unused_result).
    int iRet = system(STOP_SMART_CMD);
    iRet = system(STOP_APPS_CMD);
    if (bApps) {
        g_pfServiceWait(3);
    }
    iRet = system(STOP_DB_CMD);
    (void)iRet;
    if (bDb) {
        g_pfServiceWait(1);
    }
}

int UPDATE_CopyModel()
{
    FUNC_System(MODEL_DIR_CMD);
    usleep(1000);
    return FUNC_System(MODEL_COPY_CMD);
}

void UPDATE_UnlockFlash(int)
{
    if (pstBoardProfile == nullptr || pstBoardProfile->ulStorageType != STORAGE_TYPE_NOR) {
        return;
    }
    FdGuard fd(open(NOR_CHIP_DEVICE, O_RDWR));
    if (!fd.Ok()) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to open %s, error %s!\n", NOR_CHIP_DEVICE, strerror(errno));
        return;
    }
    FLASH_MTD_INFO_S stInfo;
    if (FLASH_GetMtdInfo(fd.Get(), &stInfo) < 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to get mtd info, error %s\n", strerror(errno));
        return;
    }
    FLASH_ERASE_INFO_S stUnlock = {0, stInfo.ulSize};
    if (FLASH_Unlock(fd.Get(), &stUnlock) < 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "failed to unlock flash, error %s\n", strerror(errno));
    } else {
        ULOG_ECHO(LOG_MOD_UPDATE, "unlock flash success!\n");
    }
}
