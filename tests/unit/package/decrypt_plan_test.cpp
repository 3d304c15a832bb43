// Layout of the decryption jobs and key file, and the four-part split of the
// application image checked against one aes_decrypt run.
#include "package/decrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../bench/aes_reference.h"
#include "format/package_format.h"
#include "applets/aes.h"
#include "applets/applets.h"
#include "unit/applets/aes_test_files.h"

namespace {

// At 45 characters this leaves 19 fill bytes in a base record. Keep it at 64 or fewer, because
// Base() copies all of it into a 64-byte vector.
const char *const KEY_TEXT = "V2.01.00.inner-version.public-version.keypart";

// strncpy zero-fills the rest of the name field, which lets a later check compare all 128 bytes.
// The flash offset is a marker: a job showing 0x1234 was copied from a descriptor, one showing 0
// was built for a part.
FILE_STRUCT_S Entry(const char *name, uint32_t off, uint32_t len)
{
    FILE_STRUCT_S e = {};
    strncpy(e.FileName, name, sizeof(e.FileName));
    e.FileOffset = off;
    e.FileLength = len;
    e.FlashOffset = 0x1234;
    return e;
}

// Boot loader 0, configuration 2, kernel 3, application 4 (this build's board).
std::vector<FILE_STRUCT_S> Table(uint32_t appLen)
{
    // Each image starts where the one before ends: 8192 + 1000 = 9192, and so on up to 14302 for
    // the application. The offsets expected below depend on these sums.
    return {Entry("u-boot.bin", 8192, 1000), Entry("logo", 9192, 10), Entry("config.img", 9202, 100),
            Entry("uImage", 9302, 5000), Entry("program.img", 14302, appLen), Entry("x", 0, 0),
            Entry("y", 0, 0), Entry("z", 0, 0), Entry("update", 0, 0)};
}

std::vector<uint8_t> Base()
{
    std::vector<uint8_t> b(64, PKG_KEY_FILL);
    memcpy(b.data(), KEY_TEXT, strlen(KEY_TEXT));
    return b;
}

// The starting key record of a part that follows `steps` units.
std::vector<uint8_t> Chained(int steps)
{
    // AES_DeriveKey turns the 64-byte base record into a 32-byte key, and each unit advances that
    // key once. A part that starts after three units therefore needs three AES_NextKey calls
    // before its first byte.
    std::vector<uint8_t> base = Base();
    uint8_t t[32];
    AES_DeriveKey(base.data(), t);
    for (int i = 0; i < steps; ++i) {
        AES_NextKey(t);
    }
    std::vector<uint8_t> rec(64, 0);
    memcpy(rec.data(), t, 32);
    return rec;
}

std::vector<uint8_t> Key(const UPDATE_KEYFAC_S &r)
{
    return std::vector<uint8_t>(r.aucKey, r.aucKey + 64);
}

TEST(DecryptPlan, BaseKeyIsFillThenKeyText)
{
    uint8_t b[64];
    UPDATE_MakeBaseKey("abc", b);
    EXPECT_EQ(0, memcmp(b, "abc", 3));
    for (int i = 3; i < 64; ++i) {
        ASSERT_EQ(0x6B, b[i]);
    }
    std::string longText(80, 'k');
    UPDATE_MakeBaseKey(longText.c_str(), b);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ('k', b[i]);
    }
}

