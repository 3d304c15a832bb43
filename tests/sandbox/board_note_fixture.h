// Copies of the built tool that say they are built for another board: the
// board note's profile key changed in place.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "sandbox/sandbox.h"

// Writes DIR/update-pPROFILE, the built tool with its board note naming
// ulProfile, and returns its path ("" when the tool has no note).
inline std::string ToolOfProfile(const std::string &dir, uint32_t ulProfile)
{
    std::ifstream in(BuildPath("update"), std::ios::binary);
    std::string prog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The note's owner with its padding; the profile key follows it, in the
    // program's byte order (little-endian on both boards).
    const std::string owner("nvr-update\0\0", 12);
    size_t at = prog.find(owner);
    if (at == std::string::npos || at + 20 > prog.size()) {
        return "";
    }
    for (int i = 0; i < 4; i++) {
        prog[at + 12 + i] = static_cast<char>((ulProfile >> (8 * i)) & 0xFF);
    }
    std::string path = dir + "/update-p" + std::to_string(ulProfile);
    std::ofstream(path, std::ios::binary) << prog;
    return path;
}
