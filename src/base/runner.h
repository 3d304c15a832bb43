// Command runners: a shell command line, an argument vector, a split command
// text, and the running-process counter.
#pragma once

#define FUNC_CMD_MAX 511     // longest command text of FUNC_ExecCmdLine
#define FUNC_ARG_NUM 30      // most words
#define FUNC_ARG_LEN 63      // longest word
#define FUNC_PS_RESULT "/tmp/psResult"

// Runs the command line with /bin/sh -c and decodes how the shell ended.
int FUNC_System(const char *pszCmd);
// The same, for a command line that carries a secret: the failure lines show
// the mask in place of every occurrence of pszSecret.
int FUNC_SystemSecret(const char *pszCmd, const char *pszSecret);
// The same, with one "NAME=value" added to the environment of the command.
int FUNC_SystemEnv(const char *pszCmd, const char *pszEnvEntry);
int FUNC_ExecCmd(char *const argv[]);
int FUNC_ExecCmdLine(const char *pszCmd);
int FUNC_CountPid(const char *pszName);
