/*
 * Keeps a command from writing over the files it reads, and lets an output appear at its target
 * only once it is complete. Inputs are noted by device and inode first; Open consults that list
 * before it creates a temporary file beside the target, writes go to that file, and Commit syncs,
 * closes and renames it. A failed write is remembered, so a later Commit removes the temporary
 * file instead of renaming it. An object dropped before a successful Commit cleans up through
 * Discard in its destructor.
 */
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

void FwpackInputs::Add(const std::string &path, const std::string &what)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        m_inputs.push_back({st.st_dev, st.st_ino, path, what});
    }
}

bool FwpackInputs::Check(int rc, const struct stat &st, const std::string &shown) const
{
    if (rc != 0) {
        return true;  // nothing there yet, or unreachable: no input is lost
    }
    for (const INPUT_S &in : m_inputs) {
        if (in.dev == st.st_dev && in.ino == st.st_ino) {
            FWPACK_Error("not writing '%s': it is the same file as the %s '%s', which this command reads",
                         shown.c_str(), in.what.c_str(), in.path.c_str());
            return false;
        }
    }
    return true;
}

bool FwpackInputs::CheckLink(const struct stat &stLink, int rc, const struct stat &st, const std::string &shown) const
{
    // Check has already compared the link itself; st is what it leads to. With rc != 0 the link
    // dangles or its target cannot be reached, so st holds nothing to compare.
    if (!S_ISLNK(stLink.st_mode) || rc != 0) {
        return true;
    }
    for (const INPUT_S &in : m_inputs) {
        if (in.dev == st.st_dev && in.ino == st.st_ino) {
            FWPACK_Error("not writing '%s': it is a link to the %s '%s', which this command reads", shown.c_str(),
                         in.what.c_str(), in.path.c_str());
            return false;
        }
    }
    return true;
}

bool FwpackInputs::MayWrite(const std::string &path, bool bFollow) const
{
    struct stat st;
    // Without bFollow a link is looked at as itself, because a rename replaces the link and not
    // the file behind it.
    int rc = bFollow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (!Check(rc, st, path)) {
        return false;
    }
    struct stat stTarget;
    // With rc != 0 st was never filled in, so CheckLink must not be reached. stTarget goes in by
    // reference, so CheckLink sees what stat stored whatever the order the arguments are evaluated
    // in.
    return bFollow || rc != 0 || CheckLink(st, stat(path.c_str(), &stTarget), stTarget, path);
}

bool FwpackInputs::MayWriteAt(int dirfd, const std::string &name, const std::string &shown) const
{
    struct stat st;
    int rc = fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (!Check(rc, st, shown)) {
        return false;
    }
    struct stat stTarget;
    return rc != 0 || CheckLink(st, fstatat(dirfd, name.c_str(), &stTarget, 0), stTarget, shown);
}

namespace {

// Folder and last component of a path ("." for a bare name).
void SplitPath(const std::string &path, std::string *pDir, std::string *pBase)
{
    // "a/b/c" gives "a/b" and "c". For "/c" the part before the slash is empty, which stat would
    // refuse, so the root is named outright.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *pDir = ".";
        *pBase = path;
    } else {
        *pDir = slash == 0 ? "/" : path.substr(0, slash);
        *pBase = path.substr(slash + 1);
    }
}

}  // namespace

bool FWPACK_SameEntry(const std::string &a, const std::string &b)
{
    std::string da, ba, db, bb;
    SplitPath(a, &da, &ba);
    SplitPath(b, &db, &bb);
    struct stat sa, sb;
    // The file itself may not exist yet, so only the folders are compared by inode and the last
    // names as text. If a folder cannot be reached, equal path strings are all that is left to go
    // by.
    if (stat(da.c_str(), &sa) != 0 || stat(db.c_str(), &sb) != 0) {
        return a == b;
    }
    return ba == bb && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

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

bool FwpackOutFile::Open(const std::string &target, const FwpackInputs &inputs, mode_t mode, bool bExactMode)
{
    Discard();
    if (!inputs.MayWrite(target)) {
        return false;
    }
    m_target = target;
    m_bFailed = false;
    // A unique name in the target's own folder, so the rename stays on one
    // file system and two runs writing the same target do not mix.
    std::string tmpl = target + ".tmp-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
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
    // mkstemp creates the file for its owner only, so the mode is set by hand. The umask can be
    // read only by setting it, hence the second call to put it back: 0666 with umask 022 gives
    // 0644.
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
    // Cleared even when close failed, so that Discard does not close the same descriptor number
    // again.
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
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking that path.
    m_tmp.clear();
    return true;
}
