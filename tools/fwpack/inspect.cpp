// fwpack inspect: prints a package and checks its CRC and signature, as
// text for people or as one JSON object for pipelines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/elf_check.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "board.h"
#include "cli.h"
#include "fwpack.h"
#include "image_check.h"
#include "manifest_check.h"
#include "package.h"
#include "signer.h"

namespace {

// PrintText calls this after each section, so a failed check shows right below the lines it
// concerns. The slot narrows the choice for entry problems only; those of other parts are printed
// whatever slot they carry.
void PrintProblems(const FWPACK_PACKAGE_S &pkg, FWPACK_PART_E part, uint32_t slot = 0)
{
    for (const FWPACK_PROBLEM_S &p : pkg.problems) {
        if (p.enPart == part && (part != FWPACK_PART_ENTRY || p.ulSlot == slot)) {
            printf("FAIL       %s\n", p.text.c_str());
        }
    }
}

// The package's own update tool: the slot after the application that holds
// it, and whether the table fills that slot. Unknown without a whole table.
struct TOOL_S {
    // When false, the other members prove nothing about the package: the text then has no tool
    // line and the JSON has "tool": null.
    bool bKnown;
    uint64_t ullSlot;
    // Set as soon as the slot has an entry with a length, even if its bytes lie outside the file
    // or cannot be read.
    bool bPresent;
    bool bKind;               // kind read from the tool's first bytes
    FWPACK_TOOL_KIND_S kind;
    bool bNote = false;       // it carries a board note
    // Holds the note's values only while bNote is true.
    COMM_BOARD_KEYS_S keys = {0, 0};
};

TOOL_S FindTool(const FWPACK_PACKAGE_S &pkg, const FWPACK_CRYPT_SLOTS_S &slots)
{
    // The slot number is widened before the addition, so one near the 32-bit limit cannot wrap
    // round to a low slot. An application in slot 3 puts the tool in slot 7.
    TOOL_S t{pkg.bFrontComplete && pkg.bTableOk && pkg.bTableRead,
             (uint64_t)slots.ulApp + FWPACK_TOOL_AFTER_APP, false, false, {"", false}};
    for (const FWPACK_ENTRY_S &e : pkg.entries) {
        // A table entry of length zero counts as an empty slot, the same as no entry at all.
        if (e.ulSlot != t.ullSlot || e.st.FileLength == 0) {
            continue;
        }
        t.bPresent = true;
        // The tool is there by the table, but its bytes cannot be read from this file, so kind and
        // note stay unknown.
        if (!e.bInside) {
            continue;
        }
        unsigned char aucHead[COMM_ELF_HEAD_LEN];
        // A tool shorter than the ELF head is read to its own end only; otherwise the read would
        // take in bytes of whatever follows it.
        size_t want = std::min<size_t>(e.st.FileLength, sizeof(aucHead));
        FdGuard fd(open(pkg.path.c_str(), O_RDONLY | O_CLOEXEC));
        // A failed open or a short read adds no problem to the package. It leaves bKind false,
        // which the text shows by leaving the tool line out and the JSON by a null kind.
        if (fd.Ok() && COMM_PreadFull(fd.Get(), aucHead, want, e.st.FileOffset) == (ssize_t)want) {
            t.kind = FWPACK_ToolKind(aucHead, want);
            t.bKind = true;
        }
        // Looked up apart from the kind, over the tool's whole range in the package, because the
        // note need not lie in the head bytes read above. FWPACK_Inspect may take the board
        // profile from it.
        t.bNote = fd.Ok() && COMM_ElfBoardNoteFd(fd.Get(), e.st.FileOffset, e.st.FileLength, &t.keys) == 0;
    }
    return t;
}

void PrintText(const FWPACK_PACKAGE_S &pkg, const TOOL_S &tool)
{
    printf("package    %s (%lld bytes)\n", pkg.path.c_str(), (long long)pkg.llSize);
    PrintProblems(pkg, FWPACK_PART_FRONT);
    printf("head       \"%s\"\n", FWPACK_EscapedText(pkg.head).c_str());
    PrintProblems(pkg, FWPACK_PART_HEAD);
    static const char *const s_apszNames[] = {"InnerVersion", "(not used)", "PubVersion",
                                              "Crc",          "(key text)", "EncryptFlag"};
    // Both bounds are needed: a damaged head can have fewer than six fields, and further ones have
    // no name in the table. The JSON form lists all of them.
    for (size_t i = 0; i < pkg.fields.size() && i < 6; i++) {
        printf("  %zu %-12s %s\n", i, s_apszNames[i], FWPACK_EscapedText(pkg.fields[i]).c_str());
    }
    PrintProblems(pkg, FWPACK_PART_FIELDS);
    printf("boards    ");
    for (const auto &b : pkg.boards) {
        printf(" %s", FWPACK_EscapedText(b).c_str());
    }
    printf("\n");
    PrintProblems(pkg, FWPACK_PART_BOARDS);
    // An incomplete front gives no entry count to print, so the table and tool sections are left
    // out.
    if (pkg.bFrontComplete) {
        printf("table      %u entries\n", pkg.ulCount);
        if (pkg.bTableOk) {
            printf("  idx name                             length     offset      flash\n");
            for (const FWPACK_ENTRY_S &e : pkg.entries) {
                printf("  %3u %-28s %10u 0x%08x 0x%08x\n", e.ulSlot, e.st.FileName, e.st.FileLength,
                       e.st.FileOffset, e.st.FlashOffset);
                PrintProblems(pkg, FWPACK_PART_ENTRY, e.ulSlot);
            }
        }
        PrintProblems(pkg, FWPACK_PART_TABLE);
        // An empty slot gets the notice and a tool whose first bytes were read gets its kind. A
        // tool that is present but was not read gets no line here.
        if (tool.bKnown && !tool.bPresent) {
            printf("tool       %s (slot %llu is empty)\n", FWPACK_NO_TOOL, (unsigned long long)tool.ullSlot);
        } else if (tool.bKnown && tool.bKind) {
            // The string made by FWPACK_Format lives until the whole printf call is done, so its
            // c_str() may be passed on directly.
            printf("tool       slot %llu: %s%s\n", (unsigned long long)tool.ullSlot, tool.kind.text.c_str(),
                   tool.bNote ? FWPACK_Format("; board profile %u, layout %u", tool.keys.ulProfile,
                                              tool.keys.ulLayout).c_str()
                              : "");
        }
    }
    if (pkg.bCrcComputed) {
        // The values are compared only when the head held a valid CRC, so a leftover number in
        // ulHeadCrc cannot count as a match. A mismatch leaves this line without a remark.
        bool match = pkg.bHeadCrcValid && pkg.ulCrc == pkg.ulHeadCrc;
        printf("crc        %u (0x%08x) from offset 4096%s\n", pkg.ulCrc, pkg.ulCrc, match ? ": matches the head" : "");
    }
    PrintProblems(pkg, FWPACK_PART_CRC);
    // Without a key the two signatures are reported as not checked, which is neither good nor a
    // failure.
    if (pkg.pubKey.empty()) {
        printf("signature  %s, not checked (no public key given)\n", pkg.bSigPresent ? "present" : "none");
        printf("ordered    not checked (no public key given)\n");
    } else {
        // Only the good verdict is worded here; for the others, the lines come from the problems
        // recorded for that part.
        if (pkg.iSigVerdict == FWPACK_SIG_GOOD) {
            printf("signature  good (key %s)\n", pkg.pubKey.c_str());
        }
        PrintProblems(pkg, FWPACK_PART_SIGNATURE);
        if (pkg.iOrderedVerdict == FWPACK_SIG_GOOD) {
            printf("ordered    good (key %s): every chunk in its place\n", pkg.pubKey.c_str());
        }
        PrintProblems(pkg, FWPACK_PART_ORDERED);
    }
    // The count includes images that do not fit their partition, because BoardShares adds those
    // problems before PrintText runs.
    if (!pkg.Ok()) {
        printf("%zu check(s) failed\n", pkg.problems.size());
    }
}

// JSON string: quotes, backslash and every byte outside printable ASCII
// escaped as \u00XX (one code point per byte), so any table name gives
// valid JSON.
std::string Str(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

const char *Bool(bool b)
{
    return b ? "true" : "false";
}

std::string Num(uint64_t v)
{
    return std::to_string(v);
}

// A head with too few fields gives a bare null, which a reader can tell from a field that is there
// but empty, written as "".
std::string Field(const FWPACK_PACKAGE_S &pkg, size_t i)
{
    return i < pkg.fields.size() ? Str(pkg.fields[i]) : "null";
}

// These words are output that pipelines may match on, so changing one changes the JSON format.
// Problems of the head text and of its fields share the name "head".
const char *PartName(FWPACK_PART_E part)
{
    switch (part) {
    case FWPACK_PART_FRONT: return "size";
    case FWPACK_PART_HEAD:
    case FWPACK_PART_FIELDS: return "head";
    case FWPACK_PART_BOARDS: return "boards";
    case FWPACK_PART_TABLE: return "table";
    case FWPACK_PART_ENTRY: return "entry";
    case FWPACK_PART_CRC: return "crc";
    case FWPACK_PART_SIGNATURE: return "signature";
    case FWPACK_PART_ORDERED: return "ordered";
    }
    return "";
}

const char *Verdict(const FWPACK_PACKAGE_S &pkg, int iVerdict)
{
    // The missing key is tested first, so "not-checked" wins whatever number the verdict holds.
    if (pkg.pubKey.empty()) {
        return "not-checked";
    }
    switch (iVerdict) {
    case FWPACK_SIG_GOOD: return "good";
    case FWPACK_SIG_NONE: return "none";
    case FWPACK_SIG_WRONG_KEY: return "wrong-key";
    case FWPACK_SIG_MISMATCH: return "mismatch";
    case FWPACK_SIG_NO_ROOM: return "no-room";
    default: return "error";
    }
}

// Gives a quoted lower-case string, two digits per byte, so the bytes 0x0a 0xff become "0aff" in
// quotes. Callers write null themselves when there is no digest.
std::string Hex(const unsigned char *p, size_t len)
{
    std::string s = "\"";
    for (size_t i = 0; i < len; i++) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", p[i]);
        s += hex;
    }
    return s + "\"";
}

// Builds the whole object in one string and writes it at the end. The board argument is a finished
// member with its own trailing comma and newline, since it is pasted between "signature" and
// "problems"; leaving them off would break the JSON.
void PrintJson(const FWPACK_PACKAGE_S &pkg, const TOOL_S &tool, const std::string &board)
{
    std::string j = "{\n";
    j += "  \"package\": " + Str(pkg.path) + ",\n";
    j += "  \"size\": " + Num((uint64_t)pkg.llSize) + ",\n";
    j += std::string("  \"ok\": ") + Bool(pkg.Ok()) + ",\n";
    j += "  \"head\": {\n";
    j += "    \"text\": " + Str(pkg.head) + ",\n";
    j += "    \"fields\": [";
    for (size_t i = 0; i < pkg.fields.size(); i++) {
        j += (i ? ", " : "") + Str(pkg.fields[i]);
    }
    j += "],\n";
    j += "    \"inner_version\": " + Field(pkg, 0) + ",\n";
    j += "    \"field1\": " + Field(pkg, 1) + ",\n";
    j += "    \"pub_version\": " + Field(pkg, 2) + ",\n";
    j += "    \"crc\": " + Field(pkg, 3) + ",\n";
    j += "    \"field4\": " + Field(pkg, 4) + ",\n";
    j += "    \"encrypt\": " + Field(pkg, 5) + ",\n";
    j += std::string("    \"encrypted\": ") + Bool(pkg.bEncrypted) + "\n";
    j += "  },\n";
    j += "  \"boards\": [";
    for (size_t i = 0; i < pkg.boards.size(); i++) {
        j += (i ? ", " : "") + Str(pkg.boards[i]);
    }
    j += "],\n";
    j += "  \"table\": {\n";
    // null keeps a count that was not read apart from a table with 0 entries.
    j += "    \"count\": " + (pkg.bFrontComplete ? Num(pkg.ulCount) : std::string("null")) + ",\n";
    j += std::string("    \"fits\": ") + Bool(pkg.bTableOk) + ",\n";
    j += "    \"entries\": [";
    for (size_t i = 0; i < pkg.entries.size(); i++) {
        const FWPACK_ENTRY_S &e = pkg.entries[i];
        // The first piece is made a std::string because + cannot join two string literals. The
        // comma goes before every entry but the first, so none is left trailing.
        j += std::string(i ? "," : "") + "\n      {\"slot\": " + Num(e.ulSlot) + ", \"name\": " + Str(e.st.FileName) +
             ", \"length\": " + Num(e.st.FileLength) + ", \"offset\": " + Num(e.st.FileOffset) +
             ", \"flash_offset\": " + Num(e.st.FlashOffset) + ", \"encrypted\": " + Bool(e.bEncrypted) +
             ", \"inside\": " + Bool(e.bInside) + "}";
    }
    j += pkg.entries.empty() ? "]," : "\n    ],";
    if (tool.bKnown) {
        // The note is filled only for an absent tool. Kind and device_starts hang on bKind,
        // profile and layout on bNote, so one pair can be null while the other has values.
        j += "\n    \"tool\": {\"slot\": " + Num(tool.ullSlot) + ", \"present\": " + Bool(tool.bPresent) +
             ", \"note\": " + (tool.bPresent ? std::string("null") : Str(FWPACK_NO_TOOL)) +
             ", \"kind\": " + (tool.bKind ? Str(tool.kind.text) : std::string("null")) +
             ", \"device_starts\": " + (tool.bKind ? Bool(tool.kind.bDevice) : "null") +
             ", \"profile\": " + (tool.bNote ? Num(tool.keys.ulProfile) : std::string("null")) +
             ", \"layout\": " + (tool.bNote ? Num(tool.keys.ulLayout) : std::string("null")) + "}\n";
    } else {
        j += "\n    \"tool\": null\n";
    }
    j += "  },\n";
    // Here "ok" is false also when a value is missing, unlike the signature's "ok", which is null
    // when no key was given to check with.
    j += "  \"crc\": {\"stored\": " + (pkg.bHeadCrcValid ? Num(pkg.ulHeadCrc) : std::string("null")) +
         ", \"computed\": " + (pkg.bCrcComputed ? Num(pkg.ulCrc) : std::string("null")) +
         ", \"ok\": " + Bool(pkg.bCrcComputed && pkg.bHeadCrcValid && pkg.ulCrc == pkg.ulHeadCrc) + "},\n";
    j += "  \"digest\": " + (pkg.bDigestComputed ? Hex(pkg.aucDigest, PKG_DIGEST_LEN) : "null") + ",\n";
    j += std::string("  \"signature\": {\"present\": ") + Bool(pkg.bSigPresent) +
         ", \"checked\": " + Bool(!pkg.pubKey.empty()) +
         ", \"key\": " + (pkg.pubKey.empty() ? std::string("null") : Str(pkg.pubKey)) +
         ", \"verdict\": \"" + Verdict(pkg, pkg.iSigVerdict) + "\"" +
         ", \"ok\": " + (pkg.pubKey.empty() ? "null" : Bool(pkg.iSigVerdict == FWPACK_SIG_GOOD)) + "},\n";
    j += board;
    j += "  \"problems\": [";
    for (size_t i = 0; i < pkg.problems.size(); i++) {
        const FWPACK_PROBLEM_S &p = pkg.problems[i];
        j += std::string(i ? "," : "") + "\n    {\"part\": \"" + PartName(p.enPart) + "\"" +
             (p.enPart == FWPACK_PART_ENTRY ? ", \"slot\": " + Num(p.ulSlot) : std::string()) +
             ", \"text\": " + Str(p.text) + "}";
    }
    j += pkg.problems.empty() ? "]," : "\n  ],";
    // Both digests depend on the same flag, so they are given together or are both null.
    j += "\n  \"ordered_digest\": " + (pkg.bDigestComputed ? Hex(pkg.aucOrdered, PKG_DIGEST_LEN) : "null") + ",\n";
    j += std::string("  \"ordered_signature\": {\"checked\": ") + Bool(!pkg.pubKey.empty()) +
         ", \"key\": " + (pkg.pubKey.empty() ? std::string("null") : Str(pkg.pubKey)) +
         ", \"verdict\": \"" + Verdict(pkg, pkg.iOrderedVerdict) + "\"" +
         ", \"ok\": " + (pkg.pubKey.empty() ? "null" : Bool(pkg.iOrderedVerdict == FWPACK_SIG_GOOD)) + "}\n";
    j += "}\n";
    fputs(j.c_str(), stdout);
}

}  // namespace

