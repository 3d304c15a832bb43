// Routines shared by the flash applets. The X-routines either succeed or end
// the process with status 1 after one "update: " line on standard error.
#pragma once
#include <mtd/mtd-user.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The MTD character device's requests take the kernel's own records
// (<mtd/mtd-user.h>) in the layout of the machine the tool runs on: they
// are handed to the driver as those structs, never as bytes of a format.
// The two records below are the tree's names for what the writers use.

// mtd_info_user.
struct FLASH_MTD_INFO_S {
    uint8_t ucType;  // MTD_NANDFLASH, MTD_NORFLASH, ...
    uint32_t ulFlags;
    uint32_t ulSize;
    uint32_t ulEraseSize;
    uint32_t ulWriteSize;
    uint32_t ulOobSize;
};

// erase_info_user.
struct FLASH_ERASE_INFO_S {
    uint32_t ulStart;
    uint32_t ulLength;
};

FLASH_MTD_INFO_S FLASH_MtdInfoOf(const struct mtd_info_user &stKernel);
struct erase_info_user FLASH_EraseRequestOf(const FLASH_ERASE_INFO_S &stErase);

// Plain requests: the ioctl result, errno as the driver left it.
int FLASH_GetMtdInfo(int fd, FLASH_MTD_INFO_S *pstInfo);
int FLASH_Erase(int fd, const FLASH_ERASE_INFO_S *pstErase);   // MEMERASE
int FLASH_Unlock(int fd, const FLASH_ERASE_INFO_S *pstErase);  // MEMUNLOCK
int FLASH_GetBadBlock(int fd, uint64_t ullOffset);             // MEMGETBADBLOCK

int FLASH_XOpen(const char *pszPath, int iFlags);
off_t FLASH_XLseek(int fd, off_t offset, int iWhence);
// Reads until count bytes arrived; fewer ends the process ("short read").
size_t FLASH_ReadAll(int fd, void *pBuf, size_t count);
// The same for count bytes of pszName at ullOffset: a short read names
// both, the bytes that came and errno.
size_t FLASH_ReadAllAt(int fd, void *pBuf, size_t count, const char *pszName, uint64_t ullOffset);
// Bytes written, or the error result when nothing could be written.
ssize_t FLASH_WriteAll(int fd, const void *pBuf, size_t count);
// Issues the request; the argument is the record the driver reads or fills.
void FLASH_XIoctl(int fd, unsigned long ulRequest, void *pArg);
void FLASH_XGetMtdInfo(int fd, FLASH_MTD_INFO_S *pstInfo);
// MEMERASE of the range.
void FLASH_XErase(int fd, const FLASH_ERASE_INFO_S &stErase);
void *FLASH_XMalloc(size_t size);
// Ends the process with status 1 after "update: " and the formatted text.
[[noreturn]] void FLASH_Die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define FLASH_PROGRESS_ERASE 0
#define FLASH_PROGRESS_WRITE 1
#define FLASH_PROGRESS_VERIFY 2

// Longest progress line with its terminator: "\r", the longest label, ": ",
// two 20-digit counters, a 10-digit percentage and the punctuation.
#define FLASH_PROGRESS_LINE_MAX 80

// "\r%s: %lu/%lu (%u%%) " into buf, cut to size as snprintf does; the
// percentage in 32-bit arithmetic. Returns the length of the whole line.
int FLASH_FormatProgress(char *pszBuf, size_t size, int iKind, unsigned long ulDone, unsigned long ulTotal);
void FLASH_ShowProgress(int iKind, unsigned long ulDone, unsigned long ulTotal);
