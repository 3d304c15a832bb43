// The download's retry policy, a setting of the build (UPDATE_FETCH_RETRY).
// Off, a pass is resumed only after a low-speed stall that brought data, and
// any other failure ends the download. On, a pass that ends because the
// server or the link went away (connect refused or unreachable, the
// connection cut, reset or answered empty, a stall without data) or says
// it is busy (HTTP 429, 502, 503, 504) is tried again from the bytes on
// disk after a wait that doubles, with jitter so that a fleet does not come
// back in step, or the longer wait the server asks for (Retry-After), until
// the download has gone too long without a byte.
#pragma once
#include <cstdint>

struct FETCH_RETRY_S {
    bool bOn;
    unsigned uFirstWaitS;     // wait after the first failed pass of an outage
    unsigned uMaxWaitS;       // the doubling stops here
    unsigned uOutageS;        // no pass is started once this long has gone without a byte
    long lConnectTimeoutS;    // per connect; 0 keeps the library's own (about 131 s of SYN retries)
};

// This build's policy.
const FETCH_RETRY_S *FETCH_BuildRetry();

// Whether a pass that ended with the library's code iResult and brought
// llReceived bytes is one the policy tries again: 7, 18, 52, 56, and 28
// without data (28 with data is resumed at once in every build).
bool FETCH_RetryCode(int iResult, long long llReceived);

// Whether an HTTP status says the server is busy for now: 429 (too many
// requests), 502, 503 and 504 (a proxy whose backend is away or restarting).
bool FETCH_BusyStatus(long lStatus);

// The wait before the next pass after uFailed consecutive failed passes
// (1 for the first), dRandom in [0, 1): the doubled wait, capped, of which
// the upper half is drawn at random.
unsigned FETCH_RetryWaitS(const FETCH_RETRY_S *pstPolicy, unsigned uFailed, double dRandom);
// That wait, or the server's Retry-After (seconds, 0 or less for none)
// when it asks for longer.
unsigned FETCH_BusyWaitS(unsigned uWaitS, long long llRetryAfterS);
