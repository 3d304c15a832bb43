// The decryption jobs in the sandbox: the key file, six aes_decrypt runs of
// /tmp/busybox (our own tool), failures and the clean-up.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/aes_reference.h"
#include "base/text.h"
#include "flash/board.h"
#include "format/package_format.h"
#include "package/decrypt.h"
#include "package/layout.h"
#include "sandbox/sandbox.h"
#include "applets/aes.h"
#include "unit/applets/aes_test_files.h"
#include "version/version.h"

namespace {

// Driver mode: this test binary, copied into the sandbox, runs
// UPDATE_DecryptBin on the package named by DECRYPT_DRIVER_PKG.
// Without DECRYPT_DRIVER_KEYTEXT the key text comes from the package head,
// split by the version module: fields 0, 2 and 4 joined, cut to 64.
int RunDriver()
{
    const char *pszPkg = getenv("DECRYPT_DRIVER_PKG");
    const char *pszKeyText = getenv("DECRYPT_DRIVER_KEYTEXT");
    char szKeyText[65] = {};
    if (pszKeyText == nullptr) {
        // The extra zero byte ends the text for UPDATE_SplitHead, which searches for a NUL and
        // knows no length.
        char szHead[PKG_HEAD_LEN + 1] = {};
        FILE *fp = fopen(pszPkg, "rb");
        if (fp == nullptr || fread(szHead, 1, PKG_HEAD_LEN, fp) != PKG_HEAD_LEN) {
            printf("driver: no head\n");
            return 2;
        }
        fclose(fp);
        HEAD_FIELDS_S stFields = {};
        UPDATE_SplitHead(szHead, &stFields);
        // The same three fields in the same order as UPDATE_CheckUpdateValid joins them; another
        // order would give another key.
        COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szInnerVersion);
        COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szPubVersion);
        COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szKeyPart);
        pszKeyText = szKeyText;
    }
    if (UPDATE_InitBoardProfile(&pstBoardProfile) != 0) {
        printf("driver: no board profile\n");
        return 2;
    }
    FILE_STRUCT_S *pstTable = UPDATE_GetFileStruct(pszPkg);
    if (pstTable == nullptr) {
        printf("driver: no table\n");
        return 2;
    }
    int iRet = UPDATE_DecryptBin(pszPkg, g_ulSubImageCount, pstTable, pszKeyText != nullptr ? pszKeyText : "");
    free(pstTable);
    printf("driver result=%d\n", iRet);
    // The process leaves through _exit, which does not flush stdio, so the result line would be
    // lost in a pipe without this.
    fflush(stdout);
    return 0;
}

// The initializer runs before main, so with the variable set the binary acts as the driver and no
// test starts. In a normal test run it yields 0 and has no effect.
const int g_iDriver = [] {
    if (getenv("DECRYPT_DRIVER_PKG") != nullptr) {
        _exit(RunDriver());
    }
    return 0;
}();

// Reaches the guest inside single quotes, which keep the "$" signs literal. The text must
// therefore not contain a single quote itself.
const char *const KEY_TEXT = "INNER-2.01$PUB-V2.01.0005$KEYPART-of-the-head";

struct Sub {
    const char *name;
    uint32_t len;
};

