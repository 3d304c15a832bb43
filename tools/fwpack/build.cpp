// fwpack build: lays out, encrypts, checksums and signs a package. The
// output depends on the manifest and the files' contents alone: no time,
// no random bytes, no file-system order, so a build can be repeated bit for
// bit on another machine.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "base/elf_check.h"
#include "base/guard.h"
#include "base/text.h"
#include "board.h"
#include "fwpack.h"
#include "image_check.h"
#include "manifest.h"
#include "manifest_check.h"
#include "outfile.h"
#include "format/package_format.h"
#include "package/crc32.h"
#include "package/digest.h"
#include "package/layout.h"
#include "sampled.h"
#include "signer.h"

namespace {

// Sub-images start on 16-byte borders with PKG_IMAGE_GAP spare bytes after
// each.
const uint64_t IMAGE_ALIGN = 16;
const uint64_t IMAGE_GAP = PKG_IMAGE_GAP;

uint64_t AlignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}

std::string Join(const std::vector<std::string> &v, const char *sep)
{
    std::string s;
    for (size_t i = 0; i < v.size(); i++) {
        s += (i ? sep : "") + v[i];
    }
    return s;
}

// Reads exactly len bytes of an image file into pDest.
bool ReadImage(const FWPACK_MANIFEST_S &man, uint32_t index, const FWPACK_IMAGE_S &img, unsigned char *pDest,
               uint64_t len)
{
    std::ifstream in(img.path, std::ios::binary);
    if (!in) {
        FWPACK_ManifestError(man, img.line, "cannot open image %u file '%s': %s", index, img.path.c_str(),
                             strerror(errno));
        return false;
    }
    in.read(reinterpret_cast<char *>(pDest), (std::streamsize)len);
    if ((uint64_t)in.gcount() != len || in.peek() != std::ifstream::traits_type::eof()) {
        FWPACK_ManifestError(man, img.line, "image %u file '%s' changed size while being read", index,
                             img.path.c_str());
        return false;
    }
    return true;
}

