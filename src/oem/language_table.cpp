// Language ids of the device and their codes.
#include <cstdint>
#include <cstring>

#include "oem/language.h"

struct LANG_INFO_S {
    uint32_t ulId;
    char szCode[20];
};

#define LANG_TABLE_ROWS 128

// Filled rows; the rest of the 128 are empty and never match.
static const LANG_INFO_S s_astLangInfo[LANG_TABLE_ROWS] = {
    {0, "ZH"},  {1, "EN"},  {2, "ZH_TW"}, {3, "JA"},   {4, "KO"},  {5, "FR"},     {6, "ES"},     {7, "RU"},
    {8, "DE"},  {9, "FA"},  {10, "PL"},   {11, "ID"},  {12, "TH"}, {13, "PT"},    {14, "AR"},    {15, "IW"},
    {16, "IT"}, {17, "EL"}, {18, "CS"},   {19, "TR"},  {20, "DA"}, {21, "NO"},    {22, "RO"},    {23, "DU"},
    {24, "SK"}, {25, "HU"}, {26, "BUL"},  {27, "CRO"}, {28, "LV"}, {29, "UK"},    {30, "SER"},   {31, "VN"},
    {32, "UZ"}, {33, "KK"}, {34, "ES_MX"}, {35, "PT_BR"}, {36, "FI"}, {37, "SV"}, {38, "SW"},    {40, "ET"},
    {41, "LT"},
};

const char *UPDATE_GetLanguageCode(uint32_t ulId)
{
    for (const LANG_INFO_S &stRow : s_astLangInfo) {
        // Empty rows carry id 0 with no code; only the filled row 0 is "ZH".
        if (stRow.ulId == ulId && stRow.szCode[0] != '\0') {
            return stRow.szCode;
        }
    }
    return nullptr;
}

int UPDATE_IsLanguageSupported(const uint32_t aulMask[4], uint32_t ulId)
{
    if (ulId >= 128) {
        return 0;
    }
    return ((aulMask[ulId / 32] >> (ulId % 32)) & 1u) != 0 ? 1 : 0;
}
