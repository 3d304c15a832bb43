#include "base/job_file.h"

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/text.h"

namespace {

// Rounds of removing and creating before a name that keeps coming back is
// given up: someone is racing the job for it.
const int CLAIM_ROUNDS = 8;
// Folders deeper than this are not followed (a tree made to exhaust the
// stack); their removal fails.
const int TREE_DEPTH = 32;
// Passes over one folder while its owner keeps adding entries.
const int TREE_PASSES = 16;

bool IsOwnRegular(const struct stat &st, unsigned long ulLinks)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (ulLinks == 0 || static_cast<unsigned long>(st.st_nlink) == ulLinks);
}

int ClearNonBlock(int fd)
{
    int iFl = fcntl(fd, F_GETFL);
    return (iFl >= 0 && fcntl(fd, F_SETFL, iFl & ~O_NONBLOCK) == 0) ? 0 : -1;
}

// Empties the folder open at fdDir. Every entry is opened relative to its
// folder with O_NOFOLLOW, so an entry swapped for a link meanwhile is
// removed as the link, never followed. 0 or -1.
int EmptyFolder(int fdDir, int iDepth)
{
    if (iDepth > TREE_DEPTH) {
        errno = ELOOP;
        return -1;
    }
    for (int iPass = 0; iPass < TREE_PASSES; iPass++) {
        int fdList = dup(fdDir);
        if (fdList < 0) {
            return -1;
        }
        DIR *pDir = fdopendir(fdList);
        if (pDir == nullptr) {
            close(fdList);
            return -1;
        }
        rewinddir(pDir);
        bool bFound = false;
        int iRet = 0;
        for (struct dirent *pEnt = readdir(pDir); pEnt != nullptr && iRet == 0; pEnt = readdir(pDir)) {
            if (strcmp(pEnt->d_name, ".") == 0 || strcmp(pEnt->d_name, "..") == 0) {
                continue;
            }
            bFound = true;
            if (unlinkat(fdDir, pEnt->d_name, 0) == 0 || errno == ENOENT) {
                continue;
            }
            if (errno != EISDIR && errno != EPERM) {
                iRet = -1;
                break;
            }
            FdGuard sub(openat(fdDir, pEnt->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.Ok()) {
                // Gone, or no longer a folder: the next pass sees what it is.
                iRet = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? 0 : -1;
                continue;
            }
            if (EmptyFolder(sub.Get(), iDepth + 1) != 0 ||
                (unlinkat(fdDir, pEnt->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY)) {
                iRet = -1;
            }
        }
        int iErr = errno;
        closedir(pDir);
        if (iRet != 0) {
            errno = iErr;
            return -1;
        }
        if (!bFound) {
            return 0;
        }
    }
    errno = ENOTEMPTY;
    return -1;
}

// The programs the job wrote and holds, by name ("/tmp/memupdate",
// "/tmp/busybox").
struct HELD_PROGRAM_S {
    char szPath[256];
    int fd;
    dev_t dev;
    ino_t ino;
};
HELD_PROGRAM_S s_astHeld[4] = {{"", -1, 0, 0}, {"", -1, 0, 0}, {"", -1, 0, 0}, {"", -1, 0, 0}};
pthread_mutex_t s_heldLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

int COMM_RemovePath(const char *pszPath)
{
    for (int i = 0; i < CLAIM_ROUNDS; i++) {
        if (unlink(pszPath) == 0 || errno == ENOENT) {
            return 0;
        }
        if (errno != EISDIR && errno != EPERM) {
            return -1;
        }
        FdGuard dir(open(pszPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.Ok()) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
                continue;  // replaced meanwhile: look again
            }
            return -1;
        }
        if (EmptyFolder(dir.Get(), 0) != 0) {
            return -1;
        }
        if (rmdir(pszPath) == 0 || errno == ENOENT) {
            return 0;
        }
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) {
            return -1;
        }
    }
    errno = EBUSY;
    return -1;
}

