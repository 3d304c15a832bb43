#include "base/elf_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"

namespace {

const uint16_t ELF_ET_EXEC = 2;
const uint16_t ELF_ET_DYN = 3;
const uint16_t ELF_EM_ARM = 40;
// ARM e_flags: the EABI version and the float calling convention.
const uint32_t ELF_ARM_EABIMASK = 0xFF000000u;
const uint32_t ELF_ARM_ABI_FLOAT_SOFT = 0x200u;
const uint32_t ELF_ARM_ABI_FLOAT_HARD = 0x400u;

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
    if (len < 20 || memcmp(pucHead, "\177ELF", 4) != 0) {
        return -1;
    }
    uint8_t ucClass = pucHead[4];
    uint8_t ucData = pucHead[5];
    // e_flags sits after the entry point and two table offsets, which are
    // 4 or 8 bytes each.
    size_t flagsAt = (ucClass == 2) ? 48 : 36;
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
    if (len == 0) {
        snprintf(szWhy, size, "an empty file");
    } else if (len >= 4 && memcmp(pucHead, "\177ELF", 4) == 0) {
        snprintf(szWhy, size, "a damaged ELF header (%zu bytes)", len);
    } else {
        // The first bytes, printable ones as they are, the others as "\xNN".
        char szStart[64] = "";
        size_t n = 0;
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
