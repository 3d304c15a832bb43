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

#include "base/guard.h"
#include "base/log.h"
#include "base/text.h"
#include "flash/board.h"
#include "applets/flash_common.h"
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
    char szUbootRev[UPDATE_PROBE_TEXT_LEN];
    char szBoardType[UPDATE_PROBE_TEXT_LEN];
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

bool ENV_CrcValid(const unsigned char *pucBlock, uint32_t ulSize)
{
    return COMM_GetLe32(pucBlock) == static_cast<uint32_t>(crc32(0L, pucBlock + 4, ulSize - 4));
}

bool ENV_AnySizeValid(const unsigned char *pucBlock)
{
    return ENV_CrcValid(pucBlock, ENV_SIZE_OLD) || ENV_CrcValid(pucBlock, ENV_SIZE_NEW);
}

bool ENV_Erased(const unsigned char *pucBlock, uint32_t ulSize)
{
    for (uint32_t i = 4; i < ulSize; i++) {
        if (pucBlock[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

bool ENV_HoldsErasedPage(const unsigned char *pucBlock, uint32_t ulSize)
{
    for (uint32_t ulStart = 0; ulStart + ENV_ERASED_UNIT <= ulSize; ulStart += ENV_ERASED_UNIT) {
        uint32_t i = (ulStart == 0) ? 4 : ulStart;
        while (i < ulStart + ENV_ERASED_UNIT && pucBlock[i] == 0xFF) {
            i++;
        }
        if (i == ulStart + ENV_ERASED_UNIT) {
            return true;
        }
    }
    return false;
}

static const size_t ENV_VERIFY_CHUNK = 8192;

static const char *CopyPrefix(ENV_COPY_E eCopy)
{
    return (eCopy == ENV_COPY_MAIN) ? "Env" : "BakEnv";
}

static int SeekStart(ENV_FLASH_C *pFlash, ENV_COPY_E eCopy)
{
    off_t pos = pFlash->SeekStart(eCopy);
    if (pos != 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Failed to opt file postion\n");
        pFlash->LogCause(eCopy);
        return static_cast<int>(pos);
    }
    return 0;
}

// Reads the copy back and compares it with what was written, so the other
// copy is only touched once this one is known to be on flash.
static int VerifyCopy(ENV_FLASH_C *pFlash, ENV_COPY_E eCopy, const unsigned char *pucBlock, uint32_t ulSize)
{
    int iRet = SeekStart(pFlash, eCopy);
    if (iRet != 0) {
        return iRet;
    }
    unsigned char aucChunk[ENV_VERIFY_CHUNK];
    uint32_t ulDone = 0;
    while (ulDone < ulSize) {
        size_t want = ulSize - ulDone;
        if (want > sizeof(aucChunk)) {
            want = sizeof(aucChunk);
        }
        ssize_t n = pFlash->Read(eCopy, aucChunk, want);
        if (n <= 0 || memcmp(aucChunk, pucBlock + ulDone, static_cast<size_t>(n)) != 0) {
            ULOG_ECHO(LOG_MOD_NVRAM, "%s Failed to verify flash at 0x%x\n", CopyPrefix(eCopy), ulDone);
            pFlash->LogCause(eCopy);
            return -1;
        }
        ulDone += static_cast<uint32_t>(n);
    }
    return 0;
}

// One copy: erase, write, read back.
static int RewriteCopy(ENV_FLASH_C *pFlash, ENV_COPY_E eCopy, const unsigned char *pucBlock, uint32_t ulSize,
                       FLASH_ERASE_INFO_S *pstErase)
{
    int iRet = SeekStart(pFlash, eCopy);
    if (iRet != 0) {
        return iRet;
    }
    pstErase->ulStart = 0;
    pstErase->ulLength = ulSize;
    int lRet = pFlash->Erase(eCopy, pstErase);
    if (lRet != 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "%s Failed to erase flash stFhEraseInfo (0x%x, 0x%x), lRet=%d\n",
                  CopyPrefix(eCopy), pstErase->ulStart, pstErase->ulLength, lRet);
        pFlash->LogCause(eCopy);
        return lRet;
    }
    ssize_t lWrite = pFlash->Write(eCopy, pucBlock, ulSize);
    if (lWrite < 0) {
        ULOG(LOG_MOD_NVRAM, "Failed to wirte bakenv\n");
        printf("Failed to wirte bakenv");
        fflush(stdout);
        pFlash->LogCause(eCopy);
        return static_cast<int>(lWrite);
    }
    return VerifyCopy(pFlash, eCopy, pucBlock, ulSize);
}

int ENV_Refresh(ENV_FLASH_C *pFlash, uint32_t ulSize, unsigned char *pucEnv, unsigned char *pucBak,
                FLASH_ERASE_INFO_S *pstErase)
{
    // Both copies are read whole, so either can be judged over both sizes.
    memset(pucEnv, 0, ENV_BUF_SIZE);
    memset(pucBak, 0, ENV_BUF_SIZE);
    pFlash->SeekStart(ENV_COPY_MAIN);
    if (pFlash->Read(ENV_COPY_MAIN, pucEnv, ENV_BUF_SIZE) < 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "Env Failed to read flash\n");
        pFlash->LogCause(ENV_COPY_MAIN);
        return -1;
    }
    pFlash->SeekStart(ENV_COPY_BAK);
    if (pFlash->Read(ENV_COPY_BAK, pucBak, ENV_BUF_SIZE) < 0) {
        ULOG_ECHO(LOG_MOD_NVRAM, "BakEnv Failed to read flash\n");
        pFlash->LogCause(ENV_COPY_BAK);
        return -1;
    }
    bool bEnvValid = ENV_AnySizeValid(pucEnv);
    bool bBakValid = ENV_AnySizeValid(pucBak);
    bool bEnvErased = !bEnvValid && ENV_Erased(pucEnv, ulSize);
    bool bBakErased = !bBakValid && ENV_Erased(pucBak, ulSize);
    if (bEnvErased && bBakErased) {
        // The boot loader runs on its built-in environment; a valid empty
        // block would take that away (no boot command, no identity).
        ULOG_ECHO(LOG_MOD_NVRAM, "Env and BakEnv are both erased: nothing to refresh\n");
        return ENV_REFRESH_NONE;
    }
    // A copy an interrupted refresh left erased or half written must not
    // come out of this one with a valid CRC over what it holds: it takes the
    // data of its twin when that one is valid, and, when neither is valid,
    // when the twin is the one that holds all its data (an erased copy takes
    // any data its twin holds).
    bool bEnvBlank = !bEnvValid && ENV_HoldsErasedPage(pucEnv, ulSize);
    bool bBakBlank = !bBakValid && ENV_HoldsErasedPage(pucBak, ulSize);
    bool bBakTakesEnv = (bEnvValid && !bBakValid) ||
                        (!bEnvValid && !bBakValid && !bEnvErased && (bBakErased || (bBakBlank && !bEnvBlank)));
    bool bEnvTakesBak = (bBakValid && !bEnvValid) ||
                        (!bEnvValid && !bBakValid && !bBakErased && (bEnvErased || (bEnvBlank && !bBakBlank)));
    if (bBakTakesEnv) {
        memcpy(pucBak, pucEnv, ulSize);
    } else if (bEnvTakesBak) {
        memcpy(pucEnv, pucBak, ulSize);
    }
    ENV_StoreCrc(pucEnv, ulSize);
    ENV_StoreCrc(pucBak, ulSize);

    // One copy at a time, and the one that takes its twin's data first, so
    // a copy with data of its own stays on flash until its twin is written
    // and read back.
    ENV_COPY_E eFirst = bBakTakesEnv ? ENV_COPY_BAK : ENV_COPY_MAIN;
    ENV_COPY_E eSecond = (eFirst == ENV_COPY_MAIN) ? ENV_COPY_BAK : ENV_COPY_MAIN;
    int iRet = RewriteCopy(pFlash, eFirst, (eFirst == ENV_COPY_MAIN) ? pucEnv : pucBak, ulSize, pstErase);
    if (iRet != 0) {
        return iRet;
    }
    return RewriteCopy(pFlash, eSecond, (eSecond == ENV_COPY_MAIN) ? pucEnv : pucBak, ulSize, pstErase);
}

namespace {

// The two partitions through their character devices. The last call on a
// copy keeps its cause when it failed (the call, the partition, the errno
// text) for the refresh's LogCause. A copy whose partition did not open fails its first call (the
// read) with the open's cause, so the refresh reports it where it would
// have read it.
class DeviceFlash : public ENV_FLASH_C {
public:
    DeviceFlash(int fdEnv, int fdBak, int iBakOpenErr) : m_afd{fdEnv, fdBak}
    {
        if (fdBak < 0) {
            Keep(ENV_COPY_BAK, "cannot open", iBakOpenErr);
        }
    }
    off_t SeekStart(ENV_COPY_E eCopy) override
    {
        if (!Opened(eCopy)) {
            return -1;
        }
        m_aszCause[eCopy][0] = '\0';
        off_t pos = lseek(m_afd[eCopy], 0, SEEK_SET);
        if (pos != 0) {
            Keep(eCopy, "cannot seek to 0 in", errno);
        }
        return pos;
    }
    ssize_t Read(ENV_COPY_E eCopy, unsigned char *pucBuf, size_t count) override
    {
        if (!Opened(eCopy)) {
            return -1;
        }
        m_aszCause[eCopy][0] = '\0';
        ssize_t n = read(m_afd[eCopy], pucBuf, count);
        if (n < 0) {
            Keep(eCopy, "cannot read", errno);
        }
        return n;
    }
    int Erase(ENV_COPY_E eCopy, const FLASH_ERASE_INFO_S *pstErase) override
    {
        if (!Opened(eCopy)) {
            return -1;
        }
        m_aszCause[eCopy][0] = '\0';
        int iRet = FLASH_Erase(m_afd[eCopy], pstErase);
        if (iRet != 0) {
            Keep(eCopy, "MEMERASE refused by", errno);
        }
        return iRet;
    }
    ssize_t Write(ENV_COPY_E eCopy, const unsigned char *pucBuf, size_t count) override
    {
        if (!Opened(eCopy)) {
            return -1;
        }
        m_aszCause[eCopy][0] = '\0';
        ssize_t n = write(m_afd[eCopy], pucBuf, count);
        if (n < 0) {
            Keep(eCopy, "cannot write", errno);
        }
        return n;
    }
    void LogCause(ENV_COPY_E eCopy) override
    {
        if (m_aszCause[eCopy][0] != '\0') {
            ULOG_SYS_CAUSE(LOG_MOD_NVRAM, "%s\n", m_aszCause[eCopy]);
            m_aszCause[eCopy][0] = '\0';
        }
    }

private:
    static const char *Device(ENV_COPY_E eCopy) { return (eCopy == ENV_COPY_MAIN) ? ENV_DEVICE : ENV_BAK_DEVICE; }
    bool Opened(ENV_COPY_E eCopy) const { return m_afd[eCopy] >= 0; }
    void Keep(ENV_COPY_E eCopy, const char *pszWhat, int iErr)
    {
        snprintf(m_aszCause[eCopy], sizeof(m_aszCause[eCopy]), "%s %s: %s", pszWhat, Device(eCopy), strerror(iErr));
    }

    int m_afd[2];
    char m_aszCause[2][128] = {};
};

}  // namespace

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
    FdGuard envFd(open(ENV_DEVICE, O_RDWR | O_SYNC));
    if (!envFd.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_NVRAM, "Failed to open %s\n", ENV_DEVICE);
        ULOG_SYS_CAUSE(LOG_MOD_NVRAM, "cannot open %s: %s\n", ENV_DEVICE, strerror(iErr));
        return -1;
    }
    // A backup that does not open is checked here and reported at its read,
    // after the environment's ("BakEnv Failed to read flash" and the open's
    // cause): the refresh then stops before either copy is erased.
    FdGuard bakFd(open(ENV_BAK_DEVICE, O_RDWR | O_SYNC));
    int iBakOpenErr = bakFd.Ok() ? 0 : errno;
    DeviceFlash flash(envFd.Get(), bakFd.Get(), iBakOpenErr);
    return ENV_Refresh(&flash, ulSize, env.Get(), bak.Get(), erase.Get());
}
