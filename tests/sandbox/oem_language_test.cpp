#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "oem/language.h"
#include "sandbox/oem_fixture.h"

using namespace oemtest;

// Guest side: the language step with the job log open.
TEST(OemGuest, DISABLED_LoadLanguage)
{
    PKG_GUEST_ONLY();
    ASSERT_EQ(0, UPDATE_OpenLog("/var/log/update.log"));
    int iRet = UPDATE_LoadLanguageCfg();
    UPDATE_CloseLog();
    printf("guest language: %d\n", iRet);
}

namespace {

// Holds borrowed pointers: the strings behind fed must live as long as the table, which is why the
// test keeps them in named variables.
struct LangCase {
    const char *what;
    const char *devcap;   // null: no capability file
    int ret;
    const char *fed;      // file cfgfeeder received, null: not called
    const char *message;  // expected on the console
};

// Builds the whole expected file, line ends included. The mask is given as it is to appear in the
// file: four hexadecimal words without leading zeros.
std::string Cfg(const char *code, const char *mask)
{
    return std::string("@@\r\nE_CONFIG_VER:1.00\r\nDEFAULT_LANGUAGE:") + code + "\r\nSUPPORT_LANGUAGE:" + mask +
           "\r\n$$\r\n";
}

}  // namespace

TEST(OemLanguage, CapabilityFileToConfigurationLoader)
{
    const std::string en = Cfg("EN", "3,0,0,0");
    // The XML gives the words in decimal and the file has them in hexadecimal: 256 becomes 100 and
    // 4294967295 becomes ffffffff.
    const std::string et = Cfg("ET", "1,100,0,ffffffff");
    const std::string none = Cfg("", "0,80,0,0");
    // A language id selects word id / 32 and bit id % 32 of the mask. Id 39 is word 1, bit 7, so
    // the mask needs 128 there; id 5 is bit 5 of word 0, value 32, which the mask 3 lacks. Id 257
    // passes as 1, its low byte. With no current language in the file, the message shows 255.
    const LangCase cases[] = {
        {"Chinese and English, English current",
         "<?xml version=\"1.0\"?><DevCap><ACustomCfg SupportLanguage=\"3\"/><Sys><CurLanguage>1</CurLanguage></Sys>"
         "</DevCap>",
         0, en.c_str(), "Get xml language default:1, support:3,0,0,0."},
        {"id 257 is taken as 1",
         "<DevCap><ACustomCfg SupportLanguage=\"3,0\"/><CurLanguage>257</CurLanguage></DevCap>", 0, en.c_str(),
         nullptr},
        {"five words, the first four count; id 40 needs bit 8 of word 1",
         "<DevCap><ACustomCfg SupportLanguage=\"1,256,0,4294967295,9\"/><CurLanguage>40</CurLanguage></DevCap>", 0,
         et.c_str(), nullptr},
        {"supported id without a code",
         "<DevCap><ACustomCfg SupportLanguage=\"0,128\"/><CurLanguage>39</CurLanguage></DevCap>", 0, none.c_str(),
         nullptr},
        {"no current language with a mask",
         "<DevCap><ACustomCfg SupportLanguage=\"3\"/></DevCap>", -1, nullptr,
         "Default language(255) is not in support language(3/0/0/0)."},
        {"current language outside the mask",
         "<DevCap><ACustomCfg SupportLanguage=\"3\"/><CurLanguage>5</CurLanguage></DevCap>", -1, nullptr,
         "Default language(5) is not in support language(3/0/0/0)."},
        {"neither fact", "<DevCap><Other/></DevCap>", -1, nullptr,
         "Default and support language are inexistence."},
        {"no custom node", "<DevCap><CurLanguage>1</CurLanguage></DevCap>", -1, nullptr, "A custom node is NULL."},
        {"no capability file", nullptr, -1, nullptr, "/var/devcap/devcap.xml inexistence"},
        {"not XML", "", -1, nullptr, "XmlNode is NULL."},
    };
    std::string dir = SandboxScratchDir();
    for (const LangCase &c : cases) {
        SandboxOptions o = OemOptions(dir);
        std::string script = PathLine();
        // Null and "" are different cases: null leaves the sandbox without the file, while ""
        // places an empty one that fails as XML.
        if (c.devcap != nullptr) {
            o.files.push_back({WriteFile(dir + "/devcap.xml", c.devcap), "/sandbox/devcap.xml"});
            script += "mkdir -p /var/devcap; cp /sandbox/devcap.xml /var/devcap/devcap.xml; ";
        }
        script += GuestCase("OemGuest.DISABLED_LoadLanguage") + "; ls /tmp > /out/tmp.list\n";
        SandboxRun r = RunInSandbox(script, o);
        EXPECT_NE(std::string::npos, r.out.find("guest language: " + std::to_string(c.ret)))
            << c.what << "\n" << r.out << r.err;
        if (c.fed != nullptr) {
            EXPECT_EQ("/tmp/cfginfo.txt CfgInfo\n", r.OutFile("cfgfeeder.calls")) << c.what;
            EXPECT_EQ(c.fed, r.OutFile("cfgfeeder.0")) << c.what;
        } else {
            // A refused capability file must stop the step before the loader is called.
            EXPECT_EQ("", r.OutFile("cfgfeeder.calls")) << c.what;
        }
        // Checked for every row, so the temporary file must be gone after a refusal as well as
        // after a load.
        EXPECT_EQ(std::string::npos, r.OutFile("tmp.list").find("cfginfo.txt")) << c.what;
        if (c.message != nullptr) {
            EXPECT_NE(std::string::npos, r.out.find(c.message)) << c.what << "\n" << r.out;
        }
    }
}

TEST(OemLanguage, RefusedFileIsReportedAndStillRemoved)
{
    std::string dir = SandboxScratchDir();
    SandboxOptions o = OemOptions(dir);
    o.files.push_back({WriteFile(dir + "/devcap.xml",
                                 "<DevCap><ACustomCfg SupportLanguage=\"3\"/><CurLanguage>0</CurLanguage></DevCap>"),
                       "/var/devcap/devcap.xml"});
    // The fake tool copies its input before it exits with 2, so the text can still be checked. Id
    // 0 is bit 0 of mask 3, hence ZH.
    SandboxRun r = RunInSandbox(std::string(PathLine()) + "echo 2 > /sandbox/cfgfeeder.fail; " +
                                    GuestCase("OemGuest.DISABLED_LoadLanguage") + "; ls /tmp > /out/tmp.list\n",
                                o);
    EXPECT_NE(std::string::npos, r.out.find("Failed to load /tmp/cfginfo.txt, 2.")) << r.out << r.err;
    // The loader's refusal is reported on the console, but the step still returns 0.
    EXPECT_NE(std::string::npos, r.out.find("guest language: 0")) << r.out;
    EXPECT_EQ(Cfg("ZH", "3,0,0,0"), r.OutFile("cfgfeeder.0"));
    EXPECT_EQ(std::string::npos, r.OutFile("tmp.list").find("cfginfo.txt"));
}
