// Whole check-only jobs, refusals and relocation through the built tool on
// packages made by fwpack, inside the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/package_format.h"
#include "sandbox/job_fixture.h"

namespace {


// The scripts below write /mnt/pkg out literally, so this value and their text must change
// together. Whatever a package is called on the host (good.bin, refused.bin), RunJob places it
// here as Program.bin.
const char *const PKG_DIR = "/mnt/pkg";

// Runs the script after the package, the device key and the version file
// are in place. The console of the job goes to /out/console, its exit
// status to /out/rc, and the interesting files to /out.
SandboxRun RunJob(const std::string &pkg, const std::string &pubKey, const std::string &version,
                  const std::string &script, int timeout = 60)
{
    SandboxOptions opts;
    opts.timeoutSeconds = timeout;
    // An empty path means there is no package in the guest at all, as the usage test needs;
    // otherwise a host file has to exist under that path.
    if (!pkg.empty()) {
        opts.files.push_back({pkg, std::string(PKG_DIR) + "/Program.bin"});
    }
    // Leaving the path empty gives a device without /.pub_key, which switches the job to judging
    // by the CRC alone.
    if (!pubKey.empty()) {
        opts.files.push_back({pubKey, "/.pub_key"});
    }
    opts.files.push_back({version, "/program/.version"});
    // `echo $?` sits directly behind the script, so rc holds the status of the script's last
    // command, and the script has to end with a newline. The copies discard their errors because
    // several of these files are absent on purpose; the tests then compare with empty text. The
    // final exit 0 keeps such a missing file from becoming the status of the whole run.
    return RunInSandbox(script +
                            "echo $? > /out/rc\n"
                            "ls /tmp > /out/tmp; ls " + PKG_DIR + " > /out/pkgdir 2>/dev/null\n"
                            "cp /tmp/update_rate.log /out/rate 2>/dev/null\n"
                            "cp /var/log/update.log /out/log 2>/dev/null\n"
                            "cp /var/runtime/log/update.log /out/copied_log 2>/dev/null\n"
                            "exit 0\n",
                        opts);
}

// Lines must appear in this order in the text.
void ExpectInOrder(const std::string &text, const std::vector<std::string> &lines)
{
    // The search resumes behind the previous match, so a line listed twice must occur twice in the
    // text. An empty string matches at the current position and moves nothing, which lets table
    // rows leave a message out.
    size_t pos = 0;
    for (const std::string &line : lines) {
        size_t at = text.find(line, pos);
        // The assertion leaves this helper, not the test that called it: the remaining lines are
        // not searched, while the caller goes on with its own checks.
        ASSERT_NE(std::string::npos, at) << "missing after offset " << pos << ": " << line << "\n" << text;
        pos = at + line.size();
    }
}

// Builds a fresh signed package and a matching version file before every test. A failed assertion
// in SetUp keeps the test body from running, so the bodies can rely on m_pkg being a real path.
class JobCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pack.Ok()) << "fwpack keygen failed";
        m_pkg = m_pack.Build("good.bin", job::PackageParams());
        ASSERT_FALSE(m_pkg.empty()) << "fwpack build failed";
        m_version = job::VersionFile(m_pack.Dir());
    }
    job::Packager m_pack;
    std::string m_pkg;
    std::string m_version;
};

// Shared expectations of a check-only run that succeeds. cmdLine is looked up as a substring, so a
// caller may pass just the beginning of the command when the rest is not shown as typed.
void ExpectCheckPassed(const SandboxRun &r, const std::string &cmdLine)
{
    std::string console = r.OutFile("console");
    EXPECT_EQ("0\n", r.OutFile("rc")) << console << r.err;
    EXPECT_FALSE(r.initGotSigterm);
    ExpectInOrder(console, {"Start update process: " + cmdLine, "Begin to start watch!\n", "cp lib and tools.\n",
                            "update all success!\n"});
    EXPECT_FALSE(SandboxHas(console, "load or update failed")) << console;
    EXPECT_FALSE(SandboxHas(console, "Update failed")) << console;
    EXPECT_FALSE(SandboxHas(console, "reboot")) << console;
    std::string log = r.OutFile("log");
    // The watch loop (main thread) and the worker start at once: their
    // first lines come in either order.
    ExpectInOrder(log, {"]Start update process: " + cmdLine, "]Begin to start watch!\n"});
    // The leading ] demands that the message directly follows a closing bracket in the log; the
    // console is searched without it. This search starts again at the top of the log, so it says
    // nothing about where the watch line falls among the worker's lines.
    ExpectInOrder(log, {"]Start update process: " + cmdLine, "]UPDATE_LoadUpdate\n", "]cp lib and tools.\n",
                        "]Count sha256 over!\n", "]update all success!\n"});
    // A passing check leaves no log under /var/runtime/log, unlike a failed installing run, whose
    // copy JobRefusal looks for.
    EXPECT_EQ("", r.OutFile("copied_log"));
}

