// A UBI volume on NAND flash (the TV configuration when the root file
// system is none of the flash ones): the partition is erased, then
// ubiupdatevol fills the volume; checked first against the volume's
// eraseblocks, which decide its size (the layout gives none).
#include <cerrno>
#include <cstdio>

#include "base/guard.h"
#include "base/log.h"
#include "flash/writer_branch.h"

#define UBI_SYSFS "/sys/class/ubi/"

namespace {

// One number of a sysfs file; 0 or -1 with errno.
int ReadSysNumber(const char *pszPath, uint64_t *pullValue)
{
    FileGuard file(fopen(pszPath, "re"));
    if (!file.Ok()) {
        return -1;
    }
    unsigned long long ullValue = 0;
    if (fscanf(file.Get(), "%llu", &ullValue) != 1) {
        errno = EINVAL;
        return -1;
    }
    *pullValue = ullValue;
    return 0;
}

int CheckUbi(const WRITER_JOB_S &stJob, uint32_t ulFlags)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    if (PLAN_Absent(WRITER_UBI_VOLUME, ulFlags)) {
        return 0;
    }
    uint64_t ullEbs = 0;
    uint64_t ullEbSize = 0;
    if (WRITER_Reads().pfVolume(WRITER_UBI_VOLUME, &ullEbs, &ullEbSize) != 0) {
        return PLAN_Unreadable(stWrite, WRITER_UBI_VOLUME, errno);
    }
    unsigned long long ullHolds = ullEbs * ullEbSize;
    if (stWrite.ulLength <= ullHolds) {
        return 0;
    }
    PLAN_Refuse(stWrite, WRITER_UBI_VOLUME);
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; volume %s holds %llu (%llu eraseblocks of %llu usable bytes)\n",
               stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), PLAN_ShortName(WRITER_UBI_VOLUME),
               ullHolds, static_cast<unsigned long long>(ullEbs), static_cast<unsigned long long>(ullEbSize));
    return -1;
}

int WriteUbi(const WRITER_JOB_S &stJob)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    char szProgram[WRITER_EXEC_BUF] = "";
    if (WRITER_FmtNand(szProgram, sizeof(szProgram), WRITER_NAND_UBIUPDATEVOL, stWrite.pszDevice,
                       stWrite.ulFileOffset, stWrite.ulLength, stWrite.pszFile) != 0) {
        return WRITER_BadCommand(stJob);
    }
    return WRITER_EraseThenProgram(stJob, szProgram, "MTD_BOOTLOAD");
}

}  // namespace

const WRITER_KIND_S g_stWriterUbi = {CheckUbi, WriteUbi};

int WRITER_ReadVolume(const char *pszVolume, uint64_t *pullEbs, uint64_t *pullEbSize)
{
    char szPath[128];
    snprintf(szPath, sizeof(szPath), UBI_SYSFS "%s/reserved_ebs", PLAN_ShortName(pszVolume));
    if (ReadSysNumber(szPath, pullEbs) != 0) {
        return -1;
    }
    snprintf(szPath, sizeof(szPath), UBI_SYSFS "%s/usable_eb_size", PLAN_ShortName(pszVolume));
    return ReadSysNumber(szPath, pullEbSize);
}
