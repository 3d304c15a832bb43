// Command lines of the partition writers and the choice of the NAND command,
// kept free of side effects so every branch can be checked on its own.
#pragma once
#include <cstddef>
#include <cstdint>

// Texts split by FUNC_ExecCmdLine are built with room beyond its 511-character
// limit, so an over-long command reaches it whole and is refused there
// instead of running cut short.
#define WRITER_EXEC_BUF 1024
#define WRITER_SHELL_BUF 512
#define WRITER_DD_UNIT 0x100000u

#define WRITER_INSTALL_TOOL "/tmp/busybox"
#define WRITER_IMAGE_TOOL "/bin/busybox"
#define WRITER_NANDWRITE "/usr/sbin/nandwrite"
#define WRITER_NANDWRITE_MBOOT "/usr/sbin/nandwrite_mboot"
#define WRITER_UBIUPDATEVOL "/usr/sbin/ubiupdatevol"
#define WRITER_UBI_VOLUME "/dev/ubi0_0"
#define WRITER_MMCWRITE "/var/cmdtmp/mmcwrite"
#define WRITER_NOR_CHIP "/dev/mtd0"
#define WRITER_EMPTY_RUNTIME "rm -rf /var/runtime/*"
#define WRITER_SYNC "sync"
#define WRITER_DROP_CACHES "echo 1 > /proc/sys/vm/drop_caches"
#define WRITER_MDC_NAME "mdc.bin"

// Every builder returns 0, or -1 when the text does not fit its buffer or a
// file or device name would not stay one word of the command (empty, or
// holding a blank that the command splitter would cut at).
int WRITER_FmtErase(char *pszBuf, size_t size, const char *pszTool, const char *pszDevice);
int WRITER_FmtFlashcp(char *pszBuf, size_t size, const char *pszTool, uint32_t ulFileOffset, uint32_t ulLength,
                      uint32_t ulFlashOffset, const char *pszFile, const char *pszDevice);

enum WRITER_NAND_E {
    WRITER_NAND_EMPTY_RUNTIME,  // configuration kept in a file system: empty /var/runtime
    WRITER_NAND_ERASE_ONLY,     // configuration partition: erase, write nothing
    WRITER_NAND_MBOOT,          // nandwrite_mboot
    WRITER_NAND_UBIUPDATEVOL,   // ubiupdatevol on the UBI volume
    WRITER_NAND_WRITE_O,        // nandwrite -o (yaffs2 application)
    WRITER_NAND_WRITE_P         // nandwrite -p
};

// What the kernel command line and the mount table say.
struct WRITER_FACTS_S {
    bool bYaffs2;
    bool bJffs2;
    bool bSquashfs;
    bool bExt4;
    bool bUbiRuntime;
};

// Which profile partition the device is.
struct WRITER_ROLE_S {
    bool bConfig;
    bool bProgram;  // application or web control
    bool bUboot;
    bool bTvConfig;
};

WRITER_NAND_E WRITER_PlanNandInstall(const WRITER_FACTS_S &stFacts, const WRITER_ROLE_S &stRole);
WRITER_NAND_E WRITER_PlanNandImage(const WRITER_ROLE_S &stRole);
int WRITER_FmtNand(char *pszBuf, size_t size, WRITER_NAND_E enCmd, const char *pszDevice, uint32_t ulFileOffset,
                   uint32_t ulLength, const char *pszFile);

// dd of the partition's whole MiB from the file offset on; file and target
// quoted.
int WRITER_FmtDd(char *pszBuf, size_t size, const char *pszFile, const char *pszTarget, int32_t iPartSize,
                 uint32_t ulFileOffset);
uint32_t WRITER_DdCount(int32_t iPartSize);
// dd of exactly the image's bytes (count_bytes) from the file offset on.
int WRITER_FmtDdExact(char *pszBuf, size_t size, const char *pszFile, const char *pszTarget, uint32_t ulLength,
                      uint32_t ulFileOffset);

// How an image goes onto an eMMC partition. The whole-MiB dd fills the
// partition size from the package (the image and what follows it); it is
// used when that covers the image and stays on the device. Where it would
// cut the image (a size that is not a MiB multiple, or below 1 MiB) or run
// past the end of a block device smaller than the partition size, the image
// alone is copied. An image larger than the partition size or the device is
// refused before anything is written.
enum WRITER_DD_E {
    WRITER_DD_WHOLE_MIB,
    WRITER_DD_EXACT,
    WRITER_DD_TOO_BIG
};
#define WRITER_SIZE_UNBOUNDED UINT64_MAX  // a target that is no block device
WRITER_DD_E WRITER_PlanDd(int32_t iPartSize, uint64_t ullTargetSize, uint32_t ulLength);
int WRITER_FmtMmcwrite(char *pszBuf, size_t size, const char *pszFile, uint32_t ulFileOffset, uint32_t ulLength,
                       uint32_t ulFlashOffset, int32_t iPartSize);
