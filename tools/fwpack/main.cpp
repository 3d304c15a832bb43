#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        FWPACK_Error("cannot open %s '%s': %s", pszWhat, path.c_str(), strerror(errno));
        return false;
    }
    pData->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        FWPACK_Error("cannot read %s '%s'", pszWhat, path.c_str());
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
