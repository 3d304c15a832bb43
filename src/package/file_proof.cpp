#include "package/file_proof.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "package/install_plan.h"
#include "package/installer.h"

namespace {

// The file clock moves every few milliseconds (a jiffy); waiting longer
// means the file's times lie ahead of it.
const int WAIT_ROUNDS = 50;
const long WAIT_STEP_NS = 1000000;

bool Later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The names of the file beside pszPath that the update gave it: its own
// and the hand-over links "ln*.bin" in the same folder.
unsigned long OwnNames(const char *pszPath, const struct stat &st)
{
    std::string sPath(pszPath);
    size_t slash = sPath.rfind('/');
    std::string sDir = (slash == std::string::npos) ? "." : (slash == 0 ? "/" : sPath.substr(0, slash));
    std::string sOwn = (slash == std::string::npos) ? sPath : sPath.substr(slash + 1);
    DIR *pDir = opendir(sDir.c_str());
    if (pDir == nullptr) {
        return 0;
    }
    unsigned long ulNames = 0;
    for (struct dirent *pEnt = readdir(pDir); pEnt != nullptr; pEnt = readdir(pDir)) {
        if (sOwn != pEnt->d_name && fnmatch(INSTALL_LINK_PREFIX "*.bin", pEnt->d_name, 0) != 0) {
            continue;
        }
        struct stat stName;
        if (fstatat(dirfd(pDir), pEnt->d_name, &stName, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(stName.st_mode) &&
            stName.st_dev == st.st_dev && stName.st_ino == st.st_ino) {
            ulNames++;
        }
    }
    closedir(pDir);
    return ulNames;
}

// The kernel grants a read lease only while no descriptor of the file is
// open for writing, a shared mapping's included. It is given back at once;
// a writer that opens the file meanwhile waits that long, and its lease
// break signal, SIGURG, is one a process ignores unless it asks for it.
bool NoWriter(int fd)
{
    if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        return false;
    }
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

}  // namespace

void PKG_FileIdOf(const struct stat &st, PKG_FILE_ID_S *pstId)
{
    pstId->ullDev = static_cast<uint64_t>(st.st_dev);
    pstId->ullIno = static_cast<uint64_t>(st.st_ino);
    pstId->ullSize = static_cast<uint64_t>(st.st_size);
    pstId->llMtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    pstId->llMtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
}

bool PKG_SameFileId(const PKG_FILE_ID_S &a, const PKG_FILE_ID_S &b)
{
    return a.ullDev == b.ullDev && a.ullIno == b.ullIno && a.ullSize == b.ullSize && a.llMtimeSec == b.llMtimeSec &&
           a.llMtimeNsec == b.llMtimeNsec;
}

bool PKG_SameFileState(const struct stat &a, const struct stat &b)
{
    PKG_FILE_ID_S stA;
    PKG_FILE_ID_S stB;
    PKG_FileIdOf(a, &stA);
    PKG_FileIdOf(b, &stB);
    return PKG_SameFileId(stA, stB) && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool PKG_WaitPastFileTime(const struct stat &st)
{
    const struct timespec &stLatest = Later(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
    for (int i = 0; i < WAIT_ROUNDS; i++) {
        struct timespec stNow;
        if (clock_gettime(CLOCK_REALTIME_COARSE, &stNow) != 0) {
            return false;
        }
        if (Later(stNow, stLatest)) {
            return true;
        }
        struct timespec stStep = {0, WAIT_STEP_NS};
        nanosleep(&stStep, nullptr);
    }
    return false;
}

bool PKG_OnlyRootChanges(int fd, const char *pszPath, const struct stat &st)
{
    struct statfs stFs;
    if (fstatfs(fd, &stFs) != 0) {
        return false;
    }
    unsigned long ulType = static_cast<unsigned long>(stFs.f_type);
    if (ulType != INSTALL_FS_TMPFS && ulType != INSTALL_FS_RAMFS) {
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    if (static_cast<unsigned long>(st.st_nlink) != OwnNames(pszPath, st)) {
        return false;
    }
    return NoWriter(fd);
}
