// The update worker thread and the operator confirmation.
#pragma once
#include <termios.h>

#include <cstdint>

#include "package/installer.h"
#include "package/layout.h"
#include "update/cmdline.h"

int UPDATE_StartThread(void *(*pfThread)(void *), void *pArg);
// Thread body; the argument is the UPDATE_REQ_S of the job.
void *UPDATE_LoadUpdate(void *pArg);
int UPDATE_Confirm();
void UPDATE_ReadLine(char *szBuf);

// The answer buffer of the last confirmation.
#define UPDATE_ANSWER_LEN 512
extern char g_szConfirmAnswer[UPDATE_ANSWER_LEN];

// The same on given descriptors (a pipe in tests). The confirmation restores
// the terminal settings of fdIn on every path.
int UPDATE_ConfirmFd(int fdIn, int fdOut);
// The terminal calls of the confirmation, replaceable to follow them.
struct UPDATE_TERM_OPS_S {
    int (*pfGet)(int fd, struct termios *pstTerm);
    int (*pfSet)(int fd, int iWhen, const struct termios *pstTerm);
};
int UPDATE_ConfirmWith(int fdIn, int fdOut, const UPDATE_TERM_OPS_S *pstOps);
void UPDATE_ReadLineFd(int fdIn, int fdOut, char *szBuf);

// The steps of other modules the job runs, in one table: the worker's seam
// for tests, where stand-ins follow the order and the failure paths of the
// job (tests/unit/update/worker_test.cpp). Fill a table slot by slot, by
// name, never as a positional list: many slots share a type.
struct UPDATE_WORKER_OPS_S {
    void (*pfStopServices)();
    int (*pfCopyLibAndTools)();
    int (*pfGetImageHead)(uint16_t usTransType, uint16_t usCheckFlag, uint16_t usUpdateType, const char *pszRemote,
                          const char *pszUser, const char *pszPassword, const char *pszRemoteFile,
                          const char *pszUrl, char *szHead, char *szCompatList, char *szHeadDigSig);
    FILE_STRUCT_S *(*pfGetFileStruct)(const char *pszBinFile);
    bool (*pfHasTool)(const FILE_STRUCT_S *pstFileStruct);
    int (*pfConfirm)();
    int (*pfCheckUpdateValid)(uint16_t usForceFlag, uint16_t usCheckFlag, uint16_t usUpdateType, char *szHead,
                              char *szCompatList, uint32_t *pulCrc);
    int (*pfNeedUpdateEnv)();
    int (*pfUpdateEnvCrc)();
    int (*pfNeedCopyModel)();
    int (*pfCopyModel)();
    int (*pfCheckCrc)(uint32_t ulHeadCrc, const char *pszBinFile);
    bool (*pfHasPubKey)();
    int (*pfCheckDigSig)(const char *pszBinFile, const char *szHeadDigSig);
    // The package is the one a process of this update verified and sealed
    // (package/install_verdict.h): its checks stand.
    bool (*pfVerifiedEarlier)(const char *pszBinFile);
    // The job's checks passed (the CRC when bCrc, the signature when bSig):
    // the steps after them take the package by that verdict.
    void (*pfPassedChecks)(const char *pszBinFile, bool bCrc, bool bSig);
    // A package outside RAM is copied into /tmp before anything reads it
    // (package/ram_copy.h): PKG_RAM_COPIED, PKG_RAM_STAYS or -1.
    int (*pfCopyIntoRam)(const char *pszBinFile);
    int (*pfInstallAll)(UPDATE_INSTALL_S *pstInstall);
    void (*pfWriteRecord)(const char *pszImageInnVer);
    bool (*pfRecordLeftToJob)();
    void (*pfCleanTmp)();
    void (*pfCleanAll)();
    void (*pfSetRate)(int iRate);
    void (*pfSetResult)(int iCode);
    void (*pfSetDone)();
    // Every write of the job against its target (none when null).
    int (*pfCheckWritePlan)(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile);
    // The board of the package's tool against this build's: 0 or the job code.
    int (*pfCheckTool)(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile);
};

// The table of the product.
const UPDATE_WORKER_OPS_S *UPDATE_WorkerOps();
// The job body with the given steps; UPDATE_LoadUpdate runs it with the
// product's table.
void UPDATE_RunJob(UPDATE_REQ_S *pstReq, const UPDATE_WORKER_OPS_S *pstOps);
