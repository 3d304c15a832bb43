// SHA-256 of one buffer, for the package digest's chunks: the digest's
// share of a package check. Written for 32-bit ARM cores, whose shifted
// operands take the rotations for free; the same code runs everywhere.
#pragma once
#include <cstddef>

void PKG_Sha256(const unsigned char *pucData, size_t len, unsigned char aucOut[32]);
