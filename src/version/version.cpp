// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "version/version.h"
#include "common/pending.h"

VERSION_INFO_S g_stVersionInfo;
int UPDATE_GetCurrentVersion(char *, char *, char *, char *, char *)
{
    COMM_Pending("UPDATE_GetCurrentVersion");
    return -1;
}

int UPDATE_CheckUpdateValid(uint16_t, uint16_t, uint16_t, char *, char *, uint32_t *)
{
    COMM_Pending("UPDATE_CheckUpdateValid");
    return -1;
}

int UPDATE_CheckBoardCompatible(char *, const char *)
{
    COMM_Pending("UPDATE_CheckBoardCompatible");
    return -1;
}

int UPDATE_NeedCopyModel()
{
    COMM_Pending("UPDATE_NeedCopyModel");
    return 0;
}
