#include "package/install_plan.h"

#include <cstring>

#include "base/request.h"
#include "base/text.h"

// Bits a step may carry; bit 11 (TV configuration) has a step of its own
// where the board supports it, so a request for it is never silently empty.
static const uint32_t INSTALL_LAST_BIT = 11;

void INSTALL_PlanSteps(uint32_t ulReqType, uint32_t ulSupportType, INSTALL_PLAN_S *pstPlan)
{
    memset(pstPlan, 0, sizeof(*pstPlan));
    uint32_t ulType = ulReqType;
    uint32_t ulPlain = ulType & ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE);
    if (((ulSupportType ^ ulPlain) & INSTALL_WHOLE_MASK) == 0) {
        pstPlan->astStep[pstPlan->ulCount].ulType = INSTALL_WHOLE_MASK;
        pstPlan->astStep[pstPlan->ulCount].bWhole = true;
        pstPlan->ulCount++;
        ulType &= ~static_cast<uint32_t>(UPDATE_TYPE_UIMAGE | UPDATE_TYPE_PROGRAM | UPDATE_TYPE_ACTIVEX |
                                         UPDATE_TYPE_SELF_UPDATE | UPDATE_TYPE_OEM);
    } else {
        ulType &= ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE);
    }
    for (uint32_t ulBit = 0; ulBit <= INSTALL_LAST_BIT; ulBit++) {
        uint32_t ulMask = 1u << ulBit;
        if ((ulType & ulMask) != 0 && pstPlan->ulCount < INSTALL_MAX_STEPS) {
            pstPlan->astStep[pstPlan->ulCount].ulType = ulMask;
            pstPlan->astStep[pstPlan->ulCount].bWhole = false;
            pstPlan->ulCount++;
        }
    }
}

uint32_t INSTALL_StepType(uint32_t ulStepType, uint32_t ulReqType, uint32_t ulSupportType)
{
    uint32_t ulType = ulStepType;
    if (ulType == INSTALL_WHOLE_MASK) {
        ulType = ulSupportType & INSTALL_WHOLE_MASK;
    }
    // The TV configuration has no word the package's tool would understand,
    // so this process installs it itself.
    if ((ulReqType & UPDATE_TYPE_SELF_UPDATE) != 0 && ulType != UPDATE_TYPE_TVCONFIG) {
        ulType |= UPDATE_TYPE_SELF_UPDATE;
    }
    return ulType;
}

bool INSTALL_IsHandOver(uint32_t ulStepType, uint32_t ulToolLength)
{
    return (ulStepType & UPDATE_TYPE_SELF_UPDATE) != 0 && ulToolLength != 0;
}

struct FORCED_UBOOT_RULE_S {
    const char *apszInnVer[4];
    const char *pszMinRelease;  // null: no package condition
    const char *pszMinPatch;    // with pszMinRelease: release equal and patch at least this
    bool bReleaseAtLeast;       // condition is only "release >= pszMinRelease"
    const char *pszRevBelow;
};

static const FORCED_UBOOT_RULE_S s_astForcedUboot[] = {
    {{"WQDXS410U072Y04"}, "39", "41", false, "11"},
    {{"KQDXS410U048Y07", "KQDXS410U048Y12", "KQDXS410U084Y21", "KQDXS410U084Y25"}, "18", "76", false, "07"},
    {{"KQDXS410U072Y33"}, nullptr, nullptr, false, "14"},
    {{"KQDXS410U012Y41", "KQDXS410U012Y44"}, "03", nullptr, true, "07"},
    {{"MQDXS620U072Y04", "MQDXS620U072Y07", "MQDXS620U072Y12"}, "39", "10", false, "02"},
};

// Two characters starting at 1-based position iPos, "" padded when short.
static void TakeTwo(const char *pszText, size_t pos, char szOut[3])
{
    szOut[0] = '\0';
    szOut[1] = '\0';
    szOut[2] = '\0';
    size_t len = strlen(pszText);
    for (size_t i = 0; i < 2; i++) {
        if (pos - 1 + i < len) {
            szOut[i] = pszText[pos - 1 + i];
        }
    }
}

static int CmpTwo(const char *a, const char *b)
{
    return strncmp(a, b, 2);
}

static bool PackageConditionHolds(const FORCED_UBOOT_RULE_S &stRule, const char *pszImagePubVer)
{
    if (stRule.pszMinRelease == nullptr) {
        return true;
    }
    char szA[3];
    char szB[3];
    TakeTwo(pszImagePubVer, 4, szA);
    TakeTwo(pszImagePubVer, 7, szB);
    int iRel = CmpTwo(szA, stRule.pszMinRelease);
    if (stRule.bReleaseAtLeast) {
        return iRel >= 0;
    }
    return iRel > 0 || (iRel == 0 && CmpTwo(szB, stRule.pszMinPatch) >= 0);
}

int INSTALL_ForcedUbootRule(const char *pszLocalInnVer, const char *pszImagePubVer,
                            INSTALL_READ_REV_PF pfnReadRev, char *szRev, size_t revSize)
{
    for (size_t i = 0; i < sizeof(s_astForcedUboot) / sizeof(s_astForcedUboot[0]); i++) {
        const FORCED_UBOOT_RULE_S &stRule = s_astForcedUboot[i];
        bool bListed = false;
        for (const char *pszVer : stRule.apszInnVer) {
            if (pszVer != nullptr && strncmp(pszLocalInnVer, pszVer, 15) == 0) {
                bListed = true;
            }
        }
        if (!bListed || !PackageConditionHolds(stRule, pszImagePubVer)) {
            continue;
        }
        char szBuf[UPDATE_PROBE_TEXT_LEN] = {0};
        if (pfnReadRev(szBuf) != 0) {
            COMM_StrCopy(szBuf, sizeof(szBuf), "Unknown");
        }
        if (szRev != nullptr) {
            COMM_StrCopy(szRev, revSize, szBuf);
        }
        char szR[3];
        TakeTwo(szBuf, 3, szR);
        if (CmpTwo(szR, stRule.pszRevBelow) < 0) {
            return static_cast<int>(i) + 1;
        }
        // The first rule whose versions hold decides; a later rule for the
        // same inner version cannot exist in the table.
    }
    return 0;
}

bool INSTALL_NeedRelocate(const char *pszBinFile, int iStatfsRet, unsigned long ulFsType)
{
    if (strcmp(pszBinFile, UPDATE_PACKAGE_PATH) == 0) {
        return false;
    }
    if (iStatfsRet != 0) {
        return true;
    }
    return ulFsType != INSTALL_FS_TMPFS && ulFsType != INSTALL_FS_RAMFS;
}

const char *INSTALL_RemountCommand(bool bYaffs2, bool bJffs2, bool bSquashfs, bool bUbiRuntime)
{
    static const char *const pszYaffs2 = "mount -o remount,ro -t yaffs2 /dev/mtdblock3 /var/runtime";
    static const char *const pszJffs2 = "mount -o remount,ro -t jffs2 /dev/mtdblock3 /var/runtime";
    // With the UBI volume on /var/runtime the remount would hit that file
    // system, not the configuration partition, and leave the writer's
    // emptying of it failing on a read-only mount.
    if (bUbiRuntime) {
        return nullptr;
    }
    if (bYaffs2) {
        return pszYaffs2;
    }
    if (bJffs2) {
        return pszJffs2;
    }
    if (bSquashfs && !bUbiRuntime) {
        return pszJffs2;
    }
    return nullptr;
}
