#include "fetch/retry.h"

#include <curl/curl.h>

#include "build_config.h"

namespace {

// Measured against a server restart, outages of 20 to 120 s and a 40-s
// outage with the neighbour's ARP entry lost (docs/field-network.md).
// 2 s brings a restarted server's clients back within seconds; 60 s keeps a
// fleet's reconnects to one a minute per device during a long outage; 15 s
// per connect lets a retry notice a link that has come back long before the
// kernel's own SYN retries give up (about 131 s). No pass starts once 540 s
// have gone without a byte: the longest pass without data (15 s of connect,
// 30 s under the low-speed limit) then still ends the download by its own
// failure path (exit 4, partial package removed, cause line) before the
// job's watch loop gives up at 601 s without a byte.
const FETCH_RETRY_S g_stBuildRetry = {
    UPDATE_FETCH_RETRY != 0, 2, 60, 540, UPDATE_FETCH_RETRY != 0 ? 15L : 0L,
};

}  // namespace

const FETCH_RETRY_S *FETCH_BuildRetry()
{
    return &g_stBuildRetry;
}

bool FETCH_RetryCode(int iResult, long long llReceived)
{
    switch (iResult) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
        return true;
    case CURLE_OPERATION_TIMEDOUT:
        return llReceived <= 0;
    default:
        return false;
    }
}

unsigned FETCH_RetryWaitS(const FETCH_RETRY_S *pstPolicy, unsigned uFailed, double dRandom)
{
    unsigned long ulWait = pstPolicy->uFirstWaitS;
    for (unsigned i = 1; i < uFailed && ulWait < pstPolicy->uMaxWaitS; i++) {
        ulWait *= 2;
    }
    if (ulWait > pstPolicy->uMaxWaitS) {
        ulWait = pstPolicy->uMaxWaitS;
    }
    if (!(dRandom >= 0) || dRandom >= 1) {
        dRandom = 0;
    }
    unsigned long ulHalf = ulWait / 2;
    return static_cast<unsigned>(ulWait - ulHalf + static_cast<unsigned long>(dRandom * static_cast<double>(ulHalf + 1)));
}

bool FETCH_BusyStatus(long lStatus)
{
    return lStatus == 429 || lStatus == 502 || lStatus == 503 || lStatus == 504;
}

unsigned FETCH_BusyWaitS(unsigned uWaitS, long long llRetryAfterS)
{
    // Anything past a day is no wait this job will take; the outage limit
    // refuses it.
    const long long llDay = 86400;
    if (llRetryAfterS > llDay) {
        llRetryAfterS = llDay;
    }
    return (llRetryAfterS > static_cast<long long>(uWaitS)) ? static_cast<unsigned>(llRetryAfterS) : uWaitS;
}
