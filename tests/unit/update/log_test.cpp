/*
 * Checks the prefix format, the console echo and the log file's contents. The log is a
 * process-wide state that is opened and closed explicitly, so the tests put it into the state they
 * need before they write.
 */
#include "update/log.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <fstream>
#include <sstream>
#include <string>

#include "unit/scratch.h"

namespace {

TEST(LogPrefix, DateTimeModuleAndCallSite)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so month 2 prints as 03.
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

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Log, NothingWithoutLogButTheEcho)
{
    // An earlier test may have left a log open, and this case needs none.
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
    // The file starts with the year of the first prefix, with nothing ahead of it.
    EXPECT_EQ(0u, text.find("20"));
}

}  // namespace
