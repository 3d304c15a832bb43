/*
 * Makes the tool run from a copy in /tmp: it finds its own executable through /proc/self/exe,
 * copies it to UPDATE_MEM_COPY and executes that with the same arguments. The second pass
 * recognises its path and returns 0, which ends the cycle; the package's tool counts as such a
 * copy too.
 */
#include "update/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/runner.h"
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
    // readlink adds no terminator and cuts silently, so a full buffer of 64 counts as too long; 63
    // characters still leave room.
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

    // Room for every byte to grow to four, plus two outer quotes and the terminator: 64 * 4 + 3 =
    // 259.
    char szQuoted[SELF_LINK_LEN * 4 + 3];
    char szCmd[UPDATE_PATH_LEN] = {0};
    if (COMM_ShellQuote(szExe, szQuoted, sizeof(szQuoted)) != 0 ||
        COMM_StrAppendF(szCmd, sizeof(szCmd), "cp  -f %s %s", szQuoted, UPDATE_MEM_COPY) != 0) {
        return -1;
    }
    int iRet = FUNC_System(szCmd);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "failed to exec cmd %s, iRet %d\n", szCmd, iRet);
        return iRet;
    }
    fflush(stdout);
    execv(UPDATE_MEM_COPY, argv);
    int iErr = errno;
    ULOG(LOG_MOD_UPDATE, "failed to start progress %s \n", UPDATE_MEM_COPY);
    ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot execute %s: %s\n", UPDATE_MEM_COPY, strerror(iErr));
    return -1;
}
