#include "sandbox/sandbox.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/status.h"
#include "flash/board.h"
#include "package/installer.h"
#include "package/layout.h"
#include "sandbox/install_fixture.h"
#include "sandbox/oem_fixture.h"
#include "sandbox/package_guest.h"
#include "version/version.h"

using namespace insttest;

// Guest side: what the worker does around the installer. Environment:
// INST_PKG package path, INST_TYPE request type (hex), INST_CRC head CRC,
// INST_FORCE 1 for -force, INST_FLAG encryption flag.
TEST(InstallGuest, DISABLED_InstallAll)
{
    PKG_GUEST_ONLY();
    ASSERT_EQ(0, UPDATE_OpenLog("/var/log/update.log"));
    ASSERT_EQ(0, UPDATE_InitBoardProfile(&pstBoardProfile));
    insttest::UseSandboxNand();
    ASSERT_EQ(0, PkgGuestInstallsTheTool());
    const char *pszPkg = getenv("INST_PKG");
    FILE_STRUCT_S *pstTable = UPDATE_GetFileStruct(pszPkg);
    ASSERT_NE(nullptr, pstTable);
    UPDATE_REQ_S stReq;
    memset(&stReq, 0, sizeof(stReq));
    stReq.UpdateType = static_cast<uint16_t>(strtoul(getenv("INST_TYPE"), nullptr, 16));
    stReq.ForceFlag = static_cast<uint16_t>(getenv("INST_FORCE") != nullptr ? atoi(getenv("INST_FORCE")) : 0);
    COMM_StrCopy(g_stVersionInfo.szEncryptFlag, sizeof(g_stVersionInfo.szEncryptFlag),
                 getenv("INST_FLAG") != nullptr ? getenv("INST_FLAG") : "");
    COMM_StrCopy(g_stVersionInfo.szKeyText, sizeof(g_stVersionInfo.szKeyText), "INNER-1B2102P03k4");
    char szDigest[33] = {0};
    UPDATE_INSTALL_S stInstall;
    memset(&stInstall, 0, sizeof(stInstall));
    stInstall.pstReq = &stReq;
    stInstall.pszBinFile = pszPkg;
    stInstall.pstFileStruct = pstTable;
    stInstall.ulHeadCrc = static_cast<uint32_t>(strtoul(getenv("INST_CRC"), nullptr, 10));
    stInstall.szHeadDigSig = szDigest;
    int iRet = UPDATE_InstallAll(&stInstall);
    free(pstTable);
    UPDATE_CloseLog();
    printf("guest install: %d\n", iRet);
    printf("guest rate: %d\n", g_stUpdateStatus.iRate);
    printf("guest record pending: %d\n", stInstall.bRecordPending ? 1 : 0);
    fflush(stdout);
}

namespace {

class InstallStep : public ::testing::Test {
protected:
    void SetUp() override { m_dir = SandboxScratchDir(); }

    // Runs the installer on the package placed at guestPath.
    SandboxRun Install(const Bytes &pkg, uint32_t crc, const std::string &type, const std::string &guestPath,
                       const std::string &extraEnv = "", const std::string &before = "")
    {
        SandboxOptions o = oemtest::OemOptions(m_dir);
        o.files.push_back({WriteBytes(m_dir + "/Program.bin", pkg), "/sandbox/Program.bin"});
        if (!m_pubKey.empty()) {
            o.files.push_back({m_pubKey, "/.pub_key"});
        }
        std::string script = std::string(oemtest::PathLine()) + "mkdir -p $(dirname " + guestPath +
                             "); cp /sandbox/Program.bin " + guestPath + "; " + before + "INST_PKG=" + guestPath +
                             " INST_TYPE=" + type + " INST_CRC=" + std::to_string(crc) + " " + extraEnv + " " +
                             GuestCase("InstallGuest.DISABLED_InstallAll") +
                             "; cp /var/log/update.log /out/log; ls -a /tmp > /out/tmp.after;"
                             " md5sum " + guestPath + " > /out/pkg.md5 2>/dev/null; ls -a $(dirname " + guestPath +
                             ") > /out/dir.after\n";
        return RunInSandbox(script, o);
    }

