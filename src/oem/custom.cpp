#include "oem/custom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/text.h"
#include "oem/oem_paths.h"

int UPDATE_LoadCfgInfo(const char *pszCfgFile)
{
    if (access(pszCfgFile, F_OK) != 0) {
        return 0;
    }
    char szQuoted[UPDATE_CMD_BUF];
    char szCmd[UPDATE_CMD_BUF] = {0};
    // The path becomes part of a shell line, so it is quoted to stay one argument.
    if (COMM_ShellQuote(pszCfgFile, szQuoted, sizeof(szQuoted)) != 0) {
        return -1;
    }
    COMM_StrAppendF(szCmd, sizeof(szCmd), "cfgfeeder %s CfgInfo", szQuoted);
    ULOG(LOG_MOD_UPDATE, "%s\n", szCmd);
    return FUNC_System(szCmd);
}

// A new empty file of the job at the path. 0 or -1 (logged).
static int MakeOwnFile(const char *pszPath)
{
    FdGuard fd(COMM_CreateJobFile(pszPath, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok()) {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", pszPath, strerror(errno));
        return -1;
    }
    return 0;
}

int UPDATE_LoadLogoFile(const char *pszName)
{
    char szPath[UPDATE_CMD_BUF] = {0};
    COMM_StrAppendF(szPath, sizeof(szPath), "%s/%s", OEM_DIR, pszName);
    if (access(szPath, F_OK) != 0) {
        return 0;
    }
    char szCmd[UPDATE_CMD_BUF] = {0};
    const char *pszFlashed = pszName;
    if (strcmp(pszName, OEM_RES_ZIP) == 0) {
        COMM_StrAppendF(szCmd, sizeof(szCmd), "cd %s;tar zcvf /tmp/%s %s;cd -", OEM_DIR, OEM_RES_PACKED, OEM_RES_ZIP);
        pszFlashed = OEM_RES_PACKED;
    } else {
        COMM_StrAppendF(szCmd, sizeof(szCmd), "mv %s/%s /tmp/", OEM_DIR, OEM_BOOTLOGO);
        pszFlashed = OEM_BOOTLOGO;
    }
    // The file flash_tool gets in /tmp is made by the job before the move or
    // the packing writes it: a link another user left at the name would
    // have the move or tar write its target as root.
    char szFlashed[UPDATE_CMD_BUF] = {0};
    COMM_StrAppendF(szFlashed, sizeof(szFlashed), "%s/%s", OEM_UNPACK_DIR, pszFlashed);
    int iRet = MakeOwnFile(szFlashed);
    if (iRet == 0) {
        iRet = FUNC_System(szCmd);
    }
    if (iRet == 0) {
        szCmd[0] = '\0';
        COMM_StrAppendF(szCmd, sizeof(szCmd), "flash_tool w /tmp/%s", pszFlashed);
        ULOG(LOG_MOD_UPDATE, "%s\n", szCmd);
        iRet = FUNC_System(szCmd);
    }
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "UPDATE_LoadLogoFile %s failed.\n", pszName);
        return -1;
    }
    return 0;
}

int UPDATE_LoadCustom(const char *pszArchive)
{
    char szQuoted[UPDATE_CMD_BUF];
    char szCmd[UPDATE_CMD_BUF] = {0};
    if (COMM_ShellQuote(pszArchive, szQuoted, sizeof(szQuoted)) != 0) {
        ULOG(LOG_MOD_UPDATE, "tar file %s failed.\n", pszArchive);
        return -1;
    }
    // Only the archive's "oem" tree is unpacked: a member elsewhere would land
    // beside the verified package and the flash tool in /tmp before they are
    // used. The job makes that folder itself, for itself alone: in a folder
    // of another user's, the files fed to cfgfeeder and flash_tool could be
    // changed or swapped after they were unpacked.
    if (COMM_CreateJobFolder(OEM_DIR) != 0) {
        ULOG(LOG_MOD_UPDATE, "tar file %s failed.\n", pszArchive);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot make the folder %s: %s\n", OEM_DIR, strerror(errno));
        return -1;
    }
    COMM_StrAppendF(szCmd, sizeof(szCmd), "mkdir -p %s;unzip %s '%s/*' -d %s", OEM_DIR, szQuoted, OEM_TOP_DIR,
                    OEM_UNPACK_DIR);
    int iRet = FUNC_System(szCmd);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "tar file %s failed.\n", pszArchive);
        return iRet;
    }
    (void)UPDATE_LoadManuInfo();
    if (UPDATE_LoadCfgInfo(OEM_CFGINFO_FILE) != 0) {
        ULOG(LOG_MOD_UPDATE, "UPDATE_LoadCfgInfo failed.\n");
    }
    (void)UPDATE_LoadLogoFile(OEM_BOOTLOGO);
    (void)UPDATE_LoadLogoFile(OEM_RES_ZIP);
    return 0;
}
