#include "update/completion.h"
#include "version/record.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "flash/board.h"
#include "unit/scoped_tz.h"

namespace {

// Scratch files live in the test's working directory (the build tree).
class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szDir[] = "record_scratch_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_dir = szDir;
        m_path = m_dir + "/update_record.log";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    void Write(const std::string &text)
    {
        std::ofstream(m_path, std::ios::binary) << text;
    }
    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string Records(int iFirst, int iLast)
    {
        std::string s;
        for (int i = iFirst; i <= iLast; i++) {
            s += "Previous Verion: V" + std::to_string(i) + "\nUpgraded Verion: V" + std::to_string(i + 1) +
                 "\nSun Dec 20 21:00:0" + std::to_string(i % 10) + " UTC 2026\n";
        }
        return s;
    }
    std::string m_dir;
    std::string m_path;
};

TEST_F(RecordFile, CountsEveryOccurrence)
{
    int iCount = 77;
    EXPECT_EQ(-1, UPDATE_CountRecord(m_path.c_str(), &iCount));
    EXPECT_EQ(77, iCount);

    Write("");
    EXPECT_EQ(0, UPDATE_CountRecord(m_path.c_str(), &iCount));
    EXPECT_EQ(0, iCount);

    Write(Records(1, 10));
    EXPECT_EQ(0, UPDATE_CountRecord(m_path.c_str(), &iCount));
    EXPECT_EQ(10, iCount);

    // Twice on one line counts twice; a line far beyond 1023 characters is
    // still one line, so a word at its end is found once.
    Write("Previous Previous\n" + std::string(3000, 'x') + "Previous\n");
    EXPECT_EQ(0, UPDATE_CountRecord(m_path.c_str(), &iCount));
    EXPECT_EQ(3, iCount);
}

TEST_F(RecordFile, TrimKeepsTheLastNineRecords)
{
    Write(Records(1, 10));
    ASSERT_EQ(0, UPDATE_TrimRecord(m_path.c_str(), 10));
    EXPECT_EQ(Records(2, 10), Read());

    Write(Records(1, 14));
    ASSERT_EQ(0, UPDATE_TrimRecord(m_path.c_str(), 14));
    EXPECT_EQ(Records(6, 14), Read());
    // No scratch file left beside the record.
    EXPECT_NE(0, access((m_path + ".trim").c_str(), F_OK));
}

TEST_F(RecordFile, TrimRefusesAShortFileUnchanged)
{
    // Counted 12 records, but the file holds only 8 lines.
    std::string text = "Previous Previous Previous Previous\n" + Records(1, 2) + "tail\n";
    Write(text);
    EXPECT_EQ(-1, UPDATE_TrimRecord(m_path.c_str(), 12));
    EXPECT_EQ(text, Read());
    EXPECT_EQ(-1, UPDATE_TrimRecord((m_dir + "/missing").c_str(), 10));
}

// The record grows by one entry through a new file renamed over the old:
// the old file stays whole until the rename, no scratch file stays behind.
TEST_F(RecordFile, AppendWritesANewFileWithOneMoreRecord)
{
    const std::string entry = "Previous Verion: OLD\nUpgraded Verion: NEW\nMon Dec 21 04:00:00 UTC 2026\n";
    struct {
        const char *what;
        bool exists;
        std::string before, after;
        const char *date;
    } cases[] = {
        {"missing file", false, "", entry, "Mon Dec 21 04:00:00 UTC 2026\n"},
        {"empty file", true, "", entry, "Mon Dec 21 04:00:00 UTC 2026\n"},
        {"nine records kept", true, Records(1, 9), Records(1, 9) + entry, "Mon Dec 21 04:00:00 UTC 2026\n"},
        {"ten records trimmed to nine", true, Records(1, 10), Records(2, 10) + entry,
         "Mon Dec 21 04:00:00 UTC 2026\n"},
        {"date without a line end", true, Records(1, 1), Records(1, 1) + entry, "Mon Dec 21 04:00:00 UTC 2026"},
        {"no date line", true, Records(1, 1), Records(1, 1) + "Previous Verion: OLD\nUpgraded Verion: NEW\n", ""},
        // Counted 12, but too few lines to drop 9: kept whole.
        {"short file kept whole", true, "Previous Previous Previous\n" + Records(1, 3),
         "Previous Previous Previous\n" + Records(1, 3) + entry, "Mon Dec 21 04:00:00 UTC 2026\n"},
    };
    for (auto &c : cases) {
        unlink(m_path.c_str());
        if (c.exists) {
            Write(c.before);
        }
        ASSERT_EQ(0, UPDATE_AppendRecord(m_path.c_str(), "OLD", "NEW", c.date)) << c.what;
        EXPECT_EQ(c.after, Read()) << c.what;
        EXPECT_NE(0, access((m_path + ".new").c_str(), F_OK)) << c.what;
    }
}

