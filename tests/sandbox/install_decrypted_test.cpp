// Steps of one run after the package was decrypted in place: the package
// is checked once, before anything changed it, and every write gets the
// plain image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/log.h"
#include "flash/board.h"
#include "package/installer.h"
#include "package/layout.h"
#include "sandbox/install_fixture.h"
#include "sandbox/oem_fixture.h"
#include "sandbox/package_guest.h"
#include "version/version.h"

namespace {

// Head fields as the version check leaves them: key text and flag from the
// head, CRC from field 3.
void TakeHead(const char *pszPkg, uint32_t *pulCrc)
{
    // The extra byte stays zero, so the text is terminated even when all 256 bytes are read. If
    // the file cannot be opened, the fields are empty and the CRC is 0.
    char szHead[257] = {0};
    FILE *fp = fopen(pszPkg, "rb");
    if (fp != nullptr) {
        (void)!fread(szHead, 1, 256, fp);
        fclose(fp);
    }
    std::string f[6];
    const char *p = szHead;
    // Splits at $ into six fields; missing ones stay empty. A head of a$b$c$7$e$ECI$ gives the key
    // text ace from fields 0, 2 and 4, CRC 7 and flag ECI.
    for (int i = 0; i < 6 && p != nullptr; i++) {
        const char *q = strchr(p, '$');
        f[i] = (q != nullptr) ? std::string(p, q) : std::string(p);
        p = (q != nullptr) ? q + 1 : nullptr;
    }
    *pulCrc = static_cast<uint32_t>(strtoul(f[3].c_str(), nullptr, 10));
    COMM_StrCopy(g_stVersionInfo.szKeyText, sizeof(g_stVersionInfo.szKeyText), (f[0] + f[2] + f[4]).c_str());
    COMM_StrCopy(g_stVersionInfo.szEncryptFlag, sizeof(g_stVersionInfo.szEncryptFlag), f[5].c_str());
}

}  // namespace

// Guest side: a "-loop" run of INST_TYPE on /tmp/Program.bin.
TEST(InstallGuest, DISABLED_LoopRun)
{
    PKG_GUEST_ONLY();
    const char *pszPkg = "/tmp/Program.bin";
    ASSERT_EQ(0, UPDATE_OpenLog("/var/log/update.log"));
    ASSERT_EQ(0, UPDATE_InitBoardProfile(&pstBoardProfile));
    insttest::UseSandboxNand();
    ASSERT_EQ(0, PkgGuestInstallsTheTool());
    FILE_STRUCT_S *pstTable = UPDATE_GetFileStruct(pszPkg);
    ASSERT_NE(nullptr, pstTable);
    UPDATE_REQ_S stReq;
    memset(&stReq, 0, sizeof(stReq));
    stReq.UpdateType = static_cast<uint16_t>(strtoul(getenv("INST_TYPE"), nullptr, 16));
    char szDigest[33] = {0};
    UPDATE_INSTALL_S stInstall;
    memset(&stInstall, 0, sizeof(stInstall));
    TakeHead(pszPkg, &stInstall.ulHeadCrc);
    stInstall.pstReq = &stReq;
    stInstall.pszBinFile = pszPkg;
    stInstall.pstFileStruct = pstTable;
    stInstall.szHeadDigSig = szDigest;
    int iRet = UPDATE_InstallAll(&stInstall);
    free(pstTable);
    UPDATE_CloseLog();
    printf("guest install: %d\n", iRet);
    fflush(stdout);
}

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same size and seed give the same bytes, and different seeds keep the images apart, so a
// region written to the wrong device shows up as a mismatch.
std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// The program the installer makes /tmp/busybox of: our own applets, with the
// flash erase recorded instead of run (the sandbox has no flash).
const char *const kBusybox = "#!/bin/sh\n"
                             "case \"$1\" in\n"
                             "flash_eraseall) echo \"erase $2\" >> /out/flash.calls; exit 0 ;;\n"
                             "*) exec /usr/bin/update \"$@\" ;;\n"
                             "esac\n";
// nandwrite: keeps the region it was given as /out/<device name>.
const char *const kNandwrite = "#!/bin/sh\n"
                               "echo \"nandwrite $*\" >> /out/flash.calls\n"
                               "dev=$2; off=$4; len=$6; file=$8\n"
                               "tail -c +$((off + 1)) \"$file\" | head -c \"$len\" > /out/$(basename $dev)\n";

