// Guest-side driver of the flash tests: calls one writer, preparation or
// environment operation of the tool in the sandbox or the simulator.
//   flash_prog write-partition|write-image DEV FILE PARTSIZE STORAGE FILEOFF LEN FLASHOFF
//   flash_prog copy-lib | stop-services | copy-model | unlock
//   flash_prog need-env INNVER PUBVER | update-env PUBVER
// Prints "result=N" with the operation's result and exits 0 (with
// FLASH_PROG_WAITS, stop-services prints its waits instead of sleeping). FLASH_PROG_PROFILE
// selects another board profile of the table (12: a NOR board), as a build
// with that profile key would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "base/log.h"
#include "base/text.h"
#include "flash/board.h"
#include "flash/prepare.h"
#include "flash/writer.h"
#include "nvram/env.h"
#include "version/version.h"

static unsigned long Num(const char *pszText)
{
    return strtoul(pszText, nullptr, 0);
}

int main(int argc, char **argv)
{
    const char *pszProfile = getenv("FLASH_PROG_PROFILE");
    int iInit = (pszProfile != nullptr)
                    ? UPDATE_InitBoardProfileKeys(&pstBoardProfile, static_cast<uint32_t>(Num(pszProfile)),
                                                  UPDATE_LAYOUT_KEY)
                    : UPDATE_InitBoardProfile(&pstBoardProfile);
    if (argc < 2 || iInit != 0) {
        fprintf(stderr, "flash_prog: no operation or no board profile\n");
        return 2;
    }
    UPDATE_OpenLog(UPDATE_LOG_FILE);
    const char *pszOp = argv[1];
    int iRet;
    if (strcmp(pszOp, "write-partition") == 0 && argc == 9) {
        // A device named alone: the write of no profile target.
        PLAN_WRITE_S stWrite = {nullptr,
                                argv[3],
                                argv[2],
                                argv[3],
                                static_cast<int32_t>(strtol(argv[4], nullptr, 0)),
                                static_cast<uint32_t>(Num(argv[5])),
                                static_cast<uint32_t>(Num(argv[6])),
                                static_cast<uint32_t>(Num(argv[7])),
                                static_cast<uint32_t>(Num(argv[8]))};
        iRet = UPDATE_WritePartition(stWrite);
    } else if (strcmp(pszOp, "write-image") == 0 && argc == 9) {
        iRet = UPDATE_WriteImageFile(argv[2], argv[3], static_cast<int32_t>(strtol(argv[4], nullptr, 0)),
                                     static_cast<uint32_t>(Num(argv[5])), static_cast<uint32_t>(Num(argv[6])),
                                     static_cast<uint32_t>(Num(argv[7])), static_cast<uint32_t>(Num(argv[8])));
    } else if (strcmp(pszOp, "copy-lib") == 0) {
        iRet = UPDATE_CopyLibAndTools();
    } else if (strcmp(pszOp, "stop-services") == 0) {
        if (getenv("FLASH_PROG_WAITS") != nullptr) {
            g_pfServiceWait = [](unsigned uSeconds) {
                printf("wait %u\n", uSeconds);
                return 0u;
            };
        }
        UPDATE_StopServices();
        iRet = static_cast<int>(ulServicesStopped);
    } else if (strcmp(pszOp, "copy-model") == 0) {
        iRet = UPDATE_CopyModel();
    } else if (strcmp(pszOp, "unlock") == 0) {
        UPDATE_UnlockFlash(0);
        iRet = 0;
    } else if (strcmp(pszOp, "need-env") == 0 && argc == 4) {
        COMM_StrCopy(g_stVersionInfo.szLocalInnVer, sizeof(g_stVersionInfo.szLocalInnVer), argv[2]);
        COMM_StrCopy(g_stVersionInfo.szImagePubVer, sizeof(g_stVersionInfo.szImagePubVer), argv[3]);
        iRet = UPDATE_NeedUpdateEnv();
    } else if (strcmp(pszOp, "update-env") == 0 && argc == 3) {
        COMM_StrCopy(g_stVersionInfo.szImagePubVer, sizeof(g_stVersionInfo.szImagePubVer), argv[2]);
        iRet = UPDATE_UpdateEnvCrc();
    } else {
        fprintf(stderr, "flash_prog: bad operation %s\n", pszOp);
        return 2;
    }
    printf("result=%d\n", iRet);
    fflush(stdout);
    UPDATE_CloseLog();
    return 0;
}
