// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "flash/writer.h"
#include "common/pending.h"

int UPDATE_WritePartition(const char *, const char *, int32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    COMM_Pending("UPDATE_WritePartition");
    return -1;
}

int UPDATE_WriteImageFile(const char *, const char *, int32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    COMM_Pending("UPDATE_WriteImageFile");
    return -1;
}
