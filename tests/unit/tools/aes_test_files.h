// Scratch files for the aes_decrypt tests, under the build tree.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace aestest {

// A fresh directory beside the test binary.
inline std::string ScratchDir()
{
    char exe[4096];
    // readlink writes no terminating NUL, so the string is cut by the returned length n. When the
    // link cannot be read, "./x" leaves "." after the cut at the last slash, and the files go
    // under the working directory.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string base = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    base = base.substr(0, base.rfind('/')) + "/unit-scratch";
    mkdir(base.c_str(), 0755);
    std::string tmpl = base + "/aes-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable buffer with its own NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        // An empty string is the only sign of failure.
        return "";
    }
    return std::string(buf.data());
}

// The generator's sequence is fixed by the C++ standard, so the same n and seed give the same
// bytes on each run.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) {
        b = static_cast<uint8_t>(gen());
    }
    return v;
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened reads as an empty vector, just as an empty file does.
inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace aestest
