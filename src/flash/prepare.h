// Preparation around the flash writes: services, RAM copies of the tools,
// model copy and the NOR unlock after a job.
#pragma once
#include <cstdint>

extern uint32_t ulServicesStopped;

int UPDATE_CopyLibAndTools();
void UPDATE_StopServices();
int UPDATE_CopyModel();
void UPDATE_UnlockFlash(int iJobResult);
