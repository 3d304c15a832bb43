// Output files: never one of the command's own inputs, and appearing whole
// or not at all (written to a temporary file beside the target and renamed
// over it once complete and synced).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The files one command reads. No file the command writes may be one of
// them: they are compared by device and inode, so another path to the same
// file (dir/../name, a link) counts as that file.
class FwpackInputs {
public:
    // Notes the file at path (links followed, as reading does) as what, for
    // example "manifest" or "image 4 file". A path that cannot be reached is
    // not noted: nothing there can be lost, and its read fails on its own.
    void Add(const std::string &path, const std::string &what);
    // Whether writing path may go ahead: false after one "fwpack: not
    // writing ..." line when the file the write would replace is an input,
    // or when path is a link that leads to an input (the write would
    // replace the link, not the input, which is not what was asked).
    // bFollow checks the file a link leads to instead (a package signed in
    // place is replaced where it really lies).
    bool MayWrite(const std::string &path, bool bFollow = false) const;
    // The same for name inside the folder dirfd, shown as shown.
    bool MayWriteAt(int dirfd, const std::string &name, const std::string &shown) const;

private:
    bool Check(int rc, const struct stat &st, const std::string &shown) const;
    bool CheckLink(const struct stat &stLink, int rc, const struct stat &st, const std::string &shown) const;
    struct INPUT_S {
        dev_t dev;
        ino_t ino;
        std::string path, what;
    };
    std::vector<INPUT_S> m_inputs;
};

// Whether two paths name the same directory entry (the same name in the
// same folder, whether or not the file exists yet): two writes to them
// would land on one file.
bool FWPACK_SameEntry(const std::string &a, const std::string &b);

class FwpackOutFile {
public:
    FwpackOutFile() = default;
    ~FwpackOutFile();
    FwpackOutFile(const FwpackOutFile &) = delete;
    FwpackOutFile &operator=(const FwpackOutFile &) = delete;

    // Creates the temporary file for target with the mode, less the umask
    // unless bExactMode (a file replaced in place keeps its mode). Refuses
    // a target that is one of inputs. false after a message.
    bool Open(const std::string &target, const FwpackInputs &inputs, mode_t mode = 0666, bool bExactMode = false);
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
