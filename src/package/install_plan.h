// Pure decisions of the installer: which steps a request becomes, what one
// step does, the forced boot-loader table, the package relocation and the
// configuration remount. No file, device or command is touched here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/board.h"

// Whole-package set and the bits that write a partition of their own.
#define INSTALL_WHOLE_MASK 0x0A3u
#define INSTALL_ALL_NAME "All.bin"
#define INSTALL_MAX_STEPS 13

struct INSTALL_STEP_S {
    uint32_t ulType;  // type handed to UPDATE_InstallOne
    bool bWhole;      // the whole-package step "All.bin"
};

struct INSTALL_PLAN_S {
    uint32_t ulCount;
    INSTALL_STEP_S astStep[INSTALL_MAX_STEPS];
};

// The steps of a request type on a board: one "All.bin" step when the request
// covers the board's whole-package share, then one step per remaining bit.
void INSTALL_PlanSteps(uint32_t ulReqType, uint32_t ulSupportType, INSTALL_PLAN_S *pstPlan);

// The type one step really runs with (0xA3 narrowed to the board, plus the
// self-update bit of the request).
uint32_t INSTALL_StepType(uint32_t ulStepType, uint32_t ulReqType, uint32_t ulSupportType);

// True when the step hands itself to the package's own tool.
bool INSTALL_IsHandOver(uint32_t ulStepType, uint32_t ulToolLength);

// Forced boot-loader rule. pszLocalInnVer: running inner version;
// pszImagePubVer: public version of the package; pfnReadRev reads the
// boot-loader revision ("Unknown" when unreadable) and is called only when
// a rule's version conditions hold. Returns the rule number (1-5) that
// fires, or 0. szRev receives the revision text when it was read.
typedef int (*INSTALL_READ_REV_PF)(char (&szBuf)[UPDATE_PROBE_TEXT_LEN]);
int INSTALL_ForcedUbootRule(const char *pszLocalInnVer, const char *pszImagePubVer,
                            INSTALL_READ_REV_PF pfnReadRev, char *szRev, size_t revSize);

// Relocation of a package before a hand-over. iStatfsRet: 0 when statfs of
// the path worked, ulFsType its f_type.
#define INSTALL_FS_TMPFS 0x01021994ul
#define INSTALL_FS_RAMFS 0x858458F6ul
bool INSTALL_NeedRelocate(const char *pszBinFile, int iStatfsRet, unsigned long ulFsType);

// Remount of the configuration partition before it is replaced, from the
// kernel command line facts (true = the word is present) and whether the
// runtime directory is the UBI volume. Returns the command, or null for
// "remount nothing" (always with the UBI runtime, which is emptied, not
// erased).
const char *INSTALL_RemountCommand(bool bYaffs2, bool bJffs2, bool bSquashfs, bool bUbiRuntime);
