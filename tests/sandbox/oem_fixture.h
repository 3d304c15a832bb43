// Helpers of the OEM sandbox tests: a stored zip writer and fake board
// tools that record how they were called.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/package_guest.h"
#include "sandbox/sandbox.h"

namespace oemtest {

inline void Le16(std::string *s, uint32_t v)
{
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Le32(std::string *s, uint32_t v)
{
    Le16(s, v & 0xFFFF);
    Le16(s, v >> 16);
}

// A zip archive of stored (uncompressed) members, enough for unzip.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>> &members)
{
    std::string zip;
    std::string central;
    for (const auto &m : members) {
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(m.second.data()), static_cast<uInt>(m.second.size())));
        uint32_t offset = static_cast<uint32_t>(zip.size());
        Le32(&zip, 0x04034b50);
        Le16(&zip, 10);
        Le16(&zip, 0);
        Le16(&zip, 0);
        Le16(&zip, 0);
        Le16(&zip, 0x21);
        Le32(&zip, crc);
        Le32(&zip, static_cast<uint32_t>(m.second.size()));
        Le32(&zip, static_cast<uint32_t>(m.second.size()));
        Le16(&zip, static_cast<uint32_t>(m.first.size()));
        Le16(&zip, 0);
        zip += m.first;
        zip += m.second;
        Le32(&central, 0x02014b50);
        Le16(&central, 0x031e);
        Le16(&central, 10);
        Le16(&central, 0);
        Le16(&central, 0);
        Le16(&central, 0);
        Le16(&central, 0x21);
        Le32(&central, crc);
        Le32(&central, static_cast<uint32_t>(m.second.size()));
        Le32(&central, static_cast<uint32_t>(m.second.size()));
        Le16(&central, static_cast<uint32_t>(m.first.size()));
        Le16(&central, 0);
        Le16(&central, 0);
        Le16(&central, 0);
        Le16(&central, 0);
        Le32(&central, (m.first.back() == '/' ? 040755u : 0100644u) << 16);
        Le32(&central, offset);
        central += m.first;
    }
    uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    Le32(&zip, 0x06054b50);
    Le16(&zip, 0);
    Le16(&zip, 0);
    Le16(&zip, static_cast<uint32_t>(members.size()));
    Le16(&zip, static_cast<uint32_t>(members.size()));
    Le32(&zip, static_cast<uint32_t>(central.size()));
    Le32(&zip, centralOffset);
    Le16(&zip, 0);
    return zip;
}

inline std::string WriteFile(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// A board tool that appends its arguments to /out/NAME.calls, keeps a copy
// of the file it was given in /out/NAME.N, and exits with the status in
// /sandbox/NAME.fail (0 when missing).
inline std::string FakeTool(const std::string &dir, const std::string &name)
{
    std::string script = "#!/bin/sh\n"
                         "n=$(cat /out/" + name + ".calls 2>/dev/null | wc -l)\n"
                         "echo \"$*\" >> /out/" + name + ".calls\n"
                         "for a in \"$@\"; do [ -f \"$a\" ] && cp \"$a\" /out/" + name + ".$n; done\n"
                         "exit $(cat /sandbox/" + name + ".fail 2>/dev/null || echo 0)\n";
    std::string path = WriteFile(dir + "/" + name, script);
    chmod(path.c_str(), 0755);
    return path;
}

// Shell lines that give the sandbox a "/proc/env" with the given file's
// content: the sandbox has no board driver, so /proc becomes a tmpfs of
// links into the real proc (moved to /proc2) plus that one file.
inline std::string ProcEnvLines(const std::string &guestFile)
{
    return "mkdir -p /proc2 && mount --bind /proc /proc2 && mount -t tmpfs fakeproc /proc &&"
           " for e in /proc2/*; do ln -s \"$e\" /proc/; done && cp " + guestFile + " /proc/env; ";
}

// Options with this test program, the fake tools and "cat" on the PATH.
inline SandboxOptions OemOptions(const std::string &dir)
{
    SandboxOptions o;
    AddSelfToSandbox(&o);
    o.files.push_back({FakeTool(dir, "cfgfeeder"), "/sandbox/bin/cfgfeeder"});
    o.files.push_back({FakeTool(dir, "flash_tool"), "/sandbox/bin/flash_tool"});
    return o;
}

inline const char *PathLine()
{
    return "export PATH=/sandbox/bin:/usr/sbin:/usr/bin:/sbin:/bin; ";
}

}  // namespace oemtest
