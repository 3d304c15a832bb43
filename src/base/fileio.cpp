#include "base/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Packages and sub-image offsets go past 2 GiB: on the 32-bit device a
// 32-bit off_t would fail every open, stat and seek of such a file.
static_assert(sizeof(off_t) >= 8, "off_t must be 64-bit: build with -D_FILE_OFFSET_BITS=64");

namespace {

// Moves len bytes with step(done) until all moved, the end of the data (a
// read of 0) or an error; interrupted calls are repeated. Returns the bytes
// moved or -1.
template <typename F>
ssize_t TransferAll(size_t len, F step)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t COMM_ReadFull(int fd, void *pBuf, size_t len)
{
    auto *p = static_cast<unsigned char *>(pBuf);
    return TransferAll(len, [&](size_t done) { return read(fd, p + done, len - done); });
}

ssize_t COMM_PreadFull(int fd, void *pBuf, size_t len, uint64_t ullOffset)
{
    auto *p = static_cast<unsigned char *>(pBuf);
    return TransferAll(len, [&](size_t done) {
        return pread(fd, p + done, len - done, static_cast<off_t>(ullOffset + done));
    });
}

int COMM_WriteFull(int fd, const void *pBuf, size_t len)
{
    const auto *p = static_cast<const unsigned char *>(pBuf);
    // A write that moves nothing counts as a failure, never as the end.
    ssize_t n = TransferAll(len, [&](size_t done) { return write(fd, p + done, len - done); });
    return (n == static_cast<ssize_t>(len)) ? 0 : -1;
}

int COMM_PwriteFull(int fd, const void *pBuf, size_t len, uint64_t ullOffset)
{
    const auto *p = static_cast<const unsigned char *>(pBuf);
    ssize_t n = TransferAll(len, [&](size_t done) {
        return pwrite(fd, p + done, len - done, static_cast<off_t>(ullOffset + done));
    });
    return (n == static_cast<ssize_t>(len)) ? 0 : -1;
}

int64_t COMM_FileSize(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}
