// HTTP(S) download of the package with libcurl, resumed after a stall.
#pragma once

#define FETCH_HTTP_MIN_SIZE 10240  // smallest content length taken as a package

// 0, 2 (too small), 4 (transfer failed), -1, or the status initialisation's code.
int FETCH_HttpGet(const char *pszUrl);
// The common end of a failed download.
void FETCH_FailureTail();
