// The storage kinds of the partition writers, one file each (writer_nor,
// writer_nand, writer_ubi, writer_emmc.cpp), each with the check of the
// write plan and the write side by side, and the pieces they share.
#pragma once
#include <cstdint>

#include "flash/write_plan.h"
#include "flash/writer_cmd.h"
#include "flash/writer_runners.h"

enum WRITER_CALLER_E {
    WRITER_CALLER_INSTALL,  // UPDATE_WritePartition: a region of the package
    WRITER_CALLER_IMAGE     // UPDATE_WriteImageFile: a raw image in debug mode
};

// A write as its storage kind takes it: the record, who writes it, the
// profile partition its device is, and for NAND and UBI the command the
// partition and the kernel command line give.
struct WRITER_JOB_S {
    const PLAN_WRITE_S *pstWrite;
    WRITER_CALLER_E enCaller;
    WRITER_ROLE_S stRole;
    WRITER_NAND_E enNand;
};

// One storage kind.
struct WRITER_KIND_S {
    // The write plan's check of a write (always the installer's): the
    // device's capacity, unless ulFlags has PLAN_SKIP_ABSENT and the node
    // the kind reads is not there, then the board's layout. 0, or -1 after
    // one echoed line and one cause line.
    int (*pfCheck)(const WRITER_JOB_S &stJob, uint32_t ulFlags);
    // The write: 0, -1 after a failed write, or a failed erase's status.
    int (*pfWrite)(const WRITER_JOB_S &stJob);
};
extern const WRITER_KIND_S g_stWriterNor;
extern const WRITER_KIND_S g_stWriterNand;
extern const WRITER_KIND_S g_stWriterUbi;
extern const WRITER_KIND_S g_stWriterEmmc;

// The kind of a write and the job it makes (writer.cpp): the one place that
// reads the storage kind, for the check and the write alike.
const WRITER_KIND_S &WRITER_Resolve(const PLAN_WRITE_S &stWrite, WRITER_CALLER_E enCaller, WRITER_JOB_S *pstJob);

// Whether the device is the one of a profile slot (an empty slot never is).
bool WRITER_IsSlot(const char *pszDevice, int iSlot);
WRITER_ROLE_S WRITER_RoleOf(const char *pszDevice);

// Runs a programming command up to 10 times, 1 s apart. 0 or -1.
int WRITER_RunFlashRetry(const char *pszCmd, bool bNor);
// The NAND erase, then (unless pszProgram is null: the partition stays
// erased) pszLine on the console when given and the programming command
// through the retry loop; "Write flash over." at the end. 0, -1, or the
// erase's status.
int WRITER_EraseThenProgram(const WRITER_JOB_S &stJob, const char *pszProgram, const char *pszLine);
// Logs and prints "Write flash over." and returns 0.
int WRITER_Over();
// Reports a command that could not be built; -1.
int WRITER_BadCommand(const WRITER_JOB_S &stJob);

// What the board answers (PLAN_READS_S, or a test's stand-ins).
const PLAN_READS_S &WRITER_Reads();
// The board's own answers, each beside its kind.
int WRITER_ReadNand(const char *pszDevice, PLAN_NAND_S *pstNand);
int WRITER_ReadChipSize(const char *pszChip, uint64_t *pullSize);
int WRITER_ReadVolume(const char *pszVolume, uint64_t *pullEbs, uint64_t *pullEbSize);
int WRITER_TargetSize(const char *pszTarget, uint64_t *pullSize);

// ---- The lines of the write plan's refusals (write_plan_dev.cpp) ----

// "mtd5" of "/dev/mtd5": the name the capacity lines go by.
const char *PLAN_ShortName(const char *pszDevice);
// Whether the check leaves the node to a later one (PLAN_SKIP_ABSENT).
bool PLAN_Absent(const char *pszNode, uint32_t ulFlags);
// "update <what>: <image> (<n> bytes) does not fit <target>; nothing
// written." echoed; -1.
int PLAN_Refuse(const PLAN_WRITE_S &stWrite, const char *pszTarget);
// The device's capacity could not be read: the echoed line and its cause; -1.
int PLAN_Unreadable(const PLAN_WRITE_S &stWrite, const char *pszTarget, int iErr);
// The layout check of NAND, UBI and eMMC: 0, or both lines of the refusal
// and -1 when the layout's size is too small.
int PLAN_CheckLayoutSize(const PLAN_WRITE_S &stWrite);