TEST(DecryptPlan, CutsTheApplicationIntoUnitsWithChainedKeys)
{
    // 10 units and 100 bytes: parts of 3, 3, 2 and 2 units; the tail stays.
    auto table = Table(272 * 10 + 100);
    DECRYPT_PLAN_S plan;
    ASSERT_EQ(0, UPDATE_PlanDecrypt(table.size(), table.data(), KEY_TEXT, 0, 3, 4, &plan));
    ASSERT_EQ(6u, plan.ulRecordCount);  // 6 * 192 = 1152 bytes of key file
    // keySteps counts the units before a part: 3, then 3 + 3 = 6, then 6 + 2 = 8. Offsets are the
    // same counts times 272, so part 3 starts 8 * 272 = 2176 bytes into the application.
    const struct {
        const char *name;
        uint32_t off, len;
        int keySteps;  // -1: the base record
    } want[6] = {
        {"u-boot.bin", 8192, 1000, -1},       {"uImage", 9302, 5000, -1},
        {"program.img-part0", 14302, 816, -1}, {"program.img-part1", 14302 + 816, 816, 3},
        {"program.img-part2", 14302 + 1632, 544, 6}, {"program.img-part3", 14302 + 2176, 544, 8},
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(want[k].off, plan.astRegion[k].FileOffset);
        EXPECT_EQ(want[k].len, plan.astRegion[k].FileLength);
        // The key sits behind the 128-byte name in its 192-byte record; for record 3 that is 3 *
        // 192 + 128 = 704.
        EXPECT_EQ(192u * k + 128, plan.aulKeyOffset[k]);
        EXPECT_STREQ(want[k].name, plan.astRecord[k].szName);
        EXPECT_EQ(want[k].keySteps < 0 ? Base() : Chained(want[k].keySteps), Key(plan.astRecord[k]));
    }
    // Parts carry the application's name and no flash offset; the boot
    // loader and kernel jobs carry copies of their descriptors.
    EXPECT_STREQ("program.img", plan.astRegion[3].FileName);
    EXPECT_EQ(0u, plan.astRegion[3].FlashOffset);
    EXPECT_EQ(0x1234u, plan.astRegion[1].FlashOffset);
    // The record name is the whole 128-byte field.
    EXPECT_EQ(0, memcmp(plan.astRecord[1].szName, table[3].FileName, 128));
}

TEST(DecryptPlan, ShortApplicationGivesEmptyPartsWithRepeatedKeys)
{
    // 549 bytes hold two whole units, which go to the first two parts. The empty parts after them
    // both keep the key reached after two units. With 271 bytes there is no whole unit, and 1088
    // gives one to each part.
    const struct {
        uint32_t len;
        uint32_t parts[4];
        int steps[4];
    } cases[] = {
        {272 * 2 + 5, {272, 272, 0, 0}, {-1, 1, 2, 2}},
        {271, {0, 0, 0, 0}, {-1, 0, 0, 0}},
        {1088, {272, 272, 272, 272}, {-1, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        auto table = Table(c.len);
        DECRYPT_PLAN_S plan;
        ASSERT_EQ(0, UPDATE_PlanDecrypt(table.size(), table.data(), KEY_TEXT, 0, 3, 4, &plan));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.parts[k], plan.astRegion[2 + k].FileLength) << k;
            // steps 0 is the derived base key followed by zeros, not B itself
            EXPECT_EQ(c.steps[k] < 0 ? Base() : Chained(c.steps[k]), Key(plan.astRecord[2 + k])) << k;
        }
    }
}

TEST(DecryptPlan, RefusesTablesItCannotLayOut)
{
    auto table = Table(5000);
    // The cases share this plan, so a refusal must also clear the record count that an earlier
    // success left in it.
    DECRYPT_PLAN_S plan;
    const struct {
        const char *what;
        uint32_t count, uboot, kernel, app;
        int ret;
        uint32_t records;
    } cases[] = {
        {"this board", 9, 0, 3, 4, 0, 6},
        {"boot loader at 1", 9, 1, 3, 4, 0, 6},
        {"application outside the table", 4, 0, 3, 4, -1, 0},
        {"application before the kernel", 9, 0, 5, 1, -1, 0},  // the kernel would be job 6
        {"application first", 9, 6, 7, 0, -1, 0},
    };
    for (const auto &c : cases) {
        int ret = UPDATE_PlanDecrypt(c.count, table.data(), KEY_TEXT, c.uboot, c.kernel, c.app, &plan);
        EXPECT_EQ(c.ret, ret) << c.what;
        EXPECT_EQ(c.records, plan.ulRecordCount) << c.what;
    }
}