TEST_F(JobCheck, LocalPackagePasses)
{
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          "update -local /mnt/pkg all -check -loop > /out/console 2>&1\n");
    ExpectCheckPassed(r, "update -local /mnt/pkg all -check -loop");
    // The whole listing is compared, so the check must neither remove the user's package nor leave
    // a file of its own beside it.
    EXPECT_EQ("Program.bin\n", r.OutFile("pkgdir"));
}

// The server runs inside the guest and is reached over loopback. cmp then proves two things at
// once: the fetched file still exists in /tmp after a passing check, and its bytes equal those
// served.
TEST_F(JobCheck, TftpPackagePassesAndStays)
{
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          std::string(job::StartTftpd()) +
                              "cp /mnt/pkg/Program.bin /srv/tftp/\n"
                              "update -tftp 127.0.0.1 all -check -loop > /out/console 2>&1\n"
                              "cmp /tmp/Program.bin /srv/tftp/Program.bin && echo same > /out/same\n");
    ExpectCheckPassed(r, "update -tftp 127.0.0.1 all -check -loop");
    EXPECT_EQ("same\n", r.OutFile("same"));
}

TEST_F(JobCheck, FtpPackagePassesWithoutShowingThePassword)
{
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          job::StartVsftpd() +
                              "cp /mnt/pkg/Program.bin /srv/ftp/\n"
                              "update -ftp 127.0.0.1 -username anonymous -password Pw9secret all -check -loop "
                              "> /out/console 2>&1\n"
                              "cmp /tmp/Program.bin /srv/ftp/Program.bin && echo same > /out/same\n");
    // The expected command stops right after "-password ", so the test does not depend on what is
    // printed in place of the password; the two searches for the real word below settle that it is
    // not shown.
    ExpectCheckPassed(r, "update -ftp 127.0.0.1 -username anonymous -password ");
    EXPECT_EQ("same\n", r.OutFile("same"));
    EXPECT_FALSE(SandboxHas(r.OutFile("console"), "Pw9secret")) << r.OutFile("console");
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "Pw9secret")) << r.OutFile("log");
}

TEST_F(JobCheck, HttpPackagePasses)
{
    // Here the URL names the file and the port, whereas the TFTP and FTP commands give the host
    // alone; all three end with the package at /tmp/Program.bin.
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          job::StartLighttpd() +
                              "cp /mnt/pkg/Program.bin /srv/www/\n"
                              "update -httpget http://127.0.0.1:8080/Program.bin all -check -loop "
                              "> /out/console 2>&1\n"
                              "cmp /tmp/Program.bin /srv/www/Program.bin && echo same > /out/same\n");
    ExpectCheckPassed(r, "update -httpget http://127.0.0.1:8080/Program.bin all -check -loop");
    EXPECT_EQ("same\n", r.OutFile("same"));
}

TEST_F(JobCheck, WithoutDeviceKeyOnlyTheCrcCounts)
{
    // The lambda changes one default, sign, so the package differs from the fixture's good one in
    // nothing but its missing signature.
    std::string unsignedPkg = m_pack.Build("unsigned.bin", [] {
        job::PackageParams s;
        s.sign = false;
        return s;
    }());
    ASSERT_FALSE(unsignedPkg.empty());
    SandboxRun r = RunJob(unsignedPkg, "", m_version, "update -local /mnt/pkg all -check -loop > /out/console 2>&1\n");
    EXPECT_EQ("0\n", r.OutFile("rc")) << r.OutFile("console");
    // A zero status alone would not show that the digest step was skipped; the missing log line
    // does.
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "Count sha256 over!"));
}

// One refusal: how the package or the device is made wrong, and what the
// job must say.
struct Refusal {
    const char *pszName;
    int iCode;
    std::string inner;    // package inner version
    std::string pub;      // package public version
    std::string board;
    std::string local;    // running inner version
    std::vector<long> flips;  // bytes changed in the built package
    std::string message;      // the step's own line
    std::string verdict;      // the worker's line
    std::vector<std::string> never;  // lines neither the console nor the log may hold
    size_t kernelBytes = 0;          // the package's kernel; 0 for the packager's own
};

