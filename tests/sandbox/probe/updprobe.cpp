// Calls single functions of the tool's library inside the sandbox, so tests
// can drive the runners and probes that work on fixed device paths:
//   updprobe [-log] NAME ARGS...
// -log opens /var/log/update.log first. Prints "ret=N" and exits 0.
#include "sandbox/probe/probe_main.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/runner.h"
#include "flash/board.h"

namespace {

int Run(const std::string &name, int argc, char **argv)
{
    auto arg = [&](int i) -> const char * { return (i < argc) ? argv[i] : nullptr; };
    if (name == "system") {
        return FUNC_System(arg(0));
    }
    if (name == "systemsecret") {
        return FUNC_SystemSecret(arg(0), arg(1));
    }
    if (name == "systemthreads") {
        // Rounds of six threads each running the command at once, then the
        // process's SIGINT and SIGQUIT dispositions.
        int rounds = (arg(0) != nullptr) ? atoi(arg(0)) : 1;
        // Start from the default handlers (a background shell job inherits
        // "ignore").
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        for (int i = 0; i < rounds; i++) {
            std::vector<std::thread> threads;
            for (int t = 0; t < 6; t++) {
                threads.emplace_back([&] { FUNC_System(arg(1)); });
            }
            for (auto &t : threads) {
                t.join();
            }
        }
        struct sigaction stInt = {};
        struct sigaction stQuit = {};
        sigaction(SIGINT, nullptr, &stInt);
        sigaction(SIGQUIT, nullptr, &stQuit);
        printf("sigint=%s sigquit=%s\n", stInt.sa_handler == SIG_DFL ? "default" : "changed",
               stQuit.sa_handler == SIG_DFL ? "default" : "changed");
        return 0;
    }
    if (name == "exec") {
        std::vector<char *> v(argv, argv + argc);
        v.push_back(nullptr);
        return FUNC_ExecCmd(v.data());
    }
    if (name == "execline") {
        return FUNC_ExecCmdLine(arg(0));
    }
    if (name == "countpid") {
        return FUNC_CountPid(arg(0));
    }
    if (name == "boardtype" || name == "ubootrev") {
        char buf[UPDATE_PROBE_TEXT_LEN];
        int r = (name == "boardtype") ? UPDATE_GetBoardType(buf) : UPDATE_GetUbootRev(buf);
        printf("text=[%s]\n", buf);
        return r;
    }
    if (name == "cmdline") {
        auto yes = [](int iAnswer) { return iAnswer == 0 ? "yes" : "no"; };
        printf("yaffs2=%s jffs2=%s squashfs=%s ext4=%s\n", yes(UPDATE_CmdlineHasYaffs2()),
               yes(UPDATE_CmdlineHasJffs2()), yes(UPDATE_CmdlineHasSquashfs()), yes(UPDATE_CmdlineHasExt4()));
        return 0;
    }
    if (name == "isubi") {
        printf("ubi runtime=%s\n", UPDATE_IsUbiRuntime() == 0 ? "yes" : "no");
        return 0;
    }
    if (name == "partindex") {
        HAL_PART_INFO_S st;
        UPDATE_InitPartInfo(&st, arg(0) != nullptr ? arg(0) : "");
        int r = UPDATE_GetPartIndex(&st);
        if (r == 0) {
            printf("dev=[%s]\n", UPDATE_PartInfoDevice(&st));
        }
        return r;
    }
    fprintf(stderr, "updprobe: unknown function %s\n", name.c_str());
    return -1000;
}

}  // namespace

int main(int argc, char **argv)
{
    return PROBE_Main(argc, argv, "updprobe", Run);
}
