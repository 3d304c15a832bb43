// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "package/integrity.h"
#include "common/pending.h"

int UPDATE_CheckCrc(uint32_t, const char *)
{
    COMM_Pending("UPDATE_CheckCrc");
    return -1;
}

int UPDATE_CheckDigSig(const char *, const char *)
{
    COMM_Pending("UPDATE_CheckDigSig");
    return -1;
}

int UPDATE_DecryptDigSig(const unsigned char *, char *)
{
    COMM_Pending("UPDATE_DecryptDigSig");
    return -1;
}
