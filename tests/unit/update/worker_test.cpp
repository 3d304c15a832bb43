#include "update/worker.h"

#include <gtest/gtest.h>

#include "unit/capture.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "flash/board.h"
#include "flash/prepare.h"
#include "nvram/env.h"
#include "package/ram_copy.h"

namespace {

// The request types of the cases. The self-update bit marks a direct run
// (without -loop), which the package's own tool may take over.
constexpr uint16_t ALL_DIRECT = UPDATE_TYPE_ALL | UPDATE_TYPE_SELF_UPDATE;
// With the boot loader bit an installing run checks the package and asks about the environment
// before it installs; the traces of plain "all" have neither step.
constexpr uint16_t ALL_UBOOT = UPDATE_TYPE_ALL | UPDATE_TYPE_UBOOT;
constexpr uint16_t ALL_UBOOT_DIRECT = ALL_UBOOT | UPDATE_TYPE_SELF_UPDATE;
constexpr uint16_t PROGRAM_DIRECT = UPDATE_TYPE_PROGRAM | UPDATE_TYPE_SELF_UPDATE;
constexpr uint16_t UBOOT_DIRECT = UPDATE_TYPE_UBOOT | UPDATE_TYPE_SELF_UPDATE;

// What the stand-in steps answer, and the trace of what the job called.
struct Fake {
    // The defaults describe a run where each step succeeds and nothing optional is needed, so a
    // case sets only the answers it is about.
    int iCopyLib = 0;
    int iHead = 0;
    bool bTable = true;
    int iConfirm = 0;
    int iValid = 0;
    int iNeedEnv = 0;
    // Asked for only when iNeedEnv is set. ENV_REFRESH_NONE lets the job go on, while -4 ends it
    // with result(-1).
    int iEnvCrc = 0;
    int iNeedModel = 0;
    // Any value but 0 is a failure, and the job publishes its own code for it: -9 for the
    // checksum, -12 for the signature in iDigSig, whatever number stands here.
    int iCrc = 0;
    // Without a key the signature is not checked and the job still passes.
    bool bHasKey = true;
    int iDigSig = 0;
    // A failure here is published unchanged, as are those of iHead, iValid and iTool: -6 gives
    // result(-6).
    int iInstall = 0;
    bool bRecordPending = false;  // the installer's tool left the record to the job
    bool bLeftToJob = false;      // this run's job records at its end
    bool bTool = true;            // the package carries its own update tool
    int iWrites = 0;              // the job's writes against their targets
    int iTool = 0;                // the board of the package's tool against this one
    // When true, the job skips the checksum, the key question and the signature, and reports no
    // new passed checks.
    bool bVerifiedEarlier = false;  // a sealed verdict of this update holds
    int iIntoRam = 0;               // the package copied into RAM first (1), left (0), failed (-1)
};
Fake g_stFake;
std::string g_trace;
std::string g_record;
std::string g_binFile;
uint16_t g_usValidType = 0;  // the type the validity check was given

// Each step ends in a space, the last one too, which is why the expected traces end in one.
void Call(const std::string &s)
{
    g_trace += s + " ";
}

// The stand-ins, slot by slot: a stand-in put in the wrong slot shows by its
// name here, and by the trace in the cases below.
UPDATE_WORKER_OPS_S FakeOps()
{
    // Starts with all slots null, so a slot forgotten below is found by EmptySlots instead of
    // holding a stray address.
    UPDATE_WORKER_OPS_S st = {};
    st.pfStopServices = [] {
        Call("stop");
        // Sets the job's own flag as a real stop would, so that a second stop in the same run
        // would show in the trace.
        ulServicesStopped = 1;
    };
    st.pfCopyLibAndTools = [] {
        Call("copylib");
        return g_stFake.iCopyLib;
    };
    st.pfGetImageHead = [](uint16_t, uint16_t, uint16_t, const char *, const char *, const char *,
                           const char *pszRemoteFile, const char *, char *szHead, char *szCompat, char *szDigSig) {
        Call("head");
        g_binFile = pszRemoteFile;
        strcpy(szHead, "PKG-INNER$NVR");
        strcpy(szCompat, "NVR");
        memset(szDigSig, 'd', 32);
        return g_stFake.iHead;
    };
    st.pfGetFileStruct = [](const char *pszBinFile) {
        Call("table");
        g_binFile = pszBinFile;
        return g_stFake.bTable ? static_cast<FILE_STRUCT_S *>(calloc(12, sizeof(FILE_STRUCT_S))) : nullptr;
    };
    st.pfHasTool = [](const FILE_STRUCT_S *pstTable) { return pstTable != nullptr && g_stFake.bTool; };
    st.pfConfirm = [] {
        Call("confirm");
        return g_stFake.iConfirm;
    };
    st.pfCheckUpdateValid = [](uint16_t, uint16_t, uint16_t usType, char *szHead, char *, uint32_t *pulCrc) {
        Call("valid");
        // Kept because the job may drop the self-update bit from the type before this call, which
        // the trace cannot show.
        g_usValidType = usType;
        // The check splits the head in place, leaving the inner version.
        char *p = strchr(szHead, '$');
        if (p != nullptr) {
            *p = '\0';
        }
        *pulCrc = 0x1234;
        return g_stFake.iValid;
    };
    st.pfNeedUpdateEnv = [] {
        Call("needenv");
        return g_stFake.iNeedEnv;
    };
    st.pfUpdateEnvCrc = [] {
        Call("envcrc");
        return g_stFake.iEnvCrc;
    };
    st.pfNeedCopyModel = [] {
        Call("needmodel");
        return g_stFake.iNeedModel;
    };
    st.pfCopyModel = [] {
        Call("model");
        // Fails on purpose: the trace still goes on to "done", so a model that could not be copied
        // does not fail the job.
        return -1;
    };
    st.pfCheckCrc = [](uint32_t ulCrc, const char *) {
        Call(ulCrc == 0x1234 ? "crc" : "crc(wrong)");
        return g_stFake.iCrc;
    };
    st.pfHasPubKey = [] {
        Call("haskey");
        return g_stFake.bHasKey;
    };
    st.pfCheckDigSig = [](const char *, const char *szDigSig) {
        Call(std::string(szDigSig) == std::string(32, 'd') ? "digsig" : "digsig(wrong)");
        return g_stFake.iDigSig;
    };
    st.pfVerifiedEarlier = [](const char *) {
        Call("verdict");
        return g_stFake.bVerifiedEarlier;
    };
    st.pfPassedChecks = [](const char *, bool bCrc, bool bSig) {
        // Names the checks that were really made: "passed(crc+sig)" after both, "passed(+sig)" in
        // a forced run, which skips the checksum.
        Call(std::string("passed(") + (bCrc ? "crc" : "") + (bSig ? "+sig" : "") + ")");
    };
    st.pfCopyIntoRam = [](const char *pszBinFile) {
        Call("intoram");
        // This is the path before the copy. The table overwrites it later with the path the job
        // chose after seeing the answer.
        g_binFile = pszBinFile;
        return g_stFake.iIntoRam;
    };
    st.pfInstallAll = [](UPDATE_INSTALL_S *pstInstall) {
        // The installer needs both the table and the checksum from the head; "install(bad)" shows
        // that one of them did not arrive.
        Call(pstInstall->pstFileStruct != nullptr && pstInstall->ulHeadCrc == 0x1234 ? "install" : "install(bad)");
        // Set even when the install fails, so a case can prove that a failed run writes no record
        // although one is pending.
        pstInstall->bRecordPending = g_stFake.bRecordPending;
        return g_stFake.iInstall;
    };
    st.pfWriteRecord = [](const char *pszVer) {
        Call("record");
        // Copies the text while the job's buffer is still there, as the tests look at it after the
        // job has returned.
        g_record = pszVer;
    };
    st.pfRecordLeftToJob = [] {
        Call("lefttojob");
        return g_stFake.bLeftToJob;
    };
    st.pfCleanTmp = [] { Call("cleantmp"); };
    st.pfCleanAll = [] { Call("cleanall"); };
    st.pfSetRate = [](int iRate) { Call("rate(" + std::to_string(iRate) + ")"); };
    st.pfSetResult = [](int iCode) { Call("result(" + std::to_string(iCode) + ")"); };
    st.pfSetDone = [] { Call("done"); };
    st.pfCheckWritePlan = [](UPDATE_REQ_S *, FILE_STRUCT_S *pstTable, const char *) {
        Call(pstTable != nullptr ? "writes" : "writes(bad)");
        return g_stFake.iWrites;
    };
    st.pfCheckTool = [](UPDATE_REQ_S *, FILE_STRUCT_S *pstTable, const char *) {
        Call(pstTable != nullptr ? "tool" : "tool(bad)");
        return g_stFake.iTool;
    };
    return st;
}
// One constant table serves all the cases, since the functions in it look up g_stFake on each
// call. Building it calls none of them.
const UPDATE_WORKER_OPS_S g_stOps = FakeOps();

// A table filled slot by slot leaves a slot it forgets empty; the job would
// call through a null pointer. Every slot is a function pointer.
int EmptySlots(const UPDATE_WORKER_OPS_S &stOps)
{
    using Slot = void (*)();
    // The array below is sized by this division, so it has to come out even.
    static_assert(sizeof(UPDATE_WORKER_OPS_S) % sizeof(Slot) == 0, "a table of function pointers only");
    Slot aSlots[sizeof(UPDATE_WORKER_OPS_S) / sizeof(Slot)];
    // The slots have different function types, so their bytes are copied; reading them through a
    // pointer to another type would break the aliasing rules.
    memcpy(aSlots, &stOps, sizeof(aSlots));
    int iEmpty = 0;
    for (Slot p : aSlots) {
        iEmpty += (p == nullptr) ? 1 : 0;
    }
    return iEmpty;
}

TEST(WorkerOps, EverySlotIsFilled)
{
    EXPECT_EQ(0, EmptySlots(*UPDATE_WorkerOps())) << "the product's table";
    EXPECT_EQ(0, EmptySlots(g_stOps)) << "the stand-ins";
    // Tests the counter itself: with a single slot filled, all the others must be counted as
    // empty, or the two zeros above would prove nothing.
    UPDATE_WORKER_OPS_S stOne = {};
    stOne.pfSetDone = [] {};
    EXPECT_EQ(static_cast<int>(sizeof(UPDATE_WORKER_OPS_S) / sizeof(void (*)())) - 1, EmptySlots(stOne));
}

// One row for StepsInOrder: the request, the answers of the steps and the trace they must lead to.
// The force flag comes last with a default, so that only a row that forces has to give it.
struct JobCase {
    const char *pszName;
    uint16_t usTrans;
    uint16_t usType;
    uint16_t usCheck;
    Fake stFake;
    const char *pszTrace;
    uint16_t usForce = 0;
};

// Starts from the defaults and lets the row change its few answers. It takes a plain function
// pointer, so the lambdas in the rows cannot capture anything.
Fake With(void (*pfSet)(Fake &))
{
    Fake f;
    pfSet(f);
    return f;
}

// How to read the traces: a TFTP job stops the services first, a local one only just before it
// installs. A local job copies the package into RAM only when it installs. A check that passes
// ends in "done", an install that succeeds in "rate(100)", and a failure in "result(code)" with
// nothing after it. "cleanall" comes only after a failed checksum or signature. The library copy
// is left out for the configuration alone and for the boot loader in a loop run.
const JobCase g_astCases[] = {
    {"tftp check passes", TRANS_TYPE_TFTP, ALL_DIRECT, 1, Fake(),
     "stop copylib head table valid tool writes crc haskey digsig needmodel done "},
    {"local check without key checks only the crc", TRANS_TYPE_LOCAL, ALL_DIRECT, 1,
     With([](Fake &f) { f.bHasKey = false; }), "copylib head table valid tool writes crc haskey needmodel done "},
    {"library copy fails", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iCopyLib = -1; }),
     "copylib result(-5) "},
    {"head read fails", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iHead = -3; }),
     "copylib head result(-3) "},
    {"no table", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.bTable = false; }),
     "copylib head table result(-1) "},
    {"version refused", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iValid = -8; }),
     "copylib head table valid result(-8) "},
    {"crc fails and cleans up", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iCrc = -1; }),
     "copylib head table valid tool writes crc cleanall result(-9) "},
    {"signature fails and cleans up", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iDigSig = -1; }),
     "copylib head table valid tool writes crc haskey digsig cleanall result(-12) "},
    {"model copy runs when needed", TRANS_TYPE_LOCAL, ALL_DIRECT, 1, With([](Fake &f) { f.iNeedModel = 1; }),
     "copylib head table valid tool writes crc haskey digsig needmodel model done "},
    {"direct run hands over, no record", TRANS_TYPE_LOCAL, ALL_DIRECT, 0, Fake(),
     "copylib intoram head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) "},
    {"tftp stops services once", TRANS_TYPE_TFTP, ALL_DIRECT, 0, Fake(),
     "stop copylib head table valid tool writes needmodel install rate(99) cleantmp rate(100) "},
    {"loop run of all writes the record", TRANS_TYPE_LOCAL, UPDATE_TYPE_ALL, 0, Fake(),
     "copylib intoram head table valid tool writes needmodel stop install rate(99) lefttojob record cleantmp "
     "rate(100) "},
    {"loop run of all for a job that records at its end", TRANS_TYPE_LOCAL, UPDATE_TYPE_ALL, 0,
     With([](Fake &f) { f.bLeftToJob = true; }),
     "copylib intoram head table valid tool writes needmodel stop install rate(99) lefttojob cleantmp rate(100) "},
    {"direct run records what its tool left to it", TRANS_TYPE_LOCAL, ALL_UBOOT_DIRECT, 0,
     With([](Fake &f) { f.bRecordPending = true; }),
     "copylib intoram head table valid tool writes verdict crc haskey digsig passed(crc+sig) needenv needmodel "
     "stop install rate(99) record cleantmp "
     "rate(100) "},
    {"failed direct run records nothing", TRANS_TYPE_LOCAL, ALL_UBOOT_DIRECT, 0,
     With([](Fake &f) {
         f.bRecordPending = true;
         // With a record pending as well, only the failed install can keep "record" out of the
         // trace.
         f.iInstall = -4;
     }),
     "copylib intoram head table valid tool writes verdict crc haskey digsig passed(crc+sig) needenv needmodel "
     "stop install result(-4) "},
    {"loop run of program writes no record", TRANS_TYPE_LOCAL, UPDATE_TYPE_PROGRAM, 0, Fake(),
     "copylib intoram head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) "},
    {"install fails: nothing published as success", TRANS_TYPE_LOCAL, UPDATE_TYPE_ALL, 0,
     With([](Fake &f) { f.iInstall = -6; }), "copylib intoram head table valid tool writes needmodel stop install "
     "result(-6) "},
    {"config only skips the copy", TRANS_TYPE_LOCAL, UPDATE_TYPE_CONFIG, 1, Fake(),
     "head table valid tool writes crc haskey digsig needmodel done "},
    {"boot loader with loop asks and refreshes env", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 1,
     With([](Fake &f) { f.iNeedEnv = 1; }),
     "head table confirm valid tool writes crc haskey digsig needenv envcrc needmodel done "},
    {"boot loader refused by the operator",
     TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 1, With([](Fake &f) { f.iConfirm = -1; }),
     "head table confirm result(-1) "},
    {"env refresh fails", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // The refresh's own code is not published: -4 ends as result(-1), with the services still
         // running and nothing installed.
         f.iEnvCrc = -4;
     }),
     "intoram head table confirm valid tool writes verdict crc haskey digsig passed(crc+sig) needenv envcrc "
     "result(-1) "},
    {"env both erased: the job goes on", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // Not a failure, so the trace runs through to rate(100) as if the refresh had been done.
         f.iEnvCrc = ENV_REFRESH_NONE;
     }),
     "intoram head table confirm valid tool writes verdict crc haskey digsig passed(crc+sig) needenv envcrc "
     "needmodel stop install rate(99) cleantmp "
     "rate(100) "},
    // A package that cannot fit fails before anything on the device changes:
    // no environment refresh, no service stop, no install.
    {"writes that cannot fit stop the job before the device changes", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) {
         // The refresh is made necessary on purpose: if the job got past the write plan, "needenv
         // envcrc" would show in the trace. The other rows that must stop early do the same.
         f.iNeedEnv = 1;
         f.iWrites = -1;
     }),
     "intoram head table confirm valid tool writes result(-1) "},
    // A check-only run refuses it as the installing run would, before the
    // environment refresh and the checksums.
    {"check-only: writes that cannot fit fail the check", TRANS_TYPE_LOCAL, ALL_UBOOT_DIRECT, 1,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // The trace ends at "writes", before "crc", so the package is not read through for its
         // checksum when it cannot fit.
         f.iWrites = -1;
     }),
     "copylib head table valid tool writes result(-1) "},
    // A tool of another board: refused with its own code before the write
    // plan, the environment and the services; check-only runs alike.
    {"tool of another board stops the job before the device changes", TRANS_TYPE_TFTP, ALL_UBOOT_DIRECT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // The tool is checked before the write plan, so "writes" must be missing here, and -14
         // reaches the result unchanged.
         f.iTool = -14;
     }),
     "stop copylib head table valid tool result(-14) "},
    {"check-only: a tool of another board fails the check", TRANS_TYPE_LOCAL, ALL_DIRECT, 1,
     With([](Fake &f) { f.iTool = -14; }), "copylib head table valid tool result(-14) "},
    {"boot loader with self-update copies and asks nothing", TRANS_TYPE_LOCAL, UBOOT_DIRECT, 1, Fake(),
     "copylib head table valid tool writes crc haskey digsig needenv needmodel done "},
    // The environment refresh rewrites flash by the package's head: only a
    // package that passed its checks gets there.
    {"boot loader: a failing signature stops the job before the env refresh", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // The checksum passes and the signature does not, so "passed" must not appear: a verdict
         // is kept only when all the checks of the run succeed.
         f.iDigSig = -1;
     }),
     "intoram head table confirm valid tool writes verdict crc haskey digsig cleanall result(-12) "},
    {"boot loader: a failing crc stops the job before the env refresh", TRANS_TYPE_LOCAL, UBOOT_DIRECT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // The checksum comes first and ends the job, so neither the key nor the signature is
         // asked for.
         f.iCrc = -1;
     }),
     "copylib intoram head table valid tool writes verdict crc cleanall result(-9) "},
    // A package an earlier step decrypted no longer matches its sums: the
    // verdict sealed in this update stands for them.
    {"boot loader after a decrypting step: the sealed verdict stands for the checks",
     TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) {
         f.iNeedEnv = 1;
         // Would fail the job if it were asked; the trace has no "digsig", which proves that the
         // earlier verdict is used instead.
         f.iDigSig = -1;
         f.bVerifiedEarlier = true;
     }),
     "intoram head table confirm valid tool writes verdict needenv envcrc needmodel stop install rate(99) "
     "cleantmp rate(100) "},
    {"forced boot loader: the signature alone before the env refresh", TRANS_TYPE_LOCAL, UPDATE_TYPE_UBOOT, 0,
     With([](Fake &f) { f.iNeedEnv = 1; }),
     "intoram head table confirm valid tool writes verdict haskey digsig passed(+sig) needenv envcrc needmodel "
     "stop install rate(99) cleantmp "
     "rate(100) ",
     1},
};

