// Guest program of the simulator: times the write plan of a whole job
// (kernel, application, boot loader) on the board's real partitions.
//   write_plan_prog KERNEL_BYTES PROGRAM_BYTES UBOOT_BYTES [ROUNDS]
// Prints "write plan: N rounds, R (0 fits), M us a round".
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/log.h"
#include "base/request.h"
#include "flash/board.h"
#include "flash/write_plan.h"

int main(int argc, char **argv)
{
    if (argc < 4 || UPDATE_InitBoardProfile(&pstBoardProfile) != 0) {
        fprintf(stderr, "usage: write_plan_prog KERNEL_BYTES PROGRAM_BYTES UBOOT_BYTES [ROUNDS]\n");
        return 2;
    }
    int iRounds = (argc > 4) ? atoi(argv[4]) : 20;
    PLAN_WRITE_S astWrites[3] = {
        PLAN_WriteOf(*PLAN_TargetOf(UPDATE_TYPE_UIMAGE), "uImage", "/tmp/Program.bin", 0,
                     static_cast<uint32_t>(strtoul(argv[1], nullptr, 0)), 0),
        PLAN_WriteOf(*PLAN_TargetOf(UPDATE_TYPE_PROGRAM), "program.img", "/tmp/Program.bin", 0,
                     static_cast<uint32_t>(strtoul(argv[2], nullptr, 0)), 0),
        PLAN_WriteOf(*PLAN_TargetOf(UPDATE_TYPE_UBOOT), "u-boot.bin", "/tmp/Program.bin", 0,
                     static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)), 0),
    };
    struct timespec t0;
    struct timespec t1;
    int iRet = 0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < iRounds; i++) {
        iRet = PLAN_Check(astWrites, 3, PLAN_STRICT);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double dUs = ((t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec)) / 1e3 / iRounds;
    printf("write plan: %d rounds, result %d (0 fits), %.0f us a round\n", iRounds, iRet, dUs);
    return iRet == 0 ? 0 : 1;
}