    std::string m_dir;
    std::string m_pubKey;
};

}  // namespace

// The whole package goes to the package's tool wherever the package lies:
// in /tmp under a link of the step's name, moved back afterwards; in a RAM
// folder of its own, where it stays under its one name; outside RAM, copied
// into /tmp first.
TEST_F(InstallStep, WholePackageIsHandedToThePackagesToolWhereverItLies)
{
    struct Seen {
        const char *file;  // an /out file, or "" for the console
        bool bHas;         // the file has the text, or lacks it
        const char *text;
    };
    struct Case {
        const char *where;      // the package's path in the guest
        const char *calls;      // the tool's command lines
        std::vector<Seen> seen;
    } cases[] = {
        {"/tmp/Program.bin",
         "update -local /tmp/ all -w -loop\n",
         {// During the step the package also had its link name; afterwards
          // the link is moved back onto the package name.
          {"tool.tmp.1", true, "lnAll.bin"},
          {"tool.rate", true, "20"},
          {"tmp.after", true, "Program.bin"},
          {"tmp.after", false, "lnAll.bin"},
          {"", true, "after encode, szUpdatePara: all  -w"},
          {"", true, "update path check bin: /tmp/Program.bin, need: /tmp/Program.bin, Relocale: 0"},
          // The package was checked before its tool ran.
          {"log", true, "Read head crc"}}},
        {"/tmp/pkgdir/Program.bin",
         "update -local /tmp/pkgdir/ all -w -loop\n",
         {{"dir.after", true, "Program.bin"}, {"dir.after", false, "lnAll.bin"}}},
        {"/mnt/usb/Program.bin",
         "update -local /tmp all -w -loop\n",
         {{"", true, "update relocate /mnt/usb/Program.bin -> /tmp/Program.bin"}, {"", true, "Relocale: 1"}}},
    };
    PkgParts parts;
    parts.tool = RecordingTool(0);
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    for (const Case &c : cases) {
        SandboxRun r = Install(pkg, crc, "c3", c.where);
        if (!SandboxHas(r.out, "guest install: 0")) {
            ADD_FAILURE() << c.where << ": the step failed\n" << r.out << r.err;
            continue;
        }
        EXPECT_EQ(c.calls, r.OutFile("tool.calls")) << c.where;
        for (const Seen &s : c.seen) {
            std::string got = (s.file[0] == '\0') ? r.out : r.OutFile(s.file);
            EXPECT_EQ(s.bHas, SandboxHas(got, s.text))
                << c.where << ": " << (s.bHas ? "no " : "") << "\"" << s.text << "\" in "
                << (s.file[0] == '\0' ? "the console" : s.file) << ":\n" << got;
        }
    }
}

// The package's tool is code from the package: it runs only after the
// package passed its checks.
TEST_F(InstallStep, ToolOfAFailingPackageNeverRuns)
{
    TestKey key(2048);
    TestKey other(2048);
    ASSERT_TRUE(key.ok && other.ok);
    struct Case {
        const char *what;
        bool badCrc;
        TestKey *signer;
        const char *ret;
    } cases[] = {{"wrong CRC", true, &key, "-9"}, {"wrong signature", false, &other, "-12"}};
    for (const Case &c : cases) {
        m_pubKey = m_dir + "/pub_key";
        ASSERT_TRUE(key.WritePub(m_pubKey));
        PkgParts parts;
        parts.tool = RecordingTool(0);
        parts.badCrc = c.badCrc;
        uint32_t crc = 0;
        Bytes pkg = BuildPackage(parts, c.signer, &crc);
        SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin");
        EXPECT_TRUE(SandboxHas(r.out, std::string("guest install: ") + c.ret)) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ("", r.OutFile("tool.calls")) << c.what;
        EXPECT_FALSE(SandboxHas(r.OutFile("tmp.after"), "busybox")) << c.what;
    }
}

