#include "fetch/bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "flash/write_plan.h"

namespace {

// Layout 17's partitions as the design note gives them: boot loader
// 0x180000, configuration 0x1000000, kernel 0xA00000, application 0x5C80000;
// no TV configuration.
TEST(FetchBounds, LargestPackageOfTheLayout)
{
    const unsigned long long ullExpected =
        0xA00000ull + 0x5C80000 + 0x180000 + 0x1000000 + 0x5C80000 /* the tool */ + 65536;
    EXPECT_EQ(ullExpected, FETCH_LayoutPackageLimit(PLAN_Layout(17)));
    EXPECT_EQ(0u, FETCH_LayoutPackageLimit(nullptr));
    PART_LAYOUT_S astEmpty[PART_LAYOUT_NUM] = {};
    EXPECT_EQ(0u, FETCH_LayoutPackageLimit(astEmpty));
    if (UPDATE_FETCH_MAX_PACKAGE == 0 && UPDATE_LAYOUT_KEY == 17) {
        EXPECT_EQ(ullExpected, FETCH_PackageLimit());
    }
}

// One sample a second of a pass's bytes from its first byte on.
struct Sample {
    long long t;
    uint64_t bytes;
};

// The second at which the watch gives up, or -1 when it never does.
long long FirstBreak(const FETCH_FLOOR_S &stFloor, const std::vector<Sample> &samples)
{
    FetchFloorWatch w;
    w.Start(stFloor, 1000, 0);
    for (const Sample &s : samples) {
        if (!w.Update(1000 + s.t, s.bytes)) {
            return s.t;
        }
    }
    return -1;
}

std::vector<Sample> Rate(long long from, long long to, uint64_t start, uint64_t perSecond, long long every = 1)
{
    std::vector<Sample> v;
    for (long long t = from; t <= to; t += every) {
        v.push_back({t, start + static_cast<uint64_t>(t - from) * perSecond});
    }
    return v;
}

TEST(FetchBounds, FloorOverAWindowOfThePass)
{
    const FETCH_FLOOR_S stFloor = *FETCH_BuildFloor();
    ASSERT_EQ(60u, stFloor.uWindowS);
    ASSERT_EQ(1024u, stFloor.uBytesPerS);

    // The slowest link measured, 200 kbit/s, for an hour: never given up;
    // one just over the floor neither.
    EXPECT_EQ(-1, FirstBreak(stFloor, Rate(0, 3600, 0, 25000)));
    EXPECT_EQ(-1, FirstBreak(stFloor, Rate(0, 600, 0, 1025)));
    // Just under it: given up once the first whole window is in.
    EXPECT_EQ(60, FirstBreak(stFloor, Rate(0, 600, 0, 1000)));

    // 40 bytes every 25 s: the window from 1 s to 60 s holds two of them.
    std::vector<Sample> trickle;
    for (long long t = 0; t <= 200; t++) {
        trickle.push_back({t, static_cast<uint64_t>(t / 25 + 1) * 40});
    }
    EXPECT_EQ(60, FirstBreak(stFloor, trickle));

    // At 200 kbit/s the link goes down after 100 s: the low-speed limit ends
    // the pass 30 s later, long before the window runs dry.
    std::vector<Sample> outage = Rate(0, 100, 0, 25000);
    for (long long t = 101; t <= 131; t++) {
        outage.push_back({t, 100 * 25000});
    }
    EXPECT_EQ(-1, FirstBreak(stFloor, outage));

    // Calls that come seldom (a slow write): the seconds between keep the
    // earlier count, the window is never credited with bytes it did not
    // bring.
    EXPECT_EQ(-1, FirstBreak(stFloor, Rate(0, 600, 0, 25000, 7)));
    std::vector<Sample> sparse = {{0, 0}, {100, 61439}};
    EXPECT_EQ(100, FirstBreak(stFloor, sparse));
    std::vector<Sample> sparseOk = {{0, 0}, {100, 61440}};
    EXPECT_EQ(-1, FirstBreak(stFloor, sparseOk));

    // Not started: nothing to judge.
    FetchFloorWatch idle;
    EXPECT_TRUE(idle.Update(5000, 0));
}

TEST(FetchBounds, StalledPassAgainstTheFloor)
{
    const FETCH_FLOOR_S stFloor = {60, 1024};
    EXPECT_FALSE(FETCH_FloorPassOk(stFloor, 1, 30));            // a byte per connection
    EXPECT_FALSE(FETCH_FloorPassOk(stFloor, 30719, 30));
    EXPECT_TRUE(FETCH_FloorPassOk(stFloor, 30720, 30));
    EXPECT_TRUE(FETCH_FloorPassOk(stFloor, 6685864ull, 43));     // a healthy pass that stalled at the end
    EXPECT_TRUE(FETCH_FloorPassOk(stFloor, 0, 0));
}

TEST(FetchBounds, HostOfAUrlWithoutItsSecrets)
{
    struct {
        const char *url;
        const char *host;
    } cases[] = {
        {"http://127.0.0.1/Program.bin", "127.0.0.1"},
        {"https://u:S3cret@nvr.example:8443/fw/Program.bin", "nvr.example:8443"},
        {"http://a@b:p@w@cdn.example/x", "cdn.example"},
        {"http://[::1]:8080/x", "[::1]:8080"},
        {"HTTP://Host.Example?x=@y", "Host.Example"},
        {"127.0.0.1:8080/Program.bin", "127.0.0.1:8080"},
        {"http://host.example#frag", "host.example"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char sz[64];
        FETCH_UrlHost(c.url, sz, sizeof(sz));
        EXPECT_STREQ(c.host, sz) << c.url;
    }
    char szShort[5];
    FETCH_UrlHost("http://nvr.example/", szShort, sizeof(szShort));
    EXPECT_STREQ("nvr.", szShort);
    EXPECT_TRUE(FETCH_UrlIsHttps("https://x/"));
    EXPECT_TRUE(FETCH_UrlIsHttps("HTTPS://x/"));
    EXPECT_FALSE(FETCH_UrlIsHttps("http://x/"));
    EXPECT_FALSE(FETCH_UrlIsHttps("x/https://"));
    EXPECT_FALSE(FETCH_UrlIsHttps(nullptr));
}

}  // namespace
