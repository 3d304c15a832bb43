// Partition writers for NOR, NAND, UBI and eMMC.
#pragma once
#include <cstdint>

// Returns -1 before any branch runs when the device or file is null; otherwise the result is that
// of the storage branch.
int UPDATE_WritePartition(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset);
int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset);
