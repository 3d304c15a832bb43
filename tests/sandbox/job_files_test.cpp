// The job-control files as the device sees them: status files, the update
// record, the clean-ups, the memory copy, the hand-over and the reboot
// sequence, run through the job_probe program inside the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace {

const char *const PROBE = "/usr/bin/job_probe";

SandboxRun RunProbe(const std::string &script, SandboxOptions opts = {})
{
    opts.files.push_back({BuildPath("tests/job_probe"), PROBE});
    return RunInSandbox("umask 022\nP=/usr/bin/job_probe\n" + script, opts);
}

// What one file of /out must hold: all of it, or a text it has or lacks.
struct Want {
    enum Kind { ALL, HAS, LACKS } eKind;
    std::string text;
};
Want Is(const std::string &text)
{
    return {Want::ALL, text};
}
Want Has(const std::string &text)
{
    return {Want::HAS, text};
}
Want Lacks(const std::string &text)
{
    return {Want::LACKS, text};
}

// One step of a probe script: its shell text, the /out file it writes and
// what that file must hold. The steps run in order in one sandbox, each on
// what the steps before it left.
struct Step {
    std::string script;
    std::string file;         // "" for a step that only prepares the next
    std::vector<Want> wants;
};

void RunSteps(const std::vector<Step> &steps, SandboxOptions opts = {})
{
    std::string script;
    for (const Step &st : steps) {
        script += st.script + "\n";
    }
    SandboxRun r = RunProbe(script, opts);
    ASSERT_EQ(0, r.status) << r.err;
    for (const Step &st : steps) {
        // A step either writes a file and says what it holds, or neither.
        EXPECT_EQ(st.file.empty(), st.wants.empty()) << st.script;
        std::string got = st.file.empty() ? "" : r.OutFile(st.file);
        for (const Want &w : st.wants) {
            switch (w.eKind) {
            case Want::ALL:
                EXPECT_EQ(w.text, got) << st.script;
                break;
            case Want::HAS:
                EXPECT_TRUE(SandboxHas(got, w.text)) << st.script << ": no \"" << w.text << "\" in\n" << got;
                break;
            case Want::LACKS:
                EXPECT_FALSE(SandboxHas(got, w.text)) << st.script << ": \"" << w.text << "\" in\n" << got;
                break;
            }
        }
    }
}

TEST(JobStatusFiles, RateFileAndStatus)
{
    RunSteps({
        {"$P rate 40 status > /out/a", "a", {Is("err=0 rate=40 done=0\n")}},
        {"cat /tmp/update_rate.log > /out/rate40", "rate40", {Is("40")}},
        {"stat -c %a /tmp/update_rate.log > /out/mode", "mode", {Is("644\n")}},
        // Emptied before each write: no digit of the longer value is left.
        {"$P rate 7 > /dev/null; cat /tmp/update_rate.log > /out/rate7", "rate7", {Is("7")}},
        {"$P rate 40 result -9 status > /out/b", "b", {Is("err=-9 rate=40 done=0\n")}},
        {"cat /tmp/update_rate.log > /out/rate_fail", "rate_fail", {Is("101")}},
        // A code of 0 still leaves the job failed.
        {"$P result 0 status > /out/c", "c", {Is("err=-1 rate=0 done=0\n")}},
    });
}

TEST(JobStatusFiles, DownloadBlend)
{
    RunSteps({
        {"printf 'Stat:0,DownladRate:60' > /tmp/download_stat.log", "", {}},
        {"$P url http://h/p rate 20 status > /out/blend", "blend", {Is("err=0 rate=40 done=0\n")}},
        {"cat /tmp/update_rate.log > /out/blend_rate", "blend_rate", {Is("40")}},
        {"$P url http://h/p rate 99 status > /out/blend99", "blend99", {Is("err=0 rate=79 done=0\n")}},
        {"printf 'Stat:0,DownladRate:100' > /tmp/download_stat.log", "", {}},
        {"$P url http://h/p rate 100 status > /out/blend100", "blend100", {Is("err=0 rate=100 done=0\n")}},
        {"$P rate 30 status > /out/nourl", "nourl", {Is("err=0 rate=30 done=0\n")}},
        // With a URL and no download file the download went away: failed.
        {"rm /tmp/download_stat.log; touch /tmp/Program.bin", "", {}},
        {"$P url http://h/p rate 30 status > /out/missing", "missing",
         {Is("Download failed err is[4]\nerr=-1 rate=0 done=0\n")}},
        {"cat /tmp/update_rate.log > /out/missing_rate", "missing_rate", {Is("101")}},
        {"test -e /tmp/Program.bin && echo kept > /out/pkg_missing", "pkg_missing", {Is("")}},
        {"printf 'Stat:2,DownladRate:100' > /tmp/download_stat.log; touch /tmp/Program.bin", "", {}},
        {"$P url http://h/p rate 40 status > /out/small", "small",
         {Is("Download failed err is[2]\nerr=-1 rate=0 done=0\n")}},
        {"ls /tmp > /out/after_small", "after_small", {Lacks("Program.bin"), Lacks("download_stat.log")}},
        {"printf 'garbage' > /tmp/download_stat.log", "", {}},
        {"$P url http://h/p rate 40 status > /out/garbage", "garbage",
         {Is("Download failed err is[5]\nerr=-1 rate=0 done=0\n")}},
    });
}

