// Entry points of the partition writers: the common frame, and the table
// of storage kinds that takes a write to its kind (writer_nor, writer_nand,
// writer_ubi, writer_emmc.cpp) for the write plan's check and for the write.
#include "flash/writer.h"

#include "base/log.h"
#include "flash/board.h"
#include "flash/writer_branch.h"

namespace {

int WriteJob(const PLAN_WRITE_S &stWrite, WRITER_CALLER_E enCaller)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "Begin write flash, mtd:%s\n", (stWrite.pszDevice != nullptr) ? stWrite.pszDevice : "");
    if (stWrite.pszDevice == nullptr || stWrite.pszFile == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "No device or file to write\n");
        return -1;
    }
    WRITER_JOB_S stJob;
    return WRITER_Resolve(stWrite, enCaller, &stJob).pfWrite(stJob);
}

}  // namespace

const WRITER_KIND_S &WRITER_Resolve(const PLAN_WRITE_S &stWrite, WRITER_CALLER_E enCaller, WRITER_JOB_S *pstJob)
{
    pstJob->pstWrite = &stWrite;
    pstJob->enCaller = enCaller;
    pstJob->stRole = WRITER_RoleOf(stWrite.pszDevice);
    pstJob->enNand = WRITER_NAND_WRITE_P;
    if (stWrite.ulStorageType == STORAGE_TYPE_NOR) {
        return g_stWriterNor;
    }
    if (stWrite.ulStorageType == STORAGE_TYPE_EMMC) {
        return g_stWriterEmmc;
    }
    // Any other kind is NAND flash; its configuration, boot loader and TV
    // configuration take the command the kernel command line asks for.
    pstJob->enNand = (enCaller == WRITER_CALLER_INSTALL) ? WRITER_PlanNandInstall(PLAN_Facts(), pstJob->stRole)
                                                         : WRITER_PlanNandImage(pstJob->stRole);
    return (pstJob->enNand == WRITER_NAND_UBIUPDATEVOL) ? g_stWriterUbi : g_stWriterNand;
}

int UPDATE_WritePartition(const PLAN_WRITE_S &stWrite)
{
    // The NAND commands depend on these; they are asked on every board all
    // the same, before the first line of the write.
    (void)PLAN_Facts();
    return WriteJob(stWrite, WRITER_CALLER_INSTALL);
}

int UPDATE_WriteImageFile(const char *pszDevice, const char *pszFile, int32_t iPartSize, uint32_t ulStorageType,
                          uint32_t ulFileOffset, uint32_t ulLength, uint32_t ulFlashOffset)
{
    PLAN_WRITE_S stWrite = {nullptr,  nullptr,      pszDevice, pszFile,      iPartSize,
                            ulStorageType, ulFileOffset, ulLength,  ulFlashOffset};
    return WriteJob(stWrite, WRITER_CALLER_IMAGE);
}
