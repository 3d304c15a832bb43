#include "package/integrity.h"

#include <gtest/gtest.h>

#include "unit/capture.h"
#include <fcntl.h>
#include <mbedtls/sha256.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "base/guard.h"
#include "package/digest.h"
#include "package/ordered_sig.h"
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

// The sums of data written to a new file in pieces of `step` bytes, the
// stream told after each write, as a download or a copy writes it.
int StreamSums(const std::string &path, const Bytes &data, size_t step, PKG_SUMS_S *pst)
{
    FdGuard fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
    PkgSumsStream stream;
    if (!fd.Ok() || !stream.Start(fd.Get())) {
        return -100;
    }
    for (size_t at = 0; at < data.size(); at += step) {
        size_t n = std::min(step, data.size() - at);
        if (write(fd.Get(), data.data() + at, n) != (ssize_t)n) {
            return -101;
        }
        stream.Written(at + n);
    }
    return stream.Finish(data.size(), pst);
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
        EXPECT_EQ(TestOrderedDigest(data), Bytes(st.aucOrdered, st.aucOrdered + 32)) << c.size;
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

        // Counted while the file is written, in pieces that do and do not
        // meet the chunk borders: the same sums.
        for (size_t step : {size_t{1000}, size_t{16384}, C, size_t{3 * C + 7}}) {
            if (step > 4 * c.size + 1000) {
                continue;  // one byte at a time would take long for nothing new
            }
            memset(&st, 0, sizeof(st));
            ASSERT_EQ(0, StreamSums(Path("w.bin"), data, step, &st)) << c.size << " in pieces of " << step;
            EXPECT_EQ(c.crc, st.ulCrc) << c.size << " in pieces of " << step;
            EXPECT_EQ(digest, Bytes(st.aucDigest, st.aucDigest + 32)) << c.size << " in pieces of " << step;
            EXPECT_EQ(TestOrderedDigest(data), Bytes(st.aucOrdered, st.aucOrdered + 32))
                << c.size << " in pieces of " << step;
        }
    }
}

// A stream's sums are those of the bytes in the file: a file cut behind
// the writer, or one that ends before the bytes the writer said, gives no
// sums; a stream given up returns at once.
TEST_F(PkgSums, StreamCountsOnlyWhatTheFileHolds)
{
    const size_t C = 262144;
    Bytes data = Pattern(3 * C + 500);
    std::string path = Path("cut.bin");
    {
        FdGuard fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        PkgSumsStream stream;
        ASSERT_TRUE(stream.Start(fd.Get()));
        ASSERT_EQ((ssize_t)data.size(), write(fd.Get(), data.data(), data.size()));
        ASSERT_EQ(0, ftruncate(fd.Get(), 2 * C + 10));
        PKG_SUMS_S st;
        EXPECT_EQ(PKG_SUMS_CHANGED, stream.Finish(data.size(), &st));
    }
    {
        FdGuard fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600));
        PkgSumsStream stream;
        ASSERT_TRUE(stream.Start(fd.Get()));
        ASSERT_EQ((ssize_t)C, write(fd.Get(), data.data(), C));
        stream.Written(C);
        stream.Abort();
        EXPECT_FALSE(stream.Running());
        PKG_SUMS_S st;
        EXPECT_NE(0, stream.Finish(C, &st));
    }
}

