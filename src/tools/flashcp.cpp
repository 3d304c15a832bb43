// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "tools/applets.h"
#include "common/pending.h"

int FLASHCP_Main(int, char **)
{
    COMM_Pending("FLASHCP_Main");
    return -1;
}
