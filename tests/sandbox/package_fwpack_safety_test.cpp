// fwpack never destroys what it is given: no command writes over a file it
// reads in the same run, however that file is reached, and keygen keeps a
// key pair in use. Each refusal leaves every file byte for byte as it was.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "sandbox/fwpack_fixture.h"
#include "unit/base/elf_heads.h"

namespace {

// Every entry under a folder: a file's bytes, a link's target, "dir" for a
// folder; by path relative to the folder.
std::map<std::string, Bytes> Snapshot(const std::string &dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, Bytes> all;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) {
            std::string to = fs::read_symlink(e.path()).string();
            all[rel] = Bytes(to.begin(), to.end());
        } else if (e.is_directory()) {
            all[rel] = Bytes{'d', 'i', 'r'};
        } else {
            all[rel] = ReadBytes(e.path().string());
        }
    }
    return all;
}

// What differs between two snapshots, for a failure message.
std::string Changes(const std::map<std::string, Bytes> &before, const std::map<std::string, Bytes> &after)
{
    std::string out;
    for (const auto &b : before) {
        auto a = after.find(b.first);
        if (a == after.end()) {
            out += " removed:" + b.first;
        } else if (a->second != b.second) {
            out += " changed:" + b.first;
        }
    }
    for (const auto &a : after) {
        if (before.count(a.first) == 0) {
            out += " new:" + a.first;
        }
    }
    return out;
}

// Python's reading of inspect --json on its standard input: ok and table.tool.
const char kToolField[] =
    "python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"ok\"], d[\"table\"][\"tool\"])'";

// The heads of the armhf and x86-64 builds of the tool.
const Bytes &kArmhfHead = elfheads::kArmhf;
const Bytes &kX86_64Head = elfheads::kX86_64;

// A program file: the header, then filler.
Bytes Program(const Bytes &head)
{
    Bytes b = head;
    b.resize(7000, 0x5a);
    return b;
}

}  // namespace

class FwpackSafety : public Fwpack {
protected:
    void SetUp() override
    {
        Fwpack::SetUp();
        ASSERT_EQ(0, Build().status);
        ASSERT_EQ(0, Tool("digest Program.bin -o digest.bin").status);
        ASSERT_EQ(0, RunCmd("cd '" + m_dir + "' && openssl pkeyutl -sign -inkey priv.pem -in digest.bin "
                            "-out sig.bin && openssl rsa -in priv.pem -pubout -out pub.pem 2>/dev/null")
                         .status);
    }
};

