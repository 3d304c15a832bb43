#include "base/log.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <fstream>
#include <sstream>
#include <string>

#include "unit/scoped_tz.h"
#include "unit/scratch.h"

namespace {

TEST(LogPrefix, DateTimeModuleAndCallSite)
{
    struct tm t = {};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    char buf[128];
    UPDATE_FormatLogPrefix(&t, LOG_MOD_UPDATE, 42, buf, sizeof(buf));
    EXPECT_STREQ("2021-03-05 07:08:09[update 42]", buf);
}

// Clock readings on both sides of 19 January 2038 03:14:07 UTC, the last
// second a 32-bit time_t holds, and past the unsigned 32-bit range; the
// expected texts are those of `date -d @SECONDS '+%F %T'` in each zone.
TEST(LogPrefix, ClockReadingsPast2038)
{
    struct {
        const char *tz;
        long long seconds;
        const char *prefix;
    } cases[] = {
        {"UTC0", 1614928089LL, "2021-03-05 07:08:09[update 42]"},
        {"UTC0", 2147483647LL, "2038-01-19 03:14:07[update 42]"},
        {"UTC0", 2147483648LL, "2038-01-19 03:14:08[update 42]"},
        {"UTC0", 2222253296LL, "2040-06-02 12:34:56[update 42]"},
        {"UTC0", 4294967296LL, "2106-02-07 06:28:16[update 42]"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2222253296LL, "2040-06-02 14:34:56[update 42]"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2240524800LL, "2040-12-31 01:00:00[update 42]"},
    };
    for (const auto &c : cases) {
        ScopedTz tz(c.tz);
        char buf[128];
        EXPECT_LT(0, UPDATE_FormatLogPrefixAt(static_cast<time_t>(c.seconds), LOG_MOD_UPDATE, 42, buf, sizeof(buf)));
        EXPECT_STREQ(c.prefix, buf) << c.tz << " " << c.seconds;
    }
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Log, NothingWithoutLogButTheEcho)
{
    UPDATE_CloseLog();
    CaptureStdout();
    ULOG_ECHO(LOG_MOD_UPDATE, "hello %d\n", 5);
    ULOG(LOG_MOD_UPDATE, "%s", "not shown");
    EXPECT_EQ("hello 5\n", GetCapturedStdout());
}

TEST(Log, LinesAreFlushedAndKeepTheirOwnLineEnds)
{
    std::string path = TestScratchFile("log_test.log");
    ASSERT_EQ(0, UPDATE_OpenLog(path.c_str()));
    UPDATE_LOG(LOG_MOD_COMM, 7, "no line end");
    UPDATE_LOG(LOG_MOD_VER, 8, "second %s\n", "line");
    // Flushed per line: readable before the stream is closed.
    std::string text = Slurp(path);
    UPDATE_CloseLog();
    std::string::size_type first = text.find("[update_comm 7]no line end");
    std::string::size_type second = text.find("[ver_cmp 8]second line\n");
    ASSERT_NE(std::string::npos, first) << text;
    ASSERT_NE(std::string::npos, second) << text;
    // The second line starts on the same text line, right after the first message.
    EXPECT_EQ(std::string::npos, text.substr(0, second).find('\n')) << text;
    EXPECT_EQ(0u, text.find("20"));
}

// A cause line goes to the log alone; with no log open, the console is
// the only output there is.
TEST(LogCause, LogOnlyOrConsoleWithoutLog)
{
    std::string path = TestScratchFile("cause.log");
    ASSERT_EQ(0, UPDATE_OpenLog(path.c_str()));
    CaptureStdout();
    UPDATE_LogCause(LOG_MOD_UPDATE, 12, "curl error %d: %s\n", 7, "Couldn't connect to server");
    EXPECT_EQ("", GetCapturedStdout());
    std::string text = Slurp(path);
    UPDATE_CloseLog();
    EXPECT_NE(std::string::npos, text.find("[update 12]cause: curl error 7: Couldn't connect to server\n")) << text;
    CaptureStdout();
    UPDATE_LogCause(LOG_MOD_UPDATE, 13, "words this tool does not know: %s\n", "'al'");
    EXPECT_EQ("cause: words this tool does not know: 'al'\n", GetCapturedStdout());
}

// What a child appended to the log: its last line that is not one of ours.
TEST(LogTail, LastForeignLine)
{
    struct Case {
        const char *what;
        std::string text;
        const char *line;
    } cases[] = {
        {"tftp's three attempts", "tftp: server error: (1) File not found\ntftp: server error: (1) File not found\n",
         "tftp: server error: (1) File not found"},
        {"our own lines after it",
         "ftpget: unexpected server response to RETR: 550 Failed to open file.\n"
         "2026-12-21 13:07:42[update 23]loading Program.bin....\n\n  \n",
         "ftpget: unexpected server response to RETR: 550 Failed to open file."},
        {"no line end, blanks around", "  tftp: timeout \t", "tftp: timeout"},
        {"control characters", std::string("bad\x1b[31m\rbyte\n"), "bad?[31m?byte"},
        {"only ours", "2026-12-21 13:07:42[update 23]done!\n", ""},
        {"nothing", "", ""},
    };
    for (const Case &c : cases) {
        char sz[200] = "unset";
        UPDATE_LastForeignLine(c.text.data(), c.text.size(), sz, sizeof(sz));
        EXPECT_STREQ(c.line, sz) << c.what;
    }
    char szShort[8];
    UPDATE_LastForeignLine("tftp: timeout\n", 14, szShort, sizeof(szShort));
    EXPECT_STREQ("tftp: t", szShort);
}

// The log's growth while a command ran, as the transfer's retry loop reads it.
TEST(LogTail, WhatOthersAppendedAfterAPoint)
{
    std::string path = TestScratchFile("tail.log");
    ASSERT_EQ(0, UPDATE_OpenLog(path.c_str()));
    ULOG(LOG_MOD_UPDATE, "before\n");
    long long llFrom = UPDATE_LogEnd();
    char sz[200] = "unset";
    UPDATE_LogTailSince(llFrom, sz, sizeof(sz));
    EXPECT_STREQ("", sz);
    {
        std::ofstream other(path, std::ios::app);  // a child's 2>> redirection
        other << "tftp: server error: (2) Access violation\n";
    }
    ULOG(LOG_MOD_UPDATE, "after\n");
    UPDATE_LogTailSince(llFrom, sz, sizeof(sz));
    EXPECT_STREQ("tftp: server error: (2) Access violation", sz);
    UPDATE_CloseLog();
    EXPECT_EQ(0, UPDATE_LogEnd());
}

}  // namespace
