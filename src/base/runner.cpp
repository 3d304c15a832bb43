#include "base/runner.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/proc_stat.h"
#include "base/request.h"
#include "base/text.h"

static const char *const SHELL_PATH = "/bin/sh";

// The command line as it may be shown: every occurrence of the secret
// replaced by the mask.
static std::string Shown(const char *pszCmd, const char *pszSecret)
{
    std::string s(pszCmd);
    if (pszSecret == nullptr || pszSecret[0] == '\0') {
        return s;
    }
    size_t len = strlen(pszSecret);
    for (size_t pos = s.find(pszSecret); pos != std::string::npos; pos = s.find(pszSecret, pos)) {
        s.replace(pos, len, UPDATE_PASSWORD_MASK);
        pos += strlen(UPDATE_PASSWORD_MASK);
    }
    return s;
}

namespace {

// SIGINT and SIGQUIT are ignored while any thread waits for a shell. The
// dispositions are process-wide, so the first of overlapping commands saves
// them and the last one restores them; otherwise one thread could save
// another's "ignore" as the old handler and leave it in place.
class SignalIgnoreGuard {
public:
    SignalIgnoreGuard()
    {
        pthread_mutex_lock(&s_lock);
        if (s_users++ == 0) {
            struct sigaction stIgnore = {};
            stIgnore.sa_handler = SIG_IGN;
            sigemptyset(&stIgnore.sa_mask);
            sigaction(SIGINT, &stIgnore, &s_oldInt);
            sigaction(SIGQUIT, &stIgnore, &s_oldQuit);
        }
        pthread_mutex_unlock(&s_lock);
    }
    ~SignalIgnoreGuard() { Release(); }
    SignalIgnoreGuard(const SignalIgnoreGuard &) = delete;
    SignalIgnoreGuard &operator=(const SignalIgnoreGuard &) = delete;

    // In the child between vfork and exec: only sigaction, no locking.
    void RestoreInChild() const
    {
        sigaction(SIGINT, &s_oldInt, nullptr);
        sigaction(SIGQUIT, &s_oldQuit, nullptr);
    }

    void Release()
    {
        if (!m_held) {
            return;
        }
        m_held = false;
        pthread_mutex_lock(&s_lock);
        if (--s_users == 0) {
            sigaction(SIGINT, &s_oldInt, nullptr);
            sigaction(SIGQUIT, &s_oldQuit, nullptr);
        }
        pthread_mutex_unlock(&s_lock);
    }

private:
    bool m_held = true;
    static pthread_mutex_t s_lock;
    static int s_users;
    static struct sigaction s_oldInt;
    static struct sigaction s_oldQuit;
};

pthread_mutex_t SignalIgnoreGuard::s_lock = PTHREAD_MUTEX_INITIALIZER;
int SignalIgnoreGuard::s_users = 0;
struct sigaction SignalIgnoreGuard::s_oldInt;
struct sigaction SignalIgnoreGuard::s_oldQuit;

}  // namespace

// In a child between vfork and exec: the child dies with the thread that
// started it, so a job that is killed leaves no command writing flash on
// its own. A parent already gone by now ends the child at once.
static void DieWithParent(pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
}

// What the child of RunChild starts: a shell on a command line, or the
// program open at a descriptor with its own argument vector.
struct CHILD_EXEC_S {
    const char *pszCmd;   // shell command line, or null
    int fd;               // program descriptor when pszCmd is null
    char *const *argv;
    bool bScript;         // the program is a "#!" script
};

