// Package fetch by TFTP (tftpd-hpa) and FTP (vsftpd) through the device's
// tftp and ftpget, inside the sandbox.
#include <gtest/gtest.h>

#include "sandbox/fetch_sandbox.h"

namespace {

const char *const kPackage = "head -c 300000 /dev/urandom > ";

TEST(FetchTftp, GetsPackageWithTheLoggedCommand)
{
    std::string script = std::string(StartTftpd()) + "mkdir -p /srv/tftp/fw/v2\n" + kPackage +
                         "/srv/tftp/fw/v2/Program.bin\n"
                         "fetchprobe -log getbin 0 127.0.0.1 '' '' fw/v2/Program.bin ''\n"
                         "cmp -s /tmp/Program.bin /srv/tftp/fw/v2/Program.bin && echo same\n"
                         "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_EQ("0", Ret(r.out)) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "loading Program.bin....\ndone!\nret=0\nsame\n")) << r.out;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]loading cmd: mkdir -p /tmp; tftp -g -r 'fw/v2/Program.bin' -l '/tmp/Program.bin' "
                         "'127.0.0.1' -b 8192 2>>/var/log/update.log\n"))
        << log;
    EXPECT_TRUE(SandboxHas(log, "]done!\n")) << log;
}

TEST(FetchTftp, RefusedFileGivesThreeAttemptsThenFailure)
{
    std::string script = std::string(StartSyslog()) + StartTftpd() +
                         "fetchprobe -log getbin 4 127.0.0.1 '' '' nothere/Program.bin ''\n"
                         "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_EQ("-1", Ret(r.out)) << r.out << r.err;
    // Kind 4 is TFTP as well.
    EXPECT_EQ(3, CountOf(r.OutFile("syslog"), "RRQ from 127.0.0.1 filename nothere/Program.bin")) << r.OutFile("syslog");
    EXPECT_TRUE(SandboxHas(r.out, "load bin file failed! please try again!\n")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "done!")) << r.out;
    // The tool's own error output lands in the job log, and its last line
    // once more as the cause beside the failure; the console keeps its line.
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "tftp: server error")) << log;
    EXPECT_TRUE(SandboxHas(log, "]load bin file failed! please try again!\n")) << log;
    EXPECT_TRUE(SandboxHas(log.substr(log.find("]load bin file failed!")),
                           "]cause: tftp: server error: (1) File not found\n"))
        << log;
    EXPECT_FALSE(SandboxHas(r.out, "cause:")) << r.out;
}

// Quotes, ";" and "$(...)" in the address and the path stay text: the
// marker files would exist if any of them had run as a command.
TEST(FetchTftp, ShellCharactersInValuesNeverRun)
{
    // D is a directory on the server named a'b;c$(touch /tmp/m1)`touch /tmp/m2`
    std::string script = std::string("export D=\"a'b;c\\$(touch /tmp/m1)\\`touch /tmp/m2\\`\"\n") + StartTftpd() +
                         "mkdir -p \"/srv/tftp/$D\"\n" + kPackage +
                         "\"/srv/tftp/$D/Program.bin\"\n"
                         "fetchprobe -log getbin 0 127.0.0.1 '' '' \"$D/Program.bin\" ''\n"
                         "cmp -s /tmp/Program.bin \"/srv/tftp/$D/Program.bin\" && echo same\n"
                         "rm -f /tmp/Program.bin\n"
                         "fetchprobe getbin 0 \"127.0.0.1';touch /tmp/m3;'\" '' '' Program.bin ''\n"
                         "fetchprobe getbin 0 '$(touch /tmp/m4)' '' '' '`touch /tmp/m5`' ''\n"
                         "ls /tmp > /out/tmpfiles\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "done!\nret=0\nsame\n")) << r.out << r.err;
    EXPECT_EQ("-1", Ret(r.out)) << r.out;
    std::string files = r.OutFile("tmpfiles");
    for (const char *m : {"m1", "m2", "m3", "m4", "m5"}) {
        EXPECT_FALSE(SandboxHas(files, std::string(m) + "\n")) << m << " was created: " << files;
    }
}

TEST(FetchFtp, GetsPackageAndNeverShowsThePassword)
{
    // The password carries shell characters as well; the server takes any.
    std::string script = StartVsftpd() + "mkdir -p /srv/ftp/fw\n" + kPackage +
                         "/srv/ftp/fw/Program.bin\n"
                         "fetchprobe -log getbin 1 127.0.0.1 anonymous 'Pw0rd;$(touch /tmp/m1)' fw/Program.bin ''\n"
                         "cmp -s /tmp/Program.bin /srv/ftp/fw/Program.bin && echo same\n"
                         "cp /var/log/update.log /out/log; ls /tmp > /out/tmpfiles\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_EQ("0", Ret(r.out)) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "done!\nret=0\nsame\n")) << r.out;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]loading cmd: mkdir -p /tmp; ftpget -u 'anonymous' -p '******' '127.0.0.1' "
                         "'/tmp/Program.bin' 'fw/Program.bin' 2>>/var/log/update.log\n"))
        << log;
    EXPECT_FALSE(SandboxHas(log + r.out + r.err, "Pw0rd")) << log << r.out;
    EXPECT_FALSE(SandboxHas(r.OutFile("tmpfiles"), "m1\n"));
}

TEST(FetchFtp, RefusedLoginFailsWithoutShowingThePassword)
{
    std::string script = StartVsftpd() +
                         "fetchprobe -log getbin 1 127.0.0.1 admin \"It's-S3cret\" Program.bin ''\n"
                         "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_EQ("-1", Ret(r.out)) << r.out << r.err;
    EXPECT_EQ(3, CountOf(r.OutFile("vsftpd.log"), "CONNECT: Client")) << r.OutFile("vsftpd.log");
    EXPECT_TRUE(SandboxHas(r.out, "load bin file failed! please try again!\n")) << r.out;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "ftpget")) << log;  // the tool's complaint is there ...
    EXPECT_FALSE(SandboxHas(log + r.out + r.err, "S3cret")) << log << r.out;  // ... the password is not
    EXPECT_TRUE(SandboxHas(log, "]cause: ftpget: ")) << log;
}

// Kinds that need no transfer: nothing runs, nothing is printed.
TEST(FetchOther, LocalAndUnknownKindsDoNothing)
{
    SandboxRun r = RunInSandbox(std::string(StartSyslog()) + StartTftpd() +
                                    "for k in 2 3 6 99; do fetchprobe -log getbin $k 127.0.0.1 u p Program.bin "
                                    "http://127.0.0.1:1/x; done; ls /tmp > /out/tmpfiles\n",
                                FetchOptions());
    EXPECT_EQ("ret=0\nret=0\nret=0\nret=0\n", r.out) << r.err;
    EXPECT_FALSE(SandboxHas(r.OutFile("syslog"), "RRQ")) << r.OutFile("syslog");
    EXPECT_FALSE(SandboxHas(r.OutFile("tmpfiles"), "Program.bin"));
}

}  // namespace
