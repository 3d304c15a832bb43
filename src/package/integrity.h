// Package CRC-32 and the RSA-signed package digest.
#pragma once
#include <cstdint>

int UPDATE_CheckCrc(uint32_t ulHeadCrc, const char *pszBinFile);
int UPDATE_CheckDigSig(const char *pszBinFile, const char *szHeadDigSig);
int UPDATE_DecryptDigSig(const unsigned char *pucDigSig, char *szHeadDigSig);

// CRC-32/MPEG-2 of an open package from offset 4096 to its end.
// 0, -2 no buffer, -4 seek failed, -5 read failed.
int UPDATE_CountCrc(int fd, uint32_t *pulCrc);
// The package digest of an open file as it is (no field cleared). 0 or -1.
int UPDATE_CountSha256(int fd, unsigned char *pucDigest);

// UPDATE_DecryptDigSig with the public key read from pszKeyFile (the same
// two-line format as the device's key). 0 or -1.
int PKG_DecryptDigSigKey(const char *pszKeyFile, const unsigned char *pucDigSig, char *szHeadDigSig);
