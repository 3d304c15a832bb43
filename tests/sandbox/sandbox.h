// Runs a shell script inside the sandbox device root (see tests/sandbox/run).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct SandboxRun {
    int status = -1;          // exit status of the script (128+n for a signal)
    std::string out;          // standard output
    std::string err;          // standard error
    std::string outDir;       // host directory seen as /out inside
    bool initGotSigterm = false;
    // Contents of a file the script left under /out, or "" when missing.
    std::string OutFile(const std::string &name) const;
};

struct SandboxOptions {
    int timeoutSeconds = 120;
    // Host files or directories copied into the guest before the script runs.
    std::vector<std::pair<std::string, std::string>> files;
    // Host files bind-mounted read-only over existing guest files
    // (/proc/cmdline and the like).
    std::vector<std::pair<std::string, std::string>> overlays;
};

// Runs `script` with /bin/sh inside a fresh sandbox.
SandboxRun RunInSandbox(const std::string &script, const SandboxOptions &opts = {});

// A fresh scratch directory under the build tree (never the host's /tmp).
std::string SandboxScratchDir();

// Whether text holds part (the tests' usual check of console and log text).
inline bool SandboxHas(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Path of a file in the build tree (programs built beside the tests).
std::string BuildPath(const std::string &rel);

// Adds the host program `host` to the guest as `guest`, with the shared
// libraries it loads at their own paths (the files they lead to: a copied
// symbolic link would dangle in the root). False when `ldd` cannot run.
bool SandboxAddProgram(SandboxOptions &o, const std::string &host, const std::string &guest);
