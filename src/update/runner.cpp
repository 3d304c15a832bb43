// Placeholder: replaced in this change.
#include "update/runner.h"
#include "common/pending.h"

// Each entry fails with -1 and runs nothing; only FUNC_System also reports the call through
// COMM_Pending.
int FUNC_System(const char *) { COMM_Pending("FUNC_System"); return -1; }
int FUNC_SystemSecret(const char *, const char *) { return -1; }
int FUNC_ExecCmd(char *const[]) { return -1; }
int FUNC_ExecCmdLine(const char *) { return -1; }
int FUNC_CountPid(const char *) { return -1; }
