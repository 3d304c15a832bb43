#include "update/worker.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cleanup.h"
#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/status.h"
#include "base/text.h"
#include "flash/prepare.h"
#include "nvram/env.h"
#include "package/causes.h"
#include "package/head.h"
#include "package/install_verdict.h"
#include "package/integrity.h"
#include "package/ram_copy.h"
#include "update/completion.h"
#include "version/record.h"
#include "version/version.h"

#define HEAD_TEXT_LEN 257
#define COMPAT_LIST_LEN 1281
#define HEAD_DIGEST_LEN 33

int UPDATE_StartThread(void *(*pfThread)(void *), void *pArg)
{
    pthread_attr_t stAttr;
    if (pthread_attr_init(&stAttr) != 0) {
        return -1;
    }
    if (pthread_attr_setdetachstate(&stAttr, PTHREAD_CREATE_DETACHED) != 0) {
        pthread_attr_destroy(&stAttr);
        return -1;
    }
    pthread_t tid;
    int iRet = pthread_create(&tid, &stAttr, pfThread, pArg);
    pthread_attr_destroy(&stAttr);
    return (iRet == 0) ? 0 : -1;
}

// Filled slot by slot, so that a step given to the wrong slot shows here by
// its name: many slots share one type, and a positional list would compile
// with two of them swapped.
static UPDATE_WORKER_OPS_S ProductOps()
{
    UPDATE_WORKER_OPS_S st = {};
    st.pfStopServices = UPDATE_StopServices;
    st.pfCopyLibAndTools = UPDATE_CopyLibAndTools;
    st.pfGetImageHead = UPDATE_GetImageHead;
    st.pfGetFileStruct = UPDATE_GetFileStruct;
    st.pfHasTool = UPDATE_PackageHasTool;
    st.pfConfirm = UPDATE_Confirm;
    st.pfCheckUpdateValid = UPDATE_CheckUpdateValid;
    st.pfNeedUpdateEnv = UPDATE_NeedUpdateEnv;
    st.pfUpdateEnvCrc = UPDATE_UpdateEnvCrc;
    st.pfNeedCopyModel = UPDATE_NeedCopyModel;
    st.pfCopyModel = UPDATE_CopyModel;
    st.pfCheckCrc = UPDATE_CheckCrc;
    st.pfHasPubKey = PKG_DeviceHasKey;
    st.pfCheckDigSig = PKG_CheckSignatureOf;
    st.pfVerifiedEarlier = INSTALL_VerdictHolds;
    st.pfPassedChecks = [](const char *pszBinFile, bool bCrc, bool bSig) {
        INSTALL_VerdictVerified(pszBinFile, bCrc, bSig);
    };
    st.pfCopyIntoRam = PKG_CopyIntoRam;
    st.pfInstallAll = UPDATE_InstallAll;
    st.pfWriteRecord = UPDATE_WriteRecord;
    st.pfRecordLeftToJob = UPDATE_RecordLeftToJob;
    st.pfCleanTmp = UPDATE_CleanTmp;
    st.pfCleanAll = UPDATE_CleanAll;
    st.pfSetRate = UPDATE_SetRate;
    st.pfSetResult = UPDATE_SetResult;
    st.pfSetDone = UPDATE_SetDone;
    st.pfCheckWritePlan = UPDATE_CheckWritePlan;
    st.pfCheckTool = UPDATE_CheckToolBoard;
    return st;
}

const UPDATE_WORKER_OPS_S *UPDATE_WorkerOps()
{
    static const UPDATE_WORKER_OPS_S s_stOps = ProductOps();
    return &s_stOps;
}

static void StopServicesOnce(const UPDATE_WORKER_OPS_S *pstOps)
{
    if (ulServicesStopped == 0) {
        pstOps->pfStopServices();
    }
}

static bool WritesBootLoader(uint16_t usType)
{
    return (usType & UPDATE_TYPE_UBOOT) != 0 && (usType & UPDATE_TYPE_SELF_UPDATE) == 0;
}

// The type the job's guards (boot-loader question, version order, record)
// go by. A direct run leaves them to the package's own tool, which it hands
// its steps to; a package without a tool is installed by this run itself,
// so this run asks, compares and records as that tool would have.
static uint16_t GuardType(uint16_t usType, uint16_t usCheck, bool bTool)
{
    if ((usType & UPDATE_TYPE_SELF_UPDATE) == 0 || usCheck == 1 || bTool) {
        return usType;
    }
    return static_cast<uint16_t>(usType & ~UPDATE_TYPE_SELF_UPDATE);
}

