// Check-only jobs of the built tool that fetch a package made by fwpack by
// each transfer kind, against the real servers inside the sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sandbox/fetch_sandbox.h"

namespace {

const char kManifest[] = "inner_version = KQDXS410U036Y13\n"
                         "field1 = b42\n"
                         "pub_version = B2129P31\n"
                         "field4 = NVR\n"
                         "encrypt = ECI\n"
                         "board = NVR-OTHER\n"
                         "board = Unknown\n"  // what a board without /proc/board_type reports
                         "sign_key = priv.pem\n"
                         "entries = 11\n"
                         "image 0 = u-boot.bin\n"
                         "kernel_format = raw\n"
                         "image 3 = uImage\n"
                         "image 4 = program.img\n"
                         "image 8 = update\n";

// Builds one signed package for the whole suite, then gives each test a fresh sandbox in which a
// server offers it and the update command fetches and checks it. Tests supply only the server
// start and the command line.
class CheckJob : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new std::string(SandboxScratchDir());
        const std::string &d = *s_dir;
        std::ofstream(d + "/pkg.manifest") << kManifest;
        std::string tool = BuildPath("tools/fwpack/fwpack");
        std::string cmd = "cd '" + d + "' && head -c 300001 /dev/urandom > u-boot.bin && "
                          "head -c 2000000 /dev/urandom > uImage && head -c 1000000 /dev/urandom > program.img && "
                          "cp '" + BuildPath("update") + "' update && '" + tool + "' keygen priv.pem pub_key >/dev/null && '" +
                          tool + "' build pkg.manifest Program.bin >/dev/null";
        // The steps are joined by &&, so a zero status means that every one succeeded. The result
        // is stored because each test asserts it before it starts a sandbox.
        s_ok = system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() { delete s_dir; }

    // Device with the public key and an older running version; the package
    // on every server.
    SandboxRun Job(const std::string &servers, const std::string &commands)
    {
        // The served directories must exist before the servers start. The log and the /tmp listing
        // are copied to /out last, so they show the state the job left behind.
        std::string script = "cp /pk/pub_key /.pub_key\n"
                             "printf 'PUB:B2129P30\\nINN:KQDXS410U036Y13\\n' > /program/.version\n"
                             "mkdir -p /srv/tftp /srv/ftp /srv/www\n" +
                             servers +
                             "cp /pk/Program.bin /srv/tftp/; cp /pk/Program.bin /srv/ftp/; cp /pk/Program.bin /srv/www/\n" +
                             commands + "\ncp /var/log/update.log /out/log; ls /tmp > /out/tmpfiles\n";
        SandboxOptions o = FetchOptions();
        o.files.push_back({*s_dir, "/pk"});
        return RunInSandbox(script, o);
    }

    void ExpectVerified(const SandboxRun &r)
    {
        // Matching both lines as one string also proves that nothing was printed between the
        // success message and the exit status.
        EXPECT_TRUE(SandboxHas(r.out, "update all success!\nexit=0\n")) << r.out << r.err;
        EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]Head DigSig is equal to DigSigResult!\n")) << r.OutFile("log");
        EXPECT_TRUE(SandboxHas(r.OutFile("tmpfiles"), "Program.bin\n")) << r.OutFile("tmpfiles");  // kept
        EXPECT_FALSE(r.initGotSigterm);
    }

    // Static because the suite setup runs before any fixture object exists.
    static std::string *s_dir;
    static bool s_ok;
};
std::string *CheckJob::s_dir;
bool CheckJob::s_ok;

TEST_F(CheckJob, Tftp)
{
    ASSERT_TRUE(s_ok);
    SandboxRun r = Job(StartTftpd(), "update -tftp 127.0.0.1 all -check -loop; echo exit=$?");
    EXPECT_TRUE(SandboxHas(r.out, "loading Program.bin....\ndone!\n")) << r.out;
    ExpectVerified(r);
}

TEST_F(CheckJob, FtpWithPasswordNeverShown)
{
    ASSERT_TRUE(s_ok);
    // Single quotes hand the password to the tool literally. If the tool passed it unquoted to a
    // shell, the semicolon would split the command and the substitution would create /tmp/m.
    SandboxRun r = Job(StartVsftpd(),
                       "update -ftp 127.0.0.1 -username anonymous -password 'Se;cr$(touch /tmp/m)' all -check -loop;"
                       " echo exit=$?");
    EXPECT_TRUE(SandboxHas(r.out, "loading Program.bin....\ndone!\n")) << r.out;
    ExpectVerified(r);
    // Searching for a fragment also catches a password that was cut or only partly masked.
    EXPECT_FALSE(SandboxHas(r.out + r.err + r.OutFile("log"), "cr$")) << r.out << r.OutFile("log");
    EXPECT_FALSE(SandboxHas(r.OutFile("tmpfiles"), "m\n"));
}

TEST_F(CheckJob, Http)
{
    ASSERT_TRUE(s_ok);
    // The port is awaited so that the job cannot connect too early. The exit status is echoed
    // before cat, which would otherwise replace it.
    SandboxRun r = Job("faulthttpd -p 8080 -d /srv/www -l /out/req.log &\n" + WaitPort(8080),
                       "update -httpget http://127.0.0.1:8080/redirect/2/Program.bin all -check -loop; echo exit=$?;"
                       " cat /tmp/download_stat.log > /out/stat");
    ExpectVerified(r);
    // The request for /redirect/0/ shows that the count of 2 was followed down to the last hop.
    EXPECT_TRUE(SandboxHas(r.OutFile("req.log"), "GET /redirect/0/Program.bin")) << r.OutFile("req.log");
    EXPECT_EQ(0u, r.OutFile("stat").find("Stat:0,")) << r.OutFile("stat");
}

TEST_F(CheckJob, RefusedFetchEndsTheJob)
{
    ASSERT_TRUE(s_ok);
    // The package does lie in the server root, so only the wrong path makes this fetch fail.
    SandboxRun r = Job(StartTftpd(), "update -tftp 127.0.0.1 -path nothere all -check -loop; echo exit=$?");
    EXPECT_TRUE(SandboxHas(r.out, "load bin file failed! please try again!\nGet remote bin file failed.\n"
                           "Failed to get Image head.\n"))
        << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "exit=255\n")) << r.out;  // -1 in the low 8 bits
    EXPECT_FALSE(r.initGotSigterm);
}

}  // namespace
