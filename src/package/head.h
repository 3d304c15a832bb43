// Fetch of the package and read of its front blocks: head text, board list
// and the signature block.
#pragma once
#include <cstdint>

#define UPDATE_PUB_KEY_FILE "/.pub_key"

// True when the device holds the release key: then every check of a
// package includes its signature (package/integrity.cpp, beside the
// checks, so that fwpack links it without the head read's download).
bool PKG_DeviceHasKey();

int UPDATE_GetImageHead(uint16_t usTransType, uint16_t usCheckFlag, uint16_t usUpdateType, const char *pszRemote,
                        const char *pszUser, const char *pszPassword, const char *pszRemoteFile, const char *pszUrl,
                        char *szHead, char *szCompatList, char *szHeadDigSig);
