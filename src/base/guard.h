// RAII owners for descriptors, streams, pipes and heap blocks, so that every
// return path releases what the operation took.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, the second time perhaps after it was given to another file.
class FdGuard {
public:
    explicit FdGuard(int fd = -1) : m_fd(fd) {}
    ~FdGuard() { Reset(); }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int Get() const { return m_fd; }
    bool Ok() const { return m_fd >= 0; }
    // The caller must close the result; the guard no longer will.
    int Release() { int fd = m_fd; m_fd = -1; return fd; }
    // The held descriptor is closed before fd is taken, so fd must not be the one already held.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// Reset and the destructor drop the result of fclose. Where a lost final write matters, call Close
// and test it; the destructor then finds null and does nothing.
class FileGuard {
public:
    explicit FileGuard(FILE *fp = nullptr) : m_fp(fp) {}
    ~FileGuard() { Reset(); }
    FileGuard(const FileGuard &) = delete;
    FileGuard &operator=(const FileGuard &) = delete;
    FILE *Get() const { return m_fp; }
    bool Ok() const { return m_fp != nullptr; }
    // Closes now and reports the result of fclose (a failed final write).
    int Close() { int r = (m_fp != nullptr) ? fclose(m_fp) : 0; m_fp = nullptr; return r; }
    void Reset(FILE *fp = nullptr)
    {
        if (m_fp != nullptr) {
            fclose(m_fp);
        }
        m_fp = fp;
    }

private:
    FILE *m_fp;
};

// For streams from popen: pclose waits for the command to end, so the destructor can block. Close
// returns its wait status, or 0 when nothing is held.
class PipeGuard {
public:
    explicit PipeGuard(FILE *fp = nullptr) : m_fp(fp) {}
    ~PipeGuard() { Close(); }
    PipeGuard(const PipeGuard &) = delete;
    PipeGuard &operator=(const PipeGuard &) = delete;
    FILE *Get() const { return m_fp; }
    bool Ok() const { return m_fp != nullptr; }
    int Close() { int r = (m_fp != nullptr) ? pclose(m_fp) : 0; m_fp = nullptr; return r; }

private:
    FILE *m_fp;
};

// The block is released with free and no destructor of T runs, so it must come from malloc or its
// relatives, not from new.
template <typename T>
class HeapGuard {
public:
    explicit HeapGuard(T *p = nullptr) : m_p(p) {}
    ~HeapGuard() { free(m_p); }
    HeapGuard(const HeapGuard &) = delete;
    HeapGuard &operator=(const HeapGuard &) = delete;
    T *Get() const { return m_p; }
    T *Release() { T *p = m_p; m_p = nullptr; return p; }

private:
    T *m_p;
};