// GoogleTest finds this function through the type's namespace and then prints a failing row by its
// name instead of its raw bytes. It has to stay in the same namespace as JobCase.
void PrintTo(const JobCase &c, std::ostream *os)
{
    *os << c.pszName;
}

// Gives each row a board of its own and clears what the row before left in the globals.
class WorkerJob : public ::testing::TestWithParam<JobCase> {
protected:
    void SetUp() override
    {
        // The profile pointer is global and this one points into the fixture, so it must be put
        // back before the fixture is destroyed.
        m_pstSaved = pstBoardProfile;
        // The board supports exactly the set that the rows of a full update ask for.
        m_stProfile.ulSupportType = UPDATE_TYPE_ALL;
        pstBoardProfile = &m_stProfile;
        ulServicesStopped = 0;
        g_trace.clear();
        g_record.clear();
    }
    void TearDown() override { pstBoardProfile = m_pstSaved; }
    BOARD_PROFILE_S m_stProfile = {};
    BOARD_PROFILE_S *m_pstSaved = nullptr;
};

TEST_P(WorkerJob, StepsInOrder)
{
    const JobCase &stCase = GetParam();
    g_stFake = stCase.stFake;
    UPDATE_REQ_S stReq = {};
    stReq.TransType = stCase.usTrans;
    stReq.UpdateType = stCase.usType;
    stReq.CheckFlag = stCase.usCheck;
    stReq.ForceFlag = stCase.usForce;
    COMM_StrCopy(stReq.Path, sizeof(stReq.Path), "/mnt/usb");
    // Only a local request names a directory; with it set, an installing run goes through the copy
    // into RAM.
    stReq.PathFlag = stCase.usTrans == TRANS_TYPE_LOCAL ? 1 : 0;
    CaptureStdout();
    UPDATE_RunJob(&stReq, &g_stOps);
    // Ends the capture and drops the text; the console messages are compared in WorkerMessages.
    GetCapturedStdout();
    // The whole string is compared, so a step that is missing, added, repeated or moved fails the
    // row.
    EXPECT_EQ(stCase.pszTrace, g_trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerJob, ::testing::ValuesIn(g_astCases),
                         [](const ::testing::TestParamInfo<JobCase> &stInfo) {
                             std::string s;
                             for (const char *p = stInfo.param.pszName; *p != '\0'; p++) {
                                 // GoogleTest allows only letters, digits and underscores here, so
                                 // "no table" becomes no_table. Names must still differ after this
                                 // change, because two equal ones are refused. The cast keeps
                                 // isalnum away from negative values, for which it is undefined.
                                 s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return s;
                         });

// A direct run whose package carries no tool installs the package itself:
// it asks before the boot loader, has the versions compared (the validity
// check sees no self-update bit) and records a full update, as the
// package's tool would have. With a tool, or check-only, nothing changes.
TEST(WorkerNoTool, TheRunGuardsWhatItInstalls)
{
    struct Case {
        const char *pszName;
        uint16_t usType;
        uint16_t usCheck;
        Fake stFake;
        // The type without the self-update bit when the run installs the package itself, the full
        // type otherwise, and 0 when the job ends before the validity check.
        uint16_t usValidType;
        const char *pszTrace;
    };
    // Like With, but for a package that carries no tool; the row's own changes come after that.
    auto noTool = [](void (*pfSet)(Fake &)) {
        Fake f;
        f.bTool = false;
        pfSet(f);
        return f;
    };
    // These requests name no directory, so "intoram" is missing even where the run installs.
    const Case astCases[] = {
        {"all without a tool compares and records", ALL_DIRECT, 0, noTool([](Fake &) {}), UPDATE_TYPE_ALL,
         "copylib head table valid tool writes needmodel stop install rate(99) lefttojob record cleantmp rate(100) "},
        {"all with a tool hands over", ALL_DIRECT, 0, Fake(), ALL_DIRECT,
         "copylib head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) "},
        {"older package without a tool is refused",
         ALL_DIRECT, 0, noTool([](Fake &f) { f.iValid = -7; }), UPDATE_TYPE_ALL,
         "copylib head table valid result(-7) "},
        {"all and u-boot without a tool asks, refreshes, records once", ALL_UBOOT_DIRECT, 0,
         noTool([](Fake &f) { f.iNeedEnv = 1; }), ALL_UBOOT,
         "copylib head table confirm valid tool writes verdict crc haskey digsig passed(crc+sig) needenv envcrc "
         "needmodel stop "
         "install rate(99) lefttojob record cleantmp rate(100) "},
        {"u-boot without a tool: the operator refuses",
         ALL_UBOOT_DIRECT, 0, noTool([](Fake &f) { f.iConfirm = -1; }), 0,
         "copylib head table confirm result(-1) "},
        {"all and u-boot with a tool asks nothing here", ALL_UBOOT_DIRECT, 0, Fake(), ALL_UBOOT_DIRECT,
         "copylib head table valid tool writes verdict crc haskey digsig passed(crc+sig) needenv needmodel stop "
         "install "
         "rate(99) cleantmp rate(100) "},
        {"program without a tool compares, no record", PROGRAM_DIRECT, 0, noTool([](Fake &) {}), UPDATE_TYPE_PROGRAM,
         "copylib head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) "},
        {"check-only without a tool asks nothing", UBOOT_DIRECT, 1, noTool([](Fake &) {}), UBOOT_DIRECT,
         "copylib head table valid tool writes crc haskey digsig needenv needmodel done "},
    };
    BOARD_PROFILE_S stProfile = {};
    stProfile.ulSupportType = UPDATE_TYPE_ALL;
    BOARD_PROFILE_S *pstSaved = pstBoardProfile;
    pstBoardProfile = &stProfile;
    for (const Case &c : astCases) {
        g_stFake = c.stFake;
        g_trace.clear();
        // The row the operator refuses expects 0; without the reset it would see the type of the
        // row before.
        g_usValidType = 0;
        ulServicesStopped = 0;
        UPDATE_REQ_S stReq = {};
        stReq.TransType = TRANS_TYPE_LOCAL;
        stReq.UpdateType = c.usType;
        stReq.CheckFlag = c.usCheck;
        CaptureStdout();
        UPDATE_RunJob(&stReq, &g_stOps);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(c.pszTrace, g_trace) << c.pszName;
        EXPECT_EQ(c.usValidType, g_usValidType) << c.pszName;
        // The expected trace also says whether the warning must be printed: rows with "confirm"
        // need it and all the others must not show it.
        bool bAsked = strstr(c.pszTrace, "confirm") != nullptr;
        EXPECT_EQ(bAsked, out.find("warning: it will be a risk to update u-boot!") != std::string::npos)
            << c.pszName << ": " << out;
    }
    pstBoardProfile = pstSaved;
}

// A package on a stick is read once, into RAM, before its head: the job
// reads and installs the copy. A failed copy ends the job before anything
// reads the package; a check-only run reads it where it lies.
TEST(WorkerIntoRam, TheCopyIsWhatTheJobReads)
{
    struct Case {
        const char *pszName;
        uint16_t usCheck;
        int iIntoRam;
        const char *pszTrace;
        // Empty when the job ends before it reads the table; the row is then checked by its
        // message instead.
        const char *pszRead;  // what the table was read from
    };
    const Case astCases[] = {
        {"copied", 0, PKG_RAM_COPIED,
         "copylib intoram head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) ",
         "/tmp/Program.bin"},
        {"left where it lies", 0, PKG_RAM_STAYS,
         "copylib intoram head table valid tool writes needmodel stop install rate(99) cleantmp rate(100) ",
         "/mnt/usb/Program.bin"},
        {"copy failed", 0, -1, "copylib intoram result(-1) ", ""},
        {"check-only reads it in place", 1, PKG_RAM_COPIED,
         "copylib head table valid tool writes crc haskey digsig needmodel done ", "/mnt/usb/Program.bin"},
    };
    BOARD_PROFILE_S stProfile = {};
    stProfile.ulSupportType = UPDATE_TYPE_ALL;
    BOARD_PROFILE_S *pstSaved = pstBoardProfile;
    pstBoardProfile = &stProfile;
    for (const Case &c : astCases) {
        g_stFake = Fake();
        // The check-only row also answers "copied", so a job that wrongly made the copy would show
        // it both in the trace and in the path.
        g_stFake.iIntoRam = c.iIntoRam;
        g_trace.clear();
        // Keeps a path from the row before from passing for this one's.
        g_binFile.clear();
        ulServicesStopped = 0;
        UPDATE_REQ_S stReq = {};
        stReq.TransType = TRANS_TYPE_LOCAL;
        stReq.UpdateType = ALL_DIRECT;
        stReq.CheckFlag = c.usCheck;
        COMM_StrCopy(stReq.Path, sizeof(stReq.Path), "/mnt/usb");
        stReq.PathFlag = 1;
        CaptureStdout();
        UPDATE_RunJob(&stReq, &g_stOps);
        std::string out = GetCapturedStdout();
        EXPECT_EQ(c.pszTrace, g_trace) << c.pszName;
        if (c.pszRead[0] != '\0') {
            // The same trace is expected whether the package was copied or left, so only this path
            // tells the two apart.
            EXPECT_EQ(c.pszRead, g_binFile) << c.pszName;
        } else {
            // A failed copy is reported with the same words as a head that could not be read.
            EXPECT_NE(std::string::npos, out.find("Failed to get Image head.")) << c.pszName << ": " << out;
        }
    }
    pstBoardProfile = pstSaved;
}

TEST(WorkerRecord, GetsTheInnerVersionOfTheHead)
{
    BOARD_PROFILE_S stProfile = {};
    stProfile.ulSupportType = UPDATE_TYPE_ALL;
    BOARD_PROFILE_S *pstSaved = pstBoardProfile;
    pstBoardProfile = &stProfile;
    g_stFake = Fake();
    g_trace.clear();
    // The services count as stopped already; the trace is not compared in this test.
    ulServicesStopped = 1;
    UPDATE_REQ_S stReq = {};
    stReq.TransType = TRANS_TYPE_LOCAL;
    stReq.UpdateType = UPDATE_TYPE_ALL;
    CaptureStdout();
    UPDATE_RunJob(&stReq, &g_stOps);
    std::string out = GetCapturedStdout();
    pstBoardProfile = pstSaved;
    // The head was "PKG-INNER$NVR" and the validity check cut it at the dollar, so the record must
    // be written from that same buffer after the check.
    EXPECT_EQ("PKG-INNER", g_record);
    // A successful install says no more than this; the steps in between print nothing of their
    // own.
    EXPECT_EQ("cp lib and tools.\ndone!\n", out);
}

TEST(WorkerMessages, FailuresSayWhatFailed)
{
    struct Case {
        uint16_t usType;
        Fake stFake;
        const char *pszOut;
        // Most rows only check the package; the last one sets 0 to reach the message of a failed
        // installing run.
        uint16_t usCheck = 1;
    };
    // "Nothing to do." stands where "cp lib and tools." would be when the library copy is left
    // out, as for the boot loader in a loop run. The texts are compared to the byte, including the
    // places where a message follows the warning without a line end.
    const Case astCases[] = {
        {ALL_DIRECT, With([](Fake &f) { f.iHead = -3; }), "cp lib and tools.\nFailed to get Image head.\n"},
        {ALL_DIRECT, With([](Fake &f) { f.iValid = -13; }), "cp lib and tools.\ncheck update valid failed.\n"},
        {ALL_DIRECT, With([](Fake &f) { f.iCrc = 1; }), "cp lib and tools.\nupdate check crc failed.\n"},
        {ALL_DIRECT, With([](Fake &f) { f.iDigSig = 1; }),
         "cp lib and tools.\nupdate check digital signature failed.\n"},
        {UPDATE_TYPE_UBOOT, With([](Fake &f) { f.iConfirm = -1; }),
         "Nothing to do.\nwarning: it will be a risk to update u-boot!\r\nuser quit updating u-boot.bin!\n"},
        {UBOOT_DIRECT, With([](Fake &f) { f.iNeedEnv = 1; f.iEnvCrc = -4; }),
         "cp lib and tools.\n\nfailed to update back env iRet -4.\n"},
        {UBOOT_DIRECT, Fake(), "cp lib and tools.\n\nno need to update envcrc bakenvcrc. \n"},
        // Both copies erased: nothing was written, the job goes on.
        {UBOOT_DIRECT, With([](Fake &f) { f.iNeedEnv = 1; f.iEnvCrc = ENV_REFRESH_NONE; }),
         "cp lib and tools.\n\nno need to update envcrc bakenvcrc. \n"},
        // An installing run that fails its checks before the refresh ends as
        // a failed install step would.
        {UPDATE_TYPE_UBOOT, With([](Fake &f) { f.iDigSig = 1; }),
         "Nothing to do.\nwarning: it will be a risk to update u-boot!update check digital signature failed.\n"
         "update failed! please try again!, ulRet=-12\n",
         0},
    };
    for (const Case &stCase : astCases) {
        g_stFake = stCase.stFake;
        UPDATE_REQ_S stReq = {};
        stReq.TransType = TRANS_TYPE_LOCAL;
        stReq.UpdateType = stCase.usType;
        stReq.CheckFlag = stCase.usCheck;
        CaptureStdout();
        UPDATE_RunJob(&stReq, &g_stOps);
        EXPECT_EQ(stCase.pszOut, GetCapturedStdout());
    }
}

}  // namespace

namespace {

// Written by the new thread and read by the test without a lock, hence the atomics.
struct ThreadProbe {
    std::atomic<int> iSeen{0};
    std::atomic<bool> bDetached{false};
};

void *ProbeThread(void *pArg)
{
    auto *pstProbe = static_cast<ThreadProbe *>(pArg);
    pthread_attr_t stAttr;
    // Starts as joinable, so that a failed query below makes the test fail instead of passing
    // unproven.
    int iState = PTHREAD_CREATE_JOINABLE;
    // A GNU extension that reads the attributes of a running thread; what it fills in has to be
    // destroyed again.
    if (pthread_getattr_np(pthread_self(), &stAttr) == 0) {
        pthread_attr_getdetachstate(&stAttr, &iState);
        pthread_attr_destroy(&stAttr);
    }
    pstProbe->bDetached = (iState == PTHREAD_CREATE_DETACHED);
    // Stored last, because the test stops waiting as soon as it sees this value and then reads
    // bDetached.
    pstProbe->iSeen = 42;
    return nullptr;
}

TEST(WorkerThread, RunsTheFunctionDetachedWithItsArgument)
{
    ThreadProbe stProbe;
    ASSERT_EQ(0, UPDATE_StartThread(ProbeThread, &stProbe));
    // A detached thread cannot be joined, so the test polls: up to 2000 pauses of one millisecond,
    // at least two seconds if the thread never answers.
    for (int i = 0; i < 2000 && stProbe.iSeen.load() == 0; i++) {
        usleep(1000);
    }
    EXPECT_EQ(42, stProbe.iSeen.load());
    EXPECT_TRUE(stProbe.bDetached.load());
}

}  // namespace
