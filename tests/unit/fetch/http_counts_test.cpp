#include "fetch/fetch_http.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace {

const double GIB = 1024.0 * 1024.0 * 1024.0;

// Resume offsets add up past 2 and 4 GiB instead of wrapping.
TEST(HttpCounts, ResumeOffsetAddsUpIn64Bits)
{
    struct {
        uint64_t soFar;
        double received;
        uint64_t next;
    } cases[] = {
        {0, 0, 0},
        {0, 5000, 5000},
        {0x7FFFFFFFull, 1, 0x80000000ull},
        {0x80000000ull, 0x40000000, 0xC0000000ull},
        {0xFFFFFFFFull, 2, 0x100000001ull},
        {1000, -1, 1000},  // the library's "unknown" adds nothing
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.next, FETCH_HttpResumeOffset(c.soFar, c.received)) << c.soFar << " + " << c.received;
    }
}

TEST(HttpCounts, PassResumesOnlyAfterAStallWithData)
{
    struct {
        int result;
        double received;
        double length;
        bool resumes;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 100, 1000, true},
        {CURLE_OPERATION_TIMEDOUT, 0, 1000, false},
        {CURLE_OPERATION_TIMEDOUT, 1000, 1000, false},
        {CURLE_OPERATION_TIMEDOUT, 100, -1, true},
        {CURLE_WRITE_ERROR, 100, 1000, false},
        {CURLE_OK, 100, 1000, false},
        // 3 GiB announced, 2.5 GiB received: as 32-bit signed values both
        // were negative; the pass still resumes.
        {CURLE_OPERATION_TIMEDOUT, 2.5 * GIB, 3 * GIB, true},
        // 4 GiB + 100 received of 100 announced: equal modulo 2^32, not equal.
        {CURLE_OPERATION_TIMEDOUT, 4 * GIB + 100, 100, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.resumes, FETCH_HttpPassResumes(c.result, c.received, c.length))
            << c.result << " " << c.received << "/" << c.length;
    }
}

TEST(HttpCounts, SizeCheckTakesLengthsPast2GiB)
{
    EXPECT_FALSE(FETCH_HttpLengthOk(-1));
    EXPECT_FALSE(FETCH_HttpLengthOk(0));
    EXPECT_FALSE(FETCH_HttpLengthOk(10239));
    EXPECT_TRUE(FETCH_HttpLengthOk(10240));
    EXPECT_TRUE(FETCH_HttpLengthOk(2 * GIB));
    EXPECT_TRUE(FETCH_HttpLengthOk(3 * GIB));
    EXPECT_TRUE(FETCH_HttpLengthOk(4 * GIB - 1));
}

}  // namespace