// Each image's share of its partition on the board of --profile; an
// image that does not fit is a failed check.
std::vector<FWPACK_SHARE_S> BoardShares(FWPACK_PACKAGE_S *pPkg, uint32_t ulProfile)
{
    // Puts the entries back into an array whose index is the slot number. Slots without an entry
    // stay all zero, which means length 0.
    std::vector<FILE_STRUCT_S> table(pPkg->ulCount);
    for (FILE_STRUCT_S &st : table) {
        memset(&st, 0, sizeof(st));
    }
    for (const FWPACK_ENTRY_S &e : pPkg->entries) {
        // An entry numbered beyond the count is passed over rather than written outside the array.
        if (e.ulSlot < table.size()) {
            table[e.ulSlot] = e.st;
        }
    }
    std::vector<FWPACK_SHARE_S> shares = FWPACK_BoardShares(ulProfile, table.data(), (uint32_t)table.size());
    for (const FWPACK_SHARE_S &st : shares) {
        if (!st.bFits) {
            // Filed under the table part, so the text output shows it below the table. This
            // changes the package's result, so it has to happen before anything is printed.
            pPkg->problems.push_back({FWPACK_PART_TABLE, st.ulSlot,
                                      FWPACK_Format("image %u '%s' is %u bytes: it cannot go to %s on profile %u: %s",
                                                    st.ulSlot, st.name.c_str(), st.ulLength, st.device.c_str(),
                                                    ulProfile, st.why.c_str())});
        }
    }
    return shares;
}

