#include "package/integrity.h"

#include <gtest/gtest.h>

#include "unit/capture.h"
#include <fcntl.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <memory>
#include <random>

#include "base/guard.h"
#include "package/digest.h"
#include "pkg_fixture.h"
#include "pkg_sign.h"


namespace {

// Straightforward one-pass form of the package digest.
Bytes ReferenceDigest(const Bytes &file, bool clearSig)
{
    Bytes data = file;
    if (clearSig) {
        for (size_t i = PKG_DIGSIG_OFFSET; i < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN && i < data.size(); i++) {
            data[i] = 0;
        }
    }
    Bytes d(32, PKG_DIGEST_INIT);
    for (size_t at = 0; at < data.size(); at += 262144) {
        size_t n = std::min<size_t>(262144, data.size() - at);
        unsigned char h[32];
        mbedtls_sha256_ret(&data[at], n, h, 0);
        for (int i = 0; i < 32; i++) {
            d[i] ^= (unsigned char)(h[i] + PKG_DIGEST_ADDEND);
        }
    }
    return d;
}

Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) {
        x = (unsigned char)rng();
    }
    return b;
}

}  // namespace

using PkgCrc = PkgFiles;

TEST_F(PkgCrc, CoversBytesFromOffset4096)
{
    Bytes small = RandomBytes(4096, 1);
    std::string pkg = Write("small.bin", small);
    FdGuard fd(open(pkg.c_str(), O_RDONLY));
    uint32_t crc = 0;
    ASSERT_EQ(0, UPDATE_CountCrc(fd.Get(), &crc));
    EXPECT_EQ(0xFFFFFFFFu, crc);
    EXPECT_EQ(0, UPDATE_CheckCrc(0xFFFFFFFFu, pkg.c_str()));

    Bytes digits = small;
    for (char c : std::string("123456789")) {
        digits.push_back((unsigned char)c);
    }
    pkg = Write("digits.bin", digits);
    EXPECT_EQ(0, UPDATE_CheckCrc(0x0376E6E7u, pkg.c_str()));
    EXPECT_EQ(-1, UPDATE_CheckCrc(0x0376E6E6u, pkg.c_str()));
    EXPECT_EQ(-3, UPDATE_CheckCrc(0, Path("missing").c_str()));
}

// One read of the file on all cores gives the CRC and the digest that the
// byte-by-byte definitions give, for sizes around the CRC's start, the chunk
// borders and a tail shorter than a chunk, spread over several threads. The
// CRCs were worked out with zlib on bit-reversed bytes (see crc32_test).
using PkgSums = PkgFiles;

namespace {
Bytes Pattern(size_t n)
{
    Bytes d(n);
    for (size_t i = 0; i < n; i++) {
        d[i] = (unsigned char)(i * 31 + (i >> 8) + (i >> 16));
    }
    return d;
}
}  // namespace

