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

// Fragments are lost on the link (lo at a 1500-byte MTU, and the reassembly
// of IP fragments given no memory): an 8192-byte block never arrives, a
// 1432-byte block fits one frame.
const char *const kNoFragments = "ip link set lo mtu 1500 up\n"
                                 "echo 0 > /proc/sys/net/ipv4/ipfrag_low_thresh\n"
                                 "echo 0 > /proc/sys/net/ipv4/ipfrag_high_thresh\n";

std::string Shell(int trans, const std::string &user, int frame, const std::string &limit)
{
    return "fetchprobe -log shell " + std::to_string(trans) + " 127.0.0.1 " + user + " '' Program.bin " +
           std::to_string(frame) + " " + limit + "\n";
}

// With the retry setting, an attempt that timed out is tried again with
// blocks of one frame, and the log says so.
TEST(FetchTftp, TimedOutAttemptIsTriedAgainWithOneFrameBlocks)
{
    std::string script = std::string(kNoFragments) + StartTftpd() + kPackage + "/srv/tftp/Program.bin\n" +
                         Shell(0, "''", 1, "0") +
                         "cmp -s /tmp/Program.bin /srv/tftp/Program.bin && echo same\n"
                         "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    EXPECT_EQ("0", Ret(r.out)) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "retry: tftp attempt 1 timed out with 8192-byte blocks; the next with 1432-byte "
                                  "blocks, one frame each\ndone!\nret=0\nsame\n"))
        << r.out;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "tftp: timeout\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]loading cmd: mkdir -p /tmp; tftp -g -r 'Program.bin' -l '/tmp/Program.bin' "
                                "'127.0.0.1' -b 1432 2>>/var/log/update.log\n"))
        << log;
}

// Without it the command line stays as it is: three attempts of 8192-byte
// blocks, each timed out. A server that caps the block size at one frame
// (tftpd-hpa's -B 1432, as docs/field-network.md advises) brings the
// package all the same.
TEST(FetchTftp, DefaultKeepsItsBlockSizeOnEveryAttempt)
{
    std::string script = std::string(kNoFragments) + StartTftpd() + kPackage + "/srv/tftp/Program.bin\n" +
                         Shell(0, "''", 0, "0") + "cp /var/log/update.log /out/log\n"
                         "killall in.tftpd; sleep 0.3; in.tftpd -4 -L -B 1432 -s /srv/tftp &\nsleep 0.3\n"
                         "echo '== capped'\n" + Shell(0, "''", 0, "0") +
                         "cmp -s /tmp/Program.bin /srv/tftp/Program.bin && echo same\n";
    SandboxRun r = RunInSandbox(script, FetchOptions(150));
    std::string::size_type c = r.out.find("== capped");
    ASSERT_NE(std::string::npos, c) << r.out << r.err;
    EXPECT_EQ("-1", Ret(r.out.substr(0, c))) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out.substr(c), "done!\nret=0\nsame\n")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "retry:")) << r.out;
    std::string log = r.OutFile("log");
    EXPECT_EQ(3, CountOf(log, "\ntftp: timeout\n")) << log;
    EXPECT_FALSE(SandboxHas(log, "-b 1432")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: tftp: timeout\n")) << log;
}

// The tools write into a file the job made: what stood at the name is
// removed, never written through, and a package that outgrows the board's
// limit is stopped there. A full /tmp says how far the package got.
TEST(FetchTftp, TheJobsOwnFileBoundedAndAFullTmpSaysSo)
{
    std::string script =
        std::string(StartTftpd()) + StartVsftpd() + kPackage + "/srv/tftp/Program.bin\n" +
        "cp /srv/tftp/Program.bin /srv/ftp/Program.bin\n"
        "echo victim > /out/victim; ln -s /out/victim /tmp/Program.bin\n"
        "echo '== symlink'\n" + Shell(0, "''", 0, "0") +
        "cmp -s /tmp/Program.bin /srv/tftp/Program.bin && echo same; stat -c 'mode %a %U %F' /tmp/Program.bin\n"
        "rm -f /tmp/Program.bin; mkfifo /tmp/Program.bin\n"
        "echo '== fifo ftp'\n" + Shell(1, "anonymous", 0, "0") +
        "cmp -s /tmp/Program.bin /srv/ftp/Program.bin && echo same; stat -c 'mode %a %U %F' /tmp/Program.bin\n"
        "echo '== limit'\n" + Shell(0, "''", 0, "100000") + "echo \"size $(stat -c %s /tmp/Program.bin)\"\n"
        "echo '== limit ftp'\n" + Shell(1, "anonymous", 0, "100000") + "echo \"size $(stat -c %s /tmp/Program.bin)\"\n"
        "echo '== full'\nmount -o remount,size=100k /tmp\n" + Shell(0, "''", 0, "0") +
        "cp /var/log/update.log /out/log\n";
    SandboxRun r = RunInSandbox(script, FetchOptions());
    auto part = [&](const std::string &name) {
        std::string::size_type a = r.out.find("== " + name + "\n");
        std::string::size_type b = r.out.find("\n== ", a + 1);
        return (a == std::string::npos) ? std::string() : r.out.substr(a, b == std::string::npos ? b : b - a + 1);
    };
    EXPECT_EQ("victim\n", r.OutFile("victim"));
    for (const char *name : {"symlink", "fifo ftp"}) {
        std::string o = part(name);
        EXPECT_EQ("0", Ret(o)) << name << "\n" << r.out << r.err;
        EXPECT_TRUE(SandboxHas(o, "same\nmode 600 root regular file\n")) << name << "\n" << o;
    }
    for (const char *name : {"limit", "limit ftp"}) {
        std::string o = part(name);
        EXPECT_EQ("-1", Ret(o)) << name << "\n" << r.out;
        EXPECT_TRUE(SandboxHas(o, "size 100000\n")) << name << "\n" << o;
    }
    EXPECT_EQ("-1", Ret(part("full"))) << r.out;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: tftp reached 100000 bytes, the largest package this board takes; it was "
                                "stopped there\n"))
        << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: ftpget reached 100000 bytes, the largest package this board takes; it was "
                                "stopped there\n"))
        << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: tftp: write error\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: writing /tmp/Program.bin failed at 102400 bytes; its file system has 0 "
                                "bytes free of 102400\n"))
        << log;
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
