// The entry of the executable: usage, help and applet dispatch.
#include <gtest/gtest.h>

#include <string>

#include "sandbox/sandbox.h"

namespace {

TEST(Entry, UsageAndHelp)
{
    struct {
        const char *args;
        int status;
    } cases[] = {
        {"", 255},
        {"-help", 0},
        {"-h", 0},
        {"update -help", 0},
        {"update update -h", 0},
    };
    for (const auto &c : cases) {
        SandboxRun r = RunInSandbox(std::string("update ") + c.args + "; echo status=$?; ls /var/log\n");
        EXPECT_TRUE(SandboxHas(r.out, "status=" + std::to_string(c.status) + "\n")) << c.args << ": " << r.out;
        EXPECT_EQ(0u, r.out.find("Update v2.01\nupdate software of device.\n\n")) << c.args << ": " << r.out;
        EXPECT_TRUE(SandboxHas(r.out, "        -help     print help\nstatus=")) << c.args;
        // A display never opens the log.
        EXPECT_FALSE(SandboxHas(r.out, "update.log")) << c.args;
        EXPECT_FALSE(r.initGotSigterm);
    }
}

}  // namespace

#include <fstream>

namespace {

TEST(Entry, VersionDisplayReadsTheVersionFile)
{
    std::string dir = SandboxScratchDir();
    std::ofstream(dir + "/ver") << "PUB:V1.0.0\nNEW: V1.0.1\nINN:KQDXS410U036Y12\nBUILD:2021-03-05 07:08:09\n";
    const char *const six =
        "Current version: V1.0.0\nNew Pub version: V1.0.1.210305\nInerversion: KQDXS410U036Y12\n"
        "Board type: Unknown\nUboot version: Unknown\nBuild date: 2021-03-05 07:08:09\n";
    struct {
        const char *guestPath;  // where the version file is placed, "" for none
        const char *args;
        std::string out;
    } cases[] = {
        {"/program/.version", "-version", six},
        {"/.version", "-ver", six},
        {"/program/.version", "-i", "Inerversion: KQDXS410U036Y12\n"},
        {"", "-v",
         "open version file error\nCurrent version: Unknown\nNew Pub version: Unknown.000000\n"
         "Inerversion: Unknown\nBoard type: Unknown\nUboot version: Unknown\nBuild date:  \n"},
    };
    for (const auto &c : cases) {
        SandboxOptions o;
        if (c.guestPath[0] != '\0') {
            o.files.push_back({dir + "/ver", c.guestPath});
        }
        SandboxRun r = RunInSandbox(std::string("update ") + c.args + "; echo status=$?; ls /var/log /tmp\n", o);
        // Nothing in /tmp or /var/log: no memory copy, no log.
        EXPECT_EQ(c.out + "status=0\n/tmp:\n\n/var/log:\n", r.out) << c.args;
    }
}

}  // namespace

namespace {

TEST(Entry, SecondJobIsRefusedWhileOneRuns)
{
    // The first job hangs in a download that never sends data.
    SandboxRun r = RunInSandbox(
        "mkdir -p /srv/www; dd if=/dev/zero of=/srv/www/Program.bin bs=1k count=64 2>/dev/null\n"
        "faulthttpd -p 8080 -d /srv/www & sleep 0.3\n"
        "update -httpget http://127.0.0.1:8080/stall/Program.bin all -check > /out/first 2>&1 &\n"
        "for i in 1 2 3 4 5 6 7 8 9 10; do grep -q 'Start update' /out/first 2>/dev/null && break; sleep 0.3; done\n"
        "update -httpget http://127.0.0.1:8080/Program.bin all -check; echo status=$?\n");
    EXPECT_TRUE(SandboxHas(r.out, "Update is running, please wait.\nstatus=255\n")) << r.out << r.err;
    EXPECT_FALSE(SandboxHas(r.out, "Start update process")) << r.out;
    EXPECT_FALSE(r.initGotSigterm);
}

TEST(Entry, FirstWordSelectsAnApplet)
{
    // Each applet sees its own name as argument 0 (its usage line shows it).
    SandboxRun r = RunInSandbox("update flashcp -h 2>&1; echo status=$?\n");
    EXPECT_EQ("Usage: flashcp [-v] -g file_offset -l file_length -o flash_offset\nstatus=1\n", r.out);
    // A first word that names no applet is an update command line: here one
    // with no server address, answered by the usage text of the update.
    r = RunInSandbox("update nosuchword 2>&1; echo status=$?\n");
    EXPECT_EQ(0u, r.out.find("Update v2.01\nupdate software of device.\n")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "status=255\n")) << r.out;
}

}  // namespace