// Returns one member ending in a comma and newline, in the shape PrintJson pastes in; the "board":
// null text in FWPACK_Inspect ends the same way.
std::string BoardJson(uint32_t ulProfile, const std::vector<FWPACK_SHARE_S> &shares)
{
    std::string j = "  \"board\": {\"profile\": " + Num(ulProfile) + ", \"storage\": " +
                    Str(FWPACK_StorageName(ulProfile)) + ", \"images\": [";
    for (size_t i = 0; i < shares.size(); i++) {
        const FWPACK_SHARE_S &st = shares[i];
        // The share is image length over partition size to four decimals: 3145728 bytes in a
        // partition of 4194304 give 0.7500. A partition size of 0 gives 0.0000 instead of a
        // division by zero.
        j += std::string(i ? "," : "") + "\n    {\"slot\": " + Num(st.ulSlot) + ", \"name\": " + Str(st.name) +
             ", \"partition\": " + Str(st.partition) + ", \"device\": " + Str(st.device) +
             ", \"length\": " + Num(st.ulLength) + ", \"flash_offset\": " + Num(st.ulFlashOffset) +
             ", \"partition_offset\": " + Num(st.ullOffset) + ", \"partition_size\": " + Num(st.ullSize) +
             ", \"share\": " + FWPACK_Format("%.4f", st.ullSize ? (double)st.ulLength / (double)st.ullSize : 0.0) +
             ", \"fits\": " + Bool(st.bFits) + ", \"why\": " + (st.bFits ? std::string("null") : Str(st.why)) +
             "}";
    }
    j += shares.empty() ? "]},\n" : "\n  ]},\n";
    return j;
}

