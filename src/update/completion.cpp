// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "update/completion.h"
#include "common/pending.h"

void UPDATE_ShowResult(const UPDATE_REQ_S *)
{
    COMM_Pending("UPDATE_ShowResult");
}

void UPDATE_WriteRecord(const char *)
{
    COMM_Pending("UPDATE_WriteRecord");
}

int UPDATE_CountRecord(const char *, int *)
{
    COMM_Pending("UPDATE_CountRecord");
    return -1;
}

int UPDATE_TrimRecord(const char *, int)
{
    COMM_Pending("UPDATE_TrimRecord");
    return -1;
}

void UPDATE_CleanTmp()
{
    COMM_Pending("UPDATE_CleanTmp");
}

void UPDATE_CleanAll()
{
    COMM_Pending("UPDATE_CleanAll");
}

void UPDATE_Reboot()
{
    COMM_Pending("UPDATE_Reboot");
}
