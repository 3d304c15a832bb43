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
    // No key is passed, so a signature already in the package is not judged and the package can be
    // signed again.
    if (!FWPACK_ReadPackage(pszPath, nullptr, FWPACK_CRYPT_SLOTS_S(), pstPkg)) {
        return false;
    }
    const FWPACK_PROBLEM_S *p = FWPACK_FirstProblem(*pstPkg, false);
    if (p != nullptr) {
        FWPACK_Error("%s: %s; not %s (fwpack inspect shows every check)", pszPath, p->text.c_str(), pszWhat);
        return false;
    }
    // Reading without a key does not list a missing digest as a problem, so it needs its own test
    // here.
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
    // The package is opened a second time by its path, so it may no longer hold what pkg was read
    // from; the digest comparison before Commit settles that.
    FdGuard in(open(pkg.path.c_str(), O_RDONLY));
    struct stat st;
    if (!in.Ok() || fstat(in.Get(), &st) != 0) {
        FWPACK_Error("cannot open package '%s': %s", pkg.path.c_str(), strerror(errno));
        return false;
    }
    // A package reached through a link is replaced where it really lies,
    // and the link kept.
    char real[PATH_MAX];
    // If the path cannot be resolved, the path as given is used.
    std::string target = realpath(pkg.path.c_str(), real) != nullptr ? std::string(real) : pkg.path;
    FwpackOutFile out;
    // The exact mode is asked for, so the replacement keeps the package's permission bits whatever
    // the umask is.
    if (!out.Open(target, inputs, st.st_mode & 07777, true)) {
        return false;
    }
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        // A count of 0 marks the end of the package; a negative one is a read error, and returning
        // then lets the destructor of out remove the partial copy.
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
    // The field is laid over the finished copy in the temporary file, so the package itself still
    // has its former signature at this point.
    if (!out.WriteAt(aucField, PKG_DIGSIG_LEN, PKG_DIGSIG_OFFSET)) {
        return false;
    }
    unsigned char digest[PKG_DIGEST_LEN];
    // The digest takes the signature field as zeros, so putting in the new field must not alter
    // it. A difference means other bytes changed since pkg was read, and the signature would not
    // belong to them. Returning without Commit leaves the package as it was.
    if (PKG_CountDigest(out.Fd(), true, digest) != 0 || memcmp(digest, pkg.aucDigest, sizeof(digest)) != 0) {
        FWPACK_Error("%s changed while it was being signed; not signed", pkg.path.c_str());
        return false;
    }
    return out.Commit();
}

}  // namespace

