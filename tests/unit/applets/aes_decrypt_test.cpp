// aes_decrypt against the per-byte reference, against mbed TLS encryption,
// and its argument handling.
#include <unistd.h>

#include <gtest/gtest.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../../bench/aes_reference.h"
#include "applets/aes.h"
#include "applets/aes_region.h"
#include "applets/applets.h"
#include "unit/applets/aes_test_files.h"

using aestest::ReadFile;
using aestest::RandomBytes;
using aestest::WriteFile;

namespace {

struct Result {
    int ret;
    std::string out;
};

Result RunApplet(std::vector<std::string> args)
{
    args.insert(args.begin(), "aes_decrypt");
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    aestest::StdoutCapture cap;
    int ret = AESDECRYPT_Main(static_cast<int>(args.size()), argv.data());
    return {ret, cap.Finish()};
}

class AesDecryptTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = aestest::ScratchDir();
        ASSERT_FALSE(dir.empty());
        record = RandomBytes(64, 99);
        keyFile = dir + "/keyfac";
        // Record at offset 128, as in the installer's first record.
        std::vector<uint8_t> kf = RandomBytes(192, 5);
        std::copy(record.begin(), record.end(), kf.begin() + 128);
        WriteFile(keyFile, kf);
    }
    void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }

    Result Decrypt(const std::string &file, uint64_t start, uint64_t len, uint32_t a, uint64_t keyOff = 128)
    {
        return RunApplet({"-f", file, "-s", std::to_string(start), "-L", std::to_string(len), "-S",
                          std::to_string(a), "-K", keyFile, "-p", std::to_string(keyOff)});
    }

    // The reference's bytes for the same run on a copy of data.
    std::vector<uint8_t> Reference(const std::vector<uint8_t> &data, uint64_t start, uint64_t len, uint32_t a)
    {
        std::string path = dir + "/ref.bin";
        WriteFile(path, data);
        if (len == 0) {
            len = data.size() > start ? data.size() - start : 0;
        }
        uint8_t key[32];
        AES_DeriveKey(record.data(), key);
        int fd = open(path.c_str(), O_RDWR);
        EXPECT_EQ(0, aesref::DecryptRegion(fd, start, len, a, key));
        close(fd);
        return ReadFile(path);
    }

    std::string dir, keyFile;
    std::vector<uint8_t> record;
};

struct RegionCase {
    uint32_t interval;
    uint64_t start;
    uint64_t lenFrom, lenTo, lenStep;  // lengths swept
    size_t fileSize;
};

TEST_F(AesDecryptTest, GivesTheReferenceBytesOverRegionShapes)
{
    const RegionCase cases[] = {
        {17, 0, 0, 620, 1, 1200},        // every remainder, overshooting gathers included
        {17, 13, 3000, 3400, 7, 3500},   // a region running past the end of the file
        {17, 7, 250, 290, 1, 290},       // gathers cut short by the end of the file
        {0, 3, 0, 70, 1, 80},            // whole stream: partial and crossing blocks
        {0, 0, 1000, 1000, 1, 1037},     // whole stream to a file end inside a block
        {1, 5, 0, 40, 1, 60},
        {2, 0, 0, 80, 3, 100},
        {16, 1, 200, 560, 9, 600},
        {255, 0, 3800, 4400, 37, 8000},
        {256, 9, 4000, 8200, 333, 8200},
        {3, 4096, 0, 0, 1, 4000},        // start beyond the end of the file
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> data = RandomBytes(c.fileSize, c.interval * 31 + 7);
        std::string path = dir + "/data.bin";
        for (uint64_t len = c.lenFrom; len <= c.lenTo; len += c.lenStep) {
            WriteFile(path, data);
            Result r = Decrypt(path, c.start, len, c.interval);
            ASSERT_EQ(0, r.ret) << r.out;
            ASSERT_TRUE(Reference(data, c.start, len, c.interval) == ReadFile(path))
                << "interval " << c.interval << " start " << c.start << " length " << len;
        }
    }
}