// A package with this board's table: boot loader 0, config 2, kernel 3,
// application 4, tool 8, custom 10. Returns its bytes.
std::vector<uint8_t> MakePackage(const std::vector<Sub> &subs, std::vector<FILE_STRUCT_S> *pTable)
{
    // Head, board list and table start out as zero bytes; the sub-image data is appended once the
    // table is filled in.
    std::vector<uint8_t> pkg(PKG_TABLE_OFFSET + PKG_ENTRY_LEN * subs.size(), 0);
    COMM_PutLe32(&pkg[PKG_COUNT_OFFSET], static_cast<uint32_t>(subs.size()));
    std::vector<uint8_t> body = aestest::RandomBytes(1, 1);
    pTable->clear();
    uint32_t off = static_cast<uint32_t>(pkg.size());
    std::vector<uint8_t> data;
    for (size_t i = 0; i < subs.size(); ++i) {
        FILE_STRUCT_S e = {};
        strncpy(e.FileName, subs[i].name, sizeof(e.FileName) - 1);
        e.FileLength = subs[i].len;
        // Offsets count from the start of the package. An entry of length 0 gets the offset at
        // which the next entry's data starts.
        e.FileOffset = off + static_cast<uint32_t>(data.size());
        unsigned char *p = &pkg[PKG_TABLE_OFFSET + PKG_ENTRY_LEN * i];
        memcpy(p, e.FileName, sizeof(e.FileName));
        // The name takes the first 128 bytes of the entry, followed by length and offset as
        // little-endian 32-bit values.
        COMM_PutLe32(p + 128, e.FileLength);
        COMM_PutLe32(p + 132, e.FileOffset);
        pTable->push_back(e);
        // Random bytes stand in for encrypted data. No encryption step is needed, because Expected
        // runs the reference decryption over the same bytes and the tests compare the two results.
        std::vector<uint8_t> sub = aestest::RandomBytes(subs[i].len, static_cast<uint32_t>(i + 40));
        data.insert(data.end(), sub.begin(), sub.end());
    }
    pkg.insert(pkg.end(), data.begin(), data.end());
    return pkg;
}

// Unused places are filled with empty entries so that the used ones keep their index in the
// board's table. The kernel is fixed at 20000 bytes; boot loader and application vary by test.
std::vector<Sub> Standard(uint32_t ubootLen, uint32_t appLen)
{
    return {{"u-boot.bin", ubootLen}, {"", 0},     {"config.img", 300}, {"uImage", 20000}, {"program.img", appLen},
            {"", 0},                  {"", 0},     {"", 0},             {"update", 0},     {"", 0},
            {"custom.zip", 0}};
}

// What the three sub-images must read after decryption: each one decrypted
// in one run from the base record, the application over its whole units.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &pkg, const std::vector<FILE_STRUCT_S> &table,
                              const std::string &dir)
{
    std::string path = dir + "/expected.bin";
    aestest::WriteFile(path, pkg);
    uint8_t base[64];
    // Key text to 64-byte base, then base to the 32-byte AES key, with the tool's own functions.
    // The reference thus checks the decryption and the split into jobs, not the key derivation.
    UPDATE_MakeBaseKey(KEY_TEXT, base);
    uint8_t key[32];
    AES_DeriveKey(base, key);
    int fd = open(path.c_str(), O_RDWR);
    for (int idx : {0, 3}) {
        if (table[idx].FileLength > 0) {
            aesref::DecryptRegion(fd, table[idx].FileOffset, table[idx].FileLength, 17, key);
        }
    }
    // A tail shorter than 272 bytes is left as it is: an application of 272 * 1000 + 100 bytes has
    // 1000 units, so 272000 bytes are decrypted and the last 100 stay.
    uint32_t units = table[4].FileLength / 272;
    if (units > 0) {
        aesref::DecryptRegion(fd, table[4].FileOffset, units * 272, 17, key);
    }
    close(fd);
    return aestest::ReadFile(path);
}

// Libraries of this binary, copied to the same paths in the guest.
void AddDriver(SandboxOptions *o)
{
    char exe[4096];
    // readlink writes no NUL, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    ASSERT_TRUE(SandboxAddProgram(*o, exe, "/usr/bin/decrypt_driver"));
}

// /tmp/busybox records each call, the key file's mode and size, then runs
// our tool's applet; FAIL_ON makes calls with that start offset fail.
const char *const WRAPPER =
    "#!/bin/sh\n"
    "echo \"$(stat -c '%a %s' /var/tmp/update_keyfac) $*\" >> /out/calls\n"
    "case \" $* \" in *\" -s $FAIL_ON \"*) exit 3;; esac\n"
    "exec /tmp/update.real \"$@\"\n";

