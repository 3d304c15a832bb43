// fwpack build: lays out, encrypts, checksums and signs a package. The
// output depends on the manifest and the files' contents alone: no time,
// no random bytes, no file-system order, so a build can be repeated bit for
// bit on another machine.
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
#include "base/text.h"
#include "board.h"
#include "fwpack.h"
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

// The board's partitions against the placed table: every image the board
// writes must fit its partition (NOR: lie inside its range). The option
// wins over the manifest's key. FWPACK_EXIT_* or 0.
int CheckBoard(const FWPACK_ARGS_S &args, const FWPACK_MANIFEST_S &stMan, const std::vector<FILE_STRUCT_S> &table)
{
    uint32_t ulProfile = stMan.profile;
    if (args.Has("--profile") && !FWPACK_ProfileOption(args.Get("--profile"), &ulProfile)) {
        fprintf(stderr, "fwpack build: --profile needs one of the profiles %s\n", FWPACK_PROFILES_TEXT);
        return FWPACK_EXIT_USAGE;
    }
    if (ulProfile == 0) {
        return 0;
    }
    if (!FWPACK_KnownProfile(ulProfile)) {
        return FWPACK_ManifestError(stMan, stMan.profileLine, "profile = %u: fwpack knows the profiles %s", ulProfile,
                                    FWPACK_PROFILES_TEXT);
    }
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

}  // namespace

int FWPACK_Build(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("build", argc, argv, {{"--unsigned", nullptr, false}, {"--profile", nullptr, true}},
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

    rc = CheckBoard(args, stMan, table);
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
    if (bSign) {
        unsigned char aucDigest[PKG_DIGEST_LEN], aucField[PKG_DIGSIG_LEN];
        if (PKG_CountDigest(out.Fd(), true, aucDigest) != 0) {
            return FWPACK_Error("cannot compute the digest of '%s'", outPath.c_str());
        }
        if (!signer.Sign(aucDigest, aucField) || !out.WriteAt(aucField, sizeof(aucField), PKG_DIGSIG_OFFSET)) {
            return FWPACK_EXIT_FAIL;
        }
    }
    if (!out.Commit()) {
        return FWPACK_EXIT_FAIL;
    }
    printf("%s: %llu bytes, %u table entries, crc %u, %s\n", outPath.c_str(), (unsigned long long)data.size(),
           stMan.entries, crc, bSign ? "signed" : "unsigned");
    // Without its own tool the package is installed by the tool already on
    // the device; worth knowing, not an error.
    uint64_t toolSlot = (uint64_t)stMan.appIndex + FWPACK_TOOL_AFTER_APP;
    if (toolSlot >= stMan.entries || table[toolSlot].FileLength == 0) {
        fprintf(stderr, "fwpack: warning: %s (slot %llu is empty)\n", FWPACK_NO_TOOL, (unsigned long long)toolSlot);
    } else {
        const FILE_STRUCT_S &e = table[toolSlot];
        FWPACK_TOOL_KIND_S kind = FWPACK_ToolKind(&data[e.FileOffset], std::min<size_t>(e.FileLength, 64));
        printf("slot %llu (update tool): %s\n", (unsigned long long)toolSlot, kind.text.c_str());
        if (!kind.bDevice) {
            fprintf(stderr, "fwpack: warning: slot %llu (update tool) %s: %s\n", (unsigned long long)toolSlot,
                    e.FileName, kind.text.c_str());
        }
    }
    return 0;
}
