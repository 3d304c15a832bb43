#include "fetch/fetch_http.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdarg>

#include "fetch/curl_api.h"

namespace {

const double GIB = 1024.0 * 1024.0 * 1024.0;

// What a resume option carries, read as libcurl reads its variadic
// argument: a long for the plain option, a curl_off_t for the large one.
long long g_llResumeSeen = -1;

CURLcode RecordResume(CURL *, CURLoption eOption, ...)
{
    va_list ap;
    va_start(ap, eOption);
    if (eOption == CURLOPT_RESUME_FROM_LARGE) {
        g_llResumeSeen = va_arg(ap, curl_off_t);
    } else if (eOption == CURLOPT_RESUME_FROM) {
        g_llResumeSeen = va_arg(ap, long);
    }
    va_end(ap);
    return CURLE_OK;
}

// The library gets the offset whole past 2 and 4 GiB: on the device (a
// 32-bit long, the armhf unit run) a plain CURLOPT_RESUME_FROM wraps.
TEST(HttpCounts, ResumeOffsetReachesTheLibraryWhole)
{
    CURL_API_S stApi = {};
    stApi.pfEasySetopt = RecordResume;
    for (uint64_t ullFrom : {0ull, 1048576ull, 0x7FFFFFFFull, 0x80000000ull, 0xC0000000ull, 0x100000001ull}) {
        g_llResumeSeen = -1;
        FETCH_HttpSetResume(&stApi, nullptr, ullFrom);
        EXPECT_EQ(static_cast<long long>(ullFrom), g_llResumeSeen) << ullFrom;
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

// The 10240-byte minimum is held against the whole package: after a resumed
// pass (206) the offset it began at plus the rest it announced. A last pass
// of 5000 bytes after 2 MB on disk is a complete package, not a small one.
TEST(HttpCounts, SizeCheckAfterAResumeReadsTheWholePackage)
{
    struct {
        uint64_t from;
        long response;
        double length;
        bool ok;
    } cases[] = {
        {0, 200, 2000000, true},
        {0, 200, 5000, false},        // a fresh small file stays too small
        {1995000, 206, 5000, true},   // the rest of a package after a stall
        {5000, 206, 5000, false},     // 10000 bytes in all: still too small
        {5240, 206, 5000, true},      // 10240 exactly
        {1995000, 206, -1, false},    // no length stays no length
        {1995000, 404, 300, false},   // an error page after a resume is judged alone
        {1995000, 200, 5000, false},
        {3 * 1024ull * 1024 * 1024, 206, 100, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ok, FETCH_HttpLengthOk(FETCH_HttpWholeLength(c.from, c.response, c.length)))
            << c.from << " + " << c.length << " (" << c.response << ")";
    }
}

// 400 and above is no package whatever its body; a pass that ended well is
// the package only with 200 (fresh) or 206 (resumed).
TEST(HttpCounts, StatusesThatAreNoPackage)
{
    struct {
        uint64_t from;
        long status;
        int result;
        bool fails;
    } cases[] = {
        {0, 200, CURLE_OK, false},
        {4096, 206, CURLE_OK, false},
        {0, 206, CURLE_OK, true},     // a range nobody asked for
        {4096, 200, CURLE_OK, true},  // the library refuses it itself (33); a 200 that ended well is no rest
        {4096, 200, CURLE_RANGE_ERROR, false},
        {0, 204, CURLE_OK, true},
        {0, 302, CURLE_OK, true},     // a redirect without a place to go
        {0, 404, CURLE_HTTP_RETURNED_ERROR, true},
        {4096, 503, CURLE_HTTP_RETURNED_ERROR, true},
        {0, 416, CURLE_HTTP_RETURNED_ERROR, true},
        {0, 0, CURLE_COULDNT_CONNECT, false},  // no answer: the library's code tells
        {0, 200, CURLE_OPERATION_TIMEDOUT, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.fails, FETCH_HttpStatusFails(c.from, c.status, c.result))
            << c.from << " " << c.status << " " << c.result;
    }
}

}  // namespace