TEST_F(InstallStep, SeparateStepsEachHandOverTheirOwnWord)
{
    PkgParts parts;
    parts.tool = RecordingTool(0);
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    SandboxRun r = Install(pkg, crc, "47", "/tmp/Program.bin", "INST_FORCE=1");
    ASSERT_TRUE(SandboxHas(r.out, "guest install: 0")) << r.out << r.err;
    EXPECT_EQ("update -local /tmp/ uImage -f -w -loop\nupdate -local /tmp/ program -f -w -loop\n"
              "update -local /tmp/ uboot -f -w -loop\n",
              r.OutFile("tool.calls"));
    EXPECT_TRUE(SandboxHas(r.OutFile("tool.tmp.2"), "lnProgram.bin")) << r.OutFile("tool.tmp.2");
    EXPECT_TRUE(SandboxHas(r.OutFile("tool.tmp.3"), "lnUboot.bin")) << r.OutFile("tool.tmp.3");
}

// With the boot loader after the whole package, the whole package's tool is
// told to leave the update record to the job (which writes it once the boot
// loader is written too); a tool that writes it anyway leaves the job
// nothing to record.
TEST_F(InstallStep, RecordIsLeftToTheJobWhenTheBootLoaderFollows)
{
    struct Case {
        const char *what;
        const char *type;
        const char *toolWrites;  // what the tool does to the record
        const char *envs;        // the variable each call saw ("-" unset)
        const char *pending;
    } cases[] = {
        {"all and boot loader", "c7", "", "job\n-\n", "1"},
        {"all and boot loader, tool records anyway", "c7",
         "mkdir -p /var/runtime/log; echo Previous >> /var/runtime/log/update_record.log\n", "job\n-\n", "0"},
        {"all alone", "c3", "", "-\n", "0"},
        {"boot loader and kernel: no whole step", "45", "", "-\n-\n", "0"},
    };
    for (const Case &c : cases) {
        PkgParts parts;
        // The job names itself: its pid and start time (field 22 of
        // /proc/<pid>/stat, the 20th after the command name).
        parts.tool = std::string("#!/bin/sh\n") +
                     "v=${UPDATE_RECORD_BY_JOB--}\n"
                     "if [ \"$v\" = - ]; then echo -; else\n"
                     "  set -- $v; start=$2\n"
                     "  set -- $(cut -d')' -f2- /proc/$1/stat); eval st=\\${20}\n"
                     "  if [ \"$st\" = \"$start\" ]; then echo job; else echo \"bad $v\"; fi\n"
                     "fi >> /out/tool.env\n" +
                     c.toolWrites + "rm -f /tmp/Program.bin\nexit 0\n";
        uint32_t crc = 0;
        Bytes pkg = BuildPackage(parts, nullptr, &crc);
        SandboxRun r = Install(pkg, crc, c.type, "/tmp/Program.bin");
        ASSERT_TRUE(SandboxHas(r.out, "guest install: 0")) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(c.envs, r.OutFile("tool.env")) << c.what;
        EXPECT_TRUE(SandboxHas(r.out, std::string("guest record pending: ") + c.pending)) << c.what << "\n" << r.out;
    }
}

// The job's own status follows the tool's progress, so its watch loop does
// not take a long flash write for a stall; it never reaches the end value
// while the job still has work after the tool.
TEST_F(InstallStep, ToolProgressKeepsTheWaitingJobAlive)
{
    PkgParts parts;
    parts.tool = "#!/bin/sh\nprintf 65 > /tmp/update_rate.log; sleep 1.5; printf 100 > /tmp/update_rate.log;"
                 " sleep 1.5\n";
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin");
    ASSERT_TRUE(SandboxHas(r.out, "guest install: 0")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "guest rate: 98")) << r.out;
}

TEST_F(InstallStep, FailingToolEndsTheRunWithItsStatus)
{
    PkgParts parts;
    parts.tool = RecordingTool(3);
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    SandboxRun r = Install(pkg, crc, "43", "/tmp/Program.bin");
    EXPECT_TRUE(SandboxHas(r.out, "guest install: 3")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "update uImage.bin failed! ulRet=3")) << r.out;
    EXPECT_EQ("update -local /tmp/ uImage -w -loop\n", r.OutFile("tool.calls"));
    // The package is back under its name for whoever looks at it next.
    EXPECT_TRUE(SandboxHas(r.OutFile("tmp.after"), "Program.bin"));
}