int FWPACK_Digest(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("digest", argc, argv, {{"-o", "--output", true}}, &args);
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
    inputs.Add(args.operands[0], "package");
    // Asked before the package is read, so a bad output path is refused early; Open asks again
    // just before it creates its file.
    if (args.Has("-o") && !inputs.MayWrite(args.Get("-o"))) {
        return FWPACK_EXIT_FAIL;
    }
    FWPACK_PACKAGE_S pkg;
    if (!ReadSignable(args.operands[0].c_str(), "taking its digest", &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    // Standard output gets hexadecimal text, while -o gets the raw digest bytes, which is the form
    // a signer takes as input.
    if (!args.Has("-o")) {
        printf("%s\n", Hex(pkg.aucDigest, sizeof(pkg.aucDigest)).c_str());
        return 0;
    }
    FwpackOutFile out;
    // The chain stops at the first step that fails, and out then removes its temporary file on
    // return.
    if (!out.Open(args.Get("-o"), inputs) || !out.Write(pkg.aucDigest, sizeof(pkg.aucDigest)) || !out.Commit()) {
        return FWPACK_EXIT_FAIL;
    }
    return 0;
}

int FWPACK_Sign(int argc, char **argv)
{
    FWPACK_ARGS_S args;
    int rc = FWPACK_ParseArgs("sign", argc, argv,
                              {{"--key", nullptr, true}, {"--signature", nullptr, true}, {"--pub", "-k", true}},
                              &args);
    if (rc != 0) {
        return rc;
    }
    if (args.bHelp) {
        FWPACK_PrintHelp("sign");
        return 0;
    }
    // The two are equal when both or neither are given, so exactly one source of the signature is
    // required.
    if (args.operands.size() != 1 || args.Has("--key") == args.Has("--signature")) {
        return FWPACK_UsageError("sign");
    }
    // The package is replaced in place, where it really lies; the files
    // that sign it are never that file.
    const std::string &pkgPath = args.operands[0];
    FwpackInputs inputs;
    if (args.Has("--key")) {
        inputs.Add(args.Get("--key"), "private key");
    }
    if (args.Has("--signature")) {
        inputs.Add(args.Get("--signature"), "signature");
    }
    if (args.Has("--pub")) {
        inputs.Add(args.Get("--pub"), "public key");
    }
    // Links are followed here because Rewrite replaces the file at the end of the link. Without
    // that, a package path linked to the key file would be judged by the link and not by the file
    // really replaced.
    if (!inputs.MayWrite(pkgPath, true)) {
        return FWPACK_EXIT_FAIL;
    }
    const char *pszPub = args.Has("--pub") ? args.Get("--pub").c_str() : nullptr;
    if (pszPub != nullptr && !FWPACK_PubKeyReadable(pszPub)) {
        return FWPACK_EXIT_FAIL;
    }
    // Keys and the signature file are loaded and checked before the package is read, and the
    // package is written last, so an error up to that point leaves it untouched.
    FwpackSigner signer;
    std::string why;
    if (args.Has("--key") && !signer.Load(args.Get("--key"), &why)) {
        return FWPACK_Error("%s", why.c_str());
    }
    std::vector<unsigned char> sig;
    if (args.Has("--signature")) {
        const std::string &path = args.Get("--signature");
        if (!FWPACK_ReadFile(path, &sig, "signature")) {
            return FWPACK_EXIT_FAIL;
        }
        // The upper limit also keeps the memcpy into field below within its bounds.
        if (sig.empty() || sig.size() > PKG_DIGSIG_LEN) {
            return FWPACK_Error("signature '%s' is %zu bytes; it must be 1 to %u (the key's modulus length)",
                                path.c_str(), sig.size(), (unsigned)PKG_DIGSIG_LEN);
        }
        // The length can be held against the modulus only when a public key is given. Without one,
        // a signature of any length from 1 to PKG_DIGSIG_LEN goes on.
        size_t keyLen = pszPub != nullptr ? FWPACK_PubKeyLen(pszPub) : 0;
        if (pszPub != nullptr && sig.size() != keyLen) {
            return FWPACK_Error("signature '%s' is %zu bytes, the modulus of '%s' is %zu bytes", path.c_str(),
                                sig.size(), pszPub, keyLen);
        }
    }
    FWPACK_PACKAGE_S pkg;
    if (!ReadSignable(pkgPath.c_str(), "signing it", &pkg)) {
        return FWPACK_EXIT_FAIL;
    }
    // Zeroed so that a signature shorter than the field sits at its front with zeros behind it,
    // and no stray bytes reach the package.
    unsigned char field[PKG_DIGSIG_LEN] = {};
    if (args.Has("--key")) {
        if (!signer.Sign(pkg.aucDigest, field)) {
            return FWPACK_EXIT_FAIL;
        }
    } else {
        memcpy(field, sig.data(), sig.size());
    }
    // Checked on the field exactly as it will be written, and before Rewrite. With --key this also
    // catches a public key that does not belong to the private one.
    if (pszPub != nullptr) {
        FWPACK_SIG_E v = FWPACK_CheckSignature(pszPub, field, pkg.aucDigest);
        if (v == FWPACK_SIG_WRONG_KEY || v == FWPACK_SIG_NONE) {
            return FWPACK_Error("the signature does not open with the key '%s' (another key, or not a PKCS#1 v1.5 "
                                "signature of the 32 raw digest bytes); %s is unchanged",
                                pszPub, pkgPath.c_str());
        }
        // Here the signature did open with the key but holds a different digest, for example
        // because the package was rebuilt after its digest was sent out for signing.
        if (v == FWPACK_SIG_MISMATCH) {
            return FWPACK_Error("the signature is of another digest than %s's (fwpack digest shows it); %s is unchanged",
                                pkgPath.c_str(), pkgPath.c_str());
        }
    }
    // inputs goes along because Open repeats the check on the resolved target, so a key or
    // signature file is not replaced by the package.
    if (!Rewrite(pkg, field, inputs)) {
        return FWPACK_EXIT_FAIL;
    }
    // Reached only after the rename, so success is not reported for a package that was not
    // replaced.
    if (args.Has("--key")) {
        printf("%s: signed with %s%s\n", pkgPath.c_str(), args.Get("--key").c_str(),
               pszPub != nullptr ? ", checked with the public key" : "");
    } else {
        printf("%s: signature %s attached, %s\n", pkgPath.c_str(), args.Get("--signature").c_str(),
               pszPub != nullptr ? "checked with the public key" : "not checked (no --pub given)");
    }
    return 0;
}