TEST(JobStatusFiles, DownloadFileAndProgress)
{
    RunSteps({
        {"$P initdl > /out/init", "init", {Is("initdl=0\n")}},
        {"cat /tmp/download_stat.log > /out/init_text", "init_text", {Is("Stat:1,DownladRate:0")}},
        // Readable by the programs that follow the download, writable by the
        // job alone.
        {"stat -c %a /tmp/download_stat.log > /out/mode", "mode", {Is("644\n")}},
        {"$P initdl url http://h/p progress 1000 250 status > /out/prog", "prog",
         {Is("initdl=0\nerr=0 rate=12 done=0\n")}},
        {"cat /tmp/download_stat.log > /out/prog_text", "prog_text", {Is("Stat:0,DownladRate:25")}},
        {"cat /tmp/update_rate.log > /out/prog_rate", "prog_rate", {Is("12")}},
        {"$P initdl url http://h/p progress 0 250 status > /out/nototal", "", {}},
        {"cat /tmp/download_stat.log > /out/nototal_text", "nototal_text", {Is("Stat:0,DownladRate:0")}},
        // A folder at the name is replaced by the job's file; a /tmp that
        // cannot be written fails the initialisation.
        {"rm -f /tmp/download_stat.log; mkdir /tmp/download_stat.log; $P initdl > /out/init_dir", "init_dir",
         {Is("initdl=0\n")}},
        {"test -f /tmp/download_stat.log && echo file > /out/replaced", "replaced", {Is("file\n")}},
        {"mount -o remount,ro /tmp; $P initdl > /out/init_fail", "init_fail", {Is("failed to openinitdl=-3\n")}},
    });
}

// The library calls the progress callback many times per percent: the
// download file and the rate file are written when what they say changes.
// Between the calls the files are marked; a call with the same percent
// leaves the marks, the next percent replaces them.
TEST(JobStatusFiles, WrittenWhenWhatTheySayChanges)
{
    const std::string mark = " sh 'printf X > /tmp/download_stat.log; printf Y > /tmp/update_rate.log'";
    const std::string show = " sh 'cat /tmp/download_stat.log; echo -n \" \"; cat /tmp/update_rate.log; echo'";
    SandboxRun r = RunProbe("$P initdl url http://h/p progress 1000 250" + mark + " progress 1000 251" + show +
                            " progress 1000 259" + show + " progress 1000 260" + show + " > /out/o\n");
    ASSERT_EQ(0, r.status) << r.err;
    // 25 % three times (marked after the first), then 26 % (the blend 13).
    EXPECT_EQ("initdl=0\nsh=0\nX Y\nsh=0\nX Y\nsh=0\nStat:0,DownladRate:26 13\nsh=0\n", r.OutFile("o"));
}

TEST(JobStatusFiles, UnwritableRateFileStillPublishes)
{
    RunSteps({
        {"mount -o remount,ro /tmp; $P log rate 40 status > /out/s", "s", {Is("err=0 rate=40 done=0\n")}},
        {"cat /var/log/update.log > /out/log", "log", {Has("failed to open /tmp/update_rate.log fd -1 ")}},
    });
}

