// One line of a file, as the board's probes read it: what cat piped into
// fgets gave, and what grep of the file printed first.
#include "base/file_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "unit/scratch.h"

namespace {

std::string Put(const std::string &text)
{
    std::string path = TestScratchFile("line");
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(FileLine, FirstLineAsFgetsTakesIt)
{
    struct {
        const char *what;
        std::string text;
        size_t size;
        int ret;
        const char *line;
    } cases[] = {
        {"a line and more", "NVR-9\nsecond\n", 256, 0, "NVR-9\n"},
        {"no line end", "ABC", 256, 0, "ABC"},
        {"an empty first line", "\nsecond\n", 256, 0, "\n"},
        {"an empty file", "", 256, COMM_LINE_NONE, ""},
        {"cut to the buffer", "abcdefgh\n", 5, 0, "abcd"},
    };
    for (const auto &c : cases) {
        char buf[256] = "stale";
        EXPECT_EQ(c.ret, COMM_ReadFirstLine(Put(c.text).c_str(), buf, c.size)) << c.what;
        EXPECT_STREQ(c.line, buf) << c.what;
    }
    char buf[16] = "stale";
    EXPECT_EQ(COMM_LINE_NOT_OPENED, COMM_ReadFirstLine(TestScratchFile("none").c_str(), buf, sizeof(buf)));
    EXPECT_STREQ("", buf);
}

TEST(FileLine, FirstLineWithTheWordAsGrepFindsIt)
{
    const std::string env = "DEVICE_SERIAL_NUMBER:DEV-1\nX_MAC_ADDRESS_OLD:1\nMAC_ADDRESS:00:11\nMAC_ADDRESS:22:33\n";
    struct {
        const char *what;
        std::string text;
        const char *word;
        size_t size;
        int ret;
        std::string line;
    } cases[] = {
        {"the first of two", env, "MAC_ADDRESS", 256, 0, "X_MAC_ADDRESS_OLD:1\n"},
        {"a later line", env, "DEV-1", 256, 0, "DEVICE_SERIAL_NUMBER:DEV-1\n"},
        {"none holds it", env, "BOARD_SERIAL_NUMBER", 256, COMM_LINE_NONE, ""},
        // grep reads the whole line, however long: the word past the
        // buffer's reach is found, and the line is cut to the buffer.
        {"the word far into a long line", std::string(600, 'x') + "KEY\n", "KEY", 8, 0, "xxxxxxx"},
        {"the last line without its end", "a\nKEY:1", "KEY", 256, 0, "KEY:1"},
    };
    for (const auto &c : cases) {
        char buf[256] = "stale";
        EXPECT_EQ(c.ret, COMM_ReadLineWith(Put(c.text).c_str(), c.word, buf, c.size)) << c.what;
        EXPECT_EQ(c.line, buf) << c.what;
    }
}

}  // namespace
