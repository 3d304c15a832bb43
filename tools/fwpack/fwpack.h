// fwpack: builds, signs, inspects and extracts firmware packages and makes
// key pairs. Each command returns its exit status (cli.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The package's own update tool lies this many slots after the
// application; without it the device installs with the tool it runs.
#define FWPACK_TOOL_AFTER_APP 4u
#define FWPACK_NO_TOOL "no update tool: the device runs the job with its own tool"

int FWPACK_Keygen(int argc, char **argv);
int FWPACK_Build(int argc, char **argv);
int FWPACK_Digest(int argc, char **argv);
int FWPACK_Sign(int argc, char **argv);
int FWPACK_Inspect(int argc, char **argv);
int FWPACK_Extract(int argc, char **argv);

// One "fwpack: ..." line on standard error; returns 1 for use as an exit code.
int FWPACK_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// printf into a std::string (messages of at most 1023 bytes).
std::string FWPACK_Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Whole file into memory; false (with a message) when it cannot be read.
bool FWPACK_ReadFile(const std::string &path, std::vector<unsigned char> *pData, const char *pszWhat);
