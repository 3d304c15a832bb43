// Whole-buffer reads and writes on descriptors: a short transfer from a pipe,
// a signal or a network file system is continued, not mistaken for the end
// of the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Reads until len bytes or end of file. Returns the bytes read, -1 on error.
ssize_t COMM_ReadFull(int fd, void *pBuf, size_t len);
// The same at an absolute offset, without moving the file position.
ssize_t COMM_PreadFull(int fd, void *pBuf, size_t len, uint64_t ullOffset);
// Writes all len bytes. Returns 0, or -1 on error.
int COMM_WriteFull(int fd, const void *pBuf, size_t len);
int COMM_PwriteFull(int fd, const void *pBuf, size_t len, uint64_t ullOffset);
// Size of an open file, or -1.
int64_t COMM_FileSize(int fd);