TEST(DecryptPlan, CommandQuotesThePackagePath)
{
    // 704 is the key offset of record 3 in the first plan above. The quote in the path has to
    // close the shell string, add an escaped quote and open the string again, or the shell would
    // end the path there.
    FILE_STRUCT_S part = Entry("program.img", 14302, 816);
    char cmd[512];
    ASSERT_EQ(0, UPDATE_DecryptCommand("/tmp/busybox", "/tmp/it's here/Program.bin", &part, UPDATE_KEYFAC_FILE, 704,
                                       cmd, sizeof(cmd)));
    EXPECT_STREQ("/tmp/busybox aes_decrypt -f '/tmp/it'\\''s here/Program.bin' -s 14302 -L 816 -S 17 "
                 "-K /var/tmp/update_keyfac -p 704",
                 cmd);
    // 600 characters cannot fit in 512. The buffer must come back empty, so that no cut command is
    // left to run.
    std::string huge(600, 'p');
    EXPECT_EQ(-1, UPDATE_DecryptCommand("/tmp/busybox", huge.c_str(), &part, UPDATE_KEYFAC_FILE, 704, cmd,
                                        sizeof(cmd)));
    EXPECT_STREQ("", cmd);
}

TEST(DecryptPlan, FourPartsDecryptLikeOneRunOverTheWholeUnits)
{
    std::string dir = aestest::ScratchDir();
    ASSERT_FALSE(dir.empty());
    // 1001 is not a multiple of four, so the parts have unequal lengths and a wrong split or key
    // count would show.
    const uint32_t appLen = 272 * 1001 + 200;
    auto table = Table(appLen);
    DECRYPT_PLAN_S plan;
    ASSERT_EQ(0, UPDATE_PlanDecrypt(table.size(), table.data(), KEY_TEXT, 0, 3, 4, &plan));
    std::vector<uint8_t> kf;
    for (uint32_t k = 0; k < plan.ulRecordCount; ++k) {
        kf.insert(kf.end(), plan.astRecord[k].szName, plan.astRecord[k].szName + 128);
        kf.insert(kf.end(), plan.astRecord[k].aucKey, plan.astRecord[k].aucKey + 64);
    }
    ASSERT_EQ(1152u, kf.size());
    std::string keyFile = dir + "/keyfac";
    aestest::WriteFile(keyFile, kf);

    // Random bytes will do, since only the equality of two decryptions counts. The extra 300 bytes
    // lie behind the application and must survive too.
    std::vector<uint8_t> pkg = aestest::RandomBytes(14302 + appLen + 300, 77);
    // One run with the base record over all whole units.
    std::string one = dir + "/one.bin";
    aestest::WriteFile(one, pkg);
    uint8_t key[32];
    AES_DeriveKey(Base().data(), key);
    int fd = open(one.c_str(), O_RDWR);
    ASSERT_EQ(0, aesref::DecryptRegion(fd, 14302, 272 * 1001, 17, key));
    close(fd);

    std::string four = dir + "/four.bin";
    aestest::WriteFile(four, pkg);
    // Jobs 0 and 1 are the boot loader and the kernel; 2 to 5 are the parts. All four rewrite the
    // same file, each from its own starting key.
    for (int k = 2; k < 6; ++k) {
        std::vector<std::string> args = {"aes_decrypt", "-f", four, "-s", std::to_string(plan.astRegion[k].FileOffset),
                                         "-L", std::to_string(plan.astRegion[k].FileLength), "-S", "17", "-K", keyFile,
                                         "-p", std::to_string(plan.aulKeyOffset[k])};
        std::vector<char *> argv;
        // The pointers lead into args, which must not change after this loop. There are 13
        // arguments, and the null behind them is not counted.
        for (auto &a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        aestest::StdoutCapture cap;
        ASSERT_EQ(0, AESDECRYPT_Main(13, argv.data())) << cap.Finish();
    }
    std::vector<uint8_t> got = aestest::ReadFile(four);
    EXPECT_TRUE(aestest::ReadFile(one) == got);
    // The tail of 200 bytes after the last unit stays as it was.
    EXPECT_TRUE(std::equal(pkg.begin() + 14302 + 272 * 1001, pkg.end(), got.begin() + 14302 + 272 * 1001));
    system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