// Without a tool of its own the package is installed by this process, which
// must check it first even though the request carried the self-update bit.
TEST_F(InstallStep, ToolLessPackageIsCheckedBeforeAnythingIsWritten)
{
    struct Case {
        const char *what;
        bool badCrc;
        bool signWithOther;
        std::string force;
        bool truncate;
        const char *ret;
        const char *message;
        const char *cause;               // the log's line after the message
        std::vector<std::string> never;  // in neither the output nor the log
    };
    TestKey key(2048);
    TestKey other(2048);
    ASSERT_TRUE(key.ok && other.ok);
    m_pubKey = m_dir + "/pub_key";
    ASSERT_TRUE(key.WritePub(m_pubKey));
    const char *const pszOtherKey =
        "cause: the signature does not open with the device's 2048-bit key /.pub_key: signed with another key, of "
        "that size (a first and an ordered signature) or larger, or the field is damaged\n";
    const char *const pszDamaged =
        "bytes as its sub-image table declares: its content differs from the CRC in its head (damaged)\n";
    // After a failed CRC the signature is neither decrypted nor judged.
    const std::vector<std::string> afterCrc = {"update check digital signature failed.", "rsa_pkcs1_decrypt failed",
                                               "start check sha256!", "Head DigSig is"};
    const Case cases[] = {
        {"wrong CRC", true, false, "", false, "-9", "update check crc failed.", pszDamaged, afterCrc},
        {"wrong signature", false, true, "", false, "-12", "update check digital signature failed.", pszOtherKey,
         {"update check crc failed."}},
        {"wrong signature with -force", false, true, "INST_FORCE=1", false, "-12",
         "update check digital signature failed.", pszOtherKey, {"update check crc failed.", "Read head crc"}},
        {"truncated package", false, false, "", true, "-9", "update check crc failed.",
         ": 30000 bytes missing (truncated)\n", afterCrc},
        {"wrong CRC and wrong signature", true, true, "", false, "-9", "update check crc failed.", pszDamaged,
         afterCrc},
    };
    for (const Case &c : cases) {
        PkgParts parts;
        parts.badCrc = c.badCrc;
        uint32_t crc = 0;
        Bytes pkg = BuildPackage(parts, c.signWithOther ? &other : &key, &crc);
        if (c.truncate) {
            pkg.resize(pkg.size() - 30000);
        }
        SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", c.force);
        EXPECT_TRUE(SandboxHas(r.out, std::string("guest install: ") + c.ret)) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(SandboxHas(r.out, c.message)) << c.what << "\n" << r.out;
        EXPECT_TRUE(SandboxHas(r.OutFile("log"), c.cause)) << c.what << "\n" << r.OutFile("log");
        EXPECT_FALSE(SandboxHas(r.out, "cause:")) << c.what << "\n" << r.out;
        for (const std::string &line : c.never) {
            EXPECT_FALSE(SandboxHas(r.out, line)) << c.what << ": " << line << "\n" << r.out;
            EXPECT_FALSE(SandboxHas(r.OutFile("log"), line)) << c.what << ": " << line;
        }
        EXPECT_FALSE(SandboxHas(r.OutFile("log"), "Begin write flash")) << c.what;
        EXPECT_FALSE(SandboxHas(r.OutFile("log"), "rm oem")) << c.what;
        // The full clean-up removed the package that failed.
        EXPECT_FALSE(SandboxHas(r.OutFile("tmp.after"), "Program.bin")) << c.what;
    }
}

