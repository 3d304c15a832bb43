// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "package/layout.h"
#include "common/pending.h"

uint32_t g_ulSubImageCount;
FILE_STRUCT_S *UPDATE_GetFileStruct(const char *)
{
    COMM_Pending("UPDATE_GetFileStruct");
    return nullptr;
}

int UPDATE_UnpackFile(const char *, uint32_t, uint32_t, const char *)
{
    COMM_Pending("UPDATE_UnpackFile");
    return -1;
}

int UPDATE_ReplaceUpdate(const FILE_STRUCT_S *, const char *)
{
    COMM_Pending("UPDATE_ReplaceUpdate");
    return -1;
}

int UPDATE_GetBinDir(const char *, char *)
{
    COMM_Pending("UPDATE_GetBinDir");
    return -1;
}

int UPDATE_DelEncryptFlag(const char *)
{
    COMM_Pending("UPDATE_DelEncryptFlag");
    return -1;
}

const char *UPDATE_GetInstallName(uint32_t)
{
    COMM_Pending("UPDATE_GetInstallName");
    return nullptr;
}
