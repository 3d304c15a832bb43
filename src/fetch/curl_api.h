// libcurl's easy interface, loaded when the first download needs it: the
// applets and every other job start without the library and its long chain
// of TLS, compression and directory libraries.
#pragma once
#include <curl/curl.h>

struct CURL_API_S {
    CURL *(*pfEasyInit)();
    CURLcode (*pfEasySetopt)(CURL *, CURLoption, ...);
    CURLcode (*pfEasyPerform)(CURL *);
    CURLcode (*pfEasyGetinfo)(CURL *, CURLINFO, ...);
    void (*pfEasyCleanup)(CURL *);
    const char *(*pfEasyStrerror)(CURLcode);
};

#define FETCH_CURL_LIBRARY "libcurl.so.4"

// The loaded interface, or null (with a log and console line) when the
// library or one of its functions cannot be found. Loaded once per process.
const CURL_API_S *FETCH_CurlApi();
