#include "base/launch.h"

#include <cstdio>
#include <cstring>

#include "base/elf_check.h"
#include "base/log.h"
#include "base/request.h"
#include "base/runner.h"
#include "base/text.h"
#include "build_config.h"

int UPDATE_BuildLaunchCmd(const char *pszBinDir, const char *pszWords, char *szCmd, size_t size)
{
    char szWord[UPDATE_PATH_LEN * 4 + 3];
    szCmd[0] = '\0';
    if (COMM_StrAppend(szCmd, size, "chmod +x " UPDATE_PKG_TOOL " && " UPDATE_PKG_TOOL " update -local ") != 0 ||
        COMM_ShellQuote(pszBinDir, szWord, sizeof(szWord)) != 0 || COMM_StrAppend(szCmd, size, szWord) != 0) {
        szCmd[0] = '\0';
        return -1;
    }
    // Every encoded word goes on as one quoted word of its own.
    const char *p = pszWords;
    while (*p != '\0') {
        while (*p == ' ') {
            p++;
        }
        size_t len = strcspn(p, " ");
        if (len == 0) {
            break;
        }
        char szRaw[UPDATE_PATH_LEN];
        if (len >= sizeof(szRaw)) {
            szCmd[0] = '\0';
            return -1;
        }
        memcpy(szRaw, p, len);
        szRaw[len] = '\0';
        p += len;
        if (COMM_ShellQuote(szRaw, szWord, sizeof(szWord)) != 0 || COMM_StrAppend(szCmd, size, " ") != 0 ||
            COMM_StrAppend(szCmd, size, szWord) != 0) {
            szCmd[0] = '\0';
            return -1;
        }
    }
    if (COMM_StrAppend(szCmd, size, " -loop") != 0) {
        szCmd[0] = '\0';
        return -1;
    }
    return 0;
}

void UPDATE_LogToolBoard(const char *pszTool, const COMM_BOARD_KEYS_S &stKeys)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "update tool %s is built for board profile %u, layout %u; this device is profile %u, "
              "layout %u: not handed over, nothing written.\n", pszTool, stKeys.ulProfile, stKeys.ulLayout,
              static_cast<unsigned>(UPDATE_PROFILE_KEY), static_cast<unsigned>(UPDATE_LAYOUT_KEY));
    ULOG_CAUSE(LOG_MOD_UPDATE, "the package's tool %s carries board profile %u, layout %u in its note; a package "
               "for this board carries a tool built with UPDATE_PROFILE_KEY=%u and UPDATE_LAYOUT_KEY=%u\n", pszTool,
               stKeys.ulProfile, stKeys.ulLayout, static_cast<unsigned>(UPDATE_PROFILE_KEY),
               static_cast<unsigned>(UPDATE_LAYOUT_KEY));
}

int UPDATE_LaunchUpdate(const char *pszBinDir, const char *pszWords, const char *pszEnvEntry)
{
    char szCmd[UPDATE_PATH_LEN];
    if (UPDATE_BuildLaunchCmd(pszBinDir, pszWords, szCmd, sizeof(szCmd)) != 0) {
        // A cut command line must never run.
        ULOG_ECHO(LOG_MOD_UPDATE, "Launch update cmd too long (%s %s)\n", pszBinDir, pszWords);
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "%s\n", szCmd);
    ULOG(LOG_MOD_UPDATE, "Launch update cmd (%s)\n", szCmd);
    printf("Launch update cmd (%s)\n", szCmd);
    fflush(stdout);
    // The package's tool runs as root: a program built for another machine
    // is not handed to the shell, which would read it as a script.
    char szWhy[200];
    bool bRuns = COMM_FileRunsHere(UPDATE_PKG_TOOL, szWhy, sizeof(szWhy)) == 0;
    int iRet = LAUNCH_NOT_EXECUTABLE;
    // Nor is one built for another board (the job checked the package's
    // copy before it changed anything; this is the file about to run).
    COMM_BOARD_KEYS_S stKeys = {0, 0};
    if (bRuns && !COMM_FileBoardFits(UPDATE_PKG_TOOL, &stKeys)) {
        UPDATE_LogToolBoard(UPDATE_PKG_TOOL, stKeys);
        return UPDATE_ERR_TOOL_BOARD;
    }
    if (bRuns) {
        iRet = (pszEnvEntry != nullptr) ? FUNC_SystemEnv(szCmd, pszEnvEntry) : FUNC_System(szCmd);
    }
    if (iRet == 0) {
        return 0;
    }
    ULOG(LOG_MOD_UPDATE, "Launch update cmd (%s) failed\n", szCmd);
    printf("Launch update cmd (%s) failed\n", szCmd);
    fflush(stdout);
    if (!bRuns) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is not an executable for this machine: %s; not started\n", UPDATE_PKG_TOOL,
                   szWhy);
    }
    return iRet;
}
