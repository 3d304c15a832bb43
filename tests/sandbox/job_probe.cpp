// A small program for the sandbox tests of the job-control files: it runs
// the status, record, clean-up, relaunch and reboot operations one action at
// a time, as the command line lists them, inside the sandbox only.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/cleanup.h"
#include "base/job_file.h"
#include "base/job_owner.h"
#include "base/runner.h"
#include "base/launch.h"
#include "base/log.h"
#include "base/status.h"
#include "base/text.h"
#include "flash/board.h"
#include "update/cmdline.h"
#include "update/completion.h"
#include "update/job_mark.h"
#include "update/relaunch.h"
#include "version/record.h"

// Moves *pi on to the value it hands back, so the i++ of the loop in main steps past it. For
// "job_probe rate 40" with i = 1 and argc = 3, the test 2 >= 3 fails, i becomes 2 and *ppsz is
// "40". With no argument left it returns -1 and leaves both outputs as they were.
static int Next(int argc, char **argv, int *pi, const char **ppsz)
{
    if (*pi + 1 >= argc) {
        fprintf(stderr, "job_probe: %s needs a value\n", argv[*pi]);
        return -1;
    }
    *ppsz = argv[++*pi];
    return 0;
}

int main(int argc, char **argv)
{
    UPDATE_InitBoardProfile(&pstBoardProfile);
    for (int i = 1; i < argc; i++) {
        const char *pszAct = argv[i];
        const char *pszVal = nullptr;
        const char *pszVal2 = nullptr;
        if (strcmp(pszAct, "log") == 0) {
            UPDATE_OpenLog(UPDATE_LOG_FILE);
        } else if (strcmp(pszAct, "url") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            COMM_StrCopy(g_stDownloadStat.szUrl, sizeof(g_stDownloadStat.szUrl), pszVal);
        } else if (strcmp(pszAct, "rate") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            UPDATE_SetRate(atoi(pszVal));
        } else if (strcmp(pszAct, "result") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            UPDATE_SetResult(atoi(pszVal));
        } else if (strcmp(pszAct, "leftjob") == 0) {
            printf("leftjob=%d\n", UPDATE_RecordLeftToJob() ? 1 : 0);
        } else if (strcmp(pszAct, "initdl") == 0) {
            printf("initdl=%d\n", UPDATE_InitDownloadStat());
        } else if (strcmp(pszAct, "progress") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0 || Next(argc, argv, &i, &pszVal2) != 0) {
                return 2;
            }
            UPDATE_HttpProgress(nullptr, atof(pszVal), atof(pszVal2), 0, 0);
        } else if (strcmp(pszAct, "status") == 0) {
            printf("err=%d rate=%d done=%d\n", g_stUpdateStatus.iErrCode, g_stUpdateStatus.iRate,
                   g_stUpdateStatus.iDone);
        } else if (strcmp(pszAct, "record") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            UPDATE_WriteRecord(pszVal);
        } else if (strcmp(pszAct, "claim") == 0) {
            // The job-start claim for the request of an update command line,
            // given as one word ("-tftp 1.2.3.4 all").
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            std::vector<std::string> vecWords{"update"};
            std::istringstream in(pszVal);
            for (std::string w; in >> w;) {
                vecWords.push_back(w);
            }
            std::vector<char *> vecArgv;
            for (std::string &w : vecWords) {
                vecArgv.push_back(&w[0]);
            }
            vecArgv.push_back(nullptr);
            UPDATE_REQ_S stReq;
            memset(&stReq, 0, sizeof(stReq));
            char szExtra[UPDATE_PATH_LEN] = {0};
            if (UPDATE_ParseArgs(static_cast<int>(vecWords.size()), vecArgv.data(), &stReq, szExtra) != 0) {
                fprintf(stderr, "job_probe: %s is no update command line\n", pszVal);
                return 2;
            }
            printf("claim=%d\n", UPDATE_ClaimJobFiles(&stReq));
        } else if (strcmp(pszAct, "markpkg") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            printf("markpkg=%d\n", COMM_MarkJobPackage(pszVal));
        } else if (strcmp(pszAct, "sh") == 0) {
            // A command run by this process, as the job runs its tools.
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            fflush(stdout);
            printf("sh=%d\n", FUNC_System(pszVal));
        } else if (strcmp(pszAct, "unmarkjob") == 0) {
            UPDATE_UnmarkJob();
        } else if (strcmp(pszAct, "cleantmp") == 0) {
            UPDATE_CleanTmp();
        } else if (strcmp(pszAct, "cleanall") == 0) {
            UPDATE_CleanAll();
        } else if (strcmp(pszAct, "reboot") == 0) {
            UPDATE_Reboot();
            printf("reboot returned\n");
        } else if (strcmp(pszAct, "memory") == 0) {
            int iRet = UPDATE_RunInMemory(argv);
            char szExe[256] = {0};
            ssize_t n = readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
            printf("memory=%d exe=%s\n", iRet, n > 0 ? szExe : "?");
        } else if (strcmp(pszAct, "tool") == 0) {
            // The package's tool as the job writes it: a copy of the file,
            // held for the launch.
            if (Next(argc, argv, &i, &pszVal) != 0) {
                return 2;
            }
            printf("tool=%d\n", COMM_WriteProgramCopy(pszVal, UPDATE_PKG_TOOL));
        } else if (strcmp(pszAct, "replace") == 0) {
            // Another process puts a program of its own at the tool's name.
            rename(UPDATE_PKG_TOOL, UPDATE_PKG_TOOL ".old");
            FILE *fp = fopen(UPDATE_PKG_TOOL, "w");
            if (fp != nullptr) {
                fputs("#!/bin/sh\ntouch /out/ran\n", fp);
                fclose(fp);
            }
            chmod(UPDATE_PKG_TOOL, 0755);
        } else if (strcmp(pszAct, "launch") == 0) {
            if (Next(argc, argv, &i, &pszVal) != 0 || Next(argc, argv, &i, &pszVal2) != 0) {
                return 2;
            }
            printf("launch=%d\n", UPDATE_LaunchUpdate(pszVal, pszVal2));
        } else {
            fprintf(stderr, "job_probe: unknown action %s\n", pszAct);
            return 2;
        }
        fflush(stdout);
    }
    UPDATE_CloseLog();
    return 0;
}
