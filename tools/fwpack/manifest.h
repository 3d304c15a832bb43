// The build manifest: head fields, board list and sub-images by table index.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FWPACK_IMAGE_S {
    std::string path;      // source file, relative to the manifest's folder
    std::string name;      // FileName in the table (default: the file's base name)
    uint32_t flashOffset = 0;
    int line = 0;          // manifest line, for messages
};

struct FWPACK_MANIFEST_S {
    std::string innerVersion, field1, pubVersion, field4, encryptFlag;
    std::vector<std::string> boards;
    std::map<uint32_t, FWPACK_IMAGE_S> images;  // by table index
    uint32_t entries = 0;                       // table size; 0: highest index + 1
    uint32_t bootIndex = 0, kernelIndex = 3, appIndex = 4;
    std::string signKey;                        // private key; empty: unsigned
    std::string path;                           // the manifest itself, for messages
    int entriesLine = 0;
    int signKeyLine = 0;
    uint32_t profile = 0;                       // board profile to check the images against; 0: the tool's
    int profileLine = 0;
    std::string kernelFormat;                   // "raw": the kernel slot is packed unchecked
    int kernelFormatLine = 0;
};

// Largest table a manifest may ask for; profile boards use 11 entries.
#define FWPACK_MAX_ENTRIES 1024u

// One "fwpack: MANIFEST:LINE: ..." line (no line number when line is 0);
// returns 1.
int FWPACK_ManifestError(const FWPACK_MANIFEST_S &stManifest, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Reads and checks a manifest. false after an error message.
bool FWPACK_ReadManifest(const std::string &path, FWPACK_MANIFEST_S *pstManifest);