// Fixture that runs the decryption in a sandbox with a recording wrapper in place of /tmp/busybox.
// The guest leaves the call list, a listing of /var/tmp and the resulting package under /out,
// where the tests read them afterwards.
class DecryptJobsTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = SandboxScratchDir();
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir + "/wrapper") << WRAPPER;
    }

    // extra is shell text run just before the driver and must end with a newline. failOn is a
    // start offset whose call shall fail; "none" matches no call. An empty keyText makes the
    // driver take the key from the package head.
    SandboxRun Run(const std::vector<uint8_t> &pkg, const std::string &guestPkg, const std::string &extra = "",
                   const std::string &failOn = "none", const std::string &keyText = KEY_TEXT)
    {
        aestest::WriteFile(dir + "/pkg.bin", pkg);
        SandboxOptions o;
        AddDriver(&o);
        o.files.push_back({dir + "/pkg.bin", "/tmp/pkg.in"});
        o.files.push_back({dir + "/wrapper", "/tmp/busybox"});
        // Setup errors leave with status 9, so they show up in the status assertion of the test.
        // The driver's own status is lost, as other commands follow it; the tests look for its
        // "driver result=" line instead.
        std::string script = "cp /usr/bin/update /tmp/update.real && chmod 755 /tmp/busybox || exit 9\n"
                             "mkdir -p \"$(dirname \"$PKG\")\" && mv /tmp/pkg.in \"$PKG\" || exit 9\n" +
                             extra +
                             "FAIL_ON=" + failOn + " DECRYPT_DRIVER_PKG=\"$PKG\" " +
                             (keyText.empty() ? "" : "DECRYPT_DRIVER_KEYTEXT='" + keyText + "' ") +
                             "/usr/bin/decrypt_driver\n"
                             "ls -la /var/tmp/ > /out/vartmp\n"
                             "cp \"$PKG\" /out/result.bin\n";
        // Double quotes let the path hold blanks and single quotes. The package is moved there by
        // the script, after its directory has been made.
        script = "PKG=\"" + guestPkg + "\"\n" + script;
        return RunInSandbox(script, o);
    }

    static int Count(const std::string &s, const std::string &what)
    {
        int n = 0;
        // Searching on from p + 1 also counts matches that overlap.
        for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) {
            ++n;
        }
        return n;
    }

    std::string dir;
};

TEST_F(DecryptJobsTest, SixJobsDecryptThePackageAndRemoveTheKeyFile)
{
    std::vector<FILE_STRUCT_S> table;
    // The boot loader is 5447 bytes and the application has 1000 whole units, which gives four
    // equal parts of 250 units or 68000 bytes.
    std::vector<uint8_t> pkg = MakePackage(Standard(272 * 20 + 7, 272 * 1000 + 100), &table);
    // A key file left from an earlier run, readable by all, and a planted
    // link: neither is reused.
    std::string extra = "echo old > /var/tmp/update_keyfac; chmod 644 /var/tmp/update_keyfac\n";
    // The blank and the quote in the path show that it reaches the child as a single argument and
    // is not put through a shell unquoted.
    SandboxRun r = Run(pkg, "/tmp/up date's/Program.bin", extra);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("driver result=0")) << r.out;
    for (const char *name : {"u-boot.bin", "uImage", "program.img"}) {
        EXPECT_NE(std::string::npos, r.out.find(std::string("To decrypt -f ") + name + " \n")) << name;
    }
    // One job for the boot loader, one for the kernel and four for the application.
    EXPECT_EQ(6, Count(r.out, "To decrypt -f ")) << r.out;
    EXPECT_EQ(4, Count(r.out, "To decrypt -f program.img \n"));
    EXPECT_EQ(6, Count(r.out, " dec completed. ")) << r.out;
    EXPECT_TRUE(Expected(pkg, table, dir) == aestest::ReadFile(r.outDir + "/result.bin"));

    // Every child saw the complete key file with owner-only access, and got
    // the package path as one word.
    std::string calls = r.OutFile("calls");
    // 600 and 1152 are the mode and size that the wrapper saw when the call began. The old file
    // held a few bytes with mode 644, so reusing it would show here.
    EXPECT_EQ(6, Count(calls, "600 1152 aes_decrypt -f /tmp/up date's/Program.bin -s ")) << calls;
    uint32_t app = table[4].FileOffset;
    // Calls are looked up one by one, so their order in the list does not matter. The values after
    // -p rise by 192 from job to job, from 128 to 1088, and six times 192 is the file size of
    // 1152. The newline at the end of the pattern keeps a longer number from matching.
    for (const std::string &want :
         {" -s " + std::to_string(table[0].FileOffset) + " -L 5447 -S 17 -K /var/tmp/update_keyfac -p 128\n",
          " -s " + std::to_string(table[3].FileOffset) + " -L 20000 -S 17 -K /var/tmp/update_keyfac -p 320\n",
          " -s " + std::to_string(app) + " -L 68000 -S 17 -K /var/tmp/update_keyfac -p 512\n",
          " -s " + std::to_string(app + 68000) + " -L 68000 -S 17 -K /var/tmp/update_keyfac -p 704\n",
          " -s " + std::to_string(app + 136000) + " -L 68000 -S 17 -K /var/tmp/update_keyfac -p 896\n",
          " -s " + std::to_string(app + 204000) + " -L 68000 -S 17 -K /var/tmp/update_keyfac -p 1088\n"}) {
        EXPECT_NE(std::string::npos, calls.find(want)) << want << calls;
    }
    EXPECT_EQ(std::string::npos, r.OutFile("vartmp").find("update_keyfac")) << r.OutFile("vartmp");
}

