// Completion of a job: summary and reboot.
#pragma once
#include <cstdint>

#include "update/cmdline.h"

void UPDATE_ShowResult(const UPDATE_REQ_S *pstReq);
void UPDATE_Reboot();

// 1 when the type holds the board's whole share of "all" (bits 0xA3).
int UPDATE_IsFullUpdate(uint32_t ulUpdateType);
