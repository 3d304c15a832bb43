/*
 * Turns a script and its options into one command line for the sandbox runner, waits for it to end
 * and collects the results from files. Each run uses two fresh scratch directories: one is /out in
 * the guest and carries the script in and its results out, the other holds the captured output
 * streams on the host. Programs and their libraries have to be added to the options before the
 * run, since the command line is built from them.
 */
#include "sandbox.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// A file that cannot be opened reads as "", the same as an empty one; OutFile and the signal check
// in RunInSandbox rely on that.
static std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string SandboxRun::OutFile(const std::string &name) const
{
    return ReadAll(outDir + "/" + name);
}

std::string BuildPath(const std::string &rel)
{
    return std::string(SANDBOX_BIN_DIR) + "/" + rel;
}

bool SandboxAddProgram(SandboxOptions &o, const std::string &host, const std::string &guest)
{
    o.files.push_back({host, guest});
    FILE *p = popen(("ldd '" + host + "'").c_str(), "r");
    if (p == nullptr) {
        return false;
    }
    char line[1024];
    while (fgets(line, sizeof(line), p) != nullptr) {
        // "libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or the
        // loader's "/lib64/ld-linux-x86-64.so.2 (0x...)".
        char a[512] = "", arrow[8] = "", b[512] = "";
        if (sscanf(line, "%511s %7s %511s", a, arrow, b) < 1) {
            continue;
        }
        // With "=>" the path is the third word, otherwise the first. Entries without an absolute
        // path, such as "linux-vdso.so.1" or "=> not found", are dropped below.
        std::string lib = strcmp(arrow, "=>") == 0 ? b : a;
        char real[PATH_MAX];
        if (!lib.empty() && lib[0] == '/' && realpath(lib.c_str(), real) != nullptr) {
            o.files.push_back({real, lib});
        }
    }
    return pclose(p) == 0;
}

std::string SandboxScratchDir()
{
    static std::atomic<int> counter{0};
    std::string base = std::string(SANDBOX_BIN_DIR) + "/sandbox-work";
    mkdir(base.c_str(), 0755);
    // The pid separates test processes running at once, the counter the calls within one. The rm
    // clears what an earlier process with the same pid left.
    std::string dir = base + "/" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
        return "";
    }
    return dir;
}

// One single-quoted shell word, whatever the path holds.
static std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        // A quote is closed, escaped and reopened: it's becomes 'it'\''s'.
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

SandboxRun RunInSandbox(const std::string &script, const SandboxOptions &opts)
{
    SandboxRun run;
    run.outDir = SandboxScratchDir();
    std::string host = SandboxScratchDir();
    {
        std::ofstream s(run.outDir + "/.script.sh");
        s << script;
    }
    std::string cmd = Quote(SANDBOX_RUN) + " -t " + std::to_string(opts.timeoutSeconds) + " -o " + Quote(run.outDir);
    for (const auto &f : opts.files) {
        cmd += " -b " + Quote(f.first + ":" + f.second);
    }
    for (const auto &f : opts.overlays) {
        cmd += " -m " + Quote(f.first + ":" + f.second);
    }
    cmd += " " + Quote(SANDBOX_ROOT) + " -- /bin/sh /out/.script.sh";
    cmd += " >" + Quote(host + "/stdout") + " 2>" + Quote(host + "/stderr");
    int st = system(cmd.c_str());
    // A shell killed by signal 9 gives 128 + 9 = 137.
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.out = ReadAll(host + "/stdout");
    run.err = ReadAll(host + "/stderr");
    run.initGotSigterm = !ReadAll(run.outDir + "/.init-signals").empty();
    return run;
}
