// Output files that appear whole or not at all: written to a temporary file
// beside the target and renamed over it once complete and synced.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FwpackOutFile {
public:
    FwpackOutFile() = default;
    ~FwpackOutFile();
    FwpackOutFile(const FwpackOutFile &) = delete;
    FwpackOutFile &operator=(const FwpackOutFile &) = delete;

    // Creates the temporary file for target with the mode, less the umask
    // unless bExactMode (a file replaced in place keeps its mode). false
    // after a message.
    bool Open(const std::string &target, mode_t mode = 0666, bool bExactMode = false);
    int Fd() const { return m_fd; }
    bool Write(const void *pBuf, size_t len);
    bool WriteAt(const void *pBuf, size_t len, uint64_t ullOffset);
    // Syncs, closes and renames over the target. false after a message;
    // the target is then unchanged and the temporary file removed.
    bool Commit();

private:
    void Discard();
    std::string m_target, m_tmp;
    int m_fd = -1;
    bool m_bFailed = false;
};
