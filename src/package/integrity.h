// Package CRC-32 and the RSA-signed package digest.
#pragma once
#include <cstdint>

int UPDATE_CheckCrc(uint32_t ulHeadCrc, const char *pszBinFile);
int UPDATE_CheckDigSig(const char *pszBinFile, const char *szHeadDigSig);
int UPDATE_DecryptDigSig(const unsigned char *pucDigSig, char *szHeadDigSig);