TEST_F(DecryptJobsTest, PlantedLinkIsNotFollowed)
{
    std::vector<FILE_STRUCT_S> table;
    std::vector<uint8_t> pkg = MakePackage(Standard(1000, 272 * 40), &table);
    // The link points into /out so that its target can be read after the run.
    std::string extra = "echo keep > /out/victim; ln -s /out/victim /var/tmp/update_keyfac\n";
    SandboxRun r = Run(pkg, "/tmp/Program.bin", extra);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("driver result=0")) << r.out << r.err;
    // Had the key file been written through the link, this text would be gone. The job itself must
    // still succeed.
    EXPECT_EQ("keep\n", r.OutFile("victim"));
    EXPECT_TRUE(Expected(pkg, table, dir) == aestest::ReadFile(r.outDir + "/result.bin"));
}

TEST_F(DecryptJobsTest, FailingChildFailsTheWholeAfterAllJobsEnded)
{
    std::vector<FILE_STRUCT_S> table;
    std::vector<uint8_t> pkg = MakePackage(Standard(1000, 272 * 400), &table);
    // The kernel's offset belongs to one job alone. The wrapper notes the call and then exits with
    // 3 before the real tool starts, so six calls are listed but five report completion.
    SandboxRun r = Run(pkg, "/tmp/Program.bin", "", std::to_string(table[3].FileOffset));
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("update decrypt uImage failed!")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("driver result=-1")) << r.out;
    // The five other children ran to their end.
    EXPECT_EQ(5, Count(r.out, " dec completed. ")) << r.out;
    EXPECT_EQ(6, Count(r.OutFile("calls"), "aes_decrypt -f"));
    // The key file must be removed on the failure path as well.
    EXPECT_EQ(std::string::npos, r.OutFile("vartmp").find("update_keyfac"));
}

TEST_F(DecryptJobsTest, EmptyRegionsStartNoChild)
{
    // No boot loader in the package, an application of two units: four of
    // the six jobs have nothing to decrypt.
    std::vector<FILE_STRUCT_S> table;
    std::vector<uint8_t> pkg = MakePackage(Standard(0, 272 * 2 + 5), &table);
    SandboxRun r = Run(pkg, "/tmp/Program.bin");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("driver result=0")) << r.out;
    EXPECT_EQ(6, Count(r.out, "To decrypt -f ")) << r.out;
    std::string calls = r.OutFile("calls");
    // The kernel's job starts a child, and so do two of the application's four, as two units fill
    // just two parts. The jobs without data are still announced in the output, hence the six lines
    // above.
    EXPECT_EQ(3, Count(calls, "aes_decrypt -f")) << calls;
    EXPECT_EQ(0, Count(calls, "-L 0 "));
    EXPECT_TRUE(Expected(pkg, table, dir) == aestest::ReadFile(r.outDir + "/result.bin"));
}

TEST_F(DecryptJobsTest, TableWithoutTheApplicationIsRefused)
{
    std::vector<FILE_STRUCT_S> table;
    std::vector<Sub> subs = Standard(1000, 5000);
    subs.resize(4);  // ends before the application image
    std::vector<uint8_t> pkg = MakePackage(subs, &table);
    SandboxRun r = Run(pkg, "/tmp/Program.bin");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("driver result=-1")) << r.out;
    // The wrapper creates this list on its first call, so an empty text means that no child was
    // started.
    EXPECT_EQ("", r.OutFile("calls"));
    EXPECT_EQ(std::string::npos, r.OutFile("vartmp").find("update_keyfac"));
    // A refused package must stay unchanged byte for byte.
    EXPECT_TRUE(pkg == aestest::ReadFile(r.outDir + "/result.bin"));
}

