/*
 * Builds text in fixed caller buffers and reads or writes 32-bit fields byte by byte. The appends
 * first look for the terminator within size; a buffer without one is closed at its last byte and
 * answered with -1. COMM_StrAppend then hands the remaining room to COMM_StrCopy, which alone
 * decides where the text is cut.
 */
#include "base/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

size_t COMM_StrCopy(char *dst, size_t size, const char *src)
{
    if (dst == nullptr || size == 0) {
        return 0;
    }
    size_t n = 0;
    if (src != nullptr) {
        // One byte stays reserved for the terminator: size 4 takes "abc" from "abcdef".
        while (n + 1 < size && src[n] != '\0') {
            dst[n] = src[n];
            n++;
        }
    }
    dst[n] = '\0';
    return n;
}

int COMM_StrAppend(char *dst, size_t size, const char *src)
{
    if (dst == nullptr || size == 0) {
        return -1;
    }
    size_t len = strnlen(dst, size);
    if (len >= size) {
        dst[size - 1] = '\0';
        return -1;
    }
    size_t srcLen = (src == nullptr) ? 0 : strlen(src);
    COMM_StrCopy(dst + len, size - len, src);
    // With size 8 and 3 characters present, 4 more fit (7 < 8); 5 more give -1.
    return (len + srcLen < size) ? 0 : -1;
}

int COMM_StrAppendF(char *dst, size_t size, const char *fmt, ...)
{
    if (dst == nullptr || size == 0) {
        return -1;
    }
    size_t len = strnlen(dst, size);
    if (len >= size) {
        dst[size - 1] = '\0';
        return -1;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(dst + len, size - len, fmt, ap);
    va_end(ap);
    return (n >= 0 && static_cast<size_t>(n) < size - len) ? 0 : -1;
}

int COMM_ShellQuote(const char *src, char *dst, size_t size)
{
    if (dst == nullptr || size == 0) {
        return -1;
    }
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 >= size) {
            return false;
        }
        dst[o++] = c;
        return true;
    };
    bool ok = put('\'');
    for (const char *p = (src != nullptr) ? src : ""; ok && *p != '\0'; p++) {
        if (*p == '\'') {
            // Closes the word, adds an escaped quote and reopens it, so one quote costs four
            // characters.
            ok = put('\'') && put('\\') && put('\'') && put('\'');
        } else {
            ok = put(*p);
        }
    }
    ok = ok && put('\'');
    dst[ok ? o : 0] = '\0';
    return ok ? 0 : -1;
}

uint32_t COMM_GetLe32(const unsigned char *p)
{
    // Widening before the shift keeps a high top byte out of a signed int's sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void COMM_PutLe32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
