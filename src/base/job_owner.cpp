#include "base/job_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/proc_stat.h"

// Written beside the mark and renamed over it, so that a reader never
// finds half a mark.
static const char *const MARK_NEW_FILE = UPDATE_JOB_MARK_FILE ".new";

int COMM_ParseJobMark(const char *pszText, COMM_JOB_MARK_S *pstMark)
{
    memset(pstMark, 0, sizeof(*pstMark));
    unsigned long long ullDev = 0;
    unsigned long long ullIno = 0;
    int n = sscanf(pszText, "%ld %llu %llu %llu", &pstMark->lPid, &pstMark->ullStart, &ullDev, &ullIno);
    if ((n != 2 && n != 4) || pstMark->lPid <= 0) {
        memset(pstMark, 0, sizeof(*pstMark));
        return -1;
    }
    pstMark->bPackage = (n == 4);
    pstMark->ullDev = ullDev;
    pstMark->ullIno = ullIno;
    return 0;
}

int COMM_ReadJobMark(COMM_JOB_MARK_S *pstMark)
{
    memset(pstMark, 0, sizeof(*pstMark));
    FdGuard fd(COMM_OpenJobFileRead(UPDATE_JOB_MARK_FILE));
    if (!fd.Ok()) {
        return (errno == ENOENT) ? -1 : -3;
    }
    char szLine[128] = {0};
    ssize_t n = COMM_ReadFull(fd.Get(), szLine, sizeof(szLine) - 1);
    if (n <= 0 || COMM_ParseJobMark(szLine, pstMark) != 0) {
        return -2;
    }
    return 0;
}

static int WriteMark(const COMM_JOB_MARK_S *pstMark)
{
    char szLine[128];
    int iLen = pstMark->bPackage
                   ? snprintf(szLine, sizeof(szLine), "%ld %llu %" PRIu64 " %" PRIu64 "\n", pstMark->lPid,
                              pstMark->ullStart, pstMark->ullDev, pstMark->ullIno)
                   : snprintf(szLine, sizeof(szLine), "%ld %llu\n", pstMark->lPid, pstMark->ullStart);
    FdGuard fd(COMM_CreateJobFile(MARK_NEW_FILE, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok() || COMM_WriteFull(fd.Get(), szLine, static_cast<size_t>(iLen)) != 0 || close(fd.Release()) != 0) {
        int iErr = errno;
        unlink(MARK_NEW_FILE);
        errno = iErr;
        return -1;
    }
    if (rename(MARK_NEW_FILE, UPDATE_JOB_MARK_FILE) != 0) {
        int iErr = errno;
        unlink(MARK_NEW_FILE);
        errno = iErr;
        return -1;
    }
    return 0;
}

int COMM_WriteOwnJobMark()
{
    COMM_JOB_MARK_S stMark;
    memset(&stMark, 0, sizeof(stMark));
    long lPpid = 0;
    stMark.lPid = static_cast<long>(getpid());
    if (COMM_ReadProcStat(stMark.lPid, &lPpid, &stMark.ullStart) != 0) {
        return -1;
    }
    return WriteMark(&stMark);
}

int COMM_MarkJobPackage(const char *pszBinFile)
{
    COMM_JOB_MARK_S stMark;
    long lPpid = 0;
    unsigned long long ullStart = 0;
    if (COMM_ReadJobMark(&stMark) != 0 || stMark.lPid != static_cast<long>(getpid()) ||
        COMM_ReadProcStat(stMark.lPid, &lPpid, &ullStart) != 0 || ullStart != stMark.ullStart) {
        return -1;
    }
    struct stat st;
    if (lstat(pszBinFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    stMark.bPackage = true;
    stMark.ullDev = static_cast<uint64_t>(st.st_dev);
    stMark.ullIno = static_cast<uint64_t>(st.st_ino);
    return WriteMark(&stMark);
}

bool COMM_IsOurJob(const COMM_JOB_MARK_S *pstMark)
{
    return COMM_IsSelfOrAncestor(pstMark->lPid, pstMark->ullStart);
}

bool COMM_JobRuns(const COMM_JOB_MARK_S *pstMark)
{
    long lPpid = 0;
    unsigned long long ullStart = 0;
    return COMM_ReadProcStat(pstMark->lPid, &lPpid, &ullStart) == 0 && ullStart == pstMark->ullStart;
}
