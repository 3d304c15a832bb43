// Debug mode: one raw image fetched and handed to the partition writer. The
// sandbox has no flash, so the writer's own lines show what it was given and
// its failure is what comes back.
#include <gtest/gtest.h>

#include "sandbox/fetch_sandbox.h"

namespace {

std::string Load(const std::string &args)
{
    return "fetchprobe -log loadimage " + args + "\ncp /var/log/update.log /out/log\n";
}

std::string WithTftp(const std::string &rest)
{
    return std::string(StartSyslog()) + StartTftpd() + "head -c 100000 /dev/urandom > /srv/tftp/uImage\n"
           "head -c 100000 /dev/urandom > /srv/tftp/program.img\n" + rest;
}

TEST(DebugImage, UnsupportedTypesAreRefusedBeforeAnything)
{
    SandboxRun r = RunInSandbox("for t in 0x800 0 0x40; do fetchprobe loadimage $t 0 0 '' 127.0.0.1 '' ''; done;"
                                " ls /tmp > /out/tmpfiles\n",
                                FetchOptions());
    EXPECT_EQ(3, CountOf(r.out, "not support this type, please check you param!\nret=-1\n")) << r.out << r.err;
    EXPECT_FALSE(SandboxHas(r.OutFile("tmpfiles"), "update_rate.log")) << r.OutFile("tmpfiles");  // no progress either
}

// uImage wins over program when both bits are set; the file goes to the
// kernel partition at its layout offset.
TEST(DebugImage, TftpLoadsTheFirstTypeAndHandsItToTheWriter)
{
    SandboxRun r = RunInSandbox(WithTftp(Load("0x3 0 0 '' 127.0.0.1 '' ''") +
                                         "cmp -s /tmp/uImage /srv/tftp/uImage && echo same; cat /tmp/update_rate.log\n"),
                                FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "update uImage failed.\nret=")) << r.out << r.err;
    EXPECT_NE("0", Ret(r.out));
    EXPECT_TRUE(SandboxHas(r.out, "same\n40")) << r.out;
    std::string sys = r.OutFile("syslog");
    EXPECT_EQ(1, CountOf(sys, "filename uImage")) << sys;
    EXPECT_EQ(0, CountOf(sys, "program.img")) << sys;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]loadinging....\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]loading cmd: tftp -g -r 'uImage' -l '/tmp/uImage' '127.0.0.1' -b 8192\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]loading done!\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "/dev/mtd4")) << log;  // the kernel partition of this board
}

TEST(DebugImage, TransferFailsThreeTimes)
{
    SandboxRun r = RunInSandbox(WithTftp(Load("0x2 0 1 'no/such' 127.0.0.1 '' ''")), FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "load image file failed! please try again!\nret=-1\n")) << r.out << r.err;
    EXPECT_EQ(3, CountOf(r.OutFile("syslog"), "filename no/such/program.img")) << r.OutFile("syslog");
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "/dev/mtd")) << r.OutFile("log");  // the writer never ran
}

// The config image is never transferred; without its local file nothing
// reaches the writer.
TEST(DebugImage, ConfigIsNeverTransferred)
{
    SandboxRun r = RunInSandbox(WithTftp(Load("0x8 0 0 '' 127.0.0.1 '' ''")), FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "image file /tmp/config.img not found.\nupdate uImage failed.\nret=-1\n"))
        << r.out << r.err;
    EXPECT_FALSE(SandboxHas(r.OutFile("syslog"), "RRQ")) << r.OutFile("syslog");
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "/dev/mtd")) << r.OutFile("log");
}

// -local with a path reads the image where it lies; no transfer is tried.
TEST(DebugImage, LocalPathIsWrittenInPlace)
{
    SandboxRun r = RunInSandbox(WithTftp("mkdir -p /media/usb; head -c 5000 /dev/urandom > /media/usb/program.img\n" +
                                         Load("0x2 3 1 /media/usb 127.0.0.1 '' ''")),
                                FetchOptions());
    EXPECT_TRUE(SandboxHas(r.out, "update uImage failed.\nret=")) << r.out << r.err;
    EXPECT_FALSE(SandboxHas(r.OutFile("syslog"), "RRQ")) << r.OutFile("syslog");
    std::string log = r.OutFile("log");
    EXPECT_FALSE(SandboxHas(log, "loadinging")) << log;
    EXPECT_TRUE(SandboxHas(log, "/dev/mtd5")) << log;  // the application partition
}

TEST(DebugImage, FtpPasswordStaysMasked)
{
    SandboxRun r = RunInSandbox(StartVsftpd() + "head -c 3000 /dev/urandom > /srv/ftp/uImage\n" +
                                    Load("0x1 1 0 '' 127.0.0.1 anonymous 'Top$ecret'"),
                                FetchOptions());
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]loading cmd: ftpget -u 'anonymous' -p '******' '127.0.0.1' '/tmp/uImage' 'uImage'\n"))
        << log << r.out << r.err;
    EXPECT_TRUE(SandboxHas(log, "]loading done!\n")) << log;
    EXPECT_FALSE(SandboxHas(log + r.out + r.err, "ecret")) << log << r.out;
}

}  // namespace
