#include "update/job_mark.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/launch.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/status.h"
#include "fetch/fetch.h"
#include "flash/prepare.h"
#include "format/key_file.h"
#include "oem/oem_paths.h"
#include "package/install_verdict.h"
#include "package/installer.h"
#include "update/relaunch.h"

namespace {

// What a job may keep of what it finds at one of its names.
enum NAME_RULE_E {
    RULE_REMOVE,   // nothing: removed
    RULE_PROGRAM,  // the program this process (or the job it works for) runs from
    RULE_PACKAGE,  // the job's package, or the operator's of "-local /tmp"
    RULE_STATUS,   // rewritten in place; kept while it is a file of the job's user
    RULE_JOB,      // a file the job shares with its hand-over: kept there only
    RULE_RAM_DIR,  // the tools' RAM folder, while nobody else may write it
};

struct JOB_NAME_S {
    const char *pszName;
    NAME_RULE_E eRule;
};

// Every fixed name the job writes (or runs) under /tmp, /var/tmp and
// /var/cmdtmp. The links of the hand-over steps follow the package
// (ClaimLinks); the debug-mode image only concerns debug jobs
// (ClaimDebugImage). "/tmp/update" is not here: the job takes nothing
// from it.
const JOB_NAME_S JOB_NAMES[] = {
    {UPDATE_MEM_COPY, RULE_PROGRAM},
    {UPDATE_PKG_TOOL, RULE_PROGRAM},
    {UPDATE_PACKAGE_PATH, RULE_PACKAGE},
    {UPDATE_RATE_FILE, RULE_STATUS},
    {UPDATE_DOWNLOAD_STAT_FILE, RULE_JOB},
    {INSTALL_VERDICT_FILE, RULE_JOB},
    {INSTALL_VERDICT_FILE ".new", RULE_REMOVE},
    {UPDATE_JOB_MARK_FILE, RULE_JOB},
    {UPDATE_JOB_MARK_FILE ".new", RULE_REMOVE},
    {FUNC_PS_RESULT, RULE_REMOVE},
    {INSTALL_CUSTOM_ZIP, RULE_REMOVE},
    {OEM_DIR, RULE_REMOVE},
    {OEM_LANG_CFG_FILE, RULE_REMOVE},
    {OEM_UNPACK_DIR "/" OEM_BOOTLOGO, RULE_REMOVE},
    {OEM_UNPACK_DIR "/" OEM_RES_PACKED, RULE_REMOVE},
    {UPDATE_KEYFAC_FILE, RULE_REMOVE},
    {PREPARE_RAM_DIR, RULE_RAM_DIR},
};

const char *const LINK_PATTERN = INSTALL_LINK_PREFIX "*.bin";

struct CLAIM_S {
    const UPDATE_REQ_S *pstReq;
    COMM_JOB_MARK_S stMark;
    bool bOurJob;  // this process works for the job of the mark (a hand-over)
};

// What stands at the name, for the log line of its removal.
void Describe(const char *pszPath, const struct stat &st, char *szOut, size_t size)
{
    if (S_ISLNK(st.st_mode)) {
        char szTarget[128] = {0};
        ssize_t n = readlink(pszPath, szTarget, sizeof(szTarget) - 1);
        snprintf(szOut, size, "a link to %s", n > 0 ? szTarget : "?");
    } else if (S_ISFIFO(st.st_mode)) {
        snprintf(szOut, size, "a FIFO");
    } else if (S_ISDIR(st.st_mode)) {
        snprintf(szOut, size, "a folder");
    } else if (!S_ISREG(st.st_mode)) {
        snprintf(szOut, size, "a special file");
    } else if (st.st_uid != geteuid()) {
        snprintf(szOut, size, "a file of user %u", static_cast<unsigned>(st.st_uid));
    } else {
        snprintf(szOut, size, "a file");
    }
}

void Remove(const char *pszPath)
{
    struct stat st;
    if (lstat(pszPath, &st) != 0) {
        return;
    }
    char szWhat[200];
    Describe(pszPath, st, szWhat, sizeof(szWhat));
    if (COMM_RemovePath(pszPath) != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "%s at %s not removed\n", szWhat, pszPath);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot remove %s: %s\n", pszPath, strerror(iErr));
        return;
    }
    ULOG(LOG_MOD_UPDATE, "removed %s at %s\n", szWhat, pszPath);
}

// The package of the job this process works for, by the mark's inode.
bool IsMarkedPackage(const CLAIM_S &c, const char *pszPath)
{
    if (!c.bOurJob || !c.stMark.bPackage) {
        return false;
    }
    struct stat st;
    st.st_dev = static_cast<dev_t>(c.stMark.ullDev);
    st.st_ino = static_cast<ino_t>(c.stMark.ullIno);
    return COMM_IsOwnFile(pszPath, 0, &st);
}

// A "-local" request for the package that root put at this very file: an
// upload to /tmp, or what a check-only job left for the install after it.
bool IsRequestedPackage(const CLAIM_S &c, const char *pszPath)
{
    if (c.pstReq->TransType != TRANS_TYPE_LOCAL || c.pstReq->DebugFlag != 0) {
        return false;
    }
    char szRemote[UPDATE_PATH_LEN] = {0};
    char szBin[UPDATE_PATH_LEN] = {0};
    UPDATE_GetBinPath(c.pstReq, szRemote, szBin);
    struct stat st;
    return stat(szBin, &st) == 0 && COMM_IsOwnFile(pszPath, 1, &st);
}

