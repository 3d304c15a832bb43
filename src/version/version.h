// The running system's version file and the update-validity decision.
#pragma once
#include <cstdint>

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
