// NAND flash: flash_eraseall, then nandwrite or nandwrite_mboot as the
// partition and the root file system ask (the configuration is erased or
// its runtime folder emptied); checked first against the good blocks of
// the partition as the command consumes the image.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "base/guard.h"
#include "base/log.h"
#include "flash/board.h"
#include "flash/writer_branch.h"
#include "applets/flash_common.h"

namespace {

// -p (and nandwrite_mboot) pads the last page; -o takes data and OOB bytes
// of every page from the image.
PLAN_NAND_MODE_E ModeOf(WRITER_NAND_E enNand)
{
    return (enNand == WRITER_NAND_WRITE_O) ? PLAN_NAND_OOB : PLAN_NAND_PAD;
}

int CheckNand(const WRITER_JOB_S &stJob, uint32_t ulFlags)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    bool bProgrammed = (stJob.enNand == WRITER_NAND_MBOOT || stJob.enNand == WRITER_NAND_WRITE_O ||
                        stJob.enNand == WRITER_NAND_WRITE_P);
    if (bProgrammed && !PLAN_Absent(stWrite.pszDevice, ulFlags)) {
        PLAN_NAND_MODE_E enMode = ModeOf(stJob.enNand);
        PLAN_NAND_S stNand;
        if (WRITER_Reads().pfNand(stWrite.pszDevice, &stNand) != 0) {
            return PLAN_Unreadable(stWrite, stWrite.pszDevice, errno);
        }
        PLAN_FIT_E enFit = PLAN_NandFits(stNand, enMode, stWrite.ulLength);
        if (enFit != PLAN_FITS) {
            PLAN_Refuse(stWrite, stWrite.pszDevice);
            unsigned long long ullHolds = PLAN_NandCapacity(stNand, enMode);
            const char *pszShort = PLAN_ShortName(stWrite.pszDevice);
            if (enMode == PLAN_NAND_PAD) {
                ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (%u blocks of %u, %u bad)\n",
                           stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), pszShort, ullHolds,
                           stNand.ulBlocks, stNand.ulEraseSize, stNand.ulBadBlocks);
            } else {
                ULOG_CAUSE(LOG_MOD_UPDATE,
                           "%s is %lu bytes%s of %u-byte pages (%u data + %u OOB, as nandwrite -o takes them); %s "
                           "holds %llu (%u blocks of %u, %u bad)\n",
                           stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength),
                           (enFit == PLAN_NOT_PAGES) ? ", not a whole number" : "", PLAN_NandPageInput(stNand, enMode),
                           stNand.ulPageSize, stNand.ulOobSize, pszShort, ullHolds, stNand.ulBlocks,
                           stNand.ulEraseSize, stNand.ulBadBlocks);
            }
            return -1;
        }
    }
    return PLAN_CheckLayoutSize(stWrite);
}

int WriteNand(const WRITER_JOB_S &stJob)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    if (stJob.enNand == WRITER_NAND_EMPTY_RUNTIME) {
        WRITER_Shell(WRITER_EMPTY_RUNTIME);
        ULOG_ECHO(LOG_MOD_UPDATE, "rm -rf /var/runtime/*.\n");
        return 0;
    }

    // The programming command is built first: a name it cannot take must
    // not cost the partition its contents.
    char szProgram[WRITER_EXEC_BUF] = "";
    if (stJob.enNand != WRITER_NAND_ERASE_ONLY &&
        WRITER_FmtNand(szProgram, sizeof(szProgram), stJob.enNand, stWrite.pszDevice, stWrite.ulFileOffset,
                       stWrite.ulLength, stWrite.pszFile) != 0) {
        return WRITER_BadCommand(stJob);
    }
    const char *pszLine = nullptr;
    if (stJob.enCaller == WRITER_CALLER_INSTALL && stJob.enNand == WRITER_NAND_MBOOT) {
        pszLine = "MTD_BOOTLOAD";
    } else if (stJob.enCaller == WRITER_CALLER_INSTALL && stJob.enNand == WRITER_NAND_WRITE_O) {
        pszLine = "MTD_PROGRAM";
    }
    return WRITER_EraseThenProgram(stJob, (stJob.enNand == WRITER_NAND_ERASE_ONLY) ? nullptr : szProgram, pszLine);
}

}  // namespace

const WRITER_KIND_S g_stWriterNand = {CheckNand, WriteNand};

int WRITER_ReadNand(const char *pszDevice, PLAN_NAND_S *pstNand)
{
    FdGuard fd(open(pszDevice, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return -1;
    }
    FLASH_MTD_INFO_S stInfo;
    if (FLASH_GetMtdInfo(fd.Get(), &stInfo) < 0) {
        return -1;
    }
    if (stInfo.ulEraseSize == 0 || stInfo.ulWriteSize == 0) {
        errno = EINVAL;
        return -1;
    }
    pstNand->ulEraseSize = stInfo.ulEraseSize;
    pstNand->ulPageSize = stInfo.ulWriteSize;
    pstNand->ulOobSize = stInfo.ulOobSize;
    pstNand->ulBlocks = stInfo.ulSize / stInfo.ulEraseSize;
    pstNand->ulBadBlocks = 0;
    for (uint32_t i = 0; i < pstNand->ulBlocks; i++) {
        // Flash without bad blocks answers "not supported": none bad.
        if (FLASH_GetBadBlock(fd.Get(), static_cast<uint64_t>(i) * stInfo.ulEraseSize) > 0) {
            pstNand->ulBadBlocks++;
        }
    }
    return 0;
}
