// The fwpack test fixture: a folder with key pairs, images and a manifest,
// and the fwpack command run on the host (it touches no device paths).
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "format/package_format.h"
#include "package/layout.h"
#include "sandbox/package_guest.h"
#include "unit/package/pkg_fixture.h"

namespace {

// status is -1 when the command could not be started or was ended by a signal. RunCmd puts
// standard error into out as well.
struct Cmd {
    int status;
    std::string out;
};

// Reads a popen'ed command's output to its end; its exit status, -1 when
// it did not exit.
int ReadAndClose(FILE *p, std::string *out)
{
    char buf[4096];
    size_t n;
    // The pipe is drained before pclose, which waits for the command to end: one blocked on a full
    // pipe would never get there.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out->append(buf, n);
    }
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

Cmd RunCmd(const std::string &cmd)
{
    Cmd r{-1, ""};
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    r.status = ReadAndClose(p, &r.out);
    return r;
}

void WriteBytes(const std::string &path, size_t n, unsigned seed)
{
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < n; i++) {
        // A size and seed give the same bytes on each run. The unsigned product wraps modulo 2^32
        // and bits 16 to 23 are kept: seed 1 becomes 1103527590, which gives the byte 0xC6.
        seed = seed * 1103515245u + 12345u;
        out.put((char)(seed >> 16));
    }
}

Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const Bytes &b)
{
    std::ofstream(path, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

// Its kernel is random bytes: kernel_format = raw (on the line of a
// comment, so that the line numbers the tests expect stay).
const char MANIFEST[] = "kernel_format = raw\n"
                        "inner_version = KQDXS410U036Y13\n"
                        "field1 = b42\n"
                        "pub_version = B2129P31\n"
                        "field4 = NVR\n"
                        "encrypt = ECI\n"
                        "board = NVR-TEST-9\n"
                        "board = NVR-OTHER\n"
                        "sign_key = priv.pem\n"
                        "entries = 11\n"
                        "image 0 = u-boot.bin\n"
                        "image 3 = uImage flash=0x200000\n"
                        "image 4 = program.img\n"
                        "image 8 = update\n"
                        "image 10 = custom.zip name=Custom.zip\n";

// MANIFEST with the lines of extra after it; a key that extra sets again
// (a manifest takes each once) has its MANIFEST line made a comment, so
// the lines keep their numbers.
std::string ManifestWith(const std::string &extra)
{
    std::string m = std::string("\n") + MANIFEST;  // each line after a line end
    size_t pos = 0;
    while (pos < extra.size()) {
        size_t end = extra.find('\n', pos);
        std::string line = extra.substr(pos, end - pos);
        pos = (end == std::string::npos) ? extra.size() : end + 1;
        size_t eq = line.find(" =");
        if (eq == std::string::npos || line.compare(0, 6, "image ") == 0 || line.compare(0, 5, "board") == 0) {
            continue;
        }
        size_t at = m.find("\n" + line.substr(0, eq) + " = ");
        if (at != std::string::npos) {
            m.replace(at + 1, m.find('\n', at + 1) - at - 1, "#");
        }
    }
    return m.substr(1) + extra;
}

}  // namespace

// Keys are generated once for the suite and copied into a fresh folder for each test, so a test
// may change its own copies. Of the second pair only the public half is copied, which gives
// Inspect a key that does not match the signature.
class Fwpack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new std::string(SandboxScratchDir());
        s_tool = new std::string(BuildPath("tools/fwpack/fwpack"));
        Cmd k = RunCmd(*s_tool + " keygen '" + *s_dir + "/priv.pem' '" + *s_dir + "/pub_key'");
        s_keyOk = k.status == 0;
        Cmd k2 = RunCmd(*s_tool + " keygen -b 3072 '" + *s_dir + "/other.pem' '" + *s_dir + "/other_pub'");
        s_keyOk = s_keyOk && k2.status == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        delete s_tool;
    }
    // A fresh folder with the images, the keys and a manifest.
    void SetUp() override
    {
        // A key failure in the suite's setup is only remembered there; this turns it into a
        // failure of the test before its body runs.
        ASSERT_TRUE(s_keyOk);
        m_dir = SandboxScratchDir();
        ASSERT_EQ(0, system(("cp '" + *s_dir + "/priv.pem' '" + *s_dir + "/pub_key' '" + *s_dir + "/other_pub' '" +
                             m_dir + "/'").c_str()));
        WriteBytes(m_dir + "/u-boot.bin", 300001, 1);
        WriteBytes(m_dir + "/uImage", 2000000, 2);
        WriteBytes(m_dir + "/program.img", 272 * 4000 + 260, 3);
        WriteBytes(m_dir + "/update", 7000, 4);
        WriteBytes(m_dir + "/custom.zip", 100, 5);
        Manifest(MANIFEST);
    }
    void Manifest(const std::string &text) { std::ofstream(m_dir + "/pkg.manifest") << text; }
    Cmd Build() { return RunCmd(*s_tool + " build '" + m_dir + "/pkg.manifest' '" + Pkg() + "'"); }
    Cmd Inspect(const std::string &key = "pub_key")
    {
        return RunCmd(*s_tool + " inspect '" + Pkg() + "'" + (key.empty() ? "" : " -k '" + m_dir + "/" + key + "'"));
    }
    std::string Pkg() const { return m_dir + "/Program.bin"; }

    // fwpack with ARGS (shell words, already quoted), run in the test's folder.
    Cmd Tool(const std::string &args) { return RunCmd("cd '" + m_dir + "' && " + *s_tool + " " + args); }
    // The same with standard output and standard error apart.
    struct Split {
        int status;
        std::string out, err;
    };
    Split ToolSplit(const std::string &args)
    {
        // popen hands back one stream, so standard error goes through a file. It is read only
        // after ReadAndClose has waited for the command, and removed so that Leftovers does not
        // list it.
        std::string errFile = m_dir + "/.stderr";
        Split r{-1, "", ""};
        FILE *p = popen(("cd '" + m_dir + "' && " + *s_tool + " " + args + " 2>'" + errFile + "'").c_str(), "r");
        if (p == nullptr) {
            return r;
        }
        r.status = ReadAndClose(p, &r.out);
        Bytes e = ReadBytes(errFile);
        unlink(errFile.c_str());
        r.err.assign(e.begin(), e.end());
        return r;
    }
    // Files in the test's folder whose names hold part (temporary files
    // left behind).
    std::string Leftovers(const std::string &part)
    {
        // An empty result means nothing was left. -F takes part literally, and -- allows it to
        // begin with a dash.
        return RunCmd("ls -a '" + m_dir + "' | grep -F -- '" + part + "' || true").out;
    }

    std::string m_dir;
    inline static std::string *s_dir, *s_tool;
    inline static bool s_keyOk;
};

