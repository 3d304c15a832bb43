/*
 * Turns the update command line into a request record, checks the address in it and logs the call.
 * UPDATE_ParseArgs fills in defaults first, applies the argument-count rule for the leading word,
 * then walks the words from left to right, so a later option can override an earlier one. Type
 * words add bits to a mask, and words nobody recognises are collected for another tool.
 * UPDATE_CheckRemoteAddr and UPDATE_LogCmdLine both read the filled request, so parsing has to
 * come first.
 */
#include "update/cmdline.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "base/log.h"
#include "base/text.h"
#include "flash/board.h"
#include "update/cmdline_words.h"

static_assert(sizeof(UPDATE_FTP_PASSWORD_SETTING) <= UPDATE_ADDR_LEN,
              "the default FTP password holds at most 31 characters");

const char *UPDATE_DefaultFtpPassword()
{
    return UPDATE_FTP_PASSWORD_SETTING;
}

namespace {

const char *const DEFAULT_USER = "admin";

// Several spellings may share one type, with and without the file extension. Matching is exact and
// case-sensitive, and a further spelling needs just a row here.
const TYPE_WORD_S g_astTypeWords[] = {
    {"uImage", UPDATE_TYPE_UIMAGE},          {"program", UPDATE_TYPE_PROGRAM},
    {"program.img", UPDATE_TYPE_PROGRAM},    {"u-boot", UPDATE_TYPE_UBOOT},
    {"u-boot.bin", UPDATE_TYPE_UBOOT},       {"uboot", UPDATE_TYPE_UBOOT},
    {"config", UPDATE_TYPE_CONFIG},          {"config.img", UPDATE_TYPE_CONFIG},
    {"activex", UPDATE_TYPE_ACTIVEX},        {"activex.img", UPDATE_TYPE_ACTIVEX},
    {"slaveuboot", UPDATE_TYPE_SLAVE_UBOOT}, {"slavekernel", UPDATE_TYPE_SLAVE_KERNEL},
    {"slaveprogram", UPDATE_TYPE_SLAVE_PROGRAM}, {"tvconfig", UPDATE_TYPE_TVCONFIG},
    {"tvconfig.img", UPDATE_TYPE_TVCONFIG},  {"all", UPDATE_TYPE_ALL},
};

// Both limits are inclusive and compare with argc, so the program name counts as one.
struct COUNT_RULE_S {
    const char *pszWord;
    int iMin;
    int iMax;
};

constexpr int NO_MAX = 0x7fffffff;
// With the program name counted, "-tftp" needs its address and at least one more word, while
// "-fix" takes exactly one word after it.
const COUNT_RULE_S g_astCountRules[] = {
    {"-tftp", 4, 10}, {"-ftp", 4, 14}, {"-web", 3, NO_MAX}, {"-local", 3, NO_MAX}, {"-httpget", 4, 10}, {"-fix", 3, 3},
};

bool Is(const char *pszWord, const char *pszA, const char *pszB = nullptr)
{
    return strcmp(pszWord, pszA) == 0 || (pszB != nullptr && strcmp(pszWord, pszB) == 0);
}

// The result points into the static table, so the caller must not free it; null means the word is
// no type.
const TYPE_WORD_S *FindTypeWord(const char *pszWord)
{
    for (const TYPE_WORD_S &st : g_astTypeWords) {
        if (strcmp(pszWord, st.pszWord) == 0) {
            return &st;
        }
    }
    return nullptr;
}

// Looks at argv[1] alone. The same option further back is not counted, and a first word without a
// row has no limits.
bool BreaksCountRule(int argc, char **argv)
{
    if (argc < 2) {
        return false;
    }
    for (const COUNT_RULE_S &st : g_astCountRules) {
        if (strcmp(argv[1], st.pszWord) == 0) {
            return argc < st.iMin || argc > st.iMax;
        }
    }
    return false;
}

}  // namespace