// A failed CRC is the only verdict: the signature is not judged after it.
const std::vector<std::string> g_astAfterCrc = {"update check digital signature failed.", "start check sha256!",
                                                "Head DigSig is", "Count sha256 over!"};

const Refusal g_astRefusals[] = {
    {"NotNewer", -7, "NVR-INNER-2", "B2129P30", "Unknown", "NVR-INNER-1", {},
     "Local version bigger than or equal as update version, not need update!", "check update valid failed.\n", {}},
    {"OtherBoard", -8, "NVR-INNER-2", "B2130P05", "NVR-X9", "NVR-INNER-1", {}, "Board type is not compatible.",
     "check update valid failed.\n", {}},
    {"CrcBroken", -9, "NVR-INNER-2", "B2130P05", "Unknown", "NVR-INNER-1", {5000}, "", "update check crc failed.\n",
     g_astAfterCrc},
    {"DigestBroken", -12, "NVR-INNER-2", "B2130P05", "Unknown", "NVR-INNER-1", {1200}, "",
     "update check digital signature failed.\n", {"update check crc failed."}},
    // The CRC and the digest both wrong: the CRC's verdict alone, as when
    // the CRC was counted before the digest.
    {"CrcAndDigestBroken", -9, "NVR-INNER-2", "B2130P05", "Unknown", "NVR-INNER-1", {1200, 5000}, "",
     "update check crc failed.\n", g_astAfterCrc},
    {"RefusedPair", -13, "MQDXS620U024Y04", "B2130P05", "Unknown", "MQDXS620U024Y80", {},
     "Local version is MQDXS620U024Y80, but New version is MQDXS620U024Y04", "check update valid failed.\n", {}},
    // One byte more than the board's kernel partition (0xA00000): the
    // sandbox has no flash nodes, so the board's layout alone refuses it,
    // before the package's tool or any write.
    {"KernelTooBig", -1, "NVR-INNER-2", "B2130P05", "Unknown", "NVR-INNER-1", {},
     "update uImage: uImage (10485761 bytes) does not fit /dev/mtd4; nothing written.\n",
     "update failed! please try again!, ulRet=-1\n", {"Launch update cmd", "Begin write flash"}, 0xA00001},
};

class JobRefusal : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override
    {
        const Refusal &c = GetParam();
        ASSERT_TRUE(m_pack.Ok());
        job::PackageParams params;
        params.inner = c.inner;
        params.pub = c.pub;
        params.board = c.board;
        params.kernelBytes = c.kernelBytes;
        params.boardCheck = c.kernelBytes == 0;
        m_pkg = m_pack.Build("refused.bin", params);
        ASSERT_FALSE(m_pkg.empty());
        for (long lAt : c.flips) {
            // One byte changed in place: inside the CRC range, or in the
            // unused tail of the board-list block that only the digest covers.
            ASSERT_TRUE(job::FlipByte(m_pkg, lAt));
        }
        m_version = job::VersionFile(m_pack.Dir(), c.local);
    }
    std::string ExitStatus() const { return std::to_string(GetParam().iCode & 0xFF) + "\n"; }
    job::Packager m_pack;
    std::string m_pkg;
    std::string m_version;
};

TEST_P(JobRefusal, CheckOnlyReportsCleansUpAndStaysUp)
{
    const Refusal &c = GetParam();
    // The two files are planted before the job starts, so finding them gone afterwards shows that
    // the clean-up removed them and not that they never existed.
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          "touch /tmp/Program.bin /tmp/psResult\n"
                          "update -local /mnt/pkg all -check -loop > /out/console 2>&1\n");
    std::string console = r.OutFile("console");
    EXPECT_EQ(ExitStatus(), r.OutFile("rc")) << console;
    std::string code = std::to_string(c.iCode);
    ExpectInOrder(console, {"Begin to start watch!\n", c.message, c.verdict, "err:" + code + "!\n",
                            "load or update failed!err:" + code + "\n"});
    EXPECT_FALSE(SandboxHas(console, "update all success!"));
    EXPECT_FALSE(SandboxHas(console, "reboot")) << console;
    EXPECT_FALSE(r.initGotSigterm);
    // The full clean-up: the temporary files are gone, the package in its
    // own directory is not.
    std::string tmp = r.OutFile("tmp");
    EXPECT_FALSE(SandboxHas(tmp, "Program.bin")) << tmp;
    EXPECT_FALSE(SandboxHas(tmp, "psResult")) << tmp;
    // The progress file goes as well, in contrast to the installing run below, where it stays
    // behind holding 101.
    EXPECT_FALSE(SandboxHas(tmp, "update_rate.log")) << tmp;
    EXPECT_EQ("Program.bin\n", r.OutFile("pkgdir"));
    ExpectInOrder(r.OutFile("log"), {c.verdict, "]load or update failed!err:" + code + "\n"});
    for (const std::string &line : c.never) {
        EXPECT_FALSE(SandboxHas(console, line)) << line << "\n" << console;
        EXPECT_FALSE(SandboxHas(r.OutFile("log"), line)) << line << "\n" << r.OutFile("log");
    }
}

