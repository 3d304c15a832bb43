#include "base/status.h"
#include "update/watch.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <functional>
#include <vector>

namespace {

// Drives the watch loop poll by poll: the step function plays the worker
// between two polls and sees how many pauses have passed.
struct FakeClock {
    int iPolls = 0;
    unsigned int uLastMs = 0;
    std::function<void(int)> fnStep;
    long long llFileSize = -1;  // the package file as the loop sees it
};

long long FakeSize(void *pCtx)
{
    return static_cast<FakeClock *>(pCtx)->llFileSize;
}

void FakeSleep(void *pCtx, unsigned int uMs)
{
    auto *pstClock = static_cast<FakeClock *>(pCtx);
    pstClock->uLastMs = uMs;
    pstClock->iPolls++;
    if (pstClock->fnStep) {
        pstClock->fnStep(pstClock->iPolls);
    }
}

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override { UPDATE_ClearStatus(); }
    void TearDown() override { UPDATE_ClearStatus(); }

    int Watch(std::function<void(int)> fnStep)
    {
        m_stClock.fnStep = std::move(fnStep);
        UPDATE_WATCH_CLOCK_S stClock = {FakeSleep, &m_stClock, 1000, FakeSize};
        return UPDATE_WatchProgressWith(&stClock);
    }
    FakeClock m_stClock;
};

TEST_F(WatchTest, StallAfter601PollsWithoutNewBest)
{
    g_stUpdateStatus.iRate = 20;
    CaptureStdout();
    EXPECT_EQ(-10, Watch(nullptr));
    // No log is open here, so the cause line comes to the console; with no
    // file and no download the count is 0.
    EXPECT_EQ("Begin to start watch!\ncause: no byte and no new percent for 601 s; "
              "0 of an unknown number of bytes received\n",
              GetCapturedStdout());
    // The first poll sees 20 as a new best; then 601 polls without one.
    EXPECT_EQ(602, m_stClock.iPolls);
    EXPECT_EQ(1000u, m_stClock.uLastMs);
}

TEST_F(WatchTest, NewBestRestartsTheCount)
{
    EXPECT_EQ(-10, Watch([](int iPoll) {
        if (iPoll == 500) {
            g_stUpdateStatus.iRate = 60;
        }
    }));
    // 500 idle polls, the new best at poll 501, then 601 more.
    EXPECT_EQ(500 + 1 + 601, m_stClock.iPolls);
}

TEST_F(WatchTest, FallingPercentIsNoProgress)
{
    g_stUpdateStatus.iRate = 50;
    EXPECT_EQ(-10, Watch([](int iPoll) {
        if (iPoll == 10) {
            g_stUpdateStatus.iRate = 40;
        }
    }));
    EXPECT_EQ(602, m_stClock.iPolls);
}

TEST_F(WatchTest, EndsOnHundredDoneOrError)
{
    struct Case {
        const char *pszName;
        std::function<void()> fnFinish;
        int iExpect;
        const char *pszOut;
    };
    const std::vector<Case> astCases = {
        {"rate 100", [] { g_stUpdateStatus.iRate = 100; }, 0, ""},
        {"done flag with rate 0", [] { g_stUpdateStatus.iDone = 1; }, 0, ""},
        {"error code", [] { g_stUpdateStatus.iErrCode = -9; }, -9, "err:-9!\n"},
        {"error wins over done",
         [] {
             g_stUpdateStatus.iDone = 1;
             g_stUpdateStatus.iErrCode = -12;
         },
         -12, "err:-12!\n"},
        {"rate 99 goes on", [] { g_stUpdateStatus.iRate = 99; }, -10,
         "cause: no byte and no new percent for 601 s; 0 of an unknown number of bytes received\n"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pszName);
        UPDATE_ClearStatus();
        CaptureStdout();
        int iRet = Watch([&](int iPoll) {
            if (iPoll == 3) {
                stCase.fnFinish();
            }
        });
        std::string out = GetCapturedStdout();
        EXPECT_EQ(stCase.iExpect, iRet);
        EXPECT_EQ(std::string("Begin to start watch!\n") + stCase.pszOut, out);
        if (stCase.iExpect != -10) {
            EXPECT_EQ(3, m_stClock.iPolls);
        }
        m_stClock.iPolls = 0;
    }
}

