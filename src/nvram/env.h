// Refresh of the boot-loader environment CRCs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "applets/flash_common.h"

#define ENV_DEVICE "/dev/mtd2"
#define ENV_BAK_DEVICE "/dev/mtd7"
#define ENV_SIZE_OLD 0x80000u  // packages before release 22 patch 15
#define ENV_SIZE_NEW 0x20000u
#define ENV_BUF_SIZE 0x80000u

int UPDATE_NeedUpdateEnv();
// 0 when both copies were rewritten, ENV_REFRESH_NONE when both are erased
// (nothing to refresh), otherwise the failure (below 0).
int UPDATE_UpdateEnvCrc();

// The decision and the sizes without the probes, for the tests.
enum ENV_NEED_E {
    ENV_NEED_NONE = 0,
    ENV_NEED_IMAGE = 1,  // the package is of the old generation
    ENV_NEED_LOCAL = 2   // new package over a boot loader below revision 58
};
ENV_NEED_E ENV_Decide(const char *pszLocalInnVer, const char *pszBoardType, const char *pszImagePubVer,
                      const char *pszUbootRev);
bool ENV_IsOldGeneration(const char *pszImagePubVer);
uint32_t ENV_SizeOf(const char *pszImagePubVer);
// Stores the CRC-32 of bytes 4 to size-1 little-endian in bytes 0 to 3.
void ENV_StoreCrc(unsigned char *pucBlock, uint32_t ulSize);

// True when bytes 0 to 3 hold the CRC-32 of bytes 4 to size-1.
bool ENV_CrcValid(const unsigned char *pucBlock, uint32_t ulSize);
// True when the block is valid over either environment size.
bool ENV_AnySizeValid(const unsigned char *pucBlock);
// True when bytes 4 to size-1 are all erased (0xFF): the copy holds no data.
bool ENV_Erased(const unsigned char *pucBlock, uint32_t ulSize);
// True when the first size bytes hold a whole erased page (ENV_ERASED_UNIT
// bytes of 0xFF at a multiple of it; the first page counted from byte 4):
// what an erase or a page write cut short leaves. The boot loader pads its
// environment with zero bytes, so a block it wrote holds no such page.
#define ENV_ERASED_UNIT 2048u
bool ENV_HoldsErasedPage(const unsigned char *pucBlock, uint32_t ulSize);

// The two copies on flash, behind the calls the refresh makes, so the order
// of its erases and writes can be exercised with a cut at any of them.
enum ENV_COPY_E { ENV_COPY_MAIN = 0, ENV_COPY_BAK = 1 };
class ENV_FLASH_C {
public:
    virtual ~ENV_FLASH_C() = default;
    virtual off_t SeekStart(ENV_COPY_E eCopy) = 0;
    virtual ssize_t Read(ENV_COPY_E eCopy, unsigned char *pucBuf, size_t count) = 0;
    virtual int Erase(ENV_COPY_E eCopy, const FLASH_ERASE_INFO_S *pstErase) = 0;
    virtual ssize_t Write(ENV_COPY_E eCopy, const unsigned char *pucBuf, size_t count) = 0;
    // Called after each failure message of the refresh: logs the cause of
    // the copy's last failed call, where the flash knows one (the device's
    // names the partition and the errno text). Nothing by default.
    virtual void LogCause(ENV_COPY_E eCopy) { (void)eCopy; }
};
// The refresh after both copies are open: read both, pick the data each
// copy keeps, then erase, write and read back one copy at a time. The two
// buffers hold ENV_BUF_SIZE bytes each. Returns 0, a failure (below 0), or
// ENV_REFRESH_NONE when both copies are erased and nothing was written.
#define ENV_REFRESH_NONE 1
int ENV_Refresh(ENV_FLASH_C *pFlash, uint32_t ulSize, unsigned char *pucEnv, unsigned char *pucBak,
                FLASH_ERASE_INFO_S *pstErase);
