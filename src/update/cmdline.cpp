#include "update/cmdline.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "common/text.h"
#include "flash/board.h"
#include "update/log.h"
#include "version/version.h"

static_assert(sizeof(UPDATE_FTP_PASSWORD_SETTING) <= UPDATE_ADDR_LEN,
              "the default FTP password holds at most 31 characters");

const char *UPDATE_DefaultFtpPassword()
{
    return UPDATE_FTP_PASSWORD_SETTING;
}

namespace {

const char *const DEFAULT_USER = "admin";

struct TYPE_WORD_S {
    const char *pszWord;
    uint32_t ulBits;
};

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

struct COUNT_RULE_S {
    const char *pszWord;
    int iMin;
    int iMax;
};

constexpr int NO_MAX = 0x7fffffff;
const COUNT_RULE_S g_astCountRules[] = {
    {"-tftp", 4, 10}, {"-ftp", 4, 14}, {"-web", 3, NO_MAX}, {"-local", 3, NO_MAX}, {"-httpget", 4, 10}, {"-fix", 3, 3},
};

bool Is(const char *pszWord, const char *pszA, const char *pszB = nullptr)
{
    return strcmp(pszWord, pszA) == 0 || (pszB != nullptr && strcmp(pszWord, pszB) == 0);
}

uint32_t SupportMask()
{
    return (pstBoardProfile != nullptr) ? pstBoardProfile->ulSupportType : 0;
}

const TYPE_WORD_S *FindTypeWord(const char *pszWord)
{
    for (const TYPE_WORD_S &st : g_astTypeWords) {
        if (strcmp(pszWord, st.pszWord) == 0) {
            return &st;
        }
    }
    return nullptr;
}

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
    COMM_StrCopy(pstReq->User, sizeof(pstReq->User), DEFAULT_USER);
    COMM_StrCopy(pstReq->Password, sizeof(pstReq->Password), UPDATE_DefaultFtpPassword());

    if (BreaksCountRule(argc, argv)) {
        return -1;
    }

    int iRet = 0;
    bool bDisplaySeen = false;
    for (int i = 1; i < argc; i++) {
        const char *pszWord = argv[i];
        // An option that takes a value but comes last changes nothing.
        const char *pszValue = (i + 1 < argc) ? argv[i + 1] : nullptr;
        const TYPE_WORD_S *pstType = nullptr;

        if (Is(pszWord, "-version", "-ver") || Is(pszWord, "-v")) {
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
                i++;
            }
        } else if (Is(pszWord, "-local")) {
            if (pszValue != nullptr) {
                COMM_StrCopy(pstReq->Path, sizeof(pstReq->Path), pszValue);
                pstReq->TransType = TRANS_TYPE_LOCAL;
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
            pstReq->UpdateType = static_cast<uint16_t>(pstReq->UpdateType | (pstType->ulBits & SupportMask()));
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
            if (used + strlen(pszWord) + 1 < UPDATE_PATH_LEN) {
                COMM_StrAppend(szExtraPara, UPDATE_PATH_LEN, pszWord);
                COMM_StrAppend(szExtraPara, UPDATE_PATH_LEN, " ");
            }
            iRet = -1;
        }
    }
    if (!bDisplaySeen) {
        pstReq->UpdateType |= UPDATE_TYPE_SELF_UPDATE;
    }
    return iRet;
}