// A job that writes a boot loader first brings the CRCs of the boot-loader
// environment and of its backup copy up to date. Returns 0 or -1.
static int RefreshEnv(const UPDATE_WORKER_OPS_S *pstOps)
{
    // With both copies erased the refresh writes nothing either: the boot
    // loader keeps its built-in defaults.
    int iRet = (pstOps->pfNeedUpdateEnv() == 1) ? pstOps->pfUpdateEnvCrc() : ENV_REFRESH_NONE;
    if (iRet == ENV_REFRESH_NONE) {
        ULOG_ECHO(LOG_MOD_UPDATE, "\nno need to update envcrc bakenvcrc. \n");
        return 0;
    }
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "\nfailed to update back env iRet %d.\n", iRet);
        return -1;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "\nsuccess to update envcrc bakenvcrc. \n");
    return 0;
}

// The package checks of the job itself: CRC (unless bCrc is false), then
// the signature when the device has a key (*pbSig). Returns 0 or the job
// code.
static int CheckPackage(const UPDATE_WORKER_OPS_S *pstOps, const char *pszBinFile, uint32_t ulCrc,
                        const char *szDigSig, bool bCrc, bool *pbSig)
{
    *pbSig = false;
    if (bCrc && pstOps->pfCheckCrc(ulCrc, pszBinFile) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check crc failed.\n");
        PKG_LogLengthCause(pszBinFile);
        return UPDATE_ERR_CRC;
    }
    if (pstOps->pfHasPubKey()) {
        *pbSig = true;
        if (pstOps->pfCheckDigSig(pszBinFile, szDigSig) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update check digital signature failed.\n");
            return UPDATE_ERR_SIGNATURE;
        }
        ULOG(LOG_MOD_UPDATE, "Count sha256 over!\n");
    }
    return 0;
}

