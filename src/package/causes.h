// The words behind a failed package check: the line a field engineer reads
// in the job log after the check's own message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "package/layout.h"

// Where the package of this table ends: the largest FileOffset +
// FileLength of an entry that has a length, and the PKG_IMAGE_GAP spare
// bytes after it; 0 when no entry has a length.
uint64_t PKG_DeclaredEnd(const FILE_STRUCT_S *pstTable, uint32_t ulCount);

// The package's length against that end, in words.
void PKG_LengthCauseText(uint64_t ullSize, uint64_t ullDeclared, char *szOut, size_t size);

// After a failed CRC check: logs the package's length against the length
// its sub-image table declares. Logs nothing when the file or its table
// cannot be read (the check's own lines say so).
void PKG_LogLengthCause(const char *pszBinFile);

// What a signature field holds that the key of ulKeyLen bytes did not open
// (the whole 512-byte field): nothing at all (an unsigned package), a block
// longer than the key (a larger key), or a block of the key's size (another
// key of that size, or a damaged field), or two blocks of the key's size (a
// first and an ordered signature of another key).
void PKG_SignatureCauseText(const unsigned char *pucDigSig, size_t ulKeyLen, const char *pszKeyFile, char *szOut,
                            size_t size);
