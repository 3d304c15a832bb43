#include "base/file_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/guard.h"
#include "base/text.h"

int COMM_ReadFirstLine(const char *pszPath, char *szLine, size_t size)
{
    szLine[0] = '\0';
    FileGuard file(fopen(pszPath, "re"));
    if (!file.Ok()) {
        return COMM_LINE_NOT_OPENED;
    }
    if (fgets(szLine, static_cast<int>(size), file.Get()) == nullptr) {
        szLine[0] = '\0';
        return COMM_LINE_NONE;
    }
    return 0;
}

int COMM_ReadLineWith(const char *pszPath, const char *pszWord, char *szLine, size_t size)
{
    szLine[0] = '\0';
    FileGuard file(fopen(pszPath, "re"));
    if (!file.Ok()) {
        return COMM_LINE_NOT_OPENED;
    }
    char *pszRead = nullptr;
    size_t ulCap = 0;
    int iRet = COMM_LINE_NONE;
    while (getline(&pszRead, &ulCap, file.Get()) >= 0) {
        if (strstr(pszRead, pszWord) != nullptr) {
            COMM_StrCopy(szLine, size, pszRead);
            iRet = 0;
            break;
        }
    }
    free(pszRead);
    return iRet;
}
