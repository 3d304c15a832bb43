// Partitions an install step writes: checks of their sub-images before
// anything is written, and the write itself.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/log.h"
#include "base/request.h"
#include "flash/board.h"
#include "flash/writer.h"
#include "package/install_internal.h"

// Refuses, before anything is written, a part the board has no partition
// for, a descriptor beyond the table, a sub-image the package does not
// carry, or one that runs past the end of the package file: any of them
// would leave an erased or partly written partition behind.
// Refuses a part the board has no partition for, a descriptor beyond the
// table, or (bNeedData) a sub-image the package lacks or that runs past its
// end. ulType is the part's update type (its PLAN_TargetOf). 0 or -1.
static int INSTALL_CheckPart(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType, bool bNeedData, uint64_t ullFileSize)
{
    const PLAN_TARGET_S &stPart = *PLAN_TargetOf(ulType);
    const char *pszDevice = pstBoardProfile->astPart[stPart.ulSlot].pszDevice;
    const FILE_STRUCT_S *pstEntry = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(stPart.ulSlot));
    if (pszDevice == nullptr || pszDevice[0] == '\0') {
        ULOG_ECHO(LOG_MOD_UPDATE, "update %s: the board has no partition for it.\n", stPart.pszWhat);
        return -1;
    }
    if (pstEntry == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update %s: sub image %u is not in the package table (%u entries).\n",
                  stPart.pszWhat, INSTALL_SlotIndex(stPart.ulSlot), INSTALL_TableCount());
        return -1;
    }
    if (!bNeedData) {
        return 0;
    }
    uint64_t ullEnd = static_cast<uint64_t>(pstEntry->FileOffset) + pstEntry->FileLength;
    if (pstEntry->FileLength == 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update %s: the package does not carry it (sub image %u, %s, has length 0).\n",
                  stPart.pszWhat, INSTALL_SlotIndex(stPart.ulSlot), pstEntry->FileName);
        return -1;
    }
    if (ullEnd > ullFileSize) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update %s: sub image %s (offset %u, length %u) is not in the package (%llu bytes).\n",
                  stPart.pszWhat, pstEntry->FileName, pstEntry->FileOffset, pstEntry->FileLength,
                  static_cast<unsigned long long>(ullFileSize));
        return -1;
    }
    return 0;
}

int INSTALL_CheckStepParts(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType)
{
    struct stat st;
    if (stat(pstInstall->pszBinFile, &st) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update check bin %s failed: %s\n", pstInstall->pszBinFile, strerror(errno));
        return -1;
    }
    uint64_t ullSize = static_cast<uint64_t>(st.st_size);
    // Their lines come in this order. The configuration is emptied, never
    // programmed: it needs no data.
    const uint32_t aulParts[] = {UPDATE_TYPE_UIMAGE, UPDATE_TYPE_PROGRAM, UPDATE_TYPE_UBOOT, UPDATE_TYPE_CONFIG,
                                 UPDATE_TYPE_TVCONFIG};
    int iRet = 0;
    for (uint32_t ulPart : aulParts) {
        if ((ulType & ulPart) != 0) {
            iRet |= INSTALL_CheckPart(pstInstall, ulPart, ulPart != UPDATE_TYPE_CONFIG, ullSize);
        }
    }
    return iRet == 0 ? 0 : -1;
}

bool INSTALL_WriteOf(const UPDATE_INSTALL_S *pstInstall, const PLAN_TARGET_S &stTarget, PLAN_WRITE_S *pstWrite)
{
    const FILE_STRUCT_S *pstEntry = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(stTarget.ulSlot));
    if (pstEntry == nullptr) {
        return false;
    }
    *pstWrite = PLAN_WriteOf(stTarget, pstEntry->FileName, pstInstall->pszBinFile, pstEntry->FileOffset,
                             pstEntry->FileLength, pstEntry->FlashOffset);
    return true;
}

int INSTALL_WritePart(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType)
{
    // The step's checks (INSTALL_CheckStepParts) found the entry.
    PLAN_WRITE_S stWrite;
    if (!INSTALL_WriteOf(pstInstall, *PLAN_TargetOf(ulType), &stWrite)) {
        return -1;
    }
    INSTALL_ShowEntry(INSTALL_Entry(pstInstall, INSTALL_SlotIndex(stWrite.pstTarget->ulSlot)));
    return UPDATE_WritePartition(stWrite);
}

