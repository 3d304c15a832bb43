// The job's own files at fixed names under /tmp, /var/tmp and /tmp/oem.
//
// Those folders are open to every local user, so anything may stand at a
// name before the job makes it: a link that would make root write another
// file, a FIFO that holds the open forever, a file another user keeps open
// and changes after the job looked at it, a folder. The job never takes
// what it finds there. It removes it and makes the name itself, exclusively
// and without following a link, owned by the job's user (root on the
// device); in a sticky folder nobody else can then remove, rename or
// replace it. Programs the job runs from /tmp are written through a
// descriptor that the job keeps and are started through it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#define COMM_JOB_FILE_MODE 0600     // data only the job reads
#define COMM_JOB_PROGRAM_MODE 0700  // what the job runs
#define COMM_JOB_STATUS_MODE 0644   // the status files other programs follow

// Removes whatever stands at the path: a file, link, FIFO, socket or a whole
// folder tree, never following a link into another place. 0 also when
// nothing stood there; -1 with errno.
int COMM_RemovePath(const char *pszPath);

// Removes what stands at the path and creates a new empty file there with
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and exactly mode (whatever the
// umask); iFlags gives the access (O_WRONLY or O_RDWR) and may add O_SYNC.
// The descriptor, or -1 with errno.
int COMM_CreateJobFile(const char *pszPath, mode_t mode, int iFlags = O_WRONLY);

// The same for a folder: removes what stands at the path and makes an
// empty folder there (0700) that only the job's user can enter. 0 or -1.
int COMM_CreateJobFolder(const char *pszPath);

// For a file that is rewritten in place many times (the status files, whose
// readers in other processes lock them): opens it when it is a regular file
// of the job's user with one link, without following a link and without
// waiting for a FIFO's reader; anything else at the name is replaced as by
// COMM_CreateJobFile. Never truncates: the caller empties it once it holds
// the file (and its lock). The descriptor, or -1 with errno.
int COMM_OpenJobFileRewrite(const char *pszPath, mode_t mode, int iFlags = O_WRONLY);

// Opens a job file to read: only a regular file of the job's user with one
// link, never through a link, never waiting for a FIFO's writer. The
// descriptor, or -1 with errno (ENOENT; ELOOP for a link; EPERM for any
// other kind or owner).
int COMM_OpenJobFileRead(const char *pszPath);

// Whether the name itself (not a link's target) is a regular file of the
// job's user, with ulLinks links (0: any number) and, when pstSame is
// given, the same file (device and inode).
bool COMM_IsOwnFile(const char *pszPath, unsigned long ulLinks, const struct stat *pstSame);

// Whether the name is the program this process runs from.
bool COMM_IsRunningProgram(const char *pszPath);

// Copies the program file pszFrom ("/proc/self/exe" for this program) to a
// new job program at pszTo (COMM_JOB_PROGRAM_MODE) and holds it
// (COMM_HoldProgram). 0, or -1 with errno; on failure pszTo is removed.
int COMM_WriteProgramCopy(const char *pszFrom, const char *pszTo);

// Takes the program just written at pszTo through fdWrite (a descriptor of
// COMM_CreateJobFile) as the job's program of that name: a read-only
// descriptor of the same file is kept, found through fdWrite and not
// through the name, and fdWrite is closed, since a file open for writing
// cannot be started. An earlier program held under the name is let go.
// 0, or -1 with errno (fdWrite closed either way).
int COMM_HoldProgram(const char *pszTo, int fdWrite);

// The held read-only descriptor of the job's program at pszPath, while the
// name still leads to that very file; -1 when this job never wrote a
// program there or the name leads elsewhere now. The descriptor stays the
// holder's: start it with fexecve (or FUNC_SystemFd), never close it.
int COMM_HeldProgram(const char *pszPath);

// Whether the first bytes of the open file are a "#!" line: a script that
// the kernel starts through its interpreter, which then opens the
// descriptor by its /dev/fd name.
bool COMM_FdIsScript(int fd);
