// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "update/relaunch.h"
#include "common/pending.h"

int UPDATE_RunInMemory(char **)
{
    COMM_Pending("UPDATE_RunInMemory");
    return -1;
}

int UPDATE_LaunchUpdate(const char *, const char *)
{
    COMM_Pending("UPDATE_LaunchUpdate");
    return -1;
}

int RelocateUpdate(UPDATE_REQ_S *, const char *)
{
    COMM_Pending("RelocateUpdate");
    return -1;
}
