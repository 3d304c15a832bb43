// The fetched package's file in /tmp: made by this job alone, never taken
// over from whoever had the name before.
#pragma once

// Removes whatever stands at pszPath and creates it anew as the job's own
// file, read-write, mode 0600 (COMM_CreateJobFile). The open descriptor
// (close-on-exec), or -1 with errno when the name cannot be made this
// job's own.
int FETCH_CreatePackageFile(const char *pszPath);

// After a write to the package's file failed: how far the file got and the
// room left on its file system, so that a full /tmp says so. fd is the
// job's descriptor of the file, which still counts when a transfer tool
// removed the name.
void FETCH_LogSpaceCause(int fd);
