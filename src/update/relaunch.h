// Moving the running tool into memory and handing a job to the package's
// own copy of the tool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "update/cmdline.h"

#define UPDATE_MEM_COPY "/tmp/memupdate"
#define UPDATE_PKG_TOOL "/tmp/busybox"

int UPDATE_RunInMemory(char **argv);
// pszEnvEntry: one "NAME=value" for the started tool's environment, or null.
int UPDATE_LaunchUpdate(const char *pszBinDir, const char *pszWords, const char *pszEnvEntry = nullptr);
int RelocateUpdate(UPDATE_REQ_S *pstReq, const char *szExtraPara);

// 1 when the executable path is one of the two copies that run from /tmp.
int UPDATE_IsMemoryCopy(const char *pszExe);
// The hand-over command line: /tmp/busybox made executable, then run with
// -local, the directory, each encoded word and -loop, every outside word
// single-quoted. 0, or -1 (szCmd empty) when it does not fit.
int UPDATE_BuildLaunchCmd(const char *pszBinDir, const char *pszWords, char *szCmd, size_t size);
// The CRC of head field 3 (decimal, at most 10 digits). 0, or -1 when the
// field is missing or not a number.
int UPDATE_HeadCrc(const char *pszHead, uint32_t *pulCrc);
