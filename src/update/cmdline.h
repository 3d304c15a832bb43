// The update command line: the parser, the address check, the usage and
// version displays, and the words a request is handed on with.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/request.h"

// The configured default FTP password (a build setting).
const char *UPDATE_DefaultFtpPassword();

int UPDATE_ParseArgs(int argc, char **argv, UPDATE_REQ_S *pstReq, char *szExtraPara);
int UPDATE_CheckRemoteAddr(const UPDATE_REQ_S *pstReq);
int UPDATE_CheckIpAddr(const char *pszAddr);
void UPDATE_LogCmdLine(int argc, char **argv, const UPDATE_REQ_S *pstReq);
void UPDATE_Usage();
void UPDATE_ShowVersion(uint16_t usAction);
void UPDATE_AppendBuildDate(const char *pszBuildDate, char *szScratch, char *pszVersion, size_t versionSize);
void UPDATE_EncodePara(const UPDATE_REQ_S *pstReq, const char *szExtraPara, char *szWords);
