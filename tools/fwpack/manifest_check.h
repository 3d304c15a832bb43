// Manifest values checked the way the device reads them, so that a package
// the device would refuse is refused here, at its manifest line.
#pragma once
#include <cstddef>
#include <string>

#include "manifest.h"

// Checks the head field key (inner_version, field1, pub_version, field4,
// encrypt) given on line; may rewrite value into the device's spelling
// (encrypt = eci gives "ECI"). false after a "MANIFEST:LINE: ..." message.
bool FWPACK_CheckHeadField(const FWPACK_MANIFEST_S &stManifest, int line, const std::string &key,
                           std::string *pValue);

// The fields the device cannot do without, once the whole manifest is
// read: a public version. false after a message.
bool FWPACK_CheckHeadFieldsGiven(const FWPACK_MANIFEST_S &stManifest);

// What the package's own update tool (its first bytes) is, as the device's
// start check sees it.
struct FWPACK_TOOL_KIND_S {
    std::string text;  // "ELF32 ARM EABI5 hard-float little-endian", "not an executable ..."
    bool bDevice;      // the device starts it
};
FWPACK_TOOL_KIND_S FWPACK_ToolKind(const unsigned char *pucHead, size_t len);
