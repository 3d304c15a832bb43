#include "oem/manuinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/file_line.h"
#include "base/runner.h"
#include "base/text.h"
#include "oem/custom.h"
#include "oem/oem_paths.h"

// A key added here also needs a command in LookupCommand. Without one the lookup returns -1 and
// the archive's line passes through unchanged.
static const char *const s_apszDeviceKeys[] = {"DEVICE_SERIAL_NUMBER", "MAC_ADDRESS", "BOARD_SERIAL_NUMBER"};

// The board's identity lines, read directly: the first line that holds the
// key, as grep of the file finds it.
static const char *const PROC_ENV_FILE = "/proc/env";

const char *UPDATE_ManuDeviceKey(const char *pszLine)
{
    // Without a colon the whole line counts as the key. The match is by prefix: "MAC_ADDRESS:x"
    // has a key of 11 characters and matches, and so does "MAC_ADDRESS_2:x", while a name that
    // appears only after the colon does not.
    const char *pszColon = strchr(pszLine, ':');
    size_t keyLen = (pszColon != nullptr) ? static_cast<size_t>(pszColon - pszLine) : strlen(pszLine);
    for (const char *pszKey : s_apszDeviceKeys) {
        size_t n = strlen(pszKey);
        if (keyLen >= n && strncmp(pszLine, pszKey, n) == 0) {
            return pszKey;
        }
    }
    return nullptr;
}

void UPDATE_AdaptManuLine(const char *pszLine, OEM_LOOKUP_PF pfnLookup, char *szOut, size_t size)
{
    const char *pszKey = UPDATE_ManuDeviceKey(pszLine);
    if (pszKey != nullptr) {
        char szDevice[OEM_LINE_MAX] = {0};
        // The device's line replaces the whole line, key included. A failed lookup or an empty
        // answer falls through to the copy below, so the archive's line is kept rather than lost.
        if (pfnLookup(pszKey, szDevice, sizeof(szDevice)) == 0 && szDevice[0] != '\0') {
            COMM_StrCopy(szOut, size, szDevice);
            return;
        }
    }
    COMM_StrCopy(szOut, size, pszLine);
}

int UPDATE_LookupProcEnv(const char *pszKey, char *szLine, size_t size)
{
    bool bKnown = false;
    for (const char *pszKnown : s_apszDeviceKeys) {
        bKnown = bKnown || strcmp(pszKnown, pszKey) == 0;
    }
    if (!bKnown) {
        return -1;
    }
    return (COMM_ReadLineWith(PROC_ENV_FILE, pszKey, szLine, size) == 0) ? 0 : -1;
}

int UPDATE_AdaptManuInfo()
{
    FileGuard in(fopen(OEM_MANUINFO_FILE, "re"));
    if (!in.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Read MaunInfoFile: %s failed\n", OEM_MANUINFO_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", OEM_MANUINFO_FILE, strerror(iErr));
        return -1;
    }
    // Made anew by the job, owner-only: cfgfeeder loads it as root, so no
    // other user may write it between here and the load.
    FdGuard fd(COMM_CreateJobFile(OEM_MANUINFO_TMP, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Write MaunInfoFile: %s failed\n", OEM_MANUINFO_TMP);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", OEM_MANUINFO_TMP, strerror(iErr));
        return -1;
    }
    FileGuard out(fdopen(fd.Release(), "w"));
    if (!out.Ok()) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Write MaunInfoFile: %s failed\n", OEM_MANUINFO_TMP);
        return -1;
    }
    char szLine[OEM_LINE_MAX];
    while (fgets(szLine, sizeof(szLine), in.Get()) != nullptr) {
        char szAdapted[OEM_LINE_MAX];
        UPDATE_AdaptManuLine(szLine, UPDATE_LookupProcEnv, szAdapted, sizeof(szAdapted));
        if (fputs(szAdapted, out.Get()) < 0) {
            int iErr = errno;
            ULOG_ECHO(LOG_MOD_UPDATE, "Write MaunInfoFile: %s failed\n", OEM_MANUINFO_TMP);
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %s: %s\n", OEM_MANUINFO_TMP, strerror(iErr));
            return -1;
        }
    }
    bool bReadFailed = ferror(in.Get()) != 0;
    if (bReadFailed || out.Close() != 0) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Write MaunInfoFile: %s failed\n", OEM_MANUINFO_TMP);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot %s %s: %s\n", bReadFailed ? "read" : "write",
                   bReadFailed ? OEM_MANUINFO_FILE : OEM_MANUINFO_TMP, strerror(iErr));
        return -1;
    }
    return 0;
}

int UPDATE_LoadManuInfo()
{
    ULOG(LOG_MOD_UPDATE, "UPDATE_LoadManuInfo file : %s.\n", OEM_MANUINFO_FILE);
    // An archive without a manufacturing file is a normal case and counts as success.
    if (access(OEM_MANUINFO_FILE, F_OK) != 0) {
        return 0;
    }
    if (UPDATE_AdaptManuInfo() != 0) {
        ULOG(LOG_MOD_UPDATE, "UPDATE_AdaptManuInfo file failed: %s.\n", OEM_MANUINFO_FILE);
        ULOG(LOG_MOD_UPDATE, "UPDATE_LoadManuInfo failed.\n");
        return -1;
    }
    char szCmd[UPDATE_CMD_BUF] = {0};
    // cfgfeeder gets the adapted copy, not the archive's own file, which still holds the lines
    // that were replaced.
    COMM_StrAppendF(szCmd, sizeof(szCmd), "cfgfeeder %s ManuInfo", OEM_MANUINFO_TMP);
    ULOG(LOG_MOD_UPDATE, "%s\n", szCmd);
    if (FUNC_System(szCmd) != 0) {
        ULOG(LOG_MOD_UPDATE, "UPDATE_LoadManuInfo failed.\n");
        return -1;
    }
    return 0;
}
