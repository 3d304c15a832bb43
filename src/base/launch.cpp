#include "base/launch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/elf_check.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/request.h"
#include "base/runner.h"
#include "base/text.h"
#include "build_config.h"

namespace {

// The hand-over's words after the program name: "update", "-local", the
// directory, each encoded word, "-loop". False when a word is too long.
bool LaunchWords(const char *pszBinDir, const char *pszWords, std::vector<std::string> *pvecWords)
{
    pvecWords->assign({"update", "-local", pszBinDir});
    const char *p = pszWords;
    while (*p != '\0') {
        while (*p == ' ') {
            p++;
        }
        size_t len = strcspn(p, " ");
        if (len == 0) {
            break;
        }
        if (len >= UPDATE_PATH_LEN) {
            return false;
        }
        pvecWords->emplace_back(p, len);
        p += len;
    }
    pvecWords->push_back("-loop");
    return true;
}

}  // namespace

int UPDATE_BuildLaunchCmd(const char *pszBinDir, const char *pszWords, char *szCmd, size_t size)
{
    szCmd[0] = '\0';
    std::vector<std::string> vecWords;
    if (!LaunchWords(pszBinDir, pszWords, &vecWords) || COMM_StrAppend(szCmd, size, UPDATE_PKG_TOOL) != 0) {
        szCmd[0] = '\0';
        return -1;
    }
    // The directory and every encoded word are shown quoted, as one word
    // each; the fixed words as they are.
    for (size_t i = 0; i < vecWords.size(); i++) {
        bool bOutside = (i >= 2 && i + 1 < vecWords.size());
        char szWord[UPDATE_PATH_LEN * 4 + 3];
        COMM_StrCopy(szWord, sizeof(szWord), vecWords[i].c_str());
        if ((bOutside && COMM_ShellQuote(vecWords[i].c_str(), szWord, sizeof(szWord)) != 0) ||
            COMM_StrAppend(szCmd, size, " ") != 0 || COMM_StrAppend(szCmd, size, szWord) != 0) {
            szCmd[0] = '\0';
            return -1;
        }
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
    std::vector<std::string> vecWords;
    if (UPDATE_BuildLaunchCmd(pszBinDir, pszWords, szCmd, sizeof(szCmd)) != 0 ||
        !LaunchWords(pszBinDir, pszWords, &vecWords)) {
        // A cut command line must never run.
        ULOG_ECHO(LOG_MOD_UPDATE, "Launch update cmd too long (%s %s)\n", pszBinDir, pszWords);
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "%s\n", szCmd);
    ULOG(LOG_MOD_UPDATE, "Launch update cmd (%s)\n", szCmd);
    printf("Launch update cmd (%s)\n", szCmd);
    fflush(stdout);
    // The tool runs as root: only the file this job extracted, still the one
    // it wrote, is started, through the descriptor the job kept (a name in
    // /tmp could lead elsewhere by now). A program built for another
    // machine is not started either: handed to a shell, it would be read as
    // a script.
    int fd = COMM_HeldProgram(UPDATE_PKG_TOOL);
    char szWhy[200] = {0};
    int iRet = -1;
    bool bRuns = false;
    if (fd < 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is not the file this update extracted (or no longer is); not started\n",
                   UPDATE_PKG_TOOL);
    } else if (COMM_FdRunsHere(fd, szWhy, sizeof(szWhy)) != 0) {
        iRet = LAUNCH_NOT_EXECUTABLE;
    } else {
        // Nor is one built for another board (the job checked the package's
        // copy before it changed anything; this is the file about to run).
        COMM_BOARD_KEYS_S stKeys = {0, 0};
        if (!COMM_FdBoardFits(fd, &stKeys)) {
            UPDATE_LogToolBoard(UPDATE_PKG_TOOL, stKeys);
            return UPDATE_ERR_TOOL_BOARD;
        }
        bRuns = true;
        std::vector<char *> vecArgv;
        vecArgv.push_back(const_cast<char *>(UPDATE_PKG_TOOL));
        for (std::string &s : vecWords) {
            vecArgv.push_back(&s[0]);
        }
        vecArgv.push_back(nullptr);
        iRet = FUNC_SystemFd(fd, vecArgv.data(), szCmd, pszEnvEntry);
    }
    if (iRet == 0) {
        return 0;
    }
    ULOG(LOG_MOD_UPDATE, "Launch update cmd (%s) failed\n", szCmd);
    printf("Launch update cmd (%s) failed\n", szCmd);
    fflush(stdout);
    if (!bRuns && fd >= 0) {
        ULOG_CAUSE(LOG_MOD_UPDATE, "%s is not an executable for this machine: %s; not started\n", UPDATE_PKG_TOOL,
                   szWhy);
    }
    return iRet;
}
