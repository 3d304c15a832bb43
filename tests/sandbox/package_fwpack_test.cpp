// The package producer: key pairs, builds from a manifest, inspection, and
// its packages checked by the device code with the device's key file.
#include "sandbox/fwpack_fixture.h"

// Drives the package tool as a separate command and judges it by exit status, printed text and the
// bytes of the files it leaves. The fixture's manifest, keys and images are the shared input:
// Build() turns them into the package at Pkg(), which Inspect(), the guest verification and the
// decryptor then read, so a test has to build first. Exit status 2 stands for a wrong command
// line, 1 for refused input or a damaged package. Some tests overwrite or decrypt Pkg() in place
// and therefore read the original bytes into memory beforehand.
TEST_F(Fwpack, KeygenWritesDeviceKeyFormat)
{
    std::ifstream in(m_dir + "/pub_key");
    std::string n, e;
    std::getline(in, n);
    std::getline(in, e);
    EXPECT_EQ(0u, n.find("N = ")) << n;
    // One hex digit holds 4 bits, so 2048 / 4 = 512 digits follow the four characters of "N = ".
    EXPECT_EQ(4u + 512u, n.size()) << "2048-bit modulus in hex";
    EXPECT_EQ("E = 010001", e);
    struct stat st;
    ASSERT_EQ(0, stat((m_dir + "/priv.pem").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // A size below the range, one just above it (4096 is still allowed) and text that is no number
    // all get the same message.
    for (const char *bits : {"1024", "4097", "x"}) {
        Cmd c = RunCmd(*s_tool + " keygen -b " + bits + " '" + m_dir + "/k' '" + m_dir + "/p'");
        EXPECT_EQ(2, c.status) << bits << ": a refused option value is a wrong command line";
        EXPECT_NE(std::string::npos, c.out.find("must be 2048 to 4096 bits")) << c.out;
    }
}

TEST_F(Fwpack, BuildsPackageTheDeviceAccepts)
{
    Cmd b = Build();
    ASSERT_EQ(0, b.status) << b.out;
    Cmd i = Inspect();
    EXPECT_EQ(0, i.status) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("head       \"KQDXS410U036Y13$b42$B2129P31$")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("$NVR$ECI$\"")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("boards     NVR-TEST-9 NVR-OTHER")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("table      11 entries")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("Custom.zip")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("matches the head")) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("signature  good")) << i.out;

    // Layout as the device reads it.
    Bytes pkg = ReadBytes(Pkg());
    // A failed size check must end the test here, because the reads below index the vector
    // unchecked. The 11-entry table ends within these bytes: 2052 + 11 * 144 = 3636.
    ASSERT_GT(pkg.size(), 4096u);
    EXPECT_EQ(11u, COMM_GetLe32(&pkg[PKG_COUNT_OFFSET]));
    FILE_STRUCT_S e;
    PKG_GetEntry(&pkg[PKG_TABLE_OFFSET + 3 * PKG_ENTRY_LEN], &e);
    EXPECT_STREQ("uImage", e.FileName);
    EXPECT_EQ(2000000u, e.FileLength);
    EXPECT_EQ(0x200000u, e.FlashOffset);
    EXPECT_GE(e.FileOffset, 4096u);
    // Plain images are copied as they are; encrypted ones are not.
    PKG_GetEntry(&pkg[PKG_TABLE_OFFSET + 8 * PKG_ENTRY_LEN], &e);
    Bytes tool = ReadBytes(m_dir + "/update");
    // The length comes from the source file, so this compares every byte of it at the offset the
    // table gives.
    EXPECT_TRUE(std::equal(tool.begin(), tool.end(), pkg.begin() + e.FileOffset));
    PKG_GetEntry(&pkg[PKG_TABLE_OFFSET + 4 * PKG_ENTRY_LEN], &e);
    Bytes app = ReadBytes(m_dir + "/program.img");
    EXPECT_FALSE(std::equal(app.begin(), app.end(), pkg.begin() + e.FileOffset));
    // The application's bytes past its last 272-byte unit stay plain.
    EXPECT_TRUE(std::equal(app.end() - 260, app.end(), pkg.begin() + e.FileOffset + app.size() - 260));

    // Runs the device code on the same file: table, CRC and signature must all pass, and equal
    // checksums before and after show that the check did not change the package.
    SandboxRun r = RunGuestVerify(Pkg(), m_dir + "/pub_key");
    EXPECT_NE(std::string::npos, r.out.find("guest table: 11")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("guest crc: 0")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("guest verify: 0")) << r.out;
    EXPECT_EQ(r.OutFile("before"), r.OutFile("after"));
}

