// fwpack extract: writes the sub-images of a package into a folder,
// decrypted. The names come from the package, so they are taken as plain
// file names inside the folder or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "fwpack.h"
#include "outfile.h"
#include "package.h"
#include "sampled.h"
#include "signer.h"

namespace {

// A name that opens a file directly in the folder: one path component,
// not "." or "..", printable ASCII only (no separators, no control bytes
// that would garble a terminal or a log), and not our temporary files.
bool PlainName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.compare(0, 8, ".fwpack-") == 0) {
        return false;
    }
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

// The name for a message: control bytes and bytes beyond ASCII as \xNN.
std::string Shown(const std::string &name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The image's bytes, decrypted when the slot is encrypted. The last gather
// of a boot loader or kernel region may reach up to 16 bytes past its end,
// so those bytes are read along (they are padding) and dropped afterwards.
bool ReadImage(int fd, const FWPACK_PACKAGE_S &pkg, const FWPACK_ENTRY_S &e, const FWPACK_CRYPT_SLOTS_S &slots,
               std::vector<unsigned char> *pOut)
{
    uint64_t start = e.st.FileOffset, len = e.st.FileLength;
    uint64_t end = start + len + (e.bEncrypted ? 16 : 0);
    if (end > (uint64_t)pkg.llSize) {
        end = (uint64_t)pkg.llSize;
    }
    // Held in memory: on a 32-bit host an image near 4 GiB does not fit,
    // and its length must not wrap to a short read.
    if (end - start > SIZE_MAX / 2) {
        FWPACK_Error("slot %u of '%s' (%llu bytes) does not fit in this host's memory", e.ulSlot, pkg.path.c_str(),
                     (unsigned long long)(end - start));
        return false;
    }
    pOut->assign((size_t)(end - start), 0);
    if (COMM_PreadFull(fd, pOut->data(), pOut->size(), start) != (ssize_t)pOut->size()) {
        FWPACK_Error("cannot read slot %u of '%s': %s", e.ulSlot, pkg.path.c_str(), strerror(errno));
        return false;
    }
    if (e.bEncrypted) {
        unsigned char aucRecord[64];
        FWPACK_BaseKey(FWPACK_KeyText(pkg), aucRecord);
        uint64_t region = len;
        if (e.ulSlot == slots.ulApp) {
            region = len / (16 * FWPACK_SAMPLE_INTERVAL) * (16 * FWPACK_SAMPLE_INTERVAL);
        }
        FWPACK_DecryptRegion(pOut, 0, region, aucRecord);
        memset(aucRecord, 0, sizeof(aucRecord));
    }
    pOut->resize(len);
    return true;
}

// Writes data as dir/name through a temporary file in the same folder. The
// folder is addressed by its descriptor and nothing is followed through a
// link: an existing link under that name is replaced, never written into.
bool WriteInDir(int dirfd, const std::string &dir, const std::string &name, const std::vector<unsigned char> &data)
{
    std::string tmp = ".fwpack-" + std::to_string(getpid()) + ".part";
    unlinkat(dirfd, tmp.c_str(), 0);
    FdGuard fd(openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.Ok()) {
        FWPACK_Error("cannot create a file in '%s': %s", dir.c_str(), strerror(errno));
        return false;
    }
    bool ok = COMM_WriteFull(fd.Get(), data.data(), data.size()) == 0 && fsync(fd.Get()) == 0;
    ok = close(fd.Release()) == 0 && ok;
    if (!ok || renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        FWPACK_Error("cannot write '%s/%s': %s", dir.c_str(), name.c_str(), strerror(errno));
        unlinkat(dirfd, tmp.c_str(), 0);
        return false;
    }
    return true;
}

struct PLAN_S {
    const FWPACK_ENTRY_S *pstEntry;
    std::string name;  // empty: not extracted, error says why
    std::string note;  // a line for standard error first, or empty
    std::string error;
};

// Without --force, files already in the folder under the names the plan
// writes are kept: one line names them, and nothing is written.
bool RefuseExisting(int dirfd, const std::string &dir, const std::vector<PLAN_S> &plan)
{
    std::string names;
    size_t count = 0;
    for (const PLAN_S &p : plan) {
        struct stat st;
        if (!p.name.empty() && fstatat(dirfd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            names += (count++ ? ", '" : "'") + dir + "/" + p.name + "'";
        }
    }
    if (count == 0) {
        return true;
    }
    FWPACK_Error("%s %s; kept, nothing extracted (--force replaces %s)", names.c_str(),
                 count == 1 ? "exists" : "exist", count == 1 ? "it" : "them");
    return false;
}

}  // namespace

int FWPACK_Extract(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("extract", argc, argv,
                              {{"-k", "--pub", true}, {"--force", nullptr, false}, {"--crypt-slots", nullptr, true}},
                              &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("extract");
        return 0;
    }
    if (args.operands.size() != 2) {
        return FWPACK_UsageError("extract");
    }
    FWPACK_CRYPT_SLOTS_S slots;
    if (args.Has("--crypt-slots") && !FWPACK_ParseCryptSlots(args.Get("--crypt-slots"), &slots)) {
        fprintf(stderr, "fwpack extract: --crypt-slots needs three slot numbers, as in 0,3,4\n");
        return FWPACK_EXIT_USAGE;
    }
    const std::string &pkgPath = args.operands[0];
    // "images/" names the folder "images": its files are "images/NAME".
    std::string dir = args.operands[1];
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    const char *pszKey = args.Has("-k") ? args.Get("-k").c_str() : nullptr;
    if (pszKey != nullptr && !FWPACK_PubKeyReadable(pszKey)) {
        return FWPACK_EXIT_FAIL;
    }
    FwpackInputs inputs;
    inputs.Add(pkgPath, "package");
    if (pszKey != nullptr) {
        inputs.Add(pszKey, "public key");
    }
    FWPACK_PACKAGE_S pkg;
    if (!FWPACK_ReadPackage(pkgPath.c_str(), pszKey, slots, &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    // Without a readable table there is nothing to extract, forced or not.
    if (!pkg.bFrontComplete || !pkg.bTableOk || !pkg.bTableRead) {
        return FWPACK_Error("%s: %s; nothing extracted", pkgPath.c_str(), pkg.problems.front().text.c_str());
    }
    const bool bForce = args.Has("--force");
    for (const FWPACK_PROBLEM_S &p : pkg.problems) {
        if (!bForce) {
            return FWPACK_Error("%s: %s; nothing extracted (--force extracts anyway)", pkgPath.c_str(),
                                p.text.c_str());
        }
        fprintf(stderr, "fwpack: warning: %s: %s\n", pkgPath.c_str(), p.text.c_str());
    }

    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        return FWPACK_Error("cannot create folder '%s': %s", dir.c_str(), strerror(errno));
    }
    FdGuard dirfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd.Ok()) {
        return FWPACK_Error("cannot open folder '%s': %s", dir.c_str(), strerror(errno));
    }
    FdGuard fd(open(pkgPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Ok()) {
        return FWPACK_Error("cannot open package '%s': %s", pkgPath.c_str(), strerror(errno));
    }

    // Every name is settled and checked before the first file is written,
    // so a refused name leaves the folder as it was.
    std::vector<PLAN_S> plan;
    std::set<std::string> used;
    for (const FWPACK_ENTRY_S &e : pkg.entries) {
        if (e.st.FileLength == 0) {
            continue;
        }
        PLAN_S p{&e, "", "", ""};
        if (!e.bInside) {
            p.error = "slot " + std::to_string(e.ulSlot) + " lies beyond the end of the package; not extracted";
            plan.push_back(p);
            continue;
        }
        std::string name = e.st.FileName;
        if (!PlainName(name) || used.count(name) != 0) {
            std::string other = "slot-" + std::to_string(e.ulSlot) + ".bin";
            p.note = "slot " + std::to_string(e.ulSlot) + ": table name \"" + Shown(name) + "\" is " +
                     (PlainName(name) ? "used by an earlier slot" : "not a plain file name") + "; written as " +
                     other;
            name = other;
            if (used.count(name) != 0) {
                p.error = "slot " + std::to_string(e.ulSlot) + ": " + name + " is taken too; not extracted";
                plan.push_back(p);
                continue;
            }
        }
        used.insert(name);
        if (!inputs.MayWriteAt(dirfd.Get(), name, dir + "/" + name)) {
            return FWPACK_EXIT_FAIL;
        }
        p.name = name;
        plan.push_back(p);
    }
    if (!bForce && !RefuseExisting(dirfd.Get(), dir, plan)) {
        return FWPACK_EXIT_FAIL;
    }

    int failed = 0;
    std::vector<unsigned char> data;
    for (const PLAN_S &p : plan) {
        const FWPACK_ENTRY_S &e = *p.pstEntry;
        if (!p.note.empty()) {
            fprintf(stderr, "fwpack: %s\n", p.note.c_str());
        }
        if (!p.error.empty()) {
            FWPACK_Error("%s", p.error.c_str());
            failed++;
            continue;
        }
        if (!ReadImage(fd.Get(), pkg, e, slots, &data) || !WriteInDir(dirfd.Get(), dir, p.name, data)) {
            failed++;
            continue;
        }
        printf("slot %2u  %-28s %10u bytes%s\n", e.ulSlot, p.name.c_str(), e.st.FileLength,
               e.bEncrypted ? ", decrypted" : "");
    }
    return failed == 0 ? 0 : FWPACK_EXIT_FAIL;
}
