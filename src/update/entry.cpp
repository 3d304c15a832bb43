#include "update/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/cleanup.h"
#include "base/codes.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/status.h"
#include "fetch/fetch.h"
#include "flash/board.h"
#include "flash/prepare.h"
#include "applets/applets.h"
#include "update/cmdline.h"
#include "update/completion.h"
#include "update/job_mark.h"
#include "update/relaunch.h"
#include "update/watch.h"
#include "update/worker.h"

static const APPLET_S g_astApplets[] = {
    {"update", UPDATE_Main},
    {"flashcp", FLASHCP_Main},
    {"flash_eraseall", FLASHERASEALL_Main},
    {"aes_decrypt", AESDECRYPT_Main},
};

#define DEBUG_BOARD_REBOOT "/tmp/reboot"
#define DEBUG_REBOOT_REST "sleep 1;reboot;sleep 2;echo r > /proc/rmc/test"
static const char *const DEBUG_REBOOT_CMD = "sleep 3;" DEBUG_BOARD_REBOOT ";" DEBUG_REBOOT_REST;
static const char *const DEBUG_REBOOT_NO_BOARD_CMD = "sleep 3;" DEBUG_REBOOT_REST;
static const char *const COPY_LOG_CMD = "cp -rf /var/log/update.log /var/runtime/log/ > /dev/null 2>&1";

// Finishes a job: unlock, summary, success line, log copy and reboot as the
// request and the result ask. Frees the request and closes the log.
static int FinishJob(UPDATE_REQ_S *pstReq, int iRet, bool bReboot)
{
    // Only a mark with this process id is removed, so the call also suits local and debug jobs,
    // which set none.
    UPDATE_UnmarkJob();
    UPDATE_UnlockFlash(iRet);
    if (iRet == 0) {
        UPDATE_ShowResult(pstReq);
        if (pstReq->RebootFlag == 1 && pstReq->CheckFlag == 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Update success. System reboot now...");
            bReboot = true;
        }
    }
    if (bReboot) {
        FUNC_System(COPY_LOG_CMD);
        UPDATE_Reboot();
    }
    free(pstReq);
    UPDATE_CloseLog();
    return iRet;
}

// The board's "/tmp/reboot" runs as root: only when it is root's, a plain
// file that nobody else can write. Any user can put a program at a free
// name in /tmp; a root file in the sticky /tmp nobody else can replace.
static const char *DebugRebootCmd()
{
    struct stat st;
    if (lstat(DEBUG_BOARD_REBOOT, &st) != 0) {
        return DEBUG_REBOOT_NO_BOARD_CMD;
    }
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return DEBUG_REBOOT_CMD;
    }
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s is not root's own program: not run\n", DEBUG_BOARD_REBOOT);
    return DEBUG_REBOOT_NO_BOARD_CMD;
}

// Another job owns the files in /tmp: this one does not start.
static int RefuseBusy(UPDATE_REQ_S *pstReq)
{
    printf("Update is running, please wait.\n");
    fflush(stdout);
    free(pstReq);
    UPDATE_CloseLog();
    return -1;
}

static int RunDebugJob(UPDATE_REQ_S *pstReq)
{
    if (UPDATE_ClaimJobFiles(pstReq) == JOB_FILES_BUSY) {
        return RefuseBusy(pstReq);
    }
    int iRet = UPDATE_LoadImageFile(pstReq);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "load or update failed!\n");
        UPDATE_UnmarkJob();
        const char *pszRebootCmd = DebugRebootCmd();
        free(pstReq);
        UPDATE_CloseLog();
        UPDATE_CleanAll();
        FUNC_System(pszRebootCmd);
        return iRet;
    }
    return FinishJob(pstReq, 0, false);
}

