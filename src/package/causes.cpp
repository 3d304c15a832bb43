#include "package/causes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/text.h"
#include "format/package_format.h"

uint64_t PKG_DeclaredEnd(const FILE_STRUCT_S *pstTable, uint32_t ulCount)
{
    uint64_t ullEnd = 0;
    for (uint32_t i = 0; i < ulCount; i++) {
        if (pstTable[i].FileLength == 0) {
            continue;
        }
        uint64_t ullEntryEnd = static_cast<uint64_t>(pstTable[i].FileOffset) + pstTable[i].FileLength;
        if (ullEntryEnd > ullEnd) {
            ullEnd = ullEntryEnd;
        }
    }
    // The package ends with the spare bytes after its last image.
    return (ullEnd == 0) ? 0 : ullEnd + PKG_IMAGE_GAP;
}

void PKG_LengthCauseText(uint64_t ullSize, uint64_t ullDeclared, char *szOut, size_t size)
{
    if (ullSize < ullDeclared) {
        snprintf(szOut, size,
                 "the package is %" PRIu64 " bytes, its sub-image table declares %" PRIu64 ": %" PRIu64
                 " %s missing (truncated)",
                 ullSize, ullDeclared, ullDeclared - ullSize, (ullDeclared - ullSize == 1) ? "byte" : "bytes");
    } else if (ullSize > ullDeclared) {
        snprintf(szOut, size,
                 "the package is %" PRIu64 " bytes, %" PRIu64 " more than its sub-image table declares (%" PRIu64 ")",
                 ullSize, ullSize - ullDeclared, ullDeclared);
    } else {
        snprintf(szOut, size,
                 "the package is %" PRIu64 " bytes as its sub-image table declares: its content differs from "
                 "the CRC in its head (damaged)",
                 ullSize);
    }
}

void PKG_LogLengthCause(const char *pszBinFile)
{
    FdGuard fd(open(pszBinFile, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return;
    }
    int64_t llSize = COMM_FileSize(fd.Get());
    unsigned char aucCount[4];
    if (llSize < 0 || COMM_PreadFull(fd.Get(), aucCount, sizeof(aucCount), PKG_COUNT_OFFSET) !=
                          static_cast<ssize_t>(sizeof(aucCount))) {
        return;
    }
    uint32_t ulCount = COMM_GetLe32(aucCount);
    // The count comes from a file that has just failed its check, so it must fit the file's size
    // before it sets the size of the vector.
    if (ulCount == 0 || !PKG_TableFits(ulCount, llSize)) {
        return;
    }
    std::vector<FILE_STRUCT_S> vecTable(ulCount);
    unsigned char aucRaw[PKG_ENTRY_LEN];
    for (uint32_t i = 0; i < ulCount; i++) {
        // The index is widened before the multiplication, so the offset is computed in 64 bits.
        if (COMM_PreadFull(fd.Get(), aucRaw, sizeof(aucRaw),
                           PKG_TABLE_OFFSET + static_cast<uint64_t>(i) * PKG_ENTRY_LEN) !=
            static_cast<ssize_t>(sizeof(aucRaw))) {
            return;
        }
        PKG_GetEntry(aucRaw, &vecTable[i]);
    }
    char szCause[200];
    PKG_LengthCauseText(static_cast<uint64_t>(llSize), PKG_DeclaredEnd(vecTable.data(), ulCount), szCause,
                        sizeof(szCause));
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
}

void PKG_SignatureCauseText(const unsigned char *pucDigSig, size_t ulKeyLen, const char *pszKeyFile, char *szOut,
                            size_t size)
{
    // A signature fills the field's first bytes, the rest stays zero.
    size_t ulUsed = PKG_DIGSIG_LEN;
    while (ulUsed > 0 && pucDigSig[ulUsed - 1] == 0) {
        ulUsed--;
    }
    // A first and an ordered signature of one key end at 2k.
    bool bTwoBlocks = 2 * ulKeyLen <= PKG_DIGSIG_LEN && ulUsed > 2 * ulKeyLen - 8 && ulUsed > ulKeyLen;
    if (ulUsed == 0) {
        snprintf(szOut, size, "the signature field is empty: the package is unsigned");
    } else if (bTwoBlocks) {
        snprintf(szOut, size,
                 "the signature does not open with the device's %zu-bit key %s: signed with another key, of that "
                 "size (a first and an ordered signature) or larger, or the field is damaged",
                 ulKeyLen * 8, pszKeyFile);
    } else if (ulUsed > ulKeyLen) {
        snprintf(szOut, size,
                 "the signature field holds %zu bytes, more than the %zu of the device's %zu-bit key %s: "
                 "signed with another, larger key",
                 ulUsed, ulKeyLen, ulKeyLen * 8, pszKeyFile);
    } else {
        snprintf(szOut, size,
                 "the signature does not open with the device's %zu-bit key %s: signed with another key, "
                 "or the field is damaged",
                 ulKeyLen * 8, pszKeyFile);
    }
}
