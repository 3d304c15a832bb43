/*
 * Checks three helpers that work on plain strings: the shell command that starts the updater
 * again, the test whether a path is one of its copies in memory, and the checksum read from a
 * package head.
 */
#include "update/relaunch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LaunchCmd, QuotesTheDirectoryAndEveryWord)
{
    char szCmd[UPDATE_PATH_LEN];
    ASSERT_EQ(0, UPDATE_BuildLaunchCmd("/tmp", "all -web ", szCmd, sizeof(szCmd)));
    EXPECT_STREQ("/tmp/busybox update -local '/tmp' 'all' '-web' -loop", szCmd);

    ASSERT_EQ(0, UPDATE_BuildLaunchCmd("/mnt/a b", "all -f -w -web ", szCmd, sizeof(szCmd)));
    EXPECT_STREQ("/tmp/busybox update -local '/mnt/a b' 'all' '-f' '-w' '-web' -loop",
                 szCmd);

    // Nothing in a word can end it or start another command.
    ASSERT_EQ(0, UPDATE_BuildLaunchCmd("/mnt/x';reboot;'", "$(reboot) `id` ", szCmd, sizeof(szCmd)));
    // A quote inside a word becomes '\'' : it closes the quoted part, adds an escaped quote and
    // opens the next part, so the shell still sees one word.
    EXPECT_STREQ("/tmp/busybox update -local '/mnt/x'\\'';reboot;'\\''' '$(reboot)' "
                 "'`id`' -loop",
                 szCmd);

    ASSERT_EQ(0, UPDATE_BuildLaunchCmd("/tmp", "", szCmd, sizeof(szCmd)));
    EXPECT_STREQ("/tmp/busybox update -local '/tmp' -loop", szCmd);
}

TEST(LaunchCmd, RefusesWhatDoesNotFit)
{
    char szCmd[UPDATE_PATH_LEN];
    std::string dir = "/" + std::string(490, 'd');
    EXPECT_EQ(-1, UPDATE_BuildLaunchCmd(dir.c_str(), "all ", szCmd, sizeof(szCmd)));
    // A refused command leaves an empty string, not a cut one that could still be run.
    EXPECT_STREQ("", szCmd);
    // Here the directory is short and the words alone, 300 and 200 characters, overrun the buffer.
    std::string words(300, 'w');
    words += " " + std::string(200, 'v');
    EXPECT_EQ(-1, UPDATE_BuildLaunchCmd("/tmp", words.c_str(), szCmd, sizeof(szCmd)));
    EXPECT_STREQ("", szCmd);
}

TEST(MemoryCopy, OnlyTheTwoCopies)
{
    EXPECT_EQ(1, UPDATE_IsMemoryCopy("/tmp/memupdate"));
    EXPECT_EQ(1, UPDATE_IsMemoryCopy("/tmp/busybox"));
    EXPECT_EQ(0, UPDATE_IsMemoryCopy("/usr/bin/update"));
    // The whole path must match, not its beginning; Linux adds " (deleted)" to the link of a
    // running program whose file is gone.
    EXPECT_EQ(0, UPDATE_IsMemoryCopy("/tmp/memupdate.old"));
    EXPECT_EQ(0, UPDATE_IsMemoryCopy("/tmp/memupdate (deleted)"));
}

TEST(HeadCrc, FieldThree)
{
    struct Case {
        const char *pszHead;
        int iRet;
        uint32_t ulCrc;
    };
    // Fields count from 0, so three dollars come before the number, and the end of the text may
    // close it. Ten digits are accepted even past 32 bits: 9999999999 - 2 * 4294967296 =
    // 1410065407. Eleven digits are refused.
    const Case astCases[] = {
        {"INNER$x$V1.0$305419896$key$ECI$", 0, 305419896u},
        {"INNER$x$V1.0$4294967295$key$ECI$", 0, 4294967295u},
        {"INNER$x$V1.0$9999999999$", 0, static_cast<uint32_t>(9999999999ull)},
        {"INNER$x$V1.0$12", 0, 12u},
        {"INNER$x$V1.0$$key$", -1, 0},
        {"INNER$x$V1.0$12a$key$", -1, 0},
        {"INNER$x$V1.0$-12$key$", -1, 0},
        {"INNER$x$V1.0$12345678901$key$", -1, 0},
        {"INNER$x$V1.0", -1, 0},
        {"no dollar at all", -1, 0},
    };
    for (const Case &stCase : astCases) {
        uint32_t ulCrc = 0;
        EXPECT_EQ(stCase.iRet, UPDATE_HeadCrc(stCase.pszHead, &ulCrc)) << stCase.pszHead;
        EXPECT_EQ(stCase.ulCrc, ulCrc) << stCase.pszHead;
    }
}

}  // namespace
