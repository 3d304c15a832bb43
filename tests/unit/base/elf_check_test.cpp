#include "base/elf_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "unit/base/elf_heads.h"

namespace {

using Bytes = std::vector<unsigned char>;

using elfheads::kArmhf;
using elfheads::kX86_64;

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The armhf header with other e_flags (an armel program: EABI5, soft-float
// 0x05000200), or a big-endian byte order.
Bytes ArmWithFlags(unsigned char b1)
{
    Bytes b = kArmhf;
    b[37] = b1;
    return b;
}

const COMM_ELF_ID_S kOwnX86_64 = {2, 1, 3, 62, 0};
const COMM_ELF_ID_S kOwnArmhf = {1, 1, 3, 40, 0x05000400};

TEST(ElfParse, FieldsOfRealHeaders)
{
    COMM_ELF_ID_S st;
    ASSERT_EQ(0, COMM_ElfParse(kX86_64.data(), kX86_64.size(), &st));
    EXPECT_EQ(2, st.ucClass);
    EXPECT_EQ(1, st.ucData);
    EXPECT_EQ(3, st.usType);
    EXPECT_EQ(62, st.usMachine);
    EXPECT_EQ(0u, st.ulFlags);
    ASSERT_EQ(0, COMM_ElfParse(kArmhf.data(), kArmhf.size(), &st));
    EXPECT_EQ(1, st.ucClass);
    EXPECT_EQ(40, st.usMachine);
    EXPECT_EQ(0x05000400u, st.ulFlags);
    // Cut before e_flags of each class: no header.
    EXPECT_EQ(-1, COMM_ElfParse(kArmhf.data(), 39, &st));
    EXPECT_EQ(-1, COMM_ElfParse(kX86_64.data(), 51, &st));
}

// Who may run what: each header against the identity of each board.
TEST(ElfFits, EachHeaderOnEachBoard)
{
    struct Case {
        const char *what;
        Bytes head;
        bool onX86_64;
        bool onArmhf;
    } cases[] = {
        {"x86-64 program", kX86_64, true, false},
        {"armhf program", kArmhf, false, true},
        {"armel (soft-float) program", ArmWithFlags(0x02), false, false},
        {"ARM program without float flags", ArmWithFlags(0x00), false, true},
    };
    for (const Case &c : cases) {
        COMM_ELF_ID_S st;
        ASSERT_EQ(0, COMM_ElfParse(c.head.data(), c.head.size(), &st)) << c.what;
        EXPECT_EQ(c.onX86_64, COMM_ElfFits(st, kOwnX86_64)) << c.what;
        EXPECT_EQ(c.onArmhf, COMM_ElfFits(st, kOwnArmhf)) << c.what;
    }
    // Big-endian ARM and a relocatable object are no programs for the device.
    Bytes be = kArmhf;
    be[5] = 2;
    COMM_ELF_ID_S st;
    ASSERT_EQ(0, COMM_ElfParse(be.data(), be.size(), &st));
    EXPECT_FALSE(COMM_ElfFits(st, kOwnArmhf));
    Bytes obj = kArmhf;
    obj[16] = 1;
    ASSERT_EQ(0, COMM_ElfParse(obj.data(), obj.size(), &st));
    EXPECT_FALSE(COMM_ElfFits(st, kOwnArmhf));
}

TEST(ElfDescribe, Texts)
{
    struct Case {
        Bytes head;
        const char *text;
    } cases[] = {
        {kX86_64, "ELF64 x86-64 little-endian"},
        {kArmhf, "ELF32 ARM EABI5 hard-float little-endian"},
        {ArmWithFlags(0x02), "ELF32 ARM EABI5 soft-float little-endian"},
    };
    for (const Case &c : cases) {
        COMM_ELF_ID_S st;
        ASSERT_EQ(0, COMM_ElfParse(c.head.data(), c.head.size(), &st));
        char sz[96];
        COMM_ElfDescribe(st, sz, sizeof(sz));
        EXPECT_STREQ(c.text, sz);
    }
}

// The check before the package's tool starts, on this build's machine.
TEST(ProgramRunsHere, OwnForeignScriptAndOthers)
{
    const COMM_ELF_ID_S own = COMM_ElfOwnId();
    const bool bX86_64 = own.usMachine == 62;
    const bool bArmhf = own.usMachine == 40 && (own.ulFlags & 0x400u) != 0;
    if (!bX86_64 && !bArmhf) {
        GTEST_SKIP() << "built for neither board";
    }
    const Bytes &ownHead = bX86_64 ? kX86_64 : kArmhf;
    const Bytes &otherHead = bX86_64 ? kArmhf : kX86_64;
    const std::string other = bX86_64 ? "ELF32 ARM EABI5 hard-float little-endian (this machine runs ELF64 x86-64 "
                                        "little-endian)"
                                      : "ELF64 x86-64 little-endian (this machine runs ELF32 ARM EABI5 hard-float "
                                        "little-endian)";
    struct Case {
        const char *what;
        Bytes head;
        int ret;
        std::string why;
    } cases[] = {
        {"own program", ownHead, 0, ""},
        {"other board's program", otherHead, -1, other},
        {"shell script", Text("#!/bin/sh\nexec /usr/bin/update \"$@\"\n"), 0, ""},
        {"empty file", Bytes(), -1, "an empty file"},
        {"cut ELF header", Bytes(kArmhf.begin(), kArmhf.begin() + 24), -1, "a damaged ELF header (24 bytes)"},
        {"zip archive", Bytes{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}, -1,
         "neither an ELF program nor a \"#!\" script (it starts \"PK\\x03\\x04\\x14\\x00\\x00\\x00\")"},
        {"script without #!", Text("echo hi\n"), -1,
         "neither an ELF program nor a \"#!\" script (it starts \"echo hi\\x0a\")"},
    };
    for (const Case &c : cases) {
        char szWhy[200] = "unset";
        EXPECT_EQ(c.ret, COMM_ProgramRunsHere(c.head.data(), c.head.size(), szWhy, sizeof(szWhy))) << c.what;
        EXPECT_EQ(c.why, szWhy) << c.what;
    }
}

// The compile-time identity is the one the linker wrote into this very
// test program (on the host, and for the armhf build under qemu-arm).
TEST(ElfOwnId, MatchesTheRunningProgram)
{
    int fd = open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char head[COMM_ELF_HEAD_LEN];
    ssize_t n = read(fd, head, sizeof(head));
    close(fd);
    COMM_ELF_ID_S st;
    ASSERT_EQ(0, COMM_ElfParse(head, static_cast<size_t>(n), &st));
    EXPECT_TRUE(COMM_ElfFits(st, COMM_ElfOwnId()));
    COMM_ELF_ID_S own = COMM_ElfOwnId();
    EXPECT_EQ(st.ucClass, own.ucClass);
    EXPECT_EQ(st.ucData, own.ucData);
    EXPECT_EQ(st.usMachine, own.usMachine);
}

}  // namespace

// The class is part of the fit: a 64-bit header that names the 32-bit
// board's machine, or a 32-bit header that names the 64-bit board's, is a
// program of neither.
TEST(ElfFits, TheClassCounts)
{
    Bytes arm64Class = kX86_64;  // ELF64 with e_machine ARM and the armhf e_flags
    arm64Class[18] = 0x28;
    arm64Class[48] = 0x00;
    arm64Class[49] = 0x04;
    arm64Class[50] = 0x00;
    arm64Class[51] = 0x05;
    Bytes x86_32Class = kArmhf;  // ELF32 with e_machine x86-64, no flags
    x86_32Class[18] = 0x3e;
    x86_32Class[36] = x86_32Class[37] = x86_32Class[38] = x86_32Class[39] = 0x00;
    COMM_ELF_ID_S st;
    ASSERT_EQ(0, COMM_ElfParse(arm64Class.data(), arm64Class.size(), &st));
    EXPECT_EQ(40, st.usMachine);
    EXPECT_EQ(0x05000400u, st.ulFlags);
    EXPECT_FALSE(COMM_ElfFits(st, kOwnArmhf));
    EXPECT_FALSE(COMM_ElfFits(st, kOwnX86_64));
    ASSERT_EQ(0, COMM_ElfParse(x86_32Class.data(), x86_32Class.size(), &st));
    EXPECT_EQ(62, st.usMachine);
    EXPECT_FALSE(COMM_ElfFits(st, kOwnX86_64));
    EXPECT_FALSE(COMM_ElfFits(st, kOwnArmhf));
}