// The same refusals without -check: the job now leaves its failure in the progress file, keeps a
// copy of the log and asks for a reboot.
TEST_P(JobRefusal, InstallingRunPublishesFailureAndReboots)
{
    const Refusal &c = GetParam();
    SandboxRun r = RunJob(m_pkg, m_pack.PubKey(), m_version,
                          "update -local /mnt/pkg all -loop > /out/console 2>&1\n");
    std::string console = r.OutFile("console");
    EXPECT_EQ(ExitStatus(), r.OutFile("rc")) << console;
    ExpectInOrder(console, {"Begin to start watch!\n", c.message, "err:" + std::to_string(c.iCode) + "!\n",
                            "Update failed. System reboot soon...\n"});
    EXPECT_EQ("101", r.OutFile("rate"));
    // The reboot is observed as a SIGTERM reaching the sandbox's init process.
    EXPECT_TRUE(r.initGotSigterm);
    EXPECT_TRUE(SandboxHas(r.OutFile("copied_log"), "Update failed. System reboot soon...")) << r.OutFile("copied_log");
    EXPECT_FALSE(SandboxHas(console, "update all success!"));
    for (const std::string &line : c.never) {
        EXPECT_FALSE(SandboxHas(console, line)) << line << "\n" << console;
    }
}

// GoogleTest finds this through the namespace of Refusal, so it must stay in the same one. Without
// it a failure message would dump the raw bytes of the struct.
void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.pszName;
}

INSTANTIATE_TEST_SUITE_P(Codes, JobRefusal, ::testing::ValuesIn(g_astRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &stInfo) { return stInfo.param.pszName; });

// A stand-in for the tool of a newer release: it knows the extra words and
// records how it was started.
std::string StandInTool(const std::string &dir)
{
    std::string path = dir + "/newtool";
    // Brackets around each argument make word boundaries visible, so a word split or joined on the
    // way would show. /out/args also serves as proof that the tool ran at all. The temporary
    // stream is closed at the end of the statement, so the file is complete before its path is
    // returned.
    std::ofstream(path) << "#!/bin/sh\nfor a; do echo \"[$a]\"; done > /out/args\necho newer tool ran\nexit 0\n";
    return path;
}

class JobRelocate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pack.Ok());
        m_version = job::VersionFile(m_pack.Dir());
    }
    std::string Build(const std::string &name, bool withTool, const std::string &key = "key.pem")
    {
        job::PackageParams params;
        params.tool = StandInTool(m_pack.Dir());
        params.withTool = withTool;
        return m_pack.Build(name, params, key);
    }
    job::Packager m_pack;
    std::string m_version;
};

TEST_F(JobRelocate, LocalUnknownWordGoesToThePackageTool)
{
    std::string pkg = Build("tool.bin", true);
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, m_pack.PubKey(), m_version, "update -local /mnt/pkg all -web > /out/console 2>&1\n");
    std::string console = r.OutFile("console");
    EXPECT_EQ("0\n", r.OutFile("rc")) << console << r.err;
    EXPECT_TRUE(SandboxHas(console, "Launch update cmd (/tmp/busybox update -local '/mnt/pkg/' "))
        << console;
    EXPECT_TRUE(SandboxHas(console, "newer tool ran\n")) << console;
    std::string args = r.OutFile("args");
    EXPECT_EQ(0u, args.find("[update]\n[-local]\n[/mnt/pkg/]\n")) << args;
    EXPECT_TRUE(SandboxHas(args, "[-web]\n[-loop]\n")) << args;
    EXPECT_TRUE(SandboxHas(r.OutFile("tmp"), "busybox"));
    EXPECT_FALSE(r.initGotSigterm);
}

