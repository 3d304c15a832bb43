// How the partition writers run their commands: FUNC_ExecCmdLine for the
// flash tools, FUNC_System for the shell lines. A test hands stand-ins that
// record them.
#pragma once

struct WRITER_RUNNERS_S {
    int (*pfExecLine)(const char *pszCmd);
    int (*pfShell)(const char *pszCmd);
};
// Null, or a null member, restores the runners.
void UPDATE_SetWriterRunners(const WRITER_RUNNERS_S *pstRunners);

// The commands of the storage kinds, through those runners.
int WRITER_ExecLine(const char *pszCmd);
int WRITER_Shell(const char *pszCmd);