// The board note of the package's tool (slot app_index + 4), read from its
// file: 0 with the keys, 1 when there is no tool or it carries none.
int ToolBoardNote(const FWPACK_MANIFEST_S &stMan, COMM_BOARD_KEYS_S *pstKeys)
{
    auto it = stMan.images.find(stMan.appIndex + FWPACK_TOOL_AFTER_APP);
    if (it == stMan.images.end()) {
        return 1;
    }
    FdGuard fd(open(it->second.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        return 1;
    }
    return COMM_ElfBoardNoteFd(fd.Get(), 0, (uint64_t)st.st_size, pstKeys) == 0 ? 0 : 1;
}

// The board the package is for: --profile, else the manifest's key, else
// the board its own tool was built for (its board note); a key that
// disagrees with the tool is refused, since the device refuses such a tool.
// Then every image the board writes must fit its partition (NOR: lie
// inside its range). FWPACK_EXIT_* or 0; *pulProfile 0 when no board is
// known.
int CheckBoard(const FWPACK_ARGS_S &args, const FWPACK_MANIFEST_S &stMan, const std::vector<FILE_STRUCT_S> &table,
               uint32_t *pulProfile, std::string *pSource)
{
    *pulProfile = 0;
    if (args.Has("--no-board-check")) {
        fprintf(stderr, "fwpack: warning: --no-board-check: the images are not checked against a board\n");
        return 0;
    }
    uint32_t ulProfile = stMan.profile;
    *pSource = FWPACK_Format("from the manifest, line %d", stMan.profileLine);
    if (args.Has("--profile") && !FWPACK_ProfileOption(args.Get("--profile"), &ulProfile)) {
        fprintf(stderr, "fwpack build: --profile needs one of the profiles %s\n", FWPACK_ProfilesText().c_str());
        return FWPACK_EXIT_USAGE;
    }
    if (args.Has("--profile")) {
        *pSource = "from --profile";
    }
    if (ulProfile != 0 && !FWPACK_KnownProfile(ulProfile)) {
        return FWPACK_ManifestError(stMan, stMan.profileLine, "profile = %u: fwpack knows the profiles %s", ulProfile,
                                    FWPACK_ProfilesText().c_str());
    }
    COMM_BOARD_KEYS_S stTool = {0, 0};
    uint32_t ulToolSlot = stMan.appIndex + FWPACK_TOOL_AFTER_APP;
    if (ToolBoardNote(stMan, &stTool) == 0) {
        if (ulProfile != 0 && ulProfile != stTool.ulProfile) {
            const FWPACK_IMAGE_S &img = stMan.images.at(ulToolSlot);
            return FWPACK_ManifestError(stMan, args.Has("--profile") ? img.line : stMan.profileLine,
                                        "%s %u, but image %u '%s' is the update tool of board profile %u (layout "
                                        "%u): the device refuses a tool of another board; pack the tool built "
                                        "with UPDATE_PROFILE_KEY=%u",
                                        args.Has("--profile") ? "--profile" : "profile =", ulProfile, ulToolSlot,
                                        img.name.c_str(), stTool.ulProfile, stTool.ulLayout, ulProfile);
        }
        if (ulProfile == 0 && FWPACK_KnownProfile(stTool.ulProfile)) {
            ulProfile = stTool.ulProfile;
            *pSource = FWPACK_Format("from slot %u's tool", ulToolSlot);
        } else if (ulProfile == 0) {
            fprintf(stderr, "fwpack: warning: slot %u's tool is built for board profile %u, whose partitions fwpack "
                    "does not know (%s): images not checked against a board\n", ulToolSlot, stTool.ulProfile,
                    FWPACK_ProfilesText().c_str());
        }
    }
    if (ulProfile == 0) {
        return 0;
    }
    *pulProfile = ulProfile;
    int rc = 0;
    for (const FWPACK_SHARE_S &st : FWPACK_BoardShares(ulProfile, table.data(), (uint32_t)table.size())) {
        if (!st.bFits) {
            auto it = stMan.images.find(st.ulSlot);
            rc = FWPACK_ManifestError(stMan, (it != stMan.images.end()) ? it->second.line : 0,
                                      "image %u '%s' is %u bytes: it cannot go to %s on profile %u (%s): %s",
                                      st.ulSlot, st.name.c_str(), st.ulLength, st.device.c_str(), ulProfile,
                                      FWPACK_StorageName(ulProfile), st.why.c_str());
        }
    }
    return rc;
}

// The kernel slot holds what the boot loader boots, unless the manifest
// says kernel_format = raw. false after the message.
bool CheckKernel(const FWPACK_MANIFEST_S &stMan, const std::vector<FILE_STRUCT_S> &table,
                 const std::vector<unsigned char> &data)
{
    auto it = stMan.images.find(stMan.kernelIndex);
    if (it == stMan.images.end() || stMan.kernelFormat == "raw") {
        return true;
    }
    const FILE_STRUCT_S &e = table[it->first];
    std::string kind, why;
    if (!FWPACK_CheckKernel(&data[e.FileOffset], e.FileLength, &kind, &why)) {
        FWPACK_ManifestError(stMan, it->second.line,
                             "image %u '%s' (kernel_index %u) is not a kernel the boot loader boots: %s "
                             "(kernel_format = raw packs it unchecked)",
                             it->first, e.FileName, stMan.kernelIndex, why.c_str());
        return false;
    }
    printf("slot %u (kernel): %s\n", it->first, kind.c_str());
    return true;
}

}  // namespace

