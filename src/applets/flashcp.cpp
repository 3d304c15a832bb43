// flashcp: erase the blocks a region of a file will cover, write the region
// and read it back for comparison.
#include "applets/flashcp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "applets/applets.h"
#include "applets/flash_common.h"

static const size_t FLASHCP_CHUNK = 8192;

// An unsigned number with automatic base that fits the 32-bit MTD requests.
static int ParseNumber(const char *pszText, uint32_t *pulValue)
{
    if (pszText == nullptr || *pszText == '\0' || *pszText == '-' || *pszText == '+' || *pszText == ' ') {
        return -1;
    }
    char *pszEnd = nullptr;
    errno = 0;
    unsigned long long ullValue = strtoull(pszText, &pszEnd, 0);
    if (errno != 0 || *pszEnd != '\0' || ullValue > 0xFFFFFFFFull) {
        return -1;
    }
    *pulValue = static_cast<uint32_t>(ullValue);
    return 0;
}

int FLASHCP_ParseArgs(int argc, char **argv, FLASHCP_OPTS_S *pstOpts)
{
    memset(pstOpts, 0, sizeof(*pstOpts));
    optind = 0;  // full getopt reset: the applet may not be the first user
    opterr = 0;
    int iOpt;
    while ((iOpt = getopt(argc, argv, ":hg:l:o:")) != -1) {
        uint32_t *pulDst = nullptr;
        switch (iOpt) {
        case 'g': pulDst = &pstOpts->ulFileOffset; break;
        case 'l': pulDst = &pstOpts->ulLength; break;
        case 'o': pulDst = &pstOpts->ulFlashOffset; break;
        default: return -1;
        }
        if (ParseNumber(optarg, pulDst) != 0) {
            return -1;
        }
    }
    if (optind < argc) {
        pstOpts->pszFile = argv[optind];
    }
    if (optind + 1 < argc) {
        pstOpts->pszDevice = argv[optind + 1];
    }
    return 0;
}

uint32_t FLASHCP_BlockCount(uint32_t ulEraseSize, uint32_t ulLength)
{
    if (ulEraseSize == 0) {
        return 0;
    }
    return (ulEraseSize + ulLength - 1u) / ulEraseSize;
}

[[noreturn]] static void Usage(const char *pszName)
{
    fprintf(stderr, "Usage: %s [-v] -g file_offset -l file_length -o flash_offset\n", pszName);
    exit(1);
}

// One pass over the region: read each chunk from the file and hand it on.
template <typename F>
static void ForEachChunk(int iFile, int iDev, const FLASHCP_OPTS_S &stOpts, int iKind, unsigned char *pucFile,
                         F fnChunk)
{
    unsigned long ulTotal = stOpts.ulLength >> 10;
    FLASH_XLseek(iFile, stOpts.ulFileOffset, SEEK_SET);
    FLASH_XLseek(iDev, stOpts.ulFlashOffset, SEEK_SET);
    for (uint32_t ulDone = 0; ulDone < stOpts.ulLength;) {
        FLASH_ShowProgress(iKind, ulDone >> 10, ulTotal);
        size_t chunk = stOpts.ulLength - ulDone;
        if (chunk > FLASHCP_CHUNK) {
            chunk = FLASHCP_CHUNK;
        }
        FLASH_ReadAllAt(iFile, pucFile, chunk, stOpts.pszFile, static_cast<uint64_t>(stOpts.ulFileOffset) + ulDone);
        fnChunk(ulDone, chunk);
        ulDone += static_cast<uint32_t>(chunk);
    }
    fputs("\n", stdout);
    fflush(nullptr);
}