// Each case: a setup in the test's folder, the command, its exit status and
// the one line it gives. The folder is compared whole before and after.
TEST_F(FwpackSafety, RefusesToWriteOverItsInputs)
{
    struct Case {
        const char *what;
        const char *setup;     // shell commands run in the folder first, or ""
        std::string manifest;  // pkg.manifest for this case
        const char *args;
        int status;
        const char *message;   // part of the one line on standard error
    } cases[] = {
        {"manifest named twice", "", MANIFEST, "build pkg.manifest pkg.manifest", 1,
         "fwpack: not writing 'pkg.manifest': it is the same file as the manifest 'pkg.manifest', which this "
         "command reads"},
        {"image as the output", "", MANIFEST, "build pkg.manifest program.img", 1,
         "not writing 'program.img': it is the same file as the image 4 file 'program.img'"},
        {"image by a second path", "mkdir -p sub", MANIFEST, "build pkg.manifest sub/../uImage", 1,
         "not writing 'sub/../uImage': it is the same file as the image 3 file 'uImage'"},
        {"image by an absolute path", "", MANIFEST, "build pkg.manifest \"$PWD/u-boot.bin\"", 1,
         "u-boot.bin': it is the same file as the image 0 file 'u-boot.bin'"},
        {"image by a hard link", "ln update tool.link", MANIFEST, "build pkg.manifest tool.link", 1,
         "not writing 'tool.link': it is the same file as the image 8 file 'update'"},
        {"manifest reached by a link", "ln -s pkg.manifest m.link", MANIFEST, "build m.link pkg.manifest", 1,
         "not writing 'pkg.manifest': it is the same file as the manifest 'm.link'"},
        {"output a link to an image", "ln -s program.img out.link", MANIFEST, "build pkg.manifest out.link", 1,
         "fwpack: not writing 'out.link': it is a link to the image 4 file 'program.img', which this command reads"},
        {"output a link to the manifest in another folder", "mkdir -p sub && ln -s ../pkg.manifest sub/o.bin",
         MANIFEST, "build pkg.manifest sub/o.bin", 1,
         "fwpack: not writing 'sub/o.bin': it is a link to the manifest 'pkg.manifest', which this command reads"},
        {"digest onto a link to the package", "ln -s Program.bin d.link", MANIFEST, "digest Program.bin -o d.link",
         1, "fwpack: not writing 'd.link': it is a link to the package 'Program.bin', which this command reads"},
        {"extract onto a link to the public key", "mkdir -p out3 && ln -s ../pub_key out3/uImage", MANIFEST,
         "extract Program.bin out3 -k pub_key --force", 1,
         "fwpack: not writing 'out3/uImage': it is a link to the public key 'pub_key', which this command reads"},
        {"extract over files already there", "mkdir -p out4 && echo mine > out4/u-boot.bin && echo k > out4/uImage",
         MANIFEST, "extract Program.bin out4", 1,
         "fwpack: 'out4/u-boot.bin', 'out4/uImage' exist; kept, nothing extracted (--force replaces them)"},
        {"signing key as the output", "", MANIFEST, "build pkg.manifest priv.pem", 1,
         "not writing 'priv.pem': it is the same file as the signing key 'priv.pem'"},
        {"signing key, unsigned build", "", MANIFEST, "build --unsigned pkg.manifest priv.pem", 1,
         "not writing 'priv.pem': it is the same file as the signing key 'priv.pem'"},
        {"digest onto the package", "", MANIFEST, "digest Program.bin -o Program.bin", 1,
         "not writing 'Program.bin': it is the same file as the package 'Program.bin'"},
        {"digest onto the package by a second path", "mkdir -p sub", MANIFEST,
         "digest Program.bin -o sub/../Program.bin", 1,
         "not writing 'sub/../Program.bin': it is the same file as the package 'Program.bin'"},
        {"sign onto the signature", "", MANIFEST, "sign sig.bin --signature sig.bin", 1,
         "not writing 'sig.bin': it is the same file as the signature 'sig.bin'"},
        {"sign through a link onto the signature", "ln -s sig.bin sig.link", MANIFEST,
         "sign sig.link --signature sig.bin", 1,
         "not writing 'sig.link': it is the same file as the signature 'sig.bin'"},
        {"sign onto the private key", "", MANIFEST, "sign priv.pem --key priv.pem", 1,
         "not writing 'priv.pem': it is the same file as the private key 'priv.pem'"},
        {"sign onto the public key by a hard link", "ln pub_key pub.link", MANIFEST,
         "sign pub.link --key priv.pem --pub pub_key", 1,
         "not writing 'pub.link': it is the same file as the public key 'pub_key'"},
        {"extract into the package", "mkdir -p out && ln Program.bin out/update && echo mine > out/u-boot.bin",
         MANIFEST, "extract Program.bin out", 1,
         "not writing 'out/update': it is the same file as the package 'Program.bin'"},
        {"extract over the public key", "mkdir -p out2 && ln pub_key out2/uImage", MANIFEST,
         "extract Program.bin out2 -k pub_key", 1,
         "not writing 'out2/uImage': it is the same file as the public key 'pub_key'"},
        {"keygen over both halves", "", MANIFEST, "keygen priv.pem pub_key", 1,
         "fwpack: private key 'priv.pem' and public key 'pub_key' exist; both kept (--force replaces them)"},
        {"keygen over the private key", "", MANIFEST, "keygen priv.pem new_pub", 1,
         "fwpack: private key 'priv.pem' exists; kept, nothing written (--force replaces it)"},
        {"keygen over the public key", "", MANIFEST, "keygen new.pem pub_key", 1,
         "fwpack: public key 'pub_key' exists; kept, nothing written (--force replaces it)"},
        {"keygen with one file for both", "", MANIFEST, "keygen --force k.pem ./k.pem", 1,
         "fwpack: private and public key are the same file 'k.pem'; nothing written"},
        {"keygen with a refused size", "", MANIFEST, "keygen -b 1024 new.pem new_pub", 2,
         "fwpack keygen: key size '1024' must be 2048 to 4096 bits"},
        {"public key as sign_key", "", ManifestWith("sign_key = pub_key\n"), "build pkg.manifest new.bin", 1,
         "fwpack: pkg.manifest:16: sign_key: 'pub_key' is a public key (the device's /.pub_key form); signing "
         "needs the private key of the pair"},
        {"PEM public key as sign_key", "", ManifestWith("\nsign_key = pub.pem\n"),
         "build pkg.manifest new.bin", 1,
         "fwpack: pkg.manifest:17: sign_key: 'pub.pem' is a public key; signing needs the private key"},
        {"not a key as sign_key", "", ManifestWith("sign_key = pkg.manifest\n"),
         "build pkg.manifest new.bin", 1,
         "fwpack: pkg.manifest:16: sign_key: 'pkg.manifest' is not an RSA private key in PEM or DER (mbed TLS: "},
        {"public key as --key", "", MANIFEST, "sign Program.bin --key pub_key", 1,
         "fwpack: 'pub_key' is a public key (the device's /.pub_key form)"},
        {"image slot without its space", "", ManifestWith("image5 = update\n"),
         "build pkg.manifest new.bin", 1,
         "fwpack: pkg.manifest:16: unknown key 'image5' (a sub-image is 'image N = FILE', with a space before the "
         "slot number)"},
    };
    for (const Case &c : cases) {
        Manifest(c.manifest);
        if (*c.setup != '\0') {
            ASSERT_EQ(0, Tool("true; " + std::string(c.setup)).status) << c.what;
        }
        const std::map<std::string, Bytes> before = Snapshot(m_dir);
        Split r = ToolSplit(c.args);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.out << r.err;
        EXPECT_EQ("", r.out) << c.what;
        EXPECT_TRUE(SandboxHas(r.err, c.message)) << c.what << ": " << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.what << ": one line: " << r.err;
        EXPECT_EQ("", Changes(before, Snapshot(m_dir))) << c.what;
    }
}

