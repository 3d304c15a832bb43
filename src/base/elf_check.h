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
