// The board a package is for: its profile's partitions (the device's own
// table, flash/board.h) and each image's share of its partition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/layout.h"

// One image of a package on the board: the partition it goes to, how much
// of the partition it takes, and whether it fits there.
struct FWPACK_SHARE_S {
    uint32_t ulSlot;          // the package's table index
    std::string name;         // the image's FileName
    std::string partition;    // layout entry name
    std::string device;       // the profile's device
    uint32_t ulLength;
    uint32_t ulFlashOffset;
    uint64_t ullOffset;       // the partition's start on the chip
    uint64_t ullSize;         // the partition's size (layout)
    bool bFits;
    std::string why;          // what does not fit, or empty
};

// Whether fwpack knows the layout of a profile key: every profile of the
// device's board table (flash/board.cpp, through PLAN_Profile).
bool FWPACK_KnownProfile(uint32_t ulProfile);
// The keys it knows, for its messages: "1 to 18 of the device's board table".
std::string FWPACK_ProfilesText();
// "NAND", "NOR" or "eMMC".
const char *FWPACK_StorageName(uint32_t ulProfile);
// The profile of "--profile" or the manifest's key: 0 none, else the key;
// false after a usage message for a value that is no known profile.
bool FWPACK_ProfileOption(const std::string &value, uint32_t *pulProfile);

// The share of each image the profile writes to a partition of its own
// (kernel, application, boot loader), in table order.
std::vector<FWPACK_SHARE_S> FWPACK_BoardShares(uint32_t ulProfile, const FILE_STRUCT_S *pstTable,
                                               uint32_t ulCount);
// "12.5%" of the partition.
std::string FWPACK_ShareText(const FWPACK_SHARE_S &stShare);
// The board block of build and inspect: the profile, where it came from
// (source, or ""), and one line per image with its share.
void FWPACK_PrintShares(uint32_t ulProfile, const std::string &source, const std::vector<FWPACK_SHARE_S> &shares);
