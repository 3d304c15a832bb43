// Decryption of the encrypted sub-images: the key file, then six aes_decrypt
// runs of the package's own tool at once, one per region.
#include "package/decrypt.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/runner.h"
#include "flash/board.h"

namespace {

// Named in the children's command lines: the installer made it this job's
// own program before any child starts (InstallTool).
const char *const DECRYPT_TOOL = "/tmp/busybox";

// One job for one thread. The pointers are borrowed: the region lies inside the plan, so the plan
// must outlive the threads.
struct UPDATE_DECRYPT_S {
    const char *pszBinFile;
    FILE_STRUCT_S *pstFileStruct;
    const char *pszKeyFile;
    uint32_t ulKeyOffset;
    // Starts at 0 from calloc and is set to -1 only by the job's own thread. RunJobs reads it
    // after the join, so it needs no lock.
    int iResult;
};

// The key records are secret: the plan is wiped before it is freed.
struct PlanGuard {
    DECRYPT_PLAN_S *p;
    ~PlanGuard()
    {
        if (p != nullptr) {
            // The writes go through a volatile pointer because the compiler could otherwise drop
            // stores to memory that is freed right after.
            volatile uint8_t *b = reinterpret_cast<volatile uint8_t *>(p);
            for (size_t i = 0; i < sizeof(*p); ++i) {
                b[i] = 0;
            }
            free(p);
        }
    }
};

bool WriteField(int fd, const void *pvData, size_t ulLen)
{
    ssize_t n = write(fd, pvData, ulLen);
    // A short write is a failure as well and is not continued. The two cases are logged apart
    // because errno has a meaning only when write returned -1.
    if (n != static_cast<ssize_t>(ulLen)) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "write file %s failed! ulWriteLen = %ld \n", UPDATE_KEYFAC_FILE,
                  static_cast<long>(n));
        if (n < 0) {
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %zu bytes to %s: %s\n", ulLen, UPDATE_KEYFAC_FILE,
                           strerror(iErr));
        } else {
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "%s took %ld of %zu bytes\n", UPDATE_KEYFAC_FILE, static_cast<long>(n),
                           ulLen);
        }
        return false;
    }
    return true;
}

// Written anew with owner-only access: an old file of the same name (or a
// link or folder planted there) is removed first, never followed.
int WriteKeyFile(const DECRYPT_PLAN_S *pstPlan)
{
    FdGuard fd(COMM_CreateJobFile(UPDATE_KEYFAC_FILE, COMM_JOB_FILE_MODE, O_WRONLY));
    if (!fd.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "open file %s failed! \n", UPDATE_KEYFAC_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", UPDATE_KEYFAC_FILE, strerror(iErr));
        return -1;
    }
    for (uint32_t k = 0; k < pstPlan->ulRecordCount; ++k) {
        const UPDATE_KEYFAC_S *pstRec = &pstPlan->astRecord[k];
        if (!WriteField(fd.Get(), pstRec->szName, sizeof(pstRec->szName)) ||
            !WriteField(fd.Get(), pstRec->aucKey, sizeof(pstRec->aucKey))) {
            return -1;
        }
    }
    if (close(fd.Release()) != 0) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "write file %s failed! ulWriteLen = %ld \n", UPDATE_KEYFAC_FILE, 0L);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot close %s: %s\n", UPDATE_KEYFAC_FILE, strerror(iErr));
        return -1;
    }
    return 0;
}

// The outcome travels through the job's iResult, not through the thread's return value. A command
// line that cannot be built counts as a failed job, just like a tool run that returns nonzero.
void *DecryptThread(void *pvArg)
{
    UPDATE_DECRYPT_S *pstJob = static_cast<UPDATE_DECRYPT_S *>(pvArg);
    char szCmd[1600];
    int iRet = UPDATE_DecryptCommand(DECRYPT_TOOL, pstJob->pszBinFile, pstJob->pstFileStruct, pstJob->pszKeyFile,
                                     pstJob->ulKeyOffset, szCmd, sizeof(szCmd));
    if (iRet == 0) {
        iRet = FUNC_System(szCmd);
    }
    if (iRet != 0) {
        // The precision bounds the read, because a name that fills its field has no terminating
        // zero.
        ULOG_ECHO(LOG_MOD_UPDATE, "update decrypt %.128s failed!\n", pstJob->pstFileStruct->FileName);
        pstJob->iResult = -1;
    }
    return nullptr;
}