// At its start a job takes nothing it finds at its names but what it can
// prove its own. The working files of a job that was killed (a half
// fetched or half decrypted package) go with everything else; while the
// marked job still runs, the new one touches nothing and does not start.
TEST(JobMark, ClaimRemovesLeftoversUnlessTheMarkedJobRuns)
{
    struct {
        const char *what;
        const char *mark;     // shell text that writes /tmp/update_job, "" for none
        const char *request;  // the new job's command line
        bool busy;            // the claim refuses: another job runs
        bool packageKept;
    } cases[] = {
        {"job gone", "sh -c 'echo $$ 4242 > /tmp/update_job'", "-tftp 127.0.0.1 all", false, false},
        {"pid reused by another process", "sleep 30 & echo $! 1 > /tmp/update_job", "-tftp 127.0.0.1 all", false,
         false},
        {"half-written mark", "printf 'x' > /tmp/update_job", "-tftp 127.0.0.1 all", false, false},
        {"no mark, a fetching job", "", "-tftp 127.0.0.1 all", false, false},
        {"running job", "sleep 30 & s=$!; sleep 0.1; echo $s $(cut -d' ' -f22 /proc/$s/stat) > /tmp/update_job",
         "-tftp 127.0.0.1 all", true, true},
        // The operator's upload to /tmp, or what a check-only job left.
        {"root's package of a -local /tmp job", "", "-local /tmp all", false, true},
    };
    for (const auto &c : cases) {
        SandboxRun r = RunProbe(std::string(c.mark) +
                                "\n: > /tmp/Program.bin; ln /tmp/Program.bin /tmp/lnAll.bin;"
                                " : > /tmp/download_stat.log\n"
                                "$P claim '" + c.request + "' > /out/out; ls /tmp > /out/tmp\n"
                                "cat /tmp/update_job > /out/mark 2>/dev/null\n"
                                "$P claim '" + c.request + "' unmarkjob > /dev/null; ls /tmp > /out/after\n");
        std::string tmp = r.OutFile("tmp");
        EXPECT_EQ(c.busy ? "claim=1\n" : "claim=0\n",
                  r.OutFile("out").substr(r.OutFile("out").find("claim="))) << c.what << r.err;
        EXPECT_EQ(c.packageKept, SandboxHas(tmp, "Program.bin")) << c.what << tmp << r.err;
        // The links of a hand-over belong to the job that marked them only.
        EXPECT_EQ(c.busy, SandboxHas(tmp, "lnAll.bin")) << c.what << tmp;
        EXPECT_EQ(c.busy, SandboxHas(tmp, "download_stat.log")) << c.what << tmp;
        if (c.busy) {
            continue;
        }
        // The job marks the files as its own and takes the mark away when
        // it ends.
        EXPECT_TRUE(SandboxHas(tmp, "update_job")) << c.what;
        long lPid = 0;
        unsigned long long ullStart = 0;
        char cEnd = 0;
        EXPECT_EQ(3, sscanf(r.OutFile("mark").c_str(), "%ld %llu%c", &lPid, &ullStart, &cEnd))
            << c.what << r.OutFile("mark");
        EXPECT_FALSE(SandboxHas(r.OutFile("after"), "update_job")) << c.what << r.OutFile("after");
    }
}

// The package's tool, started by the job for a hand-over, finds its
// package, the step's link, itself and the job's mark in /tmp: it keeps
// them because the mark names a job that is its ancestor and the files are
// that job's (owner, the package's inode), never for their names.
TEST(JobMark, HandOverKeepsOnlyWhatTheMarkedJobMade)
{
    struct {
        const char *what;
        const char *before;  // shell text run by the job before the tool starts
        bool underJob;       // the tool runs while the job waits for it
        bool kept;
    } cases[] = {
        {"the job's own hand-over", "", true, true},
        {"a package swapped in since", "rm /tmp/Program.bin /tmp/lnAll.bin; echo x > /tmp/Program.bin;"
                                       " ln /tmp/Program.bin /tmp/lnAll.bin", true, false},
        {"no job waits for the tool", "", false, false},
    };
    for (const auto &c : cases) {
        std::string tool = "/tmp/busybox claim '-tftp 127.0.0.1 all -loop' > /out/tool; ls /tmp > /out/tmp";
        SandboxRun r = RunProbe(
            "$P claim '-tftp 127.0.0.1 all' sh 'cp /usr/bin/job_probe /tmp/busybox; echo pkg > /tmp/Program.bin;"
            " ln /tmp/Program.bin /tmp/lnAll.bin; : > /tmp/psResult' markpkg /tmp/Program.bin sh '" +
            std::string(c.before) + "' " + (c.underJob ? "sh \"" + tool + "\"" : "") + " > /out/job\n" +
            (c.underJob ? "" : tool + "\n"));
        std::string tmp = r.OutFile("tmp");
        EXPECT_TRUE(SandboxHas(r.OutFile("job"), "markpkg=0\n")) << c.what << r.OutFile("job") << r.err;
        EXPECT_TRUE(SandboxHas(r.OutFile("tool"), "claim=0\n")) << c.what << r.OutFile("tool");
        EXPECT_TRUE(SandboxHas(tmp, "busybox")) << c.what << tmp;  // the program it runs from
        EXPECT_EQ(c.kept, SandboxHas(tmp, "Program.bin")) << c.what << tmp;
        EXPECT_EQ(c.kept, SandboxHas(tmp, "lnAll.bin")) << c.what << tmp;
        // The mark stays the waiting job's; the tool marks only for a job of
        // its own.
        EXPECT_TRUE(SandboxHas(tmp, "update_job")) << c.what << tmp;
        EXPECT_FALSE(SandboxHas(tmp, "psResult")) << c.what << tmp;
    }
}

