// Public-version grammar and order.
#pragma once

struct VER_INFO_S;  // parsed version, defined with the parser

int VER_Parse(const char *pszVersion, VER_INFO_S *pstVer);
int VER_Compare(const char *pszImageVer, const char *pszBoardVer);