int UPDATE_CheckIpAddr(const char *pszAddr)
{
    int iDots = 0;
    int iGroup = 0;
    for (const char *p = pszAddr; *p != '\0'; p++) {
        if (isdigit(static_cast<unsigned char>(*p))) {
            iGroup++;
        } else if (*p == '.') {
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
        bMaskNext = (i > 0) && Is(argv[i], "-p", "-password");
    }
    ULOG(LOG_MOD_UPDATE, "Start update process: %s\n", szLine);
    printf("Start update process: %s\n", szLine);
    fflush(stdout);
    ULOG(LOG_MOD_UPDATE, "TransType:%u, UpdateType:%u, ForceFlag:%u, remote:%s, user:%s, password:%s\n",
         static_cast<unsigned>(pstReq->TransType), static_cast<unsigned>(pstReq->UpdateType),
         static_cast<unsigned>(pstReq->ForceFlag), pstReq->Remote, pstReq->User, UPDATE_PASSWORD_MASK);
}

void UPDATE_Usage()
{
    static const char *const apszHead[] = {
        "update software of device.\n",
        "Usage: update PROTOCOL [remote ip/local path] FILE [OPTION]\n",
        "Usage: update PROTOCOL [remote ip/local path/url] FILE [OPTION]\n",
        "PROTOCOL:",
        "        -tftp           load remote file with tftp protocol",
        "        -ftp            load remote file with  ftp protocol",
        "        -local          load file from local path",
        "        -httpget        load file from cloud",
        "FILE:",
        "        all             update uImage, program and webctrl of device",
        "        uImage          update uImage  of device",
        "        program         update program of device",
        "        config          update config of device",
        "        u-boot          update u-boot  of device",
        "        activex         update activex and logo of device",
    };
    static const TYPE_WORD_S astSlave[] = {
        {"        slaveuboot      update slave uboot of device", UPDATE_TYPE_SLAVE_UBOOT},
        {"        slavekernel     update slave kernel of device", UPDATE_TYPE_SLAVE_KERNEL},
        {"        slaveprogram    update slave program of device", UPDATE_TYPE_SLAVE_PROGRAM},
    };
    static const char *const apszTail[] = {
        "OPTION:",
        "        -username ftp username to be used",
        "        -password ftp password to be used",
        "        -reboot   reboot  device after update",
        "        -wait     not reboot device after update",
        "        -force    force update and ignore version",
        "        -path     path of files in tftp or ftp server",
        "        -help     print help",
    };
    printf("Update %s\n", UPDATE_TOOL_VERSION);
    for (const char *psz : apszHead) {
        puts(psz);
    }
    for (const TYPE_WORD_S &st : astSlave) {
        if ((SupportMask() & st.ulBits) != 0) {
            puts(st.pszWord);
        }
    }
    for (const char *psz : apszTail) {
        puts(psz);
    }
    fflush(stdout);
}

void UPDATE_AppendBuildDate(const char *pszBuildDate, char *szScratch, char *pszVersion, size_t versionSize)
{
    int iYear = 0;
    unsigned char ucMonth = 0;
    unsigned char ucDay = 0;
    // Fields that cannot be read stay 0.
    (void)sscanf(pszBuildDate, "%d-%hhu-%hhu", &iYear, &ucMonth, &ucDay);
    snprintf(szScratch, 10, ".%02d%02hhu%02hhu", iYear % 100, ucMonth, ucDay);
    COMM_StrAppend(pszVersion, versionSize, szScratch);
}

void UPDATE_ShowVersion(uint16_t usAction)
{
    constexpr size_t VER_LEN = 128;
    char szPubVer[VER_LEN] = "Unknown";
    char szNewVer[VER_LEN] = "Unknown";
    char szInnVer[VER_LEN] = "Unknown";
    char szBoardType[VER_LEN] = "Unknown";
    char szUbootRev[VER_LEN] = "Unknown";
    char szBuildDate[11] = {0};
    char szBuildTime[9] = {0};
    char szScratch[10] = {0};

    UPDATE_GetCurrentVersion(szPubVer, szNewVer, szInnVer, szBuildDate, szBuildTime);
    UPDATE_GetBoardType(szBoardType);
    UPDATE_GetUbootRev(szUbootRev);
    UPDATE_AppendBuildDate(szBuildDate, szScratch, szNewVer, sizeof(szNewVer));

    if (usAction == UPDATE_ACTION_INNER_VERSION) {
        printf("Inerversion: %s\n", szInnVer);
    } else if (usAction == UPDATE_ACTION_VERSION) {
        printf("Current version: %s\n", szPubVer);
        printf("New Pub version: %s\n", szNewVer);
        printf("Inerversion: %s\n", szInnVer);
        printf("Board type: %s\n", szBoardType);
        printf("Uboot version: %s\n", szUbootRev);
        printf("Build date: %s %s\n", szBuildDate, szBuildTime);
    }
    fflush(stdout);
}

void UPDATE_GetBinPath(const UPDATE_REQ_S *pstReq, char *szRemoteFile, char *szBinFile)
{
    if (pstReq->PathFlag == 1) {
        COMM_StrCopy(szRemoteFile, UPDATE_PATH_LEN, pstReq->Path);
        COMM_StrAppendF(szRemoteFile, UPDATE_PATH_LEN, "/%s", UPDATE_PACKAGE_NAME);
        if (pstReq->TransType == TRANS_TYPE_TFTP || pstReq->TransType == TRANS_TYPE_FTP || pstReq->TransType == 4) {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, UPDATE_PACKAGE_PATH);
        } else {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, szRemoteFile);
        }
        return;
    }
    COMM_StrCopy(szRemoteFile, UPDATE_PATH_LEN,
                 (pstReq->TransType == TRANS_TYPE_HTTPGET) ? UPDATE_PACKAGE_PATH : UPDATE_PACKAGE_NAME);
    COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, UPDATE_PACKAGE_PATH);
}

