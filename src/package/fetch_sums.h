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
