// The download loads libcurl when it needs it; without the library the job
// fails with a clear line instead of the tool not starting at all.
#include <gtest/gtest.h>

#include <string>

#include "sandbox/sandbox.h"

namespace {

TEST(CurlLoad, MissingLibraryFailsTheDownloadOnly)
{
    SandboxRun r = RunInSandbox(
        "rm -f /lib/x86_64-linux-gnu/libcurl.so.4\n"
        "update -help > /dev/null; echo help=$?\n"
        "update -httpget http://127.0.0.1:8080/Program.bin all -check 2>&1; echo status=$?\n");
    EXPECT_NE(std::string::npos, r.out.find("help=0\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("load libcurl.so.4 failed: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("load or update failed!err:")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("status=0\n")) << r.out;
    EXPECT_FALSE(r.initGotSigterm);
}

}  // namespace
