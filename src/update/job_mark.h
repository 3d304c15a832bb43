// The job that owns the working files in /tmp ("/tmp/Program.bin" and its
// hand-over links, the download status). A job that was killed leaves them
// behind half made: a partial download, a package half decrypted in place.
// The next job takes an existing package as fetched, so the files of a job
// that is gone are removed before it fetches; files that no job of ours
// left (a package put there by hand) stay.
#pragma once

#define UPDATE_JOB_MARK_FILE "/tmp/update_job"

// Removes the working files when the mark names a job that no longer runs,
// then marks them as this process's. For jobs that fetch into /tmp.
void UPDATE_MarkJob();
// Removes the mark when it is this process's (the job ended on its own).
void UPDATE_UnmarkJob();

// "pid start" of the mark; 0 and -1 when unreadable.
int UPDATE_ParseJobMark(const char *pszText, long *plPid, unsigned long long *pullStart);
