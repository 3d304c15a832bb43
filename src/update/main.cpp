#include <cstdint>

#include "base/elf_check.h"
#include "build_config.h"
#include "update/entry.h"

namespace {

// The board this build is for, as an ELF note (base/elf_check.h): a job
// reads it from the package's tool before it hands the job over, and
// fwpack from the tool it packs. Only the program carries it, not the
// libraries the tests link.
struct BOARD_NOTE_S {
    uint32_t ulNameSz;
    uint32_t ulDescSz;
    uint32_t ulType;
    char szName[12];  // the owner with its NUL, padded to 4 bytes
    uint32_t aulDesc[2];
};
static_assert(sizeof(COMM_BOARD_NOTE_OWNER) <= 12, "owner padded to 12 bytes");

__attribute__((section(".note.nvr-update.board"), used, aligned(4)))
const BOARD_NOTE_S s_stBoardNote = {sizeof(COMM_BOARD_NOTE_OWNER), 8, COMM_BOARD_NOTE_TYPE, COMM_BOARD_NOTE_OWNER,
                                    {UPDATE_PROFILE_KEY, UPDATE_LAYOUT_KEY}};

}  // namespace

int main(int argc, char **argv)
{
    return UPDATE_Main(argc, argv);
}