TEST_F(JobRelocate, TftpUnknownWordHandsOverTheFetchedPackage)
{
    std::string pkg = Build("tool.bin", true);
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, m_pack.PubKey(), m_version,
                          std::string(job::StartTftpd()) +
                              "cp /mnt/pkg/Program.bin /srv/tftp/\n"
                              "update -tftp 127.0.0.1 all -force -web > /out/console 2>&1\n");
    EXPECT_EQ("0\n", r.OutFile("rc")) << r.OutFile("console");
    std::string args = r.OutFile("args");
    // The new tool is not told to fetch again: the TFTP request is turned into a local one on
    // /tmp/, where the download lies, and -force is handed over as -f.
    EXPECT_EQ(0u, args.find("[update]\n[-local]\n[/tmp/]\n")) << args;
    EXPECT_TRUE(SandboxHas(args, "[-f]\n[-web]\n[-loop]\n")) << args;
}

TEST_F(JobRelocate, PackageWithoutToolFails)
{
    std::string pkg = Build("notool.bin", false);
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, m_pack.PubKey(), m_version, "update -local /mnt/pkg all -web > /out/console 2>&1\n");
    // 255 is the low byte of -1. The failure is published as 101, yet no reboot follows, unlike a
    // refused installing run.
    EXPECT_EQ("255\n", r.OutFile("rc")) << r.OutFile("console");
    EXPECT_TRUE(SandboxHas(r.OutFile("console"), "RelocateUpdate failed.\n")) << r.OutFile("console");
    EXPECT_EQ("101", r.OutFile("rate"));
    EXPECT_EQ("", r.OutFile("args"));
    EXPECT_FALSE(r.initGotSigterm);
}

// The package's tool runs only from a package whose CRC and signature hold;
// each refusal exits with its own code.
TEST_F(JobRelocate, BrokenPackageToolNeverRuns)
{
    struct Case {
        const char *what;
        long flip;  // byte changed after the build; -1 for none
        const char *key;
        const char *rc;
        const char *line;
    } cases[] = {
        {"CRC broken", 5000, "key.pem", "247\n", "update check crc failed.\n"},
        // In the board list's padding: only the signed digest covers it.
        {"digest broken", 1200, "key.pem", "244\n", "update check digital signature failed.\n"},
        // The head check cannot open the signature at all.
        {"signed with another key", -1, "other.pem", "255\n", "Decrypt sha256 data failed!\n"},
    };
    for (const Case &c : cases) {
        std::string pkg = Build("broken.bin", true, c.key);
        ASSERT_FALSE(pkg.empty()) << c.what;
        ASSERT_TRUE(c.flip < 0 || job::FlipByte(pkg, c.flip)) << c.what;
        SandboxRun r =
            RunJob(pkg, m_pack.PubKey(), m_version, "update -local /mnt/pkg all -web > /out/console 2>&1\n");
        std::string console = r.OutFile("console");
        EXPECT_EQ(c.rc, r.OutFile("rc")) << c.what << "\n" << console;
        ExpectInOrder(console, {c.line, "RelocateUpdate failed.\n"});
        EXPECT_EQ("", r.OutFile("args")) << c.what;
        EXPECT_FALSE(SandboxHas(r.OutFile("tmp"), "busybox")) << c.what;
        EXPECT_EQ("101", r.OutFile("rate")) << c.what;
    }
}

// A package's tool that does not know the word either (this tool) would hand
// the job on again, to a copy of itself at its own name: it never replaces
// the program it runs from, so the second hand-over fails at once.
TEST_F(JobRelocate, ToolThatDoesNotKnowTheWordEither)
{
    std::string pkg = m_pack.Build("self.bin", job::PackageParams());
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, m_pack.PubKey(), m_version, "update -local /mnt/pkg all -web > /out/console 2>&1\n");
    std::string console = r.OutFile("console");
    size_t first = console.find("Launch update cmd (/tmp/busybox update -local '/mnt/pkg/' 'all' '-web' -loop)\n");
    EXPECT_NE(std::string::npos, first) << console;
    // The tool's own attempt: the tool file it runs from stays, the job
    // ends with the extraction's code, handed back by the first run.
    EXPECT_TRUE(SandboxHas(console, "open pszUnpackFileName file:/tmp/busybox. fail\n")) << console;
    size_t again = console.find("Launch update cmd (", first + 1);
    EXPECT_EQ(console.find("-loop) failed\n", first), console.find("-loop)", again)) << console;
    EXPECT_EQ("253\n", r.OutFile("rc")) << console;
}

