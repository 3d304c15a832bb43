// The boot-loader environment and its backup each start with the CRC-32 of
// the rest of the block; the block size depends on the firmware generation.
#include "nvram/env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "common/guard.h"
#include "common/text.h"
#include "flash/board.h"
#include "tools/flash_common.h"
#include "update/log.h"
#include "version/version.h"

static const char *const ENV_LINES[] = {"KQDXS410U036Y12", "WQDXS410U012Y28"};
static const size_t ENV_LINE_LEN = 15;
static const char *const ENV_EXCLUDED_BOARDS[] = {"QDX-Y310-U24@48-Y", "QDX-Y310-U24@96-Y"};

// Two characters from position pos (counted from 0); a text that ends before
// gives NULs there, which sort below every digit.
static void Field(const char *pszText, size_t pos, char acField[2])
{
    size_t len = strlen(pszText);
    acField[0] = (pos < len) ? pszText[pos] : '\0';
    acField[1] = (pos + 1 < len) ? pszText[pos + 1] : '\0';
}

static int CompareField(const char *pszText, size_t pos, const char *pszTwo)
{
    char acField[2];
    Field(pszText, pos, acField);
    return memcmp(acField, pszTwo, 2);
}

bool ENV_IsOldGeneration(const char *pszImagePubVer)
{
    int iRelease = CompareField(pszImagePubVer, 3, "22");
    return iRelease < 0 || (iRelease == 0 && CompareField(pszImagePubVer, 6, "15") < 0);
}

uint32_t ENV_SizeOf(const char *pszImagePubVer)
{
    return ENV_IsOldGeneration(pszImagePubVer) ? ENV_SIZE_OLD : ENV_SIZE_NEW;
}

ENV_NEED_E ENV_Decide(const char *pszLocalInnVer, const char *pszBoardType, const char *pszImagePubVer,
                      const char *pszUbootRev)
{
    bool bLine = false;
    for (const char *pszLine : ENV_LINES) {
        bLine = bLine || strncmp(pszLocalInnVer, pszLine, ENV_LINE_LEN) == 0;
    }
    if (!bLine) {
        return ENV_NEED_NONE;
    }
    for (const char *pszBoard : ENV_EXCLUDED_BOARDS) {
        if (strcmp(pszBoardType, pszBoard) == 0) {
            return ENV_NEED_NONE;
        }
    }
    if (ENV_IsOldGeneration(pszImagePubVer)) {
        return ENV_NEED_IMAGE;
    }
    return (CompareField(pszUbootRev, 2, "58") >= 0) ? ENV_NEED_NONE : ENV_NEED_LOCAL;
}

void ENV_StoreCrc(unsigned char *pucBlock, uint32_t ulSize)
{
    uLong ulCrc = crc32(0L, pucBlock + 4, ulSize - 4);
    COMM_PutLe32(pucBlock, static_cast<uint32_t>(ulCrc));
}

int UPDATE_NeedUpdateEnv()
{
    char szUbootRev[128];
    char szBoardType[128];
    UPDATE_GetUbootRev(szUbootRev);
    UPDATE_GetBoardType(szBoardType);
    switch (ENV_Decide(g_stVersionInfo.szLocalInnVer, szBoardType, g_stVersionInfo.szImagePubVer, szUbootRev)) {
    case ENV_NEED_IMAGE:
        ULOG_ECHO(LOG_MOD_NVRAM, "Image need to update env\n");
        return 1;
    case ENV_NEED_LOCAL:
        ULOG_ECHO(LOG_MOD_NVRAM, "Local need to update env\n");
        return 1;
    default:
        return 0;
    }
}

static int SeekStart(int fd)
{
    off_t pos = lseek(fd, 0, SEEK_SET);
    if (pos != 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Failed to opt file postion\n");
        return static_cast<int>(pos);
    }
    return 0;
}

static int WriteCopy(int fd, const unsigned char *pucBlock, uint32_t ulSize)
{
    int iRet = SeekStart(fd);
    if (iRet != 0) {
        return iRet;
    }
    ssize_t lRet = write(fd, pucBlock, ulSize);
    if (lRet < 0) {
        ULOG(LOG_MOD_NVRAM, "Failed to wirte bakenv\n");
        printf("Failed to wirte bakenv");
        fflush(stdout);
        return static_cast<int>(lRet);
    }
    return 0;
}

int UPDATE_UpdateEnvCrc()
{
    uint32_t ulSize = ENV_SizeOf(g_stVersionInfo.szImagePubVer);
    HeapGuard<unsigned char> env(static_cast<unsigned char *>(malloc(ENV_BUF_SIZE)));
    if (env.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_NVRAM, "malloc environment failed.\n");
        return -1;
    }
    HeapGuard<unsigned char> bak(static_cast<unsigned char *>(malloc(ENV_BUF_SIZE)));
    if (bak.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_NVRAM, "malloc environment_bak failed.\n");
        return -1;
    }
    HeapGuard<FLASH_ERASE_INFO_S> erase(static_cast<FLASH_ERASE_INFO_S *>(malloc(sizeof(FLASH_ERASE_INFO_S))));
    if (erase.Get() == nullptr) {
        ULOG_ECHO(LOG_MOD_NVRAM, "malloc FLASH_ERASE_INFO_S failed.\n");
        return -1;
    }
    memset(env.Get(), 0, ulSize);
    memset(bak.Get(), 0, ulSize);

    FdGuard envFd(open(ENV_DEVICE, O_RDWR | O_SYNC));
    if (!envFd.Ok()) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Failed to open /dev/mtd2\n");
        return -1;
    }
    FdGuard bakFd(open(ENV_BAK_DEVICE, O_RDWR | O_SYNC));  // a failure shows as a failed read
    lseek(envFd.Get(), 0, SEEK_SET);
    if (read(envFd.Get(), env.Get(), ulSize) < 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Env Failed to read flash\n");
        return -1;
    }
    lseek(bakFd.Get(), 0, SEEK_SET);
    if (read(bakFd.Get(), bak.Get(), ulSize) < 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "BakEnv Failed to read flash\n");
        return -1;
    }
    int iRet = SeekStart(envFd.Get());
    if (iRet == 0) {
        iRet = SeekStart(bakFd.Get());
    }
    if (iRet != 0) {
        return iRet;
    }

    ENV_StoreCrc(env.Get(), ulSize);
    ENV_StoreCrc(bak.Get(), ulSize);
    erase.Get()->ulStart = 0;
    erase.Get()->ulLength = ulSize;
    int lRet = FLASH_Erase(envFd.Get(), erase.Get());
    if (lRet != 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Env Failed to erase flash stFhEraseInfo (0x%x, 0x%x), lRet=%d\n",
                  erase.Get()->ulStart, erase.Get()->ulLength, lRet);
        return lRet;
    }
    lRet = FLASH_Erase(bakFd.Get(), erase.Get());
    if (lRet != 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "BakEnv Failed to erase flash stFhEraseInfo (0x%x, 0x%x), lRet=%d\n",
                  erase.Get()->ulStart, erase.Get()->ulLength, lRet);
        // The environment is erased already: put it back rather than leave
        // the board with neither copy.
        WriteCopy(envFd.Get(), env.Get(), ulSize);
        return lRet;
    }
    // Both copies are erased now: a failed first write must not keep the
    // second copy from being written.
    int iEnvRet = WriteCopy(envFd.Get(), env.Get(), ulSize);
    int iBakRet = WriteCopy(bakFd.Get(), bak.Get(), ulSize);
    return (iEnvRet != 0) ? iEnvRet : iBakRet;
}
