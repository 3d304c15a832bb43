// Pieces of the installer shared by its source files.
#pragma once
#include <cstdint>

#include "oem/oem_paths.h"
#include "package/installer.h"

#define INSTALL_OEM_DIR OEM_DIR
#define INSTALL_SELF_EXE "/proc/self/exe"
#define INSTALL_PROC_MTD "/proc/mtd"

// The program (or a link to it) that the installer copies to
// UPDATE_PKG_TOOL (INSTALL_SELF_EXE); a test whose running program is not
// the tool points it at a link to the tool.
extern const char *g_pszInstallSelfExe;

// Descriptor count of the package's table as read before anything cleared
// it; every index the installer uses is checked against it.
uint32_t INSTALL_TableCount();
void INSTALL_SetTableCount(uint32_t ulCount);

// The descriptor at a table index, or null when the table is shorter.
const FILE_STRUCT_S *INSTALL_Entry(const UPDATE_INSTALL_S *pstInstall, uint32_t ulIndex);

// Table index of a profile slot.
uint32_t INSTALL_SlotIndex(uint32_t ulSlot);

// Logs and prints the descriptor line of one sub-image.
void INSTALL_ShowEntry(const FILE_STRUCT_S *pstEntry);

// One partition a step may write: its profile slot, layout entry and the
// word of its log lines.
struct INSTALL_PART_S {
    uint32_t ulSlot;
    uint32_t ulLayout;
    const char *pszWhat;
};
extern const INSTALL_PART_S g_stInstallKernel;
extern const INSTALL_PART_S g_stInstallProgram;
extern const INSTALL_PART_S g_stInstallUboot;
extern const INSTALL_PART_S g_stInstallConfig;
extern const INSTALL_PART_S g_stInstallTvConfig;

// Refuses a part the board has no partition for, a descriptor beyond the
// table, or (bNeedData) a sub-image the package lacks or that runs past its
// end. 0 or -1.
int INSTALL_CheckPart(const UPDATE_INSTALL_S *pstInstall, const INSTALL_PART_S &stPart, bool bNeedData,
                      uint64_t ullFileSize);
// The same for every partition the types ulType write. 0 or -1.
int INSTALL_CheckStepParts(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType);
// Shows the descriptor and writes it to its partition: the writer's result.
int INSTALL_WritePart(const UPDATE_INSTALL_S *pstInstall, const INSTALL_PART_S &stPart);

// The write bits (kernel, application, boot loader, TV configuration) of
// every step of a request, forced boot loader included; without bAllSteps
// only of the steps this process writes itself (not handed over).
uint32_t INSTALL_JobWrites(uint32_t ulReqType, uint32_t ulSupportType, uint32_t ulToolLength, bool bAllSteps);
// The job's writes, checked by the first step that writes.
void INSTALL_SetJobWrites(uint32_t ulWrites);
// Checks the writes of the bits against their targets (flash/write_plan.h).
// 0, or -1 after the lines of the failing part ("update program failed.");
// *ppszFailed gets that part's word.
int INSTALL_CheckWrites(const UPDATE_INSTALL_S *pstInstall, uint32_t ulWrites, uint32_t ulFlags,
                        const char **ppszFailed);
// The job's writes and the step's own, checked once per job.
int INSTALL_CheckJobWritesOnce(const UPDATE_INSTALL_S *pstInstall, uint32_t ulStepWrites);

// The self-update hand-over of one step.
int INSTALL_HandOver(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink);

// CRC and signature of the package, or the verdict of an earlier step.
int INSTALL_CheckPackage(const UPDATE_INSTALL_S *pstInstall);
