// The sub-image table, the package directory and the install names.
#include "package/layout.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/text.h"
#include "format/package_format.h"

// Number of entries in the table UPDATE_GetFileStruct loaded last, or 0 when that load failed.
// There is one count for the process, so loading another package changes the bound for code that
// still holds the earlier table.
uint32_t g_ulSubImageCount;

namespace {

// A read that failed (n < 0) has an errno; one that came up short met the
// end of the file, and says so instead.
void ReadCause(const char *pszBinFile, ssize_t n, int iErr, size_t len, uint64_t ullAt)
{
    // iErr is the errno the caller saved before its own log line. When the file gives 2 of the 4
    // count bytes, n is 2 and the second branch prints "2 of 4 bytes".
    if (n < 0) {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read %s: %s\n", pszBinFile, strerror(iErr));
    } else {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "%s is too short: %ld of %zu bytes at %llu\n", pszBinFile, (long)n, len,
                       (unsigned long long)ullAt);
    }
}

}  // namespace

// Decodes field by field, so the result depends neither on the host's byte order nor on struct
// padding. The name is followed by four little-endian 32-bit numbers at 128, 132, 136 and 140, so
// pucRaw must have 144 readable bytes.
void PKG_GetEntry(const unsigned char *pucRaw, FILE_STRUCT_S *pstEntry)
{
    memcpy(pstEntry->FileName, pucRaw, sizeof(pstEntry->FileName));
    // The name goes into log lines: keep it a terminated text even when the
    // file fills all 128 bytes.
    pstEntry->FileName[sizeof(pstEntry->FileName) - 1] = '\0';
    pstEntry->FileLength = COMM_GetLe32(pucRaw + 128);
    pstEntry->FileOffset = COMM_GetLe32(pucRaw + 132);
    pstEntry->FlashOffset = COMM_GetLe32(pucRaw + 136);
    pstEntry->Reserved = COMM_GetLe32(pucRaw + 140);
}

// The reverse of PKG_GetEntry. The entry is zeroed first, so no old bytes remain behind a short
// name, and the copy stops one byte before the end of the field to keep a terminator there.
void PKG_PutEntry(unsigned char *pucRaw, const FILE_STRUCT_S *pstEntry)
{
    memset(pucRaw, 0, PKG_ENTRY_LEN);
    memcpy(pucRaw, pstEntry->FileName, strnlen(pstEntry->FileName, sizeof(pstEntry->FileName) - 1));
    COMM_PutLe32(pucRaw + 128, pstEntry->FileLength);
    COMM_PutLe32(pucRaw + 132, pstEntry->FileOffset);
    COMM_PutLe32(pucRaw + 136, pstEntry->FlashOffset);
    COMM_PutLe32(pucRaw + 140, pstEntry->Reserved);
}

bool PKG_TableFits(uint32_t ulCount, int64_t llFileSize)
{
    // The sum is made in 64 bits: at 144 bytes an entry, 2^30 entries would come to 0 in 32 bits
    // and seem to fit. A negative size, meaning the stat failed, is refused before the cast would
    // turn it into a huge number. A table that ends exactly at the end of the file fits.
    return llFileSize >= 0 && (uint64_t)PKG_TABLE_OFFSET + (uint64_t)ulCount * PKG_ENTRY_LEN <= (uint64_t)llFileSize;
}

// The caller owns the returned table and releases it with free(). *pulCount is set to the count
// only together with a non-null return and stays 0 on every failure.
FILE_STRUCT_S *PKG_ReadTable(int fd, const char *pszBinFile, uint32_t *pulCount)
{
    *pulCount = 0;
    unsigned char aucCount[4];
    ssize_t n = COMM_PreadFull(fd, aucCount, sizeof(aucCount), PKG_COUNT_OFFSET);
    if (n != (ssize_t)sizeof(aucCount)) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Read image file failed. BinFile:%s\n", pszBinFile);
        ReadCause(pszBinFile, n, iErr, sizeof(aucCount), PKG_COUNT_OFFSET);
        return nullptr;
    }
    uint32_t ulCount = COMM_GetLe32(aucCount);
    // An empty table is refused here, since calloc of zero entries may return null or a pointer
    // that must not be read.
    if (ulCount == 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Read image file failed. BinFile:%s\n", pszBinFile);
        return nullptr;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "sub image count %lu\n", (unsigned long)ulCount);

    // A damaged or foreign file can claim any count: refuse a table the file
    // cannot hold before allocating for it.
    int64_t llSize = COMM_FileSize(fd);
    if (!PKG_TableFits(ulCount, llSize)) {
        // This errno means something only when llSize is negative. For a table that is merely too
        // large it is left over from an earlier call, so the cause line is not printed.
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Read image file failed. BinFile:%s\n", pszBinFile);
        if (llSize < 0) {
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot stat %s: %s\n", pszBinFile, strerror(iErr));
        }
        ULOG_ECHO(LOG_MOD_UPDATE, "sub image table of %lu entries does not fit in %lld bytes.\n",
                  (unsigned long)ulCount, (long long)llSize);
        return nullptr;
    }

    auto *pstTable = static_cast<FILE_STRUCT_S *>(calloc(ulCount, sizeof(FILE_STRUCT_S)));
    if (pstTable == nullptr) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "malloc pstFileStruct failed.\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot allocate %lu entries for the table of %s: %s\n",
                       (unsigned long)ulCount, pszBinFile, strerror(iErr));
        return nullptr;
    }
    // From here on an early return frees the table, including one that is only partly filled;
    // Release at the end hands it to the caller.
    HeapGuard<FILE_STRUCT_S> guard(pstTable);

    // Read in slices so the raw bytes never need a second table-sized block.
    unsigned char aucRaw[PKG_ENTRY_LEN * 32];
    uint32_t ulDone = 0;
    while (ulDone < ulCount) {
        uint32_t ulSlice = ulCount - ulDone;
        if (ulSlice > 32) {
            ulSlice = 32;
        }
        size_t len = (size_t)ulSlice * PKG_ENTRY_LEN;
        // The position is worked out in 64 bits from the entries already done: 70 entries are read
        // as 32, 32 and 6, starting at entries 0, 32 and 64.
        uint64_t ullAt = PKG_TABLE_OFFSET + (uint64_t)ulDone * PKG_ENTRY_LEN;
        ssize_t got = COMM_PreadFull(fd, aucRaw, len, ullAt);
        if (got != (ssize_t)len) {
            int iErr = errno;
            ULOG_ECHO(LOG_MOD_UPDATE, "Read image file failed.\n");
            ReadCause(pszBinFile, got, iErr, len, ullAt);
            return nullptr;
        }
        for (uint32_t i = 0; i < ulSlice; i++) {
            PKG_GetEntry(aucRaw + (size_t)i * PKG_ENTRY_LEN, &pstTable[ulDone + i]);
        }
        ulDone += ulSlice;
    }
    *pulCount = ulCount;
    return guard.Release();
}

