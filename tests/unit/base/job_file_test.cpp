// The job-file helpers on names in a scratch folder, against what another
// user can leave at a name: a link to a file the job must not write, a
// FIFO, a file of another owner, a folder with a link inside.
#include "base/job_file.h"
#include "base/job_owner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "unit/scratch.h"

namespace {

const uid_t OTHER_UID = 1000;

std::string Slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A scratch folder with a victim file that the links point at.
class JobFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = TestScratchFile("jobfile");
        ASSERT_EQ(0, system(("rm -rf '" + m_dir + "'").c_str()));
        ASSERT_EQ(0, mkdir(m_dir.c_str(), 0755));
        m_victim = m_dir + "/victim";
        std::ofstream(m_victim) << "victim\n";
        m_name = m_dir + "/name";
    }
    void TearDown() override { (void)system(("rm -rf '" + m_dir + "'").c_str()); }

    // Puts one kind of thing at m_name.
    bool Plant(const std::string &kind)
    {
        if (kind == "link") {
            return symlink(m_victim.c_str(), m_name.c_str()) == 0;
        }
        if (kind == "fifo") {
            return mkfifo(m_name.c_str(), 0666) == 0;
        }
        if (kind == "other's file") {
            std::ofstream(m_name) << "other\n";
            return geteuid() != 0 || chown(m_name.c_str(), OTHER_UID, OTHER_UID) == 0;
        }
        if (kind == "folder") {
            return mkdir(m_name.c_str(), 0777) == 0 && mkdir((m_name + "/sub").c_str(), 0777) == 0 &&
                   symlink(m_dir.c_str(), (m_name + "/sub/up").c_str()) == 0 &&
                   symlink(m_victim.c_str(), (m_name + "/x").c_str()) == 0;
        }
        return kind == "nothing";
    }

    std::string m_dir;
    std::string m_victim;
    std::string m_name;
};

const char *const KINDS[] = {"nothing", "link", "fifo", "other's file", "folder"};

TEST_F(JobFile, CreateReplacesWhateverStandsAndNeverWritesThrough)
{
    for (const char *kind : KINDS) {
        ASSERT_TRUE(Plant(kind)) << kind;
        int fd = COMM_CreateJobFile(m_name.c_str(), 0600, O_WRONLY);
        ASSERT_GE(fd, 0) << kind;
        ASSERT_EQ(3, write(fd, "job", 3));
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        close(fd);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << kind;
        EXPECT_EQ(geteuid(), st.st_uid) << kind;
        EXPECT_EQ(0600u, st.st_mode & 07777) << kind;
        EXPECT_EQ(1u, st.st_nlink) << kind;
        EXPECT_EQ("job", Slurp(m_name)) << kind;
        EXPECT_EQ("victim\n", Slurp(m_victim)) << kind;
        EXPECT_EQ(0, access(m_dir.c_str(), F_OK)) << kind;  // the link inside the folder was not followed
        ASSERT_EQ(0, COMM_RemovePath(m_name.c_str())) << kind;
        EXPECT_NE(0, access(m_name.c_str(), F_OK)) << kind;
    }
}

