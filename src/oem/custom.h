// The package's customisation archive.
#pragma once

int UPDATE_LoadCustom(const char *pszArchive);
// Returns 0 when the archive brings no manufacturing file, -1 on failure.
int UPDATE_LoadManuInfo();
int UPDATE_AdaptManuInfo();
int UPDATE_LoadCfgInfo(const char *pszCfgFile);
int UPDATE_LoadLogoFile(const char *pszName);
