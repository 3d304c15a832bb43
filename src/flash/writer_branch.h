// The storage branches of the partition writers (one file each) and the
// pieces they share.
#pragma once
#include <cstdint>

#include "flash/writer_cmd.h"

enum WRITER_CALLER_E {
    WRITER_CALLER_INSTALL,  // UPDATE_WritePartition: a region of the package
    WRITER_CALLER_IMAGE     // UPDATE_WriteImageFile: a raw image in debug mode
};

struct WRITER_JOB_S {
    WRITER_CALLER_E enCaller;
    const char *pszDevice;
    const char *pszFile;
    int32_t iPartSize;
    uint32_t ulFileOffset;
    uint32_t ulLength;
    uint32_t ulFlashOffset;
};

// Whether the device is the one of a profile slot (an empty slot never is).
bool WRITER_IsSlot(const char *pszDevice, int iSlot);
WRITER_ROLE_S WRITER_RoleOf(const char *pszDevice);

// Runs a programming command up to 10 times, 1 s apart. 0 or -1.
int WRITER_RunFlashRetry(const char *pszCmd, bool bNor);
// Logs and prints "Write flash over." and returns 0.
int WRITER_Over();
// Reports a command that could not be built; -1.
int WRITER_BadCommand(const WRITER_JOB_S &stJob);

int WRITER_WriteNor(const WRITER_JOB_S &stJob);
int WRITER_WriteNand(const WRITER_JOB_S &stJob, const WRITER_FACTS_S *pstFacts);
int WRITER_WriteEmmc(const WRITER_JOB_S &stJob);

// Size in bytes of an eMMC target: a block device's own size,
// WRITER_SIZE_UNBOUNDED for anything else. -1 (errno set) when it does not
// exist.
int WRITER_TargetSize(const char *pszTarget, uint64_t *pullSize);
