// NAND flash: flash_eraseall, then nandwrite, nandwrite_mboot or
// ubiupdatevol as the partition and the root file system ask.
#include <cstdio>

#include "base/log.h"
#include "base/runner.h"
#include "flash/board.h"
#include "flash/writer_branch.h"

// The facts are read for the installer alone, so other callers may pass null. A failed erase
// returns the tool's own status, while a bad command or failed programming returns -1.
int WRITER_WriteNand(const WRITER_JOB_S &stJob, const WRITER_FACTS_S *pstFacts)
{
    bool bInstall = (stJob.enCaller == WRITER_CALLER_INSTALL);
    WRITER_ROLE_S stRole = WRITER_RoleOf(stJob.pszDevice);
    WRITER_NAND_E enPlan = bInstall ? WRITER_PlanNandInstall(*pstFacts, stRole) : WRITER_PlanNandImage(stRole);

    // This plan must leave before the commands below are built, because it clears files and the
    // partition must not be erased.
    if (enPlan == WRITER_NAND_EMPTY_RUNTIME) {
        FUNC_System(WRITER_EMPTY_RUNTIME);
        ULOG_ECHO(LOG_MOD_UPDATE, "rm -rf /var/runtime/*.\n");
        return 0;
    }

    // The programming command is built first: a name it cannot take must
    // not cost the partition its contents.
    char szProgram[WRITER_EXEC_BUF] = "";
    // An erase-only plan has no programming command, so szProgram stays empty and is never run.
    if (enPlan != WRITER_NAND_ERASE_ONLY &&
        WRITER_FmtNand(szProgram, sizeof(szProgram), enPlan, stJob.pszDevice, stJob.ulFileOffset, stJob.ulLength,
                       stJob.pszFile) != 0) {
        return WRITER_BadCommand(stJob);
    }
    char szCmd[WRITER_EXEC_BUF];
    if (WRITER_FmtErase(szCmd, sizeof(szCmd), bInstall ? WRITER_INSTALL_TOOL : WRITER_IMAGE_TOOL,
                        stJob.pszDevice) != 0) {
        return WRITER_BadCommand(stJob);
    }
    ULOG_ECHO(LOG_MOD_UPDATE, "%s\n", szCmd);
    int iStatus = FUNC_ExecCmdLine(szCmd);
    // NAND must be erased before it is programmed, so a failed erase stops here.
    if (iStatus != 0) {
        ULOG(LOG_MOD_UPDATE, "Erase flash failed, err=%d\n", iStatus);
        ULOG_ECHO(LOG_MOD_UPDATE, "Erase flash failed.\n");
        return iStatus;
    }
    if (enPlan == WRITER_NAND_ERASE_ONLY) {
        return WRITER_Over();
    }

    if (bInstall) {
        // The ubiupdatevol plan shares the boot marker. Plans outside these three print none. The
        // flush matters because piped stdout is buffered and the marker would otherwise appear
        // after programming.
        bool bBoot = (enPlan == WRITER_NAND_MBOOT || enPlan == WRITER_NAND_UBIUPDATEVOL);
        if (bBoot || enPlan == WRITER_NAND_WRITE_O) {
            printf("%s\n", bBoot ? "MTD_BOOTLOAD" : "MTD_PROGRAM");
            fflush(stdout);
        }
    }
    if (WRITER_RunFlashRetry(szProgram, false) != 0) {
        return -1;
    }
    return WRITER_Over();
}
