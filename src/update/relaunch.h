// Moving the running tool into memory and handing a job to the package's
// own copy of the tool.
#pragma once
#include "update/cmdline.h"

#define UPDATE_MEM_COPY "/tmp/memupdate"
#define UPDATE_PKG_TOOL "/tmp/busybox"

int UPDATE_RunInMemory(char **argv);
int UPDATE_LaunchUpdate(const char *pszBinDir, const char *pszWords);
int RelocateUpdate(UPDATE_REQ_S *pstReq, const char *szExtraPara);
