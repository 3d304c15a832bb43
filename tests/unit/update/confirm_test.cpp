/*
 * Checks the operator's confirmation without a real terminal: keys go in through one pipe and the
 * echo comes back through another. The input is written in full and its end closed before the code
 * under test runs, so input without a return key ends at end of file and cannot hang. The first
 * tests cover line reading and which answers count as yes. The later ones replace the terminal
 * calls with fakes that write to a shared trace, and check that settings are changed and put back
 * in order.
 */
#include "update/worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds bytes through a pipe and collects what the reader echoed.
struct Line {
    std::string text;
    std::string echo;
};

// Reads until end of file, so the caller must close its own write end of the pipe first, or the
// last read blocks.
std::string Drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// The input is written before anything reads it, so it has to fit into the pipe's buffer; the
// longest one here is about 600 bytes.
Line ReadFrom(const std::string &input)
{
    int aIn[2];
    int aOut[2];
    EXPECT_EQ(0, pipe(aIn));
    EXPECT_EQ(0, pipe(aOut));
    EXPECT_EQ(static_cast<ssize_t>(input.size()), write(aIn[1], input.data(), input.size()));
    close(aIn[1]);
    char szBuf[UPDATE_ANSWER_LEN];
    // A filler other than zero makes a missing terminator show up as trailing z characters in the
    // text.
    memset(szBuf, 'z', sizeof(szBuf));
    UPDATE_ReadLineFd(aIn[0], aOut[1], szBuf);
    close(aIn[0]);
    close(aOut[1]);
    Line stLine{szBuf, Drain(aOut[0])};
    close(aOut[0]);
    return stLine;
}

TEST(ReadLine, Keys)
{
    struct Case {
        const char *pszName;
        std::string input;
        std::string text;
        std::string echo;
    };
    // In "yx\b\r" the x is echoed first and then wiped with backspace, blank, backspace, so the
    // echo is longer than the text. The lone escape is a literal of its own because the A after it
    // would otherwise be read as a hex digit. The control byte case gives its length, 5, to keep
    // the NUL inside the input.
    const Case astCases[] = {
        {"return ends", "yes\rno\r", "yes", "yes"},
        {"end of input ends", "ye", "ye", "ye"},
        {"line feed is ignored", "y\n", "y", "y"},
        {"backspace removes", "yx\b\r", "y", "yx\b \b"},
        {"backspace on empty does nothing", "\b\by\r", "y", "y"},
        {"cursor keys dropped", "y\x1b[A\x1b[B\x1b[C\x1b[De\x1b[Ds\r", "yes", "yes"},
        {"letters after a lone escape are kept", "\x1b" "A\r", "A", "A"},
        {"bracket is never stored", "[y]\r", "y]", "y]"},
        {"control bytes ignored", std::string("\x01y\x7f\0s", 5) + "\r", "ys", "ys"},
        {"letters after a finished key sequence are kept", "\x1b[AB\r", "B", "B"},
    };
    for (const Case &stCase : astCases) {
        Line stLine = ReadFrom(stCase.input);
        EXPECT_EQ(stCase.text, stLine.text) << stCase.pszName;
        EXPECT_EQ(stCase.echo, stLine.echo) << stCase.pszName;
    }
}

TEST(ReadLine, KeepsAt511Characters)
{
    // The last 89 of the 600 characters are neither stored nor echoed.
    Line stLine = ReadFrom(std::string(600, 'a') + "\r");
    EXPECT_EQ(std::string(511, 'a'), stLine.text);
    EXPECT_EQ(std::string(511, 'a'), stLine.echo);
    // Room freed by a backspace takes one more character.
    stLine = ReadFrom(std::string(520, 'a') + "\bb\r");
    // Of 520 characters 511 are kept; the backspace takes the last of them and b fills its place,
    // which gives 510 and b.
    EXPECT_EQ(std::string(510, 'a') + "b", stLine.text);
}

TEST(Confirm, OnlyLowerCaseYesOrY)
{
    struct Case {
        const char *pszInput;
        int iExpect;
    };
    // The match is exact: a trailing blank, a capital letter, an empty line and plain end of input
    // are all a no.
    const Case astCases[] = {
        {"y\r", 0}, {"yes\r", 0}, {"Y\r", -1}, {"YES\r", -1}, {"yes \r", -1}, {"n\r", -1}, {"\r", -1},
        {"yx\b\r", 0}, {"", -1},
    };
    for (const Case &stCase : astCases) {
        int aIn[2];
        int aOut[2];
        ASSERT_EQ(0, pipe(aIn));
        ASSERT_EQ(0, pipe(aOut));
        std::string input = stCase.pszInput;
        ASSERT_EQ(static_cast<ssize_t>(input.size()), write(aIn[1], input.data(), input.size()));
        close(aIn[1]);
        EXPECT_EQ(stCase.iExpect, UPDATE_ConfirmFd(aIn[0], aOut[1])) << stCase.pszInput;
        close(aIn[0]);
        close(aOut[1]);
        std::string out = Drain(aOut[0]);
        close(aOut[0]);
        // Position 0 means that nothing is printed ahead of the warning and the question; echoed
        // keys may follow them.
        EXPECT_EQ(0u, out.find("\r\nplease make sure the device will not be powered off or rebooted while updating!"
                               "\r\nplease confirm (y/n):"))
            << out;
    }
}

}  // namespace