TEST(JobRecord, AppendsAndKeepsTenRecords)
{
    std::string dir = SandboxScratchDir();
    std::ofstream(dir + "/version") << "PUB:V1.0.0\nINN:NVR-INNER-7 extra\nBUILD:2026-12-01 10:00:00\n";
    SandboxOptions opts;
    opts.files.push_back({dir + "/version", "/program/.version"});
    SandboxRun r = RunProbe(
        "R=/var/runtime/log/update_record.log\n"
        "$P record PKG-1; cp $R /out/first\n"
        "i=2; while [ $i -le 12 ]; do $P record PKG-$i; i=$((i+1)); done; cp $R /out/twelve\n"
        "rm -rf /var/runtime/log; $P record PKG-X > /out/noroom\n",
        opts);
    ASSERT_EQ(0, r.status) << r.err;
    std::string first = r.OutFile("first");
    EXPECT_EQ(0u, first.find("Previous Verion: NVR-INNER-7\nUpgraded Verion: PKG-1\n")) << first;
    EXPECT_EQ(3, std::count(first.begin(), first.end(), '\n')) << first;

    std::string twelve = r.OutFile("twelve");
    EXPECT_EQ(30, std::count(twelve.begin(), twelve.end(), '\n')) << twelve;
    EXPECT_EQ(0u, twelve.find("Previous Verion: NVR-INNER-7\nUpgraded Verion: PKG-3\n")) << twelve;
    EXPECT_TRUE(SandboxHas(twelve, "Upgraded Verion: PKG-12\n"));
    EXPECT_FALSE(SandboxHas(twelve, "PKG-2\n"));
    EXPECT_EQ("Open recent update log file /var/runtime/log/update_record.log failed\n", r.OutFile("noroom"));
}

// The package's tool leaves the record to the job that started it only while
// that job (pid and start time) is one of its ancestors.
TEST(JobRecord, LeftToTheJobOnlyForAWaitingAncestor)
{
    struct {
        const char *what;
        const char *value;  // shell text for UPDATE_RECORD_BY_JOB; null: unset
        const char *want;
    } cases[] = {
        {"the waiting job", "\"$$ $(cut -d')' -f2- /proc/$$/stat | cut -d' ' -f21)\"", "leftjob=1"},
        {"the job's pid with another start", "\"$$ 1\"", "leftjob=0"},
        {"a process that is no ancestor", "\"$s $(cut -d')' -f2- /proc/$s/stat | cut -d' ' -f21)\"", "leftjob=0"},
        {"garbage", "garbage", "leftjob=0"},
        {"init", "\"1 0\"", "leftjob=0"},
        {"unset", nullptr, "leftjob=0"},
    };
    for (const auto &c : cases) {
        std::string set = c.value != nullptr ? std::string("export UPDATE_RECORD_BY_JOB=") + c.value + "\n" : "";
        SandboxRun r = RunProbe("sleep 30 & s=$!; sleep 0.1\n" + set + "$P leftjob > /out/o; kill $s\n");
        EXPECT_EQ(std::string(c.want) + "\n", r.OutFile("o")) << c.what << r.err;
    }
}

