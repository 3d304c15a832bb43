// The messages and the file read every fwpack command shares (fwpack.h).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli.h"
#include "fwpack.h"

// Handing back the fail status lets a caller report and leave in one statement, as FWPACK_Keygen
// does with "return FWPACK_Error(...)".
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // strerror(errno) is evaluated before FWPACK_Error writes anything, so its own output
        // cannot change the reason shown.
        FWPACK_Error("cannot open %s '%s': %s", pszWhat, path.c_str(), strerror(errno));
        return false;
    }
    // assign replaces whatever the vector held; an empty file gives an empty vector and true.
    pData->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        FWPACK_Error("cannot read %s '%s'", pszWhat, path.c_str());
        return false;
    }
    return true;
}

std::string FWPACK_Format(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 1023 bytes and still terminated.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}