TEST_F(JobRelocate, CountRuleBrokenShowsUsage)
{
    // Neither package nor key is supplied, as the command line has to be refused before they
    // matter. The wording of the output is left open; it just must not be empty.
    SandboxRun r = RunJob("", "", m_version, "update -fix x > /out/console 2>&1\n");
    EXPECT_EQ("255\n", r.OutFile("rc")) << r.OutFile("console");
    EXPECT_FALSE(r.OutFile("console").empty());
    EXPECT_EQ("", r.OutFile("args"));
}

}  // namespace

namespace {

// A direct run checks the package before the package's own tool may run.
TEST(JobHandOver, DirectRunRefusesABrokenPackageBeforeItsToolRuns)
{
    job::Packager pack;
    ASSERT_TRUE(pack.Ok());
    std::string pkg = pack.Build("broken.bin", job::PackageParams());
    ASSERT_FALSE(pkg.empty());
    ASSERT_TRUE(job::FlipByte(pkg, 5000));
    SandboxRun r = RunJob(pkg, pack.PubKey(), job::VersionFile(pack.Dir()),
                          "update -local /mnt/pkg all > /out/console 2>&1\n", 90);
    std::string console = r.OutFile("console");
    EXPECT_EQ("247\n", r.OutFile("rc")) << console;
    ExpectInOrder(console, {"Begin to start watch!\n", "update check crc failed.\n",
                            "update failed! please try again!, ulRet=-9\n", "err:-9!\n",
                            "Update failed. System reboot soon...\n"});
    EXPECT_FALSE(SandboxHas(console, "Launch update cmd")) << console;
    EXPECT_EQ("101", r.OutFile("rate"));
    EXPECT_TRUE(r.initGotSigterm);
}

// A direct run skips the version order and hands over; the package's own
// tool (the built update, run with -loop) compares and refuses, and the
// first run reports that failure and reboots too.
TEST(JobHandOver, PackageToolRefusalFailsTheDirectRun)
{
    job::Packager pack;
    ASSERT_TRUE(pack.Ok());
    job::PackageParams params;
    params.pub = "B2129P30";
    std::string pkg = pack.Build("same.bin", params);
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, pack.PubKey(), job::VersionFile(pack.Dir()),
                          "update -local /mnt/pkg all > /out/console 2>&1\n", 90);
    std::string console = r.OutFile("console");
    // Two processes write to this console. The outer run starts its watch and launches the tool;
    // the tool refuses with -7 and announces a reboot; then the outer run reports the failed
    // command, its own code 249 and the reboot once more. The reboot line is listed twice because
    // both announcements are required.
    ExpectInOrder(console, {"Begin to start watch!\n", "Launch update cmd (", "-loop)\n",
                            "Local version bigger than or equal as update version, not need update!",
                            "err:-7!\n", "Update failed. System reboot soon...\n", "-loop) failed\n",
                            "err:249!\n", "Update failed. System reboot soon...\n"});
    // The first run's code is the exit status of the tool (249 for -7).
    EXPECT_EQ("249\n", r.OutFile("rc")) << console;
    EXPECT_EQ("101", r.OutFile("rate"));
    EXPECT_TRUE(r.initGotSigterm);
    EXPECT_FALSE(SandboxHas(console, "update all success!")) << console;
}


