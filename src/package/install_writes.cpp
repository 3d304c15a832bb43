// The job's write plan on the installer's side: which partitions the steps
// of a request will write from which sub-images, checked against their
// targets before the first of them is erased.
#include "base/log.h"
#include "base/request.h"
#include "flash/board.h"
#include "flash/write_plan.h"
#include "format/package_format.h"
#include "package/install_internal.h"
#include "package/install_plan.h"
#include "version/version.h"

namespace {

// The bits of a step that write a partition from the package.
const uint32_t PLAN_WRITE_BITS = UPDATE_TYPE_UIMAGE | UPDATE_TYPE_PROGRAM | UPDATE_TYPE_UBOOT | UPDATE_TYPE_TVCONFIG;

// Whether the step runs the forced boot-loader write: it lacks the boot
// loader and the running versions ask for it.
bool ForcesUboot(uint32_t ulStepType)
{
    if ((ulStepType & UPDATE_TYPE_UBOOT) != 0) {
        return false;
    }
    char szRev[128] = {0};
    return INSTALL_ForcedUbootRule(g_stVersionInfo.szLocalInnVer, g_stVersionInfo.szImagePubVer, UPDATE_GetUbootRev,
                                   szRev, sizeof(szRev)) != 0;
}

uint32_t s_ulJobWrites;
bool s_bJobChecked;

// The name of the step of a plan that writes the bit; a forced boot loader
// goes with the first step.
const char *StepNameOf(const INSTALL_PLAN_S &stPlan, uint32_t ulBit)
{
    uint32_t ulFound = 0;
    for (uint32_t i = 0; i < stPlan.ulCount; i++) {
        if ((stPlan.astStep[i].ulType & ulBit) != 0) {
            ulFound = i;
            break;
        }
    }
    if (stPlan.ulCount == 0) {
        return "Unknown.bin";
    }
    const INSTALL_STEP_S &stStep = stPlan.astStep[ulFound];
    const char *pszName = stStep.bWhole ? INSTALL_ALL_NAME : UPDATE_GetInstallName(stStep.ulType);
    return (pszName != nullptr) ? pszName : "Unknown.bin";
}

// The writes of the bits, each made from its table entry, against their
// targets. 0, or -1 after the lines of the failing part ("update program
// failed."); *ppstFailed gets that part.
int CheckBits(const UPDATE_INSTALL_S *pstInstall, uint32_t ulWrites, uint32_t ulFlags,
              const PLAN_TARGET_S **ppstFailed)
{
    PLAN_WRITE_S astWrites[8];
    size_t ulCount = 0;
    for (size_t i = 0; i < g_ulPlanTargetCount && ulCount < sizeof(astWrites) / sizeof(astWrites[0]); i++) {
        const PLAN_TARGET_S &stTarget = g_astPlanTargets[i];
        if ((ulWrites & stTarget.ulUpdateType) == 0 || !INSTALL_WriteOf(pstInstall, stTarget, &astWrites[ulCount]) ||
            astWrites[ulCount].ulLength == 0) {
            continue;  // refused by the step's own checks
        }
        ulCount++;
    }
    int iFailed = PLAN_Check(astWrites, ulCount, ulFlags);
    if (iFailed == 0) {
        return 0;
    }
    const PLAN_TARGET_S *pstFailed = astWrites[iFailed - 1].pstTarget;
    ULOG(LOG_MOD_UPDATE, "update %s failed.\n", pstFailed->pszWhat);
    if (ppstFailed != nullptr) {
        *ppstFailed = pstFailed;
    }
    return -1;
}

}  // namespace

uint32_t INSTALL_JobWrites(uint32_t ulReqType, uint32_t ulSupportType, uint32_t ulToolLength, bool bAllSteps)
{
    INSTALL_PLAN_S stPlan;
    INSTALL_PlanSteps(ulReqType, ulSupportType, &stPlan);
    uint32_t ulWrites = 0;
    for (uint32_t i = 0; i < stPlan.ulCount; i++) {
        uint32_t ulType = INSTALL_StepType(stPlan.astStep[i].ulType, ulReqType, ulSupportType);
        if (!bAllSteps && INSTALL_IsHandOver(ulType, ulToolLength)) {
            continue;  // written by the package's tool, which checks its own
        }
        ulWrites |= ulType & PLAN_WRITE_BITS;
        if ((ulType & 0x03Fu) != 0 && ForcesUboot(ulType)) {
            ulWrites |= UPDATE_TYPE_UBOOT;
        }
    }
    return ulWrites;
}

void INSTALL_PlanJob(uint32_t ulWrites)
{
    s_ulJobWrites = ulWrites;
    s_bJobChecked = false;
}

int INSTALL_CheckPlan(const UPDATE_INSTALL_S *pstInstall, uint32_t ulStepWrites)
{
    if (s_bJobChecked) {
        return 0;
    }
    s_bJobChecked = true;
    return CheckBits(pstInstall, (s_ulJobWrites | ulStepWrites) & PLAN_WRITE_BITS, PLAN_STRICT, nullptr);
}

int UPDATE_CheckWritePlan(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile)
{
    if (pstBoardProfile == nullptr || pstFileStruct == nullptr) {
        return 0;
    }
    INSTALL_SetTableCount(g_ulSubImageCount);
    UPDATE_INSTALL_S stInstall = {};
    stInstall.pstReq = pstReq;
    stInstall.pszBinFile = pszBinFile;
    stInstall.pstFileStruct = pstFileStruct;
    // Every step of the job, the ones its package's tool will write too:
    // they go to this device's partitions all the same. A node that is not
    // there is left to the writing process's check after the package's.
    uint32_t ulWrites = INSTALL_JobWrites(pstReq->UpdateType, pstBoardProfile->ulSupportType, 0, true);
    const PLAN_TARGET_S *pstFailed = nullptr;
    if (CheckBits(&stInstall, ulWrites, PLAN_SKIP_ABSENT, &pstFailed) == 0) {
        return 0;
    }
    INSTALL_PLAN_S stPlan;
    INSTALL_PlanSteps(pstReq->UpdateType, pstBoardProfile->ulSupportType, &stPlan);
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s failed! ulRet=%d\n", StepNameOf(stPlan, pstFailed->ulUpdateType), -1);
    return -1;
}
