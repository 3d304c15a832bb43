#include "package/sha256.h"

#include <gtest/gtest.h>
#include <mbedtls/sha256.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string Sha(const std::string &text)
{
    unsigned char out[32];
    PKG_Sha256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), out);
    return Hex(out, 32);
}

}  // namespace

// The examples of the SHA-256 standard (FIPS 180-4 and its published test
// vectors): one block, two blocks of padding, a message that ends in the
// second block, and a million bytes.
TEST(Sha256, PublishedVectors)
{
    struct {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.digest, Sha(c.text)) << c.text.size() << " bytes";
    }
}

// Every length around the padding's edges (55/56 bytes, a block, two) and
// start addresses that are not word-aligned, against mbed TLS's SHA-256.
TEST(Sha256, AgreesWithMbedTlsOnEveryLengthAndAlignment)
{
    std::mt19937 rng(11);
    std::vector<unsigned char> buf(600 + 4);
    for (auto &b : buf) {
        b = (unsigned char)rng();
    }
    for (size_t start = 0; start < 4; start++) {
        for (size_t len = 0; len <= 600; len++) {
            unsigned char ours[32];
            unsigned char ref[32];
            PKG_Sha256(&buf[start], len, ours);
            ASSERT_EQ(0, mbedtls_sha256_ret(&buf[start], len, ref, 0));
            ASSERT_EQ(Hex(ref, 32), Hex(ours, 32)) << "start " << start << ", " << len << " bytes";
        }
    }
}
