// Prints a partition layout of the tool's table, one line per named entry:
//   sim_layout KEY
//   INDEX NAME OFFSET SIZE ERASESIZE FLAG   (offset, size, erase size in hex)
// The simulator lays out its NOR chip from this (sim/run), so the chip and
// the tool agree by construction. Exit status 1 for an unknown key.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "flash/board.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sim_layout KEY\n");
        return 2;
    }
    const LAYOUT_DIR_S *pstDir = UPDATE_FindPartLayout(static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)));
    if (pstDir == nullptr || pstDir->pstLayout == nullptr) {
        fprintf(stderr, "sim_layout: no partition layout %s\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < PART_LAYOUT_NUM; i++) {
        const PART_LAYOUT_S *pstPart = &pstDir->pstLayout[i];
        if (pstPart->szName[0] == '\0') {
            continue;
        }
        printf("%d %.*s 0x%" PRIX64 " 0x%" PRIX64 " 0x%" PRIX32 " %" PRIu32 "\n", i,
               static_cast<int>(sizeof(pstPart->szName)), pstPart->szName, pstPart->ullOffset, pstPart->ullSize,
               pstPart->ulEraseSize, pstPart->ulFlag);
    }
    return 0;
}
