// Partition writers for NOR, NAND, UBI and eMMC.
#pragma once
#include <cstdint>

#include "flash/write_plan.h"
#include "flash/writer_runners.h"

// The installer's writer: the job's write as the plan checked it, a region
// of the package, with the tools from "/tmp/busybox". 0, -1 after a failed
// write, or the non-zero status of a failed erase.
int UPDATE_WritePartition(const PLAN_WRITE_S &stWrite);
// Debug mode's writer: one raw image file to a partition, with the tools
// from "/bin/busybox". Results as UPDATE_WritePartition.
int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset);

// How the writers run their commands, and their stand-ins in a test:
// UPDATE_SetWriterRunners (flash/writer_runners.h).
