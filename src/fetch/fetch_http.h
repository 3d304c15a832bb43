// HTTP(S) download of the package with libcurl, resumed after a stall.
#pragma once
#include <cstddef>
#include <cstdint>

#define FETCH_HTTP_MIN_SIZE 10240  // smallest content length taken as a package

// 0, 2 (too small, or an HTTP status that is no package), 4 (transfer
// failed), -1, or the status initialisation's code.
int FETCH_HttpGet(const char *pszUrl);
// The same with a retry policy, floor rate and package limit (bytes, 0 for
// none) other than this build's.
struct FETCH_RETRY_S;
struct FETCH_FLOOR_S;
int FETCH_HttpGetWith(const char *pszUrl, const FETCH_RETRY_S *pstRetry, const FETCH_FLOOR_S *pstFloor,
                      uint64_t ullLimit);
// The common end of a failed download.
void FETCH_FailureTail();

// The pass arithmetic. Offsets are 64-bit: a package past 2 GiB must
// resume where it stopped, not wrap to a negative offset.
// Sets the offset of the next pass on the library's handle (of type CURL *,
// which is void *): the large option, so that an offset past 2 GiB reaches
// the library whole where a long is 32-bit.
struct CURL_API_S;
void FETCH_HttpSetResume(const CURL_API_S *pstApi, void *pHandle, uint64_t ullFrom);
// Whether a pass that ended with iResult deserves another: it timed out
// after bringing data, but not all it announced.
bool FETCH_HttpPassResumes(int iResult, double dReceived, double dLength);
// Whether the announced length is that of a package (no length reads -1).
bool FETCH_HttpLengthOk(double dLength);
// The package's whole length after a last pass that began at ullPassFrom,
// was answered with lResponse and announced dLength: the offset plus the
// rest for a resumed pass (206), else the pass's own length.
double FETCH_HttpWholeLength(uint64_t ullPassFrom, long lResponse, double dLength);
// Whether the status of a pass that began at ullPassFrom and ended with the
// library's iResult makes it no package: 400 or more, whatever the body;
// or a pass that ended well with anything but 200 (206 for a resumed pass).
bool FETCH_HttpStatusFails(uint64_t ullPassFrom, long lResponse, int iResult);

// The cause of a failed pass in words: libcurl's code and its own text for
// it, then the system's error text of the pass's connect (lOsErrno,
// CURLINFO_OS_ERRNO; 0 for none), as in
// "curl error 7: Couldn't connect to server (Connection refused)".
void FETCH_HttpCauseText(int iCode, const char *pszCurlText, long lOsErrno, char *szOut, size_t size);
