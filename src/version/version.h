// The running system's version file and the update-validity decision.
#pragma once
#include <cstdint>
#include <cstdio>

#define UPDATE_VERSION_FILE "/program/.version"
#define UPDATE_VERSION_FILE_ALT "/.version"

struct VERSION_INFO_S {
    char szLocalInnVer[128];
    char szLocalPubVer[128];
    char szLocalNewVer[128];
    char szImagePubVer[128];
    char szKeyText[65];
    char szEncryptFlag[17];
};

extern VERSION_INFO_S g_stVersionInfo;

int UPDATE_GetCurrentVersion(char *szPubVer, char *szNewVer, char *szInnVer, char *szBuildDate, char *szBuildTime);
int UPDATE_CheckUpdateValid(uint16_t usForceFlag, uint16_t usCheckFlag, uint16_t usUpdateType, char *szHead,
                            char *szCompatList, uint32_t *pulCrc);
int UPDATE_CheckBoardCompatible(char *szCompatList, const char *pszBoardType);
int UPDATE_NeedCopyModel();

// The pieces below are the parts of the two above that need no fixed path.

// Takes the PUB:, NEW:, INN: and BUILD: lines of an open version file; a
// later line of the same kind replaces an earlier one, a missing kind leaves
// its buffer as it was. Any output may be null.
void UPDATE_ReadVersionLines(FILE *fp, char *szPubVer, char *szNewVer, char *szInnVer, char *szBuildDate,
                             char *szBuildTime);

// The fields of the package head text, each "$"-terminated.
struct HEAD_FIELDS_S {
    char szInnerVersion[129];
    char szUnused[33];
    char szPubVersion[129];
    char szCrc[11];
    char szKeyPart[129];
    char szEncryptFlag[17];
};

// Splits the head text in place (every "$" becomes a NUL) into the first six
// fields; a field the text lacks keeps what pstFields held.
void UPDATE_SplitHead(char *szHead, HEAD_FIELDS_S *pstFields);
