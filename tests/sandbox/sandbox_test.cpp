/*
 * Checks the sandbox by running short scripts in it and comparing their output, exit status and
 * leftover files with what the host sees.
 */
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

// The sandbox itself: its own process 1, /tmp and /var, and no way out.
TEST(Sandbox, HasOwnInitTmpAndVar)
{
    // Process 1 is sent SIGTERM before the last echo, so "done" also shows that the sandbox
    // outlives the signal.
    SandboxRun r = RunInSandbox(
        "echo pid=$$ ppid=$PPID; ls /tmp | wc -l; test -d /var/runtime/log && echo runtime;"
        "hostname; touch /tmp/x /var/y; kill -TERM 1; sleep 0.2; echo done\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("ppid=1")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("runtime")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("sandbox")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("done")) << r.out;
    EXPECT_TRUE(r.initGotSigterm);
    // The script touched /var/y in the guest; the host must not have it.
    EXPECT_NE(0, access("/var/y", F_OK));
}

TEST(Sandbox, CopiesFilesInAndResultsOut)
{
    std::string dir = SandboxScratchDir();
    ASSERT_EQ(0, system(("echo PUB:1.0 > " + dir + "/ver").c_str()));
    SandboxOptions o;
    o.files.push_back({dir + "/ver", "/program/.version"});
    SandboxRun r = RunInSandbox("cat /program/.version > /out/seen; exit 3\n", o);
    EXPECT_EQ(3, r.status);
    EXPECT_EQ("PUB:1.0\n", r.OutFile("seen"));
}
