/*
 * Runs a command through popen, keeps what one fgets call returns and reads the remaining output
 * to its end.
 */
#include "base/pipe_line.h"

#include <cstdio>

#include "base/guard.h"

int COMM_ReadCommandLine(const char *pszCmd, char *szLine, size_t size)
{
    szLine[0] = '\0';
    PipeGuard pipe(popen(pszCmd, "r"));
    if (!pipe.Ok()) {
        return COMM_PIPE_NOT_OPENED;
    }
    if (fgets(szLine, static_cast<int>(size), pipe.Get()) == nullptr) {
        szLine[0] = '\0';
        return COMM_PIPE_NO_LINE;
    }
    char szRest[512];
    // An overlong first line loses its tail here.
    while (fgets(szRest, sizeof(szRest), pipe.Get()) != nullptr) {
    }
    return 0;
}
