#include "package/install_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/request.h"

namespace {

struct PlanCase {
    const char *what;
    uint32_t req;
    uint32_t mask;
    std::vector<uint32_t> steps;  // 0xA3 stands for "All.bin"
};

// If whole is given, it receives one flag per step in step order, appended to what the vector
// already holds.
std::vector<uint32_t> Steps(uint32_t req, uint32_t mask, std::vector<bool> *whole = nullptr)
{
    INSTALL_PLAN_S plan;
    INSTALL_PlanSteps(req, mask, &plan);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < plan.ulCount; i++) {
        out.push_back(plan.astStep[i].ulType);
        if (whole != nullptr) {
            whole->push_back(plan.astStep[i].bWhole);
        }
    }
    return out;
}

}  // namespace

TEST(InstallPlan, StepsByTypeBitsAndBoardMask)
{
    // The whole set is 0xA3 cut to the board mask: 0xA3 & 0xDF = 0x83, so a request with 0x83
    // becomes one step. On 0xFF the set stays 0xA3 and 0x83 lacks 0x20, which leaves single steps.
    // Bit 0x40 is a modifier and gets no step of its own.
    const PlanCase cases[] = {
        {"all on board 9 (0xDF), direct run", 0x83 | 0x40, 0xDF, {0xA3}},
        {"all with u-boot and config: whole step first", 0x83 | 0x04 | 0x08 | 0x40, 0xDF, {0xA3, 0x04, 0x08}},
        {"all plus bootlogo keeps the bootlogo step", 0x83 | 0x10, 0xDF, {0xA3, 0x10}},
        {"uImage program is not the whole set on 0xDF", 0x03 | 0x40, 0xDF, {0x01, 0x02}},
        {"program alone", 0x02, 0xDF, {0x02}},
        {"u-boot alone from -loop", 0x04, 0xDF, {0x04}},
        {"board with activex needs it for All.bin", 0x83 | 0x40, 0xFF, {0x01, 0x02, 0x80}},
        {"board 0xFF with activex", 0xA3 | 0x40, 0xFF, {0xA3}},
        {"slave bits in increasing order", 0x400 | 0x100 | 0x200, 0x7FF, {0x100, 0x200, 0x400}},
        {"TV configuration gets a step", 0x800, 0x8FF, {0x800}},
        {"self-update bit alone plans nothing", 0x40, 0xDF, {}},
    };
    for (const PlanCase &c : cases) {
        EXPECT_EQ(c.steps, Steps(c.req, c.mask)) << c.what;
    }
    std::vector<bool> whole;
    Steps(0x83 | 0x04 | 0x40, 0xDF, &whole);
    EXPECT_EQ((std::vector<bool>{true, false}), whole);
}

TEST(InstallPlan, StepTypeNarrowsWholeSetAndCarriesSelfUpdate)
{
    // 0xA3 & 0xDF = 0x83, and the 0x40 of the request is added back, giving 0xC3. That is the word
    // the hand-over test below starts from.
    EXPECT_EQ(0x83u | 0x40u, INSTALL_StepType(0xA3, 0x83 | 0x40, 0xDF));
    EXPECT_EQ(0x83u, INSTALL_StepType(0xA3, 0x83, 0xDF));
    EXPECT_EQ(0x02u | 0x40u, INSTALL_StepType(0x02, 0x03 | 0x40, 0xDF));
    EXPECT_EQ(0x04u, INSTALL_StepType(0x04, 0x04, 0xDF));
    // No word exists for the TV configuration: installed here, not handed over.
    EXPECT_EQ(0x800u, INSTALL_StepType(0x800, 0x800 | 0x40, 0x8FF));
}

TEST(InstallPlan, HandOverOnlyWithSelfUpdateAndATool)
{
    EXPECT_TRUE(INSTALL_IsHandOver(0xC3, 1000));
    EXPECT_FALSE(INSTALL_IsHandOver(0xC3, 0));  // no tool: installed by this process
    EXPECT_FALSE(INSTALL_IsHandOver(0x83, 1000));
}

