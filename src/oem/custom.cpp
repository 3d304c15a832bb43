// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "oem/custom.h"
#include "common/pending.h"

int UPDATE_LoadCustom(const char *)
{
    COMM_Pending("UPDATE_LoadCustom");
    return -1;
}

int UPDATE_LoadManuInfo()
{
    COMM_Pending("UPDATE_LoadManuInfo");
    return -1;
}

int UPDATE_AdaptManuInfo()
{
    COMM_Pending("UPDATE_AdaptManuInfo");
    return -1;
}

int UPDATE_LoadCfgInfo(const char *)
{
    COMM_Pending("UPDATE_LoadCfgInfo");
    return -1;
}

int UPDATE_LoadLogoFile(const char *)
{
    COMM_Pending("UPDATE_LoadLogoFile");
    return -1;
}
