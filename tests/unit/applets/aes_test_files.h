// Scratch files for the aes_decrypt tests, under the build tree.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    std::string base = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
    base = base.substr(0, base.rfind('/')) + "/unit-scratch";
    mkdir(base.c_str(), 0755);
    std::string tmpl = base + "/aes-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        return "";
    }
    return std::string(buf.data());
}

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

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace aestest

namespace aestest {

// Captures standard output into a file of the scratch tree (the capture of
// the test framework would write to the host's /tmp).
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        m_path = ScratchDir() + "/stdout";
        m_saved = dup(1);
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StdoutCapture() { Finish(); }
    std::string Finish()
    {
        if (m_saved >= 0) {
            fflush(stdout);
            dup2(m_saved, 1);
            close(m_saved);
            m_saved = -1;
            std::vector<uint8_t> v = ReadFile(m_path);
            m_text.assign(v.begin(), v.end());
            std::string dir = m_path.substr(0, m_path.rfind('/'));
            unlink(m_path.c_str());
            rmdir(dir.c_str());
        }
        return m_text;
    }

private:
    std::string m_path, m_text;
    int m_saved = -1;
};

// qemu-user (the armhf test runs) cannot start threads or processes of this
// binary; real ARM and the host can.
inline bool UnderQemuUser()
{
#if defined(__arm__)
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("vendor_id", 0) == 0) {
            return true;
        }
    }
#endif
    return false;
}

}  // namespace aestest
