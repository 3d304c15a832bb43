// The ordered signature: the RSA-signed ordered digest (package/digest.h),
// in bytes [k, 2k) of the 512-byte signature field, right after the first
// signature's k bytes (k = the key's modulus bytes). Both digests take the
// whole field as zeros, so the ordered signature can be added to a signed
// package and the first signature stays valid; devices that check only the
// first never read these bytes.
#pragma once
#include <cstddef>

#include "build_config.h"

enum PKG_ORDERED_E {
    PKG_ORDERED_GOOD,      // opens, to the ordered digest asked for (or no digest was asked)
    PKG_ORDERED_NONE,      // the bytes are zeros: the package carries the first signature alone
    PKG_ORDERED_NO_ROOM,   // the key has over 2048 bits: no second block fits in the field
    PKG_ORDERED_BAD,       // does not open with the key: another key, or a damaged field
    PKG_ORDERED_MISMATCH,  // opens, to another ordered digest: the package changed after signing
    PKG_ORDERED_KEY,       // the key file cannot be read
};

// Opens the ordered signature of the 512-byte field pucDigSig with the
// public key file and, when pucWant is given, compares its payload with
// that ordered digest. *pulKeyLen gets the key's modulus bytes (0 when the
// key cannot be read). Prints nothing.
PKG_ORDERED_E PKG_OpenOrderedSig(const char *pszKeyFile, const unsigned char *pucDigSig,
                                 const unsigned char *pucWant, size_t *pulKeyLen);

// True when the build accepts a package that carries the first signature
// alone (the transition setting UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY).
constexpr bool PKG_ACCEPT_FIRST_ONLY = UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY != 0;

// What the device makes of a package whose first signature holds: 0 to go
// on, -1 refused. Logs a refusal with a cause line that says how to fix it,
// and an acceptance without an ordered signature. bFirstOnly: the
// transition setting. A signature that is there but does not hold is
// refused with it too.
int PKG_JudgeOrdered(PKG_ORDERED_E enWhat, size_t ulKeyLen, const char *pszKeyFile, bool bFirstOnly);

// The cause line of a refusal, in words (no "cause: " tag).
void PKG_OrderedCauseText(PKG_ORDERED_E enWhat, size_t ulKeyLen, const char *pszKeyFile, char *szOut, size_t size);