namespace {

// Follows the terminal calls of one confirmation on a pipe.
struct TermTrace {
    struct termios stStart = {};
    std::vector<std::string> calls;
    std::vector<struct termios> set;
    int iFailSet = -1;  // index of the set call that fails, -1: none
    bool bFailGet = false;
};
// The terminal calls are plain function pointers without a context argument, so the fakes find
// their trace here. It is set while ConfirmWithTrace runs and null otherwise.
TermTrace *g_pstTrace = nullptr;

int FakeGet(int, struct termios *pstTerm)
{
    g_pstTrace->calls.push_back("get");
    *pstTerm = g_pstTrace->stStart;
    return g_pstTrace->bFailGet ? -1 : 0;
}

int FakeSet(int, int iWhen, const struct termios *pstTerm)
{
    // Taken before the push below, so the first set call has index 0. A failing call is recorded
    // like the others.
    int iIndex = static_cast<int>(g_pstTrace->set.size());
    g_pstTrace->calls.push_back(iWhen == TCSAFLUSH ? "flush" : iWhen == TCSANOW ? "now" : "other");
    g_pstTrace->set.push_back(*pstTerm);
    return iIndex == g_pstTrace->iFailSet ? -1 : 0;
}

int ConfirmWithTrace(TermTrace *pstTrace, const std::string &input)
{
    g_pstTrace = pstTrace;
    int aIn[2];
    int aOut[2];
    EXPECT_EQ(0, pipe(aIn));
    EXPECT_EQ(0, pipe(aOut));
    EXPECT_EQ(static_cast<ssize_t>(input.size()), write(aIn[1], input.data(), input.size()));
    close(aIn[1]);
    const UPDATE_TERM_OPS_S stOps = {FakeGet, FakeSet};
    int iRet = UPDATE_ConfirmWith(aIn[0], aOut[1], &stOps);
    close(aIn[0]);
    close(aOut[1]);
    Drain(aOut[0]);
    close(aOut[0]);
    g_pstTrace = nullptr;
    return iRet;
}

TEST(ConfirmTerminal, EchoOffThenRawThenRestored)
{
    TermTrace stTrace;
    stTrace.stStart.c_lflag = ECHO | ECHONL | ICANON | ISIG;
    stTrace.stStart.c_oflag = OPOST;
    EXPECT_EQ(0, ConfirmWithTrace(&stTrace, "y\r"));
    // An assertion that ends the test, because the lines below index the three recorded settings.
    ASSERT_EQ((std::vector<std::string>{"get", "flush", "flush", "now"}), stTrace.calls);
    // Echo off, nothing else changed yet.
    EXPECT_EQ(static_cast<tcflag_t>(ICANON | ISIG), stTrace.set[0].c_lflag);
    // Raw: no line editing, no signals, no output processing.
    EXPECT_EQ(0u, stTrace.set[1].c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_EQ(0u, stTrace.set[1].c_oflag & OPOST);
    // The kept settings come back.
    EXPECT_EQ(stTrace.stStart.c_lflag, stTrace.set[2].c_lflag);
    EXPECT_EQ(stTrace.stStart.c_oflag, stTrace.set[2].c_oflag);
}

TEST(ConfirmTerminal, RestoredWhenASettingFailsOrTheAnswerIsNo)
{
    // Index 0 fails the call that turns echo off, index 1 the one that goes raw. The later calls
    // still run, and the last one brings back the start settings.
    for (int iFail : {0, 1}) {
        TermTrace stTrace;
        stTrace.stStart.c_lflag = ECHO | ICANON;
        stTrace.iFailSet = iFail;
        EXPECT_EQ(-1, ConfirmWithTrace(&stTrace, "no\r")) << iFail;
        ASSERT_EQ((std::vector<std::string>{"get", "flush", "flush", "now"}), stTrace.calls) << iFail;
        EXPECT_EQ(stTrace.stStart.c_lflag, stTrace.set.back().c_lflag) << iFail;
    }
}

TEST(ConfirmTerminal, UnreadableSettingsAreNeverChanged)
{
    TermTrace stTrace;
    stTrace.bFailGet = true;
    // The question is still asked and answered, but without known settings there is nothing to
    // restore, so no set call may happen.
    EXPECT_EQ(0, ConfirmWithTrace(&stTrace, "yes\r"));
    EXPECT_EQ((std::vector<std::string>{"get"}), stTrace.calls);
}

}  // namespace
