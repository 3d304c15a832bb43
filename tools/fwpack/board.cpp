#include "board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "build_config.h"
#include "flash/board.h"
#include "flash/write_plan.h"
#include "fwpack.h"

bool FWPACK_KnownProfile(uint32_t ulProfile)
{
    // Key 0 is fwpack's "no profile" (the manifest's and the options' default).
    return ulProfile != 0 && PLAN_Profile(ulProfile) != nullptr && PLAN_Layout(UPDATE_LAYOUT_KEY) != nullptr;
}

std::string FWPACK_ProfilesText()
{
    // The keys of the device's board table, in runs: "1 to 18".
    std::vector<uint32_t> keys;
    const PROFILE_DIR_S *pstDir = UPDATE_ProfileDirectory();
    for (uint32_t i = 0; i < PROFILE_DIR_NUM; i++) {
        if (FWPACK_KnownProfile(pstDir[i].ulKey)) {
            keys.push_back(pstDir[i].ulKey);
        }
    }
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i;
        while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1) {
            j++;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(keys[i]);
        text += (j > i) ? " to " + std::to_string(keys[j]) : "";
        i = j + 1;
    }
    return text + " of the device's board table";
}

const char *FWPACK_StorageName(uint32_t ulProfile)
{
    const BOARD_PROFILE_S *pst = PLAN_Profile(ulProfile);
    if (pst == nullptr) {
        return "?";
    }
    switch (pst->ulStorageType) {
    case STORAGE_TYPE_NOR: return "NOR";
    case STORAGE_TYPE_EMMC: return "eMMC";
    default: return "NAND";
    }
}

// Prints nothing itself and writes *pulProfile only on success, so a caller's default survives a
// bad value. The whole text must be a number: "12" gives 12, while "12x" stops at the "x" and
// fails.
bool FWPACK_ProfileOption(const std::string &value, uint32_t *pulProfile)
{
    char *pszEnd = nullptr;
    unsigned long ul = strtoul(value.c_str(), &pszEnd, 10);
    if (value.empty() || *pszEnd != '\0' || !FWPACK_KnownProfile(static_cast<uint32_t>(ul))) {
        return false;
    }
    *pulProfile = static_cast<uint32_t>(ul);
    return true;
}

// Shares come in the order of g_astPlanTargets. An empty result can also mean an unknown profile,
// so check the key with FWPACK_KnownProfile first.
std::vector<FWPACK_SHARE_S> FWPACK_BoardShares(uint32_t ulProfile, const FILE_STRUCT_S *pstTable, uint32_t ulCount)
{
    std::vector<FWPACK_SHARE_S> shares;
    const BOARD_PROFILE_S *pstProfile = PLAN_Profile(ulProfile);
    const PART_LAYOUT_S *pstLayout = PLAN_Layout(UPDATE_LAYOUT_KEY);
    if (pstProfile == nullptr || pstLayout == nullptr) {
        return shares;
    }
    for (size_t i = 0; i < g_ulPlanTargetCount; i++) {
        const PLAN_TARGET_S &stTarget = g_astPlanTargets[i];
        const PART_SLOT_S &stSlot = pstProfile->astPart[stTarget.ulSlot];
        // The index is compared with ulCount before pstTable is read with it. A length of 0 marks
        // an empty entry, which gets no share.
        if (stSlot.pszDevice == nullptr || (pstProfile->ulSupportType & stTarget.ulUpdateType) == 0 ||
            stSlot.ulFileIndex >= ulCount || pstTable[stSlot.ulFileIndex].FileLength == 0) {
            continue;
        }
        const FILE_STRUCT_S &stEntry = pstTable[stSlot.ulFileIndex];
        const PART_LAYOUT_S &stPart = pstLayout[stTarget.ulLayout];
        FWPACK_SHARE_S st;
        // This is the index in the package table, not stTarget.ulSlot, which selects the part
        // within the profile.
        st.ulSlot = stSlot.ulFileIndex;
        st.name = stEntry.FileName;
        st.partition = stPart.szName;
        st.device = stSlot.pszDevice;
        st.ulLength = stEntry.FileLength;
        st.ulFlashOffset = stEntry.FlashOffset;
        st.ullOffset = stPart.ullOffset;
        st.ullSize = PLAN_LayoutSize(pstLayout, stTarget.ulLayout);
        PLAN_FIT_E enFit = PLAN_LayoutFits(pstProfile, pstLayout, stTarget, stEntry.FileLength, stEntry.FlashOffset);
        st.bFits = (enFit == PLAN_FITS);
        // Summed in 64 bits, as offset and length are 32-bit and may pass 4 GiB together:
        // 0xFFFF0000 + 0x20000 gives 0x100010000 instead of wrapping. The end is exclusive.
        unsigned long long ullStart = stEntry.FlashOffset;
        unsigned long long ullEnd = ullStart + stEntry.FileLength;
        unsigned long long ullPartEnd = stPart.ullOffset + stPart.ullSize;
        const PART_LAYOUT_S &stBoot = pstLayout[LAYOUT_UBOOT];
        switch (enFit) {
        case PLAN_FITS:
            break;
        case PLAN_BOOT_LOADER:
            st.why = FWPACK_Format("flash range 0x%llx..0x%llx reaches into the boot loader's partition \"%s\" "
                                   "0x%llx..0x%llx",
                                   ullStart, ullEnd, stBoot.szName, (unsigned long long)stBoot.ullOffset,
                                   (unsigned long long)(stBoot.ullOffset + stBoot.ullSize));
            break;
        case PLAN_OUTSIDE:
        case PLAN_PAST_CHIP:
            st.why = FWPACK_Format("flash range 0x%llx..0x%llx leaves partition \"%s\" 0x%llx..0x%llx "
                                   "(%llu bytes)",
                                   ullStart, ullEnd, stPart.szName, (unsigned long long)stPart.ullOffset, ullPartEnd,
                                   (unsigned long long)st.ullSize);
            break;
        default:
            st.why = FWPACK_Format("%u bytes do not fit partition \"%s\" of %llu bytes", stEntry.FileLength,
                                   stPart.szName, (unsigned long long)st.ullSize);
            break;
        }
        // Images that do not fit are listed too, so callers have to look at bFits.
        shares.push_back(st);
    }
    return shares;
}

std::string FWPACK_ShareText(const FWPACK_SHARE_S &stShare)
{
    // Avoids dividing by a size of 0. Otherwise 1048576 of 8388608 bytes gives "12.5%", and an
    // image larger than its partition shows more than 100%.
    if (stShare.ullSize == 0) {
        return "-";
    }
    return FWPACK_Format("%.1f%%", 100.0 * stShare.ulLength / (double)stShare.ullSize);
}

void FWPACK_PrintShares(uint32_t ulProfile, const std::string &source, const std::vector<FWPACK_SHARE_S> &shares)
{
    printf("board      profile %u (%s)%s%s\n", ulProfile, FWPACK_StorageName(ulProfile), source.empty() ? "" : ", ",
           source.c_str());
    printf("  idx name                         partition        length       size  share\n");
    for (const FWPACK_SHARE_S &st : shares) {
        printf("  %3u %-28s %-12s %10u %10llu %6s%s\n", st.ulSlot, st.name.c_str(), st.partition.c_str(), st.ulLength,
               (unsigned long long)st.ullSize, FWPACK_ShareText(st).c_str(), st.bFits ? "" : "  DOES NOT FIT");
    }
}
