// The validity decision on the device: version file, board type, refused
// pairs and the version order, with the package head as read from a file.
#include <gtest/gtest.h>

#include "sandbox/fetch_sandbox.h"

namespace {

// The board type comes from /proc/board_type, which the host kernel does not
// have: a directory of our own is bound over /proc (nothing here needs the
// real one), and board TYPE writes the file.
const char *const kSetup =
    "mkdir -p /fakeproc && mount --bind /fakeproc /proc\n"
    "board() { printf '%s\\n' \"$1\" > /fakeproc/board_type; }\n"
    "board NVR-9\n"
    // pkg FILE HEAD COMPAT: the two front blocks, NUL padded
    "pkg() { printf '%s' \"$2\" | dd of=\"$1\" bs=256 count=1 conv=sync 2>/dev/null;"
    " printf '%s' \"$3\" | dd bs=1280 count=1 conv=sync 2>/dev/null >> \"$1\"; }\n"
    "ver() { printf 'PUB:%s\\nINN:%s\\nNEW:B9999\\nBUILD:2024-01-02 03:04:05\\n' \"$1\" \"$2\" > /program/.version; }\n";

struct ValidCase {
    const char *name;
    const char *setup;  // shell lines before the call
    const char *args;   // FORCE CHECK TYPE
    const char *ret;
    const char *expect;  // a part of the output, "" for none
};

const ValidCase kCases[] = {
    // A direct run (self-update bit set) accepts an older image after the board check ...
    {"direct-older", "ver B2131 LOCAL01; pkg /p.bin 'IMG01$u$B2129$77$kk$ECI$' 'X$NVR-9$'", "0 0 0xE3", "0", "crc=77\n"},
    // ... which a run started with -loop, or a check-only run, refuses.
    {"loop-older", "ver B2131 LOCAL01; pkg /p.bin 'IMG01$u$B2129$77$kk$ECI$' 'X$NVR-9$'", "0 0 0xA3", "-7",
     "Local version bigger than or equal as update version, not need update!\n"},
    {"check-older", "ver B2131 LOCAL01; pkg /p.bin 'IMG01$u$B2129$77$kk$ECI$' 'X$NVR-9$'", "0 1 0xE3", "-7",
     "not need update!"},
    {"loop-equal", "ver B2130 LOCAL01; pkg /p.bin 'IMG01$u$B2130$77$kk$ECI$' 'X$NVR-9$'", "0 0 0xA3", "-7", ""},
    {"forced-older", "ver B2131 LOCAL01; pkg /p.bin 'IMG01$u$B2129$77$kk$ECI$' 'X$NVR-9$'", "1 0 0xA3", "0", ""},
    {"loop-newer", "ver B2129P30 KQDXS410U036Y12; pkg /p.bin 'IMG01$unused$B2130P05$4294967295$keypart$ECI$' 'X$NVR-9$'",
     "0 0 0xA3", "0",
     "crc=4294967295\nhead=[IMG01]\nlocalinn=[KQDXS410U036Y12]\nlocalpub=[B2129P30]\nlocalnew=[B9999]\n"
     "imagepub=[B2130P05]\nkey=[IMG01B2130P05keypart]\nflag=[ECI]\n"},
    // A test build ("T") always counts as newer.
    {"loop-test-build", "ver B2131 LOCAL01; pkg /p.bin 'IMG01$u$B2129T$1$kk$$' 'NVR-9$'", "0 0 0xA3", "0", ""},
    {"other-board", "ver B2129 LOCAL01; pkg /p.bin 'IMG01$u$B2130$1$kk$$' 'X$Y$'", "0 0 0xA3", "-8",
     "Board type is not compatible.\n"},
    {"forced-other-board", "ver B2129 LOCAL01; pkg /p.bin 'IMG01$u$B2130$1$kk$$' 'X$Y$'", "1 0 0xA3", "-8", ""},
    {"long-board-type", "board NVR-1234567890ABCDEFGH; ver B2129 L; pkg /p.bin 'I$u$B2130$1$k$$' 'NVR-1234567890ABCDE$'",
     "0 0 0xA3", "0", ""},
    {"unknown-board", "rm /fakeproc/board_type; ver B2129 L; pkg /p.bin 'I$u$B2130$1$k$$' ''", "0 0 0xA3", "-8", ""},
    {"refused-pair", "ver B2129 MQDXS620U024Y80; pkg /p.bin 'MQDXS620U024Y04$u$B2130$1$k$$' 'NVR-9$'", "0 0 0xE3",
     "-13", "Local version is MQDXS620U024Y80, but New version is MQDXS620U024Y04\n"},
    {"refused-pair-reverse", "ver B2129 KQDXS410U072Y33xx; pkg /p.bin 'KQDXS410U072Y80$u$B2130$1$k$$' 'NVR-9$'",
     "0 0 0xA3", "-13", ""},
    {"forced-refused-pair", "ver B2129 MQDXS620U024Y80; pkg /p.bin 'MQDXS620U024Y04$u$B2130$1$k$$' 'NVR-9$'",
     "1 0 0xA3", "0", ""},
    {"no-version-file", "rm -f /program/.version /.version; pkg /p.bin 'I$u$B2130$1$k$$' 'NVR-9$'", "1 0 0xA3", "-7",
     "open version file error\n"},
    {"fallback-version-file",
     "rm -f /program/.version; printf 'PUB:B2129\\nINN:L\\n' > /.version; pkg /p.bin 'I$u$B2130$1$k$$' 'NVR-9$'",
     "0 0 0xA3", "0", "localpub=[B2129]\n"},
    // No PUB: line leaves the local public version empty, which is invalid.
    {"no-pub-line", "printf 'INN:L\\n' > /program/.version; pkg /p.bin 'I$u$B2130$1$k$$' 'NVR-9$'", "0 0 0xA3", "-7",
     "Invalid board version \n"},
};

TEST(UpdateValid, Cases)
{
    std::string script = kSetup;
    for (const ValidCase &c : kCases) {
        script += std::string("echo '== ") + c.name + "'\n( board NVR-9\n" + c.setup + "\nfetchprobe -log valid " + c.args +
                  " /p.bin )\n";
    }
    script += "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    for (const ValidCase &c : kCases) {
        std::string marker = std::string("== ") + c.name + "\n";
        std::string::size_type p = r.out.find(marker);
        ASSERT_NE(std::string::npos, p) << c.name << "\n" << r.out << r.err;
        std::string::size_type end = r.out.find("\n== ", p + marker.size());
        std::string o = r.out.substr(p + marker.size(), end == std::string::npos ? std::string::npos : end - p - marker.size());
        EXPECT_EQ(c.ret, Ret(o)) << c.name << "\n" << o;
        EXPECT_TRUE(SandboxHas(o, c.expect)) << c.name << "\n" << o;
    }
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]BoardType:NVR-9, \nLocal InnerVersion: KQDXS410U036Y12, \nImage InnerVersion: IMG01, \n"
                         "Local PubVersion: B2129P30, \nImage PubVersion: B2130P05\n"))
        << log;
    EXPECT_TRUE(SandboxHas(log, "]Get compatible board type: NVR-9, pszBoardType: NVR-9\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]Board Compatible\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]get Currentversion failed!\n")) << log;
    // A refused board: both names beside the console's line, in the log alone.
    EXPECT_TRUE(SandboxHas(log, "]Board type is not compatible.\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: this board is NVR-9 (/proc/board_type), the package is for X, Y\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: this board is Unknown (/proc/board_type), the package is for no board "
                                "(empty board list)\n"))
        << log;
    EXPECT_FALSE(SandboxHas(r.out, "cause:")) << r.out;
    EXPECT_TRUE(SandboxHas(log, "[ver_cmp ")) << log;
}

