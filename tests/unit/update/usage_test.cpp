/*
 * Compares the complete help text with the expected one, character by character, for several board
 * profiles. The expected text is put together from a head, an optional block of slave words and a
 * tail. The help function takes no argument and goes by the global board profile, so the helper
 * swaps that pointer around the call.
 */
#include <gtest/gtest.h>

#include "unit/capture.h"

#include <string>

#include "flash/board.h"
#include "update/cmdline.h"

namespace {

// Blanks and line ends count, since the comparison is exact; a change to the help text has to be
// made here too.
const char *const USAGE_HEAD =
    "Update v2.01\n"
    "update software of device.\n\n"
    "Usage: update PROTOCOL [remote ip/local path] FILE [OPTION]\n\n"
    "Usage: update PROTOCOL [remote ip/local path/url] FILE [OPTION]\n\n"
    "PROTOCOL:\n"
    "        -tftp           load remote file with tftp protocol\n"
    "        -ftp            load remote file with  ftp protocol\n"
    "        -local          load file from local path\n"
    "        -httpget        load file from cloud\n"
    "FILE:\n"
    "        all             update uImage, program and webctrl of device\n"
    "        uImage          update uImage  of device\n"
    "        program         update program of device\n"
    "        config          update config of device\n"
    "        u-boot          update u-boot  of device\n"
    "        activex         update activex and logo of device\n";
const char *const USAGE_SLAVE =
    "        slaveuboot      update slave uboot of device\n"
    "        slavekernel     update slave kernel of device\n"
    "        slaveprogram    update slave program of device\n";
const char *const USAGE_TAIL =
    "OPTION:\n"
    "        -username ftp username to be used\n"
    "        -password ftp password to be used\n"
    "        -reboot   reboot  device after update\n"
    "        -wait     not reboot device after update\n"
    "        -force    force update and ignore version\n"
    "        -path     path of files in tftp or ftp server\n"
    "        -help     print help\n";

// Selects a profile by its key, captures what the help prints and puts the old profile back, so
// that later tests see the board they expect.
std::string UsageOf(uint32_t ulProfileKey)
{
    BOARD_PROFILE_S *pst = nullptr;
    EXPECT_EQ(0, UPDATE_InitBoardProfileKeys(&pst, ulProfileKey, 17));
    BOARD_PROFILE_S *saved = pstBoardProfile;
    pstBoardProfile = pst;
    CaptureStdout();
    UPDATE_Usage();
    std::string out = GetCapturedStdout();
    pstBoardProfile = saved;
    return out;
}

TEST(Usage, TextOfThisBoardHasNoSlaveWords)
{
    EXPECT_EQ(std::string(USAGE_HEAD) + USAGE_TAIL, UsageOf(9));
}

TEST(Usage, SlaveWordsFollowTheBoardMask)
{
    // Keys 3 and 7 support the three slave types (0x7FF, 0x27FF); key 5
    // (0x107F) has a bit above the update types but no slave type.
    EXPECT_EQ(std::string(USAGE_HEAD) + USAGE_SLAVE + USAGE_TAIL, UsageOf(3));
    // The mask 0x27FF is 0x7FF plus bit 13, and that extra bit adds no words. The mask 0x107F has
    // bits 0 to 6 and 12, so the slave types must lie within bits 7 to 10.
    EXPECT_EQ(std::string(USAGE_HEAD) + USAGE_SLAVE + USAGE_TAIL, UsageOf(7));
    EXPECT_EQ(std::string(USAGE_HEAD) + USAGE_TAIL, UsageOf(5));
}

}  // namespace
