// fwpack in a release pipeline: an unsigned build, the digest signed
// outside (stock OpenSSL), the signature attached, the result read as JSON,
// the images taken out again; reproducible builds and the command line.
#include <sys/stat.h>

#include <set>

#include "sandbox/fwpack_fixture.h"

namespace {

// The interpreter in /usr/bin goes first, so another python3 earlier on the PATH is used only
// where that one is absent or not executable.
std::string Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A fixed package of 600000 bytes: head, board, one table entry, a body of
// byte (7i + 3) mod 256 and a signature field of 0xA5 bytes. Its CRC and
// digest below were worked out with Python's hashlib and a bitwise
// CRC-32/MPEG-2 from the format description, not with this code.
Bytes FixedPackage()
{
    const size_t size = 600000;
    PkgImage p(size);
    // The body starts at offset 4096, behind the head and the table. The cast keeps the low byte:
    // i = 4096 gives 28675, which is 3 modulo 256, and the next byte is 10.
    for (size_t i = 4096; i < size; i++) {
        p.data[i] = (unsigned char)(i * 7 + 3);
    }
    p.Head("V1$f$P1$2303071383$k$PLAIN$");
    p.Compat("NVR-TEST");
    // Bytes other than zero matter here. With a zero field, a digest that blanks the signature and
    // one that hashes it as it stands would agree, and the vector could not tell them apart.
    std::fill(p.data.begin() + PKG_DIGSIG_OFFSET, p.data.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, 0xA5);
    p.Count(1);
    // The one entry covers the body exactly: 600000 - 4096 = 595904 bytes, starting at 4096.
    p.Entry(0, "blob", size - 4096, 4096);
    return p.data;
}
// Belongs to FixedPackage() byte for byte: any change there, even to the filler in the signature
// field, means working this value out again by independent means.
const char FIXED_DIGEST[] = "007ba4724c2ae9d215239ac2d287ce69cf9744416fc2490ded0bbe5f70477f2a";

// One shell word holding text.
std::string Quote(const std::string &text)
{
    std::string q = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word opened again: it's becomes 'it'\''s'. An empty text still gives a
        // word, ''.
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Lower-case and two digits a byte, the form fwpack prints a digest in. The padding counts: the
// bytes 0x00 0x7b must give "007b", as FIXED_DIGEST begins, not "07b".
std::string Hex(const Bytes &b)
{
    std::string s;
    // Two digits and the terminating NUL that snprintf writes.
    char h[3];
    for (unsigned char c : b) {
        snprintf(h, sizeof(h), "%02x", c);
        s += h;
    }
    return s;
}

}  // namespace

// Adds two steps to the common fixture: a build without a signature, and a reader for the JSON
// reports by a parser that is not fwpack's own. Tests redirect a report to a file in the test's
// folder and then ask Json() for values in it.
class FwpackPipeline : public Fwpack {
protected:
    // Writes to the same Program.bin as Build(), so a test comparing the two has to read the first
    // package into memory before calling this.
    Cmd Unsigned() { return Tool("build --unsigned pkg.manifest Program.bin"); }
    // Python's reading of the JSON in file: the value of expr over it (d).
    std::string Json(const std::string &file, const std::string &expr)
    {
        // Runs in the test's folder, so file is a bare name there. A tuple prints as its items
        // with blanks between them, which lets one query check several values; a list prints in
        // Python's own form, such as [0, 3]. The expression is quoted because it holds quotes and
        // brackets the shell would read.
        Cmd c = RunCmd("cd '" + m_dir + "' && " + Python() + " -c " +
                       Quote("import json,sys; d=json.load(open(sys.argv[1])); v=eval(sys.argv[2]); "
                             "print(' '.join(map(str, v)) if isinstance(v, tuple) else v)") + " " +
                       file + " " + Quote(expr));
        // Takes off just the line end that print adds; a line end belonging to the value stays.
        if (!c.out.empty() && c.out.back() == '\n') {
            c.out.pop_back();
        }
        // A failure comes back as text too, so the caller's comparison fails and shows the reason.
        // It covers a report that is not valid JSON as well as a key that is not there.
        return c.status == 0 ? c.out : "python failed: " + c.out;
    }
};

// Holds the rule on streams and exit status: help and version texts go to standard output with
// status 0, while a wrong command line gives status 2, nothing on standard output and a single
// line on standard error.
TEST_F(FwpackPipeline, CommandLineManners)
{
    // With a real package in place, the refusals of lines naming Program.bin come from their
    // options and not from a file that cannot be opened.
    ASSERT_EQ(0, Unsigned().status);
    // Each row sets either out or err and leaves the other null; the loop takes out being null as
    // the sign that an error is expected.
    struct Case {
        const char *args;
        int status;
        const char *out;  // part of standard output
        const char *err;  // part of the one line on standard error
    } cases[] = {
        {"--help", 0, "fwpack extract PACKAGE DIR", nullptr},
        {"help", 0, "fwpack digest PACKAGE [-o FILE]", nullptr},
        {"help sign", 0, "--signature SIG", nullptr},
        {"build --help", 0, "--unsigned", nullptr},
        {"inspect -h", 0, "--json", nullptr},
        {"--version", 0, "fwpack 2.", nullptr},
        {"", 2, nullptr, "usage: fwpack COMMAND"},
        {"frob", 2, nullptr, "unknown command 'frob'"},
        {"--frob", 2, nullptr, "unknown option '--frob'"},
        {"help frob", 2, nullptr, "unknown command 'frob'"},
        {"inspect Program.bin --frob", 2, nullptr, "fwpack inspect: unknown option '--frob'"},
        {"build --json pkg.manifest x.bin", 2, nullptr, "fwpack build: unknown option '--json'"},
        {"inspect Program.bin -k", 2, nullptr, "option '-k' needs a value"},
        {"inspect", 2, nullptr, "usage: fwpack inspect PACKAGE"},
        {"digest a b", 2, nullptr, "usage: fwpack digest PACKAGE"},
        {"sign Program.bin", 2, nullptr, "usage: fwpack sign PACKAGE"},
        {"sign Program.bin --key priv.pem --signature s.bin", 2, nullptr, "usage: fwpack sign"},
        {"extract Program.bin", 2, nullptr, "usage: fwpack extract"},
        {"keygen -b", 2, nullptr, "option '-b' needs a value"},
    };
    for (const Case &c : cases) {
        Split r = ToolSplit(c.args);
        EXPECT_EQ(c.status, r.status) << c.args << ": " << r.out << r.err;
        if (c.out != nullptr) {
            EXPECT_TRUE(SandboxHas(r.out, c.out)) << c.args << ": " << r.out;
            EXPECT_EQ("", r.err) << c.args;
        } else {
            EXPECT_EQ("", r.out) << c.args;
            EXPECT_TRUE(SandboxHas(r.err, c.err)) << c.args << ": " << r.err;
            // One line end in all means one line, so a full help text after the message would fail
            // here.
            EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.args << ": one line: " << r.err;
        }
    }
    // One of the refused lines named x.bin as its output: options have to be checked before
    // anything is written.
    EXPECT_NE(0, access((m_dir + "/x.bin").c_str(), F_OK));
}

// Each error names the manifest, the line and what is wrong, and leaves
// neither a package nor a temporary file behind.
TEST_F(FwpackPipeline, ManifestErrorsNameFileAndLine)
{
    // MANIFEST has 15 lines; the case's own lines follow from line 16.
    ASSERT_EQ(0, system(("truncate -s 5G '" + m_dir + "/huge.img'").c_str()));
    struct Case {
        const char *what;
        std::string extra;
        const char *where;
        const char *message;
    } cases[] = {
        {"missing image", "image 5 = nothing.bin\n", "pkg.manifest:16: ", "cannot open image 5 file"},
        {"duplicate slot", "\nimage 3 = update\n", "pkg.manifest:17: ", "table index 3 given twice (first on line 12)"},
        {"slot beyond the table", "image 11 = update\n", "pkg.manifest:16: ",
         "image index 11 is beyond the table of 11 entries (entries on line 10)"},
        {"slot beyond any table", "image 5000 = update\n", "pkg.manifest:16: ", "beyond the largest table"},
        {"table too large", "entries = 100000\n", "pkg.manifest:16: ", "at most 1024 entries"},
        {"name too long", "image 5 = update name=" + std::string(128, 'n') + "\n", "pkg.manifest:16: ",
         "longer than the table's 127 characters (128)"},
        {"image too large", "image 5 = huge.img\n", "pkg.manifest:16: ", "does not fit"},
        {"image is a folder", "image 5 = .\n", "pkg.manifest:16: ", "is not a regular file"},
        {"not key = value", "# note\nimage 5\n", "pkg.manifest:17: ", "expected 'key = value'"},
        {"unknown key", "colour = red\n", "pkg.manifest:16: ", "unknown key 'colour'"},
        {"bad number", "entries = eleven\n", "pkg.manifest:16: ", "entries needs a number, not 'eleven'"},
        {"no image", "", "pkg.manifest: ", "names no image"},
        {"head too long", "field1 = " + std::string(230, 'x') + "\n", "pkg.manifest: ", "at most 255 fit"},
        // What the device would refuse or misread.
        {"encrypt = yes", "encrypt = yes\n", "pkg.manifest:16: ",
         "encrypt = yes: the device knows ECI (encrypted) and NON (plain), in any case"},
        {"encrypt = PLAIN", "encrypt = PLAIN\n", "pkg.manifest:16: ", "encrypt = PLAIN: the device knows ECI"},
        {"encrypt left empty", "encrypt =\n", "pkg.manifest:16: ", "encrypt = : the device knows ECI"},
        {"dotted public version", "pub_version = 2.1.0\n", "pkg.manifest:16: ",
         "pub_version = 2.1.0 is not a public version; the device refuses the package with \"Invalid img "
         "version 2.1.0\""},
        {"unknown build-kind letter", "pub_version = X2130\n", "pkg.manifest:16: ", "\"Invalid img version X2130\""},
        {"patch part followed by junk", "pub_version = B2129P30X\n", "pkg.manifest:16: ",
         "\"Invalid img version B2129P30X\""},
        {"empty public version", "pub_version =\n", "pkg.manifest:16: ", "\"Invalid img version \""},
        {"public version beyond the device's 128", "pub_version = B2129P30C00105" + std::string(115, 'x') + "\n",
         "pkg.manifest:16: ", "pub_version is 129 characters; the device reads 128 of them"},
        {"inner version with a blank", "inner_version = SIM NVR\n", "pkg.manifest:16: ",
         "inner_version = SIM NVR has a blank; the device reads an inner version as one word ('SIM')"},
        {"inner version beyond a version file's line", "inner_version = " + std::string(124, 'I') + "\n",
         "pkg.manifest:16: ", "inner_version is 124 characters; the device's version file holds 123 of them"},
        {"no public version", "", "pkg.manifest: ",
         "names no pub_version; the device refuses a package without one (\"Invalid img version \")"},
    };
    for (const Case &c : cases) {
        // Two rows need a manifest that appending cannot make, and they are picked by their what
        // text: renaming such a row means changing the comparison here too.
        std::string text = std::string(c.what) == "no image" ? "board = X\n" : ManifestWith(c.extra);
        if (std::string(c.what) == "no public version") {
            // Takes out the whole line with its line end, hence the + 1; "pub_version = B2129P31"
            // would be 23 characters. Later lines move up by one, which does no harm as this row's
            // message gives no line.
            text.erase(text.find("pub_version = "), text.find('\n', text.find("pub_version = ")) + 1 -
                                                        text.find("pub_version = "));
        }
        Manifest(text);
        Split b = ToolSplit("build pkg.manifest Program.bin");
        EXPECT_EQ(1, b.status) << c.what << ": " << b.out << b.err;
        // The manifest may be named by its full path or as given on the command line; both forms
        // pass.
        EXPECT_TRUE(SandboxHas(b.err, std::string("fwpack: ") + m_dir + "/" + c.where + "") ||
                    SandboxHas(b.err, std::string("fwpack: ") + c.where))
            << c.what << ": " << b.err;
        EXPECT_TRUE(SandboxHas(b.err, c.message)) << c.what << ": " << b.err;
        // Nothing removes Program.bin between rows, so a package written by one row would fail the
        // later ones as well.
        EXPECT_NE(0, access(Pkg().c_str(), F_OK)) << c.what;
        EXPECT_EQ("", Leftovers(".tmp-")) << c.what;
    }
}

// The same inputs give the same bytes: twice in one folder, in another
// folder, and signed in one step or in two.
TEST_F(FwpackPipeline, BuildsAreReproducible)
{
    ASSERT_EQ(0, Build().status);
    // Kept in memory as the reference, since each later build and the signing write to the same
    // Program.bin.
    const Bytes first = ReadBytes(Pkg());
    ASSERT_EQ(0, Build().status);
    EXPECT_TRUE(first == ReadBytes(Pkg())) << "second build differs";

    // The output gets another name there too, so neither the folder nor the package's file name
    // may find its way into the bytes.
    std::string other = SandboxScratchDir();
    ASSERT_EQ(0, system(("cp '" + m_dir + "'/* '" + other + "/'").c_str()));
    Cmd b = RunCmd("cd '" + other + "' && " + *s_tool + " build pkg.manifest Release.bin");
    ASSERT_EQ(0, b.status) << b.out;
    EXPECT_TRUE(first == ReadBytes(other + "/Release.bin")) << "build in another folder differs";

    ASSERT_EQ(0, Unsigned().status);
    Bytes unsignedPkg = ReadBytes(Pkg());
    // The signature has a field of fixed size in every package, so leaving it out must not change
    // the length. Checked before the field is indexed below.
    ASSERT_EQ(first.size(), unsignedPkg.size());
    EXPECT_TRUE(std::all_of(unsignedPkg.begin() + PKG_DIGSIG_OFFSET,
                            unsignedPkg.begin() + PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN, [](unsigned char c) { return c == 0; }));
    // Signs in place. To match the one-step build it has to fill the signature field and leave
    // every other byte alone.
    Cmd s = Tool("sign Program.bin --key priv.pem");
    ASSERT_EQ(0, s.status) << s.out;
    EXPECT_TRUE(first == ReadBytes(Pkg())) << "build --unsigned + sign --key differs from build";
}

// Checks the three ways a digest comes out, as text, as a raw file and in the JSON report, against
// a value worked out independently. Comparing them just with each other would miss an error they
// share.
TEST_F(FwpackPipeline, DigestMatchesFixedVector)
{
    WriteAll(Pkg(), FixedPackage());
    Cmd d = Tool("digest Program.bin");
    EXPECT_EQ(0, d.status) << d.out;
    EXPECT_EQ(std::string(FIXED_DIGEST) + "\n", d.out);
    Cmd o = Tool("digest Program.bin -o digest.bin");
    EXPECT_EQ(0, o.status) << o.out;
    // With -o the digest goes to the file alone, as raw bytes, which is what a signing tool takes
    // as input.
    EXPECT_EQ("", o.out);
    EXPECT_EQ(FIXED_DIGEST, Hex(ReadBytes(m_dir + "/digest.bin")));
    Cmd i = Tool("inspect Program.bin --json > i.json");
    // No key is given, so the filler in the signature field is not checked and does not fail the
    // run. Status 0 also needs the CRC in the fixed head to match the body.
    EXPECT_EQ(0, i.status) << i.out;
    EXPECT_EQ(FIXED_DIGEST, Json("i.json", "d['digest']"));
}

// The pipeline with Debian's openssl as the signer, checked by fwpack and by
// the device's own check on the device's key file.
TEST_F(FwpackPipeline, OpensslSignatureIsAccepted)
{
    ASSERT_EQ(0, Build().status);
    // The reference for the end of the test, made while the private key is still in the folder.
    const Bytes signedInOneStep = ReadBytes(Pkg());
    // The build machine has no private key: the manifest's sign_key is gone.
    ASSERT_EQ(0, RunCmd("cd '" + m_dir + "' && mkdir signer && mv priv.pem signer/").status);
    Cmd u = Unsigned();
    ASSERT_EQ(0, u.status) << u.out;
    EXPECT_TRUE(SandboxHas(u.out, ", unsigned")) << u.out;
    EXPECT_TRUE(SandboxHas(Inspect("").out, "signature  none, not checked")) << Inspect("").out;

    Cmd d = Tool("digest Program.bin -o digest.bin");
    ASSERT_EQ(0, d.status) << d.out;
    Bytes digest = ReadBytes(m_dir + "/digest.bin");
    // The size of a SHA-256 digest in raw bytes; its text form would be 64 characters.
    EXPECT_EQ(32u, digest.size());
    EXPECT_EQ(Hex(digest) + "\n", Tool("digest Program.bin").out);
    // Given no digest option, pkeyutl pads its input as it is with PKCS#1 v1.5, without hashing it
    // again and without a DigestInfo prefix around it.
    Cmd o = RunCmd("cd '" + m_dir + "' && openssl pkeyutl -sign -inkey signer/priv.pem -in digest.bin -out sig.bin");
    ASSERT_EQ(0, o.status) << o.out;
    // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
    EXPECT_EQ(256u, ReadBytes(m_dir + "/sig.bin").size());
    // OpenSSL itself opens the block to the raw digest.
    Cmd back = RunCmd("cd '" + m_dir + "' && openssl rsa -in signer/priv.pem -pubout -out pub.pem && "
                      "openssl pkeyutl -verifyrecover -pubin -inkey pub.pem -in sig.bin -out back.bin");
    ASSERT_EQ(0, back.status) << back.out;
    // Exactly the 32 digest bytes come back. A DigestInfo prefix in the block would show here as
    // extra bytes in front.
    EXPECT_TRUE(digest == ReadBytes(m_dir + "/back.bin"));

    Cmd s = Tool("sign Program.bin --signature sig.bin --pub pub_key");
    ASSERT_EQ(0, s.status) << s.out;
    EXPECT_TRUE(SandboxHas(s.out, "attached, checked with the public key")) << s.out;
    Cmd i = Inspect();
    EXPECT_EQ(0, i.status) << i.out;
    EXPECT_TRUE(SandboxHas(i.out, "signature  good")) << i.out;
    EXPECT_TRUE(signedInOneStep == ReadBytes(Pkg())) << "PKCS#1 v1.5 is deterministic: same bytes as fwpack's own";
    EXPECT_EQ("", Leftovers(".tmp-"));

    // Both results have to be 0: the CRC and the signature are separate checks on the device's
    // side.
    SandboxRun r = RunGuestVerify(Pkg(), m_dir + "/pub_key");
    EXPECT_TRUE(SandboxHas(r.out, "guest crc: 0")) << r.out << r.err;
    EXPECT_TRUE(SandboxHas(r.out, "guest verify: 0")) << r.out << r.err;
}

// sign refuses what does not belong to the package, and leaves it as it was.
TEST_F(FwpackPipeline, SignRefusesAndLeavesPackageUnchanged)
{
    ASSERT_EQ(0, Unsigned().status);
    const Bytes good = ReadBytes(Pkg());
    ASSERT_EQ(0, Tool("digest Program.bin -o digest.bin").status);
    ASSERT_EQ(0, RunCmd("cd '" + m_dir + "' && openssl pkeyutl -sign -inkey priv.pem -in digest.bin -out sig.bin && "
                        "openssl genrsa -out other2048.pem 2048 && "
                        "openssl pkeyutl -sign -inkey other2048.pem -in digest.bin -out other.sig")
                     .status);
    // A signature of another digest: of the same package with one byte changed.
    Bytes changed = good;
    // This byte has to be one the digest covers and the CRC does not. Otherwise the digest command
    // below would refuse Changed.bin as damaged and there would be no second digest to sign.
    changed[PKG_HEAD_LEN + 40] ^= 1;
    WriteAll(m_dir + "/Changed.bin", changed);
    ASSERT_EQ(0, RunCmd("cd '" + m_dir + "' && " + *s_tool + " digest Changed.bin -o d2.bin && "
                        "openssl pkeyutl -sign -inkey priv.pem -in d2.bin -out wrongdigest.sig")
                     .status);
    // The three files lie just outside what is allowed: 513 bytes against at most 512, none
    // against at least 1, and 255 against the 256 of the key's modulus. The last needs --pub,
    // since without a key the modulus is not known.
    WriteAll(m_dir + "/long.sig", Bytes(513, 1));
    WriteAll(m_dir + "/empty.sig", Bytes());
    WriteAll(m_dir + "/short.sig", Bytes(255, 1));

    Bytes crcBroken = good;
    // Fifty bytes from the end is image data, which the CRC covers.
    crcBroken[good.size() - 50] ^= 1;
    Bytes tableOut = good;
    COMM_PutLe32(&tableOut[PKG_COUNT_OFFSET], 100000);
    Bytes entryOut = good;
    // Writes the first number behind entry 4's 128-byte name. 0x7FFFFFFF is 2147483647, far past
    // the end of this package.
    COMM_PutLe32(&entryOut[PKG_TABLE_OFFSET + 4 * PKG_ENTRY_LEN + 128], 0x7FFFFFFF);
    // Rows that leave out damaged get false, as the language sets members without an initialiser
    // to zero. Those packages are whole and it is the key or signature that is refused; in the
    // others the package itself is at fault.
    struct Case {
        const char *what;
        Bytes pkg;
        std::string args;
        const char *message;
        bool damaged;  // digest refuses the package too
    } cases[] = {
        {"other key", good, "--signature other.sig --pub pub_key", "does not open with the key"},
        {"other digest", good, "--signature wrongdigest.sig --pub pub_key", "of another digest"},
        {"too long", good, "--signature long.sig", "is 513 bytes; it must be 1 to 512"},
        {"empty", good, "--signature empty.sig", "is 0 bytes"},
        {"not the modulus length", good, "--signature short.sig --pub pub_key", "the modulus of 'pub_key' is 256 bytes"},
        {"missing signature file", good, "--signature none.sig", "cannot open signature 'none.sig'"},
        {"missing key", good, "--key none.pem", "cannot open signing key"},
        {"CRC broken", crcBroken, "--signature sig.bin", "CRC does not match the head's", true},
        {"truncated", Bytes(good.begin(), good.begin() + 1000), "--key priv.pem", "cut short: 1000 bytes", true},
        {"table outside the file", tableOut, "--key priv.pem", "a table of 100000 entries does not fit", true},
        {"entry outside the file", entryOut, "--key priv.pem", "entry 4 lies beyond the end of the package", true},
    };
    for (const Case &c : cases) {
        // Every row starts from its own package, so the comparison below shows whether a refused
        // sign touched the file. The status is 1, a failed operation, and not the 2 of a wrong
        // command line.
        WriteAll(Pkg(), c.pkg);
        Split s = ToolSplit("sign Program.bin " + c.args);
        EXPECT_EQ(1, s.status) << c.what << ": " << s.out << s.err;
        EXPECT_TRUE(SandboxHas(s.err, c.message)) << c.what << ": " << s.err;
        EXPECT_TRUE(c.pkg == ReadBytes(Pkg())) << c.what << ": package changed";
        EXPECT_EQ("", Leftovers(".tmp-")) << c.what;
        if (c.damaged) {
            // The digest command must refuse with the same message, or a pipeline could have a
            // damaged package signed outside before sign ever sees it.
            Split d = ToolSplit("digest Program.bin");
            EXPECT_EQ(1, d.status) << c.what << ": digest of a damaged package: " << d.out;
            EXPECT_TRUE(SandboxHas(d.err, c.message)) << c.what << ": " << d.err;
        }
    }
    // Without --pub the signature is attached unchecked; inspect -k then
    // tells whether it holds.
    WriteAll(Pkg(), good);
    Cmd s = Tool("sign Program.bin --signature other.sig");
    EXPECT_EQ(0, s.status) << s.out;
    EXPECT_TRUE(SandboxHas(s.out, "not checked (no --pub given)")) << s.out;
    EXPECT_EQ(1, Inspect().status);
}

// Pins the report's keys and value types as a script would read them, first for a good package and
// then for ones with failed checks, where the report must still be one whole JSON object.
TEST_F(FwpackPipeline, InspectJsonShape)
{
    ASSERT_EQ(0, Build().status);
    // Just standard output goes to the file, so it must hold the JSON and nothing else.
    Cmd i = Tool("inspect Program.bin -k pub_key --json > good.json");
    EXPECT_EQ(0, i.status) << i.out;
    // The table has 11 places and 5 entries in use, so entries are found by position while slot
    // gives the table index: position 1 is slot 3, the kernel, whose flash offset 2097152 is
    // 0x200000. The slots 0, 3 and 4 are the encrypted ones.
    struct Q {
        const char *expr;
        const char *want;
    } good[] = {
        {"d['ok']", "True"},
        {"d['package']", "Program.bin"},
        {"d['head']['inner_version'], d['head']['field1'], d['head']['pub_version']", "KQDXS410U036Y13 b42 B2129P31"},
        {"d['head']['field4'], d['head']['encrypt'], d['head']['encrypted']", "NVR ECI True"},
        {"len(d['head']['fields']), d['head']['crc'] == str(d['crc']['stored'])", "6 True"},
        {"d['boards']", "['NVR-TEST-9', 'NVR-OTHER']"},
        {"d['table']['count'], d['table']['fits']", "11 True"},
        {"[e['slot'] for e in d['table']['entries']]", "[0, 3, 4, 8, 10]"},
        {"[e['encrypted'] for e in d['table']['entries']]", "[True, True, True, False, False]"},
        {"[e['name'] for e in d['table']['entries']][4]", "Custom.zip"},
        {"d['table']['entries'][1]['length'], d['table']['entries'][1]['flash_offset']", "2000000 2097152"},
        {"d['table']['entries'][0]['offset'], all(e['inside'] for e in d['table']['entries'])", "4096 True"},
        {"d['crc']['stored'] == d['crc']['computed'], d['crc']['ok']", "True True"},
        {"len(d['digest'])", "64"},
        {"d['signature']", "{'present': True, 'checked': True, 'key': 'pub_key', 'verdict': 'good', 'ok': True}"},
        {"d['problems']", "[]"},
    };
    for (const Q &q : good) {
        EXPECT_EQ(q.want, Json("good.json", q.expr)) << q.expr;
    }
    // Json() takes off the line end, so it is put back to match the text command's output.
    EXPECT_EQ(Tool("digest Program.bin").out, Json("good.json", "d['digest']") + "\n");
    // The stored size matches the file.
    EXPECT_EQ(std::to_string(ReadBytes(Pkg()).size()), Json("good.json", "d['size']"));

    // Failed checks: still one valid object, ok false, exit status 1.
    const Bytes pkg = ReadBytes(Pkg());
    Bytes crcBroken = pkg;
    crcBroken[pkg.size() - 100] ^= 1;
    Bytes named = pkg;  // a table name with a quote, a line end and a byte 0xFF
    const char odd[] = "a\"b\n\xff";
    // sizeof counts the terminating NUL, so six bytes are copied and the name ends there, whatever
    // is left of the old one behind it.
    std::copy(odd, odd + sizeof(odd), named.begin() + PKG_TABLE_OFFSET + 8 * PKG_ENTRY_LEN);
    // The named row shows the two checks apart: its CRC still holds because the table is not under
    // it, but the digest covers the table, hence "mismatch". Byte 0xFF has to arrive as one
    // character, since JSON cannot carry it raw. Cutting 50 bytes off the end leaves the table
    // whole and hits the last image, slot 10. Queries use p.get('slot') because a problem need not
    // belong to a slot.
    struct Bad {
        const char *what;
        Bytes data;
        const char *key;
        const char *expr;
        const char *want;
    } bad[] = {
        {"crc", crcBroken, "", "d['ok'], d['crc']['ok'], d['problems'][0]['part'], d['signature']['verdict']",
         "False False crc not-checked"},
        {"other key", pkg, "other_pub", "d['ok'], d['signature']['verdict'], d['signature']['ok']",
         "False wrong-key False"},
        {"truncated", Bytes(pkg.begin(), pkg.begin() + 100), "",
         "d['ok'], d['table']['count'], d['table']['entries'], d['size'], d['problems'][0]['part']",
         "False None [] 100 size"},
        {"entry beyond", Bytes(pkg.begin(), pkg.begin() + pkg.size() - 50), "",
         "[(p['part'], p.get('slot')) for p in d['problems']][0], d['table']['entries'][-1]['inside']",
         "('entry', 10) False"},
        {"odd name", named, "pub_key", "ascii(d['table']['entries'][3]['name']), d['signature']['verdict']",
         "'a\"b\\n\\xff' mismatch"},
    };
    for (const Bad &b : bad) {
        WriteAll(Pkg(), b.data);
        // An empty key means inspect runs without -k, and the signature is then reported as
        // "not-checked".
        std::string key = *b.key ? std::string(" -k ") + b.key : "";
        Cmd r = Tool("inspect Program.bin --json" + key + " > bad.json");
        EXPECT_EQ(1, r.status) << b.what << ": " << r.out;
        EXPECT_EQ(b.want, Json("bad.json", b.expr)) << b.what;
    }
}

// Compares what comes out with the input files, for a package with encrypted slots, a plain one,
// and one whose encrypted slots are not the usual ones.
TEST_F(FwpackPipeline, ExtractGivesBackTheImages)
{
    ASSERT_EQ(0, Build().status);
    Cmd x = Tool("extract Program.bin out -k pub_key");
    ASSERT_EQ(0, x.status) << x.out;
    EXPECT_TRUE(SandboxHas(x.out, "program.img")) << x.out;
    EXPECT_TRUE(SandboxHas(x.out, "decrypted")) << x.out;
    for (const char *f : {"u-boot.bin", "uImage", "program.img", "update"}) {
        EXPECT_TRUE(ReadBytes(m_dir + "/" + f) == ReadBytes(m_dir + "/out/" + f)) << f;
    }
    // Compared apart from the others because the table gives this image another name than its
    // input file.
    EXPECT_TRUE(ReadBytes(m_dir + "/custom.zip") == ReadBytes(m_dir + "/out/Custom.zip"));
    EXPECT_EQ("Custom.zip\nprogram.img\nu-boot.bin\nuImage\nupdate\n", RunCmd("ls '" + m_dir + "/out'").out);

    // A plain package with the encrypted slots moved: decrypted only where
    // --crypt-slots says.
    Manifest(ManifestWith("encrypt = NON\n"));
    ASSERT_EQ(0, Build().status);
    Cmd p = Tool("extract Program.bin plain");
    ASSERT_EQ(0, p.status) << p.out;
    EXPECT_FALSE(SandboxHas(p.out, "decrypted")) << p.out;
    EXPECT_TRUE(ReadBytes(m_dir + "/uImage") == ReadBytes(m_dir + "/plain/uImage"));
    // Encryption follows these three indexes, so slots 8, 10 and 3 are now encrypted while
    // u-boot.bin in slot 0 and program.img in slot 4 are plain. The list given to extract has to
    // name the same three: update and uImage come back right if they are decrypted, the other two
    // if they are left alone.
    Manifest(ManifestWith("boot_index = 8\nkernel_index = 10\napp_index = 3\n"));
    ASSERT_EQ(0, Build().status);
    Cmd m = Tool("extract Program.bin moved --crypt-slots 8,10,3");
    ASSERT_EQ(0, m.status) << m.out;
    for (const char *f : {"u-boot.bin", "uImage", "program.img", "update"}) {
        EXPECT_TRUE(ReadBytes(m_dir + "/" + f) == ReadBytes(m_dir + "/moved/" + f)) << f;
    }
}

// Names from the table never lead outside the folder, and a damaged
// package is refused unless forced.
TEST_F(FwpackPipeline, ExtractStaysInsideItsFolder)
{
    Manifest(ManifestWith("encrypt = NON\n"));
    ASSERT_EQ(0, Build().status);
    Bytes pkg = ReadBytes(Pkg());
    // The absolute name points into the test's own folder, so that even a
    // faulty extract writes nowhere else.
    const std::string absolute = m_dir + "/abs.bin";
    // A name field has 128 bytes including its terminating NUL, so a longer scratch path would run
    // into the entry's numbers.
    ASSERT_LT(absolute.size(), 128u);
    // One kind of name each: a path to the folder above, an absolute path, the parent folder
    // itself, then a plain name used twice.
    struct Name {
        uint32_t slot;
        std::string name;
    } names[] = {{0, "../escape.bin"}, {3, absolute}, {4, ".."}, {8, "update"}, {10, "update"}};
    for (const Name &n : names) {
        size_t at = PKG_TABLE_OFFSET + n.slot * PKG_ENTRY_LEN;
        // Cleared first, or the end of a longer old name would stay behind a shorter new one: ".."
        // over "program.img" would read "..ogram.img".
        std::fill(pkg.begin() + at, pkg.begin() + at + 128, 0);
        std::copy(n.name.begin(), n.name.end(), pkg.begin() + at);
    }
    WriteAll(Pkg(), pkg);  // the names lie before offset 4096: the CRC still holds
    std::string folder = m_dir + "/jail";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    // A link under an image's name must be replaced, not written through.
    ASSERT_EQ(0, symlink("../victim", (folder + "/update").c_str()));
    WriteAll(m_dir + "/victim", Bytes{'v'});
    // Taken after the link's target is made and before anything is extracted. It covers names and
    // not contents, so the victim's byte is checked separately below.
    const std::string before = RunCmd("cd '" + m_dir + "' && ls -a | md5sum").out;

    // Without --force the file already there is kept.
    Split kept = ToolSplit("extract Program.bin jail");
    EXPECT_EQ(1, kept.status) << kept.out << kept.err;
    EXPECT_EQ("fwpack: 'jail/update' exists; kept, nothing extracted (--force replaces it)\n", kept.err);
    // The folder given with its slash: the same names.
    Split slash = ToolSplit("extract Program.bin jail//");
    // The message shows one slash for the two given, so the folder's name is tidied before paths
    // are built from it.
    EXPECT_EQ("fwpack: 'jail/update' exists; kept, nothing extracted (--force replaces it)\n", slash.err);
    // The names that would not have clashed are not there either: existing files are looked for
    // before the first image is written.
    EXPECT_EQ("update\n", RunCmd("ls '" + folder + "'").out);

    // Replaced names are warnings, not failures, so the status is 0.
    Split x = ToolSplit("extract Program.bin jail --force");
    EXPECT_EQ(0, x.status) << x.out << x.err;
    EXPECT_TRUE(SandboxHas(x.err, "slot 0: table name \"../escape.bin\" is not a plain file name; written as slot-0.bin"))
        << x.err;
    EXPECT_TRUE(SandboxHas(x.err, "slot 10: table name \"update\" is used by an earlier slot")) << x.err;
    // Slot 8 comes first and keeps "update"; slot 10 then falls back to a name made from its
    // number, as do the three slots with unusable names.
    EXPECT_EQ("slot-0.bin\nslot-10.bin\nslot-3.bin\nslot-4.bin\nupdate\n", RunCmd("ls '" + folder + "'").out);
    EXPECT_EQ(before, RunCmd("cd '" + m_dir + "' && ls -a | md5sum").out) << "nothing new beside the folder";
    EXPECT_TRUE(Bytes{'v'} == ReadBytes(m_dir + "/victim")) << "written through the link";
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(0, lstat((folder + "/update").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(ReadBytes(m_dir + "/update") == ReadBytes(folder + "/update"));
    EXPECT_TRUE(ReadBytes(m_dir + "/u-boot.bin") == ReadBytes(folder + "/slot-0.bin"));
    EXPECT_TRUE(ReadBytes(m_dir + "/custom.zip") == ReadBytes(folder + "/slot-10.bin"));

    // Damage: refused with nothing written; --force overrides the checks
    // but not a table that is not there.
    Manifest(MANIFEST);
    // Builds afresh, encrypted and signed: the package used above was plain and had its names
    // changed.
    ASSERT_EQ(0, Build().status);
    const Bytes good = ReadBytes(Pkg());
    Bytes crcBroken = good;
    crcBroken[good.size() - 100] ^= 1;
    Bytes tableOut = good;
    // 0x10000000 is 268435456 entries. With entries of more than 128 bytes the table's size passes
    // 32 bits, so a product kept in 32 bits would wrap and could seem to fit.
    COMM_PutLe32(&tableOut[PKG_COUNT_OFFSET], 0x10000000);
    // Forcing has two outcomes. A wrong CRC becomes a warning and all five images are written with
    // status 0. A cut package gives up its four whole images, but the one reaching past the end is
    // left out and the status stays 1.
    struct Case {
        const char *what;
        Bytes data;
        const char *args;
        int status;
        const char *message;
        const char *files;  // what the folder holds afterwards
    } cases[] = {
        {"crc", crcBroken, "", 1, "CRC does not match the head's", ""},
        {"crc forced", crcBroken, "--force", 0, "warning: ", "Custom.zip\nprogram.img\nu-boot.bin\nuImage\nupdate\n"},
        {"other key", good, "-k other_pub", 1, "signature was not made with the key other_pub", ""},
        {"truncated", Bytes(good.begin(), good.begin() + good.size() - 50), "", 1,
         "entry 10 lies beyond the end of the package", ""},
        {"truncated forced", Bytes(good.begin(), good.begin() + good.size() - 50), "--force", 1,
         "slot 10 lies beyond the end of the package; not extracted", "program.img\nu-boot.bin\nuImage\nupdate\n"},
        {"front cut", Bytes(good.begin(), good.begin() + 2000), "--force", 1, "cut short: 2000 bytes", ""},
        {"table outside", tableOut, "--force", 1, "a table of 268435456 entries does not fit", ""},
    };
    for (const Case &c : cases) {
        WriteAll(Pkg(), c.data);
        // Each row starts without the folder, so the listing below shows what this run wrote and
        // no file from an earlier row stops it.
        RunCmd("rm -rf '" + m_dir + "/dest'");
        Split r = ToolSplit(std::string("extract Program.bin dest ") + c.args);
        EXPECT_EQ(c.status, r.status) << c.what << ": " << r.out << r.err;
        EXPECT_TRUE(SandboxHas(r.err, c.message)) << c.what << ": " << r.err;
        // The listing is empty both when the folder was never made and when it was made but holds
        // nothing, so a refusal may leave either.
        EXPECT_EQ(c.files, RunCmd("! test -d '" + m_dir + "/dest' || ls '" + m_dir + "/dest'").out) << c.what;
    }
}

// The public versions the device takes (its own worked examples, a test
// build ending in "T" and trailing text after the customer part), and an
// inner version as long as a board's version file holds, all build.
TEST_F(FwpackPipeline, VersionsTheDeviceReads)
{
    // The counterpart to the refusals in ManifestErrorsNameFileAndLine: "2.1.0" is refused there,
    // while "2.1.0T" passes here as a test build by its last letter.
    for (const std::string pub : {"B2129P30", "B2129P30L72", "B2129P30C00105", "R21A29", "B2131",
                                  "B2129P30C00105XYZ", "B2129P30T", "2.1.0T"}) {
        Manifest(ManifestWith("pub_version = " + pub + "\n"));
        Cmd b = Build();
        EXPECT_EQ(0, b.status) << pub << ": " << b.out;
        // The line end is part of the search, so a public version cut short or with something
        // added would not match.
        EXPECT_TRUE(SandboxHas(Inspect().out, "2 PubVersion   " + pub + "\n")) << pub;
    }
    // The longest inner version that passes; 124 characters are refused in the manifest error
    // cases.
    Manifest(ManifestWith("inner_version = " + std::string(123, 'I') + "\n"));
    Cmd b = Build();
    EXPECT_EQ(0, b.status) << b.out;
}
