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

#include "common/fileio.h"
#include "common/guard.h"
#include "fwpack.h"

namespace {

int Usage()
{
    fputs("usage: fwpack keygen [-b BITS] PRIVATE_KEY PUBLIC_KEY\n"
          "       fwpack build MANIFEST OUTPUT\n"
          "       fwpack inspect PACKAGE [-k PUBLIC_KEY]\n"
          "keygen makes an RSA key pair (2048 to 4096 bits, default 2048): the private\n"
          "key in PEM and the public key in the two-line form of the device's /.pub_key.\n"
          "build lays out, encrypts (flag ECI), checksums and signs a package from a\n"
          "manifest (see docs/package-format.md). inspect prints a package and checks\n"
          "its CRC and, with -k, its signature; it exits 1 when a check fails.\n",
          stderr);
    return 2;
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
    return 1;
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
        return Usage();
    }
    const char *cmd = argv[1];
    if (strcmp(cmd, "keygen") == 0) {
        return FWPACK_Keygen(argc - 2, argv + 2);
    }
    if (strcmp(cmd, "build") == 0) {
        return FWPACK_Build(argc - 2, argv + 2);
    }
    if (strcmp(cmd, "inspect") == 0) {
        return FWPACK_Inspect(argc - 2, argv + 2);
    }
    return Usage();
}
