// The causes the boot-environment refresh logs under its fixed console
// lines: the partition and the errno text of the call that failed.
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

SandboxRun RunEnv(const std::string &body)
{
    SandboxOptions o;
    o.timeoutSeconds = 60;
    SandboxAddProgram(o, BuildPath("tests/flash_prog"), "/usr/bin/flash_prog");
    return RunInSandbox("echo V100 > /tmp/rev\n" + body + "cp /var/log/update.log /out/log\n", o);
}

// Each message stays as it was on the console; the log has it with its
// cause on the next line.
TEST(EnvCauseSandbox, OpenFailuresNameThePartitionAndTheError)
{
    struct {
        const char *what;
        const char *setup;
        const char *message;
        const char *cause;
    } cases[] = {
        {"no environment partition", "rm -f /dev/mtd2 /dev/mtd7\n", "Failed to open /dev/mtd2\n",
         "cause: cannot open /dev/mtd2: No such file or directory\n"},
        {"no backup partition", "rm -f /dev/mtd7; head -c 1048576 /dev/zero | tr '\\0' e > /dev/mtd2\n",
         "BakEnv Failed to read flash\n", "cause: cannot open /dev/mtd7: No such file or directory\n"},
        {"backup not writable", "head -c 1048576 /dev/zero | tr '\\0' e > /dev/mtd2; "
                                "mkdir -p /dev/mtd7\n",
         "BakEnv Failed to read flash\n", "cause: cannot open /dev/mtd7: Is a directory\n"},
    };
    for (const auto &c : cases) {
        SandboxRun r = RunEnv(std::string(c.setup) + "flash_prog update-env V1.22.15\n");
        ASSERT_EQ(0, r.status) << c.what << ": " << r.err;
        EXPECT_TRUE(SandboxHas(r.out, std::string(c.message) + "result=-1\n")) << c.what << ": " << r.out;
        EXPECT_FALSE(SandboxHas(r.out, "cause:")) << c.what << ": the console is as before: " << r.out;
        std::string log = r.OutFile("log");
        size_t at = log.find(c.message);
        ASSERT_NE(std::string::npos, at) << c.what << ": " << log;
        size_t next = log.find('\n', at) + 1;
        size_t end = log.find('\n', next);
        std::string nextLine = log.substr(next, end == std::string::npos ? std::string::npos : end - next + 1);
        EXPECT_TRUE(SandboxHas(nextLine, c.cause)) << c.what << ": " << log;
    }
}

}  // namespace
