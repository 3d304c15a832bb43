// Scratch files of unit tests live in the build tree, never in the host's /tmp.
#pragma once
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string TestScratchFile(const std::string &name)
{
    mkdir(UNIT_SCRATCH_DIR, 0755);
    std::string path = std::string(UNIT_SCRATCH_DIR) + "/" + std::to_string(getpid()) + "-" + name;
    unlink(path.c_str());
    return path;
}
