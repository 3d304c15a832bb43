// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "nvram/env.h"
#include "common/pending.h"

int UPDATE_NeedUpdateEnv()
{
    COMM_Pending("UPDATE_NeedUpdateEnv");
    return 0;
}

int UPDATE_UpdateEnvCrc()
{
    COMM_Pending("UPDATE_UpdateEnvCrc");
    return -1;
}
