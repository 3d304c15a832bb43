// The download's retry policy, a setting of the build (UPDATE_FETCH_RETRY).
// Off, a pass is resumed only after a low-speed stall that brought data, and
// any other failure ends the download. On, a pass that ends because the
// server or the link went away (connect refused or unreachable, the
// connection cut, reset or answered empty, a stall without data) is tried
// again from the bytes on disk after a wait that doubles, with jitter so
// that a fleet does not come back in step, until the download has gone too
// long without a byte.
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

// The wait before the next pass after uFailed consecutive failed passes
// (1 for the first), dRandom in [0, 1): the doubled wait, capped, of which
// the upper half is drawn at random.
unsigned FETCH_RetryWaitS(const FETCH_RETRY_S *pstPolicy, unsigned uFailed, double dRandom);
