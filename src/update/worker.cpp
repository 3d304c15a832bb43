// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "update/worker.h"
#include "common/pending.h"

int UPDATE_StartThread(void *(*)(void *), void *)
{
    COMM_Pending("UPDATE_StartThread");
    return -1;
}

void *UPDATE_LoadUpdate(void *)
{
    COMM_Pending("UPDATE_LoadUpdate");
    return nullptr;
}

int UPDATE_Confirm()
{
    COMM_Pending("UPDATE_Confirm");
    return -1;
}

void UPDATE_ReadLine(char *szBuf)
{
    COMM_Pending("UPDATE_ReadLine");
    szBuf[0] = 0;
}
