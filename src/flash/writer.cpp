// Entry points of the partition writers: the common frame that hands a job
// to its storage branch (writer_nor/nand/emmc.cpp).
#include "flash/writer.h"

#include "base/log.h"
#include "flash/board.h"
#include "flash/writer_branch.h"

// Common path of both entry points: announces the job, refuses a missing name, then returns the
// storage branch's own result.
static int WriteJob(const WRITER_JOB_S &stJob, uint32_t ulStorageType, const WRITER_FACTS_S *pstFacts)
{
    // The device may still be null here, and a null for %s is undefined, so an empty text stands
    // in.
    ULOG_ECHO(LOG_MOD_UPDATE, "Begin write flash, mtd:%s\n", (stJob.pszDevice != nullptr) ? stJob.pszDevice : "");
    if (stJob.pszDevice == nullptr || stJob.pszFile == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "No device or file to write\n");
        return -1;
    }
    switch (ulStorageType) {
    case STORAGE_TYPE_NOR:
        return WRITER_WriteNor(stJob);
    case STORAGE_TYPE_EMMC:
        return WRITER_WriteEmmc(stJob);
    default:
        // Every type other than NOR and eMMC lands here. pstFacts is null for jobs from
        // UPDATE_WriteImageFile.
        return WRITER_WriteNand(stJob, pstFacts);
    }
}

int UPDATE_WritePartition(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    // The NAND branch needs these; they are asked on every board all the same.
    WRITER_FACTS_S stFacts;
    // These helpers answer 0 for yes, hence the comparison.
    stFacts.bYaffs2 = (UPDATE_CmdlineHasYaffs2() == 0);
    stFacts.bJffs2 = (UPDATE_CmdlineHasJffs2() == 0);
    stFacts.bSquashfs = (UPDATE_CmdlineHasSquashfs() == 0);
    stFacts.bExt4 = (UPDATE_CmdlineHasExt4() == 0);
    stFacts.bUbiRuntime = (UPDATE_IsUbiRuntime() == 0);
    // The values follow the field order of WRITER_JOB_S. The last three share one type, so
    // swapping them would still compile.
    WRITER_JOB_S stJob = {WRITER_CALLER_INSTALL, pszDevice,   pszFile,      iPartSize,
                          ulFileOffset,          ulLength,    ulFlashOffset};
    return WriteJob(stJob, ulStorageType, &stFacts);
}

int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    WRITER_JOB_S stJob = {WRITER_CALLER_IMAGE, pszDevice, pszFile,      iPartSize,
                          ulFileOffset,        ulLength,  ulFlashOffset};
    // No facts are gathered for a raw image; enCaller tells the branches which entry point made
    // the job.
    return WriteJob(stJob, ulStorageType, nullptr);
}
