// The first line a shell command prints, read through a pipe.
#pragma once
#include <cstddef>

#define COMM_PIPE_NOT_OPENED (-1)
#define COMM_PIPE_NO_LINE (-2)

// Runs pszCmd for reading and copies the first line of its output, line end
// included, into szLine (at most size-1 characters). The rest of the output
// is drained so the command never ends on a broken pipe. Returns 0,
// COMM_PIPE_NOT_OPENED, or COMM_PIPE_NO_LINE (szLine is then empty).
int COMM_ReadCommandLine(const char *pszCmd, char *szLine, size_t size);
