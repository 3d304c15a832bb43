// Runs one of this test program's own guest-side cases inside the sandbox:
// the program and its libraries are copied in, and the case (named
// DISABLED_ so it never runs on the host by itself) runs against the fixed
// device paths there.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "package/install_internal.h"
#include "sandbox/sandbox.h"

#define PKG_GUEST_PROGRAM "/usr/bin/pkg_guest_tests"

// True inside the sandbox, where the guest cases may run.
inline bool InPkgGuest()
{
    return getenv("PKG_GUEST") != nullptr;
}

// The first line of a guest case: outside the sandbox it skips, and says so.
#define PKG_GUEST_ONLY()                                                                           \
    do {                                                                                           \
        if (!InPkgGuest()) {                                                                       \
            GTEST_SKIP() << "a guest case: its host test runs it inside the sandbox (GuestCase)"; \
        }                                                                                          \
    } while (0)

// The link the guest installer reads in place of /proc/self/exe.
#define PKG_GUEST_TOOL_LINK "/sandbox/update.exe"

// A guest case runs the installer in this test program, whose own
// /proc/self/exe the installer would copy to /tmp/busybox and run as the
// flash and decryption applets. It copies the sandbox root's update build
// instead, or the stand-in that INST_SELF_EXE names. 0, or -1 when the link
// cannot be made.
inline int PkgGuestInstallsTheTool()
{
    const char *pszTool = getenv("INST_SELF_EXE");
    unlink(PKG_GUEST_TOOL_LINK);
    if (symlink(pszTool != nullptr ? pszTool : "/usr/bin/update", PKG_GUEST_TOOL_LINK) != 0) {
        return -1;
    }
    g_pszInstallSelfExe = PKG_GUEST_TOOL_LINK;
    return 0;
}

// Adds the test program and the shared libraries it needs to opts.files.
inline void AddSelfToSandbox(SandboxOptions *pstOpts)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return;
    }
    self[n] = '\0';
    pstOpts->files.push_back({self, PKG_GUEST_PROGRAM});
    std::string cmd = "ldd '" + std::string(self) + "' | awk '/=> \\//{print $3} /^\\t\\//{print $1}'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return;
    }
    char line[4096];
    while (fgets(line, sizeof(line), p) != nullptr) {
        std::string lib(line);
        while (!lib.empty() && (lib.back() == '\n' || lib.back() == ' ')) {
            lib.pop_back();
        }
        if (!lib.empty()) {
            char real[4096];
            // Copy the file itself under the name the loader looks for.
            if (realpath(lib.c_str(), real) != nullptr) {
                pstOpts->files.push_back({real, lib});
            }
        }
    }
    pclose(p);
}

// Shell command line that runs guest case SUITE.DISABLED_NAME.
inline std::string GuestCase(const std::string &suiteAndName)
{
    return "PKG_GUEST=1 " PKG_GUEST_PROGRAM " --gtest_also_run_disabled_tests --gtest_filter='" + suiteAndName +
           "'";
}

// Where the guest verification finds the package: a read-only file system.
#define PKG_GUEST_PACKAGE "/ro/Program.bin"

// Runs PackageGuest.DISABLED_Verify (signature read with the device key and
// the package check) on a copy of pkg on read-only media, with pubKey as
// "/.pub_key" (none when empty). /out/before and /out/after hold the
// package's checksum around the check; the guest prints "guest verify: N".
inline SandboxRun RunGuestVerify(const std::string &pkg, const std::string &pubKey)
{
    SandboxOptions o;
    AddSelfToSandbox(&o);
    o.files.push_back({pkg, "/pkg/Program.bin"});
    if (!pubKey.empty()) {
        o.files.push_back({pubKey, "/.pub_key"});
    }
    std::string script = "set -e; mkdir -p /ro; mount -t tmpfs ro /ro; cp /pkg/Program.bin /ro/;"
                         "mount -o remount,ro /ro; md5sum /ro/Program.bin > /out/before;" +
                         GuestCase("PackageGuest.DISABLED_Verify") + "; md5sum /ro/Program.bin > /out/after\n";
    return RunInSandbox(script, o);
}
