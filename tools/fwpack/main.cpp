// fwpack: the command table, help and version.
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "cli.h"
#include "fwpack.h"

namespace {

// A handler gets only the words after the command name, so its argc may be 0, and what it returns
// becomes the program's exit status.
struct COMMAND_S {
    const char *pszName;
    int (*pfnRun)(int argc, char **argv);
};

const COMMAND_S s_astCommands[] = {
    {"keygen", FWPACK_Keygen}, {"build", FWPACK_Build},     {"digest", FWPACK_Digest},
    {"sign", FWPACK_Sign},     {"inspect", FWPACK_Inspect}, {"extract", FWPACK_Extract},
};

int Help(int argc, char **argv)
{
    if (argc > 1) {
        return FWPACK_UsageError("help");
    }
    // 'fwpack help sign' arrives here with argc 1 and argv[0] "sign". A false return from
    // FWPACK_PrintHelp means the name is unknown, which ends as a usage error rather than falling
    // back to the full list.
    if (argc == 1 && !FWPACK_PrintHelp(argv[0])) {
        fprintf(stderr, "fwpack help: unknown command '%s' (fwpack --help lists the commands)\n", argv[0]);
        return FWPACK_EXIT_USAGE;
    }
    if (argc == 0) {
        FWPACK_PrintHelp(nullptr);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: fwpack COMMAND ... (fwpack --help lists the commands)\n", stderr);
        return FWPACK_EXIT_USAGE;
    }
    const char *cmd = argv[1];
    if (strcmp(cmd, "--help") == 0 || strcmp(cmd, "-h") == 0) {
        return Help(argc - 2, argv + 2);
    }
    if (strcmp(cmd, "help") == 0) {
        return Help(argc - 2, argv + 2);
    }
    if (strcmp(cmd, "--version") == 0) {
        printf("fwpack %s\n", UPDATE_RELEASE);
        return 0;
    }
    for (const COMMAND_S &c : s_astCommands) {
        if (strcmp(cmd, c.pszName) == 0) {
            return c.pfnRun(argc - 2, argv + 2);
        }
    }
    // Nothing matched, so the exit status is the same either way; a leading '-' only picks the
    // wording of the message.
    if (cmd[0] == '-') {
        fprintf(stderr, "fwpack: unknown option '%s' (fwpack --help lists the commands)\n", cmd);
    } else {
        fprintf(stderr, "fwpack: unknown command '%s' (fwpack --help lists the commands)\n", cmd);
    }
    return FWPACK_EXIT_USAGE;
}
