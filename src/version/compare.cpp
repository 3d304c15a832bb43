// Order of public versions such as B2129P30: a build-kind letter, two or
// three type characters, a release number and optional patch (P), limit (L)
// and customer (C) parts. Nothing in the text has to be a digit.
#include "version/compare.h"

#include <cstring>

#include "base/log.h"

namespace {

// The build-kind letter as a value digit, or 0 when it is not one.
char KindDigit(char c)
{
    switch (c) {
    case 'D': return '0';
    case 'A': return '1';
    case 'T': return '2';
    case 'C': return '3';
    case 'B':
    case 'R': return '4';
    case 'E':
    case 'F': return '5';
    default: return 0;
    }
}

// Reads positions counted from 1; past the end reads as the end.
class VerText {
public:
    explicit VerText(const char *psz) : m_psz(psz), m_len(strlen(psz)) {}
    char At(size_t pos) const { return (pos >= 1 && pos <= m_len) ? m_psz[pos - 1] : '\0'; }
    bool EndOr(size_t pos, const char *pszSet) const
    {
        char c = At(pos);
        return c == '\0' || strchr(pszSet, c) != nullptr;
    }

private:
    const char *m_psz;
    size_t m_len;
};

}  // namespace

int VER_Parse(const char *pszVersion, VER_INFO_S *pstVer)
{
    if (pszVersion == nullptr || pstVer == nullptr) {
        return 0;
    }
    memset(pstVer, 0, sizeof(*pstVer));
    VerText v(pszVersion);
    char cKind = KindDigit(v.At(1));
    if (cKind == 0) {
        return 0;
    }
    size_t typeLen;
    if (v.EndOr(6, "CLP")) {
        typeLen = 2;
    } else if (v.EndOr(7, "CLP")) {
        typeLen = 3;
    } else {
        return 0;
    }
    size_t pos = 2 + typeLen + 2;
    char release[2] = {v.At(2 + typeLen), v.At(3 + typeLen)};
    char patch[2] = {'0', '0'};
    char limit[2] = {'0', '0'};
    char custType[3] = {'0', '0', '0'};
    char custNum[2] = {'0', '0'};
    bool bLimit = false;
    bool bCust = false;

    if (v.At(pos) == 'P') {
        patch[0] = v.At(pos + 1);
        patch[1] = v.At(pos + 2);
        pos += 3;
        if (!v.EndOr(pos, "LC")) {
            return 0;
        }
    }
    if (v.At(pos) == 'L') {
        limit[0] = v.At(pos + 1);
        limit[1] = v.At(pos + 2);
        bLimit = true;
        pos += 3;
        if (!v.EndOr(pos, "C")) {
            return 0;
        }
    }
    if (v.At(pos) == 'C') {
        custType[0] = v.At(pos + 1);
        custType[1] = v.At(pos + 2);
        custType[2] = v.At(pos + 3);
        custNum[0] = v.At(pos + 4);
        custNum[1] = v.At(pos + 5);
        bCust = true;  // whatever follows the customer number is ignored
    }

    // Built position by position: a character missing from a short text
    // ends the field there, as it would in the text itself.
    const char value[9] = {cKind,    release[0], release[1], patch[0],  patch[1],
                           limit[0], limit[1],   custNum[0], custNum[1]};
    memcpy(pstVer->szValue, value, sizeof(value));
    for (size_t i = 0; i < typeLen; i++) {
        pstVer->szType[i] = v.At(2 + i);
    }
    memcpy(pstVer->szType + typeLen, custType, sizeof(custType));
    pstVer->iLcKind = bLimit ? 1 : (bCust ? 2 : 0);
    if (bLimit) {
        pstVer->szLimitNum[0] = limit[0];
        pstVer->szLimitNum[1] = limit[1];
    }
    pstVer->iLongForm = (typeLen == 3) ? 1 : 0;
    return 1;
}

namespace {

bool EndsInT(const char *psz)
{
    size_t len = strlen(psz);
    return len > 0 && psz[len - 1] == 'T';
}

}  // namespace

int VER_ImageVersionValid(const char *pszVersion)
{
    VER_INFO_S stVer;
    return (pszVersion != nullptr && (EndsInT(pszVersion) || VER_Parse(pszVersion, &stVer) != 0)) ? 1 : 0;
}

int VER_Compare(const char *pszImageVer, const char *pszBoardVer)
{
    if (pszImageVer == nullptr || pszBoardVer == nullptr) {
        return -1;
    }
    // Test builds always install.
    if (EndsInT(pszImageVer) || EndsInT(pszBoardVer)) {
        return 1;
    }
    VER_INFO_S stImg;
    VER_INFO_S stBoard;
    if (VER_Parse(pszImageVer, &stImg) == 0) {
        ULOG_ECHO(LOG_MOD_VER, "Invalid img version %s\n", pszImageVer);
        return 0;
    }
    if (VER_Parse(pszBoardVer, &stBoard) == 0) {
        ULOG_ECHO(LOG_MOD_VER, "Invalid board version %s\n", pszBoardVer);
        return 0;
    }
    ULOG_ECHO(LOG_MOD_VER,
              "Image version %s (Type %s, Value %s, L/C %d), Board version %s (Type %s, Value %s, L/C %d)\n",
              pszImageVer, stImg.szType, stImg.szValue, stImg.iLcKind, pszBoardVer, stBoard.szType, stBoard.szValue,
              stBoard.iLcKind);

    // The board's form decides how many type characters count.
    size_t valueLen;
    size_t typeLen;
    if (stBoard.iLcKind == 2 && (stImg.iLcKind == 0 || stImg.iLcKind == 1)) {
        // A customised board takes a standard image: customer parts ignored.
        valueLen = 7;
        typeLen = stBoard.iLongForm ? 3 : 2;
    } else {
        valueLen = 9;
        typeLen = stBoard.iLongForm ? 6 : 5;
        if (stBoard.iLcKind == 1 && stImg.iLcKind == 0 && strncmp(stBoard.szLimitNum, "70", 2) >= 0) {
            ULOG_ECHO(LOG_MOD_VER, "Board version limit update L%s\n", stBoard.szLimitNum);
            return -1;
        }
    }
    if (strncmp(stImg.szType, stBoard.szType, typeLen) != 0) {
        return -1;
    }
    int iCmp = strncmp(stImg.szValue, stBoard.szValue, valueLen);
    return (iCmp > 0) ? 1 : ((iCmp < 0) ? -1 : 0);
}
