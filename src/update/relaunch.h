// Moving the running tool into memory and handing a job to the package's
// own copy of the tool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/launch.h"
#include "update/cmdline.h"

#define UPDATE_MEM_COPY "/tmp/memupdate"

int UPDATE_RunInMemory(char **argv);
int RelocateUpdate(UPDATE_REQ_S *pstReq, const char *szExtraPara);

// 1 when the executable path is one of the two copies that run from /tmp.
int UPDATE_IsMemoryCopy(const char *pszExe);
// The CRC of head field 3 (decimal, at most 10 digits). 0, or -1 when the
// field is missing or not a number.
int UPDATE_HeadCrc(const char *pszHead, uint32_t *pulCrc);
