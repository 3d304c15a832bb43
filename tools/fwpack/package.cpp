/*
 * Reads a package file into FWPACK_PACKAGE_S and goes on past faults in its content instead of
 * stopping at the first. FWPACK_ReadPackage takes the front blocks, then the table, the sums and,
 * when a public key is given, the signatures; findings join the problems list in that order.
 * LayoutAndCrcOk, SignatureOk and FWPACK_FirstProblem only search that list, so they need a
 * completed read. FWPACK_ParseCryptSlots turns text into the slot numbers that decide which
 * entries are marked encrypted.
 */
#include "package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fileio.h"
#include "base/guard.h"
#include "base/text.h"
#include "fwpack.h"
#include "package/digest.h"
#include "package/integrity.h"
#include "signer.h"

namespace {

// Text of a block up to its first NUL; *pbTerminated tells whether it had one.
std::string BlockText(const unsigned char *p, size_t len, bool *pbTerminated)
{
    // A block that is full to its last byte has no NUL; strnlen then stops at len and the whole
    // block becomes the text.
    size_t n = strnlen(reinterpret_cast<const char *>(p), len);
    *pbTerminated = n < len;
    return std::string(reinterpret_cast<const char *>(p), n);
}

std::vector<std::string> Split(const std::string &s, char sep, bool *pbTrailing)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            *pbTrailing = false;
            // Text after the last separator is a part of its own, and its absence is reported as
            // trailing: "a$b$" and "a$b" both give a and b, with *pbTrailing true for the first
            // and false for the second. Empty parts between separators are kept, so field
            // positions hold. An empty string gives no parts and true.
            if (start < s.size()) {
                out.push_back(s.substr(start));
            } else {
                *pbTrailing = true;
            }
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool ParseCrc(const std::string &text, uint32_t *pul)
{
    // The largest 32-bit value, 4294967295, has ten digits, so this limit keeps strtoull far from
    // overflow and leaves only the range test below. Allowing digits alone also shuts out the
    // signs and blanks that strtoull would accept.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long long v = strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *pul = (uint32_t)v;
    return true;
}


// The ordered signature of a signed package, as the device judges it.
void CheckOrdered(const char *pszPubKey, FWPACK_PACKAGE_S *pst)
{
    size_t len = 0;
    pst->iOrderedVerdict = FWPACK_CheckOrdered(pszPubKey, pst->aucSig, pst->aucOrdered, &len);
    std::string text;
    switch (pst->iOrderedVerdict) {
    case FWPACK_SIG_NONE:
        // len is the key's length in bytes, and the ordered signature sits right behind a first
        // one of that size: a 2048-bit key gives len 256 and the range 256 to 511.
        text = FWPACK_Format("the package carries no ordered signature (bytes %zu to %zu of the signature field): "
                             "devices with this key refuse it (fwpack sign --key adds it)",
                             len, 2 * len - 1);
        break;
    case FWPACK_SIG_NO_ROOM:
        text = FWPACK_Format("the key %s has %zu bits: no ordered signature fits beside the first (at most %u "
                             "bits); devices with this key refuse the package unless built with "
                             "UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY",
                             pszPubKey, len * 8, (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
        break;
    case FWPACK_SIG_WRONG_KEY:
        text = FWPACK_Format("ordered signature was not made with the key %s", pszPubKey);
        break;
    case FWPACK_SIG_MISMATCH:
        text = "ordered signature does not match the ordered digest (chunks moved, repeated or replaced after "
               "signing)";
        break;
    default:
        return;
    }
    pst->problems.push_back({FWPACK_PART_ORDERED, 0, text});
}

}  // namespace

bool FWPACK_PACKAGE_S::LayoutAndCrcOk() const
{
    return FWPACK_FirstProblem(*this, false) == nullptr;
}

// Looks only at recorded problems, so the answer means something only after a read with a public
// key; without one no signature is examined and no such problem can be recorded.
bool FWPACK_PACKAGE_S::SignatureOk() const
{
    for (const FWPACK_PROBLEM_S &p : problems) {
        if (p.enPart == FWPACK_PART_SIGNATURE || p.enPart == FWPACK_PART_ORDERED) {
            return false;
        }
    }
    return true;
}

// Returns the earliest recorded problem, or nullptr. The pointer leads into stPkg.problems and is
// good only while that list stays unchanged.
const FWPACK_PROBLEM_S *FWPACK_FirstProblem(const FWPACK_PACKAGE_S &stPkg, bool bWithSignature)
{
    for (const FWPACK_PROBLEM_S &p : stPkg.problems) {
        if (bWithSignature || (p.enPart != FWPACK_PART_SIGNATURE && p.enPart != FWPACK_PART_ORDERED)) {
            return &p;
        }
    }
    return nullptr;
}

std::string FWPACK_KeyText(const FWPACK_PACKAGE_S &stPkg)
{
    std::string key;
    // Fields that are not there are skipped, so a damaged head gives a shorter text and no access
    // out of range. "V1$x$B2$123$K$NON$" gives "V1B2K".
    for (size_t i : {0u, 2u, 4u}) {
        if (i < stPkg.fields.size()) {
            key += stPkg.fields[i];
        }
    }
    return key.substr(0, 64);
}

// Returns false only when the file cannot be opened or read. Faults in the content go to
// pst->problems and the result is still true, so a caller must look there too.
bool FWPACK_ReadPackage(const char *pszPath, const char *pszPubKey, const FWPACK_CRYPT_SLOTS_S &stSlots,
                        FWPACK_PACKAGE_S *pst)
{
    auto Problem = [pst](FWPACK_PART_E part, const std::string &text, uint32_t slot = 0) {
        pst->problems.push_back({part, slot, text});
    };
    pst->path = pszPath;
    FdGuard fd(open(pszPath, O_RDONLY));
    if (!fd.Ok()) {
        FWPACK_Error("cannot open package '%s': %s", pszPath, strerror(errno));
        return false;
    }
    pst->llSize = COMM_FileSize(fd.Get());
    // Zeroed so that a short file leaves defined bytes behind the part that was read, and the head
    // and board list can still be parsed.
    unsigned char front[PKG_TABLE_OFFSET] = {};
    ssize_t got = COMM_PreadFull(fd.Get(), front, sizeof(front), 0);
    if (got < 0 || pst->llSize < 0) {
        FWPACK_Error("cannot read package '%s': %s", pszPath, strerror(errno));
        return false;
    }
    pst->bFrontComplete = got == (ssize_t)sizeof(front);
    if (!pst->bFrontComplete) {
        Problem(FWPACK_PART_FRONT,
                FWPACK_Format("the package is cut short: %lld bytes, the front blocks and count need 2052", (long long)got));
    }

    bool trailing = false;
    pst->head = BlockText(front + PKG_HEAD_OFFSET, PKG_HEAD_LEN, &pst->bHeadTerminated);
    if (!pst->bHeadTerminated) {
        Problem(FWPACK_PART_HEAD, FWPACK_Format("head text has no terminating NUL in its %u bytes", (unsigned)PKG_HEAD_LEN));
    }
    pst->fields = Split(pst->head, '$', &trailing);
    if (pst->head.find('$') == std::string::npos) {
        // Without a separator Split returns the whole text as field 0. Dropping it keeps
        // FWPACK_KeyText from using it as a real field.
        pst->fields.clear();
        Problem(FWPACK_PART_FIELDS, "head text has no '$' field separator");
    } else if (pst->fields.size() < 6 || !trailing) {
        Problem(FWPACK_PART_FIELDS, "head text needs six fields each ended by '$'");
    } else {
        pst->bFieldsOk = true;
    }
    // When no flag is found encryptFlag stays empty and the package counts as plain.
    int flagAt = PKG_FindEncryptFlag(pst->head.c_str());
    if (flagAt >= 0) {
        size_t end = pst->head.find('$', (size_t)flagAt);
        pst->encryptFlag = pst->head.substr((size_t)flagAt, end == std::string::npos ? std::string::npos
                                                                                      : end - (size_t)flagAt);
    }
    pst->bEncrypted = pst->encryptFlag == PKG_ENCRYPT_FLAG;

    std::string compat = BlockText(front + PKG_COMPAT_OFFSET, PKG_COMPAT_LEN, &pst->bBoardsTerminated);
    pst->boards = Split(compat, '$', &trailing);
    if (!pst->bBoardsTerminated) {
        Problem(FWPACK_PART_BOARDS,
                FWPACK_Format("board list has no terminating NUL in its %u bytes", (unsigned)PKG_COMPAT_LEN));
    }

    memcpy(pst->aucSig, front + PKG_DIGSIG_OFFSET, PKG_DIGSIG_LEN);
    // An all-zero signature field means unsigned; a single byte other than zero makes it present.
    for (size_t i = 0; i < PKG_DIGSIG_LEN; i++) {
        pst->bSigPresent = pst->bSigPresent || pst->aucSig[i] != 0;
    }

    // The count is the last part of the front, so in a shortened file it would come from the zero
    // filling.
    if (pst->bFrontComplete) {
        pst->ulCount = COMM_GetLe32(front + PKG_COUNT_OFFSET);
        // The count comes from the file, so it is held against the file size before it drives the
        // loop below.
        pst->bTableOk = pst->ulCount != 0 && PKG_TableFits(pst->ulCount, pst->llSize);
        if (!pst->bTableOk) {
            Problem(FWPACK_PART_TABLE, FWPACK_Format("a table of %u entries does not fit in the package", pst->ulCount));
        } else {
            pst->bTableRead = true;
            unsigned char raw[PKG_ENTRY_LEN];
            for (uint32_t i = 0; i < pst->ulCount; i++) {
                if (COMM_PreadFull(fd.Get(), raw, sizeof(raw), PKG_TABLE_OFFSET + (uint64_t)i * PKG_ENTRY_LEN) !=
                    (ssize_t)sizeof(raw)) {
                    Problem(FWPACK_PART_TABLE, FWPACK_Format("table entry %u cannot be read", i));
                    // bTableOk stays true: the table fits but was not read to its end. Entries
                    // gathered so far are kept.
                    pst->bTableRead = false;
                    break;
                }
                FWPACK_ENTRY_S e{};
                e.ulSlot = i;
                PKG_GetEntry(raw, &e.st);
                // The table is read field by field; its name is a C string
                // however the file ends it.
                e.st.FileName[sizeof(e.st.FileName) - 1] = '\0';
                // Blank slots are left out, so a position in entries is not a table index; use
                // ulSlot for that.
                if (e.st.FileLength == 0 && e.st.FileName[0] == '\0') {
                    continue;
                }
                // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFF00 with length
                // 0x200 would become 0x100 and seem to lie inside. An entry that ends exactly at
                // the file's end is inside.
                e.bInside = (uint64_t)e.st.FileOffset + e.st.FileLength <= (uint64_t)pst->llSize;
                // In an encrypted package only these three slots count as encrypted, and only when
                // they hold data.
                e.bEncrypted = pst->bEncrypted && e.st.FileLength != 0 &&
                               (i == stSlots.ulBoot || i == stSlots.ulKernel || i == stSlots.ulApp);
                pst->entries.push_back(e);
                if (!e.bInside) {
                    Problem(FWPACK_PART_ENTRY, FWPACK_Format("entry %u lies beyond the end of the package", i), i);
                }
            }
        }
    }

    int iCrcRet = 0, iDigestRet = 0;
    {
        // The braces limit the life of quiet to this one call.
        FwpackQuietStdout quiet;
        UPDATE_CountSums(fd.Get(), &iCrcRet, &pst->ulCrc, &iDigestRet, pst->aucDigest, pst->aucOrdered);
    }
    pst->bCrcComputed = iCrcRet == 0;
    if (!pst->bCrcComputed) {
        // The size test guards fields[3]; a head whose fields were cleared above also ends here,
        // with an empty text in the message.
        Problem(FWPACK_PART_CRC, "the CRC cannot be computed");
    } else if (pst->fields.size() < 4 || !ParseCrc(pst->fields[3], &pst->ulHeadCrc)) {
        Problem(FWPACK_PART_CRC, FWPACK_Format("the head's CRC field '%s' is not a decimal number",
                                        pst->fields.size() > 3 ? pst->fields[3].c_str() : ""));
    } else {
        // Says only that the head's field is a number; whether it matches is tested next.
        pst->bHeadCrcValid = true;
        if (pst->ulCrc != pst->ulHeadCrc) {
            Problem(FWPACK_PART_CRC, FWPACK_Format("CRC does not match the head's %s", pst->fields[3].c_str()));
        }
    }

    pst->bDigestComputed = iDigestRet == 0;
    if (pszPubKey != nullptr) {
        pst->pubKey = pszPubKey;
        if (!pst->bSigPresent) {
            pst->iSigVerdict = FWPACK_SIG_NONE;
            pst->iOrderedVerdict = FWPACK_SIG_NONE;
            Problem(FWPACK_PART_SIGNATURE, "the package carries no signature");
        } else if (!pst->bDigestComputed) {
            Problem(FWPACK_PART_SIGNATURE, "the digest cannot be computed");
        } else {
            pst->iSigVerdict = FWPACK_CheckSignature(pszPubKey, pst->aucSig, pst->aucDigest);
            if (pst->iSigVerdict == FWPACK_SIG_WRONG_KEY) {
                Problem(FWPACK_PART_SIGNATURE, FWPACK_Format("signature was not made with the key %s", pszPubKey));
            } else if (pst->iSigVerdict == FWPACK_SIG_MISMATCH) {
                Problem(FWPACK_PART_SIGNATURE,
                        "signature does not match the package digest (package changed after signing)");
            }
            // Runs whatever the first signature's verdict was, so one read can report faults in
            // both.
            CheckOrdered(pszPubKey, pst);
        }
    }
    return true;
}

bool FWPACK_ParseCryptSlots(const std::string &text, FWPACK_CRYPT_SLOTS_S *pstSlots)
{
    uint32_t v[3];
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t comma = text.find(',', start);
        // The first two numbers must be followed by a comma and the third must not: "0,3,4"
        // passes, "0,3" fails on the second round and "0,3,4,5" on the third.
        if ((i < 2) != (comma != std::string::npos)) {
            return false;
        }
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Nine digits reach at most 999999999, which fits in 32 bits, so strtoul needs no range
        // check.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        v[i] = (uint32_t)strtoul(part.c_str(), nullptr, 10);
        start = comma + 1;
    }
    // Stored only after all three parts have passed, so a refused text leaves *pstSlots as it was.
    pstSlots->ulBoot = v[0];
    pstSlots->ulKernel = v[1];
    pstSlots->ulApp = v[2];
    return true;
}
