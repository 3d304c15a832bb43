// fwpack: the command table, help and version, shared error output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "cli.h"
#include "common/fileio.h"
#include "common/guard.h"
#include "fwpack.h"

namespace {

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

int FWPACK_Error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("fwpack: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return FWPACK_EXIT_FAIL;
}

bool FWPACK_ReadFile(const std::string &path, std::vector<unsigned char> *pData, const char *pszWhat)
{
    // A sub-image's length is a 32-bit field of the table: a larger file
    // is refused, never cut to its size modulo 4 GiB.
    const uint64_t ullMax = 0xFFFFFFFFull;
    FdGuard fd(open(path.c_str(), O_RDONLY));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        FWPACK_Error("cannot open %s '%s': %s", pszWhat, path.c_str(), strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > ullMax) {
        FWPACK_Error("%s '%s' is %llu bytes; a sub-image holds at most %llu", pszWhat, path.c_str(),
                     static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(ullMax));
        return false;
    }
    pData->clear();
    try {
        if (S_ISREG(st.st_mode)) {
            // One read of the known size: no growth, no second copy.
            pData->resize(static_cast<size_t>(st.st_size));
            ssize_t n = COMM_ReadFull(fd.Get(), pData->data(), pData->size());
            if (n < 0) {
                FWPACK_Error("cannot read %s '%s': %s", pszWhat, path.c_str(), strerror(errno));
                return false;
            }
            pData->resize(static_cast<size_t>(n));
            return true;
        }
        const size_t chunk = 1u << 20;
        for (;;) {
            size_t have = pData->size();
            if (have > ullMax) {
                FWPACK_Error("%s '%s' is larger than %llu bytes, the most a sub-image holds", pszWhat, path.c_str(),
                             static_cast<unsigned long long>(ullMax));
                return false;
            }
            pData->resize(have + chunk);
            ssize_t n = COMM_ReadFull(fd.Get(), pData->data() + have, chunk);
            if (n < 0) {
                FWPACK_Error("cannot read %s '%s': %s", pszWhat, path.c_str(), strerror(errno));
                return false;
            }
            pData->resize(have + static_cast<size_t>(n));
            if (static_cast<size_t>(n) < chunk) {
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        FWPACK_Error("%s '%s' does not fit in memory", pszWhat, path.c_str());
        return false;
    } catch (const std::length_error &) {
        FWPACK_Error("%s '%s' does not fit in memory", pszWhat, path.c_str());
        return false;
    }
    return true;
}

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
        printf("fwpack %s\n", FWPACK_VERSION);
        return 0;
    }
    for (const COMMAND_S &c : s_astCommands) {
        if (strcmp(cmd, c.pszName) == 0) {
            return c.pfnRun(argc - 2, argv + 2);
        }
    }
    if (cmd[0] == '-') {
        fprintf(stderr, "fwpack: unknown option '%s' (fwpack --help lists the commands)\n", cmd);
    } else {
        fprintf(stderr, "fwpack: unknown command '%s' (fwpack --help lists the commands)\n", cmd);
    }
    return FWPACK_EXIT_USAGE;
}
