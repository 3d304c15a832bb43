#include "package/ram_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/request.h"
#include "package/digest.h"
#include "package/file_proof.h"
#include "package/install_plan.h"
#include "package/installer.h"
#include "package/integrity.h"

namespace {

const size_t COPY_CHUNK = 262144;
// Room /tmp keeps beside the copy for the job's other files there: the
// package's tool, the customisation archive and what it unpacks. A package
// that leaves less is read where it lies, as it always was; one with a tool
// of its own is then refused by the hand-over, which copies it.
const uint64_t COPY_RESERVE = 32ull << 20;

bool InRam(const char *pszPath)
{
    struct statfs stFs;
    if (statfs(pszPath, &stFs) != 0) {
        return true;  // nothing to copy: the head read says what is missing
    }
    unsigned long ulType = static_cast<unsigned long>(stFs.f_type);
    if (ulType == INSTALL_FS_TMPFS || ulType == INSTALL_FS_RAMFS) {
        return true;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "update file %s in fs 0x%lx (neither 0x%lx nor 0x%lx).\n", pszPath, ulType,
              INSTALL_FS_TMPFS, INSTALL_FS_RAMFS);
    return false;
}

// Copies from fdFrom into the new file fdTo and counts its sums on the
// way. 0, or -1 with errno.
int CopyCounted(int fdFrom, int fdTo, PKG_SUMS_S *pstSums, bool *pbSums)
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(COPY_CHUNK)));
    if (buf.Get() == nullptr) {
        return -1;
    }
    PkgSumsStream stream;
    bool bCount = stream.Start(fdTo);
    uint64_t ullDone = 0;
    for (;;) {
        ssize_t n = COMM_ReadFull(fdFrom, buf.Get(), COPY_CHUNK);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        if (COMM_WriteFull(fdTo, buf.Get(), static_cast<size_t>(n)) != 0) {
            return -1;
        }
        ullDone += static_cast<uint64_t>(n);
        stream.Written(ullDone);
    }
    *pbSums = bCount && stream.Finish(ullDone, pstSums) == 0;
    return 0;
}

}  // namespace

int PKG_CopyIntoRam(const char *pszBinFile)
{
    if (strcmp(pszBinFile, UPDATE_PACKAGE_PATH) == 0 || InRam(pszBinFile)) {
        return PKG_RAM_STAYS;
    }
    FdGuard from(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    struct stat stFrom;
    struct statvfs stTmp;
    if (!from.Ok() || fstat(from.Get(), &stFrom) != 0 || !S_ISREG(stFrom.st_mode) ||
        statvfs(INSTALL_HANDOVER_DIR, &stTmp) != 0) {
        return PKG_RAM_STAYS;  // the head read reports the package it cannot read
    }
    uint64_t ullFree = static_cast<uint64_t>(stTmp.f_bavail) * stTmp.f_frsize;
    uint64_t ullSize = static_cast<uint64_t>(stFrom.st_size);
    if (ullSize > ullFree || ullFree - ullSize < COPY_RESERVE) {
        ULOG(LOG_MOD_UPDATE, "update file %s: %llu bytes, %s has %llu bytes free: read where it lies.\n", pszBinFile,
             static_cast<unsigned long long>(ullSize), INSTALL_HANDOVER_DIR, static_cast<unsigned long long>(ullFree));
        return PKG_RAM_STAYS;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "update relocate %s -> %s\n", pszBinFile, UPDATE_PACKAGE_PATH);
    FdGuard to(COMM_CreateJobFile(UPDATE_PACKAGE_PATH, COMM_JOB_FILE_MODE, O_RDWR));
    PKG_SUMS_S stSums;
    bool bSums = false;
    struct stat stWritten;
    if (!to.Ok() || CopyCounted(from.Get(), to.Get(), &stSums, &bSums) != 0 || fstat(to.Get(), &stWritten) != 0 ||
        close(to.Release()) != 0) {
        int iErr = errno;
        to.Reset();
        (void)unlink(UPDATE_PACKAGE_PATH);
        ULOG(LOG_MOD_UPDATE, "relocate cmd cp -f %s %s failed.\n", pszBinFile, UPDATE_PACKAGE_PATH);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot copy %s to %s: %s\n", pszBinFile, UPDATE_PACKAGE_PATH, strerror(iErr));
        return -1;
    }
    if (bSums) {
        FdGuard copy(open(UPDATE_PACKAGE_PATH, O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (copy.Ok() && fstat(copy.Get(), &st) == 0 && PKG_SameFileState(st, stWritten)) {
            PKG_KnowSums(copy.Get(), UPDATE_PACKAGE_PATH, &stSums);
        }
    }
    return PKG_RAM_COPIED;
}
