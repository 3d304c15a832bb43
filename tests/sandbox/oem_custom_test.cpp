#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "oem/custom.h"
#include "sandbox/oem_fixture.h"

using namespace oemtest;

// Guest side: loads /tmp/custom.zip with the job log open.
TEST(OemGuest, DISABLED_LoadCustom)
{
    PKG_GUEST_ONLY();
    ASSERT_EQ(0, UPDATE_OpenLog("/var/log/update.log"));
    int iRet = UPDATE_LoadCustom("/tmp/custom.zip");
    UPDATE_CloseLog();
    printf("guest custom: %d\n", iRet);
}

namespace {

class OemCustom : public ::testing::Test {
protected:
    void SetUp() override { m_dir = SandboxScratchDir(); }

    // Puts extra after the PATH and /proc/env set-up and before the guest case, so it can plant
    // failure codes or files the loader will meet. It is spliced into one command line and must
    // end with "; ". The copy steps are joined with ";" and therefore run after a failed load as
    // well; a redirection creates its file even when the command fails, so an absent resource
    // archive gives an empty res.list.
    SandboxRun Load(const std::string &zip, const std::string &extra = "")
    {
        SandboxOptions o = OemOptions(m_dir);
        o.files.push_back({WriteFile(m_dir + "/custom.zip", zip), "/tmp/custom.zip"});
        o.files.push_back({WriteFile(m_dir + "/env", m_env), "/sandbox/env"});
        std::string script = std::string(PathLine()) + ProcEnvLines("/sandbox/env") + extra + GuestCase("OemGuest.DISABLED_LoadCustom") +
                             "; cp /var/log/update.log /out/log;"
                             " ls -l /tmp/oem/manuinfoTmp.txt > /out/mode 2>/dev/null;"
                             " tar tzf /tmp/res_compress.tar.gz > /out/res.list 2>/dev/null;"
                             " ls /tmp > /out/tmp.list; cat /tmp/Program.bin > /out/pkg 2>/dev/null\n";
        return RunInSandbox(script, o);
    }

    std::string m_dir;
    // These lines end in a bare newline while the archive's end in CR LF, so the expected text
    // shows which lines came from the device.
    std::string m_env = "DEVICE_SERIAL_NUMBER:DEV-0001\nMAC_ADDRESS:00:11:22:33:44:55\nOTHER:1\n";
};

const char *const kManu = "VENDOR:ACME\r\nDEVICE_SERIAL_NUMBER:RESELLER\r\nMAC_ADDRESS:AA:BB:CC:DD:EE:FF\r\n"
                          "BOARD_SERIAL_NUMBER:B-RESELLER\r\nMODEL:NVR-8\r\n";

// Holds one of each item the tests look for. The name ending in "/" becomes a directory entry in
// StoredZip.
std::string FullArchive()
{
    return StoredZip({{"oem/", ""},
                      {"oem/manuinfo.txt", kManu},
                      {"oem/cfginfo.txt", "@@\r\nOEM_NAME:ACME\r\n$$\r\n"},
                      {"oem/bootlogo_non.gz", "logo-bytes"},
                      {"oem/res.zip", "resource-bytes"}});
}

}  // namespace

TEST_F(OemCustom, LoadsEveryItemWithTheDeviceIdentity)
{
    SandboxRun r = Load(FullArchive());
    ASSERT_NE(std::string::npos, r.out.find("guest custom: 0")) << r.out << r.err;
    EXPECT_EQ("/tmp/oem/manuinfoTmp.txt ManuInfo\n/tmp/oem/cfginfo.txt CfgInfo\n", r.OutFile("cfgfeeder.calls"));
    // Serial number and MAC come from the device; the board serial number is
    // not in its environment, so the archive's line stays.
    EXPECT_EQ("VENDOR:ACME\r\nDEVICE_SERIAL_NUMBER:DEV-0001\nMAC_ADDRESS:00:11:22:33:44:55\n"
              "BOARD_SERIAL_NUMBER:B-RESELLER\r\nMODEL:NVR-8\r\n",
              r.OutFile("cfgfeeder.0"));
    EXPECT_EQ("@@\r\nOEM_NAME:ACME\r\n$$\r\n", r.OutFile("cfgfeeder.1"));
    EXPECT_EQ("w /tmp/bootlogo_non.gz\nw /tmp/res_compress.tar.gz\n", r.OutFile("flash_tool.calls"));
    EXPECT_EQ("logo-bytes", r.OutFile("flash_tool.0"));
    EXPECT_EQ("res.zip\n", r.OutFile("res.list"));
    // cfgfeeder loads it as root: nobody else may write it.
    EXPECT_EQ(0u, r.OutFile("mode").find("-rw------- ")) << r.OutFile("mode");
    std::string log = r.OutFile("log");
    EXPECT_NE(std::string::npos, log.find("UPDATE_LoadManuInfo file : /tmp/oem/manuinfo.txt.")) << log;
    EXPECT_NE(std::string::npos, log.find("cfgfeeder /tmp/oem/manuinfoTmp.txt ManuInfo")) << log;
    EXPECT_NE(std::string::npos, log.find("flash_tool w /tmp/res_compress.tar.gz")) << log;
    EXPECT_EQ(std::string::npos, log.find("failed")) << log;
}

