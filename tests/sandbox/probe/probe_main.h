// The common frame of the programs that call single library functions inside
// the sandbox:  PROG [-log] NAME ARGS...   prints "ret=N" and exits 0.
// -log opens /var/log/update.log first; the build's board profile is selected.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "flash/board.h"

using PROBE_RUN_PF = int (*)(const std::string &name, int argc, char **argv);

inline int PROBE_Main(int argc, char **argv, const char *pszProg, PROBE_RUN_PF pfRun)
{
    int i = 1;
    if (i < argc && strcmp(argv[i], "-log") == 0) {
        UPDATE_OpenLog(UPDATE_LOG_FILE);
        i++;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: %s [-log] NAME ARGS...\n", pszProg);
        return 2;
    }
    if (UPDATE_InitBoardProfile(&pstBoardProfile) != 0) {
        return 2;
    }
    int r = pfRun(argv[i], argc - i - 1, argv + i + 1);
    printf("ret=%d\n", r);
    fflush(stdout);
    UPDATE_CloseLog();
    return 0;
}
