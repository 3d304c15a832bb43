// Shell transfers with the device's tftp and ftpget, shared by the package
// fetch and the debug-mode image load.
#pragma once
#include <cstddef>
#include <cstdint>

#define FETCH_TFTP_BLOCK_SIZE 8192
// A block that fits one Ethernet frame with room for a PPPoE or VPN header:
// 1432 + 4 (TFTP) + 8 (UDP) + 20 (IP) = 1464 bytes. An 8192-byte block
// travels as six IP fragments, and one of them lost loses the block.
#define FETCH_TFTP_FRAME_BLOCK_SIZE 1432
#define FETCH_CMD_SIZE 512
#define FETCH_ATTEMPTS 3

// Which shell line to build: the package fetch first creates the working
// directory and appends the tool's error output to the job log.
enum FETCH_CMD_STYLE_E { FETCH_CMD_PACKAGE, FETCH_CMD_IMAGE };

// One transfer command, as run and as shown (password masked). Every value
// from the request is one single-quoted shell word.
struct FETCH_CMD_S {
    char szRun[FETCH_CMD_SIZE];
    char szShown[FETCH_CMD_SIZE];
    char szSecret[FETCH_CMD_SIZE];  // the quoted password word, masked in failure lines
};

// 0, or -1 when a word does not fit the command line (nothing to run then).
int FETCH_BuildTftpCmd(FETCH_CMD_STYLE_E eStyle, const char *pszRemote, const char *pszRemoteFile,
                       const char *pszLocalFile, FETCH_CMD_S *pstCmd, unsigned uBlockSize = FETCH_TFTP_BLOCK_SIZE);
int FETCH_BuildFtpCmd(FETCH_CMD_STYLE_E eStyle, const char *pszRemote, const char *pszUser, const char *pszPassword,
                      const char *pszRemoteFile, const char *pszLocalFile, FETCH_CMD_S *pstCmd);

// What the last failed run left: its exit status and the last line it
// appended to the job log (the tool's error output, "" when none).
struct FETCH_FAILURE_S {
    int iStatus;
    char szTail[200];
};

// Runs the command once: 0 when it succeeded, else -1 and *pstFailure
// (when given) filled.
int FETCH_RunOnce(const FETCH_CMD_S *pstCmd, FETCH_FAILURE_S *pstFailure);
// Runs the command up to three times, one second of rest after each failure.
// 0 when one run succeeded, else -1 (and *pstFailure, when given, filled).
int FETCH_RunWithRetry(const FETCH_CMD_S *pstCmd, FETCH_FAILURE_S *pstFailure = nullptr);
#define FETCH_RETRY_WAIT_S 1

// The package fetch by tftp or ftpget (UPDATE_GetBinFile's shell kinds),
// with the settings this build gives it.
struct FETCH_SHELL_POLICY_S {
    bool bFrameBlocks;   // after a TFTP attempt that timed out, the next ones use one-frame blocks
    uint64_t ullLimit;   // the largest package the tool may write, bytes; 0 for none
};
int FETCH_GetByShell(uint16_t usTransType, const char *pszRemote, const char *pszUser, const char *pszPassword,
                     const char *pszRemoteFile, const FETCH_SHELL_POLICY_S *pstPolicy);
