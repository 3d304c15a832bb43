// Head read: the front blocks of the package and, when the device holds a
// public key and the run checks, the signature block.
#include <gtest/gtest.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox/fetch_sandbox.h"

namespace {

// Builds small package files on the host, runs fetchprobe on them inside a sandbox and compares
// the text it prints. A test writes its files to a scratch directory, and RunHeads exposes that
// directory as /pk, joins the commands into one script and cuts the output back into one piece per
// command. Commands of one run share the sandbox's file system, so a key copied by one command
// stays for the later ones and their order matters. The signing helper and Hex supply the digest
// text a successful decrypt must print.
std::string Hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// A key pair, its "/.pub_key" text and a 4096-byte package whose signature
// block carries `digest` signed with the private key.
struct SignedPackage {
    std::string pubKey;
    std::vector<unsigned char> package;
    // Holds 0xA0 up to 0xBF, a pattern that cannot be mistaken for a zeroed buffer.
    unsigned char digest[32];
};

// Key generation, signing and export are chained through ok, so a failed step skips the later
// ones, while the frees at the end run on either outcome.
bool MakeSignedPackage(SignedPackage &out)
{
    mbedtls_entropy_context ent;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_rsa_context rsa;
    mbedtls_entropy_init(&ent);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
    const unsigned char pers[] = "head-test";
    bool ok = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &ent, pers, sizeof(pers)) == 0 &&
              mbedtls_rsa_gen_key(&rsa, mbedtls_ctr_drbg_random, &drbg, 2048, 65537) == 0;
    for (int i = 0; i < 32; i++) {
        out.digest[i] = static_cast<unsigned char>(0xA0 + i);
    }
    // The zero fill also terminates the two text blocks, which are copied without a NUL of their
    // own.
    out.package.assign(4096, 0);
    std::string head = "INNER$x$B2130$0$k$$";
    std::string compat = "NVR-9$";
    std::copy(head.begin(), head.end(), out.package.begin());
    // The second text block starts at byte 256, right behind the 256 bytes of the first.
    std::copy(compat.begin(), compat.end(), out.package.begin() + 256);
    // MBEDTLS_MD_NONE signs the 32 bytes as they are, with no hash identifier in front, so
    // decrypting gives back the bare digest. A 2048-bit key makes a 256-byte signature, which
    // fills bytes 1536 to 1791.
    ok = ok && mbedtls_rsa_pkcs1_sign(&rsa, mbedtls_ctr_drbg_random, &drbg, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_NONE, 32,
                                      out.digest, out.package.data() + 1536) == 0;
    // A 2048-bit modulus takes 512 hex digits, so 1100 bytes leave ample room.
    char n[1100];
    char e[32];
    size_t len = 0;
    ok = ok && mbedtls_mpi_write_string(&rsa.N, 16, n, sizeof(n), &len) == 0 &&
         mbedtls_mpi_write_string(&rsa.E, 16, e, sizeof(e), &len) == 0;
    out.pubKey = std::string("N = ") + n + "\nE = " + e + "\n";
    mbedtls_rsa_free(&rsa);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&ent);
    return ok;
}

void WriteFile(const std::string &path, const std::string &data)
{
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before a sandbox starts.
    std::ofstream(path, std::ios::binary) << data;
}

struct HeadRun {
    SandboxRun run;
    std::vector<std::string> calls;  // output of each probe call
};

// Runs the probe calls in one sandbox with /pk holding the test files.
HeadRun RunHeads(const std::string &hostDir, const std::vector<std::string> &calls, const std::string &setup = "")
{
    // The setup goes before the first marker, so what it prints lands in no entry of calls.
    std::string script = setup;
    for (const std::string &c : calls) {
        script += "echo '=='; " + c + "\n";
    }
    SandboxOptions o = FetchOptions();
    o.files.push_back({hostDir, "/pk"});
    HeadRun h;
    h.run = RunInSandbox(script, o);
    std::string::size_type pos = 0;
    // Cuts the output at the marker lines. For "==\nA\n==\nB\n" the first marker is at 0 and the
    // next at 5, giving "A\n" (2 characters from 3); the last piece runs to the end of the output.
    while ((pos = h.run.out.find("==\n", pos)) != std::string::npos) {
        std::string::size_type next = h.run.out.find("==\n", pos + 3);
        h.calls.push_back(h.run.out.substr(pos + 3, (next == std::string::npos ? h.run.out.size() : next) - pos - 3));
        pos += 3;
    }
    return h;
}

// Kind 3 transfers nothing, so address, user, password and URL stay empty and the file is read
// where it lies.
std::string Head(const std::string &type, const std::string &check, const std::string &file)
{
    return "fetchprobe -log head 3 " + check + " " + type + " '' '' '' " + file + " ''";
}

