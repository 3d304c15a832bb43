/*
 * Checks how the update tool turns its command line into a request, and how it uses that request:
 * address checks, file paths, words for another tool, and log lines. ParseTest runs the parser on
 * a cleared request and a buffer for unknown words; the encoding tests go the other way, from type
 * bits and flags back to words. The board profile is a global that must be set up before "all" can
 * be resolved to the board's share. Several tests capture standard output, because the message
 * text is part of what they check.
 */
#include "update/cmdline.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <cstring>
#include <string>
#include <vector>

#include "flash/board.h"

namespace {

// Each test starts with the board profile set up; if that fails, the assertion in SetUp keeps the
// test body from running. req and extra hold the result of the latest Parse call.
class ParseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, UPDATE_InitBoardProfile(&pstBoardProfile)); }

    int Parse(std::vector<std::string> words)
    {
        // The program name makes the argument count one more than the number of words, which
        // matters for the count rules tested below.
        words.insert(words.begin(), "update");
        std::vector<char *> argv;
        for (auto &w : words) {
            // No null entry follows the last pointer, so the parser has to stop by the count. The
            // strings die when Parse returns; the request must therefore hold copies.
            argv.push_back(&w[0]);
        }
        // Clearing both outputs keeps one case from leaking into the next, and lets a test tell a
        // field the parser wrote from one it never touched.
        memset(&req, 0, sizeof(req));
        memset(extra, 0, sizeof(extra));
        return UPDATE_ParseArgs(static_cast<int>(argv.size()), argv.data(), &req, extra);
    }

    UPDATE_REQ_S req;
    char extra[UPDATE_PATH_LEN];
};

// The mask removes bit 0x20, the one the Encode table below spells "activex".
constexpr uint16_t ALL_ON_BOARD = UPDATE_TYPE_ALL & 0xDF;

TEST_F(ParseTest, TypeWordsAndSelfUpdate)
{
    // The self-update bit is present without being asked for: "0 program 1" ends with it, while
    // -loop or a display word takes it away. Type words are combined by OR, so u-boot.bin and
    // u-boot together set one bit. "slaveuboot", "tvconfig", "0" and "1" are accepted here without
    // adding a bit.
    struct {
        std::vector<std::string> words;
        int ret;
        uint16_t type;
    } cases[] = {
        {{"-tftp", "10.0.0.1", "all"}, 0, ALL_ON_BOARD | UPDATE_TYPE_SELF_UPDATE},
        {{"-tftp", "10.0.0.1", "all", "-loop"}, 0, ALL_ON_BOARD},
        {{"-tftp", "10.0.0.1", "activex"}, 0, UPDATE_TYPE_SELF_UPDATE},
        {{"-tftp", "10.0.0.1", "uImage", "program.img", "uboot", "config.img"}, 0, 0x0F | UPDATE_TYPE_SELF_UPDATE},
        {{"-tftp", "10.0.0.1", "u-boot.bin", "u-boot", "slaveuboot", "tvconfig"}, 0,
         UPDATE_TYPE_UBOOT | UPDATE_TYPE_SELF_UPDATE},
        // A display word clears the bits before it; bits after it count.
        {{"-version", "program"}, 0, UPDATE_TYPE_PROGRAM},
        {{"program", "-version"}, 0, 0},
        {{"program", "-i"}, 0, 0},
        {{"all", "-help", "uImage"}, 0, UPDATE_TYPE_UIMAGE},
        {{"0", "program", "1"}, 0, UPDATE_TYPE_PROGRAM | UPDATE_TYPE_SELF_UPDATE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ret, Parse(c.words)) << c.words[0];
        EXPECT_EQ(c.type, req.UpdateType) << c.words[0] << " " << c.words.back();
    }
}

TEST_F(ParseTest, Defaults)
{
    ASSERT_EQ(0, Parse({"program"}));
    EXPECT_EQ(UPDATE_ACTION_HELP, req.Action);
    EXPECT_EQ(TRANS_TYPE_TFTP, req.TransType);
    // Parse zeroed the request, so this 1 comes from the parser: a reboot is the default.
    EXPECT_EQ(1, req.RebootFlag);
    // ORing the four flags checks in one line that each of them is 0.
    EXPECT_EQ(0, req.ForceFlag | req.DebugFlag | req.PathFlag | req.CheckFlag);
    EXPECT_STREQ("admin", req.User);
    EXPECT_STREQ("qwtrz", req.Password);
    // Ties the default in the request to the value the function hands out, so that the two cannot
    // drift apart.
    EXPECT_STREQ(UPDATE_DefaultFtpPassword(), req.Password);
    EXPECT_STREQ("", req.Remote);
}

