/* Reads and sets the board's clock with a 64-bit time_t, which the
 * device's busybox date cannot do past 19 January 2038:
 *   sim-setclock                 prints the clock (seconds since 1970)
 *   sim-setclock SECONDS         sets the clock; prints the old clock's offset
 *                                from boot time, for -r
 *   sim-setclock -r OFFSET       sets the clock to boot time + OFFSET
 *   sim-setclock -t PATH...      gives every file under each PATH (one file
 *                                system, links not followed) the current time
 *                                as access and modification time
 * -t undoes a stay in the future: a 32-bit busybox fails to stat any file
 * with a time stamp past 2038 ("Value too large for defined data type").
 * Build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 on 32-bit targets. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

typedef char time_t_is_64_bit[sizeof(time_t) >= 8 ? 1 : -1];

static int parse_seconds(const char *text, long long *out)
{
    char *end = NULL;
    errno = 0;
    *out = strtoll(text, &end, 10);
    return (errno != 0 || end == text || *end != '\0') ? -1 : 0;
}

static int set_clock(long long seconds, long nsec)
{
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = nsec;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        fprintf(stderr, "sim-setclock: clock_settime %lld: %s\n", seconds, strerror(errno));
        return 1;
    }
    return 0;
}

static int failures;

static int stamp(const char *path, const struct stat *st, int flag, struct FTW *ftw)
{
    (void)st;
    (void)ftw;
    if (flag == FTW_NS || flag == FTW_DNR) {
        fprintf(stderr, "sim-setclock: cannot read %s\n", path);
        failures++;
        return 0;
    }
    if (utimensat(AT_FDCWD, path, NULL, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
        fprintf(stderr, "sim-setclock: stamp %s: %s\n", path, strerror(errno));
        failures++;
    }
    return 0;
}

int main(int argc, char **argv)
{
    struct timespec now, boot;
    long long seconds;

    if (argc == 1) {
        clock_gettime(CLOCK_REALTIME, &now);
        printf("%lld\n", (long long)now.tv_sec);
        return 0;
    }
    if (strcmp(argv[1], "-t") == 0 && argc > 2) {
        for (int i = 2; i < argc; i++) {
            if (nftw(argv[i], stamp, 32, FTW_PHYS | FTW_MOUNT) != 0) {
                fprintf(stderr, "sim-setclock: walk %s: %s\n", argv[i], strerror(errno));
                failures++;
            }
        }
        return failures != 0;
    }
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    if (strcmp(argv[1], "-r") == 0 && argc == 3) {
        /* OFFSET is SECONDS.NANOSECONDS as printed below. */
        long long off = 0, nsec = 0;
        char *dot = strchr(argv[2], '.');
        if (dot == NULL || (*dot = '\0', parse_seconds(argv[2], &off) != 0) || parse_seconds(dot + 1, &nsec) != 0 ||
            nsec < 0 || nsec > 999999999) {
            fprintf(stderr, "sim-setclock: bad offset\n");
            return 2;
        }
        long long s = boot.tv_sec + off;
        long n = boot.tv_nsec + (long)nsec;
        if (n >= 1000000000L) {
            n -= 1000000000L;
            s++;
        }
        return set_clock(s, n);
    }
    if (argc != 2 || parse_seconds(argv[1], &seconds) != 0) {
        fprintf(stderr, "usage: sim-setclock [SECONDS | -r OFFSET | -t PATH...]\n");
        return 2;
    }
    /* The old clock as an offset from boot time: -r puts it back as if the
     * clock had never moved. */
    long long off = (long long)now.tv_sec - boot.tv_sec;
    long n = now.tv_nsec - boot.tv_nsec;
    if (n < 0) {
        n += 1000000000L;
        off--;
    }
    if (set_clock(seconds, 0) != 0) {
        return 1;
    }
    printf("%lld.%09ld\n", off, n);
    return 0;
}
