// Command runners and probes, driven through updprobe inside the sandbox.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <string>

#include "sandbox/sandbox.h"

namespace {

// Takes the text from the last "ret=" to the end of its line. PROBE_Main prints that line after
// the command has finished, so an earlier "ret=" in the command's own output does not count.
// Output ending in "ret=-1\n" gives "-1"; output with no such line gives "none", which matches no
// expected number.
std::string Ret(const SandboxRun &r)
{
    std::string::size_type p = r.out.rfind("ret=");
    return (p == std::string::npos) ? "none" : r.out.substr(p + 4, r.out.find('\n', p) - p - 4);
}

TEST(FuncSystem, DecodesHowTheShellEnded)
{
    // ret is what the probe prints for FUNC_System: the plain exit status, or the bare signal
    // number when a signal ended or stopped the shell. A kill by signal 9 is therefore expected as
    // 9, not as the shell's usual 128 + 9 = 137.
    struct {
        const char *cmd;
        const char *ret;
        const char *line;  // expected on console and in the log, "" for none
    } cases[] = {
        {"exit 3", "3", ""},
        {"true", "0", ""},
        {"kill -9 $$", "9", "system: Abnormal signal termination, exit status: 9 cmd: kill -9 $$\n"},
        {"no_such_command_here", "127", ""},
        {"kill -STOP $$", "19", "system: Process stopped, signal number: 19 cmd: kill -STOP $$\n"},
    };
    for (const auto &c : cases) {
        // The single quotes keep the script's own shell from expanding $$, so the shell started
        // for the command signals itself and not the script. A command in the table therefore must
        // not hold a single quote.
        SandboxRun r = RunInSandbox(std::string("updprobe -log system '") + c.cmd +
                                    "'; cat /var/log/update.log > /out/log\n");
        EXPECT_EQ(c.ret, Ret(r)) << c.cmd << "\n" << r.out << r.err;
        if (c.line[0] != '\0') {
            EXPECT_TRUE(SandboxHas(r.out, c.line)) << r.out;
            // Log lines carry a bracketed prefix, so the leading "]" checks that the message
            // follows it directly.
            EXPECT_TRUE(SandboxHas(r.OutFile("log"), std::string("]") + c.line)) << r.OutFile("log");
        } else {
            // A plain non-zero exit, even the shell's 127 for an unknown command, is a result to
            // return and not a failure to report.
            EXPECT_FALSE(SandboxHas(r.out, "system:")) << r.out;
        }
    }
}

TEST(FuncSystem, FailureLinesMaskTheSecret)
{
    // The secret is passed a second time as its own argument, which tells FUNC_SystemSecret what
    // to mask. The closing kill forces the failure line that quotes the command.
    SandboxRun r = RunInSandbox(
        "updprobe -log systemsecret 'echo x; ftpget -p s3cret host; kill -9 $$' s3cret > /out/console;"
        "cat /var/log/update.log > /out/log\n");
    std::string console = r.OutFile("console");
    EXPECT_TRUE(SandboxHas(console, "ret=9")) << console;
    EXPECT_TRUE(SandboxHas(console, "cmd: echo x; ftpget -p ****** host; kill -9 $$")) << console;
    // One search over both texts joined: the secret may show up neither on the console nor in the
    // log.
    EXPECT_FALSE(SandboxHas(console + r.OutFile("log"), "s3cret"));
}

TEST(FuncExecCmd, StatusesAndFailures)
{
    // Each run writes to a file of its own, so the three "ret=" lines cannot be mixed up. The
    // middle run alone passes -log, so the log checks below concern the program that could not be
    // started.
    SandboxRun r = RunInSandbox(
        "updprobe exec /bin/sh -c 'exit 4' > /out/a; updprobe -log exec /no/such/prog > /out/b;"
        "updprobe exec /bin/sh -c 'kill -9 $$' > /out/c; cat /var/log/update.log > /out/log\n");
    EXPECT_TRUE(SandboxHas(r.OutFile("a"), "ret=4")) << r.OutFile("a");
    EXPECT_TRUE(SandboxHas(r.OutFile("b"), "Failed to exe cmd No such file or directory\n")) << r.OutFile("b");
    EXPECT_TRUE(SandboxHas(r.OutFile("b"), "ret=1")) << r.OutFile("b");
    EXPECT_TRUE(SandboxHas(r.OutFile("log"), "[update ")) << r.OutFile("log");
    EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]Failed to exe cmd No such file or directory\n")) << r.OutFile("log");
    EXPECT_TRUE(SandboxHas(r.OutFile("c"), " killed by signal 9\n")) << r.OutFile("c");
    // Here a signal gives -1, unlike FUNC_System, which returns the signal's number.
    EXPECT_TRUE(SandboxHas(r.OutFile("c"), "ret=-1")) << r.OutFile("c");
}