TEST(UpdateValid, ModelCopyAfterCrossingRelease29Patch30)
{
    std::string script = std::string(kSetup) +
                         "ver B2129P30 KQDXS410U036Y12; pkg /p.bin 'I$u$B2129P31$1$k$$' 'NVR-9$'\n"
                         "fetchprobe valid 0 0 0xA3 /p.bin\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "\nneed to cp Mmodel to 20G\ncopymodel=1\n")) << r.out << r.err;
}

TEST(CurrentVersion, FileFallbackAndUnknown)
{
    SandboxRun r = RunInSandbox(
        "printf 'PUB:B2129P30\\nNEW:B2130\\nINN:IN1\\nBUILD: 2024-01-02  03:04:05\\nPUB:B2131\\n' > /program/.version\n"
        "echo '== main'; fetchprobe curver\n"
        "mv /program/.version /.version; echo '== alt'; fetchprobe curver\n"
        "rm /.version; echo '== none'; fetchprobe -log curver\n",
        FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "== main\npub=[B2131]\nnew=[B2130]\ninn=[IN1]\ndate=[2024-01-02]\ntime=[03:04:05]\nret=0\n"))
        << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "== alt\npub=[B2131]\n")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "== none\nopen version file error\npub=[Unknown]\nnew=[Unknown]\ninn=[Unknown]\n"
                           "date=[date]\ntime=[time]\nret=-1\n"))
        << r.out;
}

}  // namespace
