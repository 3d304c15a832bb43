// The flash_eraseall applet's per-block decisions, kept apart for its tests.
#pragma once
#include <cstddef>
#include <cstdint>

enum FLASHERASE_STEP_E {
    FLASHERASE_ERASE = 0,       // good block (or no check): erase it
    FLASHERASE_SKIP = 1,        // bad block: report and skip
    FLASHERASE_NO_CHECK = 2,    // check unsupported on NAND: fatal
    FLASHERASE_CHECK_ERROR = 3  // the check failed otherwise: fatal
};

// What to do with a block, given the bad-block query's result and errno.
// Clears *pbCheck for good when the driver does not support the query.
FLASHERASE_STEP_E FLASHERASEALL_Classify(int iRet, int iErrno, bool bNand, bool *pbCheck);

// "\rErasing %u Kibyte @ %x - %2u%% complete." into buf; the percentage is
// formed in 64-bit arithmetic.
int FLASHERASEALL_FormatProgress(char *pszBuf, size_t size, uint32_t ulEraseSize, uint32_t ulOffset,
                                 uint32_t ulDevSize);
