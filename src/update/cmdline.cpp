// Placeholder: replaced in this change.
#include "update/cmdline.h"
#include "common/pending.h"

const char *UPDATE_DefaultFtpPassword() { return ""; }
int UPDATE_ParseArgs(int, char **, UPDATE_REQ_S *, char *) { COMM_Pending("UPDATE_ParseArgs"); return -1; }
int UPDATE_CheckRemoteAddr(const UPDATE_REQ_S *) { return -1; }
int UPDATE_CheckIpAddr(const char *) { return -1; }
void UPDATE_LogCmdLine(int, char **, const UPDATE_REQ_S *) {}
void UPDATE_Usage() { COMM_Pending("UPDATE_Usage"); }
void UPDATE_ShowVersion(uint16_t) {}
void UPDATE_AppendBuildDate(const char *, char *, char *, size_t) {}
void UPDATE_GetBinPath(const UPDATE_REQ_S *, char *a, char *b) { a[0] = 0; b[0] = 0; }
void UPDATE_EncodeType(uint32_t, int, char *) {}
void UPDATE_EncodeFlags(uint16_t, uint16_t, char *) {}
void UPDATE_EncodePara(const UPDATE_REQ_S *, const char *, char *) {}
