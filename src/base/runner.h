// Command runners: a shell command line, an argument vector, a split command
// text, and the running-process counter.
#pragma once

#define FUNC_CMD_MAX 511     // longest command text of FUNC_ExecCmdLine
#define FUNC_ARG_NUM 30      // most words
#define FUNC_ARG_LEN 63      // longest word
// Where the process count of earlier releases had pidof write its list: a
// package's tool of such a release still does, so each job removes what
// stands at the name before it starts and after it ends.
#define FUNC_PS_RESULT "/tmp/psResult"

// Runs the command line with /bin/sh -c and decodes how the shell ended.
// The result is one int of several kinds, which the callers read as 0
// success, anything else failure:
//   0..255  the shell's exit status when it exited; 127 when the shell did
//           not start or did not find the command;
//   1..64   the signal number when the shell was killed by a signal, or the
//           stop signal when it was reported stopped (the wait ends then:
//           a stopped command never blocks the job);
//   255     when it was reported continued;
//   -1      a local failure: no command line, or the child could not be
//           created or waited for (the log line has the errno text).
// A signal and an exit status of the same number cannot be told apart from
// the result; the "system: ..." line in the log tells which it was.
int FUNC_System(const char *pszCmd);
// The same, for a command line that carries a secret: the failure lines show
// the mask in place of every occurrence of pszSecret. Results as FUNC_System.
int FUNC_SystemSecret(const char *pszCmd, const char *pszSecret);
// The same, with one "NAME=value" added to the environment of the command.
// Results as FUNC_System.
int FUNC_SystemEnv(const char *pszCmd, const char *pszEnvEntry);
// The same for the program open at fd, started through the descriptor
// (fexecve) with argv, not through a name that could have been replaced
// since the descriptor was taken: the job's own programs in /tmp
// (COMM_HeldProgram). pszShown is the command line of the log lines.
// Results as FUNC_System; 127 when the program could not be started.
int FUNC_SystemFd(int fd, char *const argv[], const char *pszShown, const char *pszEnvEntry);
// Runs argv[0] (a path, not looked up) without a shell and waits for it to
// end, through any stop and continue reports (unlike FUNC_System, which
// returns on the first). Results:
//   0..255  the program's exit status; 1 also when the program could not
//           be executed (its child logs "Failed to exe cmd <errno text>");
//   -1      the program was killed by a signal (the log line names it), or
//           a local failure: no argv, no child created, the wait failed.
int FUNC_ExecCmd(char *const argv[]);
// Splits the command text at spaces and tabs (at most FUNC_CMD_MAX
// characters, FUNC_ARG_NUM words of FUNC_ARG_LEN) and runs it with
// FUNC_ExecCmd. Results:
//   -1      a local failure, as FUNC_ExecCmd's: a text or word beyond the
//           limits (logged), no text, or no memory for the words' slots
//           (the log's cause line has the errno text); never a value of
//           the exit statuses, so a program's status 12 is never ENOMEM;
//   else    the result of FUNC_ExecCmd.
int FUNC_ExecCmdLine(const char *pszCmd);
// The number of running processes of the name, counted as pidof counts
// them (COMM_CountProcesses), the caller too when it matches; -1 when the
// name is missing, none runs, or /proc cannot be read.
int FUNC_CountPid(const char *pszName);
