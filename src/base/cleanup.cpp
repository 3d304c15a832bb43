/*
 * Deletes the job's working files in /tmp through shell commands; the full cleanup also removes
 * the rate log.
 */
#include "base/cleanup.h"

#include "base/runner.h"

static const char *const CLEAN_TMP_CMD = "rm -rf /tmp/Program.bin /tmp/psResult";
static const char *const CLEAN_RATE_CMD = "rm -rf /tmp/update_rate.log";

void UPDATE_CleanTmp()
{
    FUNC_System(CLEAN_TMP_CMD);
}

void UPDATE_CleanAll()
{
    UPDATE_CleanTmp();
    FUNC_System(CLEAN_RATE_CMD);
}
