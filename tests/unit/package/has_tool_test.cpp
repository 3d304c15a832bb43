// Whether a package carries its own update tool: the slot four after the
// application's, read only inside the table the package declares.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flash/board.h"
#include "package/installer.h"
#include "package/layout.h"

namespace {

class PackageHasTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pstSaved = pstBoardProfile;
        m_ulSavedCount = g_ulSubImageCount;
        ASSERT_EQ(0, UPDATE_InitBoardProfileKeys(&pstBoardProfile, 9, 17));
        // Profile 9: application in slot 4, the tool in slot 8.
        ASSERT_EQ(4u, pstBoardProfile->astPart[PART_PROGRAM].ulFileIndex);
    }
    void TearDown() override
    {
        pstBoardProfile = m_pstSaved;
        g_ulSubImageCount = m_ulSavedCount;
    }
    BOARD_PROFILE_S *m_pstSaved = nullptr;
    uint32_t m_ulSavedCount = 0;
};

}  // namespace

TEST_F(PackageHasTool, NeverReadsPastTheTable)
{
    // A table of exactly 8 entries (slots 0-7), with a ninth entry behind
    // it in memory that looks like a tool: the package has none.
    std::vector<FILE_STRUCT_S> mem(9);
    memset(mem.data(), 0, mem.size() * sizeof(FILE_STRUCT_S));
    mem[8].FileLength = 1;
    g_ulSubImageCount = 8;
    EXPECT_FALSE(UPDATE_PackageHasTool(mem.data()));
    // The same bytes declared as 9 entries carry it.
    g_ulSubImageCount = 9;
    EXPECT_TRUE(UPDATE_PackageHasTool(mem.data()));
    // Slot 8 inside the table but empty: no tool.
    mem[8].FileLength = 0;
    EXPECT_FALSE(UPDATE_PackageHasTool(mem.data()));
    EXPECT_FALSE(UPDATE_PackageHasTool(nullptr));
}
