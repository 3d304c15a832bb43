// Pieces of the installer shared by its source files.
#pragma once
#include <cstdint>

#include "flash/write_plan.h"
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

// The same for every partition the types ulType write. 0 or -1.
int INSTALL_CheckStepParts(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType);
// The write of a target from its sub-image's table entry: the one record
// the write plan checks and the writer writes. False when the table has no
// entry for the target's slot.
bool INSTALL_WriteOf(const UPDATE_INSTALL_S *pstInstall, const PLAN_TARGET_S &stTarget, PLAN_WRITE_S *pstWrite);
// Shows the descriptor of the part of ulType and writes it to its
// partition: the writer's result.
int INSTALL_WritePart(const UPDATE_INSTALL_S *pstInstall, uint32_t ulType);

// The write bits (kernel, application, boot loader, TV configuration) of
// every step of a request, forced boot loader included; without bAllSteps
// only of the steps this process writes itself (not handed over).
uint32_t INSTALL_JobWrites(uint32_t ulReqType, uint32_t ulSupportType, uint32_t ulToolLength, bool bAllSteps);
// The job's writes, which its first writing step checks (INSTALL_CheckPlan).
void INSTALL_PlanJob(uint32_t ulWrites);
// The write plan of a step: the job's writes and the step's own, each
// against its target (flash/write_plan.h), once per job, before the step
// erases anything. 0, or -1 after the lines of the failing part ("update
// program failed.").
int INSTALL_CheckPlan(const UPDATE_INSTALL_S *pstInstall, uint32_t ulStepWrites);

// The self-update hand-over of one step.
int INSTALL_HandOver(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink);

// CRC and signature of the package, or the verdict of an earlier step.
int INSTALL_CheckPackage(const UPDATE_INSTALL_S *pstInstall);
