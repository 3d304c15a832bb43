#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fileio.h"
#include "fwpack.h"

FwpackOutFile::~FwpackOutFile()
{
    Discard();
}

void FwpackOutFile::Discard()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tmp.empty()) {
        unlink(m_tmp.c_str());
        m_tmp.clear();
    }
}

bool FwpackOutFile::Open(const std::string &target, mode_t mode, bool bExactMode)
{
    Discard();
    m_target = target;
    m_bFailed = false;
    // A unique name in the target's own folder, so the rename stays on one
    // file system and two runs writing the same target do not mix.
    std::string tmpl = target + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        FWPACK_Error("cannot create '%s': %s", tmpl.c_str(), strerror(errno));
        return false;
    }
    m_fd = fd;
    m_tmp = name.data();
    mode_t mask = 0;
    if (!bExactMode) {
        mask = umask(0);
        umask(mask);
    }
    if (fchmod(fd, mode & ~mask & 07777) != 0) {
        FWPACK_Error("cannot set the mode of '%s': %s", m_tmp.c_str(), strerror(errno));
        Discard();
        return false;
    }
    return true;
}

bool FwpackOutFile::Write(const void *pBuf, size_t len)
{
    if (m_fd < 0 || COMM_WriteFull(m_fd, pBuf, len) != 0) {
        if (!m_bFailed) {
            FWPACK_Error("cannot write '%s': %s", m_tmp.c_str(), strerror(errno));
        }
        m_bFailed = true;
        return false;
    }
    return true;
}

bool FwpackOutFile::WriteAt(const void *pBuf, size_t len, uint64_t ullOffset)
{
    if (m_fd < 0 || COMM_PwriteFull(m_fd, pBuf, len, ullOffset) != 0) {
        if (!m_bFailed) {
            FWPACK_Error("cannot write '%s': %s", m_tmp.c_str(), strerror(errno));
        }
        m_bFailed = true;
        return false;
    }
    return true;
}

bool FwpackOutFile::Commit()
{
    if (m_fd < 0 || m_bFailed) {
        Discard();
        return false;
    }
    bool ok = fsync(m_fd) == 0;
    ok = (close(m_fd) == 0) && ok;
    m_fd = -1;
    if (!ok) {
        FWPACK_Error("cannot write '%s': %s", m_target.c_str(), strerror(errno));
        Discard();
        return false;
    }
    if (rename(m_tmp.c_str(), m_target.c_str()) != 0) {
        FWPACK_Error("cannot rename '%s' to '%s': %s", m_tmp.c_str(), m_target.c_str(), strerror(errno));
        Discard();
        return false;
    }
    m_tmp.clear();
    return true;
}
