#include "fetch/retry.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "build_config.h"

namespace {

TEST(FetchRetry, CodesThatAreTriedAgain)
{
    struct {
        int code;
        long long received;
        bool retried;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, 0, true},      // refused, or no route to the host
        {CURLE_PARTIAL_FILE, 1048576, true},   // server restarted mid-body
        {CURLE_GOT_NOTHING, 0, true},          // empty reply
        {CURLE_RECV_ERROR, 4096, true},        // connection reset
        {CURLE_OPERATION_TIMEDOUT, 0, true},   // connect or first byte timed out
        {CURLE_OPERATION_TIMEDOUT, 1, false},  // resumed at once, not retried
        {CURLE_OK, 0, false},
        {CURLE_COULDNT_RESOLVE_HOST, 0, false},
        {CURLE_TOO_MANY_REDIRECTS, 0, false},
        {CURLE_PEER_FAILED_VERIFICATION, 0, false},
        {CURLE_RANGE_ERROR, 0, false},  // a server without ranges cannot resume
        {CURLE_WRITE_ERROR, 100, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.retried, FETCH_RetryCode(c.code, c.received)) << c.code << " after " << c.received;
    }
}

TEST(FetchRetry, BusyStatusesAndTheServersWait)
{
    for (long status : {429L, 502L, 503L, 504L}) {
        EXPECT_TRUE(FETCH_BusyStatus(status)) << status;
    }
    for (long status : {0L, 200L, 206L, 400L, 403L, 404L, 500L, 501L, 505L}) {
        EXPECT_FALSE(FETCH_BusyStatus(status)) << status;
    }
    struct {
        unsigned wait;
        long long retryAfter;
        unsigned taken;
    } cases[] = {
        {8, -1, 8},           // no Retry-After
        {8, 0, 8},            // "come back now": the backoff still holds
        {8, 5, 8},            // shorter than the backoff
        {8, 15, 15},          // longer: the server's
        {2, 600, 600},        // past the outage limit: the caller refuses it
        {2, 1LL << 40, 86400},  // an absurd one stays a number
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.taken, FETCH_BusyWaitS(c.wait, c.retryAfter)) << c.wait << " " << c.retryAfter;
    }
}

TEST(FetchRetry, WaitDoublesToItsCapWithJitterInTheUpperHalf)
{
    const FETCH_RETRY_S p = {true, 2, 60, 540, 15};
    struct {
        unsigned failed;
        unsigned lowest, highest;  // at random 0 and just under 1
    } cases[] = {
        {1, 1, 2}, {2, 2, 4}, {3, 4, 8}, {4, 8, 16}, {5, 16, 32}, {6, 30, 60}, {7, 30, 60}, {40, 30, 60},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.lowest, FETCH_RetryWaitS(&p, c.failed, 0.0)) << c.failed;
        EXPECT_EQ(c.highest, FETCH_RetryWaitS(&p, c.failed, 0.999)) << c.failed;
        unsigned mid = FETCH_RetryWaitS(&p, c.failed, 0.5);
        EXPECT_GE(mid, c.lowest);
        EXPECT_LE(mid, c.highest);
    }
    // A random value out of range is taken as 0.
    EXPECT_EQ(30u, FETCH_RetryWaitS(&p, 9, 1.5));
    EXPECT_EQ(30u, FETCH_RetryWaitS(&p, 9, -0.1));
}

TEST(FetchRetry, BuildSettingDecides)
{
    const FETCH_RETRY_S *p = FETCH_BuildRetry();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(UPDATE_FETCH_RETRY != 0, p->bOn);
    // Off, the library's own connect time-out stays: the handle gets no
    // connect time-out of its own.
    EXPECT_EQ(UPDATE_FETCH_RETRY != 0 ? 15 : 0, p->lConnectTimeoutS);
    // The last pass starts just under the outage limit and may then take
    // its whole connect time-out and the low-speed time (30 s, fetch_http.cpp)
    // without a byte. It must still end before the job's watch loop gives up
    // at 601 s without progress (update/watch.cpp), so that the download
    // ends by its own failure path.
    const long lLowSpeedTimeS = 30;
    EXPECT_LT(static_cast<long>(p->uOutageS) + p->lConnectTimeoutS + lLowSpeedTimeS, 601L);
}

}  // namespace
