// Copying one sub-image out of the package, and the package's own tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/codes.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "package/layout.h"

namespace {
// Copies a byte range of the package into a file of its own, through one fixed heap buffer.
// UPDATE_UnpackFile does the copying and takes the range as plain numbers; UPDATE_ReplaceUpdate
// feeds it a table descriptor and the fixed tool path. Both return 0 or a PKG_ERR_ code, and no
// state is kept between calls.
const size_t UNPACK_BUF_LEN = 262144;
}

// Copies the region to a new job file of the given mode (base/job_file.h):
// whatever stood at the name is removed, never written through. With
// bProgram the file is the job's program of that name and is kept open for
// its start (COMM_HoldProgram).
static int Unpack(const char *pszBinFile, uint32_t ulFileOffset, uint32_t ulFileLength,
                  const char *pszUnpackFileName, bool bProgram)
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(calloc(1, UNPACK_BUF_LEN)));
    if (buf.Get() == nullptr) {
        int iErr = errno;
        printf("malloc head memery failed!\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot allocate %zu bytes to unpack %s: %s\n", UNPACK_BUF_LEN,
                       pszUnpackFileName, strerror(iErr));
        fflush(stdout);
        return PKG_ERR_NO_MEMORY;
    }
    FdGuard in(open(pszBinFile, O_RDONLY));
    if (!in.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "Get Binfile: %s failed\n", pszBinFile);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot open %s: %s\n", pszBinFile, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    // An offset past the end comes from a damaged table: refuse it instead
    // of producing an empty image.
    int64_t llSize = COMM_FileSize(in.Get());
    int iSizeErr = errno;
    if (llSize < 0 || (int64_t)ulFileOffset > llSize ||
        lseek(in.Get(), (off_t)ulFileOffset, SEEK_SET) == (off_t)-1) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "lseek image file failed. BinFile:%s\n", pszBinFile);
        if (llSize < 0) {
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot stat %s: %s\n", pszBinFile, strerror(iSizeErr));
        } else if ((int64_t)ulFileOffset <= llSize) {
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot seek to %lu in %s: %s\n", (unsigned long)ulFileOffset,
                           pszBinFile, strerror(iErr));
        }
        if (llSize >= 0 && (int64_t)ulFileOffset > llSize) {
            ULOG_ECHO(LOG_MOD_UPDATE, "sub image offset %lu lies beyond the package end %lld.\n",
                      (unsigned long)ulFileOffset, (long long)llSize);
        }
        return PKG_ERR_SEEK;
    }
    // The program this process runs from is never replaced by another: a
    // package's tool handed a word it does not know would otherwise hand it
    // on to a fresh copy of itself, and that one again, without end. The
    // name stays busy, as for a write into a running program.
    FdGuard out;
    if (bProgram && COMM_IsRunningProgram(pszUnpackFileName)) {
        errno = ETXTBSY;
    } else {
        out.Reset(COMM_CreateJobFile(pszUnpackFileName, bProgram ? COMM_JOB_PROGRAM_MODE : COMM_JOB_FILE_MODE,
                                     O_WRONLY));
    }
    if (!out.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "open pszUnpackFileName file:%s. fail\n", pszUnpackFileName);
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot create %s: %s\n", pszUnpackFileName, strerror(iErr));
        return PKG_ERR_OPEN;
    }
    uint32_t ulWanted = ulFileLength;
    while (ulWanted > 0) {
        size_t want = ulWanted < UNPACK_BUF_LEN ? ulWanted : UNPACK_BUF_LEN;
        ssize_t n = COMM_ReadFull(in.Get(), buf.Get(), want);
        if (n < 0) {
            int iErr = errno;
            ULOG_ECHO(LOG_MOD_UPDATE, "read bin file fail\n");
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot read %s: %s\n", pszBinFile, strerror(iErr));
            return PKG_ERR_READ;
        }
        if (n == 0) {
            // The package ends early: what is there has been copied.
            break;
        }
        if (COMM_WriteFull(out.Get(), buf.Get(), (size_t)n) != 0) {
            int iErr = errno;
            ULOG_ECHO(LOG_MOD_UPDATE, "write new file fail\n");
            ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot write %s: %s\n", pszUnpackFileName, strerror(iErr));
            return PKG_ERR_WRITE;
        }
        ulWanted -= (uint32_t)n;
    }
    int iClosed = bProgram ? COMM_HoldProgram(pszUnpackFileName, out.Release()) : close(out.Release());
    if (iClosed != 0) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_UPDATE, "write new file fail\n");
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "cannot close %s: %s\n", pszUnpackFileName, strerror(iErr));
        return PKG_ERR_WRITE;
    }
    return 0;
}

int UPDATE_UnpackFile(const char *pszBinFile, uint32_t ulFileOffset, uint32_t ulFileLength,
                      const char *pszUnpackFileName)
{
    return Unpack(pszBinFile, ulFileOffset, ulFileLength, pszUnpackFileName, false);
}

int UPDATE_ReplaceUpdate(const FILE_STRUCT_S *pstEntry, const char *pszBinFile)
{
    ULOG(LOG_MOD_UPDATE, "replace update ......\n");
    ULOG(LOG_MOD_UPDATE, "read FileName:%s, FileLength:%d, FileOffset: %d, pszBinFile: %s\n", pstEntry->FileName,
         (int)pstEntry->FileLength, (int)pstEntry->FileOffset, pszBinFile);
    // A tool cut off by the end of the package is not the program its
    // maker built: it is never extracted, so it cannot run.
    struct stat stPkg;
    uint64_t ullEnd = (uint64_t)pstEntry->FileOffset + pstEntry->FileLength;
    if (stat(pszBinFile, &stPkg) == 0 && ullEnd > (uint64_t)stPkg.st_size) {
        ULOG_ECHO(LOG_MOD_UPDATE, "sub image %s (offset %lu, length %lu) runs past the package end %lld.\n",
                  pstEntry->FileName, (unsigned long)pstEntry->FileOffset, (unsigned long)pstEntry->FileLength,
                  (long long)stPkg.st_size);
        ULOG(LOG_MOD_UPDATE, "unpack update to %s failed.\n", PKG_TOOL_FILE);
        return UPDATE_ERR_GENERAL;
    }
    int iRet = Unpack(pszBinFile, pstEntry->FileOffset, pstEntry->FileLength, PKG_TOOL_FILE, true);
    if (iRet != 0) {
        ULOG(LOG_MOD_UPDATE, "unpack update to %s failed.\n", PKG_TOOL_FILE);
    }
    return iRet;
}