TEST_F(PkgSums, OneReadGivesCrcAndDigest)
{
    const size_t C = 262144;
    struct Case {
        size_t size;
        uint32_t crc;  // of the bytes from offset 4096
    } cases[] = {
        {0, 0xFFFFFFFFu},         {1, 0xFFFFFFFFu},         {4095, 0xFFFFFFFFu},      {4096, 0xFFFFFFFFu},
        {4097, 0x021964C4u},      {C - 1, 0xC2983F5Cu},     {C, 0x04DDF757u},         {C + 1, 0xDDF75700u},
        {C + 4095, 0x880B0F3Bu},  {C + 4096, 0xDEB7BD83u},  {C + 4097, 0xC5BDC54Fu},  {3 * C + 1000, 0x7F6C2B94u},
        {9 * C + 4097, 0xB2F6E430u},
    };
    Bytes all = Pattern(9 * C + 4097);
    for (const Case &c : cases) {
        Bytes data(all.begin(), all.begin() + (long)c.size);
        std::string pkg = Write("s.bin", data);
        FdGuard fd(open(pkg.c_str(), O_RDONLY));
        Bytes digest = ReferenceDigest(data, true);
        PKG_SUMS_S st;
        memset(&st, 0, sizeof(st));
        ASSERT_EQ(0, PKG_CountSums(fd.Get(), true, true, true, &st)) << c.size;
        EXPECT_EQ(c.crc, st.ulCrc) << c.size;
        EXPECT_EQ(digest, Bytes(st.aucDigest, st.aucDigest + 32)) << c.size;
        memset(&st, 0, sizeof(st));
        ASSERT_EQ(0, PKG_CountSums(fd.Get(), true, false, true, &st)) << c.size;
        EXPECT_EQ(c.crc, st.ulCrc) << "CRC alone, " << c.size;

        int iCrcRet = 1, iDigestRet = 1;
        uint32_t crc = 0;
        unsigned char d[32] = {};
        UPDATE_CountSums(fd.Get(), &iCrcRet, &crc, &iDigestRet, d);
        EXPECT_EQ(0, iCrcRet);
        EXPECT_EQ(0, iDigestRet);
        EXPECT_EQ(c.crc, crc) << c.size;
        EXPECT_EQ(digest, Bytes(d, d + 32)) << c.size;
        crc = 0;
        ASSERT_EQ(0, UPDATE_CountCrc(fd.Get(), &crc));
        EXPECT_EQ(c.crc, crc) << "the one-buffer loop, " << c.size;
    }
}

// Where the one read cannot be made, each count runs alone and fails as it
// always did: a pipe cannot be read at an offset, nor seeked.
TEST_F(PkgSums, FailedReadFallsBackToTheSingleCounts)
{
    int p[2];
    ASSERT_EQ(0, pipe(p));
    FdGuard rd(p[0]), wr(p[1]);
    ASSERT_EQ(5, write(wr.Get(), "hello", 5));
    int iCrcRet = 0, iDigestRet = 0;
    uint32_t crc = 0;
    unsigned char d[32];
    CaptureStdout();
    UPDATE_CountSums(rd.Get(), &iCrcRet, &crc, &iDigestRet, d);
    EXPECT_EQ("lseek packet file failed!\n", GetCapturedStdout());
    EXPECT_EQ(-4, iCrcRet);
    EXPECT_EQ(-1, iDigestRet);
}

using PkgDigest = PkgFiles;

// Chunk borders, a short last chunk and files spread over several threads
// all give the one-pass result.
TEST_F(PkgDigest, EqualsChunkedReference)
{
    for (size_t size : {0ul, 1ul, 2000ul, 262143ul, 262144ul, 262145ul, 9ul * 262144 + 4097}) {
        Bytes data = RandomBytes(size, (unsigned)size);
        std::string pkg = Write("d.bin", data);
        FdGuard fd(open(pkg.c_str(), O_RDONLY));
        unsigned char got[32];
        ASSERT_EQ(0, UPDATE_CountSha256(fd.Get(), got)) << size;
        EXPECT_EQ(ReferenceDigest(data, false), Bytes(got, got + 32)) << size;
        ASSERT_EQ(0, PKG_CountDigest(fd.Get(), true, got)) << size;
        EXPECT_EQ(ReferenceDigest(data, true), Bytes(got, got + 32)) << size;
    }
}

