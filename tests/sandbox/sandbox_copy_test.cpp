#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sandbox/sandbox.h"

namespace {

std::string Read(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A file copied in over a link of the root (every applet is a link to
// /bin/busybox) replaces the link inside the sandbox; the file the link
// points to outside stays as it was. The link here points into a scratch
// directory, so a regression cannot harm the host.
TEST(SandboxCopy, ReplacesLinksInsteadOfWritingThroughThem)
{
    std::string dir = SandboxScratchDir();
    std::ofstream(dir + "/target") << "host file\n";
    std::ofstream(dir + "/new") << "guest file\n";
    ASSERT_EQ(0, symlink((dir + "/target").c_str(), (dir + "/link").c_str()));
    SandboxOptions opts;
    opts.files.push_back({dir + "/link", "/usr/bin/probe-link"});
    opts.files.push_back({dir + "/new", "/usr/bin/probe-link"});
    SandboxRun r = RunInSandbox("cat /usr/bin/probe-link; test -L /usr/bin/probe-link || echo plain\n", opts);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("guest file\nplain\n", r.out);
    EXPECT_EQ("host file\n", Read(dir + "/target"));
}

}  // namespace
