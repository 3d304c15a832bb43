#include "flash/writer_runners.h"

#include "base/runner.h"

namespace {

const WRITER_RUNNERS_S s_stFuncRunners = {FUNC_ExecCmdLine, FUNC_System};
WRITER_RUNNERS_S s_stRunners = s_stFuncRunners;

}  // namespace

void UPDATE_SetWriterRunners(const WRITER_RUNNERS_S *pstRunners)
{
    WRITER_RUNNERS_S st = (pstRunners != nullptr) ? *pstRunners : s_stFuncRunners;
    s_stRunners.pfExecLine = (st.pfExecLine != nullptr) ? st.pfExecLine : s_stFuncRunners.pfExecLine;
    s_stRunners.pfShell = (st.pfShell != nullptr) ? st.pfShell : s_stFuncRunners.pfShell;
}

int WRITER_ExecLine(const char *pszCmd)
{
    return s_stRunners.pfExecLine(pszCmd);
}

int WRITER_Shell(const char *pszCmd)
{
    return s_stRunners.pfShell(pszCmd);
}
