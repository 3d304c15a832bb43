/*
 * Turns write jobs into command text and decides which NAND command or which form of dd suits an
 * image; nothing is run here and no device is opened. The erase, flashcp and NAND builders put
 * names in unquoted, so they refuse a name with a blank. The dd and mmcwrite builders quote names
 * for the shell instead. Callers first ask a planning function, then pass its answer or the
 * matching sizes to a builder, and must use the buffer only when the builder returned 0.
 */
#include "flash/writer_cmd.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"

// A name the command splitter keeps as one word.
static bool IsOneWord(const char *pszName)
{
    // The null test has to come first, because the other two read the string.
    return pszName != nullptr && *pszName != '\0' && strpbrk(pszName, " \t") == nullptr;
}

// snprintf returns the length the whole text needs without its terminator, so a length equal to
// the size is already cut: 8 bytes hold 7 characters.
static int Finish(int iLen, size_t size)
{
    return (iLen >= 0 && static_cast<size_t>(iLen) < size) ? 0 : -1;
}

int WRITER_FmtErase(char *pszBuf, size_t size, const char *pszTool, const char *pszDevice)
{
    // Emptied before the name check, so a refused name leaves no older command in the buffer. The
    // buffer needs at least one byte.
    pszBuf[0] = '\0';
    if (!IsOneWord(pszDevice)) {
        return -1;
    }
    return Finish(snprintf(pszBuf, size, "%s flash_eraseall %s", pszTool, pszDevice), size);
}

int WRITER_FmtFlashcp(char *pszBuf, size_t size, const char *pszTool, uint32_t ulFileOffset, uint32_t ulLength,
                      uint32_t ulFlashOffset, const char *pszFile, const char *pszDevice)
{
    pszBuf[0] = '\0';
    if (!IsOneWord(pszFile) || !IsOneWord(pszDevice)) {
        return -1;
    }
    return Finish(snprintf(pszBuf, size, "%s flashcp -g %lu -l %lu -o %lu %s %s", pszTool,
                           static_cast<unsigned long>(ulFileOffset), static_cast<unsigned long>(ulLength),
                           static_cast<unsigned long>(ulFlashOffset), pszFile, pszDevice),
                  size);
}

// The configuration is decided first, whatever else holds. The boot commands apply only when none
// of the four file systems is reported: a boot loader then gets WRITER_NAND_MBOOT, but with
// bSquashfs set it falls through to WRITER_NAND_WRITE_P. Only a program partition under yaffs2
// gets -o.
WRITER_NAND_E WRITER_PlanNandInstall(const WRITER_FACTS_S &stFacts, const WRITER_ROLE_S &stRole)
{
    bool bAnyFs = stFacts.bYaffs2 || stFacts.bJffs2 || stFacts.bSquashfs || stFacts.bExt4;
    bool bProgramType = stFacts.bYaffs2 && stRole.bProgram;
    bool bBootType = !bAnyFs && (stRole.bUboot || stRole.bTvConfig);
    if (stRole.bConfig) {
        // Ext4 is left out on purpose of this test alone: with only bExt4 set, the runtime
        // directory is emptied and no partition is erased.
        bool bFlashFs = stFacts.bYaffs2 || stFacts.bJffs2 || stFacts.bSquashfs;
        return (stFacts.bUbiRuntime || !bFlashFs) ? WRITER_NAND_EMPTY_RUNTIME : WRITER_NAND_ERASE_ONLY;
    }
    if (bBootType && stRole.bUboot) {
        return WRITER_NAND_MBOOT;
    }
    if (bBootType && stRole.bTvConfig) {
        return WRITER_NAND_UBIUPDATEVOL;
    }
    return bProgramType ? WRITER_NAND_WRITE_O : WRITER_NAND_WRITE_P;
}

// Takes no facts, so a program partition gets -o whatever file system is in use, and the mboot and
// UBI commands are never chosen.
WRITER_NAND_E WRITER_PlanNandImage(const WRITER_ROLE_S &stRole)
{
    if (stRole.bConfig) {
        return WRITER_NAND_ERASE_ONLY;
    }
    return stRole.bProgram ? WRITER_NAND_WRITE_O : WRITER_NAND_WRITE_P;
}

int WRITER_FmtNand(char *pszBuf, size_t size, WRITER_NAND_E enCmd, const char *pszDevice, uint32_t ulFileOffset,
                   uint32_t ulLength, const char *pszFile)
{
    pszBuf[0] = '\0';
    unsigned long ulOff = ulFileOffset;
    unsigned long ulLen = ulLength;
    if (!IsOneWord(pszFile)) {
        return -1;
    }
    switch (enCmd) {
    case WRITER_NAND_MBOOT:
        // Neither this command nor the UBI one uses pszDevice, so it is checked only for the
        // nandwrite forms.
        return Finish(snprintf(pszBuf, size, WRITER_NANDWRITE_MBOOT " -g %lu -l %lu -m %s", ulOff, ulLen, pszFile),
                      size);
    case WRITER_NAND_UBIUPDATEVOL:
        return Finish(snprintf(pszBuf, size, WRITER_UBIUPDATEVOL " " WRITER_UBI_VOLUME " --skip %lu -s %lu %s", ulOff,
                               ulLen, pszFile),
                      size);
    case WRITER_NAND_WRITE_O:
    case WRITER_NAND_WRITE_P:
        if (!IsOneWord(pszDevice)) {
            return -1;
        }
        return Finish(snprintf(pszBuf, size, WRITER_NANDWRITE " %s %s -g %lu -l %lu -m %s",
                               (enCmd == WRITER_NAND_WRITE_O) ? "-o" : "-p", pszDevice, ulOff, ulLen, pszFile),
                      size);
    // The erase and empty choices have no programming command, so they end here with an empty
    // buffer.
    default:
        return -1;
    }
}

