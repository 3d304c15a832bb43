// Starting the package's own copy of the tool on a job it takes over.
#pragma once
#include "base/codes.h"  // LAUNCH_NOT_EXECUTABLE
#include <cstddef>

#define UPDATE_PKG_TOOL "/tmp/busybox"

// pszEnvEntry: one "NAME=value" for the started tool's environment, or null.
// A tool that is no program of this machine (COMM_FileRunsHere) is not
// started: LAUNCH_NOT_EXECUTABLE.
int UPDATE_LaunchUpdate(const char *pszBinDir, const char *pszWords, const char *pszEnvEntry = nullptr);

// The hand-over command line: /tmp/busybox made executable, then run with
// -local, the directory, each encoded word and -loop, every outside word
// single-quoted. 0, or -1 (szCmd empty) when it does not fit.
int UPDATE_BuildLaunchCmd(const char *pszBinDir, const char *pszWords, char *szCmd, size_t size);
