/*
 * Checks the text handling of an update: reading tagged version lines from a stream, splitting a
 * package head at its "$" signs, finding a board type in a "$" list, and deciding whether the
 * model has to be copied. The first three groups hand their data over through arguments, in
 * buffers the test owns. The last goes through the global g_stVersionInfo, which has to be filled
 * before each call. Expected strings pin down field widths as well as content.
 */
#include "version/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Every field starts as "keep", so a test can tell a value the reader left alone from one it set
// to an empty string.
struct Versions {
    char pub[128] = "keep";
    char newv[128] = "keep";
    char inn[128] = "keep";
    char date[11] = "keep";
    char time[9] = "keep";
};

// Has to return void for ASSERT_NE. A failed assertion leaves this helper only, and the calling
// test goes on with the "keep" values.
void ReadText(const std::string &text, Versions &v)
{
    FILE *fp = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(nullptr, fp);
    UPDATE_ReadVersionLines(fp, v.pub, v.newv, v.inn, v.date, v.time);
    fclose(fp);
}

// Blanks and tabs after the colon are skipped and the value ends at the next white space. BUILD is
// the one tag that yields two words, date and time.
TEST(VersionFile, TakesFirstWordOfEachLine)
{
    Versions v;
    ReadText("PUB:B2129P30\nNEW:  B2130 trailing words\nINN:\tMQDXS620U024Y04\nBUILD:2024-05-06 12:34:56\n", v);
    EXPECT_STREQ("B2129P30", v.pub);
    EXPECT_STREQ("B2130", v.newv);
    EXPECT_STREQ("MQDXS620U024Y04", v.inn);
    EXPECT_STREQ("2024-05-06", v.date);
    EXPECT_STREQ("12:34:56", v.time);
}

TEST(VersionFile, LastOccurrenceWinsAndMissingKeepsCaller)
{
    Versions v;
    // The second PUB line also ends in "\r\n": the carriage return must not end up in the value.
    ReadText("PUB:B2129P30\nother\n pub:X\nPUB:B2131\r\n", v);
    EXPECT_STREQ("B2131", v.pub);
    EXPECT_STREQ("keep", v.newv);
    EXPECT_STREQ("keep", v.inn);
    EXPECT_STREQ("keep", v.date);
}

TEST(VersionFile, CutsDateTimeAndLongLines)
{
    Versions v;
    // Of the 200 characters 123 come back: together with the four of "INN:" they make 127
    // characters of the line.
    std::string longWord(200, 'X');
    // The rest of an over-long line must not pass for a line of its own.
    std::string tail(127 - 4 - 50, 'y');
    ReadText("BUILD:2024-05-06extra 12:34:56.789\nINN:" + longWord + "\nPUB:" + std::string(50, 'a') + " " + tail +
                 "PUB:hidden\n",
             v);
    EXPECT_STREQ("2024-05-06", v.date);
    EXPECT_STREQ("12:34:56", v.time);
    EXPECT_EQ(std::string(123, 'X'), v.inn);
    EXPECT_EQ(std::string(50, 'a'), v.pub);
}

TEST(HeadSplit, SixFieldsAndNulOverEveryDollar)
{
    char head[257] = "INNER01$unused$B2130P05$123456$keypart$ECI$extra$";
    HEAD_FIELDS_S f;
    memset(&f, 0, sizeof(f));
    UPDATE_SplitHead(head, &f);
    EXPECT_STREQ("INNER01", f.szInnerVersion);
    EXPECT_STREQ("unused", f.szUnused);
    EXPECT_STREQ("B2130P05", f.szPubVersion);
    EXPECT_STREQ("123456", f.szCrc);
    EXPECT_STREQ("keypart", f.szKeyPart);
    EXPECT_STREQ("ECI", f.szEncryptFlag);
    EXPECT_STREQ("INNER01", head);  // what the record step keeps
    // The search covers all 257 bytes, so the separators after the sixth field, around "extra",
    // must be gone too.
    EXPECT_EQ(nullptr, memchr(head, '$', sizeof(head)));
}