// A job killed while a command runs takes the command with it: nothing it
// started goes on writing on its own.
TEST(Runners, CommandsDieWithTheirJob)
{
    struct {
        const char *what;
        const char *start;  // an updprobe whose command writes its pid to /tmp/pid, then sleeps
    } cases[] = {
        {"shell command", "updprobe system 'echo $$ > /tmp/pid; exec sleep 60'"},
        {"shell command, job ended by SIGTERM", "updprobe system 'echo $$ > /tmp/pid; exec sleep 60'"},
        {"direct command", "updprobe exec /bin/sh -c 'echo $$ > /tmp/pid; exec sleep 60'"},
    };
    for (const auto &c : cases) {
        // The label chooses the signal, so the word SIGTERM in it matters. The other cases send
        // KILL, which the job cannot catch, so the command's end cannot depend on a handler in the
        // job.
        std::string sig = SandboxHas(c.what, "SIGTERM") ? "TERM" : "KILL";
        // "exec sleep" keeps the pid that the shell wrote to /tmp/pid, so $child is the sleeping
        // process itself. The script waits up to 100 * 0.05 = 5 seconds for the pid, kills the
        // job, then allows 40 * 0.05 = 2 seconds for the child to go. The sleep of 60 seconds
        // outlasts both, so it cannot have ended by itself.
        SandboxRun r = RunInSandbox(std::string(c.start) +
                                    " > /dev/null & job=$!\n"
                                    "n=0; until [ -s /tmp/pid ]; do sleep 0.05; n=$((n+1)); [ $n -lt 100 ] || break; done\n"
                                    "child=$(cat /tmp/pid); kill -0 $child && echo running > /out/before\n"
                                    "kill -" + sig + " $job; wait $job\n"
                                    "n=0; while kill -0 $child 2>/dev/null && [ $n -lt 40 ]; do sleep 0.05; n=$((n+1)); done\n"
                                    "kill -0 $child 2>/dev/null && echo alive > /out/after || echo gone > /out/after\n");
        // Without this check a command that had not started at all would pass as "gone".
        EXPECT_EQ("running\n", r.OutFile("before")) << c.what << r.out << r.err;
        EXPECT_EQ("gone\n", r.OutFile("after")) << c.what << r.out << r.err;
    }
}

TEST(FuncExecCmdLine, Limits)
{
    // The program name and 29 times " a" make exactly 30 words, the most that is accepted. One
    // more word has index 30, counted from 0, which is the number in the expected message.
    std::string words30 = "/bin/true";
    for (int i = 1; i < 30; i++) {
        words30 += " a";
    }
    struct {
        std::string text;
        std::string ret;
        std::string line;
    } cases[] = {
        {"/bin/true" + std::string(502, ' '), "0", ""},  // 511 characters
        {"/bin/true" + std::string(503, ' '), "-1", "Invalid argument: cmd len 512\n"},
        {words30, "0", ""},
        {words30 + " bb", "-1", "Invalid argument: arg num 30 arg len 2\n"},
        {"/bin/echo " + std::string(63, 'w'), "0", ""},
        {"/bin/echo " + std::string(64, 'w'), "-1", "Invalid argument: arg num 1 arg len 64\n"},
        {"/bin/sh\t-c\t'exit'   ", "0", ""},  // tabs and runs of blanks separate words
        {"/bin/sh -c \"exit 5\"", "2", ""},   // no quoting: the words are "exit and 5"
    };
    for (const auto &c : cases) {
        // The single quotes around exit in the table close and reopen this quoting, so the probe
        // gets exit without quotes, still within one argument. Double quotes do reach it: sh is
        // then handed the unterminated script "exit and ends with 2.
        std::string script = "updprobe execline '" + c.text + "'\n";
        SandboxRun r = RunInSandbox(script);
        EXPECT_EQ(c.ret, Ret(r)) << c.text.size() << ": " << r.out;
        if (!c.line.empty()) {
            EXPECT_TRUE(SandboxHas(r.out, c.line)) << r.out;
        }
    }
}