// szExtraPara must be a terminated string in a buffer of UPDATE_PATH_LEN bytes, because unknown
// words are appended to what it holds. A result of -1 means either a broken count rule, with
// defaults filled in and no word parsed, or at least one unknown word, with the rest still parsed.
int UPDATE_ParseArgs(int argc, char **argv, UPDATE_REQ_S *pstReq, char *szExtraPara)
{
    pstReq->UpdateType = 0;
    pstReq->Action = UPDATE_ACTION_HELP;
    pstReq->TransType = TRANS_TYPE_TFTP;
    pstReq->ForceFlag = 0;
    pstReq->RebootFlag = 1;
    pstReq->DebugFlag = 0;
    pstReq->PathFlag = 0;
    pstReq->CheckFlag = 0;
    pstReq->Remote[0] = '\0';
    pstReq->Path[0] = '\0';
    // User and Password start with usable values, so -u and -p are optional.
    COMM_StrCopy(pstReq->User, sizeof(pstReq->User), DEFAULT_USER);
    COMM_StrCopy(pstReq->Password, sizeof(pstReq->Password), UPDATE_DefaultFtpPassword());

    if (BreaksCountRule(argc, argv)) {
        return -1;
    }

    int iRet = 0;
    // Set by the version and help options and by -loop; it decides at the end whether the
    // self-update bit is added.
    bool bDisplaySeen = false;
    for (int i = 1; i < argc; i++) {
        const char *pszWord = argv[i];
        // An option that takes a value but comes last changes nothing.
        const char *pszValue = (i + 1 < argc) ? argv[i + 1] : nullptr;
        const TYPE_WORD_S *pstType = nullptr;

        if (Is(pszWord, "-version", "-ver") || Is(pszWord, "-v")) {
            // Drops the type words seen so far, but later ones count again: "uImage -v" ends with
            // no type bits, while "-v uImage" can still set that type.
            pstReq->UpdateType = 0;
            pstReq->Action = UPDATE_ACTION_VERSION;
            bDisplaySeen = true;
        } else if (Is(pszWord, "-i", "-innerversion")) {
            pstReq->UpdateType = 0;
            pstReq->Action = UPDATE_ACTION_INNER_VERSION;
            bDisplaySeen = true;
        } else if (Is(pszWord, "-d", "-debug")) {
            pstReq->DebugFlag = 1;
        } else if (Is(pszWord, "-help", "-h")) {
            pstReq->UpdateType = 0;
            pstReq->Action = UPDATE_ACTION_HELP;
            bDisplaySeen = true;
        } else if (Is(pszWord, "-tftp") || Is(pszWord, "-ftp")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Remote, sizeof(pstReq->Remote), pszValue);
                pstReq->TransType = Is(pszWord, "-tftp") ? TRANS_TYPE_TFTP : TRANS_TYPE_FTP;
                // Steps over the value so that the next round does not read it as an option or an
                // unknown word.
                i++;
            }
        } else if (Is(pszWord, "-local")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Path, sizeof(pstReq->Path), pszValue);
                pstReq->TransType = TRANS_TYPE_LOCAL;
                // Cancels an earlier -wait: "-wait -local x" reboots, "-local x -wait" does not.
                pstReq->RebootFlag = 1;
                pstReq->PathFlag = 1;
                i++;
            }
        } else if (Is(pszWord, "-httpget")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Url, sizeof(pstReq->Url), pszValue);
                pstReq->TransType = TRANS_TYPE_HTTPGET;
                i++;
            }
        } else if (Is(pszWord, "-check", "-c")) {
            pstReq->CheckFlag = 1;
        } else if (Is(pszWord, "-reboot", "-r")) {
            pstReq->RebootFlag = 1;
        } else if (Is(pszWord, "-wait", "-w")) {
            pstReq->RebootFlag = 0;
        } else if (Is(pszWord, "-force", "-f")) {
            pstReq->ForceFlag = 1;
        } else if (Is(pszWord, "-path", "-P")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Path, sizeof(pstReq->Path), pszValue);
                pstReq->PathFlag = 1;
                i++;
            }
        } else if ((pstType = FindTypeWord(pszWord)) != nullptr) {
            // Types accumulate, so "uImage program" requests both. Bits outside the support mask
            // are dropped silently: the word still counts as known and the result stays 0.
            pstReq->UpdateType = static_cast<uint16_t>(pstReq->UpdateType | (pstType->ulBits & CMDLINE_SupportMask()));
        } else if (Is(pszWord, "-loop")) {
            bDisplaySeen = true;
        } else if (Is(pszWord, "-u", "-username")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->User, sizeof(pstReq->User), pszValue);
                i++;
            }
        } else if (Is(pszWord, "-p", "-password")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Password, sizeof(pstReq->Password), pszValue);
                i++;
            }
        } else if (Is(pszWord, "0", "1")) {
            // accepted, no effect
        } else {
            // Unknown words travel on to the package's own tool; a word that
            // no longer fits is dropped rather than cut.
            size_t used = strnlen(szExtraPara, UPDATE_PATH_LEN);
            // The 1 is for the space added after the word, and the strict comparison leaves room
            // for the terminator. With 10 characters used, a 5-letter word needs 16 to be less
            // than UPDATE_PATH_LEN.
            if (used + strlen(pszWord) + 1 < UPDATE_PATH_LEN) {
                COMM_StrAppend(szExtraPara, UPDATE_PATH_LEN, pszWord);
                COMM_StrAppend(szExtraPara, UPDATE_PATH_LEN, " ");
            }
            // The loop goes on, so options after an unknown word still take effect.
            iRet = -1;
        }
    }
    if (!bDisplaySeen) {
        pstReq->UpdateType |= UPDATE_TYPE_SELF_UPDATE;
    }
    return iRet;
}