class InstallDecrypted : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = SandboxScratchDir();
        m_fwpack = BuildPath("tools/fwpack/fwpack");
        m_uboot = Pattern(70000, 1);
        m_kernel = Pattern(300000, 2);
        m_program = Pattern(1000000 + 100, 3);
    }

    std::string Package()
    {
        oemtest::WriteFile(m_dir + "/u-boot.bin", m_uboot);
        oemtest::WriteFile(m_dir + "/uImage", m_kernel);
        oemtest::WriteFile(m_dir + "/program.img", m_program);
        oemtest::WriteFile(m_dir + "/config.img", "config");
        std::string keygen = m_fwpack + " keygen " + m_dir + "/key.pem " + m_dir + "/pub_key > /dev/null";
        EXPECT_EQ(0, system(keygen.c_str()));
        oemtest::WriteFile(m_dir + "/manifest",
                           "inner_version = INNER-1\nfield1 = x\npub_version = B2102P03\nfield4 = k4\n"
                           "encrypt = ECI\nboard = NVR-TEST\nsign_key = key.pem\nentries = 11\n"
                           "image 0 = u-boot.bin\nimage 2 = config.img\nimage 3 = uImage\nkernel_format = raw\n"
                           "image 4 = program.img\n");
        std::string build = m_fwpack + " build " + m_dir + "/manifest " + m_dir + "/Program.bin > /dev/null";
        EXPECT_EQ(0, system(build.c_str()));
        return m_dir + "/Program.bin";
    }

    SandboxRun Run(const std::string &type, const std::string &between = "")
    {
        SandboxOptions o = oemtest::OemOptions(m_dir);
        o.files.push_back({Package(), "/sandbox/Program.bin"});
        o.files.push_back({m_dir + "/pub_key", "/.pub_key"});
        o.files.push_back({oemtest::WriteFile(m_dir + "/busybox", kBusybox), "/sandbox/busybox"});
        o.files.push_back({oemtest::WriteFile(m_dir + "/nandwrite", kNandwrite), "/usr/sbin/nandwrite"});
        std::string run = "INST_SELF_EXE=/sandbox/busybox INST_TYPE=" + type + " " +
                          GuestCase("InstallGuest.DISABLED_LoopRun") + "; ";
        std::string script = std::string(oemtest::PathLine()) +
                             "chmod 755 /usr/sbin/nandwrite /sandbox/busybox;"
                             " cp /sandbox/Program.bin /tmp/Program.bin; " +
                             run + between + "cp /var/log/update.log /out/log\n";
        return RunInSandbox(script, o);
    }

    std::string m_dir, m_fwpack, m_uboot, m_kernel, m_program;
};

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        n++;
    }
    return n;
}

}  // namespace

TEST_F(InstallDecrypted, KernelAndApplicationStepsOfOneRunBothWritePlainImages)
{
    SandboxRun r = Run("3");
    ASSERT_NE(std::string::npos, r.out.find("guest install: 0")) << r.out << r.err;
    EXPECT_EQ(6u, Count(r.out, "To decrypt -f")) << r.out;
    // One read of the head CRC serves both steps: by the second the package is already decrypted,
    // and checking it afresh would fail as in the next test.
    EXPECT_EQ(1u, Count(r.OutFile("log"), "Read head crc")) << r.OutFile("log");
    EXPECT_TRUE(Slurp(r.outDir + "/mtd4") == m_kernel) << "kernel differs";
    EXPECT_TRUE(Slurp(r.outDir + "/mtd5") == m_program) << "application differs";
    EXPECT_NE(std::string::npos, r.out.find("verified earlier in this update")) << r.out;
}

TEST_F(InstallDecrypted, DecryptedPackageOfAnEarlierRunIsRefused)
{
    // A second run on the package the first one decrypted, without the job
    // that vouches for it: its checks fail and nothing is written.
    SandboxRun r = Run("1", "rm -f /out/flash.calls; INST_TYPE=2 " + GuestCase("InstallGuest.DISABLED_LoopRun") +
                                " | sed 's/guest install/second install/'; ");
    ASSERT_NE(std::string::npos, r.out.find("guest install: 0")) << r.out << r.err;
    // sed renames the second run's line so that the two results can be told apart.
    EXPECT_NE(std::string::npos, r.out.find("second install: -9")) << r.out;
    // The first run's records were deleted before the second began, so a call found here could
    // only come from the second.
    EXPECT_EQ("", r.OutFile("flash.calls"));
}