// The count is the one busybox pidof gives for the same processes, read
// from /proc without a shell (there is none while it counts), a pidof or a
// file in /tmp (none is left after a name that none runs): two sleeps and a
// script's (3 sleep), a script whose name is longer than the 15 characters
// the kernel keeps of it (found through its argument 1, not through those
// 15), none of a name. The caller counts itself: updprobe finds one more
// than a pidof started beside it.
TEST(FuncCountPid, CountsAsPidofDoes)
{
    SandboxRun r = RunInSandbox(
        "printf '#!/bin/sh\\nsleep 100\\n' > /tmp/a_very_long_script_name.sh; chmod 755 /tmp/a_very_long_script_name.sh\n"
        "sleep 100 & sleep 100 & /tmp/a_very_long_script_name.sh &\n"
        // Counted once the children run sleep itself, not the shell they
        // start as (a loaded machine is slow to exec them).
        "n=0; until [ \"$(cat /proc/[0-9]*/comm 2>/dev/null | grep -cx sleep)\" = 3 ] || [ $n -ge 500 ]; do"
        " n=$((n + 1)); sleep 0.01; done\n"
        // Without /bin/sh from here on: the count must not need a shell.
        "mv /bin/sh /bin/sh.away\n"
        "for name in sleep a_very_long_script_name.sh a_very_long_scr updprobe nothing_runs; do\n"
        "  want=$(/bin/busybox pidof $name | wc -w)\n"
        "  /usr/bin/updprobe -log countpid $name > /out/got\n"
        "  echo \"$name pidof=$want $(grep ret= /out/got)\" >> /out/counts\n"
        "done\n"
        "mv /bin/sh.away /bin/sh\n"
        "ls /tmp > /out/tmp; cat /var/log/update.log > /out/log\n");
    EXPECT_EQ("sleep pidof=3 ret=3\n"
              "a_very_long_script_name.sh pidof=1 ret=1\n"
              "a_very_long_scr pidof=0 ret=-1\n"
              "updprobe pidof=0 ret=1\n"
              "nothing_runs pidof=0 ret=-1\n",
              r.OutFile("counts"))
        << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]Runing sleep count is: 3\n")) << r.OutFile("log");
    EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]fgets psResult file failed")) << r.OutFile("log");
    EXPECT_FALSE(SandboxHas(r.OutFile("tmp"), "psResult")) << r.OutFile("tmp");
}

TEST(FuncCountPid, NameIsOneShellWord)
{
    SandboxRun r = RunInSandbox("updprobe countpid 'x; touch /out/pwned'; true\n");
    EXPECT_TRUE(r.OutFile("pwned").empty());
    // OutFile returns "" for an empty file as well as for a missing one, and touch would create an
    // empty one. Looking for the file on the host settles it.
    EXPECT_NE(0, access((r.outDir + "/pwned").c_str(), F_OK));
}

TEST(Probes, KernelCommandLineWords)
{
    std::string dir = SandboxScratchDir();
    struct {
        const char *cmdline;
        const char *result;
    } cases[] = {
        {"console=ttyS0 ubi.mtd=5 root=ubi0:rootfs rootfstype=ubifs", "yaffs2=no jffs2=no squashfs=no ext4=no"},
        {"root=/dev/mtdblock5 rootfstype=yaffs2", "yaffs2=yes jffs2=no squashfs=no ext4=no"},
        {"rootfstype=jffs2x squashfs ext4", "yaffs2=no jffs2=yes squashfs=yes ext4=yes"},
    };
    for (const auto &c : cases) {
        std::ofstream(dir + "/cmdline") << c.cmdline << "\n";
        SandboxOptions o;
        o.overlays.push_back({dir + "/cmdline", "/proc/cmdline"});
        SandboxRun r = RunInSandbox("updprobe cmdline\n", o);
        EXPECT_TRUE(SandboxHas(r.out, c.result)) << c.cmdline << ": " << r.out << r.err;
    }
}

