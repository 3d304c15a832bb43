// Starting the package's own copy of the tool on a job it takes over.
#pragma once
#include "base/codes.h"  // LAUNCH_NOT_EXECUTABLE
#include <cstddef>

#define UPDATE_PKG_TOOL "/tmp/busybox"

// Runs UPDATE_PKG_TOOL on the job: the program this job extracted there and
// holds (COMM_HeldProgram), started through that descriptor with
// FUNC_SystemFd; pszEnvEntry is one "NAME=value" for the started tool's
// environment, or null. Results:
//   0                      the tool did the job;
//   -1                     the command line does not fit, or the name no
//                          longer leads to the file this job wrote
//                          (nothing run), or the tool could not be started
//                          or waited for;
//   LAUNCH_NOT_EXECUTABLE  the tool is no program of this machine
//                          (COMM_FdRunsHere) and was not started;
//   UPDATE_ERR_TOOL_BOARD  its board note names another profile or layout
//                          than this build's; not started;
//   else                   what FUNC_SystemFd gives: the tool's exit status,
//                          or the signal that ended or stopped it
//                          (runner.h); the log line tells which.
int UPDATE_LaunchUpdate(const char *pszBinDir, const char *pszWords, const char *pszEnvEntry = nullptr);

// The hand-over command line as the log and console show it: /tmp/busybox
// with "update", -local, the directory, each encoded word and -loop, every
// outside word single-quoted. 0, or -1 (szCmd empty) when it does not fit.
int UPDATE_BuildLaunchCmd(const char *pszBinDir, const char *pszWords, char *szCmd, size_t size);

// The refusal of a tool whose board note (keys) is not this build's: one
// console and log line naming pszTool, then its cause line.
struct COMM_BOARD_KEYS_S;
void UPDATE_LogToolBoard(const char *pszTool, const COMM_BOARD_KEYS_S &stKeys);
