/* jobtime [-i INPUT] [-o LINES] COMMAND...: runs COMMAND with its standard
 * input from INPUT (default /dev/null) and its standard output and error
 * into a pipe that this program reads; each line it prints is written to
 * LINES (default: dropped) with the microseconds since the start in front.
 * At the end it prints one line:
 *   MICROSECONDS STATUS MAXRSS_KIB CPU_MICROSECONDS TASKS
 * from the monotonic clock (the end is taken when the command has ended,
 * not when its output ends), the exit status (128 + signal), the peak
 * resident size of the largest process of the command's tree that was
 * waited for, the user and system time of that tree, and the tasks
 * (processes and threads) the system started meanwhile (/proc/stat
 * "processes", less this program's own fork). A guest at rest starts none
 * of its own, so that is the command's count. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int s_aiWake[2] = {-1, -1};

static long long Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static long long Processes(void)
{
    FILE *fp = fopen("/proc/stat", "re");
    char szLine[256];
    long long llN = -1;
    if (fp == NULL) {
        return -1;
    }
    while (fgets(szLine, sizeof(szLine), fp) != NULL) {
        if (sscanf(szLine, "processes %lld", &llN) == 1) {
            break;
        }
    }
    fclose(fp);
    return llN;
}

static void OnChild(int iSig)
{
    int iErr = errno;
    (void)iSig;
    if (write(s_aiWake[1], "c", 1) < 0) {
        /* the pipe is full: a wake-up is pending anyway */
    }
    errno = iErr;
}

/* The lines of the command, stamped with the time they arrived. A carriage
 * return ends a line too (progress lines redraw themselves with it). */
struct LINES_S {
    FILE *fp;
    char acBuf[4096];
    size_t ulUsed;
    long long llStart;
};

static void Flush(struct LINES_S *pst, long long llAt)
{
    if (pst->fp != NULL && pst->ulUsed > 0) {
        fprintf(pst->fp, "%lld %.*s\n", llAt - pst->llStart, (int)pst->ulUsed, pst->acBuf);
    }
    pst->ulUsed = 0;
}

static void Take(struct LINES_S *pst, const char *pc, size_t n, long long llAt)
{
    for (size_t i = 0; i < n; i++) {
        if (pc[i] == '\n' || pc[i] == '\r') {
            Flush(pst, llAt);
        } else if (pst->ulUsed < sizeof(pst->acBuf)) {
            pst->acBuf[pst->ulUsed++] = pc[i];
        }
    }
}

int main(int argc, char **argv)
{
    const char *pszInput = "/dev/null";
    const char *pszLines = NULL;
    int i = 1;
    while (i + 1 < argc && argv[i][0] == '-') {
        if (strcmp(argv[i], "-i") == 0) {
            pszInput = argv[i + 1];
        } else if (strcmp(argv[i], "-o") == 0) {
            pszLines = argv[i + 1];
        } else {
            break;
        }
        i += 2;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: jobtime [-i INPUT] [-o LINES] COMMAND...\n");
        return 2;
    }
    struct LINES_S stLines;
    memset(&stLines, 0, sizeof(stLines));
    if (pszLines != NULL && (stLines.fp = fopen(pszLines, "we")) == NULL) {
        perror(pszLines);
        return 2;
    }
    int aiOut[2];
    if (pipe2(aiOut, O_CLOEXEC) != 0 || pipe2(s_aiWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        perror("pipe");
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnChild;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, NULL);

    long long llProcs = Processes();
    long long llStart = Now();
    stLines.llStart = llStart;
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        int fdIn = open(pszInput, O_RDONLY);
        if (fdIn < 0) {
            perror(pszInput);
            _exit(127);
        }
        dup2(fdIn, 0);
        dup2(aiOut[1], 1);
        dup2(aiOut[1], 2);
        signal(SIGCHLD, SIG_DFL);
        execvp(argv[i], argv + i);
        perror(argv[i]);
        _exit(127);
    }
    close(aiOut[1]);

    int iStatus = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof(ru));
    long long llEnd = -1;
    int bOutOpen = 1;
    while (llEnd < 0) {
        struct pollfd afd[2] = {{s_aiWake[0], POLLIN, 0}, {aiOut[0], POLLIN, 0}};
        int n = poll(afd, bOutOpen ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) {
            perror("poll");
            return 2;
        }
        if (bOutOpen && (afd[1].revents & (POLLIN | POLLHUP)) != 0) {
            char acBuf[4096];
            ssize_t got = read(aiOut[0], acBuf, sizeof(acBuf));
            if (got > 0) {
                Take(&stLines, acBuf, (size_t)got, Now());
            } else if (got == 0) {
                bOutOpen = 0;
            }
        }
        if ((afd[0].revents & POLLIN) != 0) {
            char acDrain[64];
            while (read(s_aiWake[0], acDrain, sizeof(acDrain)) > 0) {
            }
        }
        pid_t w = wait4(pid, &iStatus, WNOHANG, &ru);
        if (w == pid) {
            llEnd = Now();
        }
    }
    long long llProcsAfter = Processes();
    /* What the command wrote before it ended, and what a process it left
     * behind still writes, without waiting for that one to close. */
    fcntl(aiOut[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char acBuf[4096];
        ssize_t got = read(aiOut[0], acBuf, sizeof(acBuf));
        if (got <= 0) {
            break;
        }
        Take(&stLines, acBuf, (size_t)got, llEnd);
    }
    Flush(&stLines, llEnd);
    if (stLines.fp != NULL) {
        fprintf(stLines.fp, "%lld [jobtime: end]\n", llEnd - llStart);
        fclose(stLines.fp);
    }
    long long llCpu = (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec +
                      (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec;
    printf("%lld %d %ld %lld %lld\n", llEnd - llStart,
           WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus), ru.ru_maxrss, llCpu,
           (llProcs >= 0 && llProcsAfter >= 0) ? llProcsAfter - llProcs - 1 : -1);
    return 0;
}
