// Fields of a process's /proc/<pid>/stat line.
#include "base/proc_stat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
