// The verdict that lets later steps of one update take a package that an
// earlier step verified and then decrypted in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/install_verdict.h"
#include "sandbox/package_guest.h"
#include "sandbox/sandbox.h"

namespace {
const char *const kPkg = "/tmp/Program.bin";

}  // namespace

// The waiting job: opens the verdict (with VERDICT_CHECKED, after it took
// the package as checked), runs each ';'-separated command of
// VERDICT_STEPS through the shell, closes the verdict.
TEST(VerdictGuest, DISABLED_Job)
{
    PKG_GUEST_ONLY();
    if (getenv("VERDICT_CHECKED") != nullptr) {
        INSTALL_VerdictVerified(kPkg);
    }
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

// Changes one byte of the package in place and gives it back the times it
// had (what only root can do), then does VERDICT_ALSO to it: nothing more,
// a byte more, another file at the name, another time, a second name,
// another owner, write permission for the group. With VERDICT_HOLD it maps
// the package for writing and writes through the mapping (the first write
// to a page moves the file's times, later ones do not), then, once
// /tmp/go is there, writes another byte through it and keeps the mapping
// until it is killed.
TEST(VerdictGuest, DISABLED_Change)
{
    PKG_GUEST_ONLY();
    std::string also = getenv("VERDICT_ALSO") != nullptr ? getenv("VERDICT_ALSO") : "";
    int fd = open(kPkg, O_RDWR);
    struct stat st;
    ASSERT_TRUE(fd >= 0 && fstat(fd, &st) == 0);
    const off_t at = 1000;
    if (getenv("VERDICT_HOLD") != nullptr) {
        unsigned char *p = static_cast<unsigned char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(MAP_FAILED, static_cast<void *>(p));
        p[at] ^= 0x5a;
        printf("mapped\n");
        fflush(stdout);
        while (access("/tmp/go", F_OK) != 0) {
            usleep(20000);
        }
        p[at + 1] ^= 0xa5;
        printf("changed through a mapping\n");
        fflush(stdout);
        pause();
    }
    unsigned char b = 0;
    ASSERT_EQ(1, pread(fd, &b, 1, at));
    b ^= 0x5a;
    ASSERT_EQ(1, pwrite(fd, &b, 1, at));
    if (also == "size") {
        ASSERT_EQ(1, pwrite(fd, "x", 1, st.st_size));
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (also == "mtime") {
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    }
    ASSERT_EQ(0, futimens(fd, times));
    close(fd);
    if (also == "inode") {
        ASSERT_EQ(0, link(kPkg, "/tmp/copy.bin"));  // keeps the inode from reuse
        std::string cmd = std::string("cp ") + kPkg + " /tmp/new.bin";
        ASSERT_EQ(0, system(cmd.c_str()));
        int fdNew = open("/tmp/new.bin", O_RDWR);
        ASSERT_TRUE(fdNew >= 0 && futimens(fdNew, times) == 0);
        close(fdNew);
        ASSERT_EQ(0, rename("/tmp/new.bin", kPkg));
    } else if (also == "link") {
        ASSERT_EQ(0, link(kPkg, "/tmp/other"));
    } else if (also == "owner") {
        ASSERT_EQ(0, chown(kPkg, 1000, 1000));
    } else if (also == "mode") {
        ASSERT_EQ(0, chmod(kPkg, 0664));
    }
    printf("changed: %s\n", also.empty() ? "bytes" : also.c_str());
}

namespace {

// The package, then the job with its steps; before: shell lines ahead of
// the job, jobEnv: its environment.
SandboxRun Job(const std::string &steps, const std::string &after = "", const std::string &jobEnv = "",
               const std::string &before = "")
{
    SandboxOptions o;
    AddSelfToSandbox(&o);
    std::string script = "head -c 300000 /dev/urandom > /tmp/Program.bin; chmod 600 /tmp/Program.bin\n" + before +
                         jobEnv + " VERDICT_STEPS='" + steps + "' " + GuestCase("VerdictGuest.DISABLED_Job") + "; " +
                         after + " ls /var/tmp > /out/vartmp\n";
    return RunInSandbox(script, o);
}

std::string Change(const std::string &also)
{
    return "VERDICT_ALSO=" + also + " " + GuestCase("VerdictGuest.DISABLED_Change") + " | grep changed";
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

// A later tool takes the package by its identity alone, without reading it:
// with one byte changed and the times put back (what only root can do), it
// still holds. Each fact of the proof, changed on top of that, sends the
// tool back to the bytes, which no longer match: another file at the name
// (its times as the package's), a byte more, another modification time, a
// second name the update did not give it, another owner, write permission
// for the group, a process that keeps it mapped for writing from before the
// verdict (its later writes through the mapping move no time at all). For
// the package the job checked as it is and for the one a tool sealed after
// changing it.
TEST(InstallVerdict, IdentityHoldsOnlyWhileEachFactOfTheProofHolds)
{
    struct Case {
        const char *also;  // "" for the byte alone
        bool holds;
    };
    const Case cases[] = {
        {"", true},       {"inode", false}, {"size", false}, {"mtime", false},
        {"link", false},  {"owner", false}, {"mode", false},
    };
    struct State {
        const char *what;
        std::string before;  // steps before the change
        std::string jobEnv;
    };
    const State states[] = {
        {"sealed", Seal() + ";", ""},
        {"checked by the job", "", "VERDICT_CHECKED=1"},
    };
    for (const State &state : states) {
        for (const Case &c : cases) {
            SandboxRun r = Job(state.before + Change(c.also) + ";" + Holds(), "", state.jobEnv);
            std::string what = std::string(state.what) + ", " + (c.also[0] != '\0' ? c.also : "bytes alone");
            ASSERT_TRUE(SandboxHas(r.out, "changed: ")) << what << "\n" << r.out << r.err;
            EXPECT_TRUE(SandboxHas(r.out, c.holds ? "holds: 1" : "holds: 0")) << what << "\n" << r.out;
        }
        // A writer maps the file before the verdict and writes through the
        // mapping after it.
        std::string writer = "VERDICT_HOLD=1 " + GuestCase("VerdictGuest.DISABLED_Change") +
                             " > /tmp/writer.out &\necho $! > /tmp/writer.pid\n"
                             "while ! grep -q mapped /tmp/writer.out 2>/dev/null; do sleep 0.05; done\n"
                             "printf 'touch /tmp/go\\nwhile ! grep -q mapping /tmp/writer.out; do sleep 0.05; done\\n'"
                             " > /tmp/go.sh\n";
        SandboxRun r = Job(state.before + "sh /tmp/go.sh;" + Holds() + ";kill $(cat /tmp/writer.pid)", "",
                           state.jobEnv, writer);
        EXPECT_TRUE(SandboxHas(r.out, "holds: 0")) << state.what << ", a writer holds it\n" << r.out << r.err;
    }
}
