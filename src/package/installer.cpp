// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "package/installer.h"
#include "common/pending.h"

int UPDATE_InstallAll(UPDATE_INSTALL_S *)
{
    COMM_Pending("UPDATE_InstallAll");
    return -1;
}

int UPDATE_InstallOne(UPDATE_INSTALL_S *)
{
    COMM_Pending("UPDATE_InstallOne");
    return -1;
}

int UPDATE_InstallBin(UPDATE_INSTALL_S *, UPDATE_LINK_S *)
{
    COMM_Pending("UPDATE_InstallBin");
    return -1;
}

int UPDATE_LinkBin(UPDATE_LINK_S *)
{
    COMM_Pending("UPDATE_LinkBin");
    return -1;
}
