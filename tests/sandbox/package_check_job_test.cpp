// A check-only job of the built tool on packages made by fwpack: the CRC and
// the signature with the device key decide, and the package stays as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sandbox/sandbox.h"
#include "unit/package/pkg_fixture.h"

namespace {

// Gives the command's exit status, or -1 when a signal ended it or system() could not run it, so
// comparing with 0 covers each failure.
int Sh(const std::string &cmd)
{
    int st = system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A file that cannot be opened gives an empty result; the size check in the test catches that.
Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const Bytes &b)
{
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // the sandbox starts.
    std::ofstream(path, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

}  // namespace

class PackageCheckJob : public ::testing::Test {
protected:
    // One signed package (its board is the sandbox's "Unknown") and two keys.
    static void SetUpTestSuite()
    {
        s_dir = new std::string(SandboxScratchDir());
        const std::string &d = *s_dir;
        std::string fw = BuildPath("tools/fwpack/fwpack");
        std::ofstream(d + "/manifest") << "inner_version = KQDXS410U036Y13\nfield1 = t\npub_version = B2129P31\n"
                                          "field4 = NVR\nencrypt = ECI\nboard = NVR-OTHER\nboard = Unknown\n"
                                          "sign_key = key.pem\nentries = 11\nimage 0 = u-boot.bin\n"
                                          "kernel_format = raw\nimage 3 = uImage\nimage 4 = program.img\nimage 8 = tool name=update\n";
        std::ofstream(d + "/version") << "PUB:B2129P30\nINN:KQDXS410U036Y12\n";
        std::ofstream(d + "/corrupt_pub") << "N = 00FF\nE = zz\n";
        s_ok = Sh("cd '" + d + "' && awk 'BEGIN{for(i=0;i<5000;i++)printf \"%c\", 33+(i*7)%90}' > u-boot.bin && "
                  "cat u-boot.bin u-boot.bin > uImage && cat uImage uImage uImage > program.img && "
                  "cp '" + BuildPath("update") + "' tool && " + fw + " keygen key.pem pub_key >/dev/null && " + fw +
                  " keygen other.pem other_pub >/dev/null && " + fw + " build manifest Program.bin >/dev/null") == 0;
    }
    static void TearDownTestSuite() { delete s_dir; }

    // Runs "update -local /pkg all -check -loop" on data with pubKey (a file
    // of the suite folder, or none) as the device key.
    SandboxRun Check(const Bytes &data, const std::string &pubKey)
    {
        // A new directory for each call keeps one case's package out of the next.
        std::string pkgDir = SandboxScratchDir();
        WriteAll(pkgDir + "/Program.bin", data);
        SandboxOptions o;
        o.files.push_back({pkgDir, "/pkg"});
        o.files.push_back({*s_dir + "/version", "/program/.version"});
        if (!pubKey.empty()) {
            o.files.push_back({*s_dir + "/" + pubKey, "/.pub_key"});
        }
        // The status is echoed right after the tool, as another command in between would replace
        // $?. The two checksums around the job show whether it wrote to the package.
        return RunInSandbox("md5sum /pkg/Program.bin > /out/before\n"
                            "update -local /pkg all -check -loop; echo \"status $?\"\n"
                            "md5sum /pkg/Program.bin > /out/after; cp /var/log/update.log /out/log\n",
                            o);
    }
    static std::string *s_dir;
    static bool s_ok;
};
// Static storage starts as null and false, so the test's first assertion fails unless the set-up
// got to its end.
std::string *PackageCheckJob::s_dir;
bool PackageCheckJob::s_ok;

TEST_F(PackageCheckJob, VerdictsOnGoodAndDamagedPackages)
{
    ASSERT_TRUE(s_ok);
    const Bytes good = ReadBytes(*s_dir + "/Program.bin");
    // Keeps the offsets below in range: 40000 bytes before the end is then past byte 20000, well
    // beyond the first 4096.
    ASSERT_GT(good.size(), 60000u);
    Bytes before = good, after = good, noDollar = good, noNul = good;
    before[1000] ^= 0x01;               // board list padding: only the digest sees it
    after[good.size() - 40000] ^= 0x01;  // CRC and digest see it
    // Replaces each '$' in the head text and stops at its NUL, leaving the bytes after it alone.
    for (size_t i = 0; noDollar[i] != 0; i++) {
        noDollar[i] = noDollar[i] == '$' ? '_' : noDollar[i];
    }
    // A board list filling its whole block: the text ends at the block end.
    std::fill(noNul.begin() + 256, noNul.begin() + 1536, 'B');
    // The rows pair one change with one verdict. The flip at byte 1000 fails with the device key
    // but passes without one: the CRC does not cover that byte, and with no key no signature is
    // checked. The log text tells apart rows that share a status, such as the two with 255.
    struct Case {
        const char *what;
        Bytes data;
        const char *key;
        const char *status;
        const char *log;
    } cases[] = {
        {"good", good, "pub_key", "status 0", "Head DigSig is equal to DigSigResult!"},
        {"byte before 4096", before, "pub_key", "status 244", "Head DigSig is not equal to DigSigResult!"},
        {"byte after 4096", after, "pub_key", "status 247", "count file crc"},
        {"other device key", good, "other_pub", "status 255", "Decrypt sha256 data failed!"},
        {"no device key", before, "", "status 0", "Read head crc"},
        {"corrupt device key", good, "corrupt_pub", "status 255", "Decrypt sha256 data failed!"},
        {"head without $", noDollar, "pub_key", "status 249", "not need update"},
        {"board list without NUL", noNul, "pub_key", "status 248", "Board type is not compatible."},
    };
    for (const Case &c : cases) {
        SandboxRun r = Check(c.data, c.key);
        EXPECT_NE(std::string::npos, r.out.find(c.status)) << c.what << ": " << r.out << r.err;
        EXPECT_NE(std::string::npos, r.OutFile("log").find(c.log)) << c.what << ": " << r.OutFile("log");
        // Two missing checksums would compare as equal, so the first must have content.
        EXPECT_FALSE(r.OutFile("before").empty()) << c.what;
        EXPECT_EQ(r.OutFile("before"), r.OutFile("after")) << c.what << ": the package must stay as it was";
        EXPECT_FALSE(r.initGotSigterm) << c.what << ": a check-only job never reboots";
    }
}
