#include "package/installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "flash/board.h"
#include "package/layout.h"
#include "package/install_internal.h"
#include "package/install_plan.h"
#include "package/install_verdict.h"

// A rename between two names of one file changes nothing; when the package
// was still there under its own name, the link name has to go by itself.
static void DropSecondName(const char *pszLink, const char *pszBin)
{
    struct stat stLink;
    struct stat stBin;
    if (lstat(pszLink, &stLink) == 0 && stat(pszBin, &stBin) == 0 && stLink.st_dev == stBin.st_dev &&
        stLink.st_ino == stBin.st_ino) {
        (void)unlink(pszLink);
    }
}

bool UPDATE_PackageHasTool(const FILE_STRUCT_S *pstFileStruct)
{
    uint32_t ulIndex = INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE;
    return pstFileStruct != nullptr && ulIndex < g_ulSubImageCount && pstFileStruct[ulIndex].FileLength != 0;
}

int UPDATE_InstallOne(UPDATE_INSTALL_S *pstInstall)
{
    pstInstall->ulUpdateType = INSTALL_StepType(pstInstall->ulUpdateType, pstInstall->pstReq->UpdateType,
                                                pstBoardProfile->ulSupportType);
    UPDATE_LINK_S stLink;
    memset(&stLink, 0, sizeof(stLink));
    int iRet = UPDATE_InstallBin(pstInstall, &stLink);
    if (stLink.ulLinked == 1) {
        if (rename(stLink.szLinkFile, stLink.szBinFile) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "failed to rename %s to %s, error: %s\n", stLink.szLinkFile,
                      stLink.szBinFile, strerror(errno));
        } else {
            DropSecondName(stLink.szLinkFile, stLink.szBinFile);
        }
    }
    return iRet;
}

int UPDATE_InstallAll(UPDATE_INSTALL_S *pstInstall)
{
    uint32_t ulReqType = pstInstall->pstReq->UpdateType;
    INSTALL_SetTableCount(g_ulSubImageCount);
    // A job that hands its steps over owns the verdict its tools leave for
    // each other (with its own, when the job checked the package before
    // the install); none survives the job.
    bool bJob = (ulReqType & UPDATE_TYPE_SELF_UPDATE) != 0;
    if (bJob) {
        INSTALL_VerdictOpenJob();
    }
    pstInstall->bRecordPending = false;
    INSTALL_PLAN_S stPlan;
    INSTALL_PlanSteps(ulReqType, pstBoardProfile->ulSupportType, &stPlan);
    const FILE_STRUCT_S *pstTool = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE);
    INSTALL_PlanJob(INSTALL_JobWrites(ulReqType, pstBoardProfile->ulSupportType,
                                      (pstTool != nullptr) ? pstTool->FileLength : 0, false));
    int iRet = 0;
    for (uint32_t i = 0; i < stPlan.ulCount; i++) {
        const INSTALL_STEP_S &stStep = stPlan.astStep[i];
        pstInstall->ulUpdateType = stStep.ulType;
        const char *pszName = stStep.bWhole ? INSTALL_ALL_NAME : UPDATE_GetInstallName(stStep.ulType);
        pstInstall->pszName = (pszName != nullptr) ? pszName : "Unknown.bin";
        // The whole package's tool writes the record when it is done; with
        // the boot loader still to come, the job records at its end instead.
        pstInstall->bRecordLater = stStep.bWhole && i + 1 < stPlan.ulCount;
        iRet = UPDATE_InstallOne(pstInstall);
        pstInstall->bRecordLater = false;
        if (iRet != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "update %s failed! ulRet=%d\n", pstInstall->pszName, iRet);
            break;
        }
    }
    // A seal still counted behind the last writes ends before the step is
    // reported done: the job's next tool reads it.
    INSTALL_VerdictWait();
    if (bJob) {
        INSTALL_VerdictCloseJob();
    }
    return iRet;
}
