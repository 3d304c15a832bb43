// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "flash/prepare.h"
#include "common/pending.h"

uint32_t ulServicesStopped;
int UPDATE_CopyLibAndTools()
{
    COMM_Pending("UPDATE_CopyLibAndTools");
    return -1;
}

void UPDATE_StopServices()
{
    COMM_Pending("UPDATE_StopServices");
}

int UPDATE_CopyModel()
{
    COMM_Pending("UPDATE_CopyModel");
    return -1;
}

void UPDATE_UnlockFlash(int)
{
    COMM_Pending("UPDATE_UnlockFlash");
}
