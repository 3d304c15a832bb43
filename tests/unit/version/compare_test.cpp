#include "version/compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParseCase {
    const char *text;
    int valid;
    const char *type;
    const char *value;
    int lc;
    int longForm;
    const char *limit;
};

const ParseCase kParseCases[] = {
    {"B2129P30", 1, "21000", "429300000", 0, 0, ""},
    {"B2130P05", 1, "21000", "430050000", 0, 0, ""},
    {"B2129P30L72", 1, "21000", "429307200", 1, 0, "72"},
    {"B2129P30C00105", 1, "21001", "429300005", 2, 0, ""},
    {"R21A29", 1, "21A000", "429000000", 0, 1, ""},
    // Limit and customer part together count as a limit part.
    {"B2129L05C00107", 1, "21001", "429000507", 1, 0, "05"},
    // Long form with every part.
    {"E21A29P01L02C12345", 1, "21A123", "529010245", 1, 1, "02"},
    // Every build-kind letter has its digit.
    {"D2129", 1, "21000", "029000000", 0, 0, ""},
    {"A2129", 1, "21000", "129000000", 0, 0, ""},
    {"T2129", 1, "21000", "229000000", 0, 0, ""},
    {"C2129", 1, "21000", "329000000", 0, 0, ""},
    {"F2129", 1, "21000", "529000000", 0, 0, ""},
    // Nothing has to be a digit.
    {"BXYZZ", 1, "XY000", "4ZZ000000", 0, 0, ""},
    // Text after the customer number is ignored.
    {"B2129P30C00105XYZ", 1, "21001", "429300005", 2, 0, ""},
    {"X2130", 0, "", "", 0, 0, ""},
    {"b2130", 0, "", "", 0, 0, ""},
    {"", 0, "", "", 0, 0, ""},
    {"B2129P30X", 0, "", "", 0, 0, ""},
    {"B2129L05P30", 0, "", "", 0, 0, ""},  // patch must come before limit
    {"B2129L05L06", 0, "", "", 0, 0, ""},
    {"B21AB29", 0, "", "", 0, 0, ""},     // neither form
};

TEST(VerParse, Table)
{
    for (const ParseCase &c : kParseCases) {
        VER_INFO_S v;
        ASSERT_EQ(c.valid, VER_Parse(c.text, &v)) << c.text;
        if (c.valid == 0) {
            continue;
        }
        EXPECT_STREQ(c.type, v.szType) << c.text;
        EXPECT_STREQ(c.value, v.szValue) << c.text;
        EXPECT_EQ(c.lc, v.iLcKind) << c.text;
        EXPECT_EQ(c.longForm, v.iLongForm) << c.text;
        EXPECT_STREQ(c.limit, v.szLimitNum) << c.text;
    }
}

TEST(VerParse, TrailingTextLikeWithout)
{
    VER_INFO_S a;
    VER_INFO_S b;
    ASSERT_EQ(1, VER_Parse("B2129P30C00105XYZ", &a));
    ASSERT_EQ(1, VER_Parse("B2129P30C00105", &b));
    EXPECT_STREQ(b.szValue, a.szValue);
    EXPECT_STREQ(b.szType, a.szType);
    EXPECT_EQ(b.iLcKind, a.iLcKind);
}

struct CompareCase {
    const char *image;
    const char *board;
    int result;
};

const CompareCase kCompareCases[] = {
    {"B2130P05", "B2129P30", 1},
    {"B2129P30", "B2129P30", 0},
    {"A2131", "B2129P30", -1},
    {"B2131", "B2229P30", -1},
    {"B2131", "B2129P30L72", -1},
    {"B2131", "B2129P30L70", -1},  // "70" itself forbids
    {"B2131", "B2129P30L69", 1},
    {"B2131", "B2129P30L05", 1},
    {"B2130", "B2129P30C00105", 1},
    {"B2130C00105", "B2129P30", -1},
    {"X2130", "B2129P30", 0},
    {"B2129P30T", "B2131", 1},
    // "T" at the end wins against anything, even an invalid side.
    {"B2131", "garbageT", 1},
    {"garbageT", "", 1},
    // Empty or invalid board version.
    {"B2131", "", 0},
    {"B2131", "Z2129", 0},
    // Short image against long board: six type characters compared.
    {"B2129", "R21A29", -1},
    {"R21A30", "R21A29", 1},
    // An image with a limit against a board without one: all 9 characters.
    {"B2129P30L05", "B2129P30", 1},
    // The board's limit below 70 does not forbid; its limit number still counts.
    {"B2129P30", "B2129P30L05", -1},
    // Customised board, customised image: whole value and type compared.
    {"B2129P30C00106", "B2129P30C00105", 1},
    {"B2129P30C00205", "B2129P30C00105", -1},
    // Customised board, image with a limit part: 7 characters, customer number ignored.
    {"B2130L80", "B2129P30C00105", 1},
    {"B2129P30L99", "B2129P30C00105", 1},  // the limit is within the 7
    {"B2129P30", "B2129P30C00105", 0},
    // Customised board with a long form: 3 type characters.
    {"R21A30", "R21A29C00105", 1},
    {"R21B30", "R21A29C00105", -1},
};

TEST(VerCompare, Table)
{
    for (const CompareCase &c : kCompareCases) {
        EXPECT_EQ(c.result, VER_Compare(c.image, c.board)) << c.image << " vs " << c.board;
    }
}

TEST(VerCompare, MissingArgument)
{
    EXPECT_EQ(-1, VER_Compare(nullptr, "B2129P30"));
    EXPECT_EQ(-1, VER_Compare("B2129P30", nullptr));
}

}  // namespace
