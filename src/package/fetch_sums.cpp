#include "package/fetch_sums.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/guard.h"
#include "base/request.h"
#include "fetch/fetch.h"
#include "package/digest.h"
#include "package/file_proof.h"
#include "package/integrity.h"

namespace {

// One download at a time: the fetch runs on one thread.
struct FetchCount {
    PkgSumsStream stream;
    bool bWhole = false;
    struct stat stWritten;
    PKG_SUMS_S stSums;
};
FetchCount *g_pstCount = nullptr;

void Begin(int fd)
{
    g_pstCount->bWhole = false;
    (void)g_pstCount->stream.Start(fd);
}

void Written(uint64_t ullBytes)
{
    g_pstCount->stream.Written(ullBytes);
}

// Before the download closes its file: the sums of what it holds.
void End(int fd, bool bWhole)
{
    FetchCount &c = *g_pstCount;
    if (!c.stream.Running()) {
        return;
    }
    if (!bWhole || fstat(fd, &c.stWritten) != 0) {
        c.stream.Abort();
        return;
    }
    c.bWhole = c.stream.Finish(static_cast<uint64_t>(c.stWritten.st_size), &c.stSums) == 0;
}

const FETCH_WATCH_S WATCH = {Begin, Written, End};

}  // namespace

int PKG_CountWhile(int (*pfFetch)(void *pArg), void *pArg)
{
    FetchCount stCount;
    g_pstCount = &stCount;
    FETCH_SetWatch(&WATCH);
    int iRet = pfFetch(pArg);
    FETCH_SetWatch(nullptr);
    g_pstCount = nullptr;
    if (iRet != 0 || !stCount.bWhole) {
        return iRet;
    }
    // The file as the download left it, now that its own descriptor (open
    // for writing) is closed.
    FdGuard fd(open(UPDATE_PACKAGE_PATH, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.Ok() && fstat(fd.Get(), &st) == 0 && PKG_SameFileState(st, stCount.stWritten)) {
        PKG_KnowSums(fd.Get(), UPDATE_PACKAGE_PATH, &stCount.stSums);
    }
    return iRet;
}

int PKG_GetBinFileCounted(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                          const char *pszRemoteFile, const char *pszUrl)
{
    struct Args {
        uint16_t usTransType;
        const char *pszRemote;
        const char *pszUser;
        const char *pszPassword;
        const char *pszRemoteFile;
        const char *pszUrl;
    } stArgs = {usTransType, pszRemote, pszUser, pszPassword, pszRemoteFile, pszUrl};
    return PKG_CountWhile(
        [](void *p) {
            const Args *a = static_cast<const Args *>(p);
            return UPDATE_GetBinFile(a->usTransType, a->pszRemote, a->pszUser, a->pszPassword, a->pszRemoteFile,
                                     a->pszUrl);
        },
        &stArgs);
}
