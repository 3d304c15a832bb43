/*
 * Checks the lookup from language number to code, gaps included, and the test of a number against
 * a four-word support mask.
 */
#include "oem/language.h"

#include <gtest/gtest.h>

TEST(LanguageTable, CodesAndGaps)
{
    EXPECT_STREQ("ZH", UPDATE_GetLanguageCode(0));
    EXPECT_STREQ("EN", UPDATE_GetLanguageCode(1));
    EXPECT_STREQ("ES_MX", UPDATE_GetLanguageCode(34));
    EXPECT_STREQ("SW", UPDATE_GetLanguageCode(38));
    EXPECT_STREQ("ET", UPDATE_GetLanguageCode(40));
    EXPECT_STREQ("LT", UPDATE_GetLanguageCode(41));
    // 39 lies between numbers that have codes, so callers must expect null inside the range too.
    EXPECT_EQ(nullptr, UPDATE_GetLanguageCode(39));
    EXPECT_EQ(nullptr, UPDATE_GetLanguageCode(42));
    EXPECT_EQ(nullptr, UPDATE_GetLanguageCode(127));
    EXPECT_EQ(nullptr, UPDATE_GetLanguageCode(255));
}

TEST(LanguageTable, SupportMaskBits)
{
    // Number n is bit n % 32 of word n / 32, so 127 is bit 31 of word 3.
    const uint32_t mask[4] = {3, 1u << 8, 0, 0x80000000u};
    EXPECT_EQ(1, UPDATE_IsLanguageSupported(mask, 0));
    EXPECT_EQ(1, UPDATE_IsLanguageSupported(mask, 1));
    EXPECT_EQ(0, UPDATE_IsLanguageSupported(mask, 2));
    EXPECT_EQ(1, UPDATE_IsLanguageSupported(mask, 40));  // bit 8 of the second word
    EXPECT_EQ(0, UPDATE_IsLanguageSupported(mask, 41));
    EXPECT_EQ(1, UPDATE_IsLanguageSupported(mask, 127));
    // 128 would need a fifth word, past the end of the mask, so it counts as unsupported.
    EXPECT_EQ(0, UPDATE_IsLanguageSupported(mask, 128));
    EXPECT_EQ(0, UPDATE_IsLanguageSupported(mask, 255));
}