TEST_F(Fwpack, BuildRefusesBadManifests)
{
    struct Case {
        const char *what;
        std::string manifest;
        const char *message;
    } cases[] = {
        {"missing image", ManifestWith("image 5 = nothing.bin\n"), "cannot open image 5 file"},
        {"index beyond table", ManifestWith("image 11 = update\n"),
         "image index 11 is beyond the table of 11 entries"},
        {"head too long", ManifestWith("field1 = " + std::string(230, 'x') + "\n"),
         "at most 255 fit"},
        {"missing key", ManifestWith("sign_key = none.pem\n"), "cannot open signing key"},
        {"no board", "inner_version = A\nimage 0 = update\n", "names no board"},
        {"dollar in field", ManifestWith("field4 = a$b\n"), "must not contain '$'"},
    };
    for (const Case &c : cases) {
        Manifest(c.manifest);
        Cmd b = Build();
        EXPECT_EQ(1, b.status) << c.what << ": " << b.out;
        EXPECT_NE(std::string::npos, b.out.find(c.message)) << c.what << ": " << b.out;
        EXPECT_NE(0, access(Pkg().c_str(), F_OK)) << c.what << ": no package left behind";
    }
    Cmd m = RunCmd(*s_tool + " build '" + m_dir + "/none.manifest' '" + Pkg() + "'");
    EXPECT_EQ(1, m.status);
    EXPECT_NE(std::string::npos, m.out.find("cannot open manifest")) << m.out;
}

TEST_F(Fwpack, BuildRefusesKeyBeyondSignatureField)
{
    Cmd g = RunCmd("openssl genrsa -traditional -out '" + m_dir + "/big.pem' 4104");
    if (g.status != 0) {
        GTEST_SKIP() << "openssl cannot make the test key: " << g.out;
    }
    Manifest(ManifestWith("sign_key = big.pem\n"));
    Cmd b = Build();
    EXPECT_EQ(1, b.status);
    EXPECT_NE(std::string::npos, b.out.find("of 4104 bits does not fit the 512-byte signature field")) << b.out;
}

