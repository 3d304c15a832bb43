#include "applets/flash_common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char *const g_apszProgressLabel[] = {"Erasing block", "Writing kb", "Verifying kb"};

FLASH_MTD_INFO_S FLASH_MtdInfoOf(const struct mtd_info_user &stKernel)
{
    FLASH_MTD_INFO_S st;
    st.ucType = stKernel.type;
    st.ulFlags = stKernel.flags;
    st.ulSize = stKernel.size;
    st.ulEraseSize = stKernel.erasesize;
    st.ulWriteSize = stKernel.writesize;
    st.ulOobSize = stKernel.oobsize;
    return st;
}

struct erase_info_user FLASH_EraseRequestOf(const FLASH_ERASE_INFO_S &stErase)
{
    struct erase_info_user st = {};
    st.start = stErase.ulStart;
    st.length = stErase.ulLength;
    return st;
}

int FLASH_GetMtdInfo(int fd, FLASH_MTD_INFO_S *pstInfo)
{
    struct mtd_info_user stKernel = {};
    int iRet = ioctl(fd, MEMGETINFO, &stKernel);
    if (iRet >= 0) {
        *pstInfo = FLASH_MtdInfoOf(stKernel);
    }
    return iRet;
}

int FLASH_Erase(int fd, const FLASH_ERASE_INFO_S *pstErase)
{
    struct erase_info_user stReq = FLASH_EraseRequestOf(*pstErase);
    return ioctl(fd, MEMERASE, &stReq);
}

int FLASH_Unlock(int fd, const FLASH_ERASE_INFO_S *pstErase)
{
    struct erase_info_user stReq = FLASH_EraseRequestOf(*pstErase);
    return ioctl(fd, MEMUNLOCK, &stReq);
}

int FLASH_GetBadBlock(int fd, uint64_t ullOffset)
{
    loff_t llOffset = static_cast<loff_t>(ullOffset);
    return ioctl(fd, MEMGETBADBLOCK, &llOffset);
}