// pszEnvEntry: one "NAME=value" the command gets on top of this process's
// environment (a variable of that name is replaced), or null. pszShown is
// the command line of the log lines.
static int RunChild(const CHILD_EXEC_S &stExec, const char *pszShown, const char *pszSecret,
                    const char *pszEnvEntry)
{
    if (pszShown == nullptr) {
        return -1;
    }
    // Built before vfork: the child may not allocate.
    std::vector<char *> vecEnv;
    for (char **pp = environ; *pp != nullptr; pp++) {
        size_t nameLen = (pszEnvEntry != nullptr) ? strcspn(pszEnvEntry, "=") : 0;
        if (pszEnvEntry == nullptr || strncmp(*pp, pszEnvEntry, nameLen) != 0 || (*pp)[nameLen] != '=') {
            vecEnv.push_back(*pp);
        }
    }
    if (pszEnvEntry != nullptr) {
        vecEnv.push_back(const_cast<char *>(pszEnvEntry));
    }
    vecEnv.push_back(nullptr);
    SignalIgnoreGuard ignore;
    sigset_t stChld;
    sigset_t stOldMask;
    sigemptyset(&stChld);
    sigaddset(&stChld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &stChld, &stOldMask);

    int iStatus = -1;
    pid_t parent = getpid();
    pid_t pid = vfork();
    if (pid == 0) {
        DieWithParent(parent);
        ignore.RestoreInChild();
        pthread_sigmask(SIG_SETMASK, &stOldMask, nullptr);
        if (stExec.pszCmd != nullptr) {
            execle(SHELL_PATH, "sh", "-c", stExec.pszCmd, static_cast<char *>(nullptr), vecEnv.data());
        } else {
            // A script's interpreter opens the program by its /dev/fd name,
            // so the descriptor must live on through the exec; an ELF
            // program does not inherit it.
            if (stExec.bScript) {
                fcntl(stExec.fd, F_SETFD, 0);
            }
            fexecve(stExec.fd, stExec.argv, vecEnv.data());
        }
        _exit(127);
    }
    int iErr = errno;
    if (pid > 0) {
        // Stop and continue reports end the wait as well, so a stopped
        // command never blocks the job.
        if (waitpid(pid, &iStatus, WUNTRACED | WCONTINUED) != pid) {
            iErr = errno;
            iStatus = -1;
        }
    }

    pthread_sigmask(SIG_SETMASK, &stOldMask, nullptr);
    ignore.Release();

    if (iStatus == -1) {
        ULOG_ECHO(LOG_MOD_UPDATE, "system: Failed to execute %s error-%s\n", Shown(pszShown, pszSecret).c_str(),
                  strerror(iErr));
        return -1;
    }
    if (WIFSIGNALED(iStatus)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "system: Abnormal signal termination, exit status: %d cmd: %s\n",
                  WTERMSIG(iStatus), Shown(pszShown, pszSecret).c_str());
        return WTERMSIG(iStatus);
    }
    if (WIFSTOPPED(iStatus)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "system: Process stopped, signal number: %d cmd: %s\n", WSTOPSIG(iStatus),
                  Shown(pszShown, pszSecret).c_str());
        return WSTOPSIG(iStatus);
    }
    if (WIFCONTINUED(iStatus)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "system: Process continued, cmd: %s\n", Shown(pszShown, pszSecret).c_str());
        return 255;
    }
    return WEXITSTATUS(iStatus);
}

static int RunShell(const char *pszCmd, const char *pszSecret, const char *pszEnvEntry)
{
    CHILD_EXEC_S stExec = {pszCmd, -1, nullptr, false};
    return RunChild(stExec, pszCmd, pszSecret, pszEnvEntry);
}

