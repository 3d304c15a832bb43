#include "fetch/package_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "base/job_file.h"
#include "base/log.h"
#include "base/request.h"

int FETCH_CreatePackageFile(const char *pszPath)
{
    // What someone else left at the name is neither read nor written: a
    // symlink would steer the write, a planted file would be installed.
    return COMM_CreateJobFile(pszPath, COMM_JOB_FILE_MODE, O_RDWR);
}

void FETCH_LogSpaceCause(int fd)
{
    struct stat st;
    struct statvfs vfs;
    if (fstat(fd, &st) != 0 || fstatvfs(fd, &vfs) != 0) {
        int iErr = errno;
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read the size and free space of %s: %s\n", UPDATE_PACKAGE_PATH,
                       strerror(iErr));
        return;
    }
    unsigned long long ullFree = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    unsigned long long ullSize = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
    ULOG_CAUSE(LOG_MOD_UPDATE, "writing %s failed at %lld bytes; its file system has %llu bytes free of %llu\n",
               UPDATE_PACKAGE_PATH, static_cast<long long>(st.st_size), ullFree, ullSize);
}