namespace {
std::string g_rev;
int g_revReads;
int FakeRev(char (&szBuf)[UPDATE_PROBE_TEXT_LEN])
{
    g_revReads++;
    if (g_rev.empty()) {
        snprintf(szBuf, sizeof(szBuf), "Unknown");
        return -1;
    }
    snprintf(szBuf, sizeof(szBuf), "%s", g_rev.c_str());
    return 0;
}

struct RuleCase {
    const char *inn;
    const char *pub;
    const char *rev;  // "" = unreadable
    int rule;
    bool revRead;
};
}  // namespace

TEST(InstallPlan, ForcedBootLoaderTable)
{
    // Public version: release at characters 4-5, patch at 7-8.
    const RuleCase cases[] = {
        {"WQDXS410U072Y04", "V1.39.41", "U-10x", 1, true},
        {"WQDXS410U072Y04", "V1.39.41", "U-11x", 0, true},
        {"WQDXS410U072Y04", "V1.39.40", "U-01x", 0, false},
        {"WQDXS410U072Y04", "V1.40.00", "U-01x", 1, true},
        {"KQDXS410U048Y12", "V1.18.76", "U-06", 2, true},
        {"KQDXS410U084Y25", "V1.18.75", "U-06", 0, false},
        {"KQDXS410U072Y33", "", "U-13", 3, true},
        {"KQDXS410U072Y33", "", "U-14", 0, true},
        {"KQDXS410U012Y44", "V1.03.00", "U-06", 4, true},
        {"KQDXS410U012Y44", "V1.02.99", "U-06", 0, false},
        {"MQDXS620U072Y07", "V1.39.10", "U-01", 5, true},
        {"MQDXS620U072Y07", "V1.39.09", "U-01", 0, false},
        {"KQDXS410U072Y33", "", "", 0, true},          // "Unknown" sorts above every threshold
        {"XQDXS410U072Y33", "V9.99.99", "U-00", 0, false},  // not in the table
        {"KQDXS410U072Y33-extra", "", "U-00", 3, true},  // compared over 15 characters
    };
    for (const RuleCase &c : cases) {
        g_rev = c.rev;
        g_revReads = 0;
        char szRev[128] = {0};
        EXPECT_EQ(c.rule, INSTALL_ForcedUbootRule(c.inn, c.pub, FakeRev, szRev, sizeof(szRev)))
            << c.inn << " " << c.pub << " " << c.rev;
        EXPECT_EQ(c.revRead, g_revReads > 0) << c.inn << " " << c.pub;
    }
}

TEST(InstallPlan, RelocationByFileSystem)
{
    // With -1 the file system type is not known and the path decides: /tmp stays, /mnt/usb moves.
    // With 0 the type decides, so a ramfs outside /tmp stays as well.
    EXPECT_FALSE(INSTALL_NeedRelocate("/tmp/Program.bin", -1, 0));
    EXPECT_FALSE(INSTALL_NeedRelocate("/tmp/x/Program.bin", 0, INSTALL_FS_TMPFS));
    EXPECT_FALSE(INSTALL_NeedRelocate("/mnt/ram/Program.bin", 0, INSTALL_FS_RAMFS));
    EXPECT_TRUE(INSTALL_NeedRelocate("/mnt/usb/Program.bin", 0, 0x4d44));  // vfat
    EXPECT_TRUE(INSTALL_NeedRelocate("/mnt/usb/Program.bin", -1, 0));
}

TEST(InstallPlan, ConfigRemountRule)
{
    const char *yaffs = "mount -o remount,ro -t yaffs2 /dev/mtdblock3 /var/runtime";
    const char *jffs = "mount -o remount,ro -t jffs2 /dev/mtdblock3 /var/runtime";
    // The first flag picks yaffs2 or jffs2, either of the next two asks for the remount, and the
    // last one forbids it.
    EXPECT_STREQ(yaffs, INSTALL_RemountCommand(true, true, true, false));
    EXPECT_STREQ(jffs, INSTALL_RemountCommand(false, true, false, false));
    EXPECT_STREQ(jffs, INSTALL_RemountCommand(false, false, true, false));
    // The UBI runtime volume is never remounted, whatever the command line.
    EXPECT_EQ(nullptr, INSTALL_RemountCommand(true, false, false, true));
    EXPECT_EQ(nullptr, INSTALL_RemountCommand(false, true, false, true));
    EXPECT_EQ(nullptr, INSTALL_RemountCommand(false, false, true, true));
    EXPECT_EQ(nullptr, INSTALL_RemountCommand(false, false, false, false));
}
