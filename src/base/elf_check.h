// Whether a program file can run on this machine, told from its first
// bytes: the ELF identification and header fields the kernel and the
// dynamic loader go by (class, byte order, machine, and on ARM the float
// calling convention). A program of another machine handed to the shell
// does not fail cleanly: the shell reads it as a script.
#pragma once
#include <cstddef>
#include <cstdint>

#define COMM_ELF_HEAD_LEN 64  // the longest ELF header (64-bit)

struct COMM_ELF_ID_S {
    uint8_t ucClass;     // 1: 32-bit, 2: 64-bit
    uint8_t ucData;      // 1: little-endian, 2: big-endian
    uint16_t usType;     // ET_EXEC 2, ET_DYN 3, ...
    uint16_t usMachine;  // EM_ARM 40, EM_X86_64 62, ...
    uint32_t ulFlags;    // e_flags
};

// The identity this program was built for (compile-time constants).
COMM_ELF_ID_S COMM_ElfOwnId();

// Reads the identity from the first len bytes of a file. 0, or -1 when
// they are no (whole) ELF header.
int COMM_ElfParse(const unsigned char *pucHead, size_t len, COMM_ELF_ID_S *pstId);

// Whether a program of identity stFile runs where stOwn runs.
bool COMM_ElfFits(const COMM_ELF_ID_S &stFile, const COMM_ELF_ID_S &stOwn);

// "ELF32 ARM EABI5 hard-float little-endian executable" and the like.
void COMM_ElfDescribe(const COMM_ELF_ID_S &stId, char *szOut, size_t size);

// Whether the first len bytes of a file (all of it when it is shorter than
// COMM_ELF_HEAD_LEN) are a program that runs here: an ELF file of this
// machine, or a script with a "#!" line, which the kernel starts itself.
// 0 when it runs; -1 with szWhy saying what the file is instead.
int COMM_ProgramRunsHere(const unsigned char *pucHead, size_t len, char *szWhy, size_t size);

// COMM_ProgramRunsHere on the file open at fd. 0 also when it cannot be
// read: the start of it then fails with its own message.
int COMM_FdRunsHere(int fd, char *szWhy, size_t size);

// The board an update build is for, in an ELF note of its own (owner
// "nvr-update", type 1, two 32-bit words in the file's byte order: profile
// key, layout key), so that fwpack and the device can read it from the
// program file without running it; readelf -n shows it.
#define COMM_BOARD_NOTE_OWNER "nvr-update"
#define COMM_BOARD_NOTE_TYPE 1u

struct COMM_BOARD_KEYS_S {
    uint32_t ulProfile;
    uint32_t ulLayout;
};

// Reads up to len bytes at offset off of the program into pBuf; the number
// read, or -1.
typedef long (*COMM_ELF_READ_PF)(void *pCtx, uint64_t off, void *pBuf, size_t len);

// Looks for the board note in the note segments (PT_NOTE) of an ELF
// program of ullSize bytes. 0 with the keys, 1 when the program carries
// none (no ELF program, or one built before the note), -1 when it cannot
// be read.
int COMM_ElfBoardNote(COMM_ELF_READ_PF pfRead, void *pCtx, uint64_t ullSize, COMM_BOARD_KEYS_S *pstKeys);
// The same on bytes in memory, and on len bytes of a file at offset off
// (a sub-image inside a package).
int COMM_ElfBoardNoteMem(const unsigned char *pucData, size_t len, COMM_BOARD_KEYS_S *pstKeys);
int COMM_ElfBoardNoteFd(int fd, uint64_t off, uint64_t len, COMM_BOARD_KEYS_S *pstKeys);

// Whether a tool whose note search (COMM_ElfBoardNote*) gave iFound and
// stKeys may take over a job of this build: true when its keys are this
// build's, or when it carries no note (a build made before tools carried
// one, which is handed the job without that check).
bool COMM_BoardKeysFit(int iFound, const COMM_BOARD_KEYS_S &stKeys);
// COMM_BoardKeysFit on the program open at fd; true when it cannot be read
// (its start then fails with its own message). pstKeys gets what was found.
bool COMM_FdBoardFits(int fd, COMM_BOARD_KEYS_S *pstKeys);