FILE_STRUCT_S *UPDATE_GetFileStruct(const char *pszBinFile)
{
    // Cleared before the open, so a package that cannot be opened does not leave the previous
    // count beside a null table. A failure in PKG_ReadTable gives 0 as well, through ulCount.
    g_ulSubImageCount = 0;
    FdGuard fd(open(pszBinFile, O_RDONLY));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Get patifition failed. BinFile:%s\n", pszBinFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return nullptr;
    }
    uint32_t ulCount = 0;
    FILE_STRUCT_S *pstTable = PKG_ReadTable(fd.Get(), pszBinFile, &ulCount);
    g_ulSubImageCount = ulCount;
    return pstTable;
}

// The result points into pstTable and lives only as long as it does. A negative llFileSize skips
// the test against the package end, leaving only the index checked.
const FILE_STRUCT_S *PKG_TableEntry(const FILE_STRUCT_S *pstTable, uint32_t ulCount, uint32_t ulIndex,
                                    int64_t llFileSize)
{
    if (pstTable == nullptr || ulIndex >= ulCount) {
        ULOG_ECHO(LOG_MOD_UPDATE, "sub image %lu is not in the table (%lu entries).\n", (unsigned long)ulIndex,
                  (unsigned long)ulCount);
        return nullptr;
    }
    const FILE_STRUCT_S *pst = &pstTable[ulIndex];
    // Added in 64 bits, because offset 0xFFFFF000 with length 0x2000 would wrap to 0x1000 in 32
    // bits and pass. A sub-image that ends exactly at the package end is accepted.
    if (llFileSize >= 0 && (uint64_t)pst->FileOffset + pst->FileLength > (uint64_t)llFileSize) {
        ULOG_ECHO(LOG_MOD_UPDATE, "sub image %lu (%s) at %lu, %lu bytes, lies beyond the package end %lld.\n",
                  (unsigned long)ulIndex, pst->FileName, (unsigned long)pst->FileOffset,
                  (unsigned long)pst->FileLength, (long long)llFileSize);
        return nullptr;
    }
    return pst;
}

// Keeps what stands before the first PKG_BIN_NAME in the path, with its trailing slash, so a
// package directly under /tmp gives "/tmp/". szDir must hold 512 bytes and is left alone on
// failure.
int UPDATE_GetBinDir(const char *pszBinFile, char *szDir)
{
    const char *pszAt = strstr(pszBinFile, PKG_BIN_NAME);
    if (pszAt == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update invalid bin file %s (no %s).\n", pszBinFile, PKG_BIN_NAME);
        return -1;
    }
    size_t n = (size_t)(pszAt - pszBinFile);
    // At most 511 characters fit beside the terminator.
    if (n >= 512) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update invalid bin file %s (unexpected size %u, max %u).\n", pszBinFile,
                  (unsigned)n, 511u);
        return -1;
    }
    // The bare file name has no directory part, and an empty text would not name the current
    // directory.
    if (n == 0) {
        COMM_StrCopy(szDir, 512, ".");
    } else {
        memcpy(szDir, pszBinFile, n);
        szDir[n] = '\0';
    }
    return 0;
}

const char *UPDATE_GetInstallName(uint32_t ulTypeBit)
{
    // The position in this list is the bit number, so a name put in the middle would shift all
    // those after it.
    static const char *const s_apszNames[] = {
        "uImage.bin",  "Program.bin",     "Uboot.bin",       "Config.bin",
        "Bootlog.bin", "Activex.bin",     "Update.bin",      "Oem.bin",
        "SlaveUboot.bin", "SlaveKernel.bin", "SlaveProgram.bin", "TvConfig.bin",
    };
    for (uint32_t i = 0; i < sizeof(s_apszNames) / sizeof(s_apszNames[0]); i++) {
        // Only a value with exactly one bit set can match: 4 is 1 << 2 and gives "Uboot.bin",
        // while 0, 3 or a bit past the list gives nullptr, for which the installer's callers put
        // "Unknown.bin".
        if (ulTypeBit == (1u << i)) {
            return s_apszNames[i];
        }
    }
    return nullptr;
}
