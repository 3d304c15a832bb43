// The main thread's watch loop over the shared job status.
#pragma once

int UPDATE_WatchProgress();

// The watch loop's pause between polls; tests step it by hand.
struct UPDATE_WATCH_CLOCK_S {
    void (*pfSleep)(void *pCtx, unsigned int uMs);
    void *pCtx;
    unsigned int uPollMs;
};
int UPDATE_WatchProgressWith(const UPDATE_WATCH_CLOCK_S *pstClock);