static int RunWatchedJob(UPDATE_REQ_S *pstReq)
{
    int iMutexErr = pthread_mutex_init(&g_StatusMutex, nullptr);
    if (iMutexErr != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Init mutex failed!\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "pthread_mutex_init of the status mutex: %s\n", strerror(iMutexErr));
        free(pstReq);
        UPDATE_CloseLog();
        UPDATE_Reboot();
        return -1;
    }
    if (UPDATE_ClaimJobFiles(pstReq) == JOB_FILES_BUSY) {
        return RefuseBusy(pstReq);
    }
    if (UPDATE_StartThread(UPDATE_LoadUpdate, pstReq) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "load or update failed!\n");
        free(pstReq);
        UPDATE_CloseLog();
        UPDATE_Reboot();
        return -1;
    }
    int iRet = UPDATE_WatchProgress();
    if (iRet == 0) {
        return FinishJob(pstReq, 0, false);
    }
    if (pstReq->CheckFlag != 0) {
        ULOG(LOG_MOD_UPDATE, "load or update failed!err:%d\n", iRet);
        printf("load or update failed!err:%d\n", iRet);
        fflush(stdout);
        pstReq->RebootFlag = 0;
        UPDATE_CleanAll();
        return FinishJob(pstReq, iRet, false);
    }
    // A failed job reboots whatever -wait said.
    ULOG_ECHO(LOG_MOD_UPDATE, "Update failed. System reboot soon...\n");
    return FinishJob(pstReq, iRet, true);
}

int UPDATE_Main(int argc, char **argv)
{
    UPDATE_ClearStatus();
    // Needed before parsing: CMDLINE_SupportMask() is 0 until a board is selected, and
    // RelocateUpdate reads the profile without a null check.
    if (UPDATE_InitBoardProfile(&pstBoardProfile) != 0) {
        return -1;
    }
    if (argc < 2) {
        UPDATE_Usage();
        return -1;
    }
    if (argv[1][0] != '-') {
        for (const APPLET_S &stApplet : g_astApplets) {
            if (strcmp(argv[1], stApplet.pszName) == 0) {
                return stApplet.pfMain(argc - 1, argv + 1);
            }
        }
    }

    auto *pstReq = static_cast<UPDATE_REQ_S *>(calloc(1, sizeof(UPDATE_REQ_S)));
    if (pstReq == nullptr) {
        UPDATE_Reboot();
        return UPDATE_ERR_NO_MEMORY;
    }
    char szExtraPara[UPDATE_PATH_LEN] = {0};
    // A nonzero result does not end the run: the request and the words gathered in szExtraPara go
    // to the tool inside the package.
    if (UPDATE_ParseArgs(argc, argv, pstReq, szExtraPara) != 0) {
        int iRet = RelocateUpdate(pstReq, szExtraPara);
        free(pstReq);
        return iRet;
    }
    if (pstReq->UpdateType == 0) {
        switch (pstReq->Action) {
            case UPDATE_ACTION_INNER_VERSION:
            case UPDATE_ACTION_VERSION:
                UPDATE_ShowVersion(pstReq->Action);
                break;
            case UPDATE_ACTION_HELP:
                UPDATE_Usage();
                break;
            default:
                break;
        }
        free(pstReq);
        fflush(stdout);
        return 0;
    }
    // On the first pass this does not return when it succeeds: the copy starts UPDATE_Main again
    // from the top with the same words. Steps above therefore run twice, and the log and threads
    // must wait until below.
    if (UPDATE_RunInMemory(argv) != 0) {
        free(pstReq);
        UPDATE_Reboot();
        return -1;
    }
    if (FUNC_CountPid(argv[0]) > 1) {
        printf("Update is running, please wait.\n");
        fflush(stdout);
        free(pstReq);
        return -1;
    }
    if (UPDATE_OpenLog(UPDATE_LOG_FILE) != 0) {
        printf("Open log file %s failed\n", UPDATE_LOG_FILE);
    }
    UPDATE_LogCmdLine(argc, argv, pstReq);
    int iRet = UPDATE_CheckRemoteAddr(pstReq);
    if (iRet != 0) {
        free(pstReq);
        UPDATE_CloseLog();
        return iRet;
    }
    if (pstReq->DebugFlag != 0) {
        return RunDebugJob(pstReq);
    }
    return RunWatchedJob(pstReq);
}