void FLASH_Die(const char *fmt, ...)
{
    fflush(stdout);
    fputs("update: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(1);
}

int FLASH_XOpen(const char *pszPath, int iFlags)
{
    int fd = open(pszPath, iFlags, 0666);
    if (fd < 0) {
        FLASH_Die("can't open '%s' (error %s)\n", pszPath, strerror(errno));
    }
    return fd;
}

off_t FLASH_XLseek(int fd, off_t offset, int iWhence)
{
    off_t pos = lseek(fd, offset, iWhence);
    if (pos == static_cast<off_t>(-1)) {
        if (iWhence == SEEK_SET) {
            FLASH_Die("lseek(%lu) (error %s)\n", static_cast<unsigned long>(offset), strerror(errno));
        }
        FLASH_Die("lseek (error %s)\n", strerror(errno));
    }
    return pos;
}

// Reads until count bytes arrived, the file ended or a read failed (errno
// then tells which).
static size_t ReadUpTo(int fd, void *pBuf, size_t count)
{
    size_t done = 0;
    errno = 0;
    while (done < count) {
        ssize_t n = read(fd, static_cast<char *>(pBuf) + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t FLASH_ReadAll(int fd, void *pBuf, size_t count)
{
    size_t done = ReadUpTo(fd, pBuf, count);
    if (done < count) {
        FLASH_Die("short read\n");
    }
    return done;
}

size_t FLASH_ReadAllAt(int fd, void *pBuf, size_t count, const char *pszName, uint64_t ullOffset)
{
    size_t done = ReadUpTo(fd, pBuf, count);
    if (done < count) {
        FLASH_Die("short read of %s at 0x%llx: %zu of %zu bytes (error %s)\n", pszName,
                  static_cast<unsigned long long>(ullOffset), done, count,
                  errno != 0 ? strerror(errno) : "end of file");
    }
    return done;
}

ssize_t FLASH_WriteAll(int fd, const void *pBuf, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const char *>(pBuf) + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return (done > 0) ? static_cast<ssize_t>(done) : n;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

void FLASH_XIoctl(int fd, unsigned long ulRequest, void *pArg)
{
    if (ioctl(fd, ulRequest, pArg) < 0) {
        FLASH_Die("ioctl %#x failed (error %s)\n", static_cast<unsigned>(ulRequest), strerror(errno));
    }
}

void FLASH_XGetMtdInfo(int fd, FLASH_MTD_INFO_S *pstInfo)
{
    struct mtd_info_user stKernel = {};
    FLASH_XIoctl(fd, MEMGETINFO, &stKernel);
    *pstInfo = FLASH_MtdInfoOf(stKernel);
}

void FLASH_XErase(int fd, const FLASH_ERASE_INFO_S &stErase)
{
    struct erase_info_user stReq = FLASH_EraseRequestOf(stErase);
    FLASH_XIoctl(fd, MEMERASE, &stReq);
}

void *FLASH_XMalloc(size_t size)
{
    void *p = malloc(size);
    if (p == nullptr && size != 0) {
        FLASH_Die("out-of-memory\n");
    }
    return p;
}

// Decimal digits of ulValue from pszAt on; returns the end.
static char *PutDecimal(char *pszAt, unsigned long ulValue)
{
    char szDigits[24];
    size_t n = 0;
    do {
        szDigits[n++] = static_cast<char>('0' + ulValue % 10u);
        ulValue /= 10u;
    } while (ulValue != 0);
    while (n > 0) {
        *pszAt++ = szDigits[--n];
    }
    return pszAt;
}

// The line "\r%s: %lu/%lu (%u%%) " built by hand: flashcp prints one per
// 8 KiB chunk, and printf's formatting was most of what the progress cost
// (bench/README.md).
int FLASH_FormatProgress(char *pszBuf, size_t size, int iKind, unsigned long ulDone, unsigned long ulTotal)
{
    if (iKind < FLASH_PROGRESS_ERASE || iKind > FLASH_PROGRESS_VERIFY) {
        iKind = FLASH_PROGRESS_ERASE;
    }
    // 32-bit on purpose: the counters of these passes are 32-bit on the device.
    uint32_t ulPercent = static_cast<uint32_t>(ulDone) * 100u;
    if (ulTotal != 0) {
        ulPercent /= static_cast<uint32_t>(ulTotal);
    }
    char szLine[FLASH_PROGRESS_LINE_MAX];
    char *p = szLine;
    *p++ = '\r';
    for (const char *pszLabel = g_apszProgressLabel[iKind]; *pszLabel != '\0'; pszLabel++) {
        *p++ = *pszLabel;
    }
    *p++ = ':';
    *p++ = ' ';
    p = PutDecimal(p, ulDone);
    *p++ = '/';
    p = PutDecimal(p, ulTotal);
    *p++ = ' ';
    *p++ = '(';
    p = PutDecimal(p, ulPercent);
    *p++ = '%';
    *p++ = ')';
    *p++ = ' ';
    size_t len = static_cast<size_t>(p - szLine);
    if (size > 0) {
        size_t copy = (len < size) ? len : size - 1;
        memcpy(pszBuf, szLine, copy);
        pszBuf[copy] = '\0';
    }
    return static_cast<int>(len);
}

void FLASH_ShowProgress(int iKind, unsigned long ulDone, unsigned long ulTotal)
{
    char szLine[FLASH_PROGRESS_LINE_MAX];
    int iLen = FLASH_FormatProgress(szLine, sizeof(szLine), iKind, ulDone, ulTotal);
    // Straight to the descriptor after whatever stdout still holds: the line
    // is out when this returns, as a flush after printing it would leave it,
    // at one system call per line (stderr is unbuffered, and the applets
    // open no other output stream).
    fflush(stdout);
    (void)FLASH_WriteAll(STDOUT_FILENO, szLine, static_cast<size_t>(iLen));
}
