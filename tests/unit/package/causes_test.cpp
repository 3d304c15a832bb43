#include "package/causes.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "package/layout.h"
#include "pkg_fixture.h"

namespace {

TEST(PkgCauses, DeclaredEndIsTheFurthestEntryWithDataAndTheSpareBytes)
{
    FILE_STRUCT_S table[4] = {};
    table[0].FileOffset = 8192;
    table[0].FileLength = 1000;
    table[1].FileOffset = 0xFFFFFF00u;  // past 4 GiB: no 32-bit wrap
    table[1].FileLength = 0x200;
    table[2].FileOffset = 0xFFFFFFFFu;  // an empty entry points anywhere
    table[2].FileLength = 0;
    table[3].FileOffset = 20000;
    table[3].FileLength = 5;
    // With the 32 spare bytes fwpack leaves after the last image.
    EXPECT_EQ(0x100000100ull + 32, PKG_DeclaredEnd(table, 4));
    EXPECT_EQ(9192u + 32, PKG_DeclaredEnd(table, 1));
    EXPECT_EQ(0u, PKG_DeclaredEnd(table + 2, 1));
}

TEST(PkgCauses, LengthAgainstTheTable)
{
    struct Case {
        uint64_t size;
        uint64_t declared;
        const char *text;
    } cases[] = {
        {9000000, 10000000, "the package is 9000000 bytes, its sub-image table declares 10000000: 1000000 bytes "
                            "missing (truncated)"},
        {10000016, 10000000, "the package is 10000016 bytes, 16 more than its sub-image table declares (10000000)"},
        {9999999, 10000000, "the package is 9999999 bytes, its sub-image table declares 10000000: 1 byte missing "
                            "(truncated)"},
        {10000000, 10000000, "the package is 10000000 bytes as its sub-image table declares: its content differs "
                             "from the CRC in its head (damaged)"},
        {3000000000ull, 5000000000ull, "the package is 3000000000 bytes, its sub-image table declares 5000000000: "
                                       "2000000000 bytes missing (truncated)"},
    };
    for (const Case &c : cases) {
        char sz[200];
        PKG_LengthCauseText(c.size, c.declared, sz, sizeof(sz));
        EXPECT_STREQ(c.text, sz);
    }
}

using PkgLengthCause = PkgFiles;

// The line the CRC failure leaves in the log, from the file itself; a file
// whose table cannot be read leaves none.
TEST_F(PkgLengthCause, LoggedFromTheFile)
{
    PkgImage img(12000);
    img.Count(2);
    img.Entry(0, "uImage", 4000, 4096);
    img.Entry(1, "program.img", 6000, 8096);  // ends at 14096, the package at 14128
    std::string pkg = Write("Program.bin", img.data);
    PkgImage bad(100);
    std::string damaged = Write("Short.bin", bad.data);
    std::string log = Path("update.log");
    ASSERT_EQ(0, UPDATE_OpenLog(log.c_str()));
    PKG_LogLengthCause(pkg.c_str());
    PKG_LogLengthCause(damaged.c_str());
    PKG_LogLengthCause(Path("none.bin").c_str());
    UPDATE_CloseLog();
    Bytes text = Read(log);
    std::string s(text.begin(), text.end());
    EXPECT_NE(std::string::npos,
              s.find("]cause: the package is 12000 bytes, its sub-image table declares 14128: 2128 bytes missing "
                     "(truncated)\n"))
        << s;
    EXPECT_EQ(1u, std::count(s.begin(), s.end(), '\n')) << s;
}

TEST(PkgCauses, WhatTheSignatureFieldHolds)
{
    unsigned char field[PKG_DIGSIG_LEN] = {0};
    char sz[256];
    PKG_SignatureCauseText(field, 256, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the signature field is empty: the package is unsigned", sz);
    // A 2048-bit block, last byte non-zero, for a 2048-bit key.
    field[0] = 0x3c;
    field[255] = 0x01;
    PKG_SignatureCauseText(field, 256, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the signature does not open with the device's 2048-bit key /.pub_key: signed with another key, or "
                 "the field is damaged",
                 sz);
    // A 3072-bit block for the same key.
    field[383] = 0x7f;
    PKG_SignatureCauseText(field, 256, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the signature field holds 384 bytes, more than the 256 of the device's 2048-bit key /.pub_key: "
                 "signed with another, larger key",
                 sz);
    // Two blocks of the key's size, a first and an ordered signature (or a
    // 4096-bit block).
    field[511] = 0x7f;
    PKG_SignatureCauseText(field, 256, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the signature does not open with the device's 2048-bit key /.pub_key: signed with another key, of "
                 "that size (a first and an ordered signature) or larger, or the field is damaged",
                 sz);
    // Any block fits a 4096-bit key: it is another key or damage.
    PKG_SignatureCauseText(field, 512, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the signature does not open with the device's 4096-bit key /.pub_key: signed with another key, or "
                 "the field is damaged",
                 sz);
}

using PkgSysCause = PkgFiles;

// The line after a message in the log, "" when there is none.
std::string LineAfter(const std::string &log, const std::string &message)
{
    size_t at = log.find(message);
    if (at == std::string::npos) {
        return "";
    }
    size_t next = at + message.size();
    size_t end = log.find('\n', next);
    return log.substr(next, end == std::string::npos ? std::string::npos : end - next + 1);
}

// A failed open or read of the package keeps its message and has the file
// and the errno text on the log's next line.
TEST_F(PkgSysCause, UnpackAndTableFailuresNameTheFileAndTheError)
{
    PkgImage img(8192);
    std::string pkg = Write("Program.bin", img.data);
    PkgImage tiny(16);
    std::string shortPkg = Write("Short.bin", tiny.data);
    std::string missing = Path("none.bin");
    std::string noDir = Path("no-dir/uImage");
    std::string log = Path("update.log");
    ASSERT_EQ(0, UPDATE_OpenLog(log.c_str()));
    EXPECT_NE(0, UPDATE_UnpackFile(missing.c_str(), 0, 100, Path("out").c_str()));
    EXPECT_NE(0, UPDATE_UnpackFile(pkg.c_str(), 0, 100, noDir.c_str()));
    EXPECT_EQ(nullptr, UPDATE_GetFileStruct(missing.c_str()));
    EXPECT_EQ(nullptr, UPDATE_GetFileStruct(shortPkg.c_str()));
    UPDATE_CloseLog();
    Bytes text = Read(log);
    std::string s(text.begin(), text.end());
    EXPECT_TRUE(LineAfter(s, "Get Binfile: " + missing + " failed\n").find("]cause: cannot open " + missing +
                                                                             ": No such file or directory\n") !=
                std::string::npos)
        << s;
    EXPECT_TRUE(LineAfter(s, "open pszUnpackFileName file:" + noDir + ". fail\n")
                    .find("]cause: cannot create " + noDir + ": No such file or directory\n") != std::string::npos)
        << s;
    EXPECT_TRUE(LineAfter(s, "Get patifition failed. BinFile:" + missing + "\n")
                    .find("]cause: cannot open " + missing + ": No such file or directory\n") != std::string::npos)
        << s;
    // A file too short for the count is not an error of the system: no
    // errno text, the bytes that were there.
    std::string shortCause = LineAfter(s, "Read image file failed. BinFile:" + shortPkg + "\n");
    EXPECT_NE(std::string::npos, shortCause.find("]cause: " + shortPkg + " is too short: ")) << s;
    EXPECT_EQ(std::string::npos, shortCause.find("Success")) << s;
}

}  // namespace
