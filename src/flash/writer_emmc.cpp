// eMMC: dd of whole MiB (or of the image alone where whole MiB would cut it
// or run past the device), or the board's mmcwrite; the configuration lives
// in the runtime file system and is emptied instead. The write plan's check
// is the dd plan's own: the image against the partition size and the
// device.
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/text.h"
#include "flash/board.h"
#include "flash/writer_branch.h"

// The mdc.bin partition's real node, as the misc driver knows it.
static void LookUpMdc(char *pszTarget, size_t size)
{
    HAL_PART_INFO_S stInfo;
    UPDATE_InitPartInfo(&stInfo, WRITER_MDC_NAME);
    int iRet = UPDATE_GetPartIndex(&stInfo);
    if (iRet == 0) {
        const char *pszNode = UPDATE_PartInfoDevice(&stInfo);
        ULOG_ECHO(LOG_MOD_UPDATE, "update part info! begin write to %s\n", pszNode);
        COMM_StrCopy(pszTarget, size, pszNode);
    } else {
        ULOG(LOG_MOD_UPDATE, "get %s part info failed ! iRet = %d\n", WRITER_MDC_NAME, iRet);
    }
}

// Size of the target in bytes: a block device's own size, unbounded for
// anything else (a regular file grows). -1 when the target does not exist,
// which dd would take for a new file to create.
int WRITER_TargetSize(const char *pszTarget, uint64_t *pullSize)
{
    struct stat st;
    if (stat(pszTarget, &st) != 0) {
        return -1;
    }
    *pullSize = WRITER_SIZE_UNBOUNDED;
    if (!S_ISBLK(st.st_mode)) {
        return 0;
    }
    int fd = open(pszTarget, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    uint64_t ullSize = 0;
    int iRet = ioctl(fd, BLKGETSIZE64, &ullSize);
    int iErr = errno;
    close(fd);
    if (iRet != 0) {
        errno = iErr;
        return -1;
    }
    *pullSize = ullSize;
    return 0;
}

// "partition size N" and, for a block device, "device N bytes".
static std::string SizesText(uint32_t ulPart, uint64_t ullTarget)
{
    std::string text = "partition size " + std::to_string(ulPart);
    if (ullTarget != WRITER_SIZE_UNBOUNDED) {
        text += ", device " + std::to_string(ullTarget) + " bytes";
    }
    return text;
}

namespace {

bool UsesDd(const WRITER_JOB_S &stJob)
{
    if (stJob.enCaller == WRITER_CALLER_INSTALL) {
        return true;
    }
    const char *pszDevice = stJob.pstWrite->pszDevice;
    return stJob.stRole.bProgram || WRITER_IsSlot(pszDevice, PART_KERNEL) || WRITER_IsSlot(pszDevice, PART_UBOOT);
}

int Failed(const WRITER_JOB_S &stJob)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update %s failed!\n", stJob.pstWrite->pszDevice);
    return -1;
}

int CheckEmmc(const WRITER_JOB_S &stJob, uint32_t ulFlags)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    const char *pszDevice = stWrite.pszDevice;
    if (!PLAN_Absent(pszDevice, ulFlags)) {
        uint64_t ullTarget = 0;
        if (WRITER_Reads().pfTargetSize(pszDevice, &ullTarget) != 0) {
            return PLAN_Unreadable(stWrite, pszDevice, errno);
        }
        if (WRITER_PlanDd(stWrite.iPartSize, ullTarget, stWrite.ulLength) == WRITER_DD_TOO_BIG) {
            PLAN_Refuse(stWrite, pszDevice);
            unsigned long long ullPart = static_cast<uint32_t>(stWrite.iPartSize);
            unsigned long long ullHolds = (ullTarget < ullPart) ? ullTarget : ullPart;
            if (ullTarget == WRITER_SIZE_UNBOUNDED) {
                ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (partition size %llu)\n",
                           stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), PLAN_ShortName(pszDevice),
                           ullHolds, ullPart);
            } else {
                ULOG_CAUSE(LOG_MOD_UPDATE, "%s is %lu bytes; %s holds %llu (partition size %llu, device %llu bytes)\n",
                           stWrite.pszImage, static_cast<unsigned long>(stWrite.ulLength), PLAN_ShortName(pszDevice),
                           ullHolds, ullPart, static_cast<unsigned long long>(ullTarget));
            }
            return -1;
        }
    }
    return PLAN_CheckLayoutSize(stWrite);
}

