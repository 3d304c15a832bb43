// The running system's version file, the split of the package head and the
// decision whether a package may be installed on this device.
#include "version/version.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/codes.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/request.h"
#include "base/text.h"
#include "flash/board.h"
#include "version/compare.h"

// Decides whether a package may be installed here by setting the running system's version file
// against the text head of the package. UPDATE_CheckUpdateValid drives the work: it reads the
// local versions, splits the head, matches the board list, builds the key text and then applies
// the refusal rules. The versions, key text and encrypt flag it finds stay in g_stVersionInfo.
// UPDATE_NeedCopyModel takes its answer from there, so it has to run after a check has filled the
// structure. The head and the board list are cut in place, so a caller that needs the original
// text must keep a copy.
VERSION_INFO_S g_stVersionInfo;

namespace {

const size_t VERSION_LINE_MAX = 127;
const size_t VERSION_TEXT_SIZE = 128;
const size_t BUILD_DATE_SIZE = 11;  // YYYY-MM-DD
const size_t BUILD_TIME_SIZE = 9;   // HH:MM:SS
const char *const VERSION_UNKNOWN = "Unknown";

const size_t BOARD_NAME_LEN = 19;
const int BOARD_NAME_MAX = 64;
const size_t KEY_TEXT_SIZE = sizeof(g_stVersionInfo.szKeyText);
// Equals the length of the listed texts, so whatever follows the 15th character is ignored:
// KQDXS410U036Y12-A matches KQDXS410U036Y12.
const size_t INNER_CMP_LEN = 15;

// Inner versions between which no update is allowed, in either direction.
const char *const REFUSED_PAIRS[][2] = {
    {"MQDXS620U024Y04", "MQDXS620U024Y80"},
    {"MQDXS620U072Y04", "MQDXS620U072Y80"},
    {"KQDXS410U072Y33", "KQDXS410U072Y80"},
};
// Inner versions whose model files move to the data disk on a later release.
const char *const MODEL_COPY_VERSIONS[] = {"KQDXS410U036Y12", "WQDXS410U012Y28"};
const char *const MODEL_COPY_RELEASE = "29";
const char *const MODEL_COPY_PATCH = "30";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool EndsWord(char c)
{
    // Counting the carriage return as an end keeps it out of versions read from a file with CRLF
    // line ends.
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies the blank-free word at p (blanks before it skipped) into dst, at
// most size-1 characters, and returns where the word ended.
const char *TakeWord(const char *p, char *dst, size_t size)
{
    while (IsBlank(*p)) {
        p++;
    }
    const char *start = p;
    while (!EndsWord(*p)) {
        p++;
    }
    // Without a destination the word is still stepped over, so a caller that leaves out the build
    // date can get the time behind it.
    if (dst != nullptr) {
        size_t n = static_cast<size_t>(p - start);
        // size must be at least 1, or size - 1 wraps round. The cut affects the copy alone: p
        // already stands at the true end of the word, so the tail of an over-long date is not
        // taken for the time.
        if (n > size - 1) {
            n = size - 1;
        }
        memcpy(dst, start, n);
        dst[n] = '\0';
    }
    return p;
}

// The 2-character part of a public version at position pos (from 1), with
// the positions past the end left empty.
void VersionPart(const char *pszVer, size_t pos, char part[3])
{
    size_t len = strlen(pszVer);
    // With B2129P31, position 4 gives 29 and position 7 gives 31. A text that ends too early gives
    // an empty part, which sorts before any digits.
    part[0] = (pos <= len) ? pszVer[pos - 1] : '\0';
    part[1] = (pos + 1 <= len) ? pszVer[pos] : '\0';
    part[2] = '\0';
}

bool SameInner(const char *a, const char *b)
{
    return strncmp(a, b, INNER_CMP_LEN) == 0;
}

bool IsRefusedPair(const char *pszLocal, const char *pszImage)
{
    for (const auto &pair : REFUSED_PAIRS) {
        if ((SameInner(pszLocal, pair[0]) && SameInner(pszImage, pair[1])) ||
            (SameInner(pszLocal, pair[1]) && SameInner(pszImage, pair[0]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void UPDATE_ReadVersionLines(FILE *fp, char *szPubVer, char *szNewVer, char *szInnVer, char *szBuildDate,
                             char *szBuildTime)
{
    char szLine[VERSION_LINE_MAX + 1];
    bool bContinuation = false;
    while (fgets(szLine, sizeof(szLine), fp) != nullptr) {
        // The rest of an over-long line is not a line of its own.
        bool bSkip = bContinuation;
        // A read without a newline means the buffer filled up before the line ended, unless the
        // file itself ended there. A line of 200 characters gives 127 here and sets the flag; the
        // next read gets the other 73 and the newline, is skipped, and clears the flag again.
        bContinuation = (strchr(szLine, '\n') == nullptr && !feof(fp));
        if (bSkip) {
            continue;
        }
        if (strncmp(szLine, "PUB:", 4) == 0) {
            TakeWord(szLine + 4, szPubVer, VERSION_TEXT_SIZE);
        } else if (strncmp(szLine, "NEW:", 4) == 0) {
            TakeWord(szLine + 4, szNewVer, VERSION_TEXT_SIZE);
        } else if (strncmp(szLine, "INN:", 4) == 0) {
            TakeWord(szLine + 4, szInnVer, VERSION_TEXT_SIZE);
        } else if (strncmp(szLine, "BUILD:", 6) == 0) {
            // The time is searched from where the date ended. A line with a date alone therefore
            // sets the time to an empty text instead of leaving it as it was.
            const char *p = TakeWord(szLine + 6, szBuildDate, BUILD_DATE_SIZE);
            TakeWord(p, szBuildTime, BUILD_TIME_SIZE);
        }
    }
}

int UPDATE_GetCurrentVersion(char *szPubVer, char *szNewVer, char *szInnVer, char *szBuildDate, char *szBuildTime)
{
    FileGuard file(fopen(UPDATE_VERSION_FILE, "r"));
    // The second path is tried when the first file does not exist. Any other failure, such as a
    // denied access, is reported and not hidden behind the other file.
    if (!file.Ok() && errno == ENOENT) {
        file.Reset(fopen(UPDATE_VERSION_FILE_ALT, "r"));
    }
    if (!file.Ok()) {
        // Saved at once, because the logging calls below may change errno before the cause is
        // printed.
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "open version file error\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s (nor %s): %s\n", UPDATE_VERSION_FILE, UPDATE_VERSION_FILE_ALT,
                   strerror(iErr));
        COMM_StrCopy(szPubVer, VERSION_TEXT_SIZE, VERSION_UNKNOWN);
        COMM_StrCopy(szNewVer, VERSION_TEXT_SIZE, VERSION_UNKNOWN);
        COMM_StrCopy(szInnVer, VERSION_TEXT_SIZE, VERSION_UNKNOWN);
        return -1;
    }
    UPDATE_ReadVersionLines(file.Get(), szPubVer, szNewVer, szInnVer, szBuildDate, szBuildTime);
    return 0;
}

void UPDATE_SplitHead(char *szHead, HEAD_FIELDS_S *pstFields)
{
    struct Dest {
        char *psz;
        size_t size;
    };
    // The order of this table is the order of the fields in the head text, so an entry cannot be
    // moved without changing what is read.
    const Dest dests[] = {
        {pstFields->szInnerVersion, sizeof(pstFields->szInnerVersion)},
        {pstFields->szUnused, sizeof(pstFields->szUnused)},
        {pstFields->szPubVersion, sizeof(pstFields->szPubVersion)},
        {pstFields->szCrc, sizeof(pstFields->szCrc)},
        {pstFields->szKeyPart, sizeof(pstFields->szKeyPart)},
        {pstFields->szEncryptFlag, sizeof(pstFields->szEncryptFlag)},
    };
    char *p = szHead;
    size_t field = 0;
    while (*p != '\0') {
        char *end = strchr(p, '$');
        if (end != nullptr) {
            *end = '\0';
        }
        // Text behind the sixth field is still cut at its "$" but copied nowhere. An empty field
        // counts too: in "A$$C$" the public version is C, and the fields after it stay untouched.
        if (field < sizeof(dests) / sizeof(dests[0])) {
            COMM_StrCopy(dests[field].psz, dests[field].size, p);
        }
        field++;
        if (end == nullptr) {
            break;
        }
        p = end + 1;
    }
}

int UPDATE_CheckBoardCompatible(char *szCompatList, const char *pszBoardType)
{
    // The names looked at, for the cause line of a refusal: the split
    // below cuts the list itself.
    std::string sTried;
    char *p = szCompatList;
    for (int i = 0; i < BOARD_NAME_MAX && p != nullptr; i++) {
        char *end = strchr(p, '$');
        if (end != nullptr) {
            *end = '\0';
        }
        char szName[BOARD_NAME_LEN + 1];
        // Cut to the same 19 characters that the comparison looks at. A shorter name must match in
        // full, since its NUL is compared as well: NVR-9 does not match the board NVR-9-A.
        COMM_StrCopy(szName, sizeof(szName), p);
        if (szName[0] != '\0') {
            sTried += (sTried.empty() ? "" : ", ") + std::string(szName);
        }
        ULOG(LOG_MOD_UPDATE, "Get compatible board type: %s, pszBoardType: %s\n", szName, pszBoardType);
        // An empty name (an empty list, "$$") names no board.
        if (szName[0] != '\0' && strncmp(pszBoardType, szName, BOARD_NAME_LEN) == 0) {
            ULOG(LOG_MOD_UPDATE, "Board Compatible\n");
            return 0;
        }
        // A "$" at the very end closes the last name and does not start another one.
        p = (end != nullptr && end[1] != '\0') ? end + 1 : nullptr;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "Board type is not compatible.\n");
    ULOG_CAUSE(LOG_MOD_UPDATE, "this board is %s (/proc/board_type), the package is for %s\n", pszBoardType,
               sTried.empty() ? "no board (empty board list)" : sTried.c_str());
    return -1;
}

int UPDATE_CheckUpdateValid(uint16_t usForceFlag, uint16_t usCheckFlag, uint16_t usUpdateType, char *szHead,
                            char *szCompatList, uint32_t *pulCrc)
{
    char szPubVer[VERSION_TEXT_SIZE] = "";
    char szNewVer[VERSION_TEXT_SIZE] = "";
    char szInnVer[VERSION_TEXT_SIZE] = "";
    char szBuildDate[BUILD_DATE_SIZE] = "";
    char szBuildTime[BUILD_TIME_SIZE] = "";
    if (UPDATE_GetCurrentVersion(szPubVer, szNewVer, szInnVer, szBuildDate, szBuildTime) != 0) {
        ULOG(LOG_MOD_UPDATE, "get Currentversion failed!\n");
        return UPDATE_ERR_NOT_NEWER;
    }
    COMM_StrCopy(g_stVersionInfo.szLocalInnVer, sizeof(g_stVersionInfo.szLocalInnVer), szInnVer);
    COMM_StrCopy(g_stVersionInfo.szLocalPubVer, sizeof(g_stVersionInfo.szLocalPubVer), szPubVer);
    COMM_StrCopy(g_stVersionInfo.szLocalNewVer, sizeof(g_stVersionInfo.szLocalNewVer), szNewVer);

    HEAD_FIELDS_S stFields;
    memset(&stFields, 0, sizeof(stFields));
    UPDATE_SplitHead(szHead, &stFields);
    COMM_StrCopy(g_stVersionInfo.szImagePubVer, sizeof(g_stVersionInfo.szImagePubVer), stFields.szPubVersion);
    if (pulCrc != nullptr) {
        *pulCrc = static_cast<uint32_t>(strtoull(stFields.szCrc, nullptr, 10));
    }
    COMM_StrCopy(g_stVersionInfo.szEncryptFlag, sizeof(g_stVersionInfo.szEncryptFlag), stFields.szEncryptFlag);

    char szBoardType[UPDATE_PROBE_TEXT_LEN];
    UPDATE_GetBoardType(szBoardType);
    if (UPDATE_CheckBoardCompatible(szCompatList, szBoardType) != 0) {
        return UPDATE_ERR_BOARD;
    }

    char *pszKey = g_stVersionInfo.szKeyText;
    pszKey[0] = '\0';
    COMM_StrAppend(pszKey, KEY_TEXT_SIZE, stFields.szInnerVersion);
    COMM_StrAppend(pszKey, KEY_TEXT_SIZE, stFields.szPubVersion);
    COMM_StrAppend(pszKey, KEY_TEXT_SIZE, stFields.szKeyPart);

    if (usForceFlag == 1) {
        return 0;
    }
    if (IsRefusedPair(szInnVer, stFields.szInnerVersion)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "Local version is %s, but New version is %s\n", szInnVer, stFields.szInnerVersion);
        return UPDATE_ERR_REFUSED_PAIR;
    }
    ULOG(LOG_MOD_UPDATE,
         "BoardType:%s, \nLocal InnerVersion: %s, \nImage InnerVersion: %s, \nLocal PubVersion: %s, \nImage "
         "PubVersion: %s\n",
         szBoardType, szInnVer, stFields.szInnerVersion, szPubVer, stFields.szPubVersion);
    // A direct run hands the job to the package's own tool, which compares;
    // for a package without a tool the worker gives the type without the bit.
    if ((usUpdateType & UPDATE_TYPE_SELF_UPDATE) != 0 && usCheckFlag != 1) {
        return 0;
    }
    if (VER_Compare(stFields.szPubVersion, szPubVer) > 0) {
        return 0;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "Local version bigger than or equal as update version, not need update!\n");
    return UPDATE_ERR_NOT_NEWER;
}

int UPDATE_NeedCopyModel()
{
    bool bListed = false;
    for (const char *pszVer : MODEL_COPY_VERSIONS) {
        // Inner versions outside the list need no copy, whatever their public versions are.
        bListed = bListed || SameInner(g_stVersionInfo.szLocalInnVer, pszVer);
    }
    if (!bListed) {
        return 0;
    }
    char szRel[3];
    char szPatch[3];
    VersionPart(g_stVersionInfo.szLocalPubVer, 4, szRel);
    VersionPart(g_stVersionInfo.szLocalPubVer, 7, szPatch);
    int iRel = strncmp(szRel, MODEL_COPY_RELEASE, 2);
    // Release and patch are compared as two-character text. Release 29 with patch 30 still counts
    // as old.
    bool bLocalOld = iRel < 0 || (iRel == 0 && strncmp(szPatch, MODEL_COPY_PATCH, 2) <= 0);
    VersionPart(g_stVersionInfo.szImagePubVer, 4, szRel);
    VersionPart(g_stVersionInfo.szImagePubVer, 7, szPatch);
    iRel = strncmp(szRel, MODEL_COPY_RELEASE, 2);
    // The exact opposite of the test above, so the copy is due when the update crosses the border:
    // B2129P30 to B2129P31 gives 1, B2129P31 to B2129P32 gives 0.
    bool bImageNew = iRel > 0 || (iRel == 0 && strncmp(szPatch, MODEL_COPY_PATCH, 2) > 0);
    if (bLocalOld && bImageNew) {
        ULOG_ECHO(LOG_MOD_UPDATE, "\nneed to cp Mmodel to 20G\n");
        return 1;
    }
    return 0;
}
