// Command-line handling shared by the fwpack commands: options anywhere
// among the operands, "--opt VALUE" and "--opt=VALUE", "--" ends options.
#pragma once
#include <map>
#include <string>
#include <vector>

// Exit statuses: 0 done, 1 a check or an operation failed, 2 the command
// line was wrong.
#define FWPACK_EXIT_FAIL 1
#define FWPACK_EXIT_USAGE 2

struct FWPACK_OPT_S {
    const char *pszName;  // "-k", "--json"
    const char *pszAlias; // another spelling ("--pub" for "-k"), or null
    bool bValue;          // takes a value
};

struct FWPACK_ARGS_S {
    std::map<std::string, std::string> opts;  // by the option's first name
    std::vector<std::string> operands;
    bool bHelp = false;                       // --help or -h was given
    bool Has(const char *pszName) const { return opts.count(pszName) != 0; }
    const std::string &Get(const char *pszName) const { return opts.at(pszName); }
};

// Parses argv of one command. Returns 0, or FWPACK_EXIT_USAGE after one
// "fwpack CMD: ..." line naming the unknown or incomplete option.
int FWPACK_ParseArgs(const char *pszCmd, int argc, char **argv, const std::vector<FWPACK_OPT_S> &opts,
                     FWPACK_ARGS_S *pstArgs);

// One "fwpack CMD: usage: ..." line on standard error; FWPACK_EXIT_USAGE.
int FWPACK_UsageError(const char *pszCmd);

// Prints the help of one command to standard output; false for an unknown
// command.
bool FWPACK_PrintHelp(const char *pszCmd);
