/*
 * Checks the shell lines that fetch a file by tftp or ftpget. A package line first makes /tmp and
 * appends error output to the update log; an image line is the bare command. Each build fills one
 * FETCH_CMD_S with the line to run, the line to show and the quoted secret, and a refused build
 * leaves the checked strings empty.
 */
#include "fetch/transfer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TransferCmd, TftpPackageAndImageLines)
{
    FETCH_CMD_S c;
    ASSERT_EQ(0, FETCH_BuildTftpCmd(FETCH_CMD_PACKAGE, "10.0.0.2", "fw/Program.bin", "/tmp/Program.bin", &c));
    EXPECT_STREQ("mkdir -p /tmp; tftp -g -r 'fw/Program.bin' -l '/tmp/Program.bin' '10.0.0.2' -b 8192 "
                 "2>>/var/log/update.log",
                 c.szRun);
    // Without a password there is nothing to mask, so both lines are equal.
    EXPECT_STREQ(c.szRun, c.szShown);
    EXPECT_STREQ("", c.szSecret);

    ASSERT_EQ(0, FETCH_BuildTftpCmd(FETCH_CMD_IMAGE, "10.0.0.2", "uImage", "/tmp/uImage", &c));
    EXPECT_STREQ("tftp -g -r 'uImage' -l '/tmp/uImage' '10.0.0.2' -b 8192", c.szRun);
}

TEST(TransferCmd, FtpLineMasksThePasswordWhereItIsShown)
{
    FETCH_CMD_S c;
    ASSERT_EQ(0, FETCH_BuildFtpCmd(FETCH_CMD_PACKAGE, "10.0.0.2", "admin", "it's;$(x)", "Program.bin",
                                   "/tmp/Program.bin", &c));
    // The quote in it's becomes '\'' (close, escaped quote, reopen), so the shell takes ; and $(x)
    // as plain text.
    EXPECT_STREQ("mkdir -p /tmp; ftpget -u 'admin' -p 'it'\\''s;$(x)' '10.0.0.2' '/tmp/Program.bin' 'Program.bin' "
                 "2>>/var/log/update.log",
                 c.szRun);
    EXPECT_STREQ("mkdir -p /tmp; ftpget -u 'admin' -p '******' '10.0.0.2' '/tmp/Program.bin' 'Program.bin' "
                 "2>>/var/log/update.log",
                 c.szShown);
    // The secret as it stands in the command line, so failure lines mask it.
    EXPECT_STREQ("'it'\\''s;$(x)'", c.szSecret);
    EXPECT_NE(std::string::npos, std::string(c.szRun).find(c.szSecret));

    ASSERT_EQ(0, FETCH_BuildFtpCmd(FETCH_CMD_IMAGE, "h", "u", "", "p/program.img", "/tmp/program.img", &c));
    EXPECT_STREQ("ftpget -u 'u' -p '' 'h' '/tmp/program.img' 'p/program.img'", c.szRun);
    EXPECT_STREQ("", c.szSecret);  // nothing to hide
}

// A command that does not fit 511 characters is refused whole, never cut.
TEST(TransferCmd, TooLongIsRefusedWithNothingToRun)
{
    FETCH_CMD_S c;
    std::string path(470, 'p');
    // This line comes to 507 characters and fits. The package form below adds the mkdir prefix,
    // the log redirection and a longer target, 555 in all, and is refused.
    EXPECT_EQ(0, FETCH_BuildTftpCmd(FETCH_CMD_IMAGE, "h", path.c_str(), "/tmp/x", &c));
    EXPECT_EQ(-1, FETCH_BuildTftpCmd(FETCH_CMD_PACKAGE, "h", path.c_str(), "/tmp/Program.bin", &c));
    EXPECT_STREQ("", c.szRun);
    EXPECT_STREQ("", c.szShown);
    std::string quotes(200, '\'');  // each quote takes four characters quoted
    EXPECT_EQ(-1, FETCH_BuildFtpCmd(FETCH_CMD_IMAGE, "h", "u", quotes.c_str(), "f", "/tmp/f", &c));
    EXPECT_STREQ("", c.szRun);
    EXPECT_STREQ("", c.szSecret);
}

}  // namespace