bool IsJobProgram(const CLAIM_S &c, const char *pszPath)
{
    if (COMM_IsRunningProgram(pszPath)) {
        return true;
    }
    char szExe[48];
    snprintf(szExe, sizeof(szExe), "/proc/%ld/exe", c.stMark.lPid);
    struct stat st;
    return c.bOurJob && stat(szExe, &st) == 0 && COMM_IsOwnFile(pszPath, 1, &st);
}

bool IsSafeRamDir(const char *pszPath)
{
    struct stat st;
    if (lstat(pszPath, &st) != 0) {
        return errno == ENOENT;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool Keeps(const CLAIM_S &c, const JOB_NAME_S &stName)
{
    switch (stName.eRule) {
    case RULE_PROGRAM:
        return IsJobProgram(c, stName.pszName);
    case RULE_PACKAGE:
        return IsMarkedPackage(c, stName.pszName) || IsRequestedPackage(c, stName.pszName);
    case RULE_STATUS:
        return COMM_IsOwnFile(stName.pszName, 1, nullptr);
    case RULE_JOB:
        return c.bOurJob && COMM_IsOwnFile(stName.pszName, 1, nullptr);
    case RULE_RAM_DIR:
        return IsSafeRamDir(stName.pszName);
    case RULE_REMOVE:
    default:
        return false;
    }
}

// The hand-over links: the package under another name, kept with it.
void ClaimLinks(const CLAIM_S &c)
{
    DIR *pDir = opendir(INSTALL_HANDOVER_DIR);
    if (pDir == nullptr) {
        return;
    }
    for (struct dirent *pEnt = readdir(pDir); pEnt != nullptr; pEnt = readdir(pDir)) {
        if (fnmatch(LINK_PATTERN, pEnt->d_name, 0) != 0) {
            continue;
        }
        char szPath[UPDATE_PATH_LEN];
        snprintf(szPath, sizeof(szPath), "%s/%s", INSTALL_HANDOVER_DIR, pEnt->d_name);
        if (!IsMarkedPackage(c, szPath)) {
            Remove(szPath);
        }
    }
    closedir(pDir);
}

// A debug job's image: the file the transfer brings, which the job makes
// so that the transfer tool writes into it and through nothing else; or,
// without a transfer, the image root put there, taken only as root's file.
void ClaimDebugImage(const UPDATE_REQ_S *pstReq)
{
    uint16_t usBit = 0;
    const char *pszImage = UPDATE_DebugImageName(pstReq->UpdateType, &usBit);
    bool bShell = UPDATE_IsShellTransfer(pstReq->TransType);
    if (pszImage == nullptr || (pstReq->PathFlag != 0 && !bShell)) {
        return;  // no image, or one outside the fixed names
    }
    if (!bShell || usBit == UPDATE_TYPE_CONFIG) {
        if (!COMM_IsOwnFile(pszImage, 1, nullptr)) {
            Remove(pszImage);
        }
        return;
    }
    Remove(pszImage);
    FdGuard fd(COMM_CreateJobFile(pszImage, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok()) {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", pszImage, strerror(errno));
    }
}

}  // namespace

int UPDATE_ClaimJobFiles(const UPDATE_REQ_S *pstReq)
{
    CLAIM_S c;
    c.pstReq = pstReq;
    int iMark = COMM_ReadJobMark(&c.stMark);
    c.bOurJob = (iMark == 0) && COMM_IsOurJob(&c.stMark);
    if (iMark == 0 && !c.bOurJob && COMM_JobRuns(&c.stMark)) {
        ULOG(LOG_MOD_UPDATE, "the files in /tmp belong to update job %ld, which still runs\n", c.stMark.lPid);
        return JOB_FILES_BUSY;
    }
    // A mark that cannot be read was left half written: its job is gone.
    if (iMark == -2 || (iMark == 0 && !c.bOurJob)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "remove the files of an interrupted update (job %ld).\n", c.stMark.lPid);
    }
    ClaimLinks(c);
    for (const JOB_NAME_S &stName : JOB_NAMES) {
        if (!Keeps(c, stName)) {
            Remove(stName.pszName);
        }
    }
    if (pstReq->DebugFlag != 0) {
        ClaimDebugImage(pstReq);
    }
    if (c.bOurJob) {
        return 0;  // the mark stays the waiting job's
    }
    if (COMM_WriteOwnJobMark() != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "job mark %s not written\n", UPDATE_JOB_MARK_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %s: %s\n", UPDATE_JOB_MARK_FILE, strerror(iErr));
    }
    return 0;
}

void UPDATE_UnmarkJob()
{
    COMM_JOB_MARK_S stMark;
    if (COMM_ReadJobMark(&stMark) == 0 && stMark.lPid == static_cast<long>(getpid()) && COMM_JobRuns(&stMark)) {
        unlink(UPDATE_JOB_MARK_FILE);
    }
}
