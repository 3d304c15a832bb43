// Manufacturing information: the device keeps its own identity when a
// customisation archive brings a reseller's file.
#pragma once
#include <cstddef>

#define OEM_LINE_MAX 512  // 511 characters and the terminating zero

// Looks a device key up: fills szLine with the first line the device gives
// for it (line end kept) and returns 0, or returns -1 when it has none.
typedef int (*OEM_LOOKUP_PF)(const char *pszKey, char *szLine, size_t size);

// The device key a manufacturing line is taken from (its key, the text
// before the first ':', begins with the name), or null.
const char *UPDATE_ManuDeviceKey(const char *pszLine);

// Adapts one line: the device's line for a device key when it has one,
// otherwise the line unchanged.
void UPDATE_AdaptManuLine(const char *pszLine, OEM_LOOKUP_PF pfnLookup, char *szOut, size_t size);

// The device's own lookup of a device key: the first line of "/proc/env"
// that holds it, line end included (as "cat /proc/env | grep KEY" would
// print it first). 0, or -1 for another key or no such line.
int UPDATE_LookupProcEnv(const char *pszKey, char *szLine, size_t size);
