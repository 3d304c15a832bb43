// Result codes of an update job and of the package operations, by name.
//
// A job's result is 0 for success or a code below; UPDATE_SetResult
// publishes it, the watch loop returns it, and the process exits with its
// low 8 bits (-9 leaves as 247). A failing step may also hand on a code of
// its own: a package operation's (below), an HTTP transfer's, or the exit
// status of a command it ran. docs/man/update.8.scd, EXIT STATUS, is the
// user's table of these codes; a unit test holds it to UPDATE_JOB_CODES.
#pragma once

// The two families are types of their own, each code keeping its value:
// both travel as the int results of the functions that return them, but a
// constant of one family compared with one of the other, or given to a
// variable or a case of the other, does not compile (-Werror=enum-compare,
// and no conversion between enumerations). They share values: a package
// operation's code that ends a job leaves with the status of the job code
// of that value (-5, 251, is a failed read as it is the library copy; the
// log line before it says which), and UPDATE_JOB_CODES lists both.

// Job codes.
enum UPDATE_ERR_E : int {
    UPDATE_ERR_GENERAL = -1,        // general failure
    UPDATE_ERR_NO_MEMORY = -2,      // out of memory
    UPDATE_ERR_LIB_COPY = -5,       // flash tools and libraries not copied into RAM
    UPDATE_ERR_NOT_NEWER = -7,      // package not newer, or no running version to compare
    UPDATE_ERR_BOARD = -8,          // this board is not in the package's board list
    UPDATE_ERR_CRC = -9,            // CRC-32 of the package does not match its head
    UPDATE_ERR_STALL = -10,         // no new progress for 601 polls
    UPDATE_ERR_SIGNATURE = -12,     // the signed digest does not hold
    UPDATE_ERR_REFUSED_PAIR = -13,  // running and package inner versions are a refused pair
    UPDATE_ERR_TOOL_BOARD = -14,    // the package's tool is built for another board profile or layout
};

// Codes of the package operations (head read, unpacking, checks); the job
// hands them on as its result.
enum PKG_ERR_E : int {
    PKG_ERR_NO_MEMORY = -2,
    PKG_ERR_OPEN = -3,
    PKG_ERR_SEEK = -4,
    PKG_ERR_READ = -5,
    PKG_ERR_WRITE = -6,
};

// Positive results of an HTTP(S) fetch, handed on as the job's result.
constexpr int FETCH_HTTP_TOO_SMALL = 2;  // an HTTP status that is no package (404, 503...), or too short
constexpr int FETCH_HTTP_FAILED = 4;     // the transfer itself failed (libcurl's error is logged)

// The package's tool is no program of this machine and was not started: the
// shell's "cannot execute" status.
constexpr int LAUNCH_NOT_EXECUTABLE = 126;

// Every code a job can end with apart from a command's exit status, with
// the words of its meaning in the manual's table: the row's first words for
// the first code of a value, words of the same row for a later one.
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
    {PKG_ERR_WRITE, "PKG_ERR_WRITE", "A file could not be written"},
    {UPDATE_ERR_LIB_COPY, "UPDATE_ERR_LIB_COPY", "The flash tools and libraries could not be copied"},
    {PKG_ERR_READ, "PKG_ERR_READ", "the package could not be read"},
    {PKG_ERR_SEEK, "PKG_ERR_SEEK", "A sub-image's place in the package could not be reached"},
    {PKG_ERR_OPEN, "PKG_ERR_OPEN", "A file could not be opened"},
    {UPDATE_ERR_NO_MEMORY, "UPDATE_ERR_NO_MEMORY", "Out of memory"},
    {PKG_ERR_NO_MEMORY, "PKG_ERR_NO_MEMORY", "Out of memory"},
    {UPDATE_ERR_GENERAL, "UPDATE_ERR_GENERAL", "General failure"},
};
