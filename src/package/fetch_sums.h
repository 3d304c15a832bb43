// The package's sums counted while a download writes it, so that the
// checks after the download find them and do not read the package again.
#pragma once
#include <cstdint>

// UPDATE_GetBinFile with the HTTP download's bytes counted as they arrive
// (fetch/fetch.h, FETCH_WATCH_S): once the download ended well, the sums
// of the file it left are known to the checks of that file, unchanged
// (package/integrity.h). The same result as UPDATE_GetBinFile.
int PKG_GetBinFileCounted(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                          const char *pszRemoteFile, const char *pszUrl);

// The same around any fetch of the package into UPDATE_PACKAGE_PATH that
// pfFetch(pArg) runs (a download with another policy, in tests): its
// result.
int PKG_CountWhile(int (*pfFetch)(void *pArg), void *pArg);
