// Packages for the installer tests and the guest side that runs the
// installer inside the sandbox the way the worker does.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "flash/write_plan.h"
#include "format/package_format.h"
#include "package/integrity.h"
#include "unit/package/pkg_sign.h"

namespace insttest {

using Bytes = std::vector<unsigned char>;

// The sandbox has no flash: its partitions answer the write plan as
// nandsim partitions of 1024 good 128 KiB blocks would. INST_NAND_BAD "N"
// makes N of them bad on every partition, "mtdK:N" on /dev/mtdK alone.
inline int SandboxNand(const char *pszDevice, PLAN_NAND_S *pstNand)
{
    const char *pszBad = getenv("INST_NAND_BAD");
    uint32_t ulBad = 0;
    if (pszBad != nullptr) {
        const char *pszColon = strchr(pszBad, ':');
        std::string node = (pszColon != nullptr) ? "/dev/" + std::string(pszBad, pszColon) : "";
        if (pszColon == nullptr || node == pszDevice) {
            ulBad = static_cast<uint32_t>(atoi(pszColon != nullptr ? pszColon + 1 : pszBad));
        }
    }
    *pstNand = PLAN_NAND_S{131072, 2048, 64, 1024, ulBad};
    return 0;
}

// The write plan of the guest reads those partitions.
inline void UseSandboxNand()
{
    const PLAN_READS_S stReads = {SandboxNand, nullptr, nullptr, nullptr, nullptr};
    UPDATE_SetPlanReads(&stReads);
}

// Profile 9 positions: boot loader 0, configuration 2, kernel 3,
// application 4, tool 8, custom archive 10.
struct PkgParts {
    std::string uboot = std::string(3000, 'U');
    std::string config = std::string(100, 'C');
    std::string kernel = std::string(20000, 'K');
    std::string program = std::string(50000, 'P');
    std::string tool;    // empty: the package carries no tool
    std::string custom;  // empty: no custom archive
    std::string flag = "PLAIN";
    bool badCrc = false;
    bool firstOnly = false;  // signed without the ordered signature
};

inline void Put(Bytes *d, size_t at, const std::string &s)
{
    if (d->size() < at + s.size()) {
        d->resize(at + s.size(), 0);
    }
    memcpy(d->data() + at, s.data(), s.size());
}

// Builds the package; signs it when key is given (both signatures, or the
// first alone). Returns the bytes and the CRC written into the head.
inline Bytes BuildPackage(const PkgParts &p, TestKey *key, uint32_t *pulCrc)
{
    const uint32_t count = 11;
    Bytes d(8192, 0);
    size_t at = 8192;
    auto entry = [&](uint32_t index, const char *name, const std::string &body) {
        size_t e = PKG_TABLE_OFFSET + index * PKG_ENTRY_LEN;
        Put(&d, e, name);
        COMM_PutLe32(&d[e + 128], static_cast<uint32_t>(body.size()));
        COMM_PutLe32(&d[e + 132], body.empty() ? 0 : static_cast<uint32_t>(at));
        Put(&d, at, body);
        at += body.size();
        // fwpack's spare bytes after every image.
        if (!body.empty()) {
            at += PKG_IMAGE_GAP;
            d.resize(at, 0);
        }
    };
    COMM_PutLe32(&d[PKG_COUNT_OFFSET], count);
    entry(0, "u-boot.bin", p.uboot);
    entry(2, "config.img", p.config);
    entry(3, "uImage", p.kernel);
    entry(4, "program.img", p.program);
    entry(8, "update", p.tool);
    entry(10, "custom.zip", p.custom);
    Put(&d, PKG_COMPAT_OFFSET, "NVR-TEST$");
    // CRC over everything from 4096, so the head can be written after.
    std::string tmp = "install-pkg-XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    uint32_t crc = 0;
    if (fd >= 0) {
        (void)!write(fd, d.data(), d.size());
        UPDATE_CountCrc(fd, &crc);
    }
    if (p.badCrc) {
        crc ^= 1;
    }
    *pulCrc = crc;
    std::string head = "INNER-1$x$B2102P03$" + std::to_string(crc) + "$k4$" + p.flag + "$";
    Put(&d, PKG_HEAD_OFFSET, head);
    if (key != nullptr && fd >= 0) {
        lseek(fd, 0, SEEK_SET);
        (void)!write(fd, d.data(), d.size());
        unsigned char digest[32];
        lseek(fd, 0, SEEK_SET);
        UPDATE_CountSha256(fd, digest);
        Bytes sig = p.firstOnly ? key->Sign(digest, sizeof(digest)) : key->SignBoth(digest, TestOrderedDigest(d).data());
        memcpy(&d[PKG_DIGSIG_OFFSET], sig.data(), sig.size());
    }
    if (fd >= 0) {
        close(fd);
        unlink(name.data());
    }
    return d;
}

inline std::string WriteBytes(const std::string &path, const Bytes &d)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(d.data()),
                                                static_cast<std::streamsize>(d.size()));
    return path;
}

// A package tool that records how it was started and what it found, then
// removes the package as the real tool's clean-up does.
inline std::string RecordingTool(int iExit)
{
    return "#!/bin/sh\n"
           "echo \"$*\" >> /out/tool.calls\n"
           "ls /tmp > /out/tool.tmp.$(cat /out/tool.calls | wc -l)\n"
           "cat /tmp/update_rate.log >> /out/tool.rate 2>/dev/null\n"
           "rm -f /tmp/Program.bin\n"
           "exit " + std::to_string(iExit) + "\n";
}

}  // namespace insttest