// A transfer that brings bytes is never stalled, whatever the percent does:
// TFTP and FTP publish none, and the file is all the loop can see.
TEST_F(WatchTest, GrowingPackageFileIsProgress)
{
    CaptureStdout();
    // 3000 polls (50 minutes) of a file growing by 100 bytes a second, with
    // the percent at 0, then the transfer stops.
    EXPECT_EQ(-10, Watch([this](int iPoll) {
        if (iPoll <= 3000) {
            m_stClock.llFileSize = 100LL * iPoll;
        }
    }));
    // The last growth is seen at poll 3001; 601 polls follow.
    EXPECT_EQ(3001 + 601, m_stClock.iPolls);
    EXPECT_EQ("Begin to start watch!\ncause: no byte and no new percent for 601 s; "
              "300000 of an unknown number of bytes received\n",
              GetCapturedStdout());
}

// A file that shrinks or stays is no progress; one that appears is.
TEST_F(WatchTest, OnlyGrowthCounts)
{
    m_stClock.llFileSize = 5000;
    CaptureStdout();
    EXPECT_EQ(-10, Watch([this](int iPoll) {
        if (iPoll == 100) {
            m_stClock.llFileSize = 10;  // replaced by a shorter file
        }
        if (iPoll == 200) {
            m_stClock.llFileSize = -1;  // removed
        }
        if (iPoll == 300) {
            m_stClock.llFileSize = 0;  // created anew
        }
    }));
    // 0 after -1 is growth, seen at poll 301; 601 polls follow.
    EXPECT_EQ(301 + 601, m_stClock.iPolls);
    GetCapturedStdout();
}

// The cause of a stall during an HTTP download gives the bytes on disk and
// the whole size: what earlier passes brought plus the last pass's total.
TEST_F(WatchTest, StallCauseCountsTheWholePackage)
{
    m_stClock.llFileSize = 1048576;
    g_stDownloadStat.dOnDisk = 1048576;
    g_stDownloadStat.dTotal = 951424;
    g_stDownloadStat.dNow = 0;
    CaptureStdout();
    EXPECT_EQ(-10, Watch(nullptr));
    EXPECT_EQ("Begin to start watch!\ncause: no byte and no new percent for 601 s; "
              "1048576 of 2000000 bytes received\n",
              GetCapturedStdout());
}

// The download's percent is the whole package's, so a resumed pass, which
// the library counts from 0 again, never makes it fall back.
TEST(DownloadBlend, PackagePercentAcrossResumes)
{
    struct {
        double dOnDisk, dTotal, dNow;
        uint32_t ulLast, ulWant;
    } cases[] = {
        {0, 1000, 250, 0, 25},        // the first pass: the library's own percent
        {0, 0, 0, 7, 0},              // no total yet in the first pass: 0
        {600, 400, 0, 60, 60},        // a resume after 60 %: still 60
        {600, 400, 200, 60, 80},      // (600 + 200) * 100 / (600 + 400)
        {600, 400, 400, 99, 100},
        {600, 0, 0, 60, 60},          // resumed, no total yet: the last percent stands
        {1995000, 5000, 2500, 99, 99},  // a stall in the last 5000 bytes
        {3221225472.0, 1073741824.0, 536870912.0, 75, 87},  // 3.5 of 4 GiB
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ulWant, UPDATE_PackagePercent(c.dOnDisk, c.dTotal, c.dNow, c.ulLast))
            << c.dOnDisk << " + " << c.dNow << " of " << c.dOnDisk << " + " << c.dTotal;
    }
}