void UPDATE_EncodeType(uint32_t ulType, int iFlag, char *szWords)
{
    static const TYPE_WORD_S astWords[] = {
        {"uImage ", UPDATE_TYPE_UIMAGE},          {"program ", UPDATE_TYPE_PROGRAM},
        {"uboot ", UPDATE_TYPE_UBOOT},            {"config ", UPDATE_TYPE_CONFIG},
        {"activex ", UPDATE_TYPE_ACTIVEX},        {"slaveuboot ", UPDATE_TYPE_SLAVE_UBOOT},
        {"slavekernel ", UPDATE_TYPE_SLAVE_KERNEL}, {"slaveprogram ", UPDATE_TYPE_SLAVE_PROGRAM},
        {"all ", UPDATE_TYPE_ALL},
    };
    for (const TYPE_WORD_S &st : astWords) {
        if (ulType == st.ulBits) {
            COMM_StrAppend(szWords, UPDATE_PATH_LEN, st.pszWord);
            return;
        }
    }
    if (iFlag == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "all ");
    }
}

void UPDATE_EncodeFlags(uint16_t usForce, uint16_t usReboot, char *szWords)
{
    if (usForce == 1) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, " -f");
    }
    COMM_StrAppend(szWords, UPDATE_PATH_LEN, (usReboot == 1) ? " -r" : " -w");
}

// The type words of a request for another copy of the tool. A request's bits
// are already masked by this board, so "all" arrives as the board's share of
// it and several type words as a combination: neither has a whole-value word,
// and the other tool would get no type at all. Those become "all" and one
// word per bit.
static void EncodeRequestTypes(uint32_t ulType, char *szWords)
{
    uint32_t ulBoardAll = UPDATE_TYPE_ALL & SupportMask();
    if (ulType != 0 && ulType == ulBoardAll) {
        ulType = UPDATE_TYPE_ALL;
    }
    char szWhole[UPDATE_PATH_LEN] = {0};
    UPDATE_EncodeType(ulType, 1, szWhole);
    if (szWhole[0] != '\0' || ulType == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, szWhole);
        return;
    }
    for (uint32_t ulBit = 1; ulBit <= UPDATE_TYPE_TVCONFIG; ulBit <<= 1) {
        if ((ulType & ulBit) != 0) {
            UPDATE_EncodeType(ulBit, 1, szWords);
        }
    }
}

void UPDATE_EncodePara(const UPDATE_REQ_S *pstReq, const char *szExtraPara, char *szWords)
{
    EncodeRequestTypes(pstReq->UpdateType & ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE), szWords);
    if (pstReq->ForceFlag == 1) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "-f ");
    }
    if (pstReq->RebootFlag == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "-w ");
    }
    COMM_StrAppend(szWords, UPDATE_PATH_LEN, szExtraPara);
}