TEST(ImageHead, SignatureReadOnlyWhenTheRunChecksAndAKeyExists)
{
    SignedPackage pkg;
    ASSERT_TRUE(MakeSignedPackage(pkg));
    std::string dir = SandboxScratchDir();
    WriteFile(dir + "/signed.bin", std::string(pkg.package.begin(), pkg.package.end()));
    // 1600 bytes keep both text blocks whole but only 64 of the 256 signature bytes.
    WriteFile(dir + "/short.bin", std::string(pkg.package.begin(), pkg.package.begin() + 1600));
    WriteFile(dir + "/pub_key", pkg.pubKey);
    WriteFile(dir + "/bad_key", "N = zz\nE = \n");
    // The probe prints 33 bytes: 66 zero digits when nothing was decrypted, otherwise the 64
    // digits of the digest followed by "00".
    std::string zeros = "digest=" + std::string(66, '0') + "\n";
    std::string signedDigest = "digest=" + Hex(pkg.digest, 32) + "00\n";

    // The first command must stay ahead of the cp commands, because it needs a sandbox without
    // /.pub_key.
    HeadRun h = RunHeads(dir,
                         {
                             Head("0x02", "0", "/pk/signed.bin"),  // no key yet
                             "cp /pk/pub_key /.pub_key; " + Head("0xE3", "0", "/pk/signed.bin"),
                             Head("0xE3", "1", "/pk/signed.bin"),
                             Head("0x02", "0", "/pk/signed.bin"),
                             Head("0x02", "0", "/pk/short.bin"),
                             "cp /pk/bad_key /.pub_key; " + Head("0x02", "0", "/pk/signed.bin"),
                             Head("0xE3", "0", "/pk/signed.bin"),
                         });
    // Stops the test here on a wrong count, since the checks below index calls directly.
    ASSERT_EQ(7u, h.calls.size()) << h.run.out << h.run.err;
    // Same arguments as the fourth call, which does decrypt; only the absent key keeps the digest
    // at zero here.
    EXPECT_TRUE(SandboxHas(h.calls[0], "ret=0\n") && SandboxHas(h.calls[0], zeros)) << h.calls[0];
    EXPECT_TRUE(SandboxHas(h.calls[0], "head=[INNER$x$B2130$0$k$$]\ncompat=[NVR-9$]\n")) << h.calls[0];
    // A direct run leaves checking to the package's own tool.
    EXPECT_TRUE(SandboxHas(h.calls[1], "ret=0\n") && SandboxHas(h.calls[1], zeros)) << h.calls[1];
    // Check-only, and a run started with -loop, decrypt the block.
    EXPECT_TRUE(SandboxHas(h.calls[2], "ret=0\n") && SandboxHas(h.calls[2], signedDigest)) << h.calls[2];
    EXPECT_TRUE(SandboxHas(h.calls[3], "ret=0\n") && SandboxHas(h.calls[3], signedDigest)) << h.calls[3];
    // The good key is still installed, so the cut signature block alone causes the -5.
    EXPECT_TRUE(SandboxHas(h.calls[4], "Read digital signature file failed!\nret=-5\n")) << h.calls[4];
    EXPECT_TRUE(SandboxHas(h.calls[5], "Decrypt sha256 data failed!\nret=-1\n")) << h.calls[5];
    EXPECT_TRUE(SandboxHas(h.calls[6], "ret=0\n")) << h.calls[6];  // a bad key does not matter when nothing checks
}

TEST(ImageHead, ShortAndUnterminatedBlocks)
{
    std::string dir = SandboxScratchDir();
    WriteFile(dir + "/tiny.bin", std::string(100, 'A'));
    WriteFile(dir + "/full.bin", std::string(256, 'H') + "B1$B2$" + std::string(2000, '\0'));
    HeadRun h = RunHeads(dir, {
                                  Head("0xE3", "0", "/pk/tiny.bin"),
                                  Head("0xE3", "0", "/pk/full.bin"),
                                  Head("0xE3", "0", "/pk/nothere.bin"),
                              });
    ASSERT_EQ(3u, h.calls.size()) << h.run.out << h.run.err;
    EXPECT_TRUE(SandboxHas(h.calls[0], "ret=0\n") && SandboxHas(h.calls[0], "headlen=100\n") && SandboxHas(h.calls[0], "compat=[]\n"))
        << h.calls[0];
    EXPECT_TRUE(SandboxHas(h.calls[1], "headlen=256\n") && SandboxHas(h.calls[1], "compat=[B1$B2$]\n")) << h.calls[1];
    // The package the head read could not open is named.
    EXPECT_TRUE(SandboxHas(h.calls[2], "Get version failed (error No such file or directory)\n"
                                       "cause: cannot open the package /pk/nothere.bin: No such file or directory\n"
                                       "ret=-3\n"))
        << h.calls[2];
}

TEST(ImageHead, FetchedKindsReadTheFetchedPackage)
{
    std::string dir = SandboxScratchDir();
    WriteFile(dir + "/Program.bin", "TFTPHEAD$" + std::string(3000, '\0'));
    // The third command only saves the log for OutFile, yet it has its own marker and so counts
    // towards the three pieces expected below.
    HeadRun h = RunHeads(dir,
                         {
                             "fetchprobe -log head 0 0 0xE3 127.0.0.1 '' '' Program.bin ''",
                             "fetchprobe -log head 0 0 0xE3 127.0.0.1 '' '' nothere/Program.bin ''",
                             "cp /var/log/update.log /out/log",
                         },
                         std::string(StartTftpd()) + "cp /pk/Program.bin /srv/tftp/\n");
    ASSERT_EQ(3u, h.calls.size()) << h.run.out << h.run.err;
    EXPECT_TRUE(SandboxHas(h.calls[0], "ret=0\n") && SandboxHas(h.calls[0], "head=[TFTPHEAD$]")) << h.calls[0];
    // The logged path shows that the head came from the copy fetched into /tmp, not from the
    // server's directory or /pk.
    EXPECT_TRUE(SandboxHas(h.run.OutFile("log"), "]open file:/tmp/Program.bin\n")) << h.run.OutFile("log");
    // The fetch's own tail, then the head read's line.
    EXPECT_TRUE(SandboxHas(h.calls[1], "load bin file failed! please try again!\nGet remote bin file failed.\nret=-1\n"))
        << h.calls[1];
}

}  // namespace