int COMM_CreateJobFile(const char *pszPath, mode_t mode, int iFlags)
{
    for (int i = 0; i < CLAIM_ROUNDS; i++) {
        if (COMM_RemovePath(pszPath) != 0) {
            return -1;
        }
        int fd = open(pszPath, iFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;  // something came back at the name
            }
            return -1;
        }
        if (fchmod(fd, mode) != 0) {
            int iErr = errno;
            close(fd);
            unlink(pszPath);
            errno = iErr;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int COMM_CreateJobFolder(const char *pszPath)
{
    for (int i = 0; i < CLAIM_ROUNDS; i++) {
        if (COMM_RemovePath(pszPath) != 0) {
            return -1;
        }
        if (mkdir(pszPath, 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        // mkdir does not follow a link at the name, and the new folder is
        // the job's: nobody else can put anything into it.
        return chmod(pszPath, 0700);
    }
    errno = EEXIST;
    return -1;
}

int COMM_OpenJobFileRewrite(const char *pszPath, mode_t mode, int iFlags)
{
    // O_NONBLOCK: a FIFO without a reader fails at once instead of holding
    // the job; one with a reader opens and is then refused as no file.
    FdGuard fd(open(pszPath, (iFlags & ~(O_CREAT | O_TRUNC | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.Ok() && fstat(fd.Get(), &st) == 0 && IsOwnRegular(st, 1) && ClearNonBlock(fd.Get()) == 0) {
        return fd.Release();
    }
    fd.Reset();
    return COMM_CreateJobFile(pszPath, mode, iFlags);
}

int COMM_OpenJobFileRead(const char *pszPath)
{
    FdGuard fd(open(pszPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok()) {
        return -1;
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0) {
        return -1;
    }
    if (!IsOwnRegular(st, 1)) {
        errno = EPERM;
        return -1;
    }
    return ClearNonBlock(fd.Get()) == 0 ? fd.Release() : -1;
}

bool COMM_IsOwnFile(const char *pszPath, unsigned long ulLinks, const struct stat *pstSame)
{
    struct stat st;
    if (lstat(pszPath, &st) != 0 || !IsOwnRegular(st, ulLinks)) {
        return false;
    }
    return pstSame == nullptr || (st.st_dev == pstSame->st_dev && st.st_ino == pstSame->st_ino);
}

bool COMM_IsRunningProgram(const char *pszPath)
{
    struct stat stSelf;
    return stat("/proc/self/exe", &stSelf) == 0 && COMM_IsOwnFile(pszPath, 1, &stSelf);
}

bool COMM_FdIsScript(int fd)
{
    char acHead[2] = {0, 0};
    return COMM_PreadFull(fd, acHead, sizeof(acHead), 0) == 2 && acHead[0] == '#' && acHead[1] == '!';
}

int COMM_HoldProgram(const char *pszTo, int fdWrite)
{
    char szSelf[32];
    snprintf(szSelf, sizeof(szSelf), "/proc/self/fd/%d", fdWrite);
    FdGuard wr(fdWrite);
    FdGuard rd(open(szSelf, O_RDONLY | O_CLOEXEC));
    struct stat stWr;
    struct stat stRd;
    if (!rd.Ok() || fstat(wr.Get(), &stWr) != 0 || fstat(rd.Get(), &stRd) != 0) {
        return -1;
    }
    if (stWr.st_dev != stRd.st_dev || stWr.st_ino != stRd.st_ino) {
        errno = ESTALE;
        return -1;
    }
    if (close(wr.Release()) != 0) {
        return -1;
    }
    pthread_mutex_lock(&s_heldLock);
    HELD_PROGRAM_S *pstSlot = nullptr;
    for (HELD_PROGRAM_S &st : s_astHeld) {
        if (strcmp(st.szPath, pszTo) == 0) {
            pstSlot = &st;
            break;
        }
        if (pstSlot == nullptr && st.fd < 0) {
            pstSlot = &st;
        }
    }
    int iRet = -1;
    if (pstSlot == nullptr || strlen(pszTo) >= sizeof(pstSlot->szPath)) {
        errno = ENOSPC;
    } else {
        COMM_StrCopy(pstSlot->szPath, sizeof(pstSlot->szPath), pszTo);
        if (pstSlot->fd >= 0) {
            close(pstSlot->fd);
        }
        pstSlot->fd = rd.Release();
        pstSlot->dev = stRd.st_dev;
        pstSlot->ino = stRd.st_ino;
        iRet = 0;
    }
    pthread_mutex_unlock(&s_heldLock);
    return iRet;
}

int COMM_HeldProgram(const char *pszPath)
{
    int fd = -1;
    struct stat stHeld;
    pthread_mutex_lock(&s_heldLock);
    for (const HELD_PROGRAM_S &st : s_astHeld) {
        if (st.fd >= 0 && strcmp(st.szPath, pszPath) == 0) {
            fd = st.fd;
            stHeld.st_dev = st.dev;
            stHeld.st_ino = st.ino;
        }
    }
    pthread_mutex_unlock(&s_heldLock);
    return (fd >= 0 && COMM_IsOwnFile(pszPath, 1, &stHeld)) ? fd : -1;
}

int COMM_WriteProgramCopy(const char *pszFrom, const char *pszTo)
{
    FdGuard in(open(pszFrom, O_RDONLY | O_CLOEXEC));
    if (!in.Ok()) {
        return -1;
    }
    FdGuard out(COMM_CreateJobFile(pszTo, COMM_JOB_PROGRAM_MODE, O_WRONLY));
    if (!out.Ok()) {
        return -1;
    }
    static const size_t COPY_CHUNK = 65536;
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(COPY_CHUNK)));
    int iRet = (buf.Get() != nullptr) ? 0 : -1;
    while (iRet == 0) {
        ssize_t n = COMM_ReadFull(in.Get(), buf.Get(), COPY_CHUNK);
        if (n <= 0) {
            iRet = (n == 0) ? 0 : -1;
            break;
        }
        iRet = COMM_WriteFull(out.Get(), buf.Get(), static_cast<size_t>(n));
    }
    if (iRet == 0 && COMM_HoldProgram(pszTo, out.Release()) == 0) {
        return 0;
    }
    int iErr = errno;
    unlink(pszTo);
    errno = iErr;
    return -1;
}
