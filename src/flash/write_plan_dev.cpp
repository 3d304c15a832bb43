// The device side of the write plan: the job's writes made from the
// profile, each checked by its storage kind as that kind will write it
// (writer_nor/nand/ubi/emmc.cpp), what the checks and the writers read of
// the board, and the lines of a refusal. Reads no image data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/log.h"
#include "flash/board.h"
#include "flash/write_plan.h"
#include "flash/writer_branch.h"

namespace {

// The facts the kernel command line and the mount table give.
void ReadFacts(WRITER_FACTS_S *pstFacts)
{
    pstFacts->bYaffs2 = (UPDATE_CmdlineHasYaffs2() == 0);
    pstFacts->bJffs2 = (UPDATE_CmdlineHasJffs2() == 0);
    pstFacts->bSquashfs = (UPDATE_CmdlineHasSquashfs() == 0);
    pstFacts->bExt4 = (UPDATE_CmdlineHasExt4() == 0);
    pstFacts->bUbiRuntime = (UPDATE_IsUbiRuntime() == 0);
}

const PLAN_READS_S s_stBoardReads = {WRITER_ReadNand, WRITER_ReadChipSize, WRITER_ReadVolume, WRITER_TargetSize,
                                     ReadFacts};
PLAN_READS_S s_stReads = s_stBoardReads;
WRITER_FACTS_S s_stFacts;
bool s_bFactsRead = false;

int CheckOne(const PLAN_WRITE_S &stWrite, uint32_t ulFlags)
{
    if (stWrite.pstTarget == nullptr || stWrite.pszDevice == nullptr || stWrite.pszDevice[0] == '\0') {
        return 0;  // the step's own checks refuse a part the board lacks
    }
    WRITER_JOB_S stJob;
    return WRITER_Resolve(stWrite, WRITER_CALLER_INSTALL, &stJob).pfCheck(stJob, ulFlags);
}

}  // namespace

void UPDATE_SetPlanReads(const PLAN_READS_S *pstReads)
{
    PLAN_READS_S st = (pstReads != nullptr) ? *pstReads : s_stBoardReads;
    s_stReads.pfNand = (st.pfNand != nullptr) ? st.pfNand : s_stBoardReads.pfNand;
    s_stReads.pfChipSize = (st.pfChipSize != nullptr) ? st.pfChipSize : s_stBoardReads.pfChipSize;
    s_stReads.pfVolume = (st.pfVolume != nullptr) ? st.pfVolume : s_stBoardReads.pfVolume;
    s_stReads.pfTargetSize = (st.pfTargetSize != nullptr) ? st.pfTargetSize : s_stBoardReads.pfTargetSize;
    s_stReads.pfFacts = (st.pfFacts != nullptr) ? st.pfFacts : s_stBoardReads.pfFacts;
    s_bFactsRead = false;
}

const PLAN_READS_S &WRITER_Reads()
{
    return s_stReads;
}

const WRITER_FACTS_S &PLAN_Facts()
{
    // The writers run on one thread at a time (the worker's, or the main
    // thread in debug mode); the kernel command line does not change while
    // the program runs, nor does the runtime volume's mount.
    if (!s_bFactsRead) {
        s_stFacts = WRITER_FACTS_S{};
        s_stReads.pfFacts(&s_stFacts);
        s_bFactsRead = true;
    }
    return s_stFacts;
}

PLAN_WRITE_S PLAN_WriteOf(const PLAN_TARGET_S &stTarget, const char *pszImage, const char *pszFile,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    PLAN_WRITE_S st;
    st.pstTarget = &stTarget;
    st.pszImage = pszImage;
    st.pszDevice = pstBoardProfile->astPart[stTarget.ulSlot].pszDevice;
    st.pszFile = pszFile;
    st.iPartSize = static_cast<int32_t>(PLAN_LayoutSize(pstBoardProfile->pstLayout, stTarget.ulLayout));
    st.ulStorageType = pstBoardProfile->ulStorageType;
    st.ulFileOffset = ulFileOffset;
    st.ulLength = ulLength;
    st.ulFlashOffset = ulFlashOffset;
    return st;
}

int PLAN_Check(const PLAN_WRITE_S *pstWrites, size_t ulCount, uint32_t ulFlags)
{
    if (pstBoardProfile == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < ulCount; i++) {
        if (CheckOne(pstWrites[i], ulFlags) != 0) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

const char *PLAN_ShortName(const char *pszDevice)
{
    const char *pszSlash = strrchr(pszDevice, '/');
    return (pszSlash != nullptr) ? pszSlash + 1 : pszDevice;
}

bool PLAN_Absent(const char *pszNode, uint32_t ulFlags)
{
    return (ulFlags & PLAN_SKIP_ABSENT) != 0 && access(pszNode, F_OK) != 0 && errno == ENOENT;
}

int PLAN_Refuse(const PLAN_WRITE_S &stWrite, const char *pszTarget)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s: %s (%lu bytes) does not fit %s; nothing written.\n",
              stWrite.pstTarget->pszWhat, stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength),
              pszTarget);
    return -1;
}

int PLAN_Unreadable(const PLAN_WRITE_S &stWrite, const char *pszTarget, int iErr)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s: cannot tell whether %s fits %s; nothing written.\n",
              stWrite.pstTarget->pszWhat, stWrite.pszImage, pszTarget);
    ULOG_CAUSE(LOG_MOD_UPDATE, "cannot read the size of %s: %s\n", pszTarget, strerror(iErr));
    return -1;
}

// The layout's size is too small (NAND, UBI, eMMC): both lines; -1.
static int PLAN_RefuseLayout(const PLAN_WRITE_S &stWrite)
{
    const PART_LAYOUT_S *pstLayout = pstBoardProfile->pstLayout;
    const PART_LAYOUT_S &stOwn = pstLayout[stWrite.pstTarget->ulLayout];
    PLAN_Refuse(stWrite, stWrite.pszDevice);
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %lu (the board's partition \"%s\")\n", stWrite.pszImage,
               static_cast<unsigned long>(stWrite.ulLength), PLAN_ShortName(stWrite.pszDevice),
               static_cast<unsigned long>(PLAN_LayoutSize(pstLayout, stWrite.pstTarget->ulLayout)), stOwn.szName);
    return -1;
}

int PLAN_CheckLayoutSize(const PLAN_WRITE_S &stWrite)
{
    PLAN_FIT_E enFit = PLAN_LayoutFits(pstBoardProfile, pstBoardProfile->pstLayout, *stWrite.pstTarget,
                                       stWrite.ulLength, stWrite.ulFlashOffset);
    return (enFit == PLAN_FITS) ? 0 : PLAN_RefuseLayout(stWrite);
}
