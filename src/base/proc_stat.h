#pragma once

// Parent pid and start time (clock ticks since boot) of process lPid, from
// /proc/<pid>/stat. Returns 0, or -1 when the process is gone, a zombie, or
// its line cannot be read.
int COMM_ReadProcStat(long lPid, long *plPpid, unsigned long long *pullStart);

// True when the process lPid with start time ullStart is this process or
// one of its ancestors, so it is alive and waiting for us.
bool COMM_IsSelfOrAncestor(long lPid, unsigned long long ullStart);
