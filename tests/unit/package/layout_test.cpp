/*
 * Builds small package images on disk and checks how their layout is read, copied out and edited.
 * The sub-image table is parsed into an allocated array while its entry count goes to a global,
 * and a separate lookup checks an index and an extent against a given count and package size.
 * Other tests cover the directory of a package path, the erasing of the encrypt flag in the head
 * and the file name for an install type. Many failures are told apart by the captured standard
 * output as well as by the return value.
 */
#include "package/layout.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <cstdlib>
#include <cstring>

#include "pkg_fixture.h"


using PkgLayout = PkgFiles;

TEST_F(PkgLayout, ReadsTableFieldByFieldLittleEndian)
{
    PkgImage img(PKG_TABLE_OFFSET + 3 * PKG_ENTRY_LEN + 16);
    img.Count(3);
    // The arguments after the name are length, offset and flash offset. Four different bytes in
    // each make a swapped byte or field visible.
    img.Entry(0, "u-boot.bin", 0x11223344, 0x01020304, 0xA0B0C0D0);
    img.Entry(2, "uImage", 16, 0x00000800, 0x00180000);
    // A name filling all 128 bytes must still come out terminated.
    img.Text(PKG_TABLE_OFFSET + PKG_ENTRY_LEN, std::string(128, 'n'));
    std::string pkg = Write("Program.bin", img.data);

    CaptureStdout();
    FILE_STRUCT_S *pst = UPDATE_GetFileStruct(pkg.c_str());
    std::string out = GetCapturedStdout();
    ASSERT_NE(nullptr, pst) << out;
    EXPECT_NE(std::string::npos, out.find("sub image count 3"));
    EXPECT_EQ(3u, g_ulSubImageCount);
    EXPECT_STREQ("u-boot.bin", pst[0].FileName);
    EXPECT_EQ(0x11223344u, pst[0].FileLength);
    EXPECT_EQ(0x01020304u, pst[0].FileOffset);
    EXPECT_EQ(0xA0B0C0D0u, pst[0].FlashOffset);
    EXPECT_EQ(127u, strlen(pst[1].FileName));
    EXPECT_STREQ("uImage", pst[2].FileName);
    EXPECT_EQ(0x800u, pst[2].FileOffset);
    EXPECT_EQ(0x180000u, pst[2].FlashOffset);
    // The caller owns the table and releases it with free.
    free(pst);
}

// Files that cannot hold the table they claim, refused with a message and
// without allocating for the claimed count.
TEST_F(PkgLayout, RefusesShortAndImpossibleTables)
{
    struct Case {
        const char *what;
        size_t size;
        uint32_t count;
        const char *message;
    } cases[] = {
        {"100 bytes", 100, 0, "Read image file failed. BinFile:"},
        {"2051 bytes", 2051, 0, "Read image file failed. BinFile:"},
        {"count 0", 4096, 0, "Read image file failed. BinFile:"},
        {"table cut short", PKG_TABLE_OFFSET + 2 * PKG_ENTRY_LEN + 100, 3, "does not fit"},
        {"huge count", 8192, 0xFFFFFFFFu, "does not fit"},
    };
    for (const Case &c : cases) {
        PkgImage img(c.size);
        // An image that ends before the table gets no count; those cases must fail on the read
        // itself.
        if (c.size >= PKG_TABLE_OFFSET) {
            img.Count(c.count);
        }
        std::string pkg = Write("Program.bin", img.data);
        // A stale count must not survive a failed read, or later lookups would use it with no
        // table behind it.
        g_ulSubImageCount = 99;
        CaptureStdout();
        FILE_STRUCT_S *pst = UPDATE_GetFileStruct(pkg.c_str());
        std::string out = GetCapturedStdout();
        EXPECT_EQ(nullptr, pst) << c.what;
        free(pst);
        EXPECT_EQ(0u, g_ulSubImageCount) << c.what;
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
    }
    CaptureStdout();
    EXPECT_EQ(nullptr, UPDATE_GetFileStruct(Path("missing").c_str()));
    EXPECT_NE(std::string::npos, GetCapturedStdout().find("Get patifition failed. BinFile:"));
}

