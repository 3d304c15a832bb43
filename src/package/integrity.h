// Package CRC-32 and the RSA-signed package digest.
#pragma once
#include <cstdint>

#include "package/digest.h"
#include "package/file_proof.h"

// On a device with a key the CRC check counts the package digest in the
// same read of the package (on all cores) and hands it to the signature
// check of the same, unchanged file that follows in this thread; each check
// still judges, logs and fails as it would alone.
int UPDATE_CheckCrc(uint32_t ulHeadCrc, const char *pszBinFile);
// The signature check: the head digest against the package digest, then
// the ordered signature against the ordered digest (package/ordered_sig.h),
// with the device's key.
int UPDATE_CheckDigSig(const char *pszBinFile, const char *szHeadDigSig);
// UPDATE_CheckDigSig where the head check may not have read the signature
// (a run that hands its steps over): a head digest of zeros is taken from
// the package's signature field first.
int PKG_CheckSignatureOf(const char *pszBinFile, const char *szHeadDigSig);
// The same with the key from pszKeyFile; bFirstOnly accepts a package
// without an ordered signature (the transition setting).
int PKG_CheckDigSigKey(const char *pszKeyFile, const char *pszBinFile, const char *szHeadDigSig, bool bFirstOnly);
// UPDATE_CheckCrc with the digest counted beside the CRC when bDigest.
int PKG_CheckCrcBeside(uint32_t ulHeadCrc, const char *pszBinFile, bool bDigest);
int UPDATE_DecryptDigSig(const unsigned char *pucDigSig, char *szHeadDigSig);

// CRC-32/MPEG-2 of an open package from offset 4096 to its end.
// 0, -2 no buffer, -4 seek failed, -5 read failed.
int UPDATE_CountCrc(int fd, uint32_t *pulCrc);
// The package digest of an open file as it is (no field cleared). 0 or -1.
int UPDATE_CountSha256(int fd, unsigned char *pucDigest);
// UPDATE_CountCrc and the digest with the signature field as zeros
// (PKG_CountDigest), and the ordered digest when pucOrdered is given, from
// one read of the file; where that read fails, each is counted alone and
// returns (and prints) what it would alone.
void UPDATE_CountSums(int fd, int *piCrcRet, uint32_t *pulCrc, int *piDigestRet, unsigned char *pucDigest,
                      unsigned char *pucOrdered = nullptr);

// UPDATE_DecryptDigSig with the public key read from pszKeyFile (the same
// two-line format as the device's key). 0 or -1.
int PKG_DecryptDigSigKey(const char *pszKeyFile, const unsigned char *pucDigSig, char *szHeadDigSig);

// The sums of a file this update wrote itself (made with O_EXCL, root's,
// written through its own descriptor), counted while it was written: the
// checks of that file, unchanged, take them instead of reading it. fd is
// open read-only; nothing is kept when the file changes meanwhile.
void PKG_KnowSums(int fd, const char *pszBinFile, const PKG_SUMS_S *pstSums);
// The sums known for the file as it is now, without reading it; false when
// none are (a test's look at what a check would take).
bool PKG_KnownSumsOf(const char *pszBinFile, PKG_SUMS_S *pstSums);
// The file the checks judged: true when pszBinFile is, unchanged, the file
// on which the CRC check (bCrc) and the signature check (bSig) passed last,
// with its identity and whether only root can change it while that stays
// (file_proof.h), as judged before it was read. With neither check asked
// for, the file as it is now.
bool PKG_JudgedFile(const char *pszBinFile, bool bCrc, bool bSig, PKG_FILE_ID_S *pstId, bool *pbProvable);
