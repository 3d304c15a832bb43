// The job's write plan on the installer's side: which partitions the steps
// of a request will write from which sub-images, checked against their
// targets before the first of them is erased.
#include <cstring>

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

void INSTALL_SetJobWrites(uint32_t ulWrites)
{
    s_ulJobWrites = ulWrites;
    s_bJobChecked = false;
}

int INSTALL_CheckWrites(const UPDATE_INSTALL_S *pstInstall, uint32_t ulWrites, uint32_t ulFlags,
                        const char **ppszFailed)
{
    PLAN_WRITE_S astWrites[8];
    size_t ulCount = 0;
    for (size_t i = 0; i < g_ulPlanTargetCount && ulCount < sizeof(astWrites) / sizeof(astWrites[0]); i++) {
        const PLAN_TARGET_S &stTarget = g_astPlanTargets[i];
        if ((ulWrites & stTarget.ulUpdateType) == 0) {
            continue;
        }
        const FILE_STRUCT_S *pstEntry = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(stTarget.ulSlot));
        if (pstEntry == nullptr || pstEntry->FileLength == 0) {
            continue;  // refused by the step's own checks
        }
        astWrites[ulCount++] = PLAN_WRITE_S{&stTarget, pstEntry->FileName, pstEntry->FileOffset,
                                            pstEntry->FileLength, pstEntry->FlashOffset};
    }
    int iFailed = UPDATE_CheckWritePlan(astWrites, ulCount, ulFlags);
    if (iFailed == 0) {
        return 0;
    }
    const char *pszWhat = astWrites[iFailed - 1].pstTarget->pszWhat;
    ULOG(LOG_MOD_UPDATE, "update %s failed.\n", pszWhat);
    if (ppszFailed != nullptr) {
        *ppszFailed = pszWhat;
    }
    return -1;
}

int INSTALL_CheckJobWritesOnce(const UPDATE_INSTALL_S *pstInstall, uint32_t ulStepWrites)
{
    if (s_bJobChecked) {
        return 0;
    }
    s_bJobChecked = true;
    return INSTALL_CheckWrites(pstInstall, (s_ulJobWrites | ulStepWrites) & PLAN_WRITE_BITS, PLAN_STRICT, nullptr);
}

int UPDATE_CheckJobWrites(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile)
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
    const char *pszFailed = nullptr;
    if (INSTALL_CheckWrites(&stInstall, ulWrites, PLAN_SKIP_ABSENT, &pszFailed) == 0) {
        return 0;
    }
    INSTALL_PLAN_S stPlan;
    INSTALL_PlanSteps(pstReq->UpdateType, pstBoardProfile->ulSupportType, &stPlan);
    uint32_t ulBit = 0;
    for (size_t i = 0; i < g_ulPlanTargetCount; i++) {
        if (pszFailed != nullptr && strcmp(g_astPlanTargets[i].pszWhat, pszFailed) == 0) {
            ulBit = g_astPlanTargets[i].ulUpdateType;
        }
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s failed! ulRet=%d\n", StepNameOf(stPlan, ulBit), -1);
    return -1;
}
