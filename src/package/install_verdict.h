// The verdict of the package checks, kept across the install steps of one
// job. Decryption rewrites the package in place and erases its flag, so its
// CRC and signature no longer match afterwards; a later step of the same
// job (in this process, or in the package's tool started again by the same
// waiting job) accepts the package only through a verdict that is bound to
// the file (device, inode, size, modification time) and to its bytes, and,
// across processes, to a job that is still waiting for the reader.
//
// A verdict is either "verified" (the checks passed on the file as it is)
// or "sealed" (this update changed the verified package, and the ordered
// digest of the bytes it left is kept). Where the file is one only root can
// change while its identity stays (package/file_proof.h), an unchanged
// identity is the proof and the package is not read again; elsewhere a
// sealed package is hashed again (on all cores) and a verified one checked
// again.
#pragma once
#include <cstdint>

#include "package/file_proof.h"

#define INSTALL_VERDICT_FILE "/var/tmp/update_verdict"

// Job side (the process that hands steps over): a fresh verdict file
// naming this process, so only the tools it starts may fill or use it. It
// holds this process's verdict when it has one already.
void INSTALL_VerdictOpenJob();
// Removes the verdict file at the end of the job.
void INSTALL_VerdictCloseJob();

// The package passed its checks now, before anything changed it: the CRC
// check when bCrc, the signature check when bSig (package/integrity.h
// says which file they judged).
void INSTALL_VerdictVerified(const char *pszBinFile, bool bCrc = false, bool bSig = false);
// This process changed the verified package (decryption, flag erasure):
// seal its new bytes, in memory and, when a waiting job owns the verdict
// file, there too. Returns 0, or -1 when the package could not be read.
int INSTALL_VerdictSeal(const char *pszBinFile);
// INSTALL_VerdictSeal on a thread of its own, while the step goes on with
// its writes (which only read the package): the seal counts on all cores
// but one, which is left to the writer. Every other call of the verdict
// waits for it first; INSTALL_VerdictWait waits for it alone, and logs
// "decrypted package ... sealed." once it holds.
void INSTALL_VerdictSealBehind(const char *pszBinFile);
void INSTALL_VerdictWait();
// True when the package is the one verified earlier in this job and is
// unchanged since, or since the last seal.
bool INSTALL_VerdictHolds(const char *pszBinFile);
// Forgets the in-memory verdict (a new job, tests).
void INSTALL_VerdictReset();

#define INSTALL_VERDICT_NONE 0
#define INSTALL_VERDICT_VERIFIED 1
#define INSTALL_VERDICT_SEALED 2

// The record, kept as one line of text:
//   "pid start sealed dev ino size sha256hex"
// which every tool of this job format reads (sealed 1: the SHA-256 of the
// whole file), then this tool's part, which older tools ignore:
//   " v2 state provable mtime_s mtime_ns ordered_digest_hex"
struct INSTALL_VERDICT_S {
    PKG_FILE_ID_S stId;
    bool bSealed;  // aucSha holds: the whole file's SHA-256
    unsigned char aucSha[32];
    bool bTwo;  // the part below is there
    int iState;  // INSTALL_VERDICT_*
    bool bProvable;  // the identity alone proves the bytes
    unsigned char aucDigest[32];  // sealed: the ordered digest of the file as it is
};
int INSTALL_VerdictFormat(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart,
                          char *szOut, unsigned long outSize);
int INSTALL_VerdictParse(const char *pszText, INSTALL_VERDICT_S *pstVerdict, long *plJobPid,
                         unsigned long long *pullJobStart);
