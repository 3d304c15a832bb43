#include "base/elf_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fileio.h"
#include "build_config.h"
#include "base/guard.h"

namespace {

const uint16_t ELF_ET_EXEC = 2;
const uint16_t ELF_ET_DYN = 3;
const uint16_t ELF_EM_ARM = 40;
// ARM e_flags: the EABI version and the float calling convention.
const uint32_t ELF_ARM_EABIMASK = 0xFF000000u;
const uint32_t ELF_ARM_ABI_FLOAT_SOFT = 0x200u;
const uint32_t ELF_ARM_ABI_FLOAT_HARD = 0x400u;

// Puts the value together byte by byte, so neither the alignment of p nor this machine's own byte
// order matters. The bytes 00 28 give 40 with ucData 2, and 28 00 give 40 with ucData 1.
uint16_t Get16(const unsigned char *p, uint8_t ucData)
{
    return (ucData == 2) ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const unsigned char *p, uint8_t ucData)
{
    if (ucData == 2) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Null for a number not listed here; COMM_ElfDescribe then prints the number itself.
const char *MachineName(uint16_t usMachine)
{
    switch (usMachine) {
    case 3: return "x86";
    case 8: return "MIPS";
    case 20: return "PowerPC";
    case 21: return "PowerPC64";
    case 40: return "ARM";
    case 62: return "x86-64";
    case 183: return "AArch64";
    case 243: return "RISC-V";
    default: return nullptr;
    }
}

}  // namespace

COMM_ELF_ID_S COMM_ElfOwnId()
{
    COMM_ELF_ID_S stId = {};
    stId.ucClass = (sizeof(void *) == 8) ? 2 : 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    stId.ucData = 2;
#else
    stId.ucData = 1;
#endif
    // COMM_ElfFits does not look at the type of the own identity; ET_DYN keeps COMM_ElfDescribe
    // from adding a file kind to it.
    stId.usType = ELF_ET_DYN;
#if defined(__x86_64__)
    stId.usMachine = 62;
#elif defined(__i386__)
    stId.usMachine = 3;
#elif defined(__aarch64__)
    stId.usMachine = 183;
#elif defined(__arm__)
    stId.usMachine = ELF_EM_ARM;
#if defined(__ARM_PCS_VFP)
    // The top byte holds EABI version 5, which COMM_ElfDescribe gets back by masking and shifting
    // right by 24. The comparison in COMM_ElfFits uses the float bits alone.
    stId.ulFlags = 0x05000000u | ELF_ARM_ABI_FLOAT_HARD;
#else
    stId.ulFlags = 0x05000000u | ELF_ARM_ABI_FLOAT_SOFT;
#endif
#elif defined(__mips__)
    stId.usMachine = 8;
#elif defined(__powerpc64__)
    stId.usMachine = 21;
#elif defined(__powerpc__)
    stId.usMachine = 20;
#elif defined(__riscv)
    stId.usMachine = 243;
#else
#error "unknown machine: add its ELF e_machine"
#endif
    return stId;
}

int COMM_ElfParse(const unsigned char *pucHead, size_t len, COMM_ELF_ID_S *pstId)
{
    // Twenty bytes reach just past the machine field at offset 18, and the length is tested first
    // so that memcmp stays inside the buffer.
    if (len < 20 || memcmp(pucHead, "\177ELF", 4) != 0) {
        return -1;
    }
    uint8_t ucClass = pucHead[4];
    uint8_t ucData = pucHead[5];
    // e_flags sits after the entry point and two table offsets, which are
    // 4 or 8 bytes each.
    size_t flagsAt = (ucClass == 2) ? 48 : 36;
    // An unknown class got offset 36 above but is refused here, before anything is read there. A
    // 32-bit header needs at least 40 bytes and a 64-bit one 52. *pstId is written only after this
    // test, so on -1 the caller must not use it.
    if ((ucClass != 1 && ucClass != 2) || (ucData != 1 && ucData != 2) || len < flagsAt + 4) {
        return -1;
    }
    pstId->ucClass = ucClass;
    pstId->ucData = ucData;
    pstId->usType = Get16(pucHead + 16, ucData);
    pstId->usMachine = Get16(pucHead + 18, ucData);
    pstId->ulFlags = Get32(pucHead + flagsAt, ucData);
    return 0;
}

bool COMM_ElfFits(const COMM_ELF_ID_S &stFile, const COMM_ELF_ID_S &stOwn)
{
    if (stFile.ucClass != stOwn.ucClass || stFile.ucData != stOwn.ucData || stFile.usMachine != stOwn.usMachine ||
        (stFile.usType != ELF_ET_EXEC && stFile.usType != ELF_ET_DYN)) {
        return false;
    }
    if (stFile.usMachine == ELF_EM_ARM) {
        // A soft-float program looks for another dynamic loader and passes
        // floating-point values in other registers.
        uint32_t ulMask = ELF_ARM_ABI_FLOAT_SOFT | ELF_ARM_ABI_FLOAT_HARD;
        uint32_t ulFile = stFile.ulFlags & ulMask;
        uint32_t ulOwn = stOwn.ulFlags & ulMask;
        // A file that states no float convention is let through; only two stated and different
        // ones clash. On a hard-float build (0x400) a file with 0x200 is refused and one with 0
        // passes.
        if (ulFile != 0 && ulOwn != 0 && ulFile != ulOwn) {
            return false;
        }
    }
    return true;
}

void COMM_ElfDescribe(const COMM_ELF_ID_S &stId, char *szOut, size_t size)
{
    char szMachine[24];
    const char *pszName = MachineName(stId.usMachine);
    if (pszName != nullptr) {
        snprintf(szMachine, sizeof(szMachine), "%s", pszName);
    } else {
        snprintf(szMachine, sizeof(szMachine), "machine %u", static_cast<unsigned>(stId.usMachine));
    }
    char szArm[32] = "";
    // The flag bits are read this way for ARM only, as their meaning depends on the machine; for
    // others szArm stays empty.
    if (stId.usMachine == ELF_EM_ARM) {
        unsigned uEabi = (stId.ulFlags & ELF_ARM_EABIMASK) >> 24;
        const char *pszFloat = (stId.ulFlags & ELF_ARM_ABI_FLOAT_HARD) != 0   ? " hard-float"
                               : (stId.ulFlags & ELF_ARM_ABI_FLOAT_SOFT) != 0 ? " soft-float"
                                                                              : "";
        if (uEabi != 0) {
            snprintf(szArm, sizeof(szArm), " EABI%u%s", uEabi, pszFloat);
        } else {
            snprintf(szArm, sizeof(szArm), "%s", pszFloat);
        }
    }
    // Executables and position-independent ones (ET_DYN) are programs; the
    // other kinds are named.
    const char *pszType = (stId.usType == ELF_ET_EXEC || stId.usType == ELF_ET_DYN) ? ""
                          : (stId.usType == 1)                                     ? " relocatable object"
                          : (stId.usType == 4)                                     ? " core file"
                                                                                   : " file of unknown type";
    snprintf(szOut, size, "ELF%d %s%s %s%s", stId.ucClass == 2 ? 64 : 32, szMachine, szArm,
             stId.ucData == 2 ? "big-endian" : "little-endian", pszType);
}

int COMM_ProgramRunsHere(const unsigned char *pucHead, size_t len, char *szWhy, size_t size)
{
    // Clears the reason first, so that a result of 0 leaves an empty string. A size of 0 means
    // there is no byte to write.
    if (size > 0) {
        szWhy[0] = '\0';
    }
    if (len >= 2 && pucHead[0] == '#' && pucHead[1] == '!') {
        return 0;
    }
    COMM_ELF_ID_S stId;
    if (COMM_ElfParse(pucHead, len, &stId) == 0) {
        COMM_ELF_ID_S stOwn = COMM_ElfOwnId();
        if (COMM_ElfFits(stId, stOwn)) {
            return 0;
        }
        char szFile[96];
        char szSelf[96];
        COMM_ElfDescribe(stId, szFile, sizeof(szFile));
        COMM_ElfDescribe(stOwn, szSelf, sizeof(szSelf));
        snprintf(szWhy, size, "%s (this machine runs %s)", szFile, szSelf);
        return -1;
    }
    // From here on the bytes are no usable ELF header, and the cases run from the most specific
    // reason to the general one.
    if (len == 0) {
        snprintf(szWhy, size, "an empty file");
    } else if (len >= 4 && memcmp(pucHead, "\177ELF", 4) == 0) {
        // The magic is right but COMM_ElfParse refused the rest: too few bytes for the class, or
        // an unknown class or byte order.
        snprintf(szWhy, size, "a damaged ELF header (%zu bytes)", len);
    } else {
        // The first bytes, printable ones as they are, the others as "\xNN".
        char szStart[64] = "";
        size_t n = 0;
        // One byte takes at most four characters ("\x00"), so n + 5 < 64 leaves room for it and
        // the terminator. No snprintf is cut, and n, the sum of their results, stays the true
        // length. Quotes and backslashes are escaped too, which keeps the quoted text unambiguous.
        for (size_t i = 0; i < len && i < 8 && n + 5 < sizeof(szStart); i++) {
            unsigned char c = pucHead[i];
            n += static_cast<size_t>((c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
                                         ? snprintf(szStart + n, sizeof(szStart) - n, "%c", c)
                                         : snprintf(szStart + n, sizeof(szStart) - n, "\\x%02x", c));
        }
        snprintf(szWhy, size, "neither an ELF program nor a \"#!\" script (it starts \"%s\")", szStart);
    }
    return -1;
}

int COMM_FdRunsHere(int fd, char *szWhy, size_t size)
{
    if (size > 0) {
        szWhy[0] = '\0';
    }
    unsigned char aucHead[COMM_ELF_HEAD_LEN];
    ssize_t n = COMM_PreadFull(fd, aucHead, sizeof(aucHead), 0);
    if (n < 0) {
        return 0;
    }
    return COMM_ProgramRunsHere(aucHead, static_cast<size_t>(n), szWhy, size);
}

namespace {

const uint32_t ELF_PT_NOTE = 4;
// Bounds for what a program of ours holds, so that a damaged header cannot
// make the reader walk far.
const uint32_t NOTE_MAX_PHNUM = 256;
const uint64_t NOTE_MAX_SEGMENT = 65536;

uint64_t Get64(const unsigned char *p, uint8_t ucData)
{
    uint64_t a = Get32(p, ucData);
    uint64_t b = Get32(p + 4, ucData);
    return (ucData == 2) ? ((a << 32) | b) : ((b << 32) | a);
}

bool ReadExact(COMM_ELF_READ_PF pfRead, void *pCtx, uint64_t ullSize, uint64_t off, void *pBuf, size_t len)
{
    if (off > ullSize || len > ullSize - off) {
        return false;
    }
    return pfRead(pCtx, off, pBuf, len) == static_cast<long>(len);
}

// The notes of one segment: 0 found, 1 not there.
int FindBoardNote(const unsigned char *pucSeg, size_t len, uint64_t ullAlign, uint8_t ucData,
                  COMM_BOARD_KEYS_S *pstKeys)
{
    const size_t align = (ullAlign == 8) ? 8 : 4;
    const size_t ownerLen = sizeof(COMM_BOARD_NOTE_OWNER);  // with its NUL
    size_t at = 0;
    while (len - at >= 12) {
        uint32_t ulNameSz = Get32(pucSeg + at, ucData);
        uint32_t ulDescSz = Get32(pucSeg + at + 4, ucData);
        uint32_t ulType = Get32(pucSeg + at + 8, ucData);
        at += 12;
        size_t nameRound = (static_cast<size_t>(ulNameSz) + align - 1) / align * align;
        size_t descRound = (static_cast<size_t>(ulDescSz) + align - 1) / align * align;
        if (ulNameSz > len - at || nameRound > len - at || ulDescSz > len - at - nameRound) {
            return 1;
        }
        if (ulType == COMM_BOARD_NOTE_TYPE && ulNameSz == ownerLen && ulDescSz >= 8 &&
            memcmp(pucSeg + at, COMM_BOARD_NOTE_OWNER, ownerLen) == 0) {
            pstKeys->ulProfile = Get32(pucSeg + at + nameRound, ucData);
            pstKeys->ulLayout = Get32(pucSeg + at + nameRound + 4, ucData);
            return 0;
        }
        if (descRound > len - at - nameRound) {
            return 1;
        }
        at += nameRound + descRound;
    }
    return 1;
}

struct MEM_READ_S {
    const unsigned char *puc;
    size_t len;
};

long ReadMem(void *pCtx, uint64_t off, void *pBuf, size_t len)
{
    const MEM_READ_S *pst = static_cast<const MEM_READ_S *>(pCtx);
    if (off > pst->len) {
        return -1;
    }
    size_t n = std::min(len, pst->len - static_cast<size_t>(off));
    memcpy(pBuf, pst->puc + off, n);
    return static_cast<long>(n);
}

struct FD_READ_S {
    int fd;
    uint64_t base;
};

long ReadFd(void *pCtx, uint64_t off, void *pBuf, size_t len)
{
    const FD_READ_S *pst = static_cast<const FD_READ_S *>(pCtx);
    ssize_t n = COMM_PreadFull(pst->fd, pBuf, len, static_cast<off_t>(pst->base + off));
    return (n < 0) ? -1 : static_cast<long>(n);
}

}  // namespace

int COMM_ElfBoardNote(COMM_ELF_READ_PF pfRead, void *pCtx, uint64_t ullSize, COMM_BOARD_KEYS_S *pstKeys)
{
    unsigned char aucHead[COMM_ELF_HEAD_LEN];
    size_t headLen = static_cast<size_t>(std::min<uint64_t>(ullSize, sizeof(aucHead)));
    if (pfRead(pCtx, 0, aucHead, headLen) != static_cast<long>(headLen)) {
        return -1;
    }
    COMM_ELF_ID_S stId;
    if (COMM_ElfParse(aucHead, headLen, &stId) != 0) {
        return 1;
    }
    const bool b64 = (stId.ucClass == 2);
    const uint8_t d = stId.ucData;
    uint64_t ullPhOff = b64 ? Get64(aucHead + 32, d) : Get32(aucHead + 28, d);
    uint16_t usPhEnt = Get16(aucHead + (b64 ? 54 : 42), d);
    uint16_t usPhNum = Get16(aucHead + (b64 ? 56 : 44), d);
    if (usPhEnt < (b64 ? 56 : 32) || usPhNum > NOTE_MAX_PHNUM) {
        return 1;
    }
    for (uint16_t i = 0; i < usPhNum; i++) {
        unsigned char aucPh[64];
        if (!ReadExact(pfRead, pCtx, ullSize, ullPhOff + static_cast<uint64_t>(i) * usPhEnt, aucPh,
                       b64 ? 56 : 32)) {
            return 1;
        }
        if (Get32(aucPh, d) != ELF_PT_NOTE) {
            continue;
        }
        uint64_t ullOff = b64 ? Get64(aucPh + 8, d) : Get32(aucPh + 4, d);
        uint64_t ullFileSz = b64 ? Get64(aucPh + 32, d) : Get32(aucPh + 16, d);
        uint64_t ullAlign = b64 ? Get64(aucPh + 48, d) : Get32(aucPh + 28, d);
        if (ullFileSz == 0 || ullFileSz > NOTE_MAX_SEGMENT) {
            continue;
        }
        std::vector<unsigned char> seg(static_cast<size_t>(ullFileSz));
        if (!ReadExact(pfRead, pCtx, ullSize, ullOff, seg.data(), seg.size())) {
            continue;
        }
        if (FindBoardNote(seg.data(), seg.size(), ullAlign, d, pstKeys) == 0) {
            return 0;
        }
    }
    return 1;
}

int COMM_ElfBoardNoteMem(const unsigned char *pucData, size_t len, COMM_BOARD_KEYS_S *pstKeys)
{
    MEM_READ_S st = {pucData, len};
    return COMM_ElfBoardNote(ReadMem, &st, len, pstKeys);
}

int COMM_ElfBoardNoteFd(int fd, uint64_t off, uint64_t len, COMM_BOARD_KEYS_S *pstKeys)
{
    FD_READ_S st = {fd, off};
    return COMM_ElfBoardNote(ReadFd, &st, len, pstKeys);
}

bool COMM_BoardKeysFit(int iFound, const COMM_BOARD_KEYS_S &stKeys)
{
    return iFound != 0 || (stKeys.ulProfile == static_cast<uint32_t>(UPDATE_PROFILE_KEY) &&
                           stKeys.ulLayout == static_cast<uint32_t>(UPDATE_LAYOUT_KEY));
}

bool COMM_FdBoardFits(int fd, COMM_BOARD_KEYS_S *pstKeys)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return true;
    }
    return COMM_BoardKeysFit(COMM_ElfBoardNoteFd(fd, 0, static_cast<uint64_t>(st.st_size), pstKeys), *pstKeys);
}
