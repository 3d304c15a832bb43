// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "version/compare.h"
#include "common/pending.h"

int VER_Parse(const char *, VER_INFO_S *)
{
    COMM_Pending("VER_Parse");
    return 0;
}

int VER_Compare(const char *, const char *)
{
    COMM_Pending("VER_Compare");
    return 0;
}
