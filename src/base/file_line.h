// One line of a file, read directly: the board's /proc texts and the
// like, which a shell and cat would hand over byte for byte the same.
#pragma once
#include <cstddef>

#define COMM_LINE_NOT_OPENED (-1)
#define COMM_LINE_NONE (-2)

// Copies the first line of the file, line end included, into szLine (at
// most size-1 characters). Returns 0, COMM_LINE_NOT_OPENED, or
// COMM_LINE_NONE (szLine is then empty).
int COMM_ReadFirstLine(const char *pszPath, char *szLine, size_t size);
// The same for the first line that holds pszWord anywhere, as grep finds
// it (the whole line is searched, however long; at most size-1 characters
// of it are copied).
int COMM_ReadLineWith(const char *pszPath, const char *pszWord, char *szLine, size_t size);
