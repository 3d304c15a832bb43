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

const INSTALL_PART_S g_stInstallKernel = {PART_KERNEL, LAYOUT_KERNEL, "uImage"};
const INSTALL_PART_S g_stInstallProgram = {PART_PROGRAM, LAYOUT_PROGRAM, "program"};
const INSTALL_PART_S g_stInstallUboot = {PART_UBOOT, LAYOUT_UBOOT, "uboot"};
const INSTALL_PART_S g_stInstallConfig = {PART_CONFIG, LAYOUT_CONFIG, "config"};
const INSTALL_PART_S g_stInstallTvConfig = {PART_TVCONFIG, LAYOUT_TVCONFIG, "tvconfig"};

// Refuses, before anything is written, a part the board has no partition
// for, a descriptor beyond the table, a sub-image the package does not
// carry, or one that runs past the end of the package file: any of them
// would leave an erased or partly written partition behind.
int INSTALL_CheckPart(const UPDATE_INSTALL_S *pstInstall, const INSTALL_PART_S &stPart, bool bNeedData,
                      uint64_t ullFileSize)
{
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
    int iRet = 0;
    if ((ulType & UPDATE_TYPE_UIMAGE) != 0) {
        iRet |= INSTALL_CheckPart(pstInstall, g_stInstallKernel, true, ullSize);
    }
    if ((ulType & UPDATE_TYPE_PROGRAM) != 0) {
        iRet |= INSTALL_CheckPart(pstInstall, g_stInstallProgram, true, ullSize);
    }
    if ((ulType & UPDATE_TYPE_UBOOT) != 0) {
        iRet |= INSTALL_CheckPart(pstInstall, g_stInstallUboot, true, ullSize);
    }
    if ((ulType & UPDATE_TYPE_CONFIG) != 0) {
        // The configuration partition is emptied, never programmed.
        iRet |= INSTALL_CheckPart(pstInstall, g_stInstallConfig, false, ullSize);
    }
    if ((ulType & UPDATE_TYPE_TVCONFIG) != 0) {
        iRet |= INSTALL_CheckPart(pstInstall, g_stInstallTvConfig, true, ullSize);
    }
    return iRet == 0 ? 0 : -1;
}

int INSTALL_WritePart(const UPDATE_INSTALL_S *pstInstall, const INSTALL_PART_S &stPart)
{
    const FILE_STRUCT_S *pstEntry = INSTALL_Entry(pstInstall, INSTALL_SlotIndex(stPart.ulSlot));
    INSTALL_ShowEntry(pstEntry);
    const PART_LAYOUT_S &stLayout = pstBoardProfile->pstLayout[stPart.ulLayout];
    return UPDATE_WritePartition(pstBoardProfile->astPart[stPart.ulSlot].pszDevice, pstInstall->pszBinFile,
                                 static_cast<int32_t>(stLayout.ullSize & 0xFFFFFFFFu), pstBoardProfile->ulStorageType,
                                 pstEntry->FileOffset, pstEntry->FileLength, pstEntry->FlashOffset);
}

