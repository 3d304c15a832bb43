// What an image is, checked where the device or its boot loader would find
// out too late: the kernel slot holds a kernel the boot loader boots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The kernel slot's bytes: a legacy uImage whose header and data CRCs
// hold, or a FIT image (flattened device tree). true with what it is in
// *pKind ("legacy uImage \"Linux-6.1\", 3145728 bytes of data"); false
// with why not in *pWhy.
bool FWPACK_CheckKernel(const unsigned char *pucData, uint64_t ullLen, std::string *pKind, std::string *pWhy);

// The first bytes of a file as one line of text: printable ASCII as it is,
// every other byte, the quote and the backslash as "\xNN".
std::string FWPACK_EscapedText(const unsigned char *pucData, size_t len);
std::string FWPACK_EscapedText(const std::string &text);
