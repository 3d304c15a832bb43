/* waits.so, loaded with LD_PRELOAD into the processes of a timed job: counts
 * the job's sleeps (sleep, usleep, nanosleep, clock_nanosleep) by function
 * and the time each asked for, and how long they took. At its exit each
 * process that slept appends one line per kind to $BENCH_WAITS_FILE:
 *   waits PID NAME FUNCTION ASKED_US COUNT TOOK_US
 * (NAME is the program's /proc/self/comm); an absolute clock_nanosleep
 * counts under ASKED_US -1, kinds beyond the table's 16 as "other". The counters are
 * atomic (the tool sleeps on several threads) and the bookkeeping is a few
 * instructions around each call. Static programs (busybox) never load it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define WAIT_KINDS 16

enum { FN_SLEEP, FN_USLEEP, FN_NANOSLEEP, FN_CLOCK_NANOSLEEP, FN_COUNT };
static const char *const s_apszFn[FN_COUNT] = {"sleep", "usleep", "nanosleep", "clock_nanosleep"};

struct WAIT_KIND_S {
    long long llKey; /* 0: slot free; else the function and the asked time */
    unsigned long ulCount;
    long long llTookUs;
};

static struct WAIT_KIND_S s_astKind[WAIT_KINDS];
static struct WAIT_KIND_S s_stOther = {-1, 0, 0};

static long long NowUs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/* The key of a kind: the asked time (-1 for an absolute one) and the
 * function, never 0. */
static long long KeyOf(int iFn, long long llAskedUs) { return (llAskedUs + 1) * FN_COUNT + iFn + 1; }

static struct WAIT_KIND_S *KindOf(long long llKey)
{
    for (int i = 0; i < WAIT_KINDS; i++) {
        long long llHave = __atomic_load_n(&s_astKind[i].llKey, __ATOMIC_ACQUIRE);
        if (llHave == llKey) {
            return &s_astKind[i];
        }
        if (llHave == 0) {
            long long llZero = 0;
            if (__atomic_compare_exchange_n(&s_astKind[i].llKey, &llZero, llKey, 0, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE) ||
                llZero == llKey) {
                return &s_astKind[i];
            }
        }
    }
    return &s_stOther;
}

/* A sleep that a signal cut short and that its caller goes on with (the
 * rest of the same wait) counts as the one sleep it continues. */
static __thread long long t_llCutKey;

static void Count(int iFn, long long llAskedUs, long long llStart, int iRet)
{
    long long llKey = KeyOf(iFn, llAskedUs);
    if (t_llCutKey != 0) {
        llKey = t_llCutKey;
        t_llCutKey = 0;
    } else {
        __atomic_add_fetch(&KindOf(llKey)->ulCount, 1, __ATOMIC_RELAXED);
    }
    if (iRet != 0) {
        t_llCutKey = llKey;
    }
    __atomic_add_fetch(&KindOf(llKey)->llTookUs, NowUs() - llStart, __ATOMIC_RELAXED);
}

static long long TsUs(const struct timespec *pts)
{
    return pts == NULL ? -1 : (long long)pts->tv_sec * 1000000 + pts->tv_nsec / 1000;
}

unsigned int sleep(unsigned int uSeconds)
{
    static unsigned int (*pfReal)(unsigned int);
    if (pfReal == NULL) {
        pfReal = (unsigned int (*)(unsigned int))dlsym(RTLD_NEXT, "sleep");
    }
    long long llStart = NowUs();
    unsigned int uLeft = pfReal(uSeconds);
    Count(FN_SLEEP, (long long)uSeconds * 1000000, llStart, uLeft != 0);
    return uLeft;
}

int usleep(useconds_t uUs)
{
    static int (*pfReal)(useconds_t);
    if (pfReal == NULL) {
        pfReal = (int (*)(useconds_t))dlsym(RTLD_NEXT, "usleep");
    }
    long long llStart = NowUs();
    int iRet = pfReal(uUs);
    Count(FN_USLEEP, (long long)uUs, llStart, iRet != 0);
    return iRet;
}

int nanosleep(const struct timespec *pstReq, struct timespec *pstRem)
{
    static int (*pfReal)(const struct timespec *, struct timespec *);
    if (pfReal == NULL) {
        pfReal = (int (*)(const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "nanosleep");
    }
    long long llAsked = TsUs(pstReq);
    long long llStart = NowUs();
    int iRet = pfReal(pstReq, pstRem);
    Count(FN_NANOSLEEP, llAsked, llStart, iRet != 0);
    return iRet;
}

int clock_nanosleep(clockid_t clk, int iFlags, const struct timespec *pstReq, struct timespec *pstRem)
{
    static int (*pfReal)(clockid_t, int, const struct timespec *, struct timespec *);
    if (pfReal == NULL) {
        pfReal = (int (*)(clockid_t, int, const struct timespec *, struct timespec *))dlsym(RTLD_NEXT,
                                                                                           "clock_nanosleep");
    }
    long long llAsked = (iFlags & TIMER_ABSTIME) != 0 ? -1 : TsUs(pstReq);
    long long llStart = NowUs();
    int iRet = pfReal(clk, iFlags, pstReq, pstRem);
    Count(FN_CLOCK_NANOSLEEP, llAsked, llStart, iRet != 0);
    return iRet;
}

__attribute__((destructor)) static void Report(void)
{
    const char *pszFile = getenv("BENCH_WAITS_FILE");
    if (pszFile == NULL) {
        return;
    }
    char szName[32] = "?";
    int fdComm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fdComm >= 0) {
        ssize_t n = read(fdComm, szName, sizeof(szName) - 1);
        close(fdComm);
        if (n > 0) {
            szName[n] = '\0';
            szName[strcspn(szName, "\n ")] = '\0';
        }
    }
    char szOut[2048];
    size_t ulLen = 0;
    for (int i = 0; i <= WAIT_KINDS; i++) {
        const struct WAIT_KIND_S *pst = (i < WAIT_KINDS) ? &s_astKind[i] : &s_stOther;
        if (pst->ulCount == 0 || ulLen >= sizeof(szOut)) {
            continue;
        }
        const char *pszFn = "other";
        long long llAsked = -2;
        if (pst->llKey > 0) {
            pszFn = s_apszFn[(pst->llKey - 1) % FN_COUNT];
            llAsked = (pst->llKey - 1) / FN_COUNT - 1;
        }
        int n = snprintf(szOut + ulLen, sizeof(szOut) - ulLen, "waits %ld %s %s %lld %lu %lld\n", (long)getpid(),
                         szName, pszFn, llAsked, pst->ulCount, pst->llTookUs);
        if (n > 0) {
            ulLen += (size_t)n;
        }
    }
    if (ulLen == 0) {
        return;
    }
    if (ulLen > sizeof(szOut)) {
        ulLen = sizeof(szOut);
    }
    /* One write in append mode: lines of processes that end at once stay whole. */
    int fd = open(pszFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, szOut, ulLen) < 0) {
            /* nothing to be done at exit */
        }
        close(fd);
    }
}
