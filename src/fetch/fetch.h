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