// The board's texts and the kernel command line are read from their files,
// with no shell there to run cat: the first line without its last
// character (a line without a line end loses its last letter all the
// same), at most 127 characters of it.
TEST(Probes, BoardTextsWithoutAShell)
{
    struct {
        const char *text;  // printf text of /proc/board_type and /proc/uboot_rev
        const char *want;
    } cases[] = {
        {"NVR-9\\n", "text=[NVR-9]\nret=0\n"},
        {"ABC", "text=[AB]\nret=0\n"},
        {"\\nsecond\\n", "text=[]\nret=0\n"},
        {"", "text=[Unknown]\nret=-1\n"},
    };
    for (const auto &c : cases) {
        // /proc becomes a folder of our own (nothing here needs the real one).
        std::string text = c.text;
        SandboxRun r = RunInSandbox("mkdir -p /fakeproc && mount --bind /fakeproc /proc\n"
                                    "printf '" + text + "' > /fakeproc/board_type\n"
                                    "printf '" + text + "' > /fakeproc/uboot_rev\n"
                                    "printf 'root=/dev/mtdblock5 rootfstype=yaffs2\\n' > /fakeproc/cmdline\n"
                                    "mv /bin/sh /bin/sh.away\n"
                                    "/usr/bin/updprobe boardtype; /usr/bin/updprobe ubootrev; /usr/bin/updprobe cmdline\n"
                                    "mv /bin/sh.away /bin/sh\n");
        EXPECT_EQ(std::string(c.want) + c.want + "yaffs2=yes jffs2=no squashfs=no ext4=no\nret=0\n", r.out)
            << c.text << r.err;
    }
    std::string longText(200, 'x');
    SandboxRun r = RunInSandbox("mkdir -p /fakeproc && mount --bind /fakeproc /proc\n"
                                "printf '" + longText + "\\n' > /fakeproc/board_type\n/usr/bin/updprobe boardtype\n");
    EXPECT_EQ("text=[" + std::string(127, 'x') + "]\nret=0\n", r.out) << r.err;
}

// The runtime folder is the UBI volume when a chunk of at most 49
// characters of the mount table holds "ubi1_0 /var/runtime": a line
// longer than that is read in pieces, and a name split between two of
// them is not seen.
TEST(Probes, UbiRuntimeFromTheMountTable)
{
    struct {
        const char *mounts;  // printf text of /proc/mounts
        const char *want;
    } cases[] = {
        {"rootfs / rootfs rw 0 0\nubi1_0 /var/runtime ubifs rw,relatime 0 0\n", "ubi runtime=yes\nret=0\n"},
        {"ubi0_0 /var/runtime ubifs rw,relatime 0 0\n", "ubi runtime=no\nret=0\n"},
        {"tmpfs /var/runtime tmpfs rw 0 0\n", "ubi runtime=no\nret=0\n"},
        {"none /a-mount-point-of-forty-two-characters ubi1_0 /var/runtime\n", "ubi runtime=no\nret=0\n"},
    };
    for (const auto &c : cases) {
        SandboxRun r = RunInSandbox(std::string("mkdir -p /fakeproc && mount --bind /fakeproc /proc\n"
                                                "printf '") + c.mounts + "' > /fakeproc/mounts\nupdprobe isubi\n");
        EXPECT_EQ(c.want, r.out) << c.mounts << r.err;
    }
    SandboxRun r = RunInSandbox("mkdir -p /fakeproc && mount --bind /fakeproc /proc\nupdprobe isubi\n");
    EXPECT_EQ("fopen /proc/mounts is error \r\nubi runtime=no\nret=0\n", r.out) << r.err;
}

TEST(Probes, MissingBoardFilesGiveUnknown)
{
    SandboxRun r = RunInSandbox("updprobe boardtype; updprobe ubootrev; updprobe partindex mdc.bin\n");
    // The probe prints its buffer even when the call fails, so the text has to be filled in along
    // with the -1.
    EXPECT_TRUE(SandboxHas(r.out, "text=[Unknown]\nret=-1\ntext=[Unknown]\nret=-1\n")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, "open /dev/hal_misc failed\nret=-1")) << r.out;
}

}  // namespace

namespace {

TEST(FuncSystem, ConcurrentCommandsRestoreTheSignalHandlers)
{
    // 40 rounds of six threads make 240 commands, and the short sleep makes them overlap. Signal
    // handlers belong to the whole process: a call that saved the state another call had set, and
    // put it back last, would leave them changed.
    SandboxRun r = RunInSandbox("updprobe systemthreads 40 'sleep 0.01'\n");
    EXPECT_TRUE(SandboxHas(r.out, "sigint=default sigquit=default\n")) << r.out << r.err;
}

}  // namespace
