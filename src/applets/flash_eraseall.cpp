// flash_eraseall: erase a whole MTD device block by block, skipping the
// blocks the driver marks bad.
#include "applets/flash_eraseall.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "applets/applets.h"
#include "applets/flash_common.h"

FLASHERASE_STEP_E FLASHERASEALL_Classify(int iRet, int iErrno, bool bNand, bool *pbCheck)
{
    if (iRet > 0) {
        return FLASHERASE_SKIP;
    }
    if (iRet == 0) {
        return FLASHERASE_ERASE;
    }
    if (iErrno == EOPNOTSUPP) {
        *pbCheck = false;
        return bNand ? FLASHERASE_NO_CHECK : FLASHERASE_ERASE;
    }
    return FLASHERASE_CHECK_ERROR;
}

int FLASHERASEALL_FormatProgress(char *pszBuf, size_t size, uint32_t ulEraseSize, uint32_t ulOffset,
                                 uint32_t ulDevSize)
{
    // An empty device has nothing left to erase.
    uint64_t ullPercent = (ulDevSize != 0) ? static_cast<uint64_t>(ulOffset) * 100u / ulDevSize : 100u;
    return snprintf(pszBuf, size, "\rErasing %u Kibyte @ %x - %2u%% complete.", ulEraseSize >> 10, ulOffset,
                    static_cast<unsigned>(ullPercent));
}

static void ShowProgress(const FLASH_MTD_INFO_S &stInfo, uint32_t ulOffset)
{
    char szLine[96];
    FLASHERASEALL_FormatProgress(szLine, sizeof(szLine), stInfo.ulEraseSize, ulOffset, stInfo.ulSize);
    fputs(szLine, stdout);
    fflush(nullptr);
}

int FLASHERASEALL_Main(int argc, char **argv)
{
    if (argc < 2 || argv[1] == nullptr) {
        FLASH_Die("no MTD device given\n");
    }
    const char *pszDev = argv[1];
    int fd = FLASH_XOpen(pszDev, O_RDWR);
    struct stat stDev;
    if (fstat(fd, &stDev) != 0 || !S_ISCHR(stDev.st_mode)) {
        FLASH_Die("%s: not a char device\n", pszDev);
    }
    FLASH_MTD_INFO_S stInfo;
    FLASH_XGetMtdInfo(fd, &stInfo);
    bool bCheck = true;
    bool bNand = (stInfo.ucType == MTD_NANDFLASH);
    if (stInfo.ulEraseSize == 0) {
        FLASH_Die("%s: erase size is 0\n", pszDev);
    }

    FLASH_ERASE_INFO_S stErase = {0, stInfo.ulEraseSize};
    uint64_t ullOffset = 0;
    for (; ullOffset < stInfo.ulSize; ullOffset += stInfo.ulEraseSize) {
        uint32_t ulOffset = static_cast<uint32_t>(ullOffset);
        if (bCheck) {
            errno = 0;
            int iRet = FLASH_GetBadBlock(fd, ullOffset);
            switch (FLASHERASEALL_Classify(iRet, errno, bNand, &bCheck)) {
            case FLASHERASE_SKIP:
                printf("update: \nSkipping bad block at 0x%08x\n", ulOffset);
                fflush(stdout);
                continue;
            case FLASHERASE_NO_CHECK:
                FLASH_Die("bad block check not available\n");
            case FLASHERASE_CHECK_ERROR:
                FLASH_Die("MEMGETBADBLOCK error (error %s)\n", strerror(errno));
            case FLASHERASE_ERASE:
                break;
            }
        }
        ShowProgress(stInfo, ulOffset);
        stErase.ulStart = ulOffset;
        FLASH_XErase(fd, stErase);
    }
    ShowProgress(stInfo, static_cast<uint32_t>(ullOffset));
    fputs("\n", stdout);
    fflush(nullptr);
    close(fd);
    return 0;
}
