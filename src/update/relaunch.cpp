#include "update/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/job_file.h"
#include "base/log.h"
#include "base/text.h"

#define SELF_LINK_LEN 64

static const char *const SELF_LINK = "/proc/self/exe";

int UPDATE_IsMemoryCopy(const char *pszExe)
{
    return (strcmp(pszExe, UPDATE_MEM_COPY) == 0 || strcmp(pszExe, UPDATE_PKG_TOOL) == 0) ? 1 : 0;
}

int UPDATE_RunInMemory(char **argv)
{
    char szExe[SELF_LINK_LEN];
    ssize_t n = readlink(SELF_LINK, szExe, sizeof(szExe));
    if (n < 0 || n >= static_cast<ssize_t>(sizeof(szExe))) {
        const char *pszErr = strerror(n < 0 ? errno : ENAMETOOLONG);
        ULOG(LOG_MOD_UPDATE, "read update link failed, error: %s\n", pszErr);
        printf("read update link failed, error: %s\n", pszErr);
        fflush(stdout);
        return -1;
    }
    szExe[n] = '\0';
    if (UPDATE_IsMemoryCopy(szExe) == 1) {
        return 0;
    }

    // The copy is made by this job and started through the descriptor it
    // was written with, never by opening the name again: whatever stood at
    // the name (another user's program, a link) is removed first, and the
    // file started is the one written. The line names the copy as a "cp"
    // would have.
    char szCmd[UPDATE_PATH_LEN] = {0};
    COMM_StrAppendF(szCmd, sizeof(szCmd), "cp  -f %s %s", szExe, UPDATE_MEM_COPY);
    if (COMM_WriteProgramCopy(SELF_LINK, UPDATE_MEM_COPY) != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "failed to exec cmd %s, iRet %d\n", szCmd, -1);
        printf("cannot copy %s to %s: %s\n", szExe, UPDATE_MEM_COPY, strerror(iErr));
        fflush(stdout);
        return -1;
    }
    int fd = COMM_HeldProgram(UPDATE_MEM_COPY);
    fflush(stdout);
    if (fd >= 0) {
        fexecve(fd, argv, environ);
    }
    int iErr = (fd >= 0) ? errno : ESTALE;
    ULOG(LOG_MOD_UPDATE, "failed to start progress %s \n", UPDATE_MEM_COPY);
    ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot execute %s: %s\n", UPDATE_MEM_COPY, strerror(iErr));
    return -1;
}
