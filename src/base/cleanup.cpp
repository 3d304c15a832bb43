#include "base/cleanup.h"

#include "base/job_file.h"
#include "base/request.h"
#include "base/runner.h"
#include "base/status.h"

// Removed without a shell: "rm -rf" follows the paths it lists again at
// every step, so a folder that another user put at a name could lead it,
// through a link swapped in meanwhile, to remove root's files elsewhere.
void UPDATE_CleanTmp()
{
    (void)COMM_RemovePath(UPDATE_PACKAGE_PATH);
    (void)COMM_RemovePath(FUNC_PS_RESULT);
}

void UPDATE_CleanAll()
{
    UPDATE_CleanTmp();
    (void)COMM_RemovePath(UPDATE_RATE_FILE);
}
