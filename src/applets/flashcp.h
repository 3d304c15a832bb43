// The flashcp applet's option parsing, kept apart for its tests.
#pragma once
#include <cstdint>

struct FLASHCP_OPTS_S {
    uint32_t ulFileOffset;   // -g
    uint32_t ulLength;       // -l, 0 means the whole input file
    uint32_t ulFlashOffset;  // -o
    const char *pszFile;     // first operand, or null
    const char *pszDevice;   // second operand, or null
};

// Parses the options with getopt (":hg:l:o:") from a fresh start. Returns 0,
// or -1 for -h, an unknown option, a missing or malformed number (the caller
// prints the usage text).
int FLASHCP_ParseArgs(int argc, char **argv, FLASHCP_OPTS_S *pstOpts);

// Erase blocks that cover ulLength bytes, in 32-bit arithmetic.
uint32_t FLASHCP_BlockCount(uint32_t ulEraseSize, uint32_t ulLength);