void UPDATE_RunJob(UPDATE_REQ_S *pstReq, const UPDATE_WORKER_OPS_S *pstOps)
{
    ULOG(LOG_MOD_UPDATE, "UPDATE_LoadUpdate\n");
    INSTALL_VerdictReset();
    uint16_t usType = pstReq->UpdateType;
    uint16_t usTrans = pstReq->TransType;

    if (UPDATE_IsShellTransfer(usTrans)) {
        StopServicesOnce(pstOps);
    }
    if (WritesBootLoader(usType) || (usType & UPDATE_TYPE_CONFIG) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Nothing to do.\n");
    } else {
        ULOG_ECHO(LOG_MOD_UPDATE, "cp lib and tools.\n");
        if (pstOps->pfCopyLibAndTools() != 0) {
            ULOG(LOG_MOD_UPDATE, "Falied to read LD lib source\n");
            pstOps->pfSetResult(UPDATE_ERR_LIB_COPY);
            return;
        }
    }

    HeapGuard<char> compat(static_cast<char *>(calloc(1, COMPAT_LIST_LEN)));
    if (compat.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Failed to alloc compatlist memory.\n");
        pstOps->pfSetResult(UPDATE_ERR_NO_MEMORY);
        return;
    }
    char szRemoteFile[UPDATE_PATH_LEN] = {0};
    char szBinFile[UPDATE_PATH_LEN] = {0};
    UPDATE_GetBinPath(pstReq, szRemoteFile, szBinFile);
    // An installing run reads a package from a stick or disk only once,
    // into RAM, and then only that copy. A check-only run reads it where it
    // lies: its verdict is all it leaves.
    if (pstReq->CheckFlag != 1 && strcmp(szBinFile, UPDATE_PACKAGE_PATH) != 0) {
        int iCopy = pstOps->pfCopyIntoRam(szBinFile);
        if (iCopy < 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Failed to get Image head.\n");
            pstOps->pfSetResult(UPDATE_ERR_GENERAL);
            return;
        }
        if (iCopy == PKG_RAM_COPIED) {
            COMM_StrCopy(szRemoteFile, sizeof(szRemoteFile), UPDATE_PACKAGE_PATH);
            COMM_StrCopy(szBinFile, sizeof(szBinFile), UPDATE_PACKAGE_PATH);
        }
    }

    char szHead[HEAD_TEXT_LEN] = {0};
    char szDigSig[HEAD_DIGEST_LEN] = {0};
    int iRet = pstOps->pfGetImageHead(usTrans, pstReq->CheckFlag, usType, pstReq->Remote, pstReq->User,
                                      pstReq->Password, szRemoteFile, pstReq->Url, szHead, compat.Get(), szDigSig);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Failed to get Image head.\n");
        pstOps->pfSetResult(iRet);
        return;
    }

    HeapGuard<FILE_STRUCT_S> table(pstOps->pfGetFileStruct(szBinFile));
    if (table.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update failed! please try again!\n");
        pstOps->pfSetResult(UPDATE_ERR_GENERAL);
        return;
    }

    uint16_t usGuard = GuardType(usType, pstReq->CheckFlag, pstOps->pfHasTool(table.Get()));
    if (usGuard != usType) {
        ULOG(LOG_MOD_UPDATE, "package carries no update tool: this run checks and records itself.\n");
    }
    if (WritesBootLoader(usGuard)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "warning: it will be a risk to update u-boot!");
        if (pstOps->pfConfirm() != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "\r\nuser quit updating u-boot.bin!\n");
            pstOps->pfSetResult(UPDATE_ERR_GENERAL);
            return;
        }
    }

    uint32_t ulCrc = 0;
    iRet = pstOps->pfCheckUpdateValid(pstReq->ForceFlag, pstReq->CheckFlag, usGuard, szHead, compat.Get(), &ulCrc);
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "check update valid failed.\n");
        pstOps->pfSetResult(iRet);
        return;
    }
    free(compat.Release());

    // A package whose tool is built for another board, or that cannot fit,
    // is refused while the device still runs as before: nothing erased, the
    // services not stopped, the tool not started. A check-only run refuses
    // it too, since the installing run would.
    iRet = pstOps->pfCheckTool(pstReq, table.Get(), szBinFile);
    if (iRet == 0 && pstOps->pfCheckWritePlan(pstReq, table.Get(), szBinFile) != 0) {
        iRet = UPDATE_ERR_GENERAL;
    }
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "update failed! please try again!, ulRet=%d\n", iRet);
        printf("update failed! please try again!, ulRet=%d\n", iRet);
        fflush(stdout);
        pstOps->pfSetResult(iRet);
        return;
    }

    // A check-only run ends with the checks. The refresh of the boot
    // environment rewrites both copies on flash, by the package's head: it
    // comes after the checks too (which -force narrows to the signature, as
    // in the install steps), so nothing unverified sizes or starts it. A
    // package that an earlier step of this update verified and then
    // decrypted no longer matches its sums; its sealed verdict stands for
    // them, as in the install steps.
    bool bCheckOnly = pstReq->CheckFlag == 1;
    bool bEnv = (usType & UPDATE_TYPE_UBOOT) != 0;
    if (bEnv && !bCheckOnly && pstOps->pfVerifiedEarlier(szBinFile)) {
        ULOG(LOG_MOD_UPDATE, "package %s verified earlier in this update.\n", szBinFile);
    } else if (bCheckOnly || bEnv) {
        bool bCrc = bCheckOnly || pstReq->ForceFlag != 1;
        bool bSig = false;
        iRet = CheckPackage(pstOps, szBinFile, ulCrc, szDigSig, bCrc, &bSig);
        if (iRet == 0 && !bCheckOnly) {
            pstOps->pfPassedChecks(szBinFile, bCrc, bSig);
        }
        if (iRet != 0) {
            free(table.Release());
            pstOps->pfCleanAll();
            if (!bCheckOnly) {
                ULOG(LOG_MOD_UPDATE, "update failed! please try again!, ulRet=%d\n", iRet);
                printf("update failed! please try again!, ulRet=%d\n", iRet);
                fflush(stdout);
            }
            pstOps->pfSetResult(iRet);
            return;
        }
    }
    if (bEnv && RefreshEnv(pstOps) != 0) {
        pstOps->pfSetResult(UPDATE_ERR_GENERAL);
        return;
    }
    if (pstOps->pfNeedCopyModel() == 1) {
        pstOps->pfCopyModel();
    }

    if (bCheckOnly) {
        free(table.Release());
        // The package stays for the caller; nothing is installed or recorded.
        pstOps->pfSetDone();
        return;
    }

    StopServicesOnce(pstOps);
    UPDATE_INSTALL_S stInstall = {};
    stInstall.pstReq = pstReq;
    stInstall.ulUpdateType = usType;
    stInstall.pszBinFile = szBinFile;
    stInstall.pstFileStruct = table.Get();
    stInstall.ulHeadCrc = ulCrc;
    stInstall.szHeadDigSig = szDigSig;
    iRet = pstOps->pfInstallAll(&stInstall);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "update failed! please try again!, ulRet=%d\n", iRet);
        printf("update failed! please try again!, ulRet=%d\n", iRet);
        fflush(stdout);
        pstOps->pfSetResult(iRet);
        return;
    }
    pstOps->pfSetRate(99);
    // The record and the clean-up come before the final 100: the main thread
    // ends the process soon after it sees 100, and neither may be cut off.
    // A run for a job that records at its own end leaves the record to it.
    bool bOwnRecord = UPDATE_IsFullUpdate(usGuard) == 1 && (usGuard & UPDATE_TYPE_SELF_UPDATE) == 0;
    if (bOwnRecord && pstOps->pfRecordLeftToJob()) {
        ULOG(LOG_MOD_UPDATE, "update record left to the waiting job.\n");
        bOwnRecord = false;
    }
    if (bOwnRecord || stInstall.bRecordPending) {
        pstOps->pfWriteRecord(szHead);
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "done!\n");
    free(table.Release());
    pstOps->pfCleanTmp();
    pstOps->pfSetRate(100);
}

void *UPDATE_LoadUpdate(void *pArg)
{
    // The main thread frees its request once the watch loop ends, which after
    // a stall happens while this thread still runs: work on a copy.
    UPDATE_REQ_S stReq = *static_cast<const UPDATE_REQ_S *>(pArg);
    UPDATE_RunJob(&stReq, UPDATE_WorkerOps());
    return nullptr;
}