// A package without a tool of its own is installed by the direct run, so
// that run compares the versions itself: a package no newer than the
// running system is refused unless forced, as its tool would have refused.
TEST(JobNoTool, DirectRunComparesTheVersionsItself)
{
    job::Packager pack;
    ASSERT_TRUE(pack.Ok());
    job::PackageParams params;
    params.pub = "B2129P30";  // the running system's own version
    // With no tool to hand over to, this process has to do the comparison that the previous test
    // leaves to the package's tool.
    params.withTool = false;
    std::string pkg = pack.Build("notool.bin", params);
    ASSERT_FALSE(pkg.empty());
    const std::string refused = "Local version bigger than or equal as update version, not need update!";
    // The very same package goes through both rounds, so the different outcome can come from
    // -force alone.
    for (bool bForce : {false, true}) {
        SandboxRun r = RunJob(pkg, pack.PubKey(), job::VersionFile(pack.Dir()),
                              std::string("update -local /mnt/pkg all") + (bForce ? " -force" : "") +
                                  " > /out/console 2>&1\n",
                              90);
        std::string console = r.OutFile("console");
        std::string log = r.OutFile("log");
        EXPECT_FALSE(SandboxHas(console, "Launch update cmd")) << console;
        if (!bForce) {
            EXPECT_EQ("249\n", r.OutFile("rc")) << console;
            ExpectInOrder(console, {"Begin to start watch!\n", refused, "check update valid failed.\n", "err:-7!\n",
                                    "Update failed. System reboot soon...\n"});
            // The missing digest line shows that the version order is judged before the signature
            // is computed.
            EXPECT_FALSE(SandboxHas(log, "Count sha256 over!")) << log;
        } else {
            // Forced, the same package passes the order and goes on to its
            // checks and writes (which fail here: the sandbox has no flash).
            EXPECT_FALSE(SandboxHas(console, refused)) << console;
            EXPECT_FALSE(SandboxHas(console, "check update valid failed.")) << console;
            // The exit status is not compared in this round; reaching the end of the digest is
            // what proves that the version order did not stop it.
            EXPECT_TRUE(SandboxHas(log, "Count sha256 over!")) << log;
        }
    }
}
}  // namespace

namespace {

// Packages signed with the release key, then changed by someone without it.
class JobAttack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pack.Ok());
        // An application image with erased space: 1.2 MB of zeros, four
        // whole chunks of the package digest.
        std::string img = RandomText(100000, 1) + std::string(1200000, '\0') + RandomText(50000, 2);
        std::ofstream(m_pack.Dir() + "/program.img", std::ios::binary) << img;
        m_pkg = m_pack.Build("release.bin", job::PackageParams());
        ASSERT_FALSE(m_pkg.empty());
        m_version = job::VersionFile(m_pack.Dir());
    }
    static std::string RandomText(size_t n, unsigned seed)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            s[i] = static_cast<char>(seed >> 16);
        }
        return s;
    }
    std::string Fwpack(const std::string &args) { return job::Packager::Fwpack() + " " + args; }
    job::Packager m_pack;
    std::string m_pkg;
    std::string m_version;
};

}  // namespace

// Two chunk-aligned runs of zeros replaced by the same forged bytes, whose
// last 4 keep the CRC (sim/forge): the CRC and the first signature hold,
// so a device that checks the chunk digest alone installs it and runs its
// tool. The ordered signature refuses it: nothing installed, nothing run.
TEST_F(JobAttack, ForgedChunksAreRefused)
{
    std::string forged = m_pack.Dir() + "/forged.bin";
    job::Cmd f = job::RunOut(std::string(SANDBOX_SOURCE_DIR) + "/sim/forge '" + m_pkg + "' '" + forged + "'");
    ASSERT_EQ(0, f.status) << f.out;
    ASSERT_TRUE(SandboxHas(f.out, "forged chunks ")) << f.out;
    job::Cmd i = job::RunOut(Fwpack("inspect '" + forged + "' -k '" + m_pack.PubKey() + "'"));
    EXPECT_EQ(1, i.status) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "from offset 4096: matches the head\n")) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "signature  good (key ")) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "FAIL       ordered signature does not match the ordered digest")) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "1 check(s) failed")) << i.out;

    const std::string cause = "]cause: the ordered signature is over other bytes than the package's: chunks were "
                              "moved, repeated or replaced after signing (a forged package)";
    struct Case {
        const char *what;
        const char *cmd;
    } cases[] = {
        {"check-only run", "update -local /mnt/pkg all -check -loop"},
        {"direct run, handed to the package's tool", "update -local /mnt/pkg all"},
    };
    for (const Case &c : cases) {
        SandboxRun r = RunJob(forged, m_pack.PubKey(), m_version, std::string(c.cmd) + " > /out/console 2>&1\n");
        std::string console = r.OutFile("console");
        std::string log = r.OutFile("log");
        EXPECT_EQ("244\n", r.OutFile("rc")) << c.what << "\n" << console << r.err;
        EXPECT_TRUE(SandboxHas(console, "update check digital signature failed.\n")) << c.what << "\n" << console;
        EXPECT_TRUE(SandboxHas(log, "]Head DigSig is equal to DigSigResult!\n")) << c.what << "\n" << log;
        EXPECT_TRUE(SandboxHas(log, "]Head ordered DigSig is not equal to the ordered digest!\n" + cause.substr(1)) ||
                    SandboxHas(log, cause))
            << c.what << "\n" << log;
        EXPECT_FALSE(SandboxHas(console, "Launch update cmd")) << c.what << ": the package's tool ran\n" << console;
        EXPECT_FALSE(SandboxHas(r.OutFile("tmp"), "busybox")) << c.what;
    }
}

