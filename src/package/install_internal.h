// Pieces of the installer shared by its source files.
#pragma once
#include <cstdint>

#include "package/installer.h"

#define INSTALL_OEM_DIR "/tmp/oem"
#define INSTALL_CUSTOM_ZIP "/tmp/custom.zip"
#define INSTALL_TMP_UPDATE "/tmp/update"
#define INSTALL_SELF_EXE "/proc/self/exe"
#define INSTALL_PROC_MTD "/proc/mtd"

// Descriptor count of the package's table as read before anything cleared
// it; every index the installer uses is checked against it.
uint32_t INSTALL_TableCount();
void INSTALL_SetTableCount(uint32_t ulCount);

// The descriptor at a table index, or null when the table is shorter.
const FILE_STRUCT_S *INSTALL_Entry(const UPDATE_INSTALL_S *pstInstall, uint32_t ulIndex);

// Table index of a profile slot.
uint32_t INSTALL_SlotIndex(uint32_t ulSlot);

// Logs and prints the descriptor line of one sub-image.
void INSTALL_ShowEntry(const FILE_STRUCT_S *pstEntry);

// The self-update hand-over of one step.
int INSTALL_HandOver(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink);

// CRC and signature of the package, or the verdict of an earlier step.
int INSTALL_CheckPackage(const UPDATE_INSTALL_S *pstInstall);