// Starts the jobs with a region, waits for every started one. Returns 0, -1
// when a job failed, or the thread-start error.
int RunJobs(UPDATE_DECRYPT_S *pstJobs)
{
    pthread_t atThread[UPDATE_DECRYPT_JOBS];
    // Marks which entries of atThread hold a real thread. The others are never set, and joining
    // them would be undefined.
    bool abStarted[UPDATE_DECRYPT_JOBS] = {};
    int iStartErr = 0;
    // The first start error ends the loop, but the jobs already running are still waited for
    // below.
    for (int k = 0; k < UPDATE_DECRYPT_JOBS && iStartErr == 0; ++k) {
        UPDATE_DECRYPT_S *pstJob = &pstJobs[k];
        ULOG_ECHO(LOG_MOD_UPDATE, "To decrypt -f %.128s \n", pstJob->pstFileStruct->FileName);
        // For aes_decrypt a length of 0 means up to the end of the file.
        if (pstJob->pstFileStruct->FileLength == 0) {
            continue;
        }
        int iErr = pthread_create(&atThread[k], nullptr, DecryptThread, pstJob);
        if (iErr != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "create decrypt thread failed: %s\n", strerror(iErr));
            iStartErr = iErr;
        } else {
            abStarted[k] = true;
        }
    }
    // Started threads are joined even after an error. They use the jobs and the plan, which the
    // caller frees once this function returns.
    int iRet = 0;
    for (int k = 0; k < UPDATE_DECRYPT_JOBS; ++k) {
        if (abStarted[k]) {
            pthread_join(atThread[k], nullptr);
            if (pstJobs[k].iResult != 0) {
                iRet = -1;
            }
        }
    }
    // A start error takes precedence over a failed job, so the caller may see a positive error
    // number as well as -1.
    return iStartErr != 0 ? iStartErr : iRet;
}

}  // namespace

int UPDATE_DecryptBin(const char *pszBinFile, uint32_t ulCount, const FILE_STRUCT_S *pstFileStruct,
                      const char *szKeyText)
{
    if (pszBinFile == nullptr || pstBoardProfile == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "decrypt: no package or no board profile.\n");
        return -1;
    }
    // Both guards release their memory on any return. They are destroyed in reverse order, so the
    // jobs go before the plan they point into.
    PlanGuard plan{static_cast<DECRYPT_PLAN_S *>(calloc(1, sizeof(DECRYPT_PLAN_S)))};
    HeapGuard<UPDATE_DECRYPT_S> jobs(
        static_cast<UPDATE_DECRYPT_S *>(calloc(UPDATE_DECRYPT_JOBS, sizeof(UPDATE_DECRYPT_S))));
    if (plan.p == nullptr || jobs.Get() == nullptr) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "malloc dec program.img pstFileStruct failed.\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot allocate the decrypt plan (%zu bytes) and %u jobs: %s\n",
                       sizeof(DECRYPT_PLAN_S), static_cast<unsigned>(UPDATE_DECRYPT_JOBS), strerror(iErr));
        return -1;
    }
    // The board profile says which table entries are the boot loader, the kernel and the
    // application. A table that cannot be planned ends here, before a key file is created.
    if (UPDATE_PlanDecrypt(ulCount, pstFileStruct, szKeyText, pstBoardProfile->astPart[PART_UBOOT].ulFileIndex,
                           pstBoardProfile->astPart[PART_KERNEL].ulFileIndex,
                           pstBoardProfile->astPart[PART_PROGRAM].ulFileIndex, plan.p) != 0) {
        return -1;
    }
    // The key file is complete and closed before the first job starts, and
    // removed on every path once it exists.
    int iRet = WriteKeyFile(plan.p);
    if (iRet == 0) {
        for (int k = 0; k < UPDATE_DECRYPT_JOBS; ++k) {
            UPDATE_DECRYPT_S *pstJob = &jobs.Get()[k];
            pstJob->pszBinFile = pszBinFile;
            // Job k takes region k and key offset k, so the two arrays in the plan must stay in
            // step.
            pstJob->pstFileStruct = &plan.p->astRegion[k];
            pstJob->pszKeyFile = UPDATE_KEYFAC_FILE;
            pstJob->ulKeyOffset = plan.p->aulKeyOffset[k];
        }
        iRet = RunJobs(jobs.Get());
    }
    // RunJobs returns only after its started jobs have ended, so no running tool loses the file.
    // This also removes a partly written file when WriteKeyFile failed midway.
    unlink(UPDATE_KEYFAC_FILE);
    return iRet;
}
