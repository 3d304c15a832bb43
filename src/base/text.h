// Bounded text handling shared by every module: copies and appends that keep
// the fixed buffer limits of the device records and never write past them.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies at most size-1 characters of src into dst and always terminates it.
// Returns the number of characters copied. A null src copies an empty text.
size_t COMM_StrCopy(char *dst, size_t size, const char *src);

// Appends src to the text already in dst, stopping at size-1 characters.
// Returns 0 when all of src fit, -1 when it was cut.
int COMM_StrAppend(char *dst, size_t size, const char *src);

// printf-style append with the same bound and result as COMM_StrAppend.
int COMM_StrAppendF(char *dst, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Writes src as one single-quoted shell word into dst ("it's" -> 'it'\''s').
// Returns 0, or -1 when the quoted word does not fit (dst is then empty), so a
// cut word never reaches a shell.
int COMM_ShellQuote(const char *src, char *dst, size_t size);

// Little-endian field access for file and driver records.
uint32_t COMM_GetLe32(const unsigned char *p);
void COMM_PutLe32(unsigned char *p, uint32_t v);
