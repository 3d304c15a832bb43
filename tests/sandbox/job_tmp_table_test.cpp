// The job's fixed names in /tmp and /var/tmp against another local user.
// For each kind of thing a second uid can leave at a name (a link to a
// root file, a FIFO, a file of its own, a program, a folder), that thing is
// put at every name before each of a set of runs: a check-only job, the
// install step of an encrypted package without its tool (decryption,
// language and customisation files, the applets from /tmp/busybox; run by
// the installer itself, since the sandbox has no flash for a whole job to
// reach its steps), a job that hands over to the package's own tool, an
// HTTP download and a debug-mode TFTP load. Every run must end on its own,
// leave the root files the links point to as they were, run none of the
// planted programs, and make each of its files itself, as root's regular
// file that no other user can write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sandbox/job_fixture.h"
#include "sandbox/oem_fixture.h"
#include "sandbox/package_guest.h"

namespace {

// Every fixed name the jobs use, but /var/cmdtmp, which is under /var
// (writable by root alone).
const char *const NAMES =
    "/tmp/Program.bin /tmp/memupdate /tmp/busybox /tmp/psResult /tmp/update_job /tmp/update_job.new "
    "/tmp/download_stat.log /tmp/update_rate.log /tmp/custom.zip /tmp/oem /tmp/cfginfo.txt /tmp/bootlogo_non.gz "
    "/tmp/res_compress.tar.gz /tmp/lnAll.bin /tmp/lnActivex.bin /tmp/update /tmp/reboot /tmp/uImage "
    "/var/tmp/update_keyfac /var/tmp/update_verdict /var/tmp/update_verdict.new";

// Run as uid 1000: puts the kind ($1) at every name. A link points at the
// root file /victim/N; at /tmp/oem, where the job unpacks, at a root
// folder. A folder holds such a link, and /tmp/oem the names the job
// writes there.
const char *const PLANT =
    "#!/bin/sh\n"
    "kind=$1; shift; i=0\n"
    "for n; do\n"
    "  i=$((i + 1)); t=/victim/$i; [ $n = /tmp/oem ] && t=/victimdir\n"
    "  case $kind in\n"
    "  link) ln -s $t $n ;;\n"
    "  fifo) mkfifo -m 666 $n ;;\n"
    "  file) echo user > $n; chmod 666 $n ;;\n"
    "  program) printf '#!/bin/sh\\ntouch /out/ran.%s\\n' $i > $n; chmod 777 $n ;;\n"
    "  folder) mkdir -m 777 $n; ln -s $t $n/x\n"
    "    if [ $n = /tmp/oem ]; then\n"
    "      for f in manuinfoTmp.txt manuinfo.txt cfginfo.txt; do ln -s /victim/1 $n/$f; done\n"
    "    fi ;;\n"
    "  esac\n"
    "done\n";

// cfgfeeder and flash_tool of the board: record what they were given and
// how the file stands.
const char *const RECORDER =
    "#!/bin/sh\n"
    "for a; do [ -e \"$a\" ] && stat -c '%n %U %a %F' \"$a\" >> /out/fed; done\n"
    "exit 0\n";

int CountOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Whether the lines of `stat -c '%n %U %a %F ...'` show the file (its path and
// a blank, then optionally its mode) as root's regular file that neither
// group nor others may write.
bool RootsOwn(const std::string &lines, const std::string &what)
{
    std::string path = what.substr(0, what.find(' '));
    std::string mode = what.substr(what.find(' ') + 1);
    size_t at = lines.find(path + " root ");
    if (at == std::string::npos || (at > 0 && lines[at - 1] != '\n')) {
        return false;
    }
    std::string line = lines.substr(at, lines.find('\n', at) - at);
    unsigned uMode = 0;
    char szKind[32] = {0};
    if (sscanf(line.c_str() + path.size(), " root %o %31[a-z ]", &uMode, szKind) != 2) {
        return false;
    }
    std::string kind(szKind);
    kind.erase(kind.find_last_not_of(' ') + 1);
    return kind == "regular file" && (uMode & 022) == 0 &&
           (mode.empty() || line.find(" root " + mode + " ") != std::string::npos);
}

const char *const STANDIN =
    "#!/bin/sh\n"
    "stat -c '%n %U %a %F %i' /tmp/busybox /tmp/Program.bin /tmp/lnAll.bin /tmp/update_job > /out/handover.seen\n"
    "rm -f /tmp/Program.bin\n";

const char *const DEVCAP =
    "<?xml version=\"1.0\"?><DevCap><ACustomCfg SupportLanguage=\"3\"/><CurLanguage>1</CurLanguage></DevCap>";

class TmpTable : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pack.Ok()) << "fwpack keygen failed";
        std::string dir = m_pack.Dir();
        std::ofstream(dir + "/custom.zip", std::ios::binary)
            << oemtest::StoredZip({{"oem/", ""},
                                   {"oem/manuinfo.txt", "VENDOR:ACME\r\n"},
                                   {"oem/cfginfo.txt", "@@\r\nOEM_NAME:ACME\r\n$$\r\n"},
                                   {"oem/bootlogo_non.gz", "logo"},
                                   {"oem/res.zip", "res"}});
        job::PackageParams tool;
        m_tool = m_pack.Build("tool.bin", tool);
        // A stand-in for the package's tool: shows how the hand-over's files
        // stand when it starts, and takes the package as the tool does.
        tool.tool = oemtest::WriteFile(dir + "/standin", STANDIN);
        m_standin = m_pack.Build("standin.bin", tool);
        job::PackageParams notool;
        notool.withTool = false;
        notool.encrypt = "ECI";
        notool.extra = "image 10 = " + dir + "/custom.zip\n";
        m_notool = m_pack.Build("notool.bin", notool);
        ASSERT_FALSE(m_tool.empty() || m_standin.empty() || m_notool.empty()) << "fwpack build failed";
    }

    job::Packager m_pack;
    std::string m_tool;
    std::string m_standin;
    std::string m_notool;
};