int FWPACK_Build(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("build", argc, argv, {{"--unsigned", nullptr, false}, {"--profile", nullptr, true}, {"--no-board-check", nullptr, false}},
                              &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("build");
        return 0;
    }
    if (args.operands.size() != 2) {
        return FWPACK_UsageError("build");
    }
    const std::string &outPath = args.operands[1];
    FWPACK_MANIFEST_S stMan;
    if (!FWPACK_ReadManifest(args.operands[0], &stMan)) {
        return FWPACK_EXIT_FAIL;
    }
    const bool bSign = !stMan.signKey.empty() && !args.Has("--unsigned");
    std::string compat = Join(stMan.boards, "$");
    if (compat.size() > PKG_COMPAT_LEN - 1) {
        return FWPACK_ManifestError(stMan, 0, "board list is %u characters; at most %u fit", (unsigned)compat.size(),
                                    (unsigned)PKG_COMPAT_LEN - 1);
    }
    // Nothing this build reads is written over: the manifest, each image
    // and the signing key (kept even when --unsigned leaves it unread).
    FwpackInputs inputs;
    inputs.Add(args.operands[0], "manifest");
    for (const auto &it : stMan.images) {
        inputs.Add(it.second.path, "image " + std::to_string(it.first) + " file");
    }
    if (!stMan.signKey.empty()) {
        inputs.Add(stMan.signKey, "signing key");
    }
    if (!inputs.MayWrite(outPath)) {
        return FWPACK_EXIT_FAIL;
    }
    FwpackSigner signer;
    if (bSign && access(stMan.signKey.c_str(), R_OK) != 0) {
        return FWPACK_ManifestError(stMan, stMan.signKeyLine, "cannot open signing key '%s': %s",
                                    stMan.signKey.c_str(), strerror(errno));
    }
    std::string why;
    if (bSign && !signer.Load(stMan.signKey, &why)) {
        return FWPACK_ManifestError(stMan, stMan.signKeyLine, "sign_key: %s", why.c_str());
    }

    // Place every image by its size before reading any, so a missing or
    // oversized file is reported before memory is spent on the others.
    std::vector<FILE_STRUCT_S> table(stMan.entries);
    memset(table.data(), 0, table.size() * sizeof(FILE_STRUCT_S));
    uint64_t cursor = AlignUp(PKG_TABLE_OFFSET + (uint64_t)stMan.entries * PKG_ENTRY_LEN, IMAGE_ALIGN);
    if (cursor < PKG_CRC_OFFSET) {
        cursor = PKG_CRC_OFFSET;
    }
    for (auto &it : stMan.images) {
        struct stat st;
        if (stat(it.second.path.c_str(), &st) != 0) {
            return FWPACK_ManifestError(stMan, it.second.line, "cannot open image %u file '%s': %s", it.first,
                                        it.second.path.c_str(), strerror(errno));
        }
        if (!S_ISREG(st.st_mode)) {
            return FWPACK_ManifestError(stMan, it.second.line, "image %u file '%s' is not a regular file", it.first,
                                        it.second.path.c_str());
        }
        uint64_t at = AlignUp(cursor, IMAGE_ALIGN);
        uint64_t len = (uint64_t)st.st_size;
        // The table has no place for an empty image: the device would take
        // the slot as not carried.
        if (len == 0) {
            return FWPACK_ManifestError(stMan, it.second.line, "image %u file '%s' is empty", it.first,
                                        it.second.path.c_str());
        }
        if (len > 0xFFFFFFFFull || at + len + IMAGE_GAP > 0xFFFFFFFFull) {
            return FWPACK_ManifestError(stMan, it.second.line,
                                        "image %u file '%s' (%llu bytes) does not fit: sub-image lengths and "
                                        "offsets are 32-bit, the package would end past 4 GiB",
                                        it.first, it.second.path.c_str(), (unsigned long long)len);
        }
        FILE_STRUCT_S &e = table[it.first];
        COMM_StrCopy(e.FileName, sizeof(e.FileName), it.second.name.c_str());
        e.FileLength = (uint32_t)len;
        e.FileOffset = (uint32_t)at;
        e.FlashOffset = it.second.flashOffset;
        cursor = at + len + IMAGE_GAP;
    }

    uint32_t ulProfile = 0;
    std::string profileSource;
    rc = CheckBoard(args, stMan, table, &ulProfile, &profileSource);
    if (rc != 0) {
        return rc;
    }

    // The package is laid out in memory: on a 32-bit host one near 4 GiB
    // does not fit, and its size must not wrap.
    if (cursor > SIZE_MAX / 2) {
        return FWPACK_Error("a package of %llu bytes does not fit in this host's memory",
                            (unsigned long long)cursor);
    }
    std::vector<unsigned char> data(cursor, 0);
    memcpy(&data[PKG_COMPAT_OFFSET], compat.data(), compat.size());
    COMM_PutLe32(&data[PKG_COUNT_OFFSET], stMan.entries);
    for (uint32_t i = 0; i < stMan.entries; i++) {
        PKG_PutEntry(&data[PKG_TABLE_OFFSET + (size_t)i * PKG_ENTRY_LEN], &table[i]);
    }
    for (auto &it : stMan.images) {
        const FILE_STRUCT_S &e = table[it.first];
        if (!ReadImage(stMan, it.first, it.second, &data[e.FileOffset], e.FileLength)) {
            return FWPACK_EXIT_FAIL;
        }
    }
    if (!CheckKernel(stMan, table, data)) {
        return FWPACK_EXIT_FAIL;
    }

    if (stMan.encryptFlag == PKG_ENCRYPT_FLAG) {
        unsigned char aucRecord[64];
        FWPACK_BaseKey(stMan.innerVersion + stMan.pubVersion + stMan.field4, aucRecord);
        for (uint32_t idx : {stMan.bootIndex, stMan.kernelIndex, stMan.appIndex}) {
            if (idx >= stMan.entries || table[idx].FileLength == 0) {
                continue;
            }
            uint64_t len = table[idx].FileLength;
            // The application image is decrypted in four parts of whole
            // 272-byte units; its tail beyond the last unit stays plain.
            if (idx == stMan.appIndex) {
                len = len / (16 * FWPACK_SAMPLE_INTERVAL) * (16 * FWPACK_SAMPLE_INTERVAL);
            }
            // One unit: 16 windows of 17 bytes, one byte of each encrypted.
            uint64_t blocks = FWPACK_EncryptRegion(&data, table[idx].FileOffset, len, aucRecord);
            printf("encrypted %s (%u bytes): %llu units of %u bytes\n", table[idx].FileName, table[idx].FileLength,
                   (unsigned long long)blocks, 16 * FWPACK_SAMPLE_INTERVAL);
        }
        memset(aucRecord, 0, sizeof(aucRecord));
    }

    uint32_t crc = PKG_Crc32Update(PKG_CRC_INIT, data.data() + PKG_CRC_OFFSET, data.size() - PKG_CRC_OFFSET);
    std::string head = stMan.innerVersion + "$" + stMan.field1 + "$" + stMan.pubVersion + "$" +
                       std::to_string(crc) + "$" + stMan.field4 + "$" + stMan.encryptFlag + "$";
    if (head.size() > PKG_HEAD_LEN - 1) {
        return FWPACK_ManifestError(stMan, 0, "head text is %u characters; at most %u fit", (unsigned)head.size(),
                                    (unsigned)PKG_HEAD_LEN - 1);
    }
    memcpy(&data[PKG_HEAD_OFFSET], head.data(), head.size());

    FwpackOutFile out;
    if (!out.Open(outPath, inputs) || !out.Write(data.data(), data.size())) {
        return FWPACK_EXIT_FAIL;
    }
    // Both signatures, when the key leaves room for the ordered one beside
    // the first: both digests take the whole field as zeros.
    const bool bOrdered = bSign && signer.KeyLen() <= PKG_ORDERED_MAX_KEY_LEN;
    if (bSign) {
        unsigned char aucDigest[PKG_DIGEST_LEN], aucOrdered[PKG_DIGEST_LEN], aucField[PKG_DIGSIG_LEN];
        if (PKG_CountDigest(out.Fd(), true, aucDigest, aucOrdered) != 0) {
            return FWPACK_Error("cannot compute the digest of '%s'", outPath.c_str());
        }
        if (!signer.Sign(aucDigest, aucField) || (bOrdered && !signer.SignOrdered(aucOrdered, aucField)) ||
            !out.WriteAt(aucField, sizeof(aucField), PKG_DIGSIG_OFFSET)) {
            return FWPACK_EXIT_FAIL;
        }
    }
    if (!out.Commit()) {
        return FWPACK_EXIT_FAIL;
    }
    printf("%s: %llu bytes, %u table entries, crc %u, %s\n", outPath.c_str(), (unsigned long long)data.size(),
           stMan.entries, crc, bSign ? "signed" : "unsigned");
    if (bSign && !bOrdered) {
        FWPACK_WarnNoOrderedRoom(stMan.signKey, signer.KeyBits(), outPath);
    }
    // Without its own tool the package is installed by the tool already on
    // the device; worth knowing, not an error.
    uint64_t toolSlot = (uint64_t)stMan.appIndex + FWPACK_TOOL_AFTER_APP;
    if (toolSlot >= stMan.entries || table[toolSlot].FileLength == 0) {
        fprintf(stderr, "fwpack: warning: %s (slot %llu is empty)\n", FWPACK_NO_TOOL, (unsigned long long)toolSlot);
    } else {
        const FILE_STRUCT_S &e = table[toolSlot];
        FWPACK_TOOL_KIND_S kind = FWPACK_ToolKind(&data[e.FileOffset], std::min<size_t>(e.FileLength, 64));
        COMM_BOARD_KEYS_S stKeys = {0, 0};
        std::string board;
        if (COMM_ElfBoardNoteMem(&data[e.FileOffset], e.FileLength, &stKeys) == 0) {
            board = FWPACK_Format("; board profile %u, layout %u", stKeys.ulProfile, stKeys.ulLayout);
        }
        printf("slot %llu (update tool): %s%s\n", (unsigned long long)toolSlot, kind.text.c_str(), board.c_str());
        if (!kind.bDevice) {
            fprintf(stderr, "fwpack: warning: slot %llu (update tool) %s: %s\n", (unsigned long long)toolSlot,
                    e.FileName, kind.text.c_str());
        }
    }
    if (ulProfile != 0) {
        FWPACK_PrintShares(ulProfile, profileSource, FWPACK_BoardShares(ulProfile, table.data(), (uint32_t)table.size()));
    }
    return 0;
}