TEST_F(PkgLayout, TableEntryChecksIndexAndExtent)
{
    FILE_STRUCT_S ast[2] = {};
    ast[0].FileOffset = 4096;
    ast[0].FileLength = 100;
    ast[1].FileOffset = 0xFFFFFF00u;
    ast[1].FileLength = 0x200;  // would wrap in 32 bits
    CaptureStdout();
    // 4096 + 100 = 4196 is the exact fit, and a package one byte smaller is refused. In 32 bits
    // 0xFFFFFF00 + 0x200 would wrap to 0x100 and seem to lie inside 8192 bytes. A size of -1 turns
    // off the extent check but not the index check.
    EXPECT_EQ(&ast[0], PKG_TableEntry(ast, 2, 0, 4196));
    EXPECT_EQ(nullptr, PKG_TableEntry(ast, 2, 0, 4195));
    EXPECT_EQ(nullptr, PKG_TableEntry(ast, 2, 1, 8192));
    EXPECT_EQ(nullptr, PKG_TableEntry(ast, 2, 2, -1));
    EXPECT_EQ(&ast[1], PKG_TableEntry(ast, 2, 1, -1));
    std::string out = GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("sub image 2 is not in the table (2 entries)")) << out;
    EXPECT_NE(std::string::npos, out.find("beyond the package end")) << out;
}

TEST_F(PkgLayout, UnpackCopiesRegion)
{
    // Larger than the copy buffer, at an odd offset.
    Bytes body(700001);
    for (size_t i = 0; i < body.size(); i++) {
        body[i] = (unsigned char)(i * 31 + 7);
    }
    std::string pkg = Write("Program.bin", body);
    struct Case {
        uint32_t off, len;
        size_t expectLen;
    } cases[] = {
        {12345, 600000, 600000},
        {0, 0, 0},                              // absent sub-image: empty file
        {700000, 50, 1},                        // runs past the end: copied to the end
        {700001, 10, 0},                        // starts at the end
    };
    for (const Case &c : cases) {
        std::string out = Path("part.bin");
        // The cases write to one output path, so the empty result after 600000 bytes also proves
        // that old content is truncated.
        ASSERT_EQ(0, UPDATE_UnpackFile(pkg.c_str(), c.off, c.len, out.c_str())) << c.off;
        Bytes got = Read(out);
        ASSERT_EQ(c.expectLen, got.size()) << c.off;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), body.begin() + c.off)) << c.off;
    }
}

TEST_F(PkgLayout, UnpackRefusesBadInput)
{
    std::string pkg = Write("Program.bin", Bytes(5000, 1));
    std::string out = Path("part.bin");
    CaptureStdout();
    // 5001 is one past the end of 5000 bytes. An offset equal to the size is accepted and gives an
    // empty file, as the test above shows.
    EXPECT_EQ(-4, UPDATE_UnpackFile(pkg.c_str(), 5001, 10, out.c_str()));
    EXPECT_NE(0, access(out.c_str(), F_OK)) << "no output for a refused offset";
    // A source and an output that cannot be opened both return -3; the printed text tells them
    // apart.
    EXPECT_EQ(-3, UPDATE_UnpackFile(Path("missing").c_str(), 0, 10, out.c_str()));
    EXPECT_EQ(-3, UPDATE_UnpackFile(pkg.c_str(), 0, 10, Path("no/such/dir").c_str()));
    std::string text = GetCapturedStdout();
    EXPECT_NE(std::string::npos, text.find("lseek image file failed. BinFile:")) << text;
    EXPECT_NE(std::string::npos, text.find("Get Binfile: ")) << text;
    EXPECT_NE(std::string::npos, text.find("open pszUnpackFileName file:")) << text;
}

