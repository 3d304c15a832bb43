// The package's sub-image table as the install steps see it: its count,
// its entries by index and by profile slot, and their descriptor lines.
#include "base/log.h"
#include "flash/board.h"
#include "package/install_internal.h"

static uint32_t s_ulTableCount;

uint32_t INSTALL_TableCount()
{
    return s_ulTableCount != 0 ? s_ulTableCount : g_ulSubImageCount;
}

void INSTALL_SetTableCount(uint32_t ulCount)
{
    s_ulTableCount = ulCount;
}

const FILE_STRUCT_S *INSTALL_Entry(const UPDATE_INSTALL_S *pstInstall, uint32_t ulIndex)
{
    if (pstInstall->pstFileStruct == nullptr || ulIndex >= INSTALL_TableCount()) {
        return nullptr;
    }
    return &pstInstall->pstFileStruct[ulIndex];
}

uint32_t INSTALL_SlotIndex(uint32_t ulSlot)
{
    return pstBoardProfile->astPart[ulSlot].ulFileIndex;
}

void INSTALL_ShowEntry(const FILE_STRUCT_S *pstEntry)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "read FileName:%s, FileLength:%d, FileOffset: %d, FlashOffset:%d\n",
              pstEntry->FileName, static_cast<int>(pstEntry->FileLength), static_cast<int>(pstEntry->FileOffset),
              static_cast<int>(pstEntry->FlashOffset));
}
