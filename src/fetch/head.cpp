// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "fetch/head.h"
#include "common/pending.h"

int UPDATE_GetImageHead(uint16_t, uint16_t, uint16_t, const char *, const char *, const char *, const char *, const char *, char *, char *, char *)
{
    COMM_Pending("UPDATE_GetImageHead");
    return -1;
}