// The dd line of an install write or of an image for a dd partition.
int FmtDdWrite(const WRITER_JOB_S &stJob, char *szCmd, size_t size)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    char szTarget[WRITER_SHELL_BUF];
    COMM_StrCopy(szTarget, sizeof(szTarget), stWrite.pszDevice);
    if (stJob.enCaller == WRITER_CALLER_INSTALL && WRITER_IsSlot(stWrite.pszDevice, PART_MDC) &&
        !stJob.stRole.bProgram) {
        LookUpMdc(szTarget, sizeof(szTarget));
    }
    // dd would create a missing node as a file and report success.
    uint64_t ullTarget = 0;
    if (WRITER_Reads().pfTargetSize(szTarget, &ullTarget) != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Cannot use %s: %s\n", szTarget, strerror(errno));
        return -1;
    }
    uint32_t ulPart = static_cast<uint32_t>(stWrite.iPartSize);
    int iFmt;
    switch (WRITER_PlanDd(stWrite.iPartSize, ullTarget, stWrite.ulLength)) {
    case WRITER_DD_TOO_BIG:
        ULOG_ECHO(LOG_MOD_UPDATE, "Image of %lu bytes does not fit %s (%s)\n",
                  static_cast<unsigned long>(stWrite.ulLength), szTarget, SizesText(ulPart, ullTarget).c_str());
        return -1;
    case WRITER_DD_EXACT:
        ULOG_ECHO(LOG_MOD_UPDATE, "%s: writing the image's %lu bytes alone (%s)\n", szTarget,
                  static_cast<unsigned long>(stWrite.ulLength), SizesText(ulPart, ullTarget).c_str());
        iFmt = WRITER_FmtDdExact(szCmd, size, stWrite.pszFile, szTarget, stWrite.ulLength, stWrite.ulFileOffset);
        break;
    default:
        iFmt = WRITER_FmtDd(szCmd, size, stWrite.pszFile, szTarget, stWrite.iPartSize, stWrite.ulFileOffset);
        break;
    }
    if (iFmt != 0) {
        WRITER_BadCommand(stJob);
        return -1;
    }
    return 0;
}

int WriteEmmc(const WRITER_JOB_S &stJob)
{
    const PLAN_WRITE_S &stWrite = *stJob.pstWrite;
    char szCmd[WRITER_SHELL_BUF];
    if (stJob.stRole.bConfig) {
        COMM_StrCopy(szCmd, sizeof(szCmd), WRITER_EMPTY_RUNTIME);
    } else if (UsesDd(stJob)) {
        if (FmtDdWrite(stJob, szCmd, sizeof(szCmd)) != 0) {
            return Failed(stJob);
        }
    } else if (WRITER_FmtMmcwrite(szCmd, sizeof(szCmd), stWrite.pszFile, stWrite.ulFileOffset, stWrite.ulLength,
                                  stWrite.ulFlashOffset, stWrite.iPartSize) != 0) {
        WRITER_BadCommand(stJob);
        return Failed(stJob);
    }

    ULOG_ECHO(LOG_MOD_UPDATE, (stJob.enCaller == WRITER_CALLER_INSTALL) ? "update CMD :%s\n" : "update CMD is %s\n",
              szCmd);
    if (WRITER_Shell(szCmd) != 0) {
        return Failed(stJob);
    }
    WRITER_Shell(WRITER_SYNC);
    WRITER_Shell(WRITER_SYNC);
    WRITER_Shell(WRITER_DROP_CACHES);
    return WRITER_Over();
}

}  // namespace

const WRITER_KIND_S g_stWriterEmmc = {CheckEmmc, WriteEmmc};
