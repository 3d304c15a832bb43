// The main thread's watch loop over the shared job status.
#pragma once

int UPDATE_WatchProgress();

// The watch loop's pause between polls and its look at the package file;
// tests step both by hand.
struct UPDATE_WATCH_CLOCK_S {
    void (*pfSleep)(void *pCtx, unsigned int uMs);
    void *pCtx;
    unsigned int uPollMs;
    // Size of the package file in bytes, -1 when there is none; null: the
    // loop does not look at the file.
    long long (*pfPackageSize)(void *pCtx);
};
// The package fetch's file, "/tmp/Program.bin", as the loop sees it.
long long UPDATE_WatchPackageSize(void *pCtx);
int UPDATE_WatchProgressWith(const UPDATE_WATCH_CLOCK_S *pstClock);
