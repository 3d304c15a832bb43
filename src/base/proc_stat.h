#pragma once

// Parent pid and start time (clock ticks since boot) of process lPid, from
// /proc/<pid>/stat. Returns 0, or -1 when the process is gone, a zombie, or
// its line cannot be read.
int COMM_ReadProcStat(long lPid, long *plPpid, unsigned long long *pullStart);

// True when the process lPid with start time ullStart is this process or
// one of its ancestors, so it is alive and waiting for us.
bool COMM_IsSelfOrAncestor(long lPid, unsigned long long ullStart);

// The running processes that busybox pidof lists for a name, counted from
// /proc without starting it: those whose command name is the name (or,
// when the name is longer than the 15 characters the kernel keeps, the
// name's first 15 with argument 1's base name the name, as for a script),
// whose argument 0 or executable has the name as its base name. The caller
// counts itself when it matches. -1 when /proc cannot be read.
int COMM_CountProcesses(const char *pszName);
