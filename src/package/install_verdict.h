// The verdict of the package checks, kept across the install steps of one
// job. Decryption rewrites the package in place and erases its flag, so its
// CRC and signature no longer match afterwards; a later step of the same
// job (in this process, or in the package's tool started again by the same
// waiting job) accepts the package only through a verdict that is bound to
// the file (device, inode, size) and to its exact bytes (SHA-256 taken
// after this process changed it), and, across processes, to a job that is
// still waiting for the reader.
#pragma once
#include <cstdint>

#define INSTALL_VERDICT_FILE "/var/tmp/update_verdict"

// Job side (the process that hands steps over): a fresh, empty verdict file
// naming this process, so only the tools it starts may fill or use it.
void INSTALL_VerdictOpenJob();
// Removes the verdict file at the end of the job.
void INSTALL_VerdictCloseJob();

// The package passed its checks now, before anything changed it.
void INSTALL_VerdictVerified(const char *pszBinFile);
// This process changed the verified package (decryption, flag erasure):
// seal its new bytes, in memory and, when a waiting job owns the verdict
// file, there too. Returns 0, or -1 when the package could not be read.
int INSTALL_VerdictSeal(const char *pszBinFile);
// True when the package is the one verified earlier in this job and is
// unchanged since the last seal.
bool INSTALL_VerdictHolds(const char *pszBinFile);
// Forgets the in-memory verdict (tests, and a new job in the same process).
void INSTALL_VerdictReset();

// The record, kept as text "pid start dev ino size sha256hex".
struct INSTALL_VERDICT_S {
    bool bSealed;
    uint64_t ullDev;
    uint64_t ullIno;
    uint64_t ullSize;
    unsigned char aucSha[32];
};
int INSTALL_VerdictFormat(const INSTALL_VERDICT_S *pstVerdict, long lJobPid, unsigned long long ullJobStart,
                          char *szOut, unsigned long outSize);
int INSTALL_VerdictParse(const char *pszText, INSTALL_VERDICT_S *pstVerdict, long *plJobPid,
                         unsigned long long *pullJobStart);