TEST_F(PkgDigest, SignatureFieldCountsAsZeros)
{
    Bytes data = RandomBytes(300000, 3);
    Bytes zeroed = data;
    std::fill(zeroed.begin() + PKG_DIGSIG_OFFSET, zeroed.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
    std::string a = Write("a.bin", data), b = Write("b.bin", zeroed);
    FdGuard fa(open(a.c_str(), O_RDONLY)), fb(open(b.c_str(), O_RDONLY));
    unsigned char da[32], db[32];
    ASSERT_EQ(0, PKG_CountDigest(fa.Get(), true, da));
    ASSERT_EQ(0, UPDATE_CountSha256(fb.Get(), db));
    EXPECT_EQ(0, memcmp(da, db, 32));
}

// One key pair for the suite: generation is slow under emulation.
class PkgSignature : public PkgFiles {
protected:
    static void SetUpTestSuite()
    {
        s_key.reset(new TestKey(1024));
        s_other.reset(new TestKey(1024));
    }
    static void TearDownTestSuite()
    {
        s_key.reset();
        s_other.reset();
    }
    // A signed package: random body, head, the signature over the digest.
    Bytes Signed(TestKey &key, size_t size = 600000)
    {
        Bytes data = RandomBytes(size, 11);
        std::fill(data.begin() + PKG_DIGSIG_OFFSET, data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
        Bytes d = ReferenceDigest(data, true);
        Bytes sig = key.Sign(d.data(), d.size());
        std::copy(sig.begin(), sig.end(), data.begin() + PKG_DIGSIG_OFFSET);
        return data;
    }
    // What the head check and the signature check say about a package.
    int Verify(const Bytes &data, const std::string &pub, std::string *out = nullptr)
    {
        std::string pkg = Write("Program.bin", data);
        char digest[33] = {};
        CaptureStdout();
        int ret = PKG_DecryptDigSigKey(pub.c_str(), &data[PKG_DIGSIG_OFFSET], digest);
        if (ret == 0) {
            ret = UPDATE_CheckDigSig(pkg.c_str(), digest) == 0 ? 0 : 1;
        }
        std::string text = GetCapturedStdout();
        if (out != nullptr) {
            *out = text;
        }
        EXPECT_EQ(data, Read(pkg)) << "the check must leave the package unchanged";
        return ret;
    }
    static std::unique_ptr<TestKey> s_key, s_other;
};
std::unique_ptr<TestKey> PkgSignature::s_key, PkgSignature::s_other;

TEST_F(PkgSignature, GoodSignatureHolds)
{
    ASSERT_TRUE(s_key->ok);
    std::string pub = Path("pub_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    Bytes data = Signed(*s_key);
    char digest[33];
    memset(digest, 0x77, sizeof(digest));
    ASSERT_EQ(0, PKG_DecryptDigSigKey(pub.c_str(), &data[PKG_DIGSIG_OFFSET], digest));
    EXPECT_EQ(ReferenceDigest(data, true), Bytes(digest, digest + 32));
    EXPECT_EQ(0, digest[32]);
    EXPECT_EQ(0, Verify(data, pub));
}

// Changes a check must catch, and one it must not.
TEST_F(PkgSignature, DetectsChangesAndForeignKeys)
{
    std::string pub = Path("pub_key"), otherPub = Path("other_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    ASSERT_TRUE(s_other->WritePub(otherPub));
    Bytes good = Signed(*s_key);

    Bytes head = good;
    head[10] ^= 1;  // before offset 4096: not under the CRC, under the digest
    EXPECT_EQ(1, Verify(head, pub));
    Bytes body = good;
    body[500000] ^= 0x80;  // after offset 4096
    EXPECT_EQ(1, Verify(body, pub));
    Bytes table = good;
    table[PKG_COUNT_OFFSET] ^= 1;
    EXPECT_EQ(1, Verify(table, pub));

    std::string out;
    Bytes sig = good;
    sig[PKG_DIGSIG_OFFSET + 5] ^= 1;  // the signature block itself
    EXPECT_EQ(-1, Verify(sig, pub, &out));
    EXPECT_NE(std::string::npos, out.find("rsa_pkcs1_decrypt failed, ")) << out;

    EXPECT_EQ(-1, Verify(Signed(*s_other), pub, &out));
    EXPECT_NE(std::string::npos, out.find("rsa_pkcs1_decrypt failed, ")) << out;
    EXPECT_EQ(-1, Verify(good, otherPub));
}

TEST_F(PkgSignature, PayloadMustBeOneDigest)
{
    std::string pub = Path("pub_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    for (size_t len : {20ul, 31ul, 33ul}) {
        Bytes payload = RandomBytes(len, 5);
        Bytes sig = s_key->Sign(payload.data(), payload.size());
        char digest[33] = {};
        CaptureStdout();
        EXPECT_EQ(-1, PKG_DecryptDigSigKey(pub.c_str(), sig.data(), digest)) << len;
        EXPECT_NE(std::string::npos, GetCapturedStdout().find("rsa_pkcs1_decrypt failed"));
        EXPECT_EQ(Bytes(33, 0), Bytes(digest, digest + 33)) << "nothing taken from a bad payload";
    }
}

TEST_F(PkgSignature, RefusesUnusableKeyFiles)
{
    Bytes good = Signed(*s_key);
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"empty", "", "mpi_read_file failed, "},
        {"one line", "N = C0FFEE\n", "mpi_read_file failed, "},
        {"not hex", "N = xyz\nE = zzz\n", "mpi_read_file failed, "},
        {"tiny modulus", "N = 0F\nE = 03\n", "mpi_read_file failed, "},
        {"over 4096 bits", "N = 1" + std::string(1025, 'F') + "\nE = 010001\n", "mpi_read_file failed, "},
    };
    for (const Case &c : cases) {
        std::string pub = Write("bad_key", Bytes(c.text.begin(), c.text.end()));
        char digest[33] = {};
        CaptureStdout();
        EXPECT_EQ(-1, PKG_DecryptDigSigKey(pub.c_str(), &good[PKG_DIGSIG_OFFSET], digest)) << c.what;
        std::string out = GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ": " << out;
    }
    char digest[33] = {};
    CaptureStdout();
    EXPECT_EQ(-1, PKG_DecryptDigSigKey(Path("missing").c_str(), &good[PKG_DIGSIG_OFFSET], digest));
    EXPECT_NE(std::string::npos, GetCapturedStdout().find("missing failed!"));
}

TEST_F(PkgSignature, CheckWithoutHeadDigestFails)
{
    Bytes good = Signed(*s_key);
    std::string pkg = Write("Program.bin", good);
    char zero[33] = {};
    EXPECT_EQ(-1, UPDATE_CheckDigSig(pkg.c_str(), zero));
    EXPECT_EQ(-3, UPDATE_CheckDigSig(Path("missing").c_str(), zero));
}

// The CRC check counts the digest on its way; the signature check takes it
// only for the same file. A package swapped under the same name between the
// two (here one changed before offset 4096, so its CRC still holds) is
// judged by its own digest.
TEST_F(PkgSignature, DigestCountedBesideTheCrcFollowsTheFile)
{
    Bytes good = Signed(*s_key);
    std::string pkg = Write("Program.bin", good);
    uint32_t crc = 0;
    {
        FdGuard fd(open(pkg.c_str(), O_RDONLY));
        ASSERT_EQ(0, UPDATE_CountCrc(fd.Get(), &crc));
    }
    Bytes want = ReferenceDigest(good, true);
    char digest[33] = {};
    memcpy(digest, want.data(), 32);

    EXPECT_EQ(0, PKG_CheckCrcBeside(crc, pkg.c_str(), true));
    EXPECT_EQ(0, UPDATE_CheckDigSig(pkg.c_str(), digest));

    EXPECT_EQ(0, PKG_CheckCrcBeside(crc, pkg.c_str(), true));
    Bytes head = good;
    head[10] ^= 1;
    std::string other = Write("other.bin", head);
    ASSERT_EQ(0, rename(other.c_str(), pkg.c_str()));
    EXPECT_EQ(-1, UPDATE_CheckDigSig(pkg.c_str(), digest));

    // A wrong CRC: the same verdict as the CRC alone; the head digest of
    // the changed file still holds for it.
    Bytes d2 = ReferenceDigest(head, true);
    memcpy(digest, d2.data(), 32);
    EXPECT_EQ(-1, PKG_CheckCrcBeside(crc ^ 1, pkg.c_str(), true));
    EXPECT_EQ(0, UPDATE_CheckDigSig(pkg.c_str(), digest));
    EXPECT_EQ(-3, PKG_CheckCrcBeside(crc, Path("missing").c_str(), true));
}