// Checks the shape: four groups of one to three digits, separated by three dots. iGroup counts the
// digits since the last dot.
int UPDATE_CheckIpAddr(const char *pszAddr)
{
    int iDots = 0;
    int iGroup = 0;
    for (const char *p = pszAddr; *p != '\0'; p++) {
        if (isdigit(static_cast<unsigned char>(*p))) {
            iGroup++;
        } else if (*p == '.') {
            // Judges the group that the dot closes, so "1..2" fails with 0 digits and "1234.1.1.1"
            // with 4.
            if (iGroup == 0 || iGroup > 3) {
                ULOG_ECHO(LOG_MOD_UPDATE, "ip address  error(j)\n");
                return -1;
            }
            iDots++;
            iGroup = 0;
        } else {
            return -1;
        }
    }
    // The last group has no dot after it and is judged here. An empty string also ends here and
    // fails with 0 dots.
    if (iDots == 3 && iGroup >= 1 && iGroup <= 3) {
        return 0;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "ip address  error(i)\n");
    return -1;
}

int UPDATE_CheckRemoteAddr(const UPDATE_REQ_S *pstReq)
{
    if (pstReq->TransType == 2 || pstReq->TransType == TRANS_TYPE_LOCAL || pstReq->TransType == TRANS_TYPE_HTTPGET) {
        return 0;
    }
    // TFTP is the default transfer, so a command line that names no transfer at all gets here and
    // prints the usage text.
    if (pstReq->Remote[0] == '\0') {
        UPDATE_Usage();
        return -1;
    }
    int iRet = UPDATE_CheckIpAddr(pstReq->Remote);
    if (iRet == 0) {
        return 0;
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "invalid remote address: %s\n", pstReq->Remote);
    return iRet;
}

void UPDATE_LogCmdLine(int argc, char **argv, const UPDATE_REQ_S *pstReq)
{
    char szLine[UPDATE_PATH_LEN] = {0};
    bool bMaskNext = false;
    for (int i = 0; i < argc; i++) {
        COMM_StrAppend(szLine, sizeof(szLine), bMaskNext ? UPDATE_PASSWORD_MASK : argv[i]);
        COMM_StrAppend(szLine, sizeof(szLine), " ");
        // Masks the word that follows -p or -password: "-p abc -f" is logged as -p, the mask and
        // -f. These spellings must match the ones UPDATE_ParseArgs accepts, or a password would
        // reach the log and the console in clear text.
        bMaskNext = (i > 0) && Is(argv[i], "-p", "-password");
    }
    ULOG(LOG_MOD_UPDATE, "Start update process: %s\n", szLine);
    printf("Start update process: %s\n", szLine);
    fflush(stdout);
    // Logs the mask in place of pstReq->Password, which may hold the default or the value given
    // with -p.
    ULOG(LOG_MOD_UPDATE, "TransType:%u, UpdateType:%u, ForceFlag:%u, remote:%s, user:%s, password:%s\n",
         static_cast<unsigned>(pstReq->TransType), static_cast<unsigned>(pstReq->UpdateType),
         static_cast<unsigned>(pstReq->ForceFlag), pstReq->Remote, pstReq->User, UPDATE_PASSWORD_MASK);
}
