// Holds the status mutex for one scope.
#pragma once
#include "base/status.h"

class StatusLock {
public:
    StatusLock() { pthread_mutex_lock(&g_StatusMutex); }
    ~StatusLock() { pthread_mutex_unlock(&g_StatusMutex); }
    StatusLock(const StatusLock &) = delete;
    StatusLock &operator=(const StatusLock &) = delete;
};

// Text of the download status file.
#define DOWNLOAD_STAT_FMT "Stat:%u,DownladRate:%u"
