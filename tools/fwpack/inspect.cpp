// fwpack inspect: prints a package and checks its CRC and signature.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/guard.h"
#include "common/text.h"
#include "fwpack.h"
#include "package/digest.h"
#include "common/fileio.h"
#include "package/format.h"
#include "package/integrity.h"
#include "package/layout.h"

namespace {

// Text of a block up to its first NUL; *pbTerminated tells whether it had one.
std::string BlockText(const unsigned char *p, size_t len, bool *pbTerminated)
{
    size_t n = strnlen(reinterpret_cast<const char *>(p), len);
    *pbTerminated = n < len;
    return std::string(reinterpret_cast<const char *>(p), n);
}

std::vector<std::string> Split(const std::string &s, char sep, bool *pbTrailing)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            *pbTrailing = false;
            if (start < s.size()) {
                out.push_back(s.substr(start));
            } else {
                *pbTrailing = true;
            }
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool ParseCrc(const std::string &text, uint32_t *pul)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *pul = (uint32_t)v;
    return true;
}

}  // namespace

int FWPACK_Inspect(int argc, char **argv)
{
    const char *pszPkg = nullptr;
    const char *pszKey = nullptr;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
            pszKey = argv[++i];
        } else if (pszPkg == nullptr && argv[i][0] != '-') {
            pszPkg = argv[i];
        } else {
            return FWPACK_Error("usage: fwpack inspect PACKAGE [-k PUBLIC_KEY]");
        }
    }
    if (pszPkg == nullptr) {
        return FWPACK_Error("usage: fwpack inspect PACKAGE [-k PUBLIC_KEY]");
    }
    FdGuard fd(open(pszPkg, O_RDONLY));
    if (!fd.Ok()) {
        return FWPACK_Error("cannot open package '%s': %s", pszPkg, strerror(errno));
    }
    int64_t size = COMM_FileSize(fd.Get());
    unsigned char front[PKG_TABLE_OFFSET] = {};
    ssize_t got = COMM_PreadFull(fd.Get(), front, sizeof(front), 0);
    if (got < 0) {
        return FWPACK_Error("cannot read package '%s'", pszPkg);
    }
    printf("package    %s (%lld bytes)\n", pszPkg, (long long)size);
    int failures = 0;
#define FAIL(...)            \
    do {                     \
        printf(__VA_ARGS__); \
        failures++;          \
    } while (0)
    if (got < (ssize_t)sizeof(front)) {
        FAIL("FAIL       the package is cut short: %lld bytes, the front blocks and count need 2052\n", (long long)got);
    }

    bool terminated = false, trailing = false;
    std::string head = BlockText(front + PKG_HEAD_OFFSET, PKG_HEAD_LEN, &terminated);
    printf("head       \"%s\"\n", head.c_str());
    if (!terminated) {
        FAIL("FAIL       head text has no terminating NUL in its %u bytes\n", (unsigned)PKG_HEAD_LEN);
    }
    std::vector<std::string> fields = Split(head, '$', &trailing);
    static const char *const s_apszNames[] = {"InnerVersion", "(not used)", "PubVersion",
                                              "Crc",          "(key text)", "EncryptFlag"};
    if (head.find('$') == std::string::npos) {
        FAIL("FAIL       head text has no '$' field separator\n");
    } else {
        for (size_t i = 0; i < fields.size() && i < 6; i++) {
            printf("  %zu %-12s %s\n", i, s_apszNames[i], fields[i].c_str());
        }
        if (fields.size() < 6 || !trailing) {
            FAIL("FAIL       head text needs six fields each ended by '$'\n");
        }
    }

    std::string compat = BlockText(front + PKG_COMPAT_OFFSET, PKG_COMPAT_LEN, &terminated);
    std::vector<std::string> boards = Split(compat, '$', &trailing);
    printf("boards    ");
    for (const auto &b : boards) {
        printf(" %s", b.c_str());
    }
    printf("\n");
    if (!terminated) {
        FAIL("FAIL       board list has no terminating NUL in its %u bytes\n", (unsigned)PKG_COMPAT_LEN);
    }

    uint32_t count = COMM_GetLe32(front + PKG_COUNT_OFFSET);
    if (got == (ssize_t)sizeof(front)) {
        printf("table      %u entries\n", count);
        if (count == 0 || !PKG_TableFits(count, size)) {
            FAIL("FAIL       a table of %u entries does not fit in the package\n", count);
        } else {
            printf("  idx name                             length     offset      flash\n");
            unsigned char raw[PKG_ENTRY_LEN];
            for (uint32_t i = 0; i < count; i++) {
                FILE_STRUCT_S e;
                if (COMM_PreadFull(fd.Get(), raw, sizeof(raw), PKG_TABLE_OFFSET + (uint64_t)i * PKG_ENTRY_LEN) !=
                    (ssize_t)sizeof(raw)) {
                    FAIL("FAIL       table entry %u cannot be read\n", i);
                    break;
                }
                PKG_GetEntry(raw, &e);
                if (e.FileLength == 0 && e.FileName[0] == '\0') {
                    continue;
                }
                printf("  %3u %-28s %10u 0x%08x 0x%08x\n", i, e.FileName, e.FileLength, e.FileOffset, e.FlashOffset);
                if ((uint64_t)e.FileOffset + e.FileLength > (uint64_t)size) {
                    FAIL("FAIL       entry %u lies beyond the end of the package\n", i);
                }
            }
        }
    }

    uint32_t headCrc = 0, crc = 0;
    if (UPDATE_CountCrc(fd.Get(), &crc) != 0) {
        FAIL("FAIL       the CRC cannot be computed\n");
    } else if (fields.size() < 4 || !ParseCrc(fields[3], &headCrc)) {
        printf("crc        %u (0x%08x) from offset 4096\n", crc, crc);
        FAIL("FAIL       the head's CRC field '%s' is not a decimal number\n", fields.size() > 3 ? fields[3].c_str() : "");
    } else if (crc != headCrc) {
        printf("crc        %u (0x%08x) from offset 4096\n", crc, crc);
        FAIL("FAIL       CRC does not match the head's %s\n", fields[3].c_str());
    } else {
        printf("crc        %u (0x%08x) from offset 4096: matches the head\n", crc, crc);
    }

    bool unsigned_ = true;
    for (size_t i = PKG_DIGSIG_OFFSET; i < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN; i++) {
        unsigned_ = unsigned_ && front[i] == 0;
    }
    if (pszKey == nullptr) {
        printf("signature  %s, not checked (no public key given)\n", unsigned_ ? "none" : "present");
    } else {
        char headDigest[PKG_DIGEST_LEN + 1] = {};
        unsigned char digest[PKG_DIGEST_LEN];
        if (access(pszKey, R_OK) != 0) {
            return FWPACK_Error("cannot open public key '%s': %s", pszKey, strerror(errno));
        }
        if (unsigned_) {
            FAIL("FAIL       the package carries no signature\n");
        } else if (PKG_DecryptDigSigKey(pszKey, front + PKG_DIGSIG_OFFSET, headDigest) != 0) {
            FAIL("FAIL       signature was not made with the key %s\n", pszKey);
        } else if (PKG_CountDigest(fd.Get(), true, digest) != 0) {
            FAIL("FAIL       the digest cannot be computed\n");
        } else if (memcmp(digest, headDigest, PKG_DIGEST_LEN) != 0) {
            FAIL("FAIL       signature does not match the package digest (package changed after signing)\n");
        } else {
            printf("signature  good (key %s)\n", pszKey);
        }
    }
#undef FAIL
    if (failures != 0) {
        printf("%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
