// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "package/decrypt.h"
#include "common/pending.h"

int UPDATE_DecryptBin(const char *, uint32_t, const FILE_STRUCT_S *, const char *)
{
    COMM_Pending("UPDATE_DecryptBin");
    return -1;
}
