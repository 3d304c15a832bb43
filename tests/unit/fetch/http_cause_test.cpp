/*
 * Checks the one-line cause text built for a failed download and the error texts the loaded curl
 * library returns. The first test passes its own text and needs no library. The second goes
 * through the function table of FETCH_CurlApi and skips when that is null.
 */
#include "fetch/fetch_http.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <string>

#include "fetch/curl_api.h"

namespace {

TEST(HttpCause, CodeTextAndSystemError)
{
    char sz[256];
    // The system error is appended in brackets only when it is not 0, and a null library text gets
    // a fixed phrase.
    FETCH_HttpCauseText(7, "Couldn't connect to server", ECONNREFUSED, sz, sizeof(sz));
    EXPECT_EQ(std::string("curl error 7: Couldn't connect to server (") + strerror(ECONNREFUSED) + ")", sz);
    FETCH_HttpCauseText(6, "Couldn't resolve host name", 0, sz, sizeof(sz));
    EXPECT_STREQ("curl error 6: Couldn't resolve host name", sz);
    FETCH_HttpCauseText(99, nullptr, 0, sz, sizeof(sz));
    EXPECT_STREQ("curl error 99: no text for this code", sz);
    // Sixteen bytes hold 15 characters and the terminator, so the text is cut after "curl error 7:
    // C".
    char szShort[16];
    FETCH_HttpCauseText(7, "Couldn't connect to server", ECONNREFUSED, szShort, sizeof(szShort));
    EXPECT_STREQ("curl error 7: C", szShort);
}

// The texts the loaded library gives for the codes a field engineer meets
// (libcurl-errors(3)).
TEST(HttpCause, LibraryTextsThroughTheLoadedInterface)
{
    const CURL_API_S *api = FETCH_CurlApi();
    if (api == nullptr) {
        GTEST_SKIP() << FETCH_CURL_LIBRARY << " not loadable here";
    }
    EXPECT_STREQ("Couldn't resolve host name", api->pfEasyStrerror(CURLE_COULDNT_RESOLVE_HOST));
    EXPECT_STREQ("Couldn't connect to server", api->pfEasyStrerror(CURLE_COULDNT_CONNECT));
    EXPECT_STREQ("Timeout was reached", api->pfEasyStrerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_STREQ("No error", api->pfEasyStrerror(CURLE_OK));
}

}  // namespace
