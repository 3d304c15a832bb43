// fwpack digest and fwpack sign: the two ends of signing a package
// elsewhere (a signing server, a hardware module, stock OpenSSL).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "base/fileio.h"
#include "base/guard.h"
#include "fwpack.h"
#include "outfile.h"
#include "package.h"
#include "package/digest.h"
#include "signer.h"

namespace {

// Each byte becomes two lower-case digits with its leading zero kept, so 0x0a gives "0a" and the
// 32-byte digest gives 64 characters. The three-byte buffer holds the two digits and the
// terminator.
std::string Hex(const unsigned char *p, size_t len)
{
    std::string s;
    for (size_t i = 0; i < len; i++) {
        char b[3];
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

// Reads the package and refuses one with a damaged layout or a CRC that
// does not match: a signature over it would only make it look trustworthy.
bool ReadSignable(const char *pszPath, const char *pszWhat, FWPACK_PACKAGE_S *pstPkg)
{
    // The null key means that no signature is checked during the read. The default slots are
    // enough because neither digest nor sign decrypts an entry.
    if (!FWPACK_ReadPackage(pszPath, nullptr, FWPACK_CRYPT_SLOTS_S(), pstPkg)) {
        return false;
    }
    // false leaves out the problems of both signatures: a package about to be signed may have an
    // empty field or an old signature, and neither is a reason to refuse it.
    const FWPACK_PROBLEM_S *p = FWPACK_FirstProblem(*pstPkg, false);
    if (p != nullptr) {
        FWPACK_Error("%s: %s; not %s (fwpack inspect shows every check)", pszPath, p->text.c_str(), pszWhat);
        return false;
    }
    // One flag covers both digests, since they come from the same pass. After true, callers may
    // use aucDigest as well as aucOrdered.
    if (!pstPkg->bDigestComputed) {
        FWPACK_Error("%s: the digest cannot be computed", pszPath);
        return false;
    }
    return true;
}

// Copies the package to a temporary file with the new signature field,
// checks that the copy still has the digest that was signed, and renames
// it over the package.
bool Rewrite(const FWPACK_PACKAGE_S &pkg, const unsigned char aucField[PKG_DIGSIG_LEN], const FwpackInputs &inputs)
{
    // The mode is taken from the opened file, not looked up again by name, so the copy gets the
    // permissions of the very file its bytes come from.
    FdGuard in(open(pkg.path.c_str(), O_RDONLY));
    struct stat st;
    if (!in.Ok() || fstat(in.Get(), &st) != 0) {
        FWPACK_Error("cannot open package '%s': %s", pkg.path.c_str(), strerror(errno));
        return false;
    }
    // A package reached through a link is replaced where it really lies,
    // and the link kept.
    char real[PATH_MAX];
    // A rename acts on the name it is given, so renaming over a link would replace the link with a
    // plain file. If the path cannot be resolved, the name as given is used.
    std::string target = realpath(pkg.path.c_str(), real) != nullptr ? std::string(real) : pkg.path;
    FwpackOutFile out;
    // The package keeps its old content under its own name until Commit, so each return before
    // that leaves it as it was.
    if (!out.Open(target, inputs, st.st_mode & 07777, true)) {
        return false;
    }
    // The copy goes through one buffer of 1 MiB, so memory use does not grow with the package. A
    // shorter last piece writes just its n bytes.
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        ssize_t n = COMM_ReadFull(in.Get(), buf.data(), buf.size());
        if (n < 0) {
            FWPACK_Error("cannot read package '%s': %s", pkg.path.c_str(), strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        if (!out.Write(buf.data(), (size_t)n)) {
            return false;
        }
    }
    // The whole field is written, zeros included, so nothing of a longer earlier signature stays
    // behind the new one.
    if (!out.WriteAt(aucField, PKG_DIGSIG_LEN, PKG_DIGSIG_OFFSET)) {
        return false;
    }
    // The package has been read twice, once for the digests that were signed and once for this
    // copy. The digest takes the signature field as zeros, so the new signature cannot alter it,
    // and a difference means that other bytes changed between the two reads. Both digests are
    // compared because the field may hold a signature over each.
    unsigned char digest[PKG_DIGEST_LEN], ordered[PKG_DIGEST_LEN];
    if (PKG_CountDigest(out.Fd(), true, digest, ordered) != 0 || memcmp(digest, pkg.aucDigest, sizeof(digest)) != 0 ||
        memcmp(ordered, pkg.aucOrdered, sizeof(ordered)) != 0) {
        FWPACK_Error("%s changed while it was being signed; not signed", pkg.path.c_str());
        return false;
    }
    return out.Commit();
}

}  // namespace

// Checks the arguments and the output path first, then reads the package through ReadSignable, and
// only then prints or writes. Standard output gets hex text, while -o gets the raw bytes that a
// signer takes as input: 64 characters and a newline against 32 bytes.
int FWPACK_Digest(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("digest", argc, argv, {{"-o", "--output", true}, {"--ordered", nullptr, false}}, &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("digest");
        return 0;
    }
    if (args.operands.size() != 1) {
        return FWPACK_UsageError("digest");
    }
    FwpackInputs inputs;
    // The package is registered before the output path is tested, so that -o naming the package
    // itself can be caught before anything is written.
    inputs.Add(args.operands[0], "package");
    if (args.Has("-o") && !inputs.MayWrite(args.Get("-o"))) {
        return FWPACK_EXIT_FAIL;
    }
    FWPACK_PACKAGE_S pkg;
    if (!ReadSignable(args.operands[0].c_str(), "taking its digest", &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    const unsigned char *pucDigest = args.Has("--ordered") ? pkg.aucOrdered : pkg.aucDigest;
    if (!args.Has("-o")) {
        printf("%s\n", Hex(pucDigest, PKG_DIGEST_LEN).c_str());
        return 0;
    }
    FwpackOutFile out;
    if (!out.Open(args.Get("-o"), inputs) || !out.Write(pucDigest, PKG_DIGEST_LEN) || !out.Commit()) {
        return FWPACK_EXIT_FAIL;
    }
    return 0;
}

namespace {

// Bytes of the field up to its last one that is not zero.
size_t UsedLength(const unsigned char aucField[PKG_DIGSIG_LEN])
{
    // The scan runs from the end because a signature may contain zero bytes, so the first zero
    // does not mark its end. A signature that itself ends in a zero byte counts one short, which
    // makes the result a lower bound; an all-zero field gives 0.
    size_t n = PKG_DIGSIG_LEN;
    while (n > 0 && aucField[n - 1] == 0) {
        n--;
    }
    return n;
}

// A signature file made elsewhere: 1 to ulMax bytes, and with a public key
// exactly its modulus length. Empty on failure (after the message).
std::vector<unsigned char> ReadSignature(const std::string &path, const char *pszWhat, size_t ulMax,
                                         const char *pszPub)
{
    // An empty vector can stand for failure because a valid signature has at least one byte.
    // FWPACK_Sign relies on this.
    std::vector<unsigned char> sig;
    if (!FWPACK_ReadFile(path, &sig, pszWhat)) {
        return {};
    }
    // Singles out an ordered signature whose size would suit the field but not its second half.
    // 384 bytes, from a 3072-bit key, gets this message; 600 bytes exceeds the field as well and
    // gets the general one below.
    if (sig.size() > ulMax && ulMax == PKG_ORDERED_MAX_KEY_LEN && sig.size() <= PKG_DIGSIG_LEN) {
        FWPACK_Error("%s '%s' is %zu bytes: the key of %zu bits leaves no room for it after the first signature "
                     "in the %u-byte field (keys of at most %u bits)",
                     pszWhat, path.c_str(), sig.size(), sig.size() * 8, (unsigned)PKG_DIGSIG_LEN,
                     (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
        return {};
    }
    if (sig.empty() || sig.size() > ulMax) {
        FWPACK_Error("%s '%s' is %zu bytes; it must be 1 to %zu (the key's modulus length)", pszWhat, path.c_str(),
                     sig.size(), ulMax);
        return {};
    }
    // The exact length catches files in another encoding. The hex text of a 256-byte signature is
    // 512 characters, which passes the limit for a first signature and is refused only here. An
    // unreadable key gives length 0, which no signature matches at this point.
    size_t keyLen = pszPub != nullptr ? FWPACK_PubKeyLen(pszPub) : 0;
    if (pszPub != nullptr && sig.size() != keyLen) {
        FWPACK_Error("%s '%s' is %zu bytes, the modulus of '%s' is %zu bytes", pszWhat, path.c_str(), sig.size(),
                     pszPub, keyLen);
        return {};
    }
    return sig;
}

// The field the package gets from signatures made elsewhere: the first
// signature (given, or the one the package has) and the ordered one (given,
// or none). false after a message.
bool FieldFromFiles(const FWPACK_PACKAGE_S &pkg, const std::vector<unsigned char> &sig,
                    const std::vector<unsigned char> &ordered, unsigned char field[PKG_DIGSIG_LEN])
{
    // Bytes that neither signature covers must be zero. With a 128-byte key and both signatures,
    // the first takes bytes 0 to 127, the ordered one 128 to 255, and the rest stays zero.
    memset(field, 0, PKG_DIGSIG_LEN);
    // The ordered signature is placed one signature length into the field, so two different
    // lengths would leave a gap or an overlap.
    if (!sig.empty() && !ordered.empty() && sig.size() != ordered.size()) {
        FWPACK_Error("the signature is %zu bytes, the ordered signature %zu: both are made with one key",
                     sig.size(), ordered.size());
        return false;
    }
    // At least one of the two vectors must be filled, which FWPACK_Sign ensures. When just a first
    // signature is given, an ordered one already in the package is not carried over.
    if (!sig.empty()) {
        memcpy(field, sig.data(), sig.size());
    } else {
        // Added to the first signature the package carries: that one keeps
        // its k bytes, the ordered one takes the k after them.
        size_t used = UsedLength(pkg.aucSig);
        if (used == 0) {
            FWPACK_Error("%s carries no signature to add the ordered one to; give --signature too",
                         pkg.path.c_str());
            return false;
        }
        // Two signatures of one key fill at most twice its length. For a 128-byte ordered
        // signature, 256 used bytes are accepted, since an earlier ordered signature may be there
        // to be replaced, but 300 are refused.
        if (used > 2 * ordered.size()) {
            FWPACK_Error("%s's signature field holds %zu bytes: its signature is not of the %zu-byte key the "
                         "ordered signature is of",
                         pkg.path.c_str(), used, ordered.size());
            return false;
        }
        // The length copied is that of the ordered signature, not the used count, because zero
        // bytes at the end of the first signature belong to it.
        memcpy(field, pkg.aucSig, ordered.size());
    }
    if (!ordered.empty()) {
        memcpy(field + ordered.size(), ordered.data(), ordered.size());
    }
    return true;
}

// Both signatures of the field against the package with the public key.
bool CheckField(const char *pszPub, const unsigned char field[PKG_DIGSIG_LEN], const FWPACK_PACKAGE_S &pkg,
                bool bOrdered)
{
    const std::string &path = pkg.path;
    FWPACK_SIG_E v = FWPACK_CheckSignature(pszPub, field, pkg.aucDigest);
    // A signature file made up of zero bytes leaves an empty field and is reported here together
    // with the wrong key.
    if (v == FWPACK_SIG_WRONG_KEY || v == FWPACK_SIG_NONE) {
        FWPACK_Error("the signature does not open with the key '%s' (another key, or not a PKCS#1 v1.5 "
                     "signature of the 32 raw digest bytes); %s is unchanged",
                     pszPub, path.c_str());
        return false;
    }
    if (v == FWPACK_SIG_MISMATCH) {
        FWPACK_Error("the signature is of another digest than %s's (fwpack digest shows it); %s is unchanged",
                     path.c_str(), path.c_str());
        return false;
    }
    if (!bOrdered) {
        return true;
    }
    size_t len = 0;
    v = FWPACK_CheckOrdered(pszPub, field, pkg.aucOrdered, &len);
    if (v == FWPACK_SIG_WRONG_KEY) {
        FWPACK_Error("the ordered signature does not open with the key '%s' (another key, or not a PKCS#1 "
                     "v1.5 signature of the 32 raw ordered digest bytes); %s is unchanged",
                     pszPub, path.c_str());
        return false;
    }
    if (v == FWPACK_SIG_MISMATCH) {
        FWPACK_Error("the ordered signature is of another ordered digest than %s's (fwpack digest --ordered "
                     "shows it); %s is unchanged",
                     path.c_str(), path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Arguments, keys and signature files are checked before the package is read, and the field is
// built and checked in memory before Rewrite touches the disk. A failure at any of these steps
// leaves the package unchanged.
int FWPACK_Sign(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("sign", argc, argv,
                              {{"--key", nullptr, true},
                               {"--signature", nullptr, true},
                               {"--ordered-signature", nullptr, true},
                               {"--pub", "-k", true}},
                              &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("sign");
        return 0;
    }
    bool bFiles = args.Has("--signature") || args.Has("--ordered-signature");
    // Exactly one source of signatures is allowed. --key with --signature compares true with true,
    // and neither compares false with false; both end in the usage message.
    if (args.operands.size() != 1 || args.Has("--key") == bFiles) {
        return FWPACK_UsageError("sign");
    }
    // The package is replaced in place, where it really lies; the files
    // that sign it are never that file.
    const std::string &pkgPath = args.operands[0];
    // The files that are read must all be registered before MayWrite, which tests the package path
    // against them.
    FwpackInputs inputs;
    if (args.Has("--key")) {
        inputs.Add(args.Get("--key"), "private key");
    }
    if (args.Has("--signature")) {
        inputs.Add(args.Get("--signature"), "signature");
    }
    if (args.Has("--ordered-signature")) {
        inputs.Add(args.Get("--ordered-signature"), "ordered signature");
    }
    if (args.Has("--pub")) {
        inputs.Add(args.Get("--pub"), "public key");
    }
    if (!inputs.MayWrite(pkgPath, true)) {
        return FWPACK_EXIT_FAIL;
    }
    const char *pszPub = args.Has("--pub") ? args.Get("--pub").c_str() : nullptr;
    // Tested early so that a bad key file is reported as such, and not later as a length mismatch
    // or a signature that does not open.
    if (pszPub != nullptr && !FWPACK_PubKeyReadable(pszPub)) {
        return FWPACK_EXIT_FAIL;
    }
    FwpackSigner signer;
    std::string why;
    if (args.Has("--key") && !signer.Load(args.Get("--key"), &why)) {
        return FWPACK_Error("%s", why.c_str());
    }
    std::vector<unsigned char> sig, ordered;
    // The limits differ because a first signature may fill the whole 512-byte field, while an
    // ordered one must leave room for an equally long first one and so stops at 256.
    if (args.Has("--signature")) {
        sig = ReadSignature(args.Get("--signature"), "signature", PKG_DIGSIG_LEN, pszPub);
        if (sig.empty()) {
            return FWPACK_EXIT_FAIL;
        }
    }
    if (args.Has("--ordered-signature")) {
        ordered = ReadSignature(args.Get("--ordered-signature"), "ordered signature", PKG_ORDERED_MAX_KEY_LEN, pszPub);
        if (ordered.empty()) {
            return FWPACK_EXIT_FAIL;
        }
    }
    FWPACK_PACKAGE_S pkg;
    if (!ReadSignable(pkgPath.c_str(), "signing it", &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    unsigned char field[PKG_DIGSIG_LEN] = {};
    bool bOrdered = !ordered.empty();
    if (args.Has("--key")) {
        // With a private key, the ordered signature is made whenever it fits: a 2048-bit key has
        // 256 bytes and gives both, a 3072-bit key has 384 and gives the first alone. Sign must
        // run before SignOrdered because it clears the whole field.
        bOrdered = signer.KeyLen() <= PKG_ORDERED_MAX_KEY_LEN;
        if (!signer.Sign(pkg.aucDigest, field) || (bOrdered && !signer.SignOrdered(pkg.aucOrdered, field))) {
            return FWPACK_EXIT_FAIL;
        }
    } else if (!FieldFromFiles(pkg, sig, ordered, field)) {
        return FWPACK_EXIT_FAIL;
    }
    // This also covers signing with --key, where it catches a private key that is not the partner
    // of the given public key.
    if (pszPub != nullptr && !CheckField(pszPub, field, pkg, bOrdered)) {
        return FWPACK_EXIT_FAIL;
    }
    if (!Rewrite(pkg, field, inputs)) {
        return FWPACK_EXIT_FAIL;
    }
    const char *pszChecked = pszPub != nullptr ? "checked with the public key" : "not checked (no --pub given)";
    if (args.Has("--key")) {
        printf("%s: signed with %s, %s%s\n", pkgPath.c_str(), args.Get("--key").c_str(),
               bOrdered ? "first and ordered signatures" : "first signature only",
               pszPub != nullptr ? ", checked with the public key" : "");
        if (!bOrdered) {
            FWPACK_WarnNoOrderedRoom(args.Get("--key"), signer.KeyBits(), pkgPath);
        }
    } else if (!sig.empty() && !ordered.empty()) {
        printf("%s: signature %s and ordered signature %s attached, %s\n", pkgPath.c_str(),
               args.Get("--signature").c_str(), args.Get("--ordered-signature").c_str(), pszChecked);
    } else if (!sig.empty()) {
        printf("%s: signature %s attached, %s\n", pkgPath.c_str(), args.Get("--signature").c_str(), pszChecked);
        // The warning goes to standard error and the exit status stays 0, since the signature has
        // been attached.
        fprintf(stderr, "fwpack: warning: %s carries no ordered signature: devices with its key refuse it unless "
                        "their update is built with UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY=ON (attach one with "
                        "--ordered-signature, over fwpack digest --ordered)\n", pkgPath.c_str());
    } else {
        printf("%s: ordered signature %s added to its signature, %s\n", pkgPath.c_str(),
               args.Get("--ordered-signature").c_str(), pszChecked);
    }
    return 0;
}
