// When a package file can be known unchanged by its identity alone, so that
// a later step or process of the same update need not read it again.
//
// The identity is the device, inode, size and modification time, taken
// with fstat on the descriptor that is read. It proves the bytes unchanged
// only where nobody but root could have changed them while it stayed the
// same:
// - a write(2), truncate or fallocate moves the modification time, provided
//   the clock had passed the file's time when the identity was taken (the
//   kernel stamps files from a clock that ticks every few milliseconds, so
//   a write in the same tick would keep the time): PKG_WaitPastFileTime;
// - a write through a shared mapping moves the times only when it is the
//   first to its page since the mapping was made: a process that mapped
//   the file earlier writes on without a trace. So no process may hold the
//   file open for writing (a mapping holds its descriptor open) when the
//   identity is taken: the kernel grants a read lease only then;
// - afterwards only a process that may open the file for writing could
//   write it: the file is root's (the update's user), with no write
//   permission for group or others (a POSIX ACL's entries are capped by
//   the group bits);
// - every name of the file is one the update gave it (the package's own
//   name and its hand-over links "ln*.bin" beside it), so no other name
//   keeps it open to a later rename or removal by others;
// - it lies on a RAM file system (tmpfs, ramfs): no block device under it
//   that could answer a second read with other bytes.
// The update's own files in /tmp are made that way (base/job_file.h:
// O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, root's, in the sticky /tmp where
// no other user can rename or remove them); an operator's package in RAM
// passes when root made it and nobody holds it open for writing. Root can
// still change the bytes and set the time back: root is trusted.
#pragma once
#include <sys/stat.h>

#include <cstdint>

struct PKG_FILE_ID_S {
    uint64_t ullDev;
    uint64_t ullIno;
    uint64_t ullSize;
    int64_t llMtimeSec;
    int64_t llMtimeNsec;
};

void PKG_FileIdOf(const struct stat &st, PKG_FILE_ID_S *pstId);
bool PKG_SameFileId(const PKG_FILE_ID_S &a, const PKG_FILE_ID_S &b);
// The same file, unchanged in content and status: identity and change time.
bool PKG_SameFileState(const struct stat &a, const struct stat &b);

// Waits until the clock that stamps files has passed the file's
// modification and change times, so that any later write moves them (at
// most a few ticks). False when it does not get there: the file's times
// lie ahead of the clock.
bool PKG_WaitPastFileTime(const struct stat &st);

// Whether the package open read-only at fd, found under pszPath, with the
// status st, is one only root can change while its identity stays (above).
bool PKG_OnlyRootChanges(int fd, const char *pszPath, const struct stat &st);
