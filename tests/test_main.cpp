// The main of the test programs.
//
// The program's own result decides how CTest reports a test, never text in
// its output: a test that skips itself ends the program with
// TEST_SKIP_STATUS (CTest's SKIP_RETURN_CODE), and a failing test fails
// even when its message repeats another program's "[  SKIPPED ]" lines. A
// test that skips itself says why; one that does not is a failure.
//
// With TEST_PROGRAM_NAMES (the sandbox's test program, which its guest
// cases also run as /usr/bin/pkg_guest_tests) the program runs only under
// one of those names and with GoogleTest's flags alone. A copy of it taken
// for a tool (a tool's /tmp/busybox made from /proc/self/exe, started as
// "/tmp/busybox flash_eraseall /dev/mtd4") exits 127 instead of running the
// whole suite in its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifndef TEST_SKIP_STATUS
#error "TEST_SKIP_STATUS: the tests' SKIP_RETURN_CODE (tests/CMakeLists.txt)"
#endif
#define TEST_NOT_A_TOOL_STATUS 127

namespace {

#ifdef TEST_PROGRAM_NAMES
bool StartedAsItself(int argc, char **argv)
{
    if (argc < 2) {
        return false;
    }
    const char *pszSlash = strrchr(argv[0], '/');
    std::string name = (pszSlash != nullptr) ? pszSlash + 1 : argv[0];
    std::string names = std::string(" ") + TEST_PROGRAM_NAMES + " ";
    if (name.empty() || names.find(" " + name + " ") == std::string::npos) {
        return false;
    }
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--gtest_", 8) != 0) {
            return false;
        }
    }
    return true;
}
#endif

bool HasSkipReason(const testing::TestResult &stResult)
{
    for (int p = 0; p < stResult.total_part_count(); p++) {
        const testing::TestPartResult &stPart = stResult.GetTestPartResult(p);
        if (stPart.skipped() && stPart.message()[0] != '\0') {
            return true;
        }
    }
    return false;
}

// The tests that skipped themselves without a word of why.
int SkipsWithoutReason()
{
    int iCount = 0;
    const testing::UnitTest *pstUnit = testing::UnitTest::GetInstance();
    for (int s = 0; s < pstUnit->total_test_suite_count(); s++) {
        const testing::TestSuite *pstSuite = pstUnit->GetTestSuite(s);
        for (int t = 0; t < pstSuite->total_test_count(); t++) {
            const testing::TestInfo *pstInfo = pstSuite->GetTestInfo(t);
            const testing::TestResult *pstResult = pstInfo->result();
            if (!pstInfo->should_run() || !pstResult->Skipped()) {
                continue;
            }
            // A skip in the suite's set-up is the suite's own result.
            bool bReason = HasSkipReason(*pstResult) || HasSkipReason(pstSuite->ad_hoc_test_result());
            if (!bReason) {
                fprintf(stderr, "%s.%s skipped itself without saying why: GTEST_SKIP() << \"reason\"\n",
                        pstSuite->name(), pstInfo->name());
                iCount++;
            }
        }
    }
    return iCount;
}

}  // namespace

int main(int argc, char **argv)
{
#ifdef TEST_PROGRAM_NAMES
    if (!StartedAsItself(argc, argv)) {
        fprintf(stderr,
                "%s: this is a test program (" TEST_PROGRAM_NAMES "), not a tool: it runs only by its own name "
                "and with GoogleTest's flags alone (ctest, or --gtest_filter=...)\n",
                argc > 0 ? argv[0] : "?");
        return TEST_NOT_A_TOOL_STATUS;
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    int iRet = RUN_ALL_TESTS();
    if (SkipsWithoutReason() != 0) {
        return 1;
    }
    const testing::UnitTest *pstUnit = testing::UnitTest::GetInstance();
    int iRun = pstUnit->test_to_run_count();
    if (iRet == 0 && iRun > 0 && pstUnit->skipped_test_count() == iRun) {
        return TEST_SKIP_STATUS;
    }
    return iRet;
}
