#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "base/guard.h"
#include "update/completion.h"

static const char *const REBOOT_RESET_HOOK = "/proc/rmc/test";

void UPDATE_Reboot()
{
    // Give init several chances to start an orderly reboot, with the file
    // systems flushed before each request.
    static const unsigned int s_auDelays[] = {6, 2, 1};
    for (unsigned int uDelay : s_auDelays) {
        sleep(uDelay);
        sync();
        kill(1, SIGTERM);
    }
    // Still up: ask the board's reset hook for a hard reset. Non-blocking,
    // so a hook that is not what we expect cannot hold the job.
    FdGuard fd(open(REBOOT_RESET_HOOK, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Ok()) {
        return;
    }
    ssize_t n = write(fd.Get(), "r", 1);
    (void)n;
}
