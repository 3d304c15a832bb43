// Fields of a process's /proc/<pid>/stat line.
#include "base/proc_stat.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/fileio.h"

#include "base/guard.h"

// The command name in /proc/<pid>/stat may hold blanks and parentheses,
// so the fields are counted from the last ')'.
int COMM_ReadProcStat(long lPid, long *plPpid, unsigned long long *pullStart)
{
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "/proc/%ld/stat", lPid);
    FileGuard fp(fopen(szPath, "re"));
    if (!fp.Ok()) {
        return -1;
    }
    char szLine[1024] = {0};
    if (fgets(szLine, sizeof(szLine), fp.Get()) == nullptr) {
        return -1;
    }
    const char *p = strrchr(szLine, ')');
    if (p == nullptr) {
        return -1;
    }
    // After ')': state(3) ppid(4) ... starttime(22).
    char cState = 0;
    long lPpid = 0;
    // Field 2 is the command name just passed, so the first word after ')' counts as field 3.
    int iField = 2;
    const char *q = p + 1;
    unsigned long long ullStart = 0;
    while (*q != '\0' && iField < 22) {
        while (*q == ' ') {
            q++;
        }
        iField++;
        if (iField == 3) {
            cState = *q;
        } else if (iField == 4) {
            lPpid = strtol(q, nullptr, 10);
        } else if (iField == 22) {
            ullStart = strtoull(q, nullptr, 10);
        }
        while (*q != ' ' && *q != '\0') {
            q++;
        }
    }
    // A line that ends early leaves iField below 22. The outputs are set only past this check, so
    // a failed call leaves the caller's values untouched.
    if (iField != 22 || cState == 'Z') {
        return -1;
    }
    *plPpid = lPpid;
    *pullStart = ullStart;
    return 0;
}

// Climbs from this process through the parent pids until the job's pid turns up. The climb ends at
// pid 1 or after 32 steps, so a job pid of 1 never matches.
bool COMM_IsSelfOrAncestor(long lJobPid, unsigned long long ullJobStart)
{
    long lPid = static_cast<long>(getpid());
    for (int iDepth = 0; iDepth < 32 && lPid > 1; iDepth++) {
        long lPpid = 0;
        unsigned long long ullStart = 0;
        if (COMM_ReadProcStat(lPid, &lPpid, &ullStart) != 0) {
            return false;
        }
        if (lPid == lJobPid) {
            // Pids are reused: the same number with another start time is a different process, and
            // the answer is then false without climbing further.
            return ullStart == ullJobStart;
        }
        lPid = lPpid;
    }
    return false;
}

namespace {

// The kernel keeps 15 characters of a command name.
const size_t COMM_NAME_KEPT = 15;

const char *BaseName(const char *pszPath)
{
    const char *pszSlash = strrchr(pszPath, '/');
    return (pszSlash != nullptr) ? pszSlash + 1 : pszPath;
}

// A small file of /proc whole (its text may hold NULs); empty when unread.
std::string ReadSmall(int iDirFd, const char *pszName)
{
    std::string text;
    int fd = openat(iDirFd, pszName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char acBuf[4096];
    ssize_t n = COMM_ReadFull(fd, acBuf, sizeof(acBuf));
    close(fd);
    if (n > 0) {
        text.assign(acBuf, static_cast<size_t>(n));
    }
    return text;
}

bool Matches(int iDirFd, const char *pszName)
{
    std::string comm = ReadSmall(iDirFd, "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    std::string cmdline = ReadSmall(iDirFd, "cmdline");
    // Argument 0 and 1 (a kernel thread has none).
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    size_t ulSecond = argv0.size() + 1;
    std::string argv1 = (ulSecond < cmdline.size()) ? cmdline.substr(ulSecond) : "";
    argv1 = argv1.substr(0, argv1.find('\0'));

    if (strncmp(comm.c_str(), pszName, COMM_NAME_KEPT) == 0 && !comm.empty()) {
        if (comm.size() < COMM_NAME_KEPT || (!argv1.empty() && strcmp(BaseName(argv1.c_str()), pszName) == 0)) {
            return true;
        }
    }
    if (!argv0.empty() && strcmp(BaseName(argv0.c_str()), pszName) == 0) {
        return true;
    }
    char szExe[4096];
    ssize_t n = readlinkat(iDirFd, "exe", szExe, sizeof(szExe) - 1);
    if (n > 0) {
        szExe[n] = '\0';
        return strcmp(BaseName(szExe), pszName) == 0;
    }
    return false;
}

}  // namespace

int COMM_CountProcesses(const char *pszName)
{
    DIR *pstProc = opendir("/proc");
    if (pstProc == nullptr) {
        return -1;
    }
    int iCount = 0;
    for (struct dirent *pstEntry = readdir(pstProc); pstEntry != nullptr; pstEntry = readdir(pstProc)) {
        if (!isdigit(static_cast<unsigned char>(pstEntry->d_name[0]))) {
            continue;
        }
        // A process that ended since the listing has no files left.
        int iDirFd = openat(dirfd(pstProc), pstEntry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (iDirFd < 0) {
            continue;
        }
        if (Matches(iDirFd, pszName)) {
            iCount++;
        }
        close(iDirFd);
    }
    closedir(pstProc);
    return iCount;
}
