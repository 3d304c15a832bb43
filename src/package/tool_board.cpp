// The package's tool against this device's board, before the job hands
// itself over: a tool built for another profile writes this device's
// partitions by that board's map (NAND commands on NOR flash, MTD nodes on
// an eMMC board), so it is refused while nothing is stopped or erased.
#include <fcntl.h>
#include <unistd.h>

#include "base/codes.h"
#include "base/elf_check.h"
#include "base/guard.h"
#include "base/launch.h"
#include "base/log.h"
#include "base/request.h"
#include "flash/board.h"
#include "package/install_internal.h"
#include "package/installer.h"

int UPDATE_CheckToolBoard(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile)
{
    if ((pstReq->UpdateType & UPDATE_TYPE_SELF_UPDATE) == 0 || pstBoardProfile == nullptr ||
        !UPDATE_PackageHasTool(pstFileStruct)) {
        return 0;
    }
    const FILE_STRUCT_S &stTool = pstFileStruct[INSTALL_SlotIndex(PART_PROGRAM) + PKG_TOOL_DISTANCE];
    // A package that cannot be read here fails the hand-over with its own
    // message.
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return 0;
    }
    COMM_BOARD_KEYS_S stKeys = {0, 0};
    int iFound = COMM_ElfBoardNoteFd(fd.Get(), stTool.FileOffset, stTool.FileLength, &stKeys);
    if (iFound != 0) {
        ULOG(LOG_MOD_UPDATE, "update tool %s carries no board note: handed over unchecked.\n", stTool.FileName);
    }
    if (COMM_BoardKeysFit(iFound, stKeys)) {
        return 0;
    }
    UPDATE_LogToolBoard(stTool.FileName, stKeys);
    return UPDATE_ERR_TOOL_BOARD;
}
