/*
 * Turns a text manifest into a checked FWPACK_MANIFEST_S, stopping at the first fault with a
 * message. FWPACK_ReadManifest trims each line, splits it at the first '=' and sends the value by
 * its key to a text field, a number, a list or ParseImage. Text fields also pass through
 * FWPACK_CheckHeadField, which may rewrite them. Checks that need the whole manifest, such as the
 * table size against the highest image index, wait until the last line is read, so lines may come
 * in any order. After a failure the structure may be partly filled.
 */
#include "manifest.h"
#include "manifest_check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "fwpack.h"
#include "format/package_format.h"

namespace {

// '\r' counts as blank so that a manifest with CRLF line ends reads like one with LF. A line of
// blanks alone gives "".
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParseNumber(const std::string &text, uint32_t *pul)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    // Base 0 above lets "0x10" mean 16 and "010" mean 8. The '-' test is needed because strtoull
    // accepts a minus sign and negates in unsigned arithmetic, so "-18446744073709551615" would
    // come out as 1. The *end test refuses trailing text such as "12k", and *pul is written only
    // once every test has passed.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-') {
        return false;
    }
    *pul = (uint32_t)v;
    return true;
}

// Keeps the trailing slash so that a file name can be appended directly: "cfg/a.txt" gives "cfg/".
// A path without a slash gives "", which leaves relative names as they are.
std::string Folder(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string BaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "image N = PATH [name=NAME] [flash=OFFSET]"
bool ParseImage(const std::string &key, const std::string &value, const std::string &folder, int line,
                FWPACK_MANIFEST_S *pst)
{
    uint32_t index = 0;
    // The caller has made sure that key starts with "image", so substr(5) cannot throw. "image 4"
    // leaves "4" after trimming; a bare "image" leaves "", which ParseNumber refuses.
    if (!ParseNumber(Trim(key.substr(5)), &index)) {
        FWPACK_ManifestError(*pst, line, "'%s' needs a table index, as in 'image 4 = program.img'", key.c_str());
        return false;
    }
    FWPACK_IMAGE_S img;
    size_t pos = 0;
    std::vector<std::string> words;
    // Runs of blanks produce empty words, which are dropped. There is no quoting, so neither a
    // path nor a name can contain a blank.
    while (pos < value.size()) {
        size_t sp = value.find_first_of(" \t", pos);
        std::string w = value.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
        if (!w.empty()) {
            words.push_back(w);
        }
        if (sp == std::string::npos) {
            break;
        }
        pos = sp + 1;
    }
    if (words.empty()) {
        FWPACK_ManifestError(*pst, line, "image %u names no file", index);
        return false;
    }
    img.line = line;
    img.path = (words[0][0] == '/') ? words[0] : folder + words[0];
    // The default has to be set before the options are read, so that a name= option replaces it.
    img.name = BaseName(words[0]);
    for (size_t i = 1; i < words.size(); i++) {
        if (words[i].compare(0, 5, "name=") == 0) {
            img.name = words[i].substr(5);
        } else if (words[i].compare(0, 6, "flash=") == 0) {
            if (!ParseNumber(words[i].substr(6), &img.flashOffset)) {
                FWPACK_ManifestError(*pst, line, "bad flash offset '%s'", words[i].c_str());
                return false;
            }
        } else {
            FWPACK_ManifestError(*pst, line, "unknown image option '%s'", words[i].c_str());
            return false;
        }
    }
    if (img.name.size() > 127) {
        FWPACK_ManifestError(*pst, line, "image name '%s' is longer than the table's 127 characters (%zu)",
                             img.name.c_str(), img.name.size());
        return false;
    }
    if (index >= FWPACK_MAX_ENTRIES) {
        FWPACK_ManifestError(*pst, line, "image index %u is beyond the largest table fwpack makes (%u entries)",
                             index, FWPACK_MAX_ENTRIES);
        return false;
    }
    // Duplicates are looked for by the parsed number, so "image 4" and "image 0x4" collide. The
    // test must come before the assignment below, which would silently replace the earlier image.
    if (pst->images.count(index) != 0) {
        FWPACK_ManifestError(*pst, line, "table index %u given twice (first on line %d)", index,
                             pst->images[index].line);
        return false;
    }
    pst->images[index] = img;
    return true;
}

}  // namespace

int FWPACK_ManifestError(const FWPACK_MANIFEST_S &stManifest, int line, const char *fmt, ...)
{
    // Messages longer than 1023 characters are cut here. The finished text is then passed on as a
    // %s argument, so a '%' copied from the manifest is not taken as a format.
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    if (line > 0) {
        return FWPACK_Error("%s:%d: %s", stManifest.path.c_str(), line, msg);
    }
    return FWPACK_Error("%s: %s", stManifest.path.c_str(), msg);
}