// Damage that inspection must report with a failing exit status.
TEST_F(Fwpack, InspectReportsDamage)
{
    ASSERT_EQ(0, Build().status);
    const Bytes good = ReadBytes(Pkg());
    // Built from a C string, so it ends before the first NUL and its size is the length of the
    // head text alone.
    std::string head(reinterpret_cast<const char *>(good.data()));
    // The cut lengths sit at the edges of the layout: 2051 is one byte short of the table's start
    // at 2052, and 2052 + 5 * 144 = 2772 bytes hold the count of 11 but only five entries. Cases
    // with an empty key leave the signature unchecked, so their failure has to come from the
    // structure or the CRC text.
    struct Case {
        const char *what;
        Bytes data;
        std::string key;
        const char *message;
    } cases[] = {
        {"byte before 4096", good, "pub_key", "signature does not match the package digest"},
        {"byte after 4096", good, "pub_key", "CRC does not match"},
        {"other key", good, "other_pub", "signature was not made with the key"},
        {"100 bytes", Bytes(good.begin(), good.begin() + 100), "", "cut short: 100 bytes"},
        {"2051 bytes", Bytes(good.begin(), good.begin() + 2051), "", "cut short: 2051 bytes"},
        {"table cut short", Bytes(good.begin(), good.begin() + 2052 + 5 * 144), "",
         "a table of 11 entries does not fit"},
        {"head without $", good, "", "head text has no '$'"},
        {"board list without NUL", good, "", "board list has no terminating NUL"},
        {"crc not a number", good, "", "is not a decimal number"},
    };
    // The damage is applied by position in cases[], so a case inserted or moved above needs these
    // indexes adjusted.
    cases[0].data[1000] ^= 1;
    cases[1].data[good.size() - 100] ^= 1;
    // Overwrites just the text and keeps its NUL, so the head is still terminated and lacks
    // nothing but the '$'.
    std::fill(cases[6].data.begin(), cases[6].data.begin() + head.size(), 'h');
    std::fill(cases[7].data.begin() + PKG_COMPAT_OFFSET, cases[7].data.begin() + PKG_DIGSIG_OFFSET, 'b');
    // The searched text is 9 characters long with its '$', so f3 is the first digit of the CRC,
    // the field after the third '$'.
    size_t f3 = head.find("B2129P31$") + 9;
    cases[8].data[f3] = 'x';
    for (const Case &c : cases) {
        WriteAll(Pkg(), c.data);
        Cmd i = Inspect(c.key);
        EXPECT_EQ(1, i.status) << c.what << ": " << i.out;
        EXPECT_NE(std::string::npos, i.out.find(c.message)) << c.what << ": " << i.out;
    }
    // The undamaged package without a key must pass, with the signature reported as not checked
    // rather than as bad.
    WriteAll(Pkg(), good);
    Cmd i = Inspect("");
    EXPECT_EQ(0, i.status) << i.out;
    EXPECT_NE(std::string::npos, i.out.find("not checked")) << i.out;
}

// The package's encrypted images come back with the device's own decryptor.
TEST_F(Fwpack, DecryptorRestoresEncryptedImages)
{
    ASSERT_EQ(0, Build().status);
    Bytes pkg = ReadBytes(Pkg());
    // Key record B: the key text over the fill byte.
    std::string keyText = std::string("KQDXS410U036Y13") + "B2129P31" + "NVR";
    // The text fills 15 + 8 + 3 = 26 bytes without separators or a NUL; the other 38 of the 64
    // keep the fill byte.
    Bytes rec(64, PKG_KEY_FILL);
    std::copy(keyText.begin(), keyText.end(), rec.begin());
    WriteAll(m_dir + "/keyfac", rec);
    struct Img {
        uint32_t index;
        const char *file;
        bool whole;
    } imgs[] = {{0, "u-boot.bin", true}, {3, "uImage", true}, {4, "program.img", false}};
    for (const Img &img : imgs) {
        FILE_STRUCT_S e;
        PKG_GetEntry(&pkg[PKG_TABLE_OFFSET + img.index * PKG_ENTRY_LEN], &e);
        // Integer division rounds down to whole 272-byte units, for example 1000 / 272 * 272 =
        // 816. The tail of program.img was never encrypted, so decrypting it would spoil it.
        uint32_t len = img.whole ? e.FileLength : e.FileLength / 272 * 272;
        // Decrypts inside the package file itself, one image per run; the offsets come from the
        // copy read before the first run.
        Cmd d = RunCmd(BuildPath("update") + " aes_decrypt -f '" + Pkg() + "' -s " + std::to_string(e.FileOffset) +
                    " -L " + std::to_string(len) + " -S 17 -K '" + m_dir + "/keyfac' -p 0");
        // Has to come before the status check, or a command that is not built yet would fail the
        // test instead of skipping it.
        if (d.out.find("not built yet") != std::string::npos) {
            GTEST_SKIP() << "aes_decrypt is not built yet";
        }
        ASSERT_EQ(0, d.status) << d.out;
    }
    Bytes dec = ReadBytes(Pkg());
    for (const Img &img : imgs) {
        FILE_STRUCT_S e;
        PKG_GetEntry(&dec[PKG_TABLE_OFFSET + img.index * PKG_ENTRY_LEN], &e);
        Bytes orig = ReadBytes(m_dir + "/" + img.file);
        // Compares the full original, so for program.img it also proves that the plain tail was
        // left alone.
        EXPECT_TRUE(std::equal(orig.begin(), orig.end(), dec.begin() + e.FileOffset)) << img.file;
    }
}