TEST_F(OemCustom, FailingBoardToolsAreLoggedAndTheLoadStillSucceeds)
{
    // The fake tools read these files for their exit status, so cfgfeeder ends with 3 and
    // flash_tool with 1 on every call.
    SandboxRun r = Load(FullArchive(), "echo 3 > /sandbox/cfgfeeder.fail; echo 1 > /sandbox/flash_tool.fail; ");
    ASSERT_NE(std::string::npos, r.out.find("guest custom: 0")) << r.out << r.err;
    std::string log = r.OutFile("log");
    for (const char *line : {"UPDATE_LoadManuInfo failed.", "UPDATE_LoadCfgInfo failed.",
                             "UPDATE_LoadLogoFile bootlogo_non.gz failed.", "UPDATE_LoadLogoFile res.zip failed."}) {
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    }
    // Both flash calls are still made, so one failed item does not stop the next.
    EXPECT_EQ("w /tmp/bootlogo_non.gz\nw /tmp/res_compress.tar.gz\n", r.OutFile("flash_tool.calls"));
}

TEST_F(OemCustom, MembersOutsideTheOemTreeStayPacked)
{
    // Program.bin and busybox sit at the archive's root. A file with other content is planted at
    // /tmp/Program.bin first, so an overwrite would show in its text.
    SandboxRun r = Load(StoredZip({{"oem/", ""},
                                   {"oem/cfginfo.txt", "@@\r\n$$\r\n"},
                                   {"Program.bin", "not the package"},
                                   {"busybox", "not the tool"}}),
                        "echo package > /tmp/Program.bin; ");
    ASSERT_NE(std::string::npos, r.out.find("guest custom: 0")) << r.out << r.err;
    EXPECT_EQ("/tmp/oem/cfginfo.txt CfgInfo\n", r.OutFile("cfgfeeder.calls"));
    std::string tmp = r.OutFile("tmp.list");
    EXPECT_EQ(std::string::npos, tmp.find("busybox")) << tmp;
    EXPECT_EQ("package\n", r.OutFile("pkg"));
}

TEST_F(OemCustom, ArchiveWithoutItemsOnlyUnpacks)
{
    SandboxRun r = Load(StoredZip({{"oem/", ""}, {"oem/readme.txt", "nothing to load"}}));
    ASSERT_NE(std::string::npos, r.out.find("guest custom: 0")) << r.out << r.err;
    EXPECT_EQ("", r.OutFile("cfgfeeder.calls"));
    EXPECT_EQ("", r.OutFile("flash_tool.calls"));
}

TEST_F(OemCustom, DamagedArchiveFailsAndLoadsNothing)
{
    std::string zip = FullArchive();
    // The full archive is 699 bytes with its central directory at 382. Half of it is 349 bytes, so
    // the directory and the end record are both gone, and the 64 filler bytes put nothing readable
    // in their place.
    SandboxRun r = Load(zip.substr(0, zip.size() / 2) + std::string(64, 'x'));
    EXPECT_EQ(std::string::npos, r.out.find("guest custom: 0")) << r.out << r.err;
    // Together with the line above this asks for a returned error: a guest that crashed would
    // print no result at all.
    EXPECT_NE(std::string::npos, r.out.find("guest custom: ")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.OutFile("log").find("tar file /tmp/custom.zip failed.")) << r.OutFile("log");
    EXPECT_EQ("", r.OutFile("cfgfeeder.calls"));
    EXPECT_EQ("", r.OutFile("flash_tool.calls"));
}
