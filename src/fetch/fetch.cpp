// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "fetch/fetch.h"
#include "common/pending.h"

int UPDATE_GetBinFile(uint16_t, const char *, const char *, const char *, const char *, const char *)
{
    COMM_Pending("UPDATE_GetBinFile");
    return -1;
}

int UPDATE_LoadImageFile(const UPDATE_REQ_S *)
{
    COMM_Pending("UPDATE_LoadImageFile");
    return -1;
}

size_t UPDATE_HttpWriteData(void *, size_t, size_t, void *)
{
    COMM_Pending("UPDATE_HttpWriteData");
    return 0;
}