// The ordered digest of the same pass against values worked out outside
// this code, by a shell pipeline from the description: the signature field
// zeroed with dd, each 262144-byte chunk hashed by `dd | openssl dgst
// -sha256 -binary`, behind "fw_ordered_v1" and the length's 8 bytes
// (printf), the whole through sha256sum.
TEST_F(PkgSums, OrderedDigestMatchesFixedVectors)
{
    const size_t C = 262144;
    struct Case {
        size_t size;
        const char *ordered;
    } cases[] = {
        {0, "5ffc5df7fb3a6abb6db989e4ac002f11db153369ca64902b414434c7c1e35526"},
        {4097, "6ea25c76c39fe837e4a31a55798bdf2a87017cc2ce5505775f0818f0b5ed703f"},
        {C, "b9db85cfc57bb64c7d461dcebe5824d15e0a41ee41312a6f1c49c26441120a95"},
        {3 * C + 1000, "9c063c701411a120e08c2b288e2a56443a09455b1c661051543b2d15efba61c3"},
    };
    Bytes all = Pattern(3 * C + 1000);
    for (const Case &c : cases) {
        std::string pkg = Write("o.bin", Bytes(all.begin(), all.begin() + (long)c.size));
        FdGuard fd(open(pkg.c_str(), O_RDONLY));
        unsigned char d[32], o[32];
        ASSERT_EQ(0, PKG_CountDigest(fd.Get(), true, d, o)) << c.size;
        std::string hex;
        for (unsigned char b : o) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", b);
            hex += h;
        }
        EXPECT_EQ(c.ordered, hex) << c.size;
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
    // A signed package: random body, head, the first signature over the
    // digest and the ordered one over the ordered digest.
    Bytes Signed(TestKey &key, size_t size = 600000) { return Resigned(key, RandomBytes(size, 11)); }
    static Bytes Resigned(TestKey &key, Bytes data)
    {
        std::fill(data.begin() + PKG_DIGSIG_OFFSET, data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
        Bytes d = ReferenceDigest(data, true);
        Bytes sig = key.SignBoth(d.data(), TestOrderedDigest(data).data());
        std::copy(sig.begin(), sig.end(), data.begin() + PKG_DIGSIG_OFFSET);
        return data;
    }
    // What the head check and the signature check say about a package.
    int Verify(const Bytes &data, const std::string &pub, std::string *out = nullptr, bool bFirstOnly = false)
    {
        std::string pkg = Write("Program.bin", data);
        char digest[33] = {};
        CaptureStdout();
        int ret = PKG_DecryptDigSigKey(pub.c_str(), &data[PKG_DIGSIG_OFFSET], digest);
        if (ret == 0) {
            ret = PKG_CheckDigSigKey(pub.c_str(), pkg.c_str(), digest, bFirstOnly) == 0 ? 0 : 1;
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
    std::string pub = Path("pub_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    EXPECT_EQ(-1, PKG_CheckDigSigKey(pub.c_str(), pkg.c_str(), zero, false));
    EXPECT_EQ(-3, PKG_CheckDigSigKey(pub.c_str(), Path("missing").c_str(), zero, false));
}

// The CRC check counts the digest on its way; the signature check takes it
// only for the same file. A package swapped under the same name between the
// two (here one changed before offset 4096, so its CRC still holds) is
// judged by its own digest.
TEST_F(PkgSignature, DigestCountedBesideTheCrcFollowsTheFile)
{
    Bytes good = Signed(*s_key);
    std::string pkg = Write("Program.bin", good);
    std::string pub = Path("pub_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    auto CheckDigSig = [&pub](const std::string &path, const char *digest) {
        return PKG_CheckDigSigKey(pub.c_str(), path.c_str(), digest, false);
    };
    uint32_t crc = 0;
    {
        FdGuard fd(open(pkg.c_str(), O_RDONLY));
        ASSERT_EQ(0, UPDATE_CountCrc(fd.Get(), &crc));
    }
    Bytes want = ReferenceDigest(good, true);
    char digest[33] = {};
    memcpy(digest, want.data(), 32);

    EXPECT_EQ(0, PKG_CheckCrcBeside(crc, pkg.c_str(), true));
    EXPECT_EQ(0, CheckDigSig(pkg, digest));

    EXPECT_EQ(0, PKG_CheckCrcBeside(crc, pkg.c_str(), true));
    Bytes head = good;
    head[10] ^= 1;
    head = Resigned(*s_key, head);
    std::string other = Write("other.bin", head);
    ASSERT_EQ(0, rename(other.c_str(), pkg.c_str()));
    EXPECT_EQ(-1, CheckDigSig(pkg, digest));

    // A wrong CRC: the same verdict as the CRC alone; the head digest of
    // the changed file still holds for it.
    Bytes d2 = ReferenceDigest(head, true);
    memcpy(digest, d2.data(), 32);
    EXPECT_EQ(-1, PKG_CheckCrcBeside(crc ^ 1, pkg.c_str(), true));
    EXPECT_EQ(0, CheckDigSig(pkg, digest));
    EXPECT_EQ(-3, PKG_CheckCrcBeside(crc, Path("missing").c_str(), true));
}

namespace {

const size_t CHUNK = 262144;

// The chunk digest's blind spots: each change keeps the XOR of the chunk
// hashes, so the first signature still holds; the ordered one does not.
struct Tamper {
    const char *what;
    void (*apply)(Bytes *);
};
const Tamper g_astTampers[] = {
    {"two chunks swapped",
     [](Bytes *d) { std::swap_ranges(d->begin() + CHUNK, d->begin() + 2 * CHUNK, d->begin() + 2 * CHUNK); }},
    {"two equal chunks replaced by the same other bytes",
     [](Bytes *d) {
         Bytes forged = RandomBytes(CHUNK, 99);
         std::copy(forged.begin(), forged.end(), d->begin() + 3 * CHUNK);
         std::copy(forged.begin(), forged.end(), d->begin() + 4 * CHUNK);
     }},
    {"two equal chunks inserted",
     [](Bytes *d) {
         Bytes forged = RandomBytes(2 * CHUNK, 98);
         std::copy(forged.begin(), forged.begin() + CHUNK, forged.begin() + CHUNK);
         d->insert(d->begin() + 2 * CHUNK, forged.begin(), forged.end());
     }},
};

// A signed package of six whole chunks and a tail, chunks 3 and 4 equal
// (erased space), the ordered signature's bytes zeroed when bFirstOnly.
Bytes PackageWithEqualChunks(TestKey &key, bool bFirstOnly)
{
    Bytes data = RandomBytes(6 * CHUNK + 5000, 21);
    std::fill(data.begin() + 3 * CHUNK, data.begin() + 5 * CHUNK, 0);
    std::fill(data.begin() + PKG_DIGSIG_OFFSET, data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0);
    Bytes d = ReferenceDigest(data, true);
    Bytes sig = bFirstOnly ? key.Sign(d.data(), 32) : key.SignBoth(d.data(), TestOrderedDigest(data).data());
    std::copy(sig.begin(), sig.end(), data.begin() + PKG_DIGSIG_OFFSET);
    return data;
}

}  // namespace

TEST_F(PkgSignature, OrderedSignatureCatchesWhatTheChunkDigestMisses)
{
    std::string pub = Path("pub_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    const Bytes good = PackageWithEqualChunks(*s_key, false);
    ASSERT_EQ(0, Verify(good, pub));
    for (const Tamper &t : g_astTampers) {
        Bytes forged = good;
        t.apply(&forged);
        ASSERT_NE(good, forged) << t.what;
        // The first signature alone, the check devices made before: it holds.
        EXPECT_EQ(ReferenceDigest(good, true), ReferenceDigest(forged, true)) << t.what;
        std::string out;
        EXPECT_EQ(1, Verify(forged, pub, &out)) << t.what;
        EXPECT_NE(std::string::npos, out.find("cause: the ordered signature is over other bytes than the "
                                              "package's: chunks were moved, repeated or replaced"))
            << t.what << ": " << out;
        // The transition setting takes packages without an ordered
        // signature, not one whose signature fails.
        EXPECT_EQ(1, Verify(forged, pub, &out, true)) << t.what;
    }
}

// What each setting does with each kind of ordered signature, and the
// cause line of each refusal.
TEST_F(PkgSignature, OrderedSignatureByTheSetting)
{
    std::string pub = Path("pub_key"), otherPub = Path("other_key");
    ASSERT_TRUE(s_key->WritePub(pub));
    ASSERT_TRUE(s_other->WritePub(otherPub));
    Bytes good = Signed(*s_key);
    Bytes firstOnly = good;
    std::fill(firstOnly.begin() + PKG_DIGSIG_OFFSET + 128, firstOnly.begin() + PKG_DIGSIG_OFFSET + 256, 0);
    Bytes foreign = good;  // the ordered block of another key
    {
        Bytes other = s_other->SignBoth(ReferenceDigest(good, true).data(), TestOrderedDigest(good).data());
        std::copy(other.begin() + 128, other.begin() + 256, foreign.begin() + PKG_DIGSIG_OFFSET + 128);
    }
    Bytes otherPackage = good;  // an ordered signature of this key over another package
    {
        Bytes o = TestOrderedDigest(RandomBytes(1000, 5));
        Bytes sig = s_key->Sign(o.data(), 32);
        std::copy(sig.begin(), sig.begin() + 128, otherPackage.begin() + PKG_DIGSIG_OFFSET + 128);
    }
    Bytes damaged = good;
    damaged[PKG_DIGSIG_OFFSET + 200] ^= 0x10;
    struct Case {
        const char *what;
        const Bytes *data;
        int strict;      // result without the transition setting
        int transition;  // with it
        const char *line;
    } cases[] = {
        {"both signatures", &good, 0, 0, nullptr},
        {"first signature alone", &firstOnly, 1, 0,
         "cause: the package carries the first signature alone (bytes 128 to 255 of its signature field are "
         "zeros); this device requires the ordered signature beside it: re-sign the package with fwpack sign "
         "PACKAGE --key PRIVATE_KEY"},
        {"ordered signature of another key", &foreign, 1, 1,
         "cause: the ordered signature (bytes 128 to 255 of the signature field) does not open with the device's "
         "1024-bit key"},
        {"ordered signature of another package", &otherPackage, 1, 1,
         "cause: the ordered signature is over other bytes than the package's"},
        {"ordered signature damaged", &damaged, 1, 1, "does not open with the device's 1024-bit key"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(c.strict, Verify(*c.data, pub, &out)) << c.what << ": " << out;
        if (c.line != nullptr) {
            EXPECT_NE(std::string::npos, out.find(c.line)) << c.what << ": " << out;
        }
        EXPECT_EQ(c.transition, Verify(*c.data, pub, &out, true)) << c.what << ": " << out;
    }
}

// A key of over 2048 bits leaves no room for a second block: only the
// transition setting takes such a device's packages. The key file alone
// decides (N of 2056 bits, odd; no signature needs to open).
TEST(PkgOrdered, KeyWithoutRoomForTheOrderedSignature)
{
    std::string dir = std::string(UNIT_SCRATCH_DIR);
    mkdir(dir.c_str(), 0755);
    std::string pub = dir + "/big_key." + std::to_string(getpid());
    {
        std::ofstream f(pub);
        f << "N = C" << std::string(511, '5') << "B\nE = 010001\n";
    }
    unsigned char field[PKG_DIGSIG_LEN];
    memset(field, 0x11, sizeof(field));
    size_t len = 0;
    EXPECT_EQ(PKG_ORDERED_NO_ROOM, PKG_OpenOrderedSig(pub.c_str(), field, nullptr, &len));
    EXPECT_EQ(257u, len);
    char sz[512];
    PKG_OrderedCauseText(PKG_ORDERED_NO_ROOM, len, "/.pub_key", sz, sizeof(sz));
    EXPECT_STREQ("the device's 2056-bit key /.pub_key leaves no room for an ordered signature (keys of at most 2048 "
                 "bits): no package can pass; give the devices a 2048-bit release key, or build update with "
                 "UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY=ON",
                 sz);
    CaptureStdout();
    EXPECT_EQ(-1, PKG_JudgeOrdered(PKG_ORDERED_NO_ROOM, len, "/.pub_key", false));
    EXPECT_EQ(0, PKG_JudgeOrdered(PKG_ORDERED_NO_ROOM, len, "/.pub_key", true));
    EXPECT_EQ(std::string("cause: ") + sz + "\n", GetCapturedStdout());
    EXPECT_EQ(PKG_ORDERED_KEY, PKG_OpenOrderedSig((pub + ".missing").c_str(), field, nullptr, &len));
    unlink(pub.c_str());
}
