// The usage text and the version display.
#include <cstdio>

#include "build_config.h"
#include "base/text.h"
#include "flash/board.h"
#include "update/cmdline.h"
#include "update/cmdline_words.h"
#include "version/version.h"

// Prints the help text and the version report to stdout, the first fitted to the device and the
// second to the requested action. The help joins two fixed blocks around slave-image lines that
// are filtered by CMDLINE_SupportMask. The version report first collects its values into local
// buffers, then appends the build date to the new version, and only then chooses what to print.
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
    // Here ulBits is a display condition: a line appears only when the support mask shares a bit
    // with it.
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
        if ((CMDLINE_SupportMask() & st.ulBits) != 0) {
            puts(st.pszWord);
        }
    }
    for (const char *psz : apszTail) {
        puts(psz);
    }
    fflush(stdout);
}

// The caller provides szScratch with room for at least 10 bytes, and pszVersion must already hold
// a terminated string, since the suffix goes after its text. A date of 2024-03-07 appends
// ".240307".
void UPDATE_AppendBuildDate(const char *pszBuildDate, char *szScratch, char *pszVersion, size_t versionSize)
{
    int iYear = 0;
    unsigned char ucMonth = 0;
    unsigned char ucDay = 0;
    // Fields that cannot be read stay 0.
    (void)sscanf(pszBuildDate, "%d-%hhu-%hhu", &iYear, &ucMonth, &ucDay);
    // The widest suffix for a non-negative year, ".99255255", is nine characters and fills the 10
    // bytes exactly with its terminator. An unreadable date gives ".000000".
    snprintf(szScratch, 10, ".%02d%02hhu%02hhu", iYear % 100, ucMonth, ucDay);
    COMM_StrAppend(pszVersion, versionSize, szScratch);
}

void UPDATE_ShowVersion(uint16_t usAction)
{
    constexpr size_t VER_LEN = 128;
    char szPubVer[VER_LEN] = "Unknown";
    char szNewVer[VER_LEN] = "Unknown";
    char szInnVer[VER_LEN] = "Unknown";
    char szBoardType[UPDATE_PROBE_TEXT_LEN] = "Unknown";
    char szUbootRev[UPDATE_PROBE_TEXT_LEN] = "Unknown";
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
