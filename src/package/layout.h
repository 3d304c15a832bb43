// The package file layout: the sub-image table, unpacking, the tool
// replacement, the package directory and the encryption-flag eraser.
#pragma once
#include <cstddef>
#include <cstdint>

struct FILE_STRUCT_S {
    char FileName[128];
    uint32_t FileLength;
    uint32_t FileOffset;
    uint32_t FlashOffset;
    uint32_t Reserved;
};

// Number of descriptors read by the last UPDATE_GetFileStruct.
extern uint32_t g_ulSubImageCount;

// Sub-image positions relative to the application image's index.
#define PKG_TOOL_DISTANCE 4
#define PKG_CUSTOM_DISTANCE 6

FILE_STRUCT_S *UPDATE_GetFileStruct(const char *pszBinFile);
int UPDATE_UnpackFile(const char *pszBinFile, uint32_t ulFileOffset, uint32_t ulFileLength,
                      const char *pszUnpackFileName);
int UPDATE_ReplaceUpdate(const FILE_STRUCT_S *pstEntry, const char *pszBinFile);
int UPDATE_GetBinDir(const char *pszBinFile, char *szDir);
int UPDATE_DelEncryptFlag(const char *pszBinFile);
// Install name of one update-type bit ("uImage.bin" ...), or null.
const char *UPDATE_GetInstallName(uint32_t ulTypeBit);
