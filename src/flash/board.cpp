// Placeholder: replaced in this change.
#include "flash/board.h"
#include "common/pending.h"

BOARD_PROFILE_S *pstBoardProfile = nullptr;
int UPDATE_InitBoardProfileKeys(BOARD_PROFILE_S **, uint32_t, uint32_t) { return -1; }
int UPDATE_InitBoardProfile(BOARD_PROFILE_S **) { COMM_Pending("UPDATE_InitBoardProfile"); return -1; }
const LAYOUT_DIR_S *UPDATE_FindPartLayout(uint32_t) { return nullptr; }
const PROFILE_DIR_S *UPDATE_ProfileDirectory() { return nullptr; }
int UPDATE_GetBoardType(char *) { return -1; }
int UPDATE_GetUbootRev(char *) { return -1; }
int UPDATE_CmdlineHasYaffs2() { return -1; }
int UPDATE_CmdlineHasJffs2() { return -1; }
int UPDATE_CmdlineHasSquashfs() { return -1; }
int UPDATE_CmdlineHasExt4() { return -1; }
int UPDATE_IsUbiRuntime() { return -1; }
void UPDATE_InitPartInfo(HAL_PART_INFO_S *, const char *) {}
const char *UPDATE_PartInfoDevice(HAL_PART_INFO_S *) { return ""; }
int UPDATE_GetPartIndex(HAL_PART_INFO_S *) { return -1; }
