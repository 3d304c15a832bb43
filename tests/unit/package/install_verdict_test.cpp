/*
 * Checks that an install verdict survives the way to text and back, that damaged text is refused,
 * and that sealing needs a package both marked as verified and readable.
 */
#include "package/install_verdict.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(InstallVerdict, RecordRoundTripsAndRejectsDamage)
{
    INSTALL_VERDICT_S v;
    memset(&v, 0, sizeof(v));
    v.bSealed = true;
    v.ullDev = 0x803;
    // This value needs more than 32 bits, so a field narrowed on the way would show.
    v.ullIno = 123456789012ull;
    v.ullSize = 90000000;
    for (int i = 0; i < 32; i++) {
        v.aucSha[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    char szText[256];
    ASSERT_EQ(0, INSTALL_VerdictFormat(&v, 4242, 987654, szText, sizeof(szText)));

    INSTALL_VERDICT_S back;
    long lPid = 0;
    unsigned long long ullStart = 0;
    ASSERT_EQ(0, INSTALL_VerdictParse(szText, &back, &lPid, &ullStart));
    EXPECT_EQ(4242, lPid);
    EXPECT_EQ(987654ull, ullStart);
    EXPECT_TRUE(back.bSealed);
    EXPECT_EQ(v.ullDev, back.ullDev);
    EXPECT_EQ(v.ullIno, back.ullIno);
    EXPECT_EQ(v.ullSize, back.ullSize);
    EXPECT_EQ(0, memcmp(v.aucSha, back.aucSha, 32));

    // A cut digest, a missing field or a job of process 1 is no verdict.
    std::string cut(szText);
    // The digest is the last field, so ten characters fewer leave it too short.
    cut.resize(cut.size() - 10);
    EXPECT_NE(0, INSTALL_VerdictParse(cut.c_str(), &back, &lPid, &ullStart));
    EXPECT_NE(0, INSTALL_VerdictParse("4242 987654 1 1 2 3", &back, &lPid, &ullStart));
    // Puts 1 in place of the process id before the first space and keeps the rest.
    std::string init = "1" + std::string(strchr(szText, ' '));
    EXPECT_NE(0, INSTALL_VerdictParse(init.c_str(), &back, &lPid, &ullStart));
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
