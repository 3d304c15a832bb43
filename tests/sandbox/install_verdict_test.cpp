// The verdict that lets later steps of one update take a package that an
// earlier step verified and then decrypted in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "package/install_verdict.h"
#include "sandbox/package_guest.h"
#include "sandbox/sandbox.h"

namespace {
const char *const kPkg = "/tmp/Program.bin";

}  // namespace

// The waiting job: opens the verdict, runs each ';'-separated command of
// VERDICT_STEPS through the shell, closes the verdict.
TEST(VerdictGuest, DISABLED_Job)
{
    PKG_GUEST_ONLY();
    INSTALL_VerdictOpenJob();
    std::string steps = getenv("VERDICT_STEPS");
    size_t pos = 0;
    while (pos <= steps.size()) {
        size_t end = steps.find(';', pos);
        std::string cmd = steps.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        fflush(stdout);
        if (system(cmd.c_str()) != 0) {
            printf("step failed: %s\n", cmd.c_str());
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    INSTALL_VerdictCloseJob();
    printf("job closed\n");
}

// A tool that verified the package and decrypted it in place.
TEST(VerdictGuest, DISABLED_Seal)
{
    PKG_GUEST_ONLY();
    INSTALL_VerdictVerified(kPkg);
    printf("seal: %d\n", INSTALL_VerdictSeal(kPkg));
}

// A later tool of the same job.
TEST(VerdictGuest, DISABLED_Holds)
{
    PKG_GUEST_ONLY();
    printf("holds: %d\n", INSTALL_VerdictHolds(kPkg) ? 1 : 0);
}

namespace {

SandboxRun Job(const std::string &steps, const std::string &after = "")
{
    SandboxOptions o;
    AddSelfToSandbox(&o);
    std::string script = "head -c 300000 /dev/urandom > /tmp/Program.bin; VERDICT_STEPS='" + steps + "' " +
                         GuestCase("VerdictGuest.DISABLED_Job") + "; " + after +
                         " ls /var/tmp > /out/vartmp\n";
    return RunInSandbox(script, o);
}

std::string Seal()
{
    return GuestCase("VerdictGuest.DISABLED_Seal") + " | grep seal:";
}

std::string Holds()
{
    return GuestCase("VerdictGuest.DISABLED_Holds") + " | grep holds:";
}

}  // namespace

TEST(InstallVerdict, LaterToolOfTheSameJobTakesTheSealedPackage)
{
    // The job's link and rename around each step keep the file itself.
    SandboxRun r = Job(Seal() + ";" + Holds() +
                       ";ln /tmp/Program.bin /tmp/lnProgram.bin && rm /tmp/Program.bin &&"
                       " mv /tmp/lnProgram.bin /tmp/Program.bin;" +
                       Holds());
    EXPECT_TRUE(SandboxHas(r.out, "seal: 0")) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("holds: 0")) << r.out;
    EXPECT_NE(r.out.find("holds: 1"), r.out.rfind("holds: 1")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "job closed"));
    EXPECT_FALSE(SandboxHas(r.OutFile("vartmp"), "update_verdict")) << r.OutFile("vartmp");
}

TEST(InstallVerdict, ChangedOrReplacedPackageIsCheckedAgain)
{
    const std::string changes[] = {
        // One byte changed in place. The package is random, so the byte
        // written is the one that is not there: y over an x, else x.
        "printf $(dd if=/tmp/Program.bin bs=1 skip=1000 count=1 2>/dev/null | tr -c x y | tr xy yx)"
        " | dd of=/tmp/Program.bin bs=1 seek=1000 conv=notrunc 2>/dev/null",
        "printf x >> /tmp/Program.bin",
        "cp /tmp/Program.bin /tmp/copy && mv /tmp/copy /tmp/Program.bin",  // same bytes, another file
    };
    for (const std::string &change : changes) {
        SandboxRun r = Job(Seal() + ";" + change + ";" + Holds());
        EXPECT_TRUE(SandboxHas(r.out, "seal: 0")) << change << r.out << r.err;
        EXPECT_TRUE(SandboxHas(r.out, "holds: 0")) << change << "\n" << r.out;
    }
}

TEST(InstallVerdict, NoVerdictOutsideTheJobThatMadeIt)
{
    // Without a waiting job nothing is written for others.
    SandboxOptions o;
    AddSelfToSandbox(&o);
    SandboxRun lone = RunInSandbox("head -c 1000 /dev/urandom > /tmp/Program.bin; " + Seal() + "; " + Holds() +
                                       "; ls /var/tmp > /out/vartmp\n",
                                   o);
    EXPECT_TRUE(SandboxHas(lone.out, "seal: 0")) << lone.out << lone.err;
    EXPECT_TRUE(SandboxHas(lone.out, "holds: 0")) << lone.out;
    EXPECT_FALSE(SandboxHas(lone.OutFile("vartmp"), "update_verdict"));

    // A verdict kept from an earlier job (its process gone) is no verdict.
    SandboxRun r = Job(Seal() + ";cp /var/tmp/update_verdict /tmp/kept",
                       "cp /tmp/kept /var/tmp/update_verdict; " + Holds() + ";");
    EXPECT_TRUE(SandboxHas(r.out, "seal: 0")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "holds: 0")) << r.out;
}