// A package that carries the first signature alone is refused with the
// cause that says how to fix it: at the head read of a check-only run, at
// the install step of a direct run.
TEST_F(JobAttack, FirstSignatureAloneIsRefusedWithTheFix)
{
    std::string first = m_pack.Dir() + "/first.bin";
    std::ifstream in(m_pkg, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), static_cast<size_t>(PKG_TABLE_OFFSET));
    std::fill(data.begin() + PKG_DIGSIG_OFFSET + 256, data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
    std::ofstream(first, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    const std::string cause = "]cause: the package carries the first signature alone (bytes 256 to 511 of its "
                              "signature field are zeros); this device requires the ordered signature beside it: "
                              "re-sign the package with fwpack sign PACKAGE --key PRIVATE_KEY";
    struct Case {
        const char *cmd;
        const char *rc;
        const char *line;
    } cases[] = {
        {"update -local /mnt/pkg all -check -loop", "255\n", "Decrypt sha256 data failed!\n"},
        {"update -local /mnt/pkg all", "244\n", "update check digital signature failed.\n"},
    };
    for (const Case &c : cases) {
        SandboxRun r = RunJob(first, m_pack.PubKey(), m_version, std::string(c.cmd) + " > /out/console 2>&1\n");
        std::string console = r.OutFile("console");
        EXPECT_EQ(c.rc, r.OutFile("rc")) << c.cmd << "\n" << console << r.err;
        EXPECT_TRUE(SandboxHas(console, c.line)) << c.cmd << "\n" << console;
        EXPECT_TRUE(SandboxHas(r.OutFile("log"), cause)) << c.cmd << "\n" << r.OutFile("log");
        EXPECT_FALSE(SandboxHas(console, "Launch update cmd")) << c.cmd << "\n" << console;
    }
}

namespace {

// A stick (the sandbox's /mnt is no RAM) that changes its package after the
// job read it, as a storage device built to answer a second read with other
// bytes would: the job reads the stick once, into /tmp, and every step and
// process takes that copy. The package's tool (a stand-in that records how
// it was started) changes the stick's package when it first runs, between
// the whole package's step and the boot loader's; a job that went back to
// the stick for the boot loader would find its CRC broken.
TEST(JobStick, OneTripToTheStick)
{
    job::Packager pack;
    ASSERT_TRUE(pack.Ok());
    std::string tool = pack.Dir() + "/sticktool";
    std::ofstream(tool) << "#!/bin/sh\necho \"$*\" >> /out/tool.calls\n"
                           "[ -e /out/changed ] || { printf x | dd of=/mnt/pkg/Program.bin bs=1 seek=9000 "
                           "conv=notrunc 2>/dev/null; touch /out/changed; }\nexit 0\n";
    job::PackageParams params;
    params.tool = tool;
    std::string pkg = pack.Build("stick.bin", params);
    ASSERT_FALSE(pkg.empty());
    SandboxRun r = RunJob(pkg, pack.PubKey(), job::VersionFile(pack.Dir()),
                          "update -local /mnt/pkg all u-boot -wait > /out/console 2>&1\n", 90);
    std::string console = r.OutFile("console");
    std::string log = r.OutFile("log");
    EXPECT_EQ("0\n", r.OutFile("rc")) << console << r.err;
    ExpectInOrder(console, {"update relocate /mnt/pkg/Program.bin -> /tmp/Program.bin\n", "Launch update cmd (",
                            "Launch update cmd ("});
    EXPECT_TRUE(SandboxHas(log, "]open file:/tmp/Program.bin\n")) << log;
    EXPECT_FALSE(SandboxHas(log, "open file:/mnt/pkg")) << log;
    EXPECT_FALSE(SandboxHas(console, "Relocale: 1")) << console;
    EXPECT_EQ("update -local /tmp/ all -w -loop\nupdate -local /tmp/ uboot -w -loop\n", r.OutFile("tool.calls"))
        << console;
    EXPECT_TRUE(SandboxHas(r.OutFile("pkgdir"), "Program.bin")) << r.OutFile("pkgdir");
    EXPECT_FALSE(SandboxHas(r.OutFile("pkgdir"), "ln")) << r.OutFile("pkgdir");
}

}  // namespace
