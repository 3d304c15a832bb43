#include "oem/manuinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
int FakeEnv(const char *pszKey, char *szLine, size_t size)
{
    if (strcmp(pszKey, "MAC_ADDRESS") == 0) {
        snprintf(szLine, size, "MAC_ADDRESS:00:11:22:33:44:55\n");
        return 0;
    }
    if (strcmp(pszKey, "DEVICE_SERIAL_NUMBER") == 0) {
        snprintf(szLine, size, "DEVICE_SERIAL_NUMBER=DEV123\n");
        return 0;
    }
    return -1;  // the device has no BOARD_SERIAL_NUMBER
}

std::string Adapt(const char *pszLine)
{
    char szOut[OEM_LINE_MAX];
    UPDATE_AdaptManuLine(pszLine, FakeEnv, szOut, sizeof(szOut));
    return szOut;
}
}  // namespace

TEST(ManuInfo, DeviceKeysAreTakenFromTheDevice)
{
    EXPECT_EQ("MAC_ADDRESS:00:11:22:33:44:55\n", Adapt("MAC_ADDRESS:AA:BB:CC:DD:EE:FF\n"));
    // The key only has to begin with the name.
    EXPECT_EQ("MAC_ADDRESS:00:11:22:33:44:55\n", Adapt("MAC_ADDRESS2:AA\n"));
    // The device's line goes in unchanged, whatever its form.
    EXPECT_EQ("DEVICE_SERIAL_NUMBER=DEV123\n", Adapt("DEVICE_SERIAL_NUMBER:RESELLER\n"));
    // Nothing on the device: the archive's line stays.
    EXPECT_EQ("BOARD_SERIAL_NUMBER:B1\n", Adapt("BOARD_SERIAL_NUMBER:B1\n"));
    // Other keys, and names that appear only after the key, are copied.
    EXPECT_EQ("VENDOR:ACME\n", Adapt("VENDOR:ACME\n"));
    EXPECT_EQ("MAC:MAC_ADDRESS\n", Adapt("MAC:MAC_ADDRESS\n"));
    EXPECT_EQ("X_MAC_ADDRESS:1\n", Adapt("X_MAC_ADDRESS:1\n"));
}

TEST(ManuInfo, KeyOfALine)
{
    EXPECT_STREQ("MAC_ADDRESS", UPDATE_ManuDeviceKey("MAC_ADDRESS_EXT:1"));
    EXPECT_STREQ("BOARD_SERIAL_NUMBER", UPDATE_ManuDeviceKey("BOARD_SERIAL_NUMBER"));
    EXPECT_EQ(nullptr, UPDATE_ManuDeviceKey("MAC_ADDR:1"));
    EXPECT_EQ(nullptr, UPDATE_ManuDeviceKey(""));
}
