#include "manifest_check.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/elf_check.h"
#include "fwpack.h"
#include "format/package_format.h"
#include "version/compare.h"
#include "version/version.h"

namespace {

// The head's field number of a manifest key.
int FieldOf(const std::string &key)
{
    return key == "inner_version" ? 0 : key == "field1" ? 1 : key == "pub_version" ? 2 : key == "field4" ? 4 : -1;
}

// The field as the device's head split reads it back from a head that
// carries value at its place.
std::string SplitBack(int field, const std::string &value)
{
    std::string head(static_cast<size_t>(field), '$');
    head += value + "$";
    HEAD_FIELDS_S stFields = {};
    UPDATE_SplitHead(&head[0], &stFields);
    const char *const apsz[] = {stFields.szInnerVersion, stFields.szUnused, stFields.szPubVersion, stFields.szCrc,
                                stFields.szKeyPart};
    return apsz[field];
}

// The word the device's version file reader takes from "INN: value".
std::string VersionFileWord(const std::string &value)
{
    std::string line = "INN:" + value + "\n";
    char szInn[128] = "";
    FILE *fp = fmemopen(&line[0], line.size(), "r");
    if (fp != nullptr) {
        UPDATE_ReadVersionLines(fp, nullptr, nullptr, szInn, nullptr, nullptr);
        fclose(fp);
    }
    return szInn;
}

}  // namespace

bool FWPACK_CheckHeadField(const std::string &key, std::string *pValue, std::string *pWhy)
{
    const std::string &v = *pValue;
    if (key == "encrypt") {
        // The device decrypts on "ECI" and installs anything else as plain:
        // a typo there would ship the images in the clear.
        if (strcasecmp(v.c_str(), PKG_ENCRYPT_FLAG) == 0) {
            *pValue = PKG_ENCRYPT_FLAG;
        } else if (strcasecmp(v.c_str(), "NON") == 0) {
            *pValue = "NON";
        } else {
            *pWhy = FWPACK_Format("encrypt = %s: the device knows ECI (encrypted) and NON (plain), in any case",
                                  v.c_str());
            return false;
        }
        return true;
    }
    if (key != "inner_version" && key != "pub_version") {
        return true;  // read by the device only as part of the key text, if at all
    }
    std::string back = SplitBack(FieldOf(key), v);
    if (back != v) {
        *pWhy = FWPACK_Format("%s is %zu characters; the device reads %zu of them", key.c_str(), v.size(),
                              back.size());
        return false;
    }
    if (key == "pub_version" && VER_ImageVersionValid(v.c_str()) == 0) {
        *pWhy = FWPACK_Format("pub_version = %s is not a public version; the device refuses the package with "
                              "\"Invalid img version %s\" (a build-kind letter D, A, T, C, B, R, E or F, two or "
                              "three type characters, a two-character release number, then optional P, L and C "
                              "parts, as in B2121P01)",
                              v.c_str(), v.c_str());
        return false;
    }
    // A board keeps its running inner version in its version file, read as
    // one blank-free word of a short line: an inner version that does not
    // read back whole never matches the one it was installed as.
    if (key == "inner_version" && VersionFileWord(v) != v) {
        std::string word = VersionFileWord(v);
        if (v.find_first_of(" \t") != std::string::npos) {
            *pWhy = FWPACK_Format("inner_version = %s has a blank; the device reads an inner version as one word "
                                  "('%s')",
                                  v.c_str(), word.c_str());
        } else {
            *pWhy = FWPACK_Format("inner_version is %zu characters; the device's version file holds %zu of them",
                                  v.size(), word.size());
        }
        return false;
    }
    return true;
}

bool FWPACK_CheckHeadFieldsGiven(const std::string &pubVersion, std::string *pWhy)
{
    if (pubVersion.empty()) {
        *pWhy = FWPACK_Format("names no pub_version; the device refuses a package without one "
                              "(\"Invalid img version \")");
        return false;
    }
    return true;
}

FWPACK_TOOL_KIND_S FWPACK_ToolKind(const unsigned char *pucHead, size_t len)
{
    // The device (ARM, EABI5, hard-float) and the simulator's x86-64 board.
    const COMM_ELF_ID_S stDevice = {1, 1, 3, 40, 0x05000400u};
    const COMM_ELF_ID_S stX86 = {2, 1, 3, 62, 0};
    FWPACK_TOOL_KIND_S k{"", false};
    char sz[160];
    COMM_ELF_ID_S stId;
    if (len >= 2 && pucHead[0] == '#' && pucHead[1] == '!') {
        k.text = "a \"#!\" script";
        k.bDevice = true;
    } else if (COMM_ElfParse(pucHead, len, &stId) == 0) {
        COMM_ElfDescribe(stId, sz, sizeof(sz));
        k.text = sz;
        k.bDevice = COMM_ElfFits(stId, stDevice);
        if (!k.bDevice) {
            k.text += COMM_ElfFits(stId, stX86) ? ": the simulator's x86-64 board starts it, the device does not"
                                                : ": not a program of the device; the device will not start it";
        }
    } else {
        COMM_ProgramRunsHere(pucHead, len, sz, sizeof(sz));
        k.text = std::string("not an executable: ") + sz + "; the device will not start it";
    }
    return k;
}