// What is refused above works where no input is at stake: the checks go by
// the file, not by a look-alike name.
TEST_F(FwpackSafety, WritesWhereNoInputIsAtStake)
{
    const Bytes pkg = ReadBytes(Pkg());
    // A link at the output that leads to no input is replaced, not written
    // through: the file it leads to stays.
    WriteAll(m_dir + "/old.bin", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(0, symlink("old.bin", (m_dir + "/link.bin").c_str()));
    Cmd b = Tool("build pkg.manifest link.bin");
    EXPECT_EQ(0, b.status) << b.out;
    EXPECT_TRUE((Bytes{'o', 'l', 'd'}) == ReadBytes(m_dir + "/old.bin"));
    EXPECT_TRUE(pkg == ReadBytes(m_dir + "/link.bin")) << "the same build gives the same bytes";
    struct stat st;
    ASSERT_EQ(0, lstat((m_dir + "/link.bin").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // An existing package that is no input is replaced.
    Cmd again = Build();
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_TRUE(pkg == ReadBytes(Pkg()));
    // sign replaces the package it signs, in place.
    Cmd s = Tool("sign Program.bin --signature sig.bin --pub pub_key");
    EXPECT_EQ(0, s.status) << s.out;
    EXPECT_TRUE(pkg == ReadBytes(Pkg())) << "the same signature as build's";
    EXPECT_EQ("", Leftovers(".tmp-"));
}

TEST_F(FwpackSafety, KeygenForceReplacesThePair)
{
    const Bytes oldPriv = ReadBytes(m_dir + "/priv.pem"), oldPub = ReadBytes(m_dir + "/pub_key");
    Split k = ToolSplit("keygen --force priv.pem pub_key");
    ASSERT_EQ(0, k.status) << k.out << k.err;
    EXPECT_TRUE(SandboxHas(k.out, "RSA 2048-bit key pair: private priv.pem, public pub_key")) << k.out;
    EXPECT_EQ("", k.err);
    EXPECT_FALSE(oldPriv == ReadBytes(m_dir + "/priv.pem"));
    EXPECT_FALSE(oldPub == ReadBytes(m_dir + "/pub_key"));
    struct stat st;
    ASSERT_EQ(0, stat((m_dir + "/priv.pem").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ("", Leftovers(".tmp-"));
    // The new halves are one pair: the package signed with the new private
    // key opens with the new public key only.
    ASSERT_EQ(0, Build().status);
    EXPECT_EQ(0, Inspect().status) << Inspect().out;
    WriteAll(m_dir + "/old_pub", oldPub);
    EXPECT_EQ(1, Inspect("old_pub").status);
    // A new pair into new files needs no --force.
    Cmd n = Tool("keygen new.pem new_pub");
    EXPECT_EQ(0, n.status) << n.out;
}

// encrypt = ECI in any case encrypts, and the head carries the device's
// spelling: the same bytes as the upper-case manifest.
TEST_F(FwpackSafety, EncryptFlagInAnyCase)
{
    const Bytes upper = ReadBytes(Pkg());
    for (const char *spelling : {"eci", "Eci", "eCI"}) {
        Manifest(ManifestWith(std::string("encrypt = ") + spelling + "\n"));
        Cmd b = Build();
        EXPECT_EQ(0, b.status) << spelling << ": " << b.out;
        EXPECT_TRUE(SandboxHas(b.out, "encrypted program.img")) << spelling << ": " << b.out;
        EXPECT_TRUE(upper == ReadBytes(Pkg())) << spelling;
    }
    // NON in any case is a plain package, and the head says NON.
    for (const char *spelling : {"NON", "non", "Non"}) {
        Manifest(ManifestWith(std::string("encrypt = ") + spelling + "\n"));
        Cmd p = Build();
        EXPECT_EQ(0, p.status) << spelling << ": " << p.out;
        EXPECT_FALSE(SandboxHas(p.out, "encrypted")) << spelling << ": " << p.out;
        EXPECT_TRUE(SandboxHas(Inspect().out, "5 EncryptFlag  NON\n")) << spelling << ": " << Inspect().out;
    }
}

// A package without its own update tool is built and passes inspection,
// with a note on what the device then does.
TEST_F(FwpackSafety, PackageWithoutUpdateTool)
{
    const std::string note = "no update tool: the device runs the job with its own tool";
    std::string noTool = MANIFEST;
    noTool.erase(noTool.find("image 8 = update\n"), 17);
    std::string shortTable = noTool;
    shortTable.erase(shortTable.find("image 10 = "));
    shortTable.replace(shortTable.find("entries = 11"), 12, "entries = 8");
    struct Case {
        const char *what;
        std::string manifest;
        const char *inspectArgs;
        const char *emptySlot;  // the slot the note names, or null
    } cases[] = {
        {"with the tool", MANIFEST, "", nullptr},
        {"slot 8 left out", noTool, "", "8"},
        {"table ends before slot 8", shortTable, "", "8"},
        // The tool follows the application four slots on, wherever the
        // manifest (and inspect's --crypt-slots) put it.
        {"application in slot 3", ManifestWith("kernel_index = 4\napp_index = 3\n"),
         " --crypt-slots 0,4,3", "7"},
        {"application in slot 4", ManifestWith("kernel_index = 3\napp_index = 4\n"), "", nullptr},
    };
    WriteAll(m_dir + "/update", Program(kArmhfHead));
    for (const Case &c : cases) {
        Manifest(c.manifest);
        Split b = ToolSplit("build pkg.manifest Program.bin");
        EXPECT_EQ(0, b.status) << c.what << ": " << b.err;
        EXPECT_TRUE(SandboxHas(b.out, "Program.bin: ")) << c.what << ": " << b.out;
        std::string line = c.emptySlot != nullptr ? note + " (slot " + c.emptySlot + " is empty)" : "";
        EXPECT_EQ(c.emptySlot != nullptr ? "fwpack: warning: " + line + "\n" : "", b.err) << c.what;

        Split i = ToolSplit(std::string("inspect Program.bin -k pub_key") + c.inspectArgs);
        EXPECT_EQ(0, i.status) << c.what << ": " << i.out << i.err;
        EXPECT_EQ("", i.err) << c.what;
        EXPECT_EQ(c.emptySlot != nullptr, SandboxHas(i.out, "\ntool       " + line + "\n")) << c.what << ": " << i.out;
        EXPECT_EQ(c.emptySlot != nullptr, SandboxHas(i.out, note)) << c.what << ": " << i.out;
        EXPECT_EQ(c.emptySlot == nullptr,
                  SandboxHas(i.out, "\ntool       slot 8: ELF32 ARM EABI5 hard-float little-endian\n"))
            << c.what << ": " << i.out;

        Cmd j = Tool(std::string("inspect Program.bin --json") + c.inspectArgs + " | " + kToolField);
        std::string want = c.emptySlot != nullptr
                               ? std::string("True {'slot': ") + c.emptySlot + ", 'present': False, 'note': '" +
                                     note + "', 'kind': None, 'device_starts': None, 'profile': None, 'layout': None}\n"
                               : "True {'slot': 8, 'present': True, 'note': None, 'kind': 'ELF32 ARM EABI5 "
                                 "hard-float little-endian', 'device_starts': True, 'profile': None, 'layout': None}\n";
        EXPECT_EQ(want, j.out) << c.what;
    }
    // Without a table there is no slot to look at.
    Bytes pkg = ReadBytes(Pkg());
    WriteAll(Pkg(), Bytes(pkg.begin(), pkg.begin() + 2000));
    Cmd j = Tool(std::string("inspect Program.bin --json | ") + kToolField);
    EXPECT_EQ("False None\n", j.out);
    EXPECT_FALSE(SandboxHas(Inspect("").out, note));
}

// What slot 8 holds, as the device's start check sees it: build says it
// (and warns when the device would not start it), inspect and --json show
// it. A package whose tool the device will not start still builds and
// inspects clean: it is the engineer's call (the simulator's x86-64 board
// runs its own build).
TEST_F(FwpackSafety, WhatTheToolIs)
{
    Bytes arm64 = kX86_64Head;  // the 64-bit header of an AArch64 program
    arm64[18] = 0xb7;
    struct Case {
        const char *what;
        Bytes file;
        std::string kind;
        bool bDevice;
    } cases[] = {
        {"the armhf tool", Program(kArmhfHead), "ELF32 ARM EABI5 hard-float little-endian", true},
        {"the x86-64 tool", Program(kX86_64Head),
         "ELF64 x86-64 little-endian: the simulator's x86-64 board starts it, the device does not", false},
        {"an AArch64 program", Program(arm64),
         "ELF64 AArch64 little-endian: not a program of the device; the device will not start it", false},
        {"a 14-byte text file", Bytes{'t', 'h', 'i', 's', ' ', 'i', 's', ' ', 'u', 'p', 'd', 'a', 't', '\n'},
         "not an executable: neither an ELF program nor a \"#!\" script (it starts \"this is \"); the device will "
         "not start it",
         false},
        {"a shell script", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, "a \"#!\" script", true},
    };
    for (const Case &c : cases) {
        WriteAll(m_dir + "/update", c.file);
        Split b = ToolSplit("build pkg.manifest Program.bin");
        EXPECT_EQ(0, b.status) << c.what << ": " << b.err;
        EXPECT_TRUE(SandboxHas(b.out, "\nslot 8 (update tool): " + c.kind + "\n")) << c.what << ": " << b.out;
        EXPECT_EQ(c.bDevice ? "" : "fwpack: warning: slot 8 (update tool) update: " + c.kind + "\n", b.err)
            << c.what;
        Split i = ToolSplit("inspect Program.bin -k pub_key");
        EXPECT_EQ(0, i.status) << c.what << ": " << i.out << i.err;
        EXPECT_TRUE(SandboxHas(i.out, "\ntool       slot 8: " + c.kind + "\n")) << c.what << ": " << i.out;
        Cmd j = Tool(std::string("inspect Program.bin --json | python3 -c 'import json,sys; "
                                 "t=json.load(sys.stdin)[\"table\"][\"tool\"]; print(t[\"kind\"]); "
                                 "print(t[\"device_starts\"])'"));
        EXPECT_EQ(c.kind + "\n" + (c.bDevice ? "True" : "False") + "\n", j.out) << c.what;
    }
}

// The private key is committed before the public one: when its rename
// fails (here its path is a folder with a file in it), the old public key
// stays as it was, no temporary file is left and one line says why.
TEST_F(FwpackSafety, KeygenForceWhenThePrivateKeyCannotBeRenamed)
{
    const Bytes oldPub = ReadBytes(m_dir + "/pub_key");
    ASSERT_EQ(0, mkdir((m_dir + "/keydir").c_str(), 0755));
    WriteAll(m_dir + "/keydir/inside", Bytes{'i'});
    Split k = ToolSplit("keygen --force keydir pub_key");
    EXPECT_EQ(1, k.status) << k.out << k.err;
    EXPECT_EQ("", k.out);
    EXPECT_TRUE(SandboxHas(k.err, "fwpack: cannot rename '")) << k.err;
    EXPECT_TRUE(SandboxHas(k.err, "' to 'keydir': ")) << k.err;
    EXPECT_EQ(1, std::count(k.err.begin(), k.err.end(), '\n')) << k.err;
    EXPECT_TRUE(oldPub == ReadBytes(m_dir + "/pub_key")) << "the public key was replaced";
    EXPECT_TRUE((Bytes{'i'}) == ReadBytes(m_dir + "/keydir/inside"));
    EXPECT_EQ("", Leftovers(".tmp-"));
}

// Inputs and outputs are told apart by device and inode: a file on another
// file system with the same inode number is no input. Two fresh tmpfs
// mounts (in a mount namespace of the test's own) give the first file of
// each the same inode number.
TEST_F(FwpackSafety, SameInodeNumberOnAnotherFileSystemIsWritten)
{
    // a/ holds the manifest's image as its first file, b/ the old output as
    // its first file; c/ a package, d/ an old digest file, each first too.
    std::ofstream(m_dir + "/ns.sh") << "set -e\n"
                                       "F=$1\n"
                                       "same() { [ \"$(stat -c %i \"$1\")\" = \"$(stat -c %i \"$2\")\" ] && "
                                       "[ \"$(stat -c %d \"$1\")\" != \"$(stat -c %d \"$2\")\" ] && echo \"$3\"; }\n"
                                       "for d in a b c d; do mkdir -p $d; mount -t tmpfs none $d; done\n"
                                       "cp u-boot.bin a/u-boot.bin\n"
                                       "echo old > b/Program.bin\n"
                                       "printf 'inner_version = I1\\npub_version = B2129P31\\nencrypt = NON\\n"
                                       "board = NVR-TEST-9\\nimage 0 = u-boot.bin\\n' > a/m.txt\n"
                                       "same a/u-boot.bin b/Program.bin 'build: same inode'\n"
                                       "$F build a/m.txt b/Program.bin > /dev/null 2>&1 && echo 'build: written'\n"
                                       "cmp -s u-boot.bin b/Program.bin && echo 'build: the image itself'\n"
                                       "cp b/Program.bin c/Program.bin\n"
                                       "echo old > d/digest.bin\n"
                                       "same c/Program.bin d/digest.bin 'digest: same inode'\n"
                                       "$F digest c/Program.bin -o d/digest.bin && echo \"digest: $(stat -c %s "
                                       "d/digest.bin) bytes\"\n";
    Cmd r = RunCmd("cd '" + m_dir + "' && unshare -m --propagation private sh ns.sh '" + *s_tool + "'");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("build: same inode\nbuild: written\ndigest: same inode\ndigest: 32 bytes\n", r.out);
}