// The package producer's encryption (fwpack, on mbed TLS) undone by ours.
TEST_F(DecryptJobsTest, FwpackPackageDecryptsToThePlainImages)
{
    const std::string fwpack = BuildPath("tools/fwpack/fwpack");
    ASSERT_EQ(0, access(fwpack.c_str(), X_OK)) << fwpack;
    // The kernel's last gather reaches 12 bytes past its end (2000000 % 272
    // is 256); the application has 4001 units, so its parts differ in size,
    // and a tail of 100 plain bytes.
    const struct {
        const char *file;
        uint32_t index, len;
    } imgs[] = {{"u-boot.bin", 0, 300001}, {"uImage", 3, 2000000}, {"program.img", 4, 272 * 4001 + 100}};
    for (const auto &img : imgs) {
        aestest::WriteFile(dir + "/" + img.file, aestest::RandomBytes(img.len, img.index + 1));
    }
    aestest::WriteFile(dir + "/config.img", aestest::RandomBytes(5000, 9));
    std::ofstream(dir + "/manifest") << "inner_version = KQDXS410U036Y13-INNER-VERSION-TEXT\nfield1 = b42\n"
                                        "pub_version = B2129P31C00105.V2.01.0005\nfield4 = NVR-KEY-PART-IS-LONG-ENOUGH\n"
                                        "encrypt = ECI\nboard = NVR-TEST-9\nentries = 11\n"
                                        "image 0 = u-boot.bin\nimage 2 = config.img\nimage 3 = uImage\nkernel_format = raw\n"
                                        "image 4 = program.img\n";
    std::string cmd = fwpack + " build '" + dir + "/manifest' '" + dir + "/Program.bin' > '" + dir + "/fwpack.out'";
    ASSERT_EQ(0, system(cmd.c_str()));
    std::vector<uint8_t> pkg = aestest::ReadFile(dir + "/Program.bin");
    std::vector<FILE_STRUCT_S> table;
    for (uint32_t i = 0; i < 11; ++i) {
        FILE_STRUCT_S e = {};
        PKG_GetEntry(&pkg[PKG_TABLE_OFFSET + i * PKG_ENTRY_LEN], &e);
        table.push_back(e);
    }
    for (const auto &img : imgs) {
        std::vector<uint8_t> plain = aestest::ReadFile(dir + "/" + img.file);
        ASSERT_FALSE(std::equal(plain.begin(), plain.end(), pkg.begin() + table[img.index].FileOffset))
            << img.file << " is not encrypted in the package";
    }

    SandboxRun r = Run(pkg, "/tmp/Program.bin", "", "none", "");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("driver result=0")) << r.out;
    EXPECT_EQ(6, Count(r.OutFile("calls"), "aes_decrypt -f")) << r.OutFile("calls");
    std::vector<uint8_t> dec = aestest::ReadFile(r.outDir + "/result.bin");
    ASSERT_EQ(pkg.size(), dec.size());
    for (const auto &img : imgs) {
        std::vector<uint8_t> plain = aestest::ReadFile(dir + "/" + img.file);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dec.begin() + table[img.index].FileOffset)) << img.file;
    }
    // Nothing else in the package changed but the last-gather bytes that lie
    // in the gaps after the boot loader (300001 % 272 is 257) and the kernel,
    // 268 bytes into their final 272-byte unit; fwpack encrypted them too.
    std::vector<size_t> want;
    for (int i = 0; i < 2; ++i) {
        want.push_back(table[imgs[i].index].FileOffset + imgs[i].len / 272 * 272 + 268);
    }
    std::vector<uint8_t> rest = pkg;
    for (const auto &img : imgs) {
        std::copy(dec.begin() + table[img.index].FileOffset,
                  dec.begin() + table[img.index].FileOffset + img.len, rest.begin() + table[img.index].FileOffset);
    }
    std::vector<size_t> diff;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != dec[i]) {
            diff.push_back(i);
        }
    }
    EXPECT_EQ(want, diff);
}

}  // namespace