TEST_F(AesDecryptTest, GivesTheReferenceBytesOverManyChunksAndWideIntervals)
{
    const struct {
        uint32_t interval;
        uint64_t start, len;
        size_t fileSize;
    } cases[] = {
        {17, 11, 272 * 9000 + 261, 272 * 9000 + 400},  // several chunks, final gather past the end
        {17, 0, 0, (1u << 20) + 5000},
        {70001, 3, 70001 * 16 * 2 + 5, 70001 * 16 * 3},  // wider than one chunk
        {0, 5, 0, (2u << 20) + 9},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> data = RandomBytes(c.fileSize, c.interval + 1);
        std::string path = dir + "/big.bin";
        WriteFile(path, data);
        Result r = Decrypt(path, c.start, c.len, c.interval);
        ASSERT_EQ(0, r.ret) << r.out;
        ASSERT_TRUE(Reference(data, c.start, c.len, c.interval) == ReadFile(path)) << "interval " << c.interval;
    }
}

// Encrypts the sampled blocks of plain with mbed TLS, block m under the key
// after m + 1 evolution steps, as a package producer does.
std::vector<uint8_t> EncryptSampled(std::vector<uint8_t> data, uint64_t start, uint64_t blocks, uint32_t a,
                                    const std::vector<uint8_t> &record)
{
    uint32_t off[16];
    AES_SampleOffsets(a, off);
    uint8_t key[32];
    AES_DeriveKey(record.data(), key);
    for (uint64_t m = 0; m < blocks; ++m) {
        AES_NextKey(key);
        mbedtls_aes_context ctx;
        mbedtls_aes_init(&ctx);
        mbedtls_aes_setkey_enc(&ctx, key, 256);
        uint8_t block[16];
        uint64_t P = start + m * 16 * a;
        for (int k = 0; k < 16; ++k) {
            block[k] = data[P + k * a + off[k]];
        }
        mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, block, block);
        mbedtls_aes_free(&ctx);
        for (int k = 0; k < 16; ++k) {
            data[P + k * a + off[k]] = block[k];
        }
    }
    return data;
}

TEST_F(AesDecryptTest, UndoesMbedTlsEncryptionOfWholeSampledUnits)
{
    // 272 * m bytes at interval 17: m blocks, the other 256 * m bytes plain.
    const uint64_t m = 300, start = 50;
    std::vector<uint8_t> plain = RandomBytes(start + 272 * m + 500, 3);
    std::vector<uint8_t> enc = EncryptSampled(plain, start, m, 17, record);
    size_t changed = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        changed += plain[i] != enc[i];
    }
    EXPECT_GT(changed, 16 * m * 95 / 100);  // the producer really changed the samples
    std::string path = dir + "/enc.bin";
    WriteFile(path, enc);
    Result r = Decrypt(path, start, 272 * m, 17);
    ASSERT_EQ(0, r.ret);
    EXPECT_TRUE(plain == ReadFile(path));
    EXPECT_EQ("File " + path + " dec completed. Total of 81600 bytes were processed! \n", r.out);
}

TEST_F(AesDecryptTest, DecryptsTheLastGatherByteBeyondTheRegionEnd)
{
    // 272 + 260 bytes: the second gather is still full (15 * 17 < 260) and
    // its last byte lies at 272 + 15 * 17 + 13 = 540, 8 bytes past the end.
    const uint64_t start = 100, len = 272 + 260;
    std::vector<uint8_t> plain = RandomBytes(start + len + 100, 4);
    std::vector<uint8_t> enc = EncryptSampled(plain, start, 2, 17, record);
    ASSERT_NE(plain[start + 540], enc[start + 540]);
    std::string path = dir + "/enc.bin";
    WriteFile(path, enc);
    ASSERT_EQ(0, Decrypt(path, start, len, 17).ret);
    EXPECT_TRUE(plain == ReadFile(path));

    // A second gather of 15 windows exactly is short and stays; from 256
    // bytes on it is full, reaching past the end up to 268.
    const struct {
        uint64_t tail, blocks;
    } tails[] = {{255, 1}, {256, 2}, {268, 2}, {269, 2}};
    for (const auto &t : tails) {
        std::vector<uint8_t> e = EncryptSampled(plain, start, t.blocks, 17, record);
        WriteFile(path, e);
        ASSERT_EQ(0, Decrypt(path, start, 272 + t.tail, 17).ret);
        EXPECT_TRUE(plain == ReadFile(path)) << t.tail;
    }
}

