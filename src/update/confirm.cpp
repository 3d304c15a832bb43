#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "update/worker.h"

char g_szConfirmAnswer[UPDATE_ANSWER_LEN];

#define KEY_CR 13
#define KEY_BACKSPACE 8
#define KEY_ESC 27
#define KEY_BRACKET '['

static const UPDATE_TERM_OPS_S g_stTermOps = {tcgetattr, tcsetattr};

// Keeps the terminal settings of a descriptor and puts them back when the
// confirmation ends, whichever way it ends.
class TermGuard {
public:
    TermGuard(int fd, const UPDATE_TERM_OPS_S *pstOps)
        : m_fd(fd), m_pstOps(pstOps), m_stSaved(), m_bSaved(pstOps->pfGet(fd, &m_stSaved) == 0),
          m_iGetErr(m_bSaved ? 0 : errno)
    {
    }
    ~TermGuard()
    {
        if (m_bSaved) {
            m_pstOps->pfSet(m_fd, TCSANOW, &m_stSaved);
        }
    }
    TermGuard(const TermGuard &) = delete;
    TermGuard &operator=(const TermGuard &) = delete;
    const struct termios &Saved() const { return m_stSaved; }
    bool Ok() const { return m_bSaved; }
    // The errno of the read of the settings when it failed.
    int GetErr() const { return m_iGetErr; }

private:
    int m_fd;
    const UPDATE_TERM_OPS_S *m_pstOps;
    struct termios m_stSaved;
    bool m_bSaved;
    int m_iGetErr;
};

static void Echo(int fdOut, const char *psz, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fdOut, psz, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        psz += n;
        len -= static_cast<size_t>(n);
    }
}

void UPDATE_ReadLineFd(int fdIn, int fdOut, char *szBuf)
{
    size_t len = 0;
    bool bEsc = false;
    bool bBracket = false;
    for (;;) {
        unsigned char c;
        ssize_t n = read(fdIn, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == KEY_CR) {
            break;
        }
        if (c == KEY_BACKSPACE) {
            if (len > 0) {
                len--;
                Echo(fdOut, "\b \b", 3);
            }
        } else if (c == KEY_ESC) {
            bEsc = true;
        } else if (c == KEY_BRACKET) {
            if (bEsc) {
                bBracket = true;
            }
        } else if (c >= 'A' && c <= 'D' && bBracket) {
            // End of a cursor-key sequence: the key is dropped.
            bEsc = false;
            bBracket = false;
        } else if (c >= 32 && c <= 126) {
            if (len < UPDATE_ANSWER_LEN - 1) {
                szBuf[len++] = static_cast<char>(c);
                Echo(fdOut, reinterpret_cast<const char *>(&c), 1);
            }
        }
    }
    szBuf[len] = '\0';
}

void UPDATE_ReadLine(char *szBuf)
{
    fflush(stdout);
    UPDATE_ReadLineFd(STDIN_FILENO, STDOUT_FILENO, szBuf);
}

// The cause of a terminal setting that did not take: the settings could not
// be read (then none is set, since nothing could restore them), or the set
// itself failed.
static void LogTermCause(const TermGuard &term, int fdIn, int iSetErr)
{
    if (term.Ok()) {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "tcsetattr of descriptor %d: %s\n", fdIn, strerror(iSetErr));
    } else {
        ULOG_SYS_CAUSE(LOG_MOD_UPDATE, "tcgetattr of descriptor %d: %s\n", fdIn, strerror(term.GetErr()));
    }
}

int UPDATE_ConfirmWith(int fdIn, int fdOut, const UPDATE_TERM_OPS_S *pstOps)
{
    TermGuard term(fdIn, pstOps);
    static const char s_szAsk[] =
        "\r\nplease make sure the device will not be powered off or rebooted while updating!"
        "\r\nplease confirm (y/n):";
    fflush(stdout);
    Echo(fdOut, s_szAsk, sizeof(s_szAsk) - 1);

    struct termios stNew = term.Saved();
    stNew.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Without the settings read back nothing could restore them: leave the
    // terminal alone and read the answer as it comes.
    if (!term.Ok() || pstOps->pfSet(fdIn, TCSAFLUSH, &stNew) != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "Set Attributes First Failed!\n");
        LogTermCause(term, fdIn, iErr);
    }
    cfmakeraw(&stNew);
    if (!term.Ok() || pstOps->pfSet(fdIn, TCSAFLUSH, &stNew) != 0) {
        int iErr = errno;
        ULOG(LOG_MOD_UPDATE, "Set Attributes Second Failed!\n");
        LogTermCause(term, fdIn, iErr);
    }
    UPDATE_ReadLineFd(fdIn, fdOut, g_szConfirmAnswer);
    return (strcmp(g_szConfirmAnswer, "yes") == 0 || strcmp(g_szConfirmAnswer, "y") == 0) ? 0 : -1;
}

int UPDATE_ConfirmFd(int fdIn, int fdOut)
{
    return UPDATE_ConfirmWith(fdIn, fdOut, &g_stTermOps);
}

int UPDATE_Confirm()
{
    return UPDATE_ConfirmFd(STDIN_FILENO, STDOUT_FILENO);
}