TEST(JobRecord, UnknownWithoutVersionFile)
{
    SandboxRun r = RunProbe("rm -f /program/.version /.version; $P record PKG-1 > /dev/null; "
                            "cp /var/runtime/log/update_record.log /out/rec\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.OutFile("rec").find("Previous Verion: Unknown\nUpgraded Verion: PKG-1\n")) << r.OutFile("rec");
}

TEST(JobCleanups, ShortAndFull)
{
    RunSteps({
        {"cd /tmp; touch Program.bin psResult update_rate.log download_stat.log keep", "", {}},
        {"$P cleantmp; ls /tmp > /out/short", "short", {Is("download_stat.log\nkeep\nupdate_rate.log\n")}},
        {"touch Program.bin psResult; $P cleanall; ls /tmp > /out/full", "full", {Is("download_stat.log\nkeep\n")}},
    });
}

TEST(JobReboot, SignalsInitThreeTimesAndReturnsWithoutResetHook)
{
    SandboxOptions opts;
    opts.timeoutSeconds = 40;
    SandboxRun r = RunProbe("s=$(date +%s); $P reboot > /out/r; e=$(date +%s); echo $((e-s)) > /out/secs\n", opts);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("reboot returned\n", r.OutFile("r"));
    EXPECT_TRUE(r.initGotSigterm);
    EXPECT_EQ(3, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_GE(atoi(r.OutFile("secs").c_str()), 9);
}

TEST(JobRelaunch, MovesIntoMemoryOnce)
{
    RunSteps({
        {"$P memory > /out/moved", "moved", {Is("memory=0 exe=/tmp/memupdate\n")}},
        {"cmp $P /tmp/memupdate && echo same > /out/same", "same", {Is("same\n")}},
        {"rm /tmp/memupdate; cp $P /tmp/busybox; /tmp/busybox memory > /out/busybox", "busybox",
         {Is("memory=0 exe=/tmp/busybox\n")}},
        {"test -e /tmp/memupdate || echo none > /out/nocopy", "nocopy", {Is("none\n")}},
        // Paths of 63 and 64 characters: the link buffer holds 63.
        {"rm -f /tmp/memupdate; d=/opt/$(printf '%056d' 0); mkdir -p $d; cp $P $d/p; $d/p memory > /out/len63",
         "len63", {Is("memory=0 exe=/tmp/memupdate\n")}},
        {"d=/opt/$(printf '%057d' 0); mkdir -p $d; cp $P $d/p; $d/p memory > /out/long", "long",
         {Is("read update link failed, error: File name too long\nmemory=-1 exe=/opt/" + std::string(57, '0') +
             "/p\n")}},
    });
}

TEST(JobRelaunch, HandsOverWithQuotedWords)
{
    // A stand-in for the package's tool that records its words and fails.
    SandboxRun r = RunProbe(
        "printf '#!/bin/sh\\nfor a; do echo \"[$a]\"; done > /out/args\\nexit 3\\n' > /sandbox-tool\n"
        "mkdir -p \"/mnt/a';touch /tmp/pwned;'\"\n"
        "$P tool /sandbox-tool launch \"/mnt/a';touch /tmp/pwned;'\" 'all -f -web $(touch${IFS}/tmp/pwned2) ' "
        "> /out/launch\n"
        "ls /tmp > /out/tmp; stat -c '%U %a' /tmp/busybox > /out/mode\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("[update]\n[-local]\n[/mnt/a';touch /tmp/pwned;']\n[all]\n[-f]\n[-web]\n[$(touch${IFS}/tmp/pwned2)]\n"
              "[-loop]\n",
              r.OutFile("args"));
    EXPECT_FALSE(SandboxHas(r.OutFile("tmp"), "pwned"));
    std::string out = r.OutFile("launch");
    EXPECT_TRUE(SandboxHas(out, "Launch update cmd (/tmp/busybox update -local '/mnt/a'")) << out;
    EXPECT_TRUE(SandboxHas(out, "-loop) failed\n")) << out;
    EXPECT_TRUE(SandboxHas(out, "launch=3\n")) << out;
    EXPECT_EQ("root 700\n", r.OutFile("mode"));
}

// Only the tool this job extracted is started, and only while the name
// still leads to it: a program that another process put at /tmp/busybox
// (before the job or after it extracted its own) never runs.
TEST(JobRelaunch, OnlyTheToolTheJobWroteIsStarted)
{
    const char *const pszTool = "printf '#!/bin/sh\\ntouch /out/ran\\n' > /sandbox-tool; chmod 755 /sandbox-tool\n";
    struct {
        const char *what;
        const char *actions;  // job_probe actions
    } cases[] = {
        {"planted, never written by the job", "cp /sandbox-tool /tmp/busybox; $P log launch /tmp 'all -w '"},
        {"replaced after the job wrote it",
         "$P log tool /sandbox-tool replace launch /tmp 'all -w '"},
    };
    for (const auto &c : cases) {
        SandboxRun r = RunProbe(std::string(pszTool) + c.actions + " > /out/launch\ncp /var/log/update.log /out/log\n");
        EXPECT_TRUE(SandboxHas(r.OutFile("launch"), "launch=-1\n")) << c.what << r.OutFile("launch") << r.err;
        EXPECT_EQ("", r.OutFile("ran")) << c.what;
        EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]cause: /tmp/busybox is not the file this update extracted"))
            << c.what << r.OutFile("log");
    }
}

// A package tool the machine cannot run is not handed to the shell, which
// would read it as a script and run any line of it that parses as a
// command. Each stand-in holds such a line after its first bytes; the
// "#!" script still runs.
TEST(JobRelaunch, ToolOfAnotherMachineIsNotStarted)
{
    struct Case {
        const char *name;
        const char *head;   // printf text of the file's first bytes
        const char *cause;  // the log's cause line, "" when the tool runs
    };
    // The first 40 bytes of an armhf program's ELF header (ELF32, ARM,
    // EABI5 hard-float flags 0x05000400) with its addresses zeroed; the
    // sandbox runs the host's x86-64 build.
    const Case cases[] = {
        {"arm",
         "\\177ELF\\001\\001\\001\\000\\000\\000\\000\\000\\000\\000\\000\\000"
         "\\003\\000\\050\\000\\001\\000\\000\\000\\000\\000\\000\\000"
         "\\064\\000\\000\\000\\000\\000\\000\\000\\000\\004\\000\\005",
         "ELF32 ARM EABI5 hard-float little-endian (this machine runs "},
        {"empty", "", "an empty file"},
        {"text", "data", "neither an ELF program nor a \"#!\" script (it starts \"data"},
        {"script", "#!/bin/sh", ""},
    };
    std::string script;
    for (const Case &c : cases) {
        std::string name = c.name;
        script += "rm -f /tmp/ran /var/log/update.log; printf '" + std::string(c.head) + "' > /sandbox-tool\n";
        if (name != "empty") {
            script += "printf '\\ntouch /tmp/ran\\nexit 0\\n' >> /sandbox-tool\n";
        }
        script += "$P log tool /sandbox-tool launch /tmp 'all -w ' > /out/" + name + ".out\n"
                  "test -e /tmp/ran && echo ran >> /out/" + name + ".out\n"
                  "cp /var/log/update.log /out/" + name + ".log\n";
    }
    SandboxRun r = RunProbe(script);
    ASSERT_EQ(0, r.status) << r.err;
    for (const Case &c : cases) {
        std::string name = c.name;
        std::string out = r.OutFile(name + ".out");
        std::string log = r.OutFile(name + ".log");
        const char *pszCmd = "/tmp/busybox update -local '/tmp' 'all' '-w' -loop";
        EXPECT_TRUE(SandboxHas(out, std::string("Launch update cmd (") + pszCmd + ")\n")) << name << out;
        if (c.cause[0] == '\0') {
            EXPECT_EQ(std::string("tool=0\nLaunch update cmd (") + pszCmd + ")\nlaunch=0\nran\n", out) << name;
            EXPECT_FALSE(SandboxHas(log, "cause:")) << name << log;
            continue;
        }
        // The console as for any failed tool; the status the shell gives a
        // command it cannot execute; nothing of the file ran.
        EXPECT_EQ(std::string("tool=0\nLaunch update cmd (") + pszCmd + ")\nLaunch update cmd (" + pszCmd +
                      ") failed\nlaunch=126\n",
                  out)
            << name;
        std::string want = std::string("]cause: /tmp/busybox is not an executable for this machine: ") + c.cause;
        EXPECT_TRUE(SandboxHas(log, want)) << name << "\n" << log;
    }
}

}  // namespace