TEST_F(AesDecryptTest, WholeStreamUndoesMbedTlsAndLeavesThePartialBlock)
{
    const uint64_t start = 7, blocks = 1000;
    std::vector<uint8_t> plain = RandomBytes(start + blocks * 16 + 9, 8);
    std::vector<uint8_t> enc = plain;
    uint8_t key[32];
    AES_DeriveKey(record.data(), key);
    for (uint64_t m = 0; m < blocks; ++m) {
        AES_NextKey(key);
        mbedtls_aes_context ctx;
        mbedtls_aes_init(&ctx);
        mbedtls_aes_setkey_enc(&ctx, key, 256);
        mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, &enc[start + m * 16], &enc[start + m * 16]);
        mbedtls_aes_free(&ctx);
    }
    std::string path = dir + "/ws.bin";
    WriteFile(path, enc);
    // Length 0: up to the end of the file, 9 trailing bytes left alone.
    Result r = Decrypt(path, start, 0, 0);
    ASSERT_EQ(0, r.ret);
    EXPECT_TRUE(plain == ReadFile(path));
    EXPECT_EQ("File " + path + " dec completed. Total of 16009 bytes were processed! \n", r.out);
}

TEST_F(AesDecryptTest, ChainedRegionsMatchOneRun)
{
    // Second run's record: the first run's key advanced by its block count,
    // then 32 zero bytes.
    const uint64_t units1 = 37, units2 = 21;
    std::vector<uint8_t> data = RandomBytes(272 * (units1 + units2) + 33, 12);
    std::vector<uint8_t> whole = Reference(data, 0, 272 * (units1 + units2), 17);

    uint8_t key[32];
    AES_DeriveKey(record.data(), key);
    for (uint64_t i = 0; i < units1; ++i) {
        AES_NextKey(key);
    }
    std::vector<uint8_t> kf = ReadFile(keyFile);
    kf.resize(192 + 192, 0);
    std::copy(key, key + 32, kf.begin() + 192 + 128);
    WriteFile(keyFile, kf);
    std::string path = dir + "/two.bin";
    WriteFile(path, data);
    ASSERT_EQ(0, Decrypt(path, 0, 272 * units1, 17, 128).ret);
    ASSERT_EQ(0, Decrypt(path, 272 * units1, 272 * units2, 17, 192 + 128).ret);
    EXPECT_TRUE(whole == ReadFile(path));
}

// Memory-backed file whose reads can be followed by another writer's byte,
// and whose writes are recorded.
struct MemFile {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint64_t, uint64_t>> writes;  // offset, length
    long failWritesFrom = -1;                             // 0-based write call that fails
    std::function<void()> afterFirstRead;

    static long Read(void *ctx, uint8_t *buf, uint64_t len, uint64_t off)
    {
        auto *f = static_cast<MemFile *>(ctx);
        if (off >= f->bytes.size()) {
            return 0;
        }
        uint64_t n = std::min<uint64_t>(len, f->bytes.size() - off);
        memcpy(buf, f->bytes.data() + off, n);
        if (f->afterFirstRead) {
            f->afterFirstRead();
            f->afterFirstRead = nullptr;
        }
        return static_cast<long>(n);
    }
    static long Write(void *ctx, const uint8_t *buf, uint64_t len, uint64_t off)
    {
        auto *f = static_cast<MemFile *>(ctx);
        if (f->failWritesFrom >= 0 && static_cast<long>(f->writes.size()) >= f->failWritesFrom) {
            return 0;
        }
        f->writes.emplace_back(off, len);
        memcpy(f->bytes.data() + off, buf, len);
        return static_cast<long>(len);
    }
    AES_REGION_IO_S Io() { return {this, Read, Write, bytes.size()}; }
};