// The installer's own check of the job's writes, in the process that
// writes: after the CRC and the signature, before anything else of the step.
// The kernel is the plan's first write and the application its last: a
// refusal of either ends the step.
TEST_F(InstallStep, WritesThatCannotFitAreRefusedAfterThePackageChecks)
{
    TestKey key(2048);
    ASSERT_TRUE(key.ok);
    m_pubKey = m_dir + "/pub_key";
    ASSERT_TRUE(key.WritePub(m_pubKey));
    PkgParts parts;
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, &key, &crc);
    struct Case {
        const char *bad;  // INST_NAND_BAD
        const char *refusal;
        const char *cause;
        const char *failed;
    } cases[] = {
        {"1024", "update uImage: uImage (20000 bytes) does not fit /dev/mtd4; nothing written.\n",
         "cause: uImage is 20000 bytes; mtd4 holds 0 (1024 blocks of 131072, 1024 bad)\n", "update uImage failed.\n"},
        {"mtd5:1024", "update program: program.img (50000 bytes) does not fit /dev/mtd5; nothing written.\n",
         "cause: program.img is 50000 bytes; mtd5 holds 0 (1024 blocks of 131072, 1024 bad)\n",
         "update program failed.\n"},
    };
    for (const Case &c : cases) {
        SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", std::string("INST_NAND_BAD=") + c.bad);
        std::string log = r.OutFile("log");
        EXPECT_TRUE(SandboxHas(r.out, "guest install: -1")) << c.bad << "\n" << r.out << r.err;
        EXPECT_TRUE(SandboxHas(r.out, c.refusal)) << c.bad << "\n" << r.out;
        EXPECT_TRUE(SandboxHas(r.out, "update All.bin failed! ulRet=-1\n")) << c.bad << "\n" << r.out;
        EXPECT_TRUE(SandboxHas(log, c.cause)) << c.bad << "\n" << log;
        EXPECT_TRUE(SandboxHas(log, c.failed)) << c.bad << "\n" << log;
        size_t ulVerified = log.find("Count sha256 over!");
        EXPECT_TRUE(ulVerified != std::string::npos && log.find("does not fit", ulVerified) != std::string::npos)
            << c.bad << "\n" << log;
        for (const char *pszNever : {"rm oem", "Begin write flash", "To decrypt", "update uImage......"}) {
            EXPECT_FALSE(SandboxHas(log, pszNever)) << c.bad << ": " << pszNever << "\n" << log;
        }
    }
}

// With -force the CRC is skipped: a wrong CRC is neither judged nor
// reported, and the signature alone decides.
TEST_F(InstallStep, ForcedPackageIsNotJudgedByItsCrc)
{
    TestKey key(2048);
    ASSERT_TRUE(key.ok);
    m_pubKey = m_dir + "/pub_key";
    ASSERT_TRUE(key.WritePub(m_pubKey));
    PkgParts parts;
    parts.badCrc = true;
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, &key, &crc);
    SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", "INST_FORCE=1");
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "Head DigSig is equal to DigSigResult!")) << log << r.out << r.err;
    EXPECT_TRUE(SandboxHas(log, "Count sha256 over!")) << log;
    EXPECT_FALSE(SandboxHas(log, "Read head crc")) << log;
    EXPECT_FALSE(SandboxHas(r.out, "update check crc failed.")) << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "guest install: -9")) << r.out;
    EXPECT_TRUE(SandboxHas(log, "rm oem")) << "the step went on after the checks\n" << log;
}

TEST_F(InstallStep, ForcedTruncatedPackageWithoutKeyIsRefusedBeforeWriting)
{
    PkgParts parts;
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    pkg.resize(pkg.size() - 30000);  // the application image is cut
    SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", "INST_FORCE=1");
    EXPECT_TRUE(SandboxHas(r.out, "guest install: -1")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "update program: sub image program.img")) << r.out;
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "Begin write flash"));
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "update uImage......"));
}

// An entry of length 0 whose offset lies inside the package: the package
// does not carry that image, which is what the refusal says.
TEST_F(InstallStep, EmptyKernelEntryIsNamedAsNotCarried)
{
    PkgParts parts;
    parts.kernel = "";
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", "INST_FORCE=1");
    EXPECT_TRUE(SandboxHas(r.out, "guest install: -1")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "update uImage: the package does not carry it (sub image 3, uImage, has length 0).\n"))
        << r.out;
    EXPECT_FALSE(SandboxHas(r.out, "is not in the package (")) << r.out;
    EXPECT_FALSE(SandboxHas(r.OutFile("log"), "Begin write flash"));
}