bool FWPACK_ReadManifest(const std::string &path, FWPACK_MANIFEST_S *pst)
{
    std::ifstream in(path);
    if (!in) {
        FWPACK_Error("cannot open manifest '%s': %s", path.c_str(), strerror(errno));
        return false;
    }
    const std::string folder = Folder(path);
    pst->path = path;
    // Each key maps to the member of *pst that receives its value, so a further plain text or
    // number key needs only an entry here or in the next map.
    std::map<std::string, std::string *> texts = {
        {"inner_version", &pst->innerVersion}, {"field1", &pst->field1},
        {"pub_version", &pst->pubVersion},     {"field4", &pst->field4},
        {"encrypt", &pst->encryptFlag},
    };
    std::map<std::string, uint32_t *> numbers = {
        {"entries", &pst->entries},
        {"boot_index", &pst->bootIndex},
        {"kernel_index", &pst->kernelIndex},
        {"app_index", &pst->appIndex},
        {"profile", &pst->profile},
    };
    // A key given twice would leave one of its values unused without a
    // word; only board and image lines make lists.
    std::map<std::string, int> firstLine;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        line++;
        std::string t = Trim(text);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            FWPACK_ManifestError(*pst, line, "expected 'key = value', found '%s'", t.c_str());
            return false;
        }
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        // For boards the value is part of the duplicate key: "board = A" and "board = B" may both
        // appear, but a second "board = A" is refused.
        std::string once = (key == "board") ? key + " = " + value : key;
        // Image lines are exempt because the same slot can be spelled in several ways; ParseImage
        // compares the indexes instead.
        if (key.compare(0, 5, "image") != 0 && firstLine.count(once) != 0) {
            FWPACK_ManifestError(*pst, line, "%s given twice (first on line %d)", once.c_str(), firstLine[once]);
            return false;
        }
        firstLine.emplace(once, line);
        if (texts.count(key) != 0) {
            // '$' ends a field in the package head, so a value containing one would shift every
            // field after it.
            if (value.find('$') != std::string::npos) {
                FWPACK_ManifestError(*pst, line, "%s must not contain '$'", key.c_str());
                return false;
            }
            std::string why;
            // The check may change value, for example "eci" to "ECI", so the field is stored only
            // afterwards.
            if (!FWPACK_CheckHeadField(key, &value, &why)) {
                FWPACK_ManifestError(*pst, line, "%s", why.c_str());
                return false;
            }
            *texts[key] = value;
        } else if (numbers.count(key) != 0) {
            if (!ParseNumber(value, numbers[key])) {
                FWPACK_ManifestError(*pst, line, "%s needs a number, not '%s'", key.c_str(), value.c_str());
                return false;
            }
            if (key == "profile") {
                pst->profileLine = line;
            }
            if (key == "entries") {
                // ParseImage holds indexes to the same limit, so the table size derived after the
                // loop, highest + 1, also stays within FWPACK_MAX_ENTRIES.
                if (pst->entries > FWPACK_MAX_ENTRIES) {
                    FWPACK_ManifestError(*pst, line, "entries = %u: fwpack makes tables of at most %u entries",
                                         pst->entries, FWPACK_MAX_ENTRIES);
                    return false;
                }
                pst->entriesLine = line;
            }
        } else if (key == "board") {
            if (value.empty() || value.find('$') != std::string::npos) {
                FWPACK_ManifestError(*pst, line, "a board name is not empty and has no '$'");
                return false;
            }
            pst->boards.push_back(value);
        } else if (key == "sign_key") {
            if (value.empty()) {
                FWPACK_ManifestError(*pst, line, "sign_key names no file");
                return false;
            }
            // Like image files, a relative key path starts at the manifest's folder, not at the
            // working directory.
            pst->signKey = (value[0] == '/') ? value : folder + value;
            pst->signKeyLine = line;
        } else if (key == "kernel_format") {
            if (value != "raw" && value != "uimage") {
                FWPACK_ManifestError(*pst, line, "kernel_format = %s: fwpack knows uimage (the default: a legacy "
                                     "uImage or a FIT image, checked) and raw (packed as it is)", value.c_str());
                return false;
            }
            pst->kernelFormat = value;
            pst->kernelFormatLine = line;
        } else if (key.compare(0, 5, "image") == 0) {
            // Catches "image4" and "images" with a hint about the space. A bare "image" passes and
            // fails in ParseImage for want of an index.
            if (key.size() > 5 && key[5] != ' ' && key[5] != '\t') {
                FWPACK_ManifestError(*pst, line, "unknown key '%s' (a sub-image is 'image N = FILE', with a space "
                                                 "before the slot number)", key.c_str());
                return false;
            }
            if (!ParseImage(key, value, folder, line, pst)) {
                return false;
            }
        } else {
            FWPACK_ManifestError(*pst, line, "unknown key '%s'", key.c_str());
            return false;
        }
    }
    if (pst->images.empty()) {
        FWPACK_ManifestError(*pst, 0, "names no image (image N = FILE)");
        return false;
    }
    // The map is ordered by index, so its last element holds the highest one. The check for no
    // images above must come first, as rbegin() on an empty map has nothing to read.
    uint32_t highest = pst->images.rbegin()->first;
    // Images 0, 3 and 4 with no entries line give a table of 5. With entries = 4 the valid indexes
    // are 0 to 3, so image 4 is refused.
    if (pst->entries == 0) {
        pst->entries = highest + 1;
    } else if (highest >= pst->entries) {
        FWPACK_ManifestError(*pst, pst->images.rbegin()->second.line,
                             "image index %u is beyond the table of %u entries (entries on line %d)", highest,
                             pst->entries, pst->entriesLine);
        return false;
    }
    if (pst->boards.empty()) {
        FWPACK_ManifestError(*pst, 0, "names no board (board = TYPE)");
        return false;
    }
    std::string why;
    if (!FWPACK_CheckHeadFieldsGiven(pst->pubVersion, &why)) {
        FWPACK_ManifestError(*pst, 0, "%s", why.c_str());
        return false;
    }
    return true;
}