TEST(AesRegionWrites, StayInsideTheRegionApartFromTheLastGatherByte)
{
    uint8_t key[32] = {1, 2, 3};
    const struct {
        uint64_t start, len;
        uint32_t a;
    } cases[] = {{1000, 272 * 8000 + 260, 17}, {1000, 272 * 8000, 17}, {5, 48 * 1000 + 47, 3}, {5, 4101, 0}};
    for (const auto &c : cases) {
        MemFile f;
        f.bytes = RandomBytes(c.start + c.len + 1000, 1);
        AES_REGION_IO_S io = f.Io();
        aestest::StdoutCapture cap;
        ASSERT_EQ(0, AES_DecryptRegionIo(&io, "mem", c.start, c.len, c.a, key));
        cap.Finish();
        ASSERT_FALSE(f.writes.empty());
        uint64_t end = c.start + c.len;
        int beyond = 0;
        for (auto [off, len] : f.writes) {
            ASSERT_GE(off, c.start);
            if (off + len > end) {
                // Only the one last-gather byte at 15a + o(15) = 268 into
                // the final gather.
                ASSERT_EQ(1u, len);
                ASSERT_EQ(c.start + (c.len / 272) * 272 + 268, off);
                ++beyond;
            }
            // Inside the first window only its sampled byte is written.
            if (c.a > 0 && off < c.start + c.a) {
                ASSERT_EQ(c.start, off);
                ASSERT_EQ(1u, len);
            }
        }
        EXPECT_EQ(c.len % 272 == 260 ? 1 : 0, beyond);
    }
}

TEST(AesRegionWrites, KeepANeighboursLastGatherByteWrittenMeanwhile)
{
    // The region before ours ends at 5000 with a full gather whose last byte
    // lands at 5008; that instance writes it while we are running.
    uint8_t key[32] = {9};
    MemFile f;
    f.bytes = RandomBytes(5000 + 272 * 5000, 2);
    const uint64_t neighbourByte = 5008;
    f.afterFirstRead = [&] { f.bytes[neighbourByte] ^= 0x5A; };
    uint8_t expect = f.bytes[neighbourByte] ^ 0x5A;
    AES_REGION_IO_S io = f.Io();
    aestest::StdoutCapture cap;
    ASSERT_EQ(0, AES_DecryptRegionIo(&io, "mem", 5000, 272 * 4999, 17, key));
    cap.Finish();
    EXPECT_EQ(expect, f.bytes[neighbourByte]);
}

TEST(AesRegionWrites, ReportsAFailedWriteAndStops)
{
    uint8_t key[32] = {};
    for (uint32_t a : {17u, 0u}) {
        MemFile f;
        f.bytes = RandomBytes(272 * 20000, 3);
        f.failWritesFrom = 1;
        AES_REGION_IO_S io = f.Io();
        aestest::StdoutCapture cap;
        EXPECT_EQ(-1, AES_DecryptRegionIo(&io, "pkg.bin", 0, 272 * 20000, a, key));
        std::string out = cap.Finish();
        EXPECT_NE(std::string::npos, out.find(a ? "write file pkg.bin failed! ulSampleWriteLen = "
                                                : "write file pkg.bin failed! ulWriteLen = "))
            << out;
    }
}

