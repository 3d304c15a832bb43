// Public-version grammar and order.
#pragma once

// A public version split into comparable parts (see VER_Parse).
struct VER_INFO_S {
    char szValue[10];    // value digit, release, patch, limit, customer number
    char szType[7];      // type characters and customer type
    int iLcKind;         // 0 none, 1 limit part, 2 customer part without limit
    char szLimitNum[3];  // limit number when iLcKind is 1
    int iLongForm;       // 1 when the type has three characters
};
using VER_FIELDS_S = VER_INFO_S;

// 1 when the text is a valid public version, else 0.
int VER_Parse(const char *pszVersion, VER_INFO_S *pstVer);
// Whether VER_Compare takes the text as an image version: a test build
// (ending in "T", never parsed) or one VER_Parse accepts. 0 is the text the
// device refuses with "Invalid img version".
int VER_ImageVersionValid(const char *pszVersion);
// 1 image newer (or either side ends in "T"), 0 equal or invalid, -1 older,
// other type, forbidden by the board's limit, or a missing argument.
int VER_Compare(const char *pszImageVer, const char *pszBoardVer);