// Rounds down: 0x280000 bytes give 2 units, and anything below 1 MiB gives 0.
uint32_t WRITER_DdCount(int32_t iPartSize)
{
    // The low 32 bits of a partition size: read unsigned, so a partition of
    // 2 GiB or more is not taken for a negative one.
    return static_cast<uint32_t>(iPartSize) / WRITER_DD_UNIT;
}

// The dd line of the eMMC writes: COUNT units of 1 MiB, or COUNT bytes when
// the input flags ask for count_bytes. conv=fsync: dd ends only once the
// data is on the card (its cache flushed too) and fails when the card
// refused any of it; without it dd ends with the data in the page cache, and
// the "sync" that follows reports no write error, so a partition the card
// never took would count as written.
static int FmtDdLine(char *pszBuf, size_t size, const char *pszFile, const char *pszTarget, unsigned long ulCount,
                     uint32_t ulFileOffset, const char *pszInputFlags)
{
    pszBuf[0] = '\0';
    char szFile[WRITER_SHELL_BUF];
    char szTarget[WRITER_SHELL_BUF];
    if (COMM_ShellQuote(pszFile, szFile, sizeof(szFile)) != 0 ||
        COMM_ShellQuote(pszTarget, szTarget, sizeof(szTarget)) != 0) {
        return -1;
    }
    // skip is a byte count only because both callers pass skip_bytes; without that flag dd would
    // take it in units of 1 MiB.
    int iRet = Finish(snprintf(pszBuf, size, "dd if=%s of=%s bs=1M count=%lu skip=%lu iflag=%s conv=fsync", szFile,
                               szTarget, ulCount, static_cast<unsigned long>(ulFileOffset), pszInputFlags),
                      size);
    if (iRet != 0) {
        pszBuf[0] = '\0';  // a cut command never reaches the shell
    }
    return iRet;
}

int WRITER_FmtDd(char *pszBuf, size_t size, const char *pszFile, const char *pszTarget, int32_t iPartSize,
                 uint32_t ulFileOffset)
{
    return FmtDdLine(pszBuf, size, pszFile, pszTarget, static_cast<unsigned long>(WRITER_DdCount(iPartSize)),
                     ulFileOffset, "skip_bytes");
}

int WRITER_FmtDdExact(char *pszBuf, size_t size, const char *pszFile, const char *pszTarget, uint32_t ulLength,
                      uint32_t ulFileOffset)
{
    return FmtDdLine(pszBuf, size, pszFile, pszTarget, static_cast<unsigned long>(ulLength), ulFileOffset,
                     "skip_bytes,count_bytes");
}

// Take a partition size of 0x280000 on an unbounded target, where the whole MiB cover 0x200000. An
// image of 0x180000 gets WRITER_DD_WHOLE_MIB, one of 0x240000 would be cut and gets
// WRITER_DD_EXACT, and one of 0x290000 is too big.
WRITER_DD_E WRITER_PlanDd(int32_t iPartSize, uint64_t ullTargetSize, uint32_t ulLength)
{
    uint64_t ullPart = static_cast<uint32_t>(iPartSize);
    uint64_t ullLimit = (ullTargetSize < ullPart) ? ullTargetSize : ullPart;
    if (ulLength > ullLimit) {
        return WRITER_DD_TOO_BIG;
    }
    uint64_t ullWhole = static_cast<uint64_t>(WRITER_DdCount(iPartSize)) * WRITER_DD_UNIT;
    return (ullWhole >= ulLength && ullWhole <= ullTargetSize) ? WRITER_DD_WHOLE_MIB : WRITER_DD_EXACT;
}

int WRITER_FmtMmcwrite(char *pszBuf, size_t size, const char *pszFile, uint32_t ulFileOffset, uint32_t ulLength,
                       uint32_t ulFlashOffset, int32_t iPartSize)
{
    pszBuf[0] = '\0';
    char szFile[WRITER_SHELL_BUF];
    if (COMM_ShellQuote(pszFile, szFile, sizeof(szFile)) != 0) {
        return -1;
    }
    int iRet = Finish(snprintf(pszBuf, size, WRITER_MMCWRITE " %s 0x%x 0x%x 0x%x 0x%x", szFile, ulFileOffset,
                               ulLength, ulFlashOffset, static_cast<uint32_t>(iPartSize)),
                      size);
    if (iRet != 0) {
        // Empties a cut command, as FmtDdLine does.
        pszBuf[0] = '\0';
    }
    return iRet;
}