TEST_F(RecordFile, AppendThatCannotWriteLeavesTheOldFile)
{
    Write(Records(1, 3));
    // A directory where the new file would go makes its open fail.
    ASSERT_EQ(0, mkdir((m_path + ".new").c_str(), 0700));
    EXPECT_EQ(-1, UPDATE_AppendRecord(m_path.c_str(), "OLD", "NEW", "date\n"));
    EXPECT_EQ(Records(1, 3), Read());
    rmdir((m_path + ".new").c_str());
    EXPECT_EQ(-1, UPDATE_AppendRecord((m_dir + "/no/such/dir/record").c_str(), "OLD", "NEW", "date\n"));
}

TEST(Summary, NamesByBitOrAll)
{
    BOARD_PROFILE_S stProfile = {};
    stProfile.ulSupportType = 0xA3;
    BOARD_PROFILE_S *pstSaved = pstBoardProfile;
    pstBoardProfile = &stProfile;

    struct Case {
        uint16_t usType;
        const char *pszOut;
    };
    const Case astCases[] = {
        {0x0A3, "update all success!\n"},
        {0x0A3 | 0x800, "update all success!\n"},
        {0x0E3, ""},
        {0x002, "update program success!\n"},
        {0x101, "update uImage success!\nupdate slave_uboot success!\n"},
        {0x800, ""},
        {0x7BC,
         "update uboot success!\nupdate config success!\nupdate bootlogo success!\nupdate activex success!\n"
         "update oem success!\nupdate slave_uboot success!\nupdate slave_kernel success!\n"
         "update slave_program success!\n"},
    };
    for (const Case &stCase : astCases) {
        UPDATE_REQ_S stReq = {};
        stReq.UpdateType = stCase.usType;
        CaptureStdout();
        UPDATE_ShowResult(&stReq);
        EXPECT_EQ(stCase.pszOut, GetCapturedStdout()) << std::hex << stCase.usType;
    }

    // A board without the boot loader in its "all" reports "all" without it.
    stProfile.ulSupportType = 0xA2;
    UPDATE_REQ_S stReq = {};
    stReq.UpdateType = 0x0A2;
    CaptureStdout();
    UPDATE_ShowResult(&stReq);
    EXPECT_EQ("update all success!\n", GetCapturedStdout());
    pstBoardProfile = pstSaved;
}

// The record's date line is the one `date` prints; the expected texts are
// coreutils' `LC_ALL=C date -d @SECONDS` in each zone.
TEST(RecordDate, DateLinePast2038)
{
    struct {
        const char *tz;
        long long seconds;
        const char *line;
    } cases[] = {
        {"UTC0", 1614928089LL, "Fri Mar  5 07:08:09 UTC 2021\n"},
        {"UTC0", 2147483648LL, "Tue Jan 19 03:14:08 UTC 2038\n"},
        {"UTC0", 2222253296LL, "Sat Jun  2 12:34:56 UTC 2040\n"},
        {"UTC0", 4294967296LL, "Sun Feb  7 06:28:16 UTC 2106\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2222253296LL, "Sat Jun  2 14:34:56 CEST 2040\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2240524800LL, "Mon Dec 31 01:00:00 CET 2040\n"},
    };
    for (const auto &c : cases) {
        ScopedTz tz(c.tz);
        char buf[64];
        EXPECT_EQ(0, UPDATE_FormatRecordDate(static_cast<time_t>(c.seconds), buf, sizeof(buf)));
        EXPECT_STREQ(c.line, buf) << c.tz << " " << c.seconds;
    }
    ScopedTz tz("UTC0");
    char small[10];
    EXPECT_EQ(-1, UPDATE_FormatRecordDate(static_cast<time_t>(2222253296LL), small, sizeof(small)));
}

}  // namespace
