/*
 * Checks the text helpers at their edges: copies and appends cut to the buffer, shell quoting, and
 * little-endian storage. The tests share no state.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(StrCopy, CutsAtLimitAndTerminates)
{
    char buf[4];
    memset(buf, 'x', sizeof(buf));
    // The result counts the characters stored, not the source length: four bytes hold "abc" and
    // its NUL.
    EXPECT_EQ(3u, COMM_StrCopy(buf, sizeof(buf), "abcdef"));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(0u, COMM_StrCopy(buf, sizeof(buf), nullptr));
    EXPECT_STREQ("", buf);
}

TEST(StrAppend, ReportsCutText)
{
    char buf[6] = "ab";
    EXPECT_EQ(0, COMM_StrAppend(buf, sizeof(buf), "cd"));
    // "abcd" leaves room for one character before the NUL, so "e" is kept and -1 reports the lost
    // "fg".
    EXPECT_EQ(-1, COMM_StrAppend(buf, sizeof(buf), "efg"));
    EXPECT_STREQ("abcde", buf);
    EXPECT_EQ(-1, COMM_StrAppendF(buf, sizeof(buf), "%d", 7));
    EXPECT_STREQ("abcde", buf);
}

TEST(ShellQuote, KeepsHostileValuesOneWord)
{
    // A quote inside the value closes the quoted text, adds an escaped quote and opens it again.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "'plain'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"x';rm -rf /;'", "'x'\\'';rm -rf /;'\\'''"},
        {"$(reboot)", "'$(reboot)'"},
        {"\"q\"", "'\"q\"'"},
    };
    for (const auto &c : cases) {
        char buf[64];
        ASSERT_EQ(0, COMM_ShellQuote(c.in, buf, sizeof(buf))) << c.in;
        EXPECT_STREQ(c.out, buf) << c.in;
    }
}

TEST(ShellQuote, RefusesWhatDoesNotFit)
{
    char buf[5];
    // "abcd" needs 7 bytes with two quotes and the NUL; "ab" needs exactly 5.
    EXPECT_EQ(-1, COMM_ShellQuote("abcd", buf, sizeof(buf)));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(0, COMM_ShellQuote("ab", buf, sizeof(buf)));
    EXPECT_STREQ("'ab'", buf);
}

TEST(Le32, RoundTripsByteOrder)
{
    unsigned char b[4];
    COMM_PutLe32(b, 0x11223344u);
    EXPECT_EQ(0x44, b[0]);
    EXPECT_EQ(0x11, b[3]);
    EXPECT_EQ(0x11223344u, COMM_GetLe32(b));
}
