// Result codes of an update job and of the package operations, by name.
//
// A job's result is 0 for success or a code below; UPDATE_SetResult
// publishes it, the watch loop returns it, and the process exits with its
// low 8 bits (-9 leaves as 247). A failing step may also hand on a code of
// its own: a package operation's (below), an HTTP transfer's, or the exit
// status of a command it ran. docs/man/update.8.scd, EXIT STATUS, is the
// user's table of these codes; a unit test holds it to UPDATE_JOB_CODES.
#pragma once

// Job codes.
constexpr int UPDATE_ERR_GENERAL = -1;         // general failure
constexpr int UPDATE_ERR_NO_MEMORY = -2;       // out of memory
constexpr int UPDATE_ERR_LIB_COPY = -5;        // flash tools and libraries not copied into RAM
constexpr int UPDATE_ERR_NOT_NEWER = -7;       // package not newer, or no running version to compare
constexpr int UPDATE_ERR_BOARD = -8;           // this board is not in the package's board list
constexpr int UPDATE_ERR_CRC = -9;             // CRC-32 of the package does not match its head
constexpr int UPDATE_ERR_STALL = -10;          // no new progress for 601 polls
constexpr int UPDATE_ERR_SIGNATURE = -12;      // the signed digest does not hold
constexpr int UPDATE_ERR_REFUSED_PAIR = -13;   // running and package inner versions are a refused pair
constexpr int UPDATE_ERR_TOOL_BOARD = -14;     // the package's tool is built for another board profile or layout

// Codes of the package operations (head read, unpacking, checks); the job
// hands them on as its result.
constexpr int PKG_ERR_NO_MEMORY = -2;
constexpr int PKG_ERR_OPEN = -3;
constexpr int PKG_ERR_SEEK = -4;
constexpr int PKG_ERR_READ = -5;
constexpr int PKG_ERR_WRITE = -6;

// Positive results of an HTTP(S) fetch, handed on as the job's result.
constexpr int FETCH_HTTP_TOO_SMALL = 2;  // 404, or less than the least package length
constexpr int FETCH_HTTP_FAILED = 4;     // the transfer itself failed (libcurl's error is logged)

// The package's tool is no program of this machine and was not started: the
// shell's "cannot execute" status.
constexpr int LAUNCH_NOT_EXECUTABLE = 126;

// Every code a job can end with apart from a command's exit status, with
// the words its meaning starts with in the manual's table.
struct UPDATE_CODE_S {
    int iCode;
    const char *pszName;
    const char *pszMeaning;
};
inline constexpr UPDATE_CODE_S UPDATE_JOB_CODES[] = {
    {FETCH_HTTP_TOO_SMALL, "FETCH_HTTP_TOO_SMALL", "HTTP: \"File too small"},
    {FETCH_HTTP_FAILED, "FETCH_HTTP_FAILED", "HTTP: the transfer failed"},
    {LAUNCH_NOT_EXECUTABLE, "LAUNCH_NOT_EXECUTABLE", "The package's tool is not an executable"},
    {UPDATE_ERR_TOOL_BOARD, "UPDATE_ERR_TOOL_BOARD", "The package's tool is built for another board"},
    {UPDATE_ERR_REFUSED_PAIR, "UPDATE_ERR_REFUSED_PAIR", "The running and the package's inner versions"},
    {UPDATE_ERR_SIGNATURE, "UPDATE_ERR_SIGNATURE", "Signature check failed"},
    {UPDATE_ERR_STALL, "UPDATE_ERR_STALL", "Stalled"},
    {UPDATE_ERR_CRC, "UPDATE_ERR_CRC", "CRC check failed"},
    {UPDATE_ERR_BOARD, "UPDATE_ERR_BOARD", "The device's board type is not in the package's board list"},
    {UPDATE_ERR_NOT_NEWER, "UPDATE_ERR_NOT_NEWER", "The package is not newer"},
    {UPDATE_ERR_LIB_COPY, "UPDATE_ERR_LIB_COPY", "The flash tools and libraries could not be copied"},
    {PKG_ERR_OPEN, "PKG_ERR_OPEN", "A file could not be opened"},
    {UPDATE_ERR_NO_MEMORY, "UPDATE_ERR_NO_MEMORY", "Out of memory"},
    {UPDATE_ERR_GENERAL, "UPDATE_ERR_GENERAL", "General failure"},
};