TEST_F(JobFile, ModeIsExactWhateverTheUmask)
{
    mode_t old = umask(077);
    int fd = COMM_CreateJobFile(m_name.c_str(), COMM_JOB_STATUS_MODE, O_WRONLY);
    umask(old);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(0, fstat(fd, &st));
    close(fd);
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

// A status file is reused while it is the job's own (its readers keep the
// same file open and locked); anything else is replaced.
TEST_F(JobFile, RewriteKeepsTheJobsOwnFileOnly)
{
    std::ofstream(m_name) << "40";
    struct stat stBefore;
    ASSERT_EQ(0, stat(m_name.c_str(), &stBefore));
    int fd = COMM_OpenJobFileRewrite(m_name.c_str(), 0644, O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(0, fstat(fd, &st));
    close(fd);
    EXPECT_EQ(stBefore.st_ino, st.st_ino);
    EXPECT_EQ("40", Slurp(m_name));  // not emptied: the caller does that under its lock
    ASSERT_EQ(0, unlink(m_name.c_str()));

    for (const char *kind : KINDS) {
        ASSERT_TRUE(Plant(kind)) << kind;
        fd = COMM_OpenJobFileRewrite(m_name.c_str(), 0644, O_WRONLY);
        ASSERT_GE(fd, 0) << kind;
        ASSERT_EQ(0, fstat(fd, &st));
        close(fd);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << kind;
        EXPECT_EQ(geteuid(), st.st_uid) << kind;
        EXPECT_EQ("", Slurp(m_name)) << kind;
        EXPECT_EQ("victim\n", Slurp(m_victim)) << kind;
        ASSERT_EQ(0, COMM_RemovePath(m_name.c_str())) << kind;
    }
}

// The reader opens the job's own file only; a FIFO is refused at once
// instead of waiting for a writer.
TEST_F(JobFile, ReadRefusesAnythingButTheJobsOwnFile)
{
    std::ofstream(m_name) << "mine";
    int fd = COMM_OpenJobFileRead(m_name.c_str());
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, link(m_name.c_str(), (m_dir + "/second").c_str()));
    EXPECT_EQ(-1, COMM_OpenJobFileRead(m_name.c_str()));  // a second name: not only the job's
    ASSERT_EQ(0, unlink((m_dir + "/second").c_str()));
    ASSERT_EQ(0, unlink(m_name.c_str()));
    EXPECT_EQ(-1, COMM_OpenJobFileRead(m_name.c_str()));
    EXPECT_EQ(ENOENT, errno);
    for (const char *kind : {"link", "fifo", "other's file", "folder"}) {
        ASSERT_TRUE(Plant(kind)) << kind;
        if (geteuid() != 0 && std::string(kind) == "other's file") {
            ASSERT_EQ(0, COMM_RemovePath(m_name.c_str()));
            continue;
        }
        EXPECT_EQ(-1, COMM_OpenJobFileRead(m_name.c_str())) << kind;
        ASSERT_EQ(0, COMM_RemovePath(m_name.c_str())) << kind;
    }
}

// A program the job wrote is held and found again only while the name
// still leads to that very file.
TEST_F(JobFile, HeldProgramIsTheFileTheJobWrote)
{
    std::string from = m_dir + "/from";
    std::ofstream(from) << "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(Plant("link"));
    ASSERT_EQ(0, COMM_WriteProgramCopy(from.c_str(), m_name.c_str())) << strerror(errno);
    EXPECT_EQ("victim\n", Slurp(m_victim));
    EXPECT_EQ("#!/bin/sh\nexit 0\n", Slurp(m_name));
    struct stat st;
    ASSERT_EQ(0, lstat(m_name.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    int fd = COMM_HeldProgram(m_name.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(COMM_FdIsScript(fd));
    EXPECT_EQ(-1, COMM_HeldProgram((m_dir + "/other").c_str()));

    // Replaced behind the job's back: no longer its program.
    ASSERT_EQ(0, rename(m_name.c_str(), (m_dir + "/old").c_str()));
    std::ofstream(m_name) << "#!/bin/sh\nexit 1\n";
    EXPECT_EQ(-1, COMM_HeldProgram(m_name.c_str()));
    ASSERT_EQ(0, unlink(m_name.c_str()));
    ASSERT_EQ(0, symlink((m_dir + "/old").c_str(), m_name.c_str()));
    EXPECT_EQ(-1, COMM_HeldProgram(m_name.c_str()));
}

TEST(JobMarkText, PidStartAndThePackage)
{
    COMM_JOB_MARK_S st;
    ASSERT_EQ(0, COMM_ParseJobMark("42 1234\n", &st));
    EXPECT_EQ(42, st.lPid);
    EXPECT_EQ(1234u, st.ullStart);
    EXPECT_FALSE(st.bPackage);
    ASSERT_EQ(0, COMM_ParseJobMark("42 1234 64768 99\n", &st));
    EXPECT_TRUE(st.bPackage);
    EXPECT_EQ(64768u, st.ullDev);
    EXPECT_EQ(99u, st.ullIno);
    for (const char *bad : {"", "x", "42", "0 5", "-3 5", "42 1234 7", "x 5"}) {
        EXPECT_EQ(-1, COMM_ParseJobMark(bad, &st)) << bad;
    }
}

}  // namespace