int FUNC_SystemFd(int fd, char *const argv[], const char *pszShown, const char *pszEnvEntry)
{
    if (fd < 0 || argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    CHILD_EXEC_S stExec = {nullptr, fd, argv, COMM_FdIsScript(fd)};
    return RunChild(stExec, pszShown, nullptr, pszEnvEntry);
}

int FUNC_SystemSecret(const char *pszCmd, const char *pszSecret)
{
    return RunShell(pszCmd, pszSecret, nullptr);
}

int FUNC_SystemEnv(const char *pszCmd, const char *pszEnvEntry)
{
    return RunShell(pszCmd, nullptr, pszEnvEntry);
}

int FUNC_System(const char *pszCmd)
{
    return RunShell(pszCmd, nullptr, nullptr);
}

int FUNC_ExecCmd(char *const argv[])
{
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    // The log prefix of a failed exec is prepared before the child exists:
    // between vfork and _exit the child only writes with write(2), so the
    // parent's stdio buffers are never touched.
    char szPrefix[128] = {0};
    if (g_pfUpdateLog != nullptr) {
        UPDATE_FormatLogPrefixAt(time(nullptr), LOG_MOD_UPDATE, __LINE__, szPrefix, sizeof(szPrefix));
        fflush(g_pfUpdateLog);
    }
    fflush(stdout);
    pid_t parent = getpid();
    pid_t pid = vfork();
    if (pid < 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Failed to vfork %s\n", strerror(errno));
        return -1;
    }
    if (pid == 0) {
        DieWithParent(parent);
        execv(argv[0], argv);
        const char *pszErr = strerror(errno);
        const char szHead[] = "Failed to exe cmd ";
        ssize_t n = write(STDOUT_FILENO, szHead, sizeof(szHead) - 1);
        n += write(STDOUT_FILENO, pszErr, strlen(pszErr));
        n += write(STDOUT_FILENO, "\n", 1);
        if (szPrefix[0] != '\0') {
            int fd = fileno(g_pfUpdateLog);
            n += write(fd, szPrefix, strlen(szPrefix));
            n += write(fd, szHead, sizeof(szHead) - 1);
            n += write(fd, pszErr, strlen(pszErr));
            n += write(fd, "\n", 1);
        }
        (void)n;
        _exit(1);
    }
    for (;;) {
        int iStatus = 0;
        if (waitpid(pid, &iStatus, WUNTRACED | WCONTINUED) != pid) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Failed to waitpid %s\n", strerror(errno));
            return -1;
        }
        if (WIFSIGNALED(iStatus)) {
            ULOG_ECHO(LOG_MOD_UPDATE, "%d killed by signal %d\n", static_cast<int>(pid), WTERMSIG(iStatus));
            return -1;
        }
        if (WIFSTOPPED(iStatus)) {
            ULOG_ECHO(LOG_MOD_UPDATE, "%d stopped by signal %d\n", static_cast<int>(pid), WSTOPSIG(iStatus));
            continue;
        }
        if (WIFCONTINUED(iStatus)) {
            ULOG_ECHO(LOG_MOD_UPDATE, "%d continued by signal\n", static_cast<int>(pid));
            continue;
        }
        return WEXITSTATUS(iStatus);
    }
}

int FUNC_ExecCmdLine(const char *pszCmd)
{
    if (pszCmd == nullptr) {
        return -1;
    }
    size_t len = strnlen(pszCmd, FUNC_CMD_MAX + 1);
    if (len > FUNC_CMD_MAX) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Invalid argument: cmd len %d\n", static_cast<int>(strlen(pszCmd)));
        return -1;
    }
    constexpr size_t SLOT = FUNC_ARG_LEN + 1;
    HeapGuard<char> slots(static_cast<char *>(calloc(FUNC_ARG_NUM + 1, SLOT)));
    if (slots.Get() == nullptr) {
        int iErr = errno;
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "no memory for the words of %s: %s\n", pszCmd, strerror(iErr));
        return -1;
    }
    char szWork[FUNC_CMD_MAX + 1];
    COMM_StrCopy(szWork, sizeof(szWork), pszCmd);

    char *apszArgv[FUNC_ARG_NUM + 1] = {nullptr};
    int iCount = 0;
    char *pszSave = nullptr;
    for (char *pszWord = strtok_r(szWork, " \t", &pszSave); pszWord != nullptr;
         pszWord = strtok_r(nullptr, " \t", &pszSave)) {
        size_t wordLen = strlen(pszWord);
        if (iCount >= FUNC_ARG_NUM || wordLen > FUNC_ARG_LEN) {
            ULOG_ECHO(LOG_MOD_UPDATE, "Invalid argument: arg num %d arg len %d\n", iCount,
                      static_cast<int>(wordLen));
            return -1;
        }
        char *pszSlot = slots.Get() + static_cast<size_t>(iCount) * SLOT;
        COMM_StrCopy(pszSlot, SLOT, pszWord);
        apszArgv[iCount++] = pszSlot;
    }
    apszArgv[iCount] = nullptr;
    return FUNC_ExecCmd(apszArgv);
}

int FUNC_CountPid(const char *pszName)
{
    if (pszName == nullptr) {
        return -1;
    }
    // /proc is read here, as pidof reads it, without a shell, a pidof and
    // a file of its list in /tmp. The log keeps the lines its readers know
    // for a list that cannot be read and for an empty one.
    int iCount = COMM_CountProcesses(pszName);
    if (iCount < 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "FUNC_CountPid(),open pipeline err");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read /proc: %s\n", strerror(iErr));
        return -1;
    }
    if (iCount == 0) {
        ULOG(LOG_MOD_UPDATE, "fgets psResult file failed");
        return -1;
    }
    ULOG(LOG_MOD_UPDATE, "Runing %s count is: %d\n", pszName, iCount);
    return iCount;
}
