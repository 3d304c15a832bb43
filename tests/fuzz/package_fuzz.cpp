// Fuzz target over what the device parses from a package and its own files:
// the front blocks and the sub-image table of a package, the head split, the
// board list, the encryption-flag search, the CRC and digest readers, the
// version-file lines and the public-version grammar and order.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "format/package_format.h"
#include "package/digest.h"
#include "package/integrity.h"
#include "package/layout.h"
#include "version/compare.h"
#include "version/version.h"

namespace {

void FuzzPackage(const uint8_t *data, size_t size)
{
    FdGuard fd(memfd_create("pkg", 0));
    if (!fd.Ok() || COMM_WriteFull(fd.Get(), data, size) != 0) {
        return;
    }
    uint32_t count = 0;
    FILE_STRUCT_S *pst = PKG_ReadTable(fd.Get(), "fuzz", &count);
    for (uint32_t i = 0; pst != nullptr && i <= count && i < 16; i++) {
        const FILE_STRUCT_S *e = PKG_TableEntry(pst, count, i, (int64_t)size);
        if (e != nullptr && strlen(e->FileName) > 127) {
            abort();
        }
    }
    free(pst);
    uint32_t crc = 0;
    (void)UPDATE_CountCrc(fd.Get(), &crc);
    unsigned char digest[32];
    (void)PKG_CountDigest(fd.Get(), true, digest);
}

void FuzzFront(const uint8_t *data, size_t size)
{
    // The buffers the head read fills: one byte more than each block.
    char szHead[PKG_HEAD_LEN + 1] = {};
    char szCompat[PKG_COMPAT_LEN + 1] = {};
    memcpy(szHead, data, size < PKG_HEAD_LEN ? size : PKG_HEAD_LEN);
    if (size > PKG_COMPAT_OFFSET) {
        size_t n = size - PKG_COMPAT_OFFSET;
        memcpy(szCompat, data + PKG_COMPAT_OFFSET, n < PKG_COMPAT_LEN ? n : PKG_COMPAT_LEN);
    }
    int flag = PKG_FindEncryptFlag(szHead);
    if (flag >= (int)sizeof(szHead)) {
        abort();
    }
    HEAD_FIELDS_S stFields = {};
    UPDATE_SplitHead(szHead, &stFields);
    if (strnlen(stFields.szCrc, sizeof(stFields.szCrc)) == sizeof(stFields.szCrc)) {
        abort();
    }
    (void)UPDATE_CheckBoardCompatible(szCompat, "NVR-9-A");
}

void FuzzVersions(const uint8_t *data, size_t size)
{
    // Two texts split at the first NUL: image and board version.
    char a[300] = {}, b[300] = {};
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t la = nul ? (size_t)(nul - data) : size;
    memcpy(a, data, la < sizeof(a) - 1 ? la : sizeof(a) - 1);
    if (nul != nullptr) {
        size_t lb = size - la - 1;
        memcpy(b, nul + 1, lb < sizeof(b) - 1 ? lb : sizeof(b) - 1);
    }
    VER_INFO_S stVer;
    (void)VER_Parse(a, &stVer);
    int ab = VER_Compare(a, b);
    if (ab < -1 || ab > 1) {
        abort();
    }

    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (fp != nullptr) {
        char pub[128] = "", nw[128] = "", inn[128] = "", date[11] = "", tim[9] = "";
        UPDATE_ReadVersionLines(fp, pub, nw, inn, date, tim);
        fclose(fp);
        if (strnlen(date, sizeof(date)) == sizeof(date) || strnlen(tim, sizeof(tim)) == sizeof(tim)) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    FuzzFront(data, size);
    FuzzVersions(data, size);
    FuzzPackage(data, size);
    return 0;
}