TEST(PkgBinDir, DirectoryOfPackagePath)
{
    // A bare name gives the current directory, while the longer paths keep their closing slash. A
    // path without Program.bin is refused.
    struct Case {
        const char *path;
        int ret;
        const char *dir;
    } cases[] = {
        {"Program.bin", 0, "."},
        {"/mnt/usb/Program.bin", 0, "/mnt/usb/"},
        {"/tmp/Program.bin", 0, "/tmp/"},
        {"/tmp/x.bin", -1, ""},
    };
    for (const Case &c : cases) {
        char dir[512] = "";
        CaptureStdout();
        EXPECT_EQ(c.ret, UPDATE_GetBinDir(c.path, dir)) << c.path;
        std::string out = GetCapturedStdout();
        if (c.ret == 0) {
            EXPECT_STREQ(c.dir, dir);
        } else {
            EXPECT_NE(std::string::npos, out.find("(no Program.bin)")) << out;
        }
    }
    // The directory part has 1 + 600 + 1 = 602 characters; 511 is the most that a 512-byte buffer
    // holds with its terminator.
    std::string longPath = "/" + std::string(600, 'd') + "/Program.bin";
    char dir[512];
    CaptureStdout();
    EXPECT_EQ(-1, UPDATE_GetBinDir(longPath.c_str(), dir));
    EXPECT_NE(std::string::npos, GetCapturedStdout().find("(unexpected size 602, max 511)"));
}

TEST_F(PkgLayout, EncryptFlagEraser)
{
    // The flag is the last field closed by '$'. In the first text it starts at 12, right behind
    // the fifth '$'; a text with fewer than two separators gives -1.
    EXPECT_EQ(12, PKG_FindEncryptFlag("A$B$C$123$D$ECI$"));
    EXPECT_EQ(-1, PKG_FindEncryptFlag("A$"));
    EXPECT_EQ(-1, PKG_FindEncryptFlag("no separator"));

    PkgImage img(4096);
    img.Head("A$B$C$123$D$ECI$");
    img.Compat("BOARD$");
    for (size_t i = 1536; i < 2048; i++) {
        img.data[i] = 0xEE;
    }
    std::string pkg = Write("Program.bin", img.data);
    ASSERT_EQ(0, UPDATE_DelEncryptFlag(pkg.c_str()));
    Bytes got = Read(pkg);
    Bytes want = img.data;
    // Sixteen bytes from offset 12 are zeroed and nothing else may change, the 0xEE block
    // included.
    std::fill(want.begin() + 12, want.begin() + 28, 0);
    EXPECT_EQ(want, got);

    // A flag at the very end of the head block: the board list stays.
    PkgImage edge(4096);
    edge.Head(std::string(244, 'v') + "$" + "F$" + "ECI$");
    // 247 + 16 = 263 would reach into the board list at 256, so the erasing has to stop at 255.
    ASSERT_EQ(247, PKG_FindEncryptFlag(reinterpret_cast<const char *>(edge.data.data())));
    edge.Compat("BOARD$");
    pkg = Write("Edge.bin", edge.data);
    ASSERT_EQ(0, UPDATE_DelEncryptFlag(pkg.c_str()));
    got = Read(pkg);
    EXPECT_EQ(0, got[247]);
    EXPECT_EQ(0, got[255]);
    EXPECT_EQ('B', got[256]);

    PkgImage one(4096);
    one.Head("A$B");
    pkg = Write("One.bin", one.data);
    // Without a flag the call fails and leaves the file as it was.
    EXPECT_EQ(-1, UPDATE_DelEncryptFlag(pkg.c_str()));
    EXPECT_EQ(one.data, Read(pkg));
    EXPECT_EQ(-1, UPDATE_DelEncryptFlag(Path("missing").c_str()));
}

TEST(PkgInstallName, ByTypeBit)
{
    EXPECT_STREQ("uImage.bin", UPDATE_GetInstallName(0x001));
    EXPECT_STREQ("Program.bin", UPDATE_GetInstallName(0x002));
    EXPECT_STREQ("Update.bin", UPDATE_GetInstallName(0x040));
    EXPECT_STREQ("TvConfig.bin", UPDATE_GetInstallName(0x800));
    // A name belongs to a single bit; the combined, unknown and zero types here give null, which a
    // caller has to check for.
    EXPECT_EQ(nullptr, UPDATE_GetInstallName(0x003));
    EXPECT_EQ(nullptr, UPDATE_GetInstallName(0x1000));
    EXPECT_EQ(nullptr, UPDATE_GetInstallName(0));
}
