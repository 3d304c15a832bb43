// fwpack: builds, signs, inspects and extracts firmware packages and makes
// key pairs. Each command returns its exit status (cli.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

int FWPACK_Keygen(int argc, char **argv);
int FWPACK_Build(int argc, char **argv);
int FWPACK_Digest(int argc, char **argv);
int FWPACK_Sign(int argc, char **argv);
int FWPACK_Inspect(int argc, char **argv);
int FWPACK_Extract(int argc, char **argv);

// One "fwpack: ..." line on standard error; returns 1 for use as an exit code.
int FWPACK_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Whole file into memory; false (with a message) when it cannot be read.
bool FWPACK_ReadFile(const std::string &path, std::vector<unsigned char> *pData, const char *pszWhat);