TEST_F(AesDecryptTest, SixParallelInstancesOnOneFileMatchSerialRuns)
{
    if (aestest::UnderQemuUser()) {
        GTEST_SKIP() << "qemu-user cannot run threads of this binary";
    }
    // Disjoint regions, some with a final gather reaching into the next one
    // (length % 272 = 260), one gap, one running to the end of the file.
    const uint64_t lens[6] = {272 * 700 + 260, 272 * 500, 272 * 900 + 261, 272 * 300 + 100, 272 * 800 + 258, 0};
    uint64_t starts[6];
    uint64_t pos = 3;
    for (int i = 0; i < 6; ++i) {
        starts[i] = pos;
        pos += lens[i] + (i == 2 ? 1000 : 0);
    }
    std::vector<uint8_t> data = RandomBytes(pos + 272 * 600 + 17, 21);
    std::vector<uint8_t> expect = data;
    for (int i = 0; i < 6; ++i) {
        expect = Reference(expect, starts[i], lens[i], 17);
    }
    for (int round = 0; round < 3; ++round) {
        std::string path = dir + "/par.bin";
        WriteFile(path, data);
        // Each instance has its own descriptor, as a process would.
        int rets[6] = {1, 1, 1, 1, 1, 1};
        std::vector<std::thread> threads;
        aestest::StdoutCapture cap;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&, i] {
                std::string args[12] = {"-f", path, "-s", std::to_string(starts[i]), "-L", std::to_string(lens[i]),
                                        "-S", "17", "-K", keyFile, "-p", "128"};
                char *argv[14] = {const_cast<char *>("aes_decrypt")};
                for (int k = 0; k < 12; ++k) {
                    argv[k + 1] = &args[k][0];
                }
                rets[i] = AESDECRYPT_Main(13, argv);
            });
        }
        for (auto &t : threads) {
            t.join();
        }
        cap.Finish();
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(0, rets[i]) << i;
        }
        ASSERT_TRUE(expect == ReadFile(path)) << "round " << round;
    }
}

TEST_F(AesDecryptTest, DecodesArguments)
{
    std::vector<uint8_t> data = RandomBytes(272 * 4, 30);
    std::string path = dir + "/args.bin";
    const std::vector<uint8_t> region = Reference(data, 272, 272 * 2, 17);
    const std::vector<uint8_t> toEnd = Reference(data, 272, 0, 17);
    const std::string done544 = "File " + path + " dec completed. Total of 544 bytes were processed! \n";
    const std::string done816 = "File " + path + " dec completed. Total of 816 bytes were processed! \n";
    const std::string k = keyFile;
    const struct {
        const char *what;
        std::vector<std::string> args;
        int ret;
        std::string out;
        const std::vector<uint8_t> *result;  // null: file unchanged
    } cases[] = {
        {"plain order", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p", "128"}, 0, done544, &region},
        {"any order", {"-p", "128", "-K", k, "-S", "17", "-L", "544", "-s", "272", "-f", path}, 0, done544, &region},
        // The later -s wins; -L is absent, so the region runs to the end.
        {"later overrides", {"-s", "9", "-f", path, "-s", "272", "-S", "17", "-K", k, "-p", "128"}, 0, done816,
         &toEnd},
        // "-L -S" gives -L the text "-S" (0), and "-S 17" is still read.
        {"value equal to an option", {"-f", path, "-s", "272", "-p", "128", "-K", k, "-L", "-S", "17", "x"}, 0,
         done816, &toEnd},
        {"eleven", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p"}, -1, "DecodePara failed.\n",
         nullptr},
        {"thirteen", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p", "128", "x"}, -1,
         "DecodePara failed.\n", nullptr},
        {"no key file option", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-x", k, "-p", "128"}, -1, "",
         nullptr},
        {"missing key file", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-K", dir + "/none", "-p", "128"}, -1,
         "open file /var/tmp/update_keyfac failed! \n", nullptr},
        {"missing data file", {"-f", dir + "/none", "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p", "128"}, -1,
         "open file " + dir + "/none failed! \n", nullptr},
        {"short key file", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p", "129"}, -1,
         "read key file " + k + " failed! offset = 129 \n", nullptr},
        {"option as the last word", {"-f", path, "-s", "272", "-L", "544", "-S", "17", "-p", "128", "x", "-K"}, -1,
         "DecodePara failed.\n", nullptr},
        {"path too long",
         {"-f", dir + "/" + std::string(300, 'a'), "-s", "272", "-L", "544", "-S", "17", "-K", k, "-p", "128"}, -1,
         "DecodePara failed.\n", nullptr},
    };
    for (const auto &c : cases) {
        WriteFile(path, data);
        Result r = RunApplet(c.args);
        EXPECT_EQ(c.ret, r.ret) << c.what;
        EXPECT_EQ(c.out, r.out) << c.what;
        EXPECT_TRUE((c.result ? *c.result : data) == ReadFile(path)) << c.what;
    }
}

}  // namespace
