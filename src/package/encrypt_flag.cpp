// Erasing the encryption flag from the head once the package is decrypted.
#include <fcntl.h>

#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "format/package_format.h"
#include "package/layout.h"

namespace {
const size_t FLAG_ERASE_LEN = 16;
}

int PKG_FindEncryptFlag(const char *szHead)
{
    const char *pszLast = strrchr(szHead, '$');
    int iCandidate = -1;
    for (const char *p = strchr(szHead, '$'); p != nullptr && p != pszLast; p = strchr(p + 1, '$')) {
        iCandidate = (int)(p - szHead) + 1;
    }
    return iCandidate;
}

int UPDATE_DelEncryptFlag(const char *pszBinFile)
{
    FdGuard fd(open(pszBinFile, O_RDWR));
    if (!fd.Ok()) {
        return -1;
    }
    char szHead[PKG_HEAD_LEN + 1];
    memset(szHead, 0, sizeof(szHead));
    if (COMM_PreadFull(fd.Get(), szHead, PKG_HEAD_LEN, PKG_HEAD_OFFSET) < 0) {
        return -1;
    }
    int iAt = PKG_FindEncryptFlag(szHead);
    if (iAt < 0) {
        return -1;
    }
    // Stay inside the head block: a flag near its end must not spill zeros
    // over the board list.
    size_t len = FLAG_ERASE_LEN;
    if ((size_t)iAt + len > PKG_HEAD_LEN) {
        len = PKG_HEAD_LEN - (size_t)iAt;
    }
    static const unsigned char s_aucZero[FLAG_ERASE_LEN] = {};
    if (COMM_PwriteFull(fd.Get(), s_aucZero, len, PKG_HEAD_OFFSET + (uint64_t)iAt) != 0) {
        return -1;
    }
    return 0;
}
