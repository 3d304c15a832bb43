// Scratch files for the package tests, kept under the build tree.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "format/package_format.h"

using Bytes = std::vector<unsigned char>;

// Gives each test a fresh directory of its own, and builds package images in memory that Write
// stores there and Read loads back. PkgImage starts zero-filled and its setters overwrite fields
// at fixed offsets, so a test sets just what it needs.
class PkgFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp fills in the X's in place; the relative name puts the
        // directory under the working directory.
        char tmpl[] = "pkgtest-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)system(cmd.c_str());
    }
    std::string Path(const std::string &name) const { return m_dir + "/" + name; }
    std::string Write(const std::string &name, const Bytes &data) const
    {
        std::string p = Path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
        return p;
    }
    // A file that cannot be opened comes back as empty bytes, not as an error.
    static Bytes Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string m_dir;
};

// A package image: head, board list, a table of entries and a body.
struct PkgImage {
    Bytes data;
    explicit PkgImage(size_t size = 8192) : data(size, 0) {}
    void Head(const std::string &head) { Text(PKG_HEAD_OFFSET, head); }
    void Compat(const std::string &list) { Text(PKG_COMPAT_OFFSET, list); }
    // Needs at + s.size() within data; no terminator is written, so the zero fill ends the text.
    void Text(size_t at, const std::string &s)
    {
        for (size_t i = 0; i < s.size(); i++) {
            data[at + i] = (unsigned char)s[i];
        }
    }
    void Count(uint32_t n) { COMM_PutLe32(&data[PKG_COUNT_OFFSET], n); }
    void Entry(uint32_t index, const std::string &name, uint32_t len, uint32_t off, uint32_t flash = 0)
    {
        size_t at = PKG_TABLE_OFFSET + (size_t)index * PKG_ENTRY_LEN;
        // The name must fit 128 bytes, or the length written next overwrites its tail.
        Text(at, name);
        COMM_PutLe32(&data[at + 128], len);
        COMM_PutLe32(&data[at + 132], off);
        COMM_PutLe32(&data[at + 136], flash);
    }
};