// The same f serves two calls, so the second one must overwrite "prev" and the short values of the
// first.
TEST(HeadSplit, MissingFieldsKeepDestinationAndWidthsHold)
{
    HEAD_FIELDS_S f;
    memset(&f, 0, sizeof(f));
    strcpy(f.szEncryptFlag, "prev");
    char head[257] = "A$B$C$";
    UPDATE_SplitHead(head, &f);
    EXPECT_STREQ("C", f.szPubVersion);
    EXPECT_STREQ("", f.szCrc);
    EXPECT_STREQ("prev", f.szEncryptFlag);

    // Each over-long field is cut to its own width: 40 characters to 32, 14 to 10 and 20 to 16. A
    // cut field must not shift the ones after it.
    char wide[257];
    snprintf(wide, sizeof(wide), "x$%s$y$12345678901234$k$%s$", std::string(40, 'u').c_str(),
             std::string(20, 'E').c_str());
    UPDATE_SplitHead(wide, &f);
    EXPECT_EQ(std::string(32, 'u'), f.szUnused);
    EXPECT_STREQ("1234567890", f.szCrc);
    EXPECT_EQ(std::string(16, 'E'), f.szEncryptFlag);

    char noDollar[257] = "no separators at all";
    HEAD_FIELDS_S g;
    memset(&g, 0, sizeof(g));
    UPDATE_SplitHead(noDollar, &g);
    EXPECT_STREQ("no separators at all", g.szInnerVersion);
    EXPECT_STREQ("", g.szPubVersion);
}

// Puts lastName at position count, behind count - 1 fillers: a count of 64 gives OTHER1 to OTHER63
// and then the name. This shows that the 64th entry is still found and the 65th is not.
std::string BoardList(int count, const std::string &lastName)
{
    std::string list;
    for (int i = 1; i < count; i++) {
        list += "OTHER" + std::to_string(i) + "$";
    }
    return list + lastName + "$";
}

TEST(BoardCompatible, Table)
{
    struct Case {
        std::string list;
        const char *board;
        int result;
    } cases[] = {
        {"NVR-A$NVR-B$", "NVR-B", 0},
        {"NVR-A$NVR-B", "NVR-B", 0},  // no final separator
        {"NVR-A$NVR-B$", "NVR-C", -1},
        {"NVR-A$NVR-B$", "NVR-", -1},
        {"NVR-A$NVR-B$", "NVR-AA", -1},
        // Only 19 characters count, on both sides.
        {"NVR-1234567890ABCDE$", "NVR-1234567890ABCDEFGH", 0},
        {"NVR-1234567890ABCDEXYZ$", "NVR-1234567890ABCDE", 0},
        {"NVR-1234567890ABCDX$", "NVR-1234567890ABCDE", -1},
        {BoardList(64, "MINE"), "MINE", 0},
        {BoardList(65, "MINE"), "MINE", -1},
        // An empty list or empty names never match, not even an empty type.
        {"", "", -1},
        {"$$", "", -1},
        {"", "Unknown", -1},
    };
    for (Case &c : cases) {
        // The check takes a writable pointer, so it gets a copy padded with NULs to 1281 bytes,
        // and c.list stays whole for the failure message.
        std::string buf = c.list;
        buf.resize(1281, '\0');
        EXPECT_EQ(c.result, UPDATE_CheckBoardCompatible(&buf[0], c.board)) << c.list << " / " << c.board;
    }
}

TEST(NeedCopyModel, Table)
{
    struct Case {
        const char *inner;
        const char *localPub;
        const char *imagePub;
        int result;
    } cases[] = {
        {"KQDXS410U036Y12", "B2129P30", "B2129P31", 1},
        {"WQDXS410U012Y28xx", "B2128P99", "B2130", 1},
        {"KQDXS410U036Y12", "B2129P31", "B2130", 0},  // already past 29/30
        {"KQDXS410U036Y12", "B2129P30", "B2129P30", 0},
        {"KQDXS410U036Y12", "B2129", "B2129P31", 1},   // no patch reads as below "30"
        {"KQDXS410U036Y13", "B2129P30", "B2130", 0},   // not a listed device
        {"KQDXS410U036Y12", "", "B2130", 1},
        {"KQDXS410U036Y12", "B2129P30", "", 0},
    };
    for (const Case &c : cases) {
        // The global outlives each case; clearing it keeps fields of the case before from
        // influencing this one.
        memset(&g_stVersionInfo, 0, sizeof(g_stVersionInfo));
        strcpy(g_stVersionInfo.szLocalInnVer, c.inner);
        strcpy(g_stVersionInfo.szLocalPubVer, c.localPub);
        strcpy(g_stVersionInfo.szImagePubVer, c.imagePub);
        EXPECT_EQ(c.result, UPDATE_NeedCopyModel()) << c.inner << " " << c.localPub << " -> " << c.imagePub;
    }
}

}  // namespace