TEST_F(ParseTest, CountRulesLookOnlyAtTheFirstWord)
{
    // The comments count the program name too. With -tftp first, 4 to 10 arguments pass; with -ftp
    // first, 14 pass and 15 fail. The filler "0" is an accepted word, so in those rows the count
    // alone decides.
    struct {
        std::vector<std::string> words;
        int ret;
    } cases[] = {
        {{"-tftp", "1.2.3.4"}, -1},  // 3 arguments, needs 4
        {{"-tftp", "1.2.3.4", "all", "a", "b", "c", "d", "e", "f", "g"}, -1},  // 11
        {{"-tftp", "1.2.3.4", "all", "0", "0", "0", "0", "0", "0"}, 0},        // 10
        {{"-ftp", "1.2.3.4", "all", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 0},  // 14
        {{"-ftp", "1.2.3.4", "all", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, -1},
        {{"-httpget", "http://x/"}, -1},
        {{"-local"}, -1},
        {{"-fix", "a"}, -1},  // exactly 3, and never understood
        {{"-fix"}, -1},
        {{"-web", "x"}, -1},
        {{"all", "-tftp"}, 0},  // no rule for "all"; -tftp without value changes nothing
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ret, Parse(c.words)) << c.words[0] << " count " << c.words.size() + 1;
    }
    // A broken count rule returns before any word is read.
    EXPECT_EQ(-1, Parse({"-tftp", "1.2.3.4", "all", "-check", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(0, req.CheckFlag);
    EXPECT_STREQ("", req.Remote);
    EXPECT_STREQ("", extra);
}

TEST_F(ParseTest, OptionsAndOverrides)
{
    // Order matters: -wait turns the reboot off when it follows -local, but the same words with
    // -wait in front leave RebootFlag at 1.
    ASSERT_EQ(0, Parse({"-local", "/mnt/usb", "-wait", "all"}));
    EXPECT_EQ(TRANS_TYPE_LOCAL, req.TransType);
    EXPECT_EQ(0, req.RebootFlag);
    EXPECT_EQ(1, req.PathFlag);
    EXPECT_STREQ("/mnt/usb", req.Path);

    ASSERT_EQ(0, Parse({"-wait", "-local", "/mnt/usb", "all"}));
    EXPECT_EQ(1, req.RebootFlag);

    // With the program name this makes 14 arguments, the most that a leading -ftp allows; one more
    // word would fail on the count.
    ASSERT_EQ(0, Parse({"-ftp", "1.1.1.1", "all", "-u", "bob", "-password", "s3cret", "-f", "-c", "-d", "-P", "dir",
                        "-r"}));
    EXPECT_EQ(TRANS_TYPE_FTP, req.TransType);
    EXPECT_STREQ("bob", req.User);
    EXPECT_STREQ("s3cret", req.Password);
    EXPECT_EQ(1, req.ForceFlag);
    EXPECT_EQ(1, req.CheckFlag);
    EXPECT_EQ(1, req.DebugFlag);
    EXPECT_STREQ("dir", req.Path);
    EXPECT_EQ(1, req.PathFlag);

    // The last transport named wins, but each keeps its value in its own field, so Url is still
    // filled after -tftp takes over.
    ASSERT_EQ(0, Parse({"-httpget", "https://h/p", "all", "-tftp", "2.2.2.2"}));
    EXPECT_EQ(TRANS_TYPE_TFTP, req.TransType);
    EXPECT_STREQ("https://h/p", req.Url);
    EXPECT_STREQ("2.2.2.2", req.Remote);
}

TEST_F(ParseTest, ValuesAreCutAndMissingValuesChangeNothing)
{
    std::string longAddr(40, '9');
    std::string longUrl(300, 'u');
    std::string longPath(600, 'p');
    // "all" comes first so that no count rule applies. Overlong values are cut without an error:
    // 40 characters become 31, 300 become 255 and 600 become 511, each leaving room for a
    // terminator.
    ASSERT_EQ(0, Parse({"all", "-ftp", longAddr, "-u", longAddr, "-httpget", longUrl, "-P", longPath}));
    EXPECT_EQ(std::string(31, '9'), req.Remote);
    EXPECT_EQ(std::string(31, '9'), req.User);
    EXPECT_EQ(std::string(255, 'u'), req.Url);
    EXPECT_EQ(std::string(511, 'p'), req.Path);

    // Here each option is the last word and has no value. The parse still succeeds and the
    // defaults stay, so even a bare -ftp leaves the transport at TFTP.
    for (const char *opt : {"-tftp", "-ftp", "-local", "-httpget", "-path", "-u", "-p"}) {
        ASSERT_EQ(0, Parse({"all", opt})) << opt;
        EXPECT_EQ(TRANS_TYPE_TFTP, req.TransType) << opt;
        EXPECT_EQ(0, req.PathFlag) << opt;
        EXPECT_STREQ("admin", req.User) << opt;
        EXPECT_STREQ("qwtrz", req.Password) << opt;
        EXPECT_STREQ("", req.Remote) << opt;
    }
}

TEST_F(ParseTest, UnknownWordsArePassedOnWithinTheBuffer)
{
    // The result is -1, yet extra is filled in, in the order of the words, each followed by a
    // space. "all" was understood and is left out.
    EXPECT_EQ(-1, Parse({"-web", "x", "all", "-fix"}));
    EXPECT_STREQ("-web x -fix ", extra);

    std::vector<std::string> many(1, "all");
    // Ten words take 10 characters each with their space and fifty take 11, so 650 characters
    // compete for a buffer that holds 511.
    for (int i = 0; i < 60; i++) {
        many.push_back("word" + std::to_string(i) + "xxxx");
    }
    EXPECT_EQ(-1, Parse(many));
    EXPECT_LE(strlen(extra), 511u);
    // Whole words only: the buffer never ends in a cut word.
    EXPECT_EQ(' ', extra[strlen(extra) - 1]);
}

TEST(CheckIpAddr, Groups)
{
    struct {
        const char *addr;
        int ret;
    } cases[] = {
        {"10.0.0.1", 0},      {"999.999.999.999", 0}, {"10.0.0", -1},    {"10..0.1", -1},
        {"1000.0.0.1", -1},   {"10.0.0.a", -1},       {"1.2.3.4.5", -1}, {"1.2.3.1234", -1},
        {"", -1},             {"1.2.3.", -1},         {"1;reboot", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ret, UPDATE_CheckIpAddr(c.addr)) << c.addr;
    }
}

TEST(CheckIpAddr, MessagesTellTheKindOfError)
{
    // (i) reports a wrong number of groups and (j) a group that is empty or too long. A character
    // that is not a digit fails without any message.
    struct {
        const char *addr;
        const char *line;
    } cases[] = {
        {"10.0.0", "ip address  error(i)\n"},
        {"10..0.1", "ip address  error(j)\n"},
        {"1000.0.0.1", "ip address  error(j)\n"},
        {"10.0.0.a", ""},
    };
    for (const auto &c : cases) {
        CaptureStdout();
        UPDATE_CheckIpAddr(c.addr);
        EXPECT_EQ(c.line, GetCapturedStdout()) << c.addr;
    }
}

TEST(CheckRemoteAddr, KindsWithoutAddressPass)
{
    UPDATE_REQ_S req = {};
    // The request is zeroed, so these kinds pass even with an empty remote address.
    for (uint16_t kind : {2, 3, 5}) {
        req.TransType = kind;
        EXPECT_EQ(0, UPDATE_CheckRemoteAddr(&req)) << kind;
    }
    req.TransType = TRANS_TYPE_FTP;
    // The address check prints nothing for a letter, so the line expected below is the whole
    // output.
    strcpy(req.Remote, "10.0.0.a");
    CaptureStdout();
    EXPECT_EQ(-1, UPDATE_CheckRemoteAddr(&req));
    EXPECT_EQ("invalid remote address: 10.0.0.a\n", GetCapturedStdout());
    req.Remote[0] = '\0';
    CaptureStdout();
    EXPECT_EQ(-1, UPDATE_CheckRemoteAddr(&req));
    // Position 0 means the output begins with the version line; whatever follows it is not
    // compared.
    EXPECT_EQ(0u, GetCapturedStdout().find("Update v2.01\n"));
}

TEST(GetBinPath, ByKindAndPath)
{
    // PathFlag decides whether the directory is put in front of the file name. Local and HTTP
    // kinds use one path for both results, while the other kinds place the binary in /tmp under
    // its bare name.
    struct {
        uint16_t kind;
        uint16_t pathFlag;
        const char *remote;
        const char *bin;
    } cases[] = {
        {TRANS_TYPE_TFTP, 1, "dir/Program.bin", "/tmp/Program.bin"},
        {TRANS_TYPE_FTP, 1, "dir/Program.bin", "/tmp/Program.bin"},
        {4, 1, "dir/Program.bin", "/tmp/Program.bin"},
        {TRANS_TYPE_LOCAL, 1, "dir/Program.bin", "dir/Program.bin"},
        {TRANS_TYPE_HTTPGET, 1, "dir/Program.bin", "dir/Program.bin"},
        {TRANS_TYPE_TFTP, 0, "Program.bin", "/tmp/Program.bin"},
        {TRANS_TYPE_HTTPGET, 0, "/tmp/Program.bin", "/tmp/Program.bin"},
    };
    for (const auto &c : cases) {
        UPDATE_REQ_S req = {};
        req.TransType = c.kind;
        req.PathFlag = c.pathFlag;
        // Path is set in every row, including those with PathFlag 0, to show that the flag decides
        // and not the content.
        strcpy(req.Path, "dir");
        char remote[UPDATE_PATH_LEN];
        char bin[UPDATE_PATH_LEN];
        UPDATE_GetBinPath(&req, remote, bin);
        EXPECT_STREQ(c.remote, remote) << c.kind << "/" << c.pathFlag;
        EXPECT_STREQ(c.bin, bin) << c.kind << "/" << c.pathFlag;
    }
    UPDATE_REQ_S req = {};
    req.TransType = TRANS_TYPE_LOCAL;
    req.PathFlag = 1;
    // The request was zeroed, so a terminator still follows the 511 characters. Nothing is left
    // for a slash and a file name, and both results must stay at 511.
    memset(req.Path, 'p', 511);
    char remote[UPDATE_PATH_LEN];
    char bin[UPDATE_PATH_LEN];
    UPDATE_GetBinPath(&req, remote, bin);
    EXPECT_EQ(511u, strlen(remote));
    EXPECT_EQ(511u, strlen(bin));
}

TEST(Encode, TypeWords)
{
    // With flag 1, a single known bit gives its word and the full set 0x0A3 gives "all"; a partial
    // set such as 0x003 gives nothing. With flag 0, both rows give "all", whatever bits are set.
    struct {
        uint32_t type;
        int flag;
        const char *words;
    } cases[] = {
        {0x001, 1, "uImage "},       {0x002, 1, "program "},     {0x004, 1, "uboot "},
        {0x008, 1, "config "},       {0x020, 1, "activex "},     {0x100, 1, "slaveuboot "},
        {0x200, 1, "slavekernel "},  {0x400, 1, "slaveprogram "}, {0x0A3, 1, "all "},
        {0x003, 1, ""},              {0x003, 0, "all "},         {0x083, 1, ""},
        {0x010, 0, "all "},
    };
    for (const auto &c : cases) {
        char words[UPDATE_PATH_LEN] = {0};
        UPDATE_EncodeType(c.type, c.flag, words);
        EXPECT_STREQ(c.words, words) << std::hex << c.type << " flag " << c.flag;
    }
}

TEST(Encode, FlagsAndParameters)
{
    char words[UPDATE_PATH_LEN] = {0};
    // The arguments are force and reboot: no reboot is written as -w, a reboot as -r.
    UPDATE_EncodeFlags(1, 0, words);
    EXPECT_STREQ(" -f -w", words);
    words[0] = '\0';
    UPDATE_EncodeFlags(0, 1, words);
    EXPECT_STREQ(" -r", words);

    UPDATE_REQ_S req = {};
    req.UpdateType = UPDATE_TYPE_PROGRAM | UPDATE_TYPE_SELF_UPDATE;
    req.ForceFlag = 1;
    req.RebootFlag = 0;
    words[0] = '\0';
    // The second argument is text like the one the parser collects in extra; it goes last. The
    // self-update bit has no word of its own.
    UPDATE_EncodePara(&req, "-web x ", words);
    EXPECT_STREQ("program -f -w -web x ", words);

    // The board's share of "all", and a combination of type words, still
    // reach the other tool as type words.
    ASSERT_EQ(0, UPDATE_InitBoardProfile(&pstBoardProfile));
    // EncodeType with flag 1 gives nothing for uImage and program together, but here both words
    // must appear.
    struct {
        uint16_t type;
        const char *words;
    } types[] = {
        {ALL_ON_BOARD | UPDATE_TYPE_SELF_UPDATE, "all "},
        {UPDATE_TYPE_UIMAGE | UPDATE_TYPE_PROGRAM, "uImage program "},
        {UPDATE_TYPE_UBOOT | UPDATE_TYPE_CONFIG | UPDATE_TYPE_SELF_UPDATE, "uboot config "},
        {UPDATE_TYPE_SELF_UPDATE, ""},
    };
    for (const auto &t : types) {
        UPDATE_REQ_S r = {};
        r.UpdateType = t.type;
        // Reboot is the default and adds no word here, although EncodeFlags(0, 1) writes -r.
        r.RebootFlag = 1;
        words[0] = '\0';
        UPDATE_EncodePara(&r, "", words);
        EXPECT_STREQ(t.words, words) << std::hex << t.type;
    }

    std::string longExtra(600, 'e');
    words[0] = '\0';
    UPDATE_EncodePara(&req, longExtra.c_str(), words);
    EXPECT_EQ(511u, strlen(words));
}

TEST(AppendBuildDate, Suffix)
{
    // The suffix is the two last digits of the year, then month and day. Parts that are missing or
    // not digits become 00, and the range is not checked: "2021-13" gives 211300.
    struct {
        const char *date;
        const char *out;
    } cases[] = {
        {"2021-03-05", "V1.2.3.210305"},
        {"2040-06-02", "V1.2.3.400602"},
        {"", "V1.2.3.000000"},
        {"2021-13", "V1.2.3.211300"},
        {"garbage", "V1.2.3.000000"},
    };
    for (const auto &c : cases) {
        char ver[128] = "V1.2.3";
        char scratch[10];
        UPDATE_AppendBuildDate(c.date, scratch, ver, sizeof(ver));
        EXPECT_STREQ(c.out, ver) << c.date;
    }
    // Six characters plus the dot and the terminator fill all 8 bytes, so the digits of the date
    // are dropped.
    char full[8] = "V12345";
    char scratch[10];
    UPDATE_AppendBuildDate("2021-03-05", scratch, full, sizeof(full));
    EXPECT_STREQ("V12345.", full);
}

}  // namespace

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "unit/scratch.h"

namespace {

TEST(LogCmdLine, PasswordNeverShown)
{
    std::string path = TestScratchFile("cmdline.log");
    ASSERT_EQ(0, UPDATE_OpenLog(path.c_str()));
    std::vector<std::string> words = {"update", "-ftp", "10.0.0.1", "all", "-password", "Hunter2", "-u", "bob"};
    std::vector<char *> argv;
    for (auto &w : words) {
        argv.push_back(&w[0]);
    }
    UPDATE_REQ_S req = {};
    req.TransType = TRANS_TYPE_FTP;
    req.UpdateType = 0xC3;
    strcpy(req.Remote, "10.0.0.1");
    strcpy(req.User, "bob");
    // The password stands both in the argument words and in the request, and each has its own log
    // line, so both must be masked.
    strcpy(req.Password, "Hunter2");
    CaptureStdout();
    UPDATE_LogCmdLine(static_cast<int>(argv.size()), argv.data(), &req);
    std::string console = GetCapturedStdout();
    // The log is closed before it is read back, so that text still buffered has reached the file.
    UPDATE_CloseLog();
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();

    // The exact match also shows that the line with the request's fields goes to the file and not
    // to the console.
    EXPECT_EQ("Start update process: update -ftp 10.0.0.1 all -password ****** -u bob \n", console);
    EXPECT_NE(std::string::npos, log.str().find("]Start update process: update -ftp 10.0.0.1 all -password ****** "));
    // UpdateType is printed in decimal: 0xC3 is 195.
    EXPECT_NE(std::string::npos, log.str().find(
        "]TransType:1, UpdateType:195, ForceFlag:0, remote:10.0.0.1, user:bob, password:******\n"));
    EXPECT_EQ(std::string::npos, (console + log.str()).find("Hunter2"));
}

TEST(LogCmdLine, JoinedLineStaysWithinItsBuffer)
{
    // Forty words of 30 characters and a space make 1240 characters, far more than the 511 that
    // are kept.
    std::vector<std::string> words(40, std::string(30, 'w'));
    std::vector<char *> argv;
    for (auto &w : words) {
        argv.push_back(&w[0]);
    }
    UPDATE_REQ_S req = {};
    CaptureStdout();
    UPDATE_LogCmdLine(static_cast<int>(argv.size()), argv.data(), &req);
    std::string console = GetCapturedStdout();
    EXPECT_EQ(strlen("Start update process: ") + 511 + 1, console.size());
}

}  // namespace
