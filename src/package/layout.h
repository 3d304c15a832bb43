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
// Copies a region of the package to a new file of the job, owner-only
// (base/job_file.h): what stood at the name is removed first.
int UPDATE_UnpackFile(const char *pszBinFile, uint32_t ulFileOffset, uint32_t ulFileLength,
                      const char *pszUnpackFileName);
// Extracts the package's tool to PKG_TOOL_FILE (owner-only, executable) and
// holds it, so the hand-over starts that very file (COMM_HeldProgram).
int UPDATE_ReplaceUpdate(const FILE_STRUCT_S *pstEntry, const char *pszBinFile);
int UPDATE_GetBinDir(const char *pszBinFile, char *szDir);
int UPDATE_DelEncryptFlag(const char *pszBinFile);
// Install name of one update-type bit ("uImage.bin" ...), or null.
const char *UPDATE_GetInstallName(uint32_t ulTypeBit);

// Format helpers shared by update, fwpack and the tests.

// Name of a whole-package install step.
#define PKG_ALL_INSTALL_NAME "All.bin"
// Name every package path carries; its directory is the package directory.
#define PKG_BIN_NAME "Program.bin"
// Where the package's own update tool is unpacked to.
#define PKG_TOOL_FILE "/tmp/busybox"

// One descriptor from / to its 144 bytes in the file, field by field.
void PKG_GetEntry(const unsigned char *pucRaw, FILE_STRUCT_S *pstEntry);
void PKG_PutEntry(unsigned char *pucRaw, const FILE_STRUCT_S *pstEntry);

// Whether a table of ulCount descriptors fits in a file of llFileSize bytes.
bool PKG_TableFits(uint32_t ulCount, int64_t llFileSize);

// Reads the table of an open package (the body of UPDATE_GetFileStruct);
// pszBinFile only names the package in messages. Stores the count in
// *pulCount (0 on failure).
FILE_STRUCT_S *PKG_ReadTable(int fd, const char *pszBinFile, uint32_t *pulCount);

// The descriptor at ulIndex, or null (with a message) when the table has no
// such entry or the entry's data does not lie inside a file of llFileSize
// bytes. A size below 0 skips the data check.
const FILE_STRUCT_S *PKG_TableEntry(const FILE_STRUCT_S *pstTable, uint32_t ulCount, uint32_t ulIndex,
                                    int64_t llFileSize);

// Offset of the encryption flag in a head text (the character after the
// second-to-last '$'), or -1 when the head has fewer than two '$'.
int PKG_FindEncryptFlag(const char *szHead);
