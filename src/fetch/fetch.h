// Getting the package (or, in debug mode, one raw image) onto the device.
#pragma once
#include <cstddef>
#include <cstdint>
#include "base/request.h"

int UPDATE_GetBinFile(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                      const char *pszRemoteFile, const char *pszUrl);
int UPDATE_LoadImageFile(const UPDATE_REQ_S *pstReq);
// The fixed /tmp name of the debug-mode image of the request's type, or
// null; *pusBit gets the type bit it stands for.
const char *UPDATE_DebugImageName(uint16_t usUpdateType, uint16_t *pusBit);
// The HTTP download's write callback; pSink is the download's own record
// of its file and bounds (fetch_http.cpp).
size_t UPDATE_HttpWriteData(void *pData, size_t size, size_t count, void *pSink);

// Told of the package's bytes as the HTTP download writes them, so that
// its sums are counted on the way (package/fetch_sums.h): Begin once the
// download made its file (fd open read-write), Written after each write
// with the bytes the file holds from its start (resumed passes go on
// counting), End before the download lets the file go, bWhole when the
// download ended well. One watch at a time; null for none.
struct FETCH_WATCH_S {
    void (*pfBegin)(int fd);
    void (*pfWritten)(uint64_t ullBytes);
    void (*pfEnd)(int fd, bool bWhole);
};
void FETCH_SetWatch(const FETCH_WATCH_S *pstWatch);