TEST_P(TmpTable, NothingPlantedIsTakenFollowedOrRun)
{
    const std::string kind = GetParam();
    std::string dir = m_pack.Dir();
    SandboxOptions o;
    AddSelfToSandbox(&o);
    o.timeoutSeconds = 300;
    o.files.push_back({m_tool, "/mnt/tool/Program.bin"});
    o.files.push_back({m_standin, "/mnt/standin/Program.bin"});
    o.files.push_back({m_notool, "/mnt/notool/Program.bin"});
    o.files.push_back({m_tool, "/srv/www/Program.bin"});
    o.files.push_back({m_pack.PubKey(), "/.pub_key"});
    o.files.push_back({job::VersionFile(dir), "/program/.version"});
    o.files.push_back({oemtest::WriteFile(dir + "/devcap.xml", DEVCAP), "/var/devcap/devcap.xml"});
    o.files.push_back({oemtest::WriteFile(dir + "/plant", PLANT), "/sandbox/plant"});
    o.files.push_back({oemtest::WriteFile(dir + "/rec", RECORDER), "/sandbox/bin/cfgfeeder"});
    o.files.push_back({dir + "/rec", "/sandbox/bin/flash_tool"});

    // plant, then run NAME CMD...: puts the kind at every name as uid 1000,
    // runs the command (never longer than a minute), and keeps its exit
    // status, console and log, and what stands at the names after it.
    std::string script =
        "export PATH=/sandbox/bin:/usr/sbin:/usr/bin:/sbin:/bin; umask 022\n"
        "chmod 755 /sandbox/plant /sandbox/bin/*\n"
        "echo 'user:x:1000:1000::/:/bin/sh' >> /etc/passwd; echo 'user:x:1000:' >> /etc/group\n"
        // /var/tmp is open to every user on the device, as /tmp is.
        "chmod 1777 /var/tmp\n"
        "mkdir -p /victim /victimdir; echo victim > /victimdir/v\n"
        "i=0; for n in " + std::string(NAMES) + "; do i=$((i + 1)); echo victim $i > /victim/$i; done\n"
        "victims() { for f in /victim/* /victimdir/*; do echo \"$f $(stat -c '%s %a %U' $f) $(md5sum < $f)\"; done; }\n"
        "victims > /out/victims.before\n"
        "mkdir -p /srv/tftp; head -c 70000 /dev/urandom > /srv/tftp/uImage\n" +
        job::StartTftpd() + job::StartLighttpd() +
        "plant() {\n"
        "  rm -rf " + NAMES + "\n"
        "  su -s /bin/sh user -c \"/sandbox/plant " + kind + " " + NAMES + "\" || echo plant failed >> /out/errors\n"
        "  rm -f /var/log/update.log\n"
        "}\n"
        "run() {\n"
        "  name=$1; shift\n"
        "  timeout -s KILL 60 \"$@\" < /dev/null > /out/$name.console 2>&1\n"
        "  echo $? > /out/$name.rc\n"
        "  cp /var/log/update.log /out/$name.log 2>/dev/null\n"
        "  for n in " + NAMES + "; do [ -e $n ] && stat -c '%n %U %a %F' $n; done > /out/$name.left 2>/dev/null\n"
        "}\n"
        "plant; run check update -local /mnt/tool all -check\n"
        // The operator puts the package in place (the planted one goes
        // first); the installer runs the step with the real tool's applets.
        "plant; rm -rf /tmp/Program.bin; cp /mnt/notool/Program.bin /tmp/Program.bin\n"
        "run notool env PKG_GUEST=1 INST_TYPE=2 " PKG_GUEST_PROGRAM
        " --gtest_also_run_disabled_tests --gtest_filter=InstallGuest.DISABLED_LoopRun\n"
        "plant; run handover update -local /mnt/standin all -wait\n"
        "plant; run http update -httpget http://127.0.0.1:8080/Program.bin all -check\n"
        "plant; run debug update -tftp 127.0.0.1 uImage -debug\n"
        "victims > /out/victims.after\n"
        "ls /out > /out/list\n";
    SandboxRun r = RunInSandbox(script, o);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.OutFile("errors"));

    // No run hung (a FIFO holding an open) or was led astray.
    for (const char *name : {"check", "handover", "http"}) {
        EXPECT_EQ("0\n", r.OutFile(std::string(name) + ".rc")) << kind << " " << name << "\n"
                                                               << r.OutFile(std::string(name) + ".console")
                                                               << r.OutFile(std::string(name) + ".log");
    }
    for (const char *name : {"notool", "debug"}) {
        EXPECT_NE("137\n", r.OutFile(std::string(name) + ".rc")) << kind << " " << name << " hung";
    }
    // The install step decrypted with the job's own applets and went on to
    // the flash, which the sandbox does not have.
    std::string notool = r.OutFile("notool.console");
    EXPECT_EQ(5, CountOf(notool, " dec completed. ")) << kind << notool;  // the package has no boot loader
    EXPECT_TRUE(SandboxHas(notool, "update program......")) << kind << notool;
    // The package's tool started from the file the job extracted, on the
    // package the job copied into a file it made and linked for the step.
    std::string seen = r.OutFile("handover.seen");
    EXPECT_TRUE(SandboxHas(seen, "/tmp/busybox root 700 regular file ")) << kind << seen;
    EXPECT_TRUE(RootsOwn(seen, "/tmp/Program.bin 600")) << kind << seen;
    EXPECT_TRUE(RootsOwn(seen, "/tmp/lnAll.bin 600")) << kind << seen;
    EXPECT_TRUE(RootsOwn(seen, "/tmp/update_job 600")) << kind << seen;
    size_t at = seen.find("/tmp/Program.bin ");
    std::string ino = (at != std::string::npos) ? seen.substr(at, seen.find('\n', at) - at) : "";
    ino = ino.empty() ? "?" : ino.substr(ino.rfind(' '));
    EXPECT_TRUE(SandboxHas(seen, "/tmp/lnAll.bin root 600 regular file" + ino + "\n")) << kind << seen;
    // The debug job loaded its image into the file it made, then failed at
    // the flash.
    EXPECT_TRUE(SandboxHas(r.OutFile("debug.log"), "]loading done!\n")) << kind << r.OutFile("debug.log");

    // The root files and folder the links pointed at are as they were, and
    // no planted program ran.
    EXPECT_EQ(r.OutFile("victims.before"), r.OutFile("victims.after")) << kind;
    EXPECT_FALSE(SandboxHas(r.OutFile("list"), "ran.")) << kind << r.OutFile("list");

    // Whatever the board's tools were handed, the job made: root's regular
    // file that nobody else can write (what the job writes itself is for
    // root alone; the archive's own files keep their modes, in root's
    // folder or in /tmp as root's).
    std::string fed = r.OutFile("fed");
    for (const char *file : {"/tmp/oem/manuinfoTmp.txt 600", "/tmp/cfginfo.txt 600", "/tmp/res_compress.tar.gz 600",
                             "/tmp/oem/cfginfo.txt ", "/tmp/bootlogo_non.gz "}) {
        EXPECT_TRUE(RootsOwn(fed, file)) << kind << " " << file << "\n" << fed;
    }
    // What each run left at the names: its own files, as it made them, and
    // nothing of another user's (but at /tmp/update and /tmp/reboot, which
    // no job writes, and the names the install step alone does not claim).
    struct {
        const char *run;
        const char *line;
    } left[] = {
        {"check", "/tmp/memupdate root 700 regular file\n"},
        {"notool", "/tmp/busybox root 700 regular file\n"},
        {"notool", "/tmp/custom.zip root 600 regular file\n"},
        {"notool", "/tmp/oem root 700 directory\n"},
        {"notool", "/tmp/res_compress.tar.gz root 600 regular file\n"},
        {"handover", "/tmp/busybox root 700 regular file\n"},
        {"handover", "/tmp/update_rate.log root 644 regular file\n"},
        {"http", "/tmp/download_stat.log root 644 regular file\n"},
        {"debug", "/tmp/uImage root 600 regular file\n"},
    };
    EXPECT_TRUE(RootsOwn(r.OutFile("notool.left"), "/tmp/bootlogo_non.gz ")) << kind;
    for (const auto &l : left) {
        std::string have = r.OutFile(std::string(l.run) + ".left");
        EXPECT_TRUE(SandboxHas(have, l.line)) << kind << " " << l.run << ": " << l.line << "\n" << have;
    }
    EXPECT_FALSE(SandboxHas(r.OutFile("notool.left"), "/var/tmp/update_keyfac")) << kind;
    // The downloaded package stays after the check, root's and read-only to
    // everyone else.
    std::string http = r.OutFile("http.left");
    EXPECT_TRUE(SandboxHas(http, "/tmp/Program.bin root 6")) << kind << http;
    EXPECT_FALSE(SandboxHas(http, "/tmp/Program.bin root 66")) << kind << http;
    for (const char *name : {"check", "handover", "http", "debug"}) {
        std::string have = r.OutFile(std::string(name) + ".left");
        for (size_t pos = have.find(" user "); pos != std::string::npos; pos = have.find(" user ", pos + 1)) {
            size_t start = (have.rfind('\n', pos) == std::string::npos) ? 0 : have.rfind('\n', pos) + 1;
            std::string line = have.substr(start, have.find('\n', pos) - start);
            bool bNotOurs = line.rfind("/tmp/update ", 0) == 0 || line.rfind("/tmp/reboot ", 0) == 0 ||
                            (line.rfind("/tmp/uImage ", 0) == 0 && std::string(name) != "debug");
            EXPECT_TRUE(bNotOurs) << kind << " " << name << ": " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TmpTable, ::testing::Values("link", "fifo", "file", "program", "folder"),
                         [](const ::testing::TestParamInfo<const char *> &stInfo) {
                             return std::string(stInfo.param);
                         });

}  // namespace
