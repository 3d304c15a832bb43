/*
 * Wraps the POSIX descriptor calls so that one call moves the whole requested length, looping over
 * partial transfers and retrying after EINTR. Reads return the byte count, writes return 0, and
 * failures return -1 with errno still set.
 */
#include "package/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

ssize_t PKG_ReadFull(int fd, void *pBuf, size_t len)
{
    auto *p = static_cast<unsigned char *>(pBuf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            // End of file is no error: asking for 512 bytes with 300 left returns 300, so callers
            // must compare the count with len.
            break;
        }
        done += (size_t)n;
    }
    return (ssize_t)done;
}

// Leaves the file position alone, so threads can share one descriptor.
ssize_t PKG_PreadFull(int fd, void *pBuf, size_t len, uint64_t ullOffset)
{
    auto *p = static_cast<unsigned char *>(pBuf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, p + done, len - done, (off_t)(ullOffset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += (size_t)n;
    }
    return (ssize_t)done;
}

int PKG_WriteFull(int fd, const void *pBuf, size_t len)
{
    const auto *p = static_cast<const unsigned char *>(pBuf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, p + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes written before the failure stay in the file; the caller isn't told how many.
            return -1;
        }
        done += (size_t)n;
    }
    return 0;
}

int PKG_PwriteFull(int fd, const void *pBuf, size_t len, uint64_t ullOffset)
{
    const auto *p = static_cast<const unsigned char *>(pBuf);
    size_t done = 0;
    while (done < len) {
        // The offset advances with done: after 100 bytes at 1536, the next write starts at 1636.
        ssize_t n = pwrite(fd, p + done, len - done, (off_t)(ullOffset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += (size_t)n;
    }
    return 0;
}

int64_t PKG_FileSize(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    return (int64_t)st.st_size;
}