// Bad arguments end with the usage status, and an unreadable key or package with the fail status,
// in both cases without a report. Once the package has been read and the options hold, the report
// is printed in full, even if checks failed.
int FWPACK_Inspect(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("inspect", argc, argv,
                              {{"-k", "--pub", true}, {"--json", nullptr, false}, {"--crypt-slots", nullptr, true},
                               {"--profile", nullptr, true}},
                              &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("inspect");
        return 0;
    }
    if (args.operands.size() != 1) {
        return FWPACK_UsageError("inspect");
    }
    FWPACK_CRYPT_SLOTS_S slots;
    if (args.Has("--crypt-slots") && !FWPACK_ParseCryptSlots(args.Get("--crypt-slots"), &slots)) {
        fprintf(stderr, "fwpack inspect: --crypt-slots needs three slot numbers, as in 0,3,4\n");
        return FWPACK_EXIT_USAGE;
    }
    const char *pszKey = args.Has("-k") ? args.Get("-k").c_str() : nullptr;
    // Tested before the package is read, so an unreadable key ends the command instead of turning
    // up as a signature verdict.
    if (pszKey != nullptr && !FWPACK_PubKeyReadable(pszKey)) {
        return FWPACK_EXIT_FAIL;
    }
    FWPACK_PACKAGE_S pkg;
    if (!FWPACK_ReadPackage(args.operands[0].c_str(), pszKey, slots, &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    // From here on 0 means that no board is known.
    uint32_t ulProfile = 0;
    if (args.Has("--profile") && !FWPACK_ProfileOption(args.Get("--profile"), &ulProfile)) {
        fprintf(stderr, "fwpack inspect: --profile needs one of the profiles %s\n", FWPACK_ProfilesText().c_str());
        return FWPACK_EXIT_USAGE;
    }
    TOOL_S tool = FindTool(pkg, slots);
    // Without --profile, the board the package's own tool is built for.
    std::string source = ulProfile != 0 ? "" : "from the tool's board note";
    // An explicit --profile wins over the note. A profile number this program does not know leaves
    // ulProfile at 0, so no board section is made rather than one for a wrong board.
    if (ulProfile == 0 && tool.bNote && FWPACK_KnownProfile(tool.keys.ulProfile)) {
        ulProfile = tool.keys.ulProfile;
    }
    std::vector<FWPACK_SHARE_S> shares;
    // BoardShares sizes its array by the package's entry count, so it runs only when the table was
    // found to fit. Otherwise the board section is still printed, with no images.
    if (ulProfile != 0 && pkg.bTableOk) {
        shares = BoardShares(&pkg, ulProfile);
    }
    if (args.Has("--json")) {
        PrintJson(pkg, tool, ulProfile != 0 ? BoardJson(ulProfile, shares) : std::string("  \"board\": null,\n"));
    } else {
        PrintText(pkg, tool);
        if (ulProfile != 0) {
            FWPACK_PrintShares(ulProfile, source, shares);
        }
    }
    // Read after BoardShares has added its problems. A pipeline thus gets the JSON and a failing
    // status together.
    return pkg.Ok() ? 0 : FWPACK_EXIT_FAIL;
}
