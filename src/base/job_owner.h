// The mark of the job that owns the working files in /tmp: which process it
// is (pid and start time, so a reused pid does not count) and, once it has
// one, which file its package is (device and inode). The package's own
// tool, started by the job for a hand-over, finds its package and itself
// already in /tmp: it keeps them only because the mark names a job that is
// its ancestor and the files are that job's (owner, inode), never because
// of their names.
#pragma once
#include <cstdint>

#define UPDATE_JOB_MARK_FILE "/tmp/update_job"

struct COMM_JOB_MARK_S {
    long lPid;
    unsigned long long ullStart;
    bool bPackage;  // the package's identity is known
    uint64_t ullDev;
    uint64_t ullIno;
};

// "pid start" and optionally " dev ino" of the package: 0, or -1 when the
// text is no mark.
int COMM_ParseJobMark(const char *pszText, COMM_JOB_MARK_S *pstMark);

// Reads the mark: 0; -1 when there is none; -2 when the job's file there
// is no mark (left half written); -3 when something else stands there (a
// link, a FIFO, a folder, another user's file).
int COMM_ReadJobMark(COMM_JOB_MARK_S *pstMark);

// Writes the mark of this process, with no package yet. 0 or -1.
int COMM_WriteOwnJobMark();

// Adds the package's identity to the mark when the mark is this
// process's, so the tool it hands the package to can tell it from a file
// that someone else left. 0, or -1 when the mark is not this process's or
// cannot be written.
int COMM_MarkJobPackage(const char *pszBinFile);

// True when the mark names this process or one of its ancestors: the job
// that this process works for.
bool COMM_IsOurJob(const COMM_JOB_MARK_S *pstMark);

// True when the mark names a process that still runs (same pid, same start).
bool COMM_JobRuns(const COMM_JOB_MARK_S *pstMark);