int FLASHCP_Main(int argc, char **argv)
{
    auto *pucFile = static_cast<unsigned char *>(FLASH_XMalloc(FLASHCP_CHUNK));
    auto *pucDev = static_cast<unsigned char *>(FLASH_XMalloc(FLASHCP_CHUNK));
    const char *pszName = (argc > 0) ? argv[0] : "flashcp";

    FLASHCP_OPTS_S stOpts;
    if (FLASHCP_ParseArgs(argc, argv, &stOpts) != 0) {
        Usage(pszName);
    }
    const char *pszFile = (stOpts.pszFile != nullptr) ? stOpts.pszFile : "";
    stOpts.pszFile = pszFile;
    int iFile = FLASH_XOpen(pszFile, O_RDONLY);
    struct stat stFile;
    if (fstat(iFile, &stFile) != 0) {
        FLASH_Die("can't stat '%s' (error %s)\n", pszFile, strerror(errno));
    }
    const char *pszDev = (stOpts.pszDevice != nullptr) ? stOpts.pszDevice : "";
    int iDev = FLASH_XOpen(pszDev, O_RDWR | O_SYNC);

    FLASH_MTD_INFO_S stInfo;
    if (FLASH_GetMtdInfo(iDev, &stInfo) < 0) {
        FLASH_Die("%s is not a MTD flash device\n", pszDev);
    }
    if (stOpts.ulLength == 0) {
        if (static_cast<unsigned long long>(stFile.st_size) > 0xFFFFFFFFull) {
            FLASH_Die("'%s' is too large\n", pszFile);
        }
        stOpts.ulLength = static_cast<uint32_t>(stFile.st_size);
    }

    uint32_t ulBlocks = FLASHCP_BlockCount(stInfo.ulEraseSize, stOpts.ulLength);
    // A region that cannot be copied whole is refused before the first
    // erase, which would otherwise leave blocks erased for a reason known
    // from the start: too short an input, or a region past the device.
    uint64_t ullFileEnd = static_cast<uint64_t>(stOpts.ulFileOffset) + stOpts.ulLength;
    if (ullFileEnd > static_cast<uint64_t>(stFile.st_size)) {
        FLASH_Die("'%s' has %llu bytes, too few for 0x%x bytes at offset 0x%x (up to 0x%llx): nothing erased on "
                  "%s\n", pszFile, static_cast<unsigned long long>(stFile.st_size), stOpts.ulLength,
                  stOpts.ulFileOffset, static_cast<unsigned long long>(ullFileEnd), pszDev);
    }
    uint64_t ullBlocks = (stInfo.ulEraseSize == 0) ? 0
                         : (static_cast<uint64_t>(stOpts.ulLength) + stInfo.ulEraseSize - 1) / stInfo.ulEraseSize;
    uint64_t ullFlashEnd = static_cast<uint64_t>(stOpts.ulFlashOffset) + ullBlocks * stInfo.ulEraseSize;
    if (ullFlashEnd > stInfo.ulSize) {
        FLASH_Die("%s ends at 0x%x; 0x%x..0x%llx (%llu blocks of 0x%x) lies past it: nothing erased\n", pszDev,
                  stInfo.ulSize, stOpts.ulFlashOffset, static_cast<unsigned long long>(ullFlashEnd),
                  static_cast<unsigned long long>(ullBlocks), stInfo.ulEraseSize);
    }
    FLASH_ERASE_INFO_S stErase = {stOpts.ulFlashOffset, stInfo.ulEraseSize};
    for (uint32_t i = 1; i <= ulBlocks; i++) {
        FLASH_ShowProgress(FLASH_PROGRESS_ERASE, i, ulBlocks);
        errno = 0;
        if (FLASH_Erase(iDev, &stErase) < 0) {
            FLASH_Die("erase error at 0x%llx on %s (error %s)\n", static_cast<unsigned long long>(stErase.ulStart),
                      pszDev, strerror(errno));
        }
        stErase.ulStart += stInfo.ulEraseSize;
    }
    fputs("\n", stdout);
    fflush(nullptr);

    ForEachChunk(iFile, iDev, stOpts, FLASH_PROGRESS_WRITE, pucFile, [&](uint32_t ulDone, size_t chunk) {
        errno = 0;
        ssize_t written = FLASH_WriteAll(iDev, pucFile, chunk);
        if (written < static_cast<ssize_t>(chunk)) {
            FLASH_Die("write error at 0x%lx on %s, write returned %d (error %s)\n",
                      static_cast<unsigned long>(stOpts.ulFlashOffset + ulDone), pszDev, static_cast<int>(written),
                      strerror(errno));
        }
    });
    ForEachChunk(iFile, iDev, stOpts, FLASH_PROGRESS_VERIFY, pucFile, [&](uint32_t ulDone, size_t chunk) {
        uint64_t ullAt = static_cast<uint64_t>(stOpts.ulFlashOffset) + ulDone;
        FLASH_ReadAllAt(iDev, pucDev, chunk, pszDev, ullAt);
        if (memcmp(pucFile, pucDev, chunk) != 0) {
            FLASH_Die("verification mismatch at 0x%llx on %s\n", static_cast<unsigned long long>(ullAt), pszDev);
        }
    });
    // Descriptors and buffers go with the process, which ends right after.
    free(pucFile);
    free(pucDev);
    close(iFile);
    close(iDev);
    return 0;
}