TEST(DownloadBlend, ParseBlendAndPercent)
{
    uint32_t ulStat = 9;
    uint32_t ulRate = 9;
    ASSERT_EQ(0, UPDATE_ParseDownloadStat("Stat:0,DownladRate:60", &ulStat, &ulRate));
    EXPECT_EQ(0u, ulStat);
    EXPECT_EQ(60u, ulRate);
    EXPECT_EQ(-1, UPDATE_ParseDownloadStat("", &ulStat, &ulRate));
    EXPECT_EQ(-1, UPDATE_ParseDownloadStat("Stat:0", &ulStat, &ulRate));
    EXPECT_EQ(-1, UPDATE_ParseDownloadStat("Stat:0,DownloadRate:5", &ulStat, &ulRate));

    EXPECT_EQ(40, UPDATE_BlendRate(20, 0, 60));
    EXPECT_EQ(99, UPDATE_BlendRate(99, 0, 100));
    EXPECT_EQ(100, UPDATE_BlendRate(100, 0, 100));
    EXPECT_EQ(50, UPDATE_BlendRate(0, 1, 100));
    EXPECT_EQ(UPDATE_RATE_FAILED, UPDATE_BlendRate(60, 2, 100));
    EXPECT_EQ(UPDATE_RATE_FAILED, UPDATE_BlendRate(60, 4, 0));

    EXPECT_EQ(0u, UPDATE_DownloadPercent(0, 500));
    EXPECT_EQ(0u, UPDATE_DownloadPercent(1000, 0));
    EXPECT_EQ(33u, UPDATE_DownloadPercent(3000, 1000));
    EXPECT_EQ(99u, UPDATE_DownloadPercent(1000, 999.9));
    EXPECT_EQ(100u, UPDATE_DownloadPercent(1000, 1000));
    EXPECT_EQ(100u, UPDATE_DownloadPercent(1, 1e30));
}

// Real package sizes, worked out by hand. Each value fails a computation in
// 32-bit integers, where now * 100 wraps past 2^32 = 4294967296 (about 43 MB
// downloaded) and a size past 4 GiB loses its top bits.
TEST(StatusDownload, PercentOfRealPackageSizes)
{
    struct {
        double dTotal, dNow;
        uint32_t ulWant;
    } cases[] = {
        // 90 MB package, half of it: 45000000 * 100 / 90000000 = 50.
        // 32 bits: 4500000000 - 4294967296 = 205032704; / 90000000 = 2.
        {90000000.0, 45000000.0, 50},
        // 300 MiB = 314572800, half = 157286400: 15728640000 / 314572800 = 50.
        // 32 bits: 15728640000 - 3 * 4294967296 = 2843738112; / 314572800 = 9.
        {314572800.0, 157286400.0, 50},
        // 700 MiB = 734003200, 699 MiB = 732954624 done:
        // 73295462400 / 734003200 = 99.857, so 99 (never 100 before the end).
        // 32 bits: 73295462400 - 17 * 4294967296 = 281018368; / 734003200 = 0.
        {734003200.0, 732954624.0, 99},
        // 5 GiB = 5368709120, 4.5 GiB = 4831838208 done: 9 * 2^29 * 100 /
        // (10 * 2^29) = 90. 32 bits: the sizes become 2^29 of 2^30, and
        // 2^29 * 100 = 53687091200 - 12 * 4294967296 = 2147483648; / 2^30 = 2.
        {5368709120.0, 4831838208.0, 90},
        // 4 GiB + 100 MiB = 4399824896, 4 GiB = 4294967296 done:
        // 429496729600 / 4399824896 = 97.6 (97 * 4399824896 = 426783014912,
        // 2713714688 left over), so 97. 32 bits: 4 GiB done reads as 0.
        {4399824896.0, 4294967296.0, 97},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.ulWant, UPDATE_DownloadPercent(c.dTotal, c.dNow)) << c.dNow << " of " << c.dTotal;
    }
}

TEST(StatusRecord, DoneAndClear)
{
    UPDATE_ClearStatus();
    g_stUpdateStatus.iRate = 40;
    g_stDownloadStat.Stat = 4;
    g_stDownloadStat.szUrl[0] = 'h';
    UPDATE_SetDone();
    EXPECT_EQ(1, g_stUpdateStatus.iDone);
    EXPECT_EQ(0, g_stUpdateStatus.iRate);
    EXPECT_EQ(0, g_stUpdateStatus.iErrCode);
    UPDATE_ClearStatus();
    EXPECT_EQ(0, g_stUpdateStatus.iDone);
    EXPECT_EQ(0u, g_stDownloadStat.Stat);
    EXPECT_EQ('\0', g_stDownloadStat.szUrl[0]);
}

}  // namespace
