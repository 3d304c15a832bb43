// A package whose tool is built for another board: the job refuses it
// before it stops, erases or starts anything, on every road to the
// hand-over.
#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "sandbox/board_note_fixture.h"
#include "sandbox/job_fixture.h"

namespace {

SandboxRun RunJob(const std::string &pkg, const std::string &version, const std::string &cmd)
{
    SandboxOptions opts;
    opts.timeoutSeconds = 60;
    opts.files.push_back({pkg, "/mnt/pkg/Program.bin"});
    opts.files.push_back({version, "/program/.version"});
    return RunInSandbox(cmd + " > /out/console 2>&1\necho $? > /out/rc\n"
                              "cp /var/log/update.log /out/log 2>/dev/null\nexit 0\n",
                        opts);
}

class JobToolBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pack.Ok());
        // An eMMC tool: fwpack checks its images by size alone, so the
        // package builds (a NOR board would take the stand-in images at
        // flash offset 0 as the boot loader's).
        m_other = (UPDATE_PROFILE_KEY == 15) ? 9u : 15u;
        job::PackageParams params;
        params.tool = ToolOfProfile(m_pack.Dir(), m_other);
        ASSERT_FALSE(params.tool.empty()) << "no board note in " << BuildPath("update");
        m_pkg = m_pack.Build("other-board.bin", params);
        ASSERT_FALSE(m_pkg.empty()) << "fwpack build failed";
        m_version = job::VersionFile(m_pack.Dir());
    }
    std::string Refusal() const
    {
        return "update tool update is built for board profile " + std::to_string(m_other) +
               ", layout 17; this device is profile " + std::to_string(UPDATE_PROFILE_KEY) +
               ", layout 17: not handed over, nothing written.\n";
    }
    job::Packager m_pack;
    uint32_t m_other = 0;
    std::string m_pkg;
    std::string m_version;
};

TEST_F(JobToolBoard, RefusedBeforeTheServicesStopAndTheToolStarts)
{
    struct Case {
        const char *what;
        const char *cmd;
        const char *rc;
        const char *end;    // the job's last word
        bool bReboot;
    } cases[] = {
        {"installing run", "update -local /mnt/pkg all", "242\n", "Update failed. System reboot soon...", true},
        {"check-only run", "update -local /mnt/pkg all -check", "242\n", "load or update failed!err:-14", false},
    };
    for (const Case &c : cases) {
        SandboxRun r = RunJob(m_pkg, m_version, c.cmd);
        std::string console = r.OutFile("console");
        std::string log = r.OutFile("log");
        EXPECT_EQ(c.rc, r.OutFile("rc")) << c.what << "\n" << console << r.err;
        EXPECT_TRUE(SandboxHas(console, Refusal())) << c.what << "\n" << console;
        EXPECT_TRUE(SandboxHas(console, "update failed! please try again!, ulRet=-14\n")) << c.what;
        EXPECT_TRUE(SandboxHas(console, c.end)) << c.what << "\n" << console;
        EXPECT_TRUE(SandboxHas(log, "cause: the package's tool update carries board profile " +
                                        std::to_string(m_other) + ", layout 17 in its note"))
            << c.what << "\n" << log;
        EXPECT_FALSE(SandboxHas(console, "Launch update cmd")) << c.what;
        // The garbage collectors and services are stopped only for an
        // install that goes ahead.
        EXPECT_FALSE(SandboxHas(log, "killall")) << c.what << "\n" << log;
        EXPECT_EQ(c.bReboot, r.initGotSigterm) << c.what;
    }
}

// A command line with a word this tool does not know goes to the package's
// tool whole: the start checks the extracted file the same way.
TEST_F(JobToolBoard, RelocationRefusesTheExtractedTool)
{
    SandboxRun r = RunJob(m_pkg, m_version, "update -local /mnt/pkg all -web");
    std::string console = r.OutFile("console");
    EXPECT_EQ("242\n", r.OutFile("rc")) << console << r.err;
    EXPECT_TRUE(SandboxHas(console, "update tool /tmp/busybox is built for board profile " +
                                        std::to_string(m_other)))
        << console;
    EXPECT_TRUE(SandboxHas(console, "cause: the package's tool /tmp/busybox carries board profile")) << console;
    EXPECT_FALSE(SandboxHas(console, "Start update process: /tmp/busybox")) << console;
}

}  // namespace
