#include "package/install_verdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

INSTALL_VERDICT_S Sample(bool bTwo)
{
    INSTALL_VERDICT_S v;
    memset(&v, 0, sizeof(v));
    v.bSealed = !bTwo;
    v.stId.ullDev = 0x803;
    v.stId.ullIno = 123456789012ull;
    v.stId.ullSize = 90000000;
    for (int i = 0; i < 32; i++) {
        v.aucSha[i] = static_cast<unsigned char>(i * 7 + 1);
        v.aucDigest[i] = static_cast<unsigned char>(255 - i * 5);
    }
    if (bTwo) {
        v.bTwo = true;
        v.iState = INSTALL_VERDICT_SEALED;
        v.bProvable = true;
        v.stId.llMtimeSec = 1799000123;
        v.stId.llMtimeNsec = 999999999;
    }
    return v;
}

}  // namespace

TEST(InstallVerdict, RecordRoundTripsAndRejectsDamage)
{
    for (bool bTwo : {false, true}) {
        INSTALL_VERDICT_S v = Sample(bTwo);
        char szText[512];
        ASSERT_EQ(0, INSTALL_VerdictFormat(&v, 4242, 987654, szText, sizeof(szText)));

        INSTALL_VERDICT_S back;
        long lPid = 0;
        unsigned long long ullStart = 0;
        ASSERT_EQ(0, INSTALL_VerdictParse(szText, &back, &lPid, &ullStart)) << szText;
        EXPECT_EQ(4242, lPid);
        EXPECT_EQ(987654ull, ullStart);
        EXPECT_EQ(v.bSealed, back.bSealed);
        EXPECT_EQ(v.stId.ullDev, back.stId.ullDev);
        EXPECT_EQ(v.stId.ullIno, back.stId.ullIno);
        EXPECT_EQ(v.stId.ullSize, back.stId.ullSize);
        EXPECT_EQ(0, memcmp(v.aucSha, back.aucSha, 32));
        EXPECT_EQ(bTwo, back.bTwo);
        EXPECT_EQ(v.iState, back.iState);
        EXPECT_EQ(v.bProvable, back.bProvable);
        EXPECT_EQ(v.stId.llMtimeSec, back.stId.llMtimeSec);
        EXPECT_EQ(v.stId.llMtimeNsec, back.stId.llMtimeNsec);
        EXPECT_EQ(0, memcmp(v.aucDigest, back.aucDigest, bTwo ? 32 : 0));

        // A cut digest, a missing field or a job of process 1 is no verdict.
        std::string cut(szText);
        cut.resize(cut.size() - 10);
        EXPECT_NE(0, INSTALL_VerdictParse(cut.c_str(), &back, &lPid, &ullStart)) << cut;
        EXPECT_NE(0, INSTALL_VerdictParse("4242 987654 1 1 2 3", &back, &lPid, &ullStart));
        std::string init = "1" + std::string(strchr(szText, ' '));
        EXPECT_NE(0, INSTALL_VerdictParse(init.c_str(), &back, &lPid, &ullStart));
    }
}

// The tools of a job need not be one build: the job is the installed tool,
// the tools it starts come with the package. Both read the record's first
// seven fields as the first form of the record has them, which this
// line and format are (the seal of the whole file's SHA-256); the part of
// this tool after them changes nothing there, and a record without it is
// read as what it is.
TEST(InstallVerdict, FirstFieldsReadAsTheFirstFormHasThem)
{
    const char *const pszOlder =
        "4242 987654 1 2051 123456789012 90000000 "
        "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da\n";
    INSTALL_VERDICT_S back;
    long lPid = 0;
    unsigned long long ullStart = 0;
    ASSERT_EQ(0, INSTALL_VerdictParse(pszOlder, &back, &lPid, &ullStart));
    EXPECT_TRUE(back.bSealed);
    EXPECT_FALSE(back.bTwo);
    EXPECT_EQ(2051u, back.stId.ullDev);
    EXPECT_EQ(0x01, back.aucSha[0]);
    EXPECT_EQ(0xda, back.aucSha[31]);

    INSTALL_VERDICT_S v = Sample(true);
    char szText[512];
    ASSERT_EQ(0, INSTALL_VerdictFormat(&v, 4242, 987654, szText, sizeof(szText)));
    long lOldPid = 0;
    unsigned long long ullOldStart = 0;
    int iOldSealed = -1;
    unsigned long long ullDev = 0, ullIno = 0, ullSize = 0;
    char szHex[65] = {0};
    ASSERT_EQ(7, sscanf(szText, "%ld %llu %d %llu %llu %llu %64[0-9a-f]", &lOldPid, &ullOldStart, &iOldSealed,
                        &ullDev, &ullIno, &ullSize, szHex))
        << szText;
    EXPECT_EQ(64u, strlen(szHex));
    EXPECT_EQ(0, iOldSealed) << "no seal for a tool that cannot check this one's";
    EXPECT_EQ(123456789012ull, ullIno);

    // This tool's part is there whole or the record is refused.
    std::string damaged(szText);
    damaged.replace(damaged.find(" v2 ") + 4, 1, "9");
    EXPECT_NE(0, INSTALL_VerdictParse(damaged.c_str(), &back, &lPid, &ullStart)) << damaged;
}

TEST(InstallVerdict, OnlyAVerifiedReadablePackageIsSealed)
{
    INSTALL_VerdictReset();
    EXPECT_NE(0, INSTALL_VerdictSeal("/nonexistent/Program.bin"));  // never verified
    INSTALL_VerdictVerified("/nonexistent/Program.bin");
    EXPECT_NE(0, INSTALL_VerdictSeal("/nonexistent/Program.bin"));  // unreadable
    // The verified mark outlives the test, so it is cleared for the next one.
    INSTALL_VerdictReset();
}
