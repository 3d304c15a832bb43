// The signature check with the device's own key file "/.pub_key", and the
// check of a package on read-only media.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstring>
#include <fstream>

#include "format/package_format.h"
#include "package/head.h"
#include "package/integrity.h"
#include "package/layout.h"
#include "sandbox/package_guest.h"
#include "unit/package/pkg_fixture.h"
#include "unit/package/pkg_sign.h"

namespace {

// Checks package signatures by running this same test program twice over: the PackageSignature
// tests run on the host, sign a package and call RunGuestVerify(), which starts
// PackageGuest.DISABLED_Verify inside the sandbox. There GuestVerify() runs the device code on the
// fixed paths and prints its result. The printed text is the only way the result gets back, so the
// strings searched for on the host must match the printf formats here.
const char *const GUEST_PKG = PKG_GUEST_PACKAGE;

// Reads the signature field of the package and runs both halves of the
// check; prints what it found for the host side to look at.
int GuestVerify()
{
    std::ifstream in(GUEST_PKG, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guarantees that the whole signature field can be read from data further down.
    if (data.size() < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN) {
        return -100;
    }
    // Packages with a head also get the table and CRC read.
    std::string head(reinterpret_cast<const char *>(data.data()), strnlen((const char *)data.data(), PKG_HEAD_LEN));
    // Finds the third '$', after which the CRC stands. In "A$b$C$12$" the hits are 1, 3 and 5, and
    // the number starts at 6. Testing i as well as f3 lets a head that begins with '$' move on
    // from position 0. The loop stops at npos, since npos + 1 would wrap to 0 and start again.
    size_t f3 = 0;
    for (int i = 0; i < 3 && f3 != std::string::npos; i++) {
        f3 = head.find('$', f3 == 0 && i == 0 ? 0 : f3 + 1);
    }
    // A fourth '$' must close the number. Packages from MakePackage() skip this block: their byte
    // 59 is 59 * 13 + 1 = 768, which is 0 as a byte and ends the head before any '$'.
    if (f3 != std::string::npos && head.find('$', f3 + 1) != std::string::npos) {
        uint32_t crc = (uint32_t)strtoull(head.c_str() + f3 + 1, nullptr, 10);
        FILE_STRUCT_S *pst = UPDATE_GetFileStruct(GUEST_PKG);
        // The count is read only after the table call succeeded; the returned table belongs to the
        // caller, who frees it.
        printf("guest table: %u\n", pst != nullptr ? g_ulSubImageCount : 0u);
        free(pst);
        printf("guest crc: %d\n", UPDATE_CheckCrc(crc, GUEST_PKG));
    }
    char digest[33] = {};
    // A key file that is missing, unreadable or does not fit the signature ends the check here,
    // before the package is hashed.
    int ret = UPDATE_DecryptDigSig(&data[PKG_DIGSIG_OFFSET], digest);
    if (ret != 0) {
        return ret;
    }
    return UPDATE_CheckDigSig(GUEST_PKG, digest);
}

}  // namespace

// Prints the result instead of asserting it. A failing exit status would stop the script, which
// runs under "set -e", before it writes /out/after.
TEST(PackageGuest, DISABLED_Verify)
{
    ASSERT_TRUE(InPkgGuest());
    int ret = GuestVerify();
    printf("guest verify: %d\n", ret);
    fflush(stdout);
}

class PackageSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_key = new TestKey(2048);
        s_other = new TestKey(2048);
    }
    static void TearDownTestSuite()
    {
        delete s_key;
        delete s_other;
    }
    void SetUp() override { m_dir = SandboxScratchDir(); }

    // A package signed by key (both signatures), and key files written
    // beside it.
    std::string MakePackage(TestKey *key)
    {
        Bytes data(400000);
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = (unsigned char)(i * 13 + 1);
        }
        std::fill(data.begin() + PKG_DIGSIG_OFFSET, data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
        int fd = open((m_dir + "/tmp.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ((ssize_t)data.size(), write(fd, data.data(), data.size()));
        unsigned char digest[32];
        EXPECT_EQ(0, UPDATE_CountSha256(fd, digest));
        close(fd);
        Bytes sig = key->SignBoth(digest, TestOrderedDigest(data).data());
        std::copy(sig.begin(), sig.end(), data.begin() + PKG_DIGSIG_OFFSET);
        std::string path = m_dir + "/Program.bin";
        std::ofstream(path, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
        return path;
    }
    std::string m_dir;
    static TestKey *s_key;
    static TestKey *s_other;
};
TestKey *PackageSignature::s_key;
TestKey *PackageSignature::s_other;

TEST_F(PackageSignature, DeviceKeyChecksPackageOnReadOnlyMedia)
{
    ASSERT_TRUE(s_key->ok);
    std::string pub = m_dir + "/pub_key";
    ASSERT_TRUE(s_key->WritePub(pub));
    SandboxRun r = RunGuestVerify(MakePackage(s_key), pub);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("guest verify: 0")) << r.out << r.err;
    // Two empty strings would also compare equal below.
    EXPECT_FALSE(r.OutFile("before").empty());
    EXPECT_EQ(r.OutFile("before"), r.OutFile("after"));
}

TEST_F(PackageSignature, ForeignMissingOrCorruptKeyFails)
{
    std::string pub = m_dir + "/pub_key";
    ASSERT_TRUE(s_key->WritePub(pub));
    std::string corrupt = m_dir + "/corrupt_key";
    // 'G' is no hex digit and E has no value, so the file opens but cannot be parsed.
    std::ofstream(corrupt) << "N = 12G4\nE = \n";

    // Every case ends in -1, so only the message tells which step failed: opening the key file,
    // parsing it, or decrypting the signature. An empty key leaves "/.pub_key" out of the sandbox.
    struct Case {
        const char *what;
        TestKey *signer;
        std::string key;
        const char *result;
        const char *message;
    } cases[] = {
        {"another key", s_other, pub, "guest verify: -1", "rsa_pkcs1_decrypt failed, "},
        {"no key file", s_key, "", "guest verify: -1", "open /.pub_key failed!"},
        {"corrupt key file", s_key, corrupt, "guest verify: -1", "mpi_read_file failed, "},
    };
    for (const Case &c : cases) {
        SandboxRun r = RunGuestVerify(MakePackage(c.signer), c.key);
        // The script itself must succeed even though the package is refused.
        EXPECT_EQ(0, r.status) << c.what << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.result)) << c.what << ": " << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.what << ": " << r.out;
        EXPECT_EQ(r.OutFile("before"), r.OutFile("after")) << c.what;
    }
}
