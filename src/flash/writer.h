// Partition writers for NOR, NAND, UBI and eMMC.
#pragma once
#include <cstdint>

#include "flash/write_plan.h"

// The installer's writer: the job's write as the plan checked it, a region
// of the package, with the tools from "/tmp/busybox". 0, -1 after a failed
// write, or the non-zero status of a failed erase.
int UPDATE_WritePartition(const PLAN_WRITE_S &stWrite);
// Debug mode's writer: one raw image file to a partition, with the tools
// from "/bin/busybox". Results as UPDATE_WritePartition.
int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset);

// How the writers run their commands: FUNC_ExecCmdLine for the flash tools,
// FUNC_System for the shell lines; a test hands stand-ins that record them
// (null, or a null member, restores the runners).
struct WRITER_RUNNERS_S {
    int (*pfExecLine)(const char *pszCmd);
    int (*pfShell)(const char *pszCmd);
};
void UPDATE_SetWriterRunners(const WRITER_RUNNERS_S *pstRunners);
