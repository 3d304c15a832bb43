// The request record of one update job: what the command line asked for,
// its type and transfer constants, the package paths of a request and the
// words that hand a request to another copy of the tool.
#pragma once
#include <cstddef>
#include <cstdint>

#define UPDATE_TYPE_UIMAGE 0x001
#define UPDATE_TYPE_PROGRAM 0x002
#define UPDATE_TYPE_UBOOT 0x004
#define UPDATE_TYPE_CONFIG 0x008
#define UPDATE_TYPE_BOOTLOGO 0x010
#define UPDATE_TYPE_ACTIVEX 0x020
#define UPDATE_TYPE_SELF_UPDATE 0x040
#define UPDATE_TYPE_OEM 0x080
#define UPDATE_TYPE_SLAVE_UBOOT 0x100
#define UPDATE_TYPE_SLAVE_KERNEL 0x200
#define UPDATE_TYPE_SLAVE_PROGRAM 0x400
#define UPDATE_TYPE_TVCONFIG 0x800
#define UPDATE_TYPE_ALL 0x0A3

#define TRANS_TYPE_TFTP 0
#define TRANS_TYPE_FTP 1
#define TRANS_TYPE_LOCAL 3
// Set by no option of the command line; a request that carries it is
// fetched and handled as TFTP.
#define TRANS_TYPE_TFTP_ALT 4
#define TRANS_TYPE_HTTPGET 5

#define UPDATE_ACTION_INNER_VERSION 0
#define UPDATE_ACTION_VERSION 20
#define UPDATE_ACTION_HELP 30

#define UPDATE_ADDR_LEN 32    // Remote, User, Password: 31 characters
#define UPDATE_PATH_LEN 512   // Path, command lines, word lists: 511
#define UPDATE_URL_LEN 256    // Url: 255

#define UPDATE_PACKAGE_NAME "Program.bin"
#define UPDATE_PACKAGE_PATH "/tmp/Program.bin"

// Stands in for a password wherever a command line or request is shown.
#define UPDATE_PASSWORD_MASK "******"

struct UPDATE_REQ_S {
    uint16_t UpdateType;
    uint16_t Action;
    uint16_t TransType;
    uint16_t ForceFlag;
    uint16_t RebootFlag;
    uint16_t DebugFlag;
    uint16_t PathFlag;
    uint16_t CheckFlag;
    char Remote[UPDATE_ADDR_LEN];
    char User[UPDATE_ADDR_LEN];
    char Password[UPDATE_ADDR_LEN];
    char Path[UPDATE_PATH_LEN];
    char Url[UPDATE_URL_LEN];
};

// One type word of the command line and its update-type bits.
struct TYPE_WORD_S {
    const char *pszWord;
    uint32_t ulBits;
};

// Whether the kind fetches the package by a shell command (tftp, ftpget)
// into UPDATE_PACKAGE_PATH: TFTP, FTP and TRANS_TYPE_TFTP_ALT. The other
// kinds read the package where it is (local) or download it there (HTTP).
bool UPDATE_IsShellTransfer(uint16_t usTransType);

void UPDATE_GetBinPath(const UPDATE_REQ_S *pstReq, char *szRemoteFile, char *szBinFile);
void UPDATE_EncodeType(uint32_t ulType, int iFlag, char *szWords);
void UPDATE_EncodeFlags(uint16_t usForce, uint16_t usReboot, char *szWords);