// Every step this process runs reads the package (decryption, the custom
// archive, a partition write): the configuration, boot-logo and ActiveX
// steps of a package without a tool too. An unsigned package, or one with
// the first signature alone, reaches none of them on a device with a key.
TEST_F(InstallStep, EveryStepChecksThePackageFirst)
{
    TestKey key(2048);
    ASSERT_TRUE(key.ok);
    m_pubKey = m_dir + "/pub_key";
    ASSERT_TRUE(key.WritePub(m_pubKey));
    struct Case {
        const char *what;
        const char *type;
        bool sign;
        bool firstOnly;
        const char *ret;
    } cases[] = {
        {"config, unsigned", "8", false, false, "-12"},
        {"config, first signature alone", "8", true, true, "-12"},
        {"boot logo, unsigned", "10", false, false, "-12"},
        {"ActiveX, unsigned", "20", false, false, "-12"},
        {"ActiveX, first signature alone", "20", true, true, "-12"},
        {"ActiveX, both signatures", "20", true, false, "0"},
    };
    for (const Case &c : cases) {
        PkgParts parts;
        parts.custom = oemtest::StoredZip({{"oem/", ""},
                                           {"oem/cfginfo.txt", "@@\r\nOEM_NAME:ACME\r\n$$\r\n"},
                                           {"oem/bootlogo_non.gz", "logo-bytes"}});
        parts.firstOnly = c.firstOnly;
        uint32_t crc = 0;
        Bytes pkg = BuildPackage(parts, c.sign ? &key : nullptr, &crc);
        SandboxRun r = Install(pkg, crc, c.type, "/tmp/Program.bin");
        std::string log = r.OutFile("log");
        EXPECT_TRUE(SandboxHas(r.out, std::string("guest install: ") + c.ret)) << c.what << "\n" << r.out << r.err;
        if (std::string(c.ret) == "0") {
            // Checked first, then the step: the archive went to its tools.
            size_t at = log.find("Count sha256 over!");
            EXPECT_TRUE(at != std::string::npos && log.find("update custom file.", at) != std::string::npos)
                << c.what << "\n" << log;
            EXPECT_EQ("w /tmp/bootlogo_non.gz\n", r.OutFile("flash_tool.calls")) << c.what;
            continue;
        }
        EXPECT_TRUE(SandboxHas(r.out, "update check digital signature failed.")) << c.what << "\n" << r.out;
        EXPECT_EQ("", r.OutFile("flash_tool.calls")) << c.what;
        EXPECT_EQ("", r.OutFile("cfgfeeder.calls")) << c.what;
        for (const char *pszNever : {"rm oem", "update custom file.", "remount config mtd as read-only",
                                     "loading config....", "Begin write flash"}) {
            EXPECT_FALSE(SandboxHas(log, pszNever)) << c.what << ": " << pszNever << "\n" << log;
        }
    }
}

// A tool whose entry runs past the end of the package is never extracted:
// on a device without a key, with -force (no CRC), nothing checks the
// package's bytes before the hand-over.
TEST_F(InstallStep, ToolPastThePackageEndIsNeverExtracted)
{
    PkgParts parts;
    parts.tool = RecordingTool(0) + std::string(4000, '#');
    uint32_t crc = 0;
    Bytes pkg = BuildPackage(parts, nullptr, &crc);
    pkg.resize(pkg.size() - 2000);  // the tool is the last image
    SandboxRun r = Install(pkg, crc, "c3", "/tmp/Program.bin", "INST_FORCE=1");
    EXPECT_TRUE(SandboxHas(r.out, "guest install: -1")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "sub image update (offset ")) << r.out;
    EXPECT_TRUE(SandboxHas(r.out, ") runs past the package end ")) << r.out;
    EXPECT_EQ("", r.OutFile("tool.calls"));
    EXPECT_FALSE(SandboxHas(r.OutFile("tmp.after"), "busybox")) << r.OutFile("tmp.after");
}
