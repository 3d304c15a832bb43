// Manifest values checked the way the device reads them, so that a package
// the device would refuse is refused here, at its manifest line.
#pragma once
// The checks know no manifest: each says in *pWhy what is wrong, and the
// manifest's reader puts it on the line it came from.
#include <cstddef>
#include <string>

// Checks the value of the head field key (inner_version, field1,
// pub_version, field4, encrypt); may rewrite it into the device's spelling
// (encrypt = eci gives "ECI"). false with *pWhy saying why.
bool FWPACK_CheckHeadField(const std::string &key, std::string *pValue, std::string *pWhy);

// The fields the device cannot do without, once the whole manifest is
// read: a public version (pubVersion, empty when none was given). false
// with *pWhy saying why.
bool FWPACK_CheckHeadFieldsGiven(const std::string &pubVersion, std::string *pWhy);

// What the package's own update tool (its first bytes) is, as the device's
// start check sees it.
struct FWPACK_TOOL_KIND_S {
    std::string text;  // "ELF32 ARM EABI5 hard-float little-endian", "not an executable ..."
    bool bDevice;      // the device starts it
};
FWPACK_TOOL_KIND_S FWPACK_ToolKind(const unsigned char *pucHead, size_t len);
