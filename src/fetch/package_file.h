// The fetched package's file in /tmp: made by this job alone, never taken
// over from whoever had the name before.
#pragma once

// Removes whatever stands at pszPath (a file, a symlink, a FIFO, an empty
// folder) and creates it anew, exclusively: O_CREAT|O_EXCL|O_NOFOLLOW,
// owner the job, mode 0600. The open descriptor (close-on-exec), or -1
// with errno when the name cannot be made this job's own.
int FETCH_CreatePackageFile(const char *pszPath);

// After a write to the package's file failed: how far the file got and the
// room left on its file system, so that a full /tmp says so. fd is the
// job's descriptor of the file, which still counts when a transfer tool
// removed the name.
void FETCH_LogSpaceCause(int fd);
