/*
 * Turns the argument list of one command into options and operands, and prints usage and help text
 * from a single table of commands. A command hands its own option list to the parser, which looks
 * up each dashed argument there and stores the result in the caller's structure. The help
 * functions look up the command's name in the table instead, so the table plays no part in which
 * options are accepted. Nothing here ends the process: parse errors go to standard error and come
 * back as an exit status for the caller to return.
 */
#include "cli.h"

#include <cstdio>
#include <cstring>

namespace {

struct HELP_S {
    // Lookup key, compared whole and case-sensitively by FindHelp.
    const char *pszCmd;
    const char *pszUsage;  // one line, after "usage: "
    const char *pszText;   // what it does, its options
};

// Entries appear in the general help in this order. An option described here is not thereby
// accepted: extract, for instance, passes its own option list to FWPACK_ParseArgs, so a new option
// has to be added in both places. Each text ends in a newline because FWPACK_PrintHelp adds none
// after it.
const HELP_S s_astHelp[] = {
    {"keygen", "fwpack keygen [-b BITS] [--force] PRIVATE_KEY PUBLIC_KEY",
     "Makes an RSA key pair: the private key in PEM (mode 0600; keep it off the\n"
     "devices) and the public key in the two-line form of the device's /.pub_key.\n"
     "Refuses to replace an existing key file: packages signed with the old key\n"
     "and devices holding its public half would no longer match.\n"
     "  -b BITS      key size, 2048 to 4096 (default 2048)\n"
     "  --force      replace existing key files\n"},
    {"build", "fwpack build [--unsigned] [--profile N] [--no-board-check] MANIFEST OUTPUT",
     "Lays out a package from a manifest, encrypts it (encrypt = ECI), writes the\n"
     "CRC into the head and signs it with the manifest's sign_key. The same\n"
     "manifest and files give the same bytes on any machine. Says what the\n"
     "package's own update tool (slot app_index + 4, 8 by default) is and which\n"
     "board it is built for, and warns when there is none or when the device\n"
     "would not start it.\n"
     "The board: --profile, else the manifest's profile =, else the profile\n"
     "the package's tool was built for (its board note). Every image the board\n"
     "writes must fit its partition; build prints each one's share of it. A\n"
     "profile that is not the tool's is refused: the device refuses that tool.\n"
     "The kernel slot (kernel_index, 3 by default) must be a legacy uImage whose\n"
     "header and data CRCs hold, or a FIT image, unless kernel_format = raw.\n"
     "  --unsigned        leave the signature field empty (zeros) even when the\n"
     "                    manifest names a sign_key, for signing elsewhere\n"
     "  --profile N       check against board profile N: 9 (NAND), 12 (NOR) or\n"
     "                    15 (eMMC), over the manifest's profile =\n"
     "  --no-board-check  check no board at all (packages that test a device's\n"
     "                    own refusals)\n"},
    {"digest", "fwpack digest PACKAGE [-o FILE]",
     "Prints the package digest the device computes (the signature field taken\n"
     "as zeros) in hexadecimal. This is what a signature signs.\n"
     "  -o FILE      write the 32 raw bytes to FILE instead, for an external\n"
     "               signer such as: openssl pkeyutl -sign -inkey KEY.pem\n"
     "               -in FILE -out SIG.bin\n"},
    {"sign", "fwpack sign PACKAGE (--key PRIVATE_KEY | --signature SIG [--pub PUBLIC_KEY])",
     "Puts a signature into the package's signature field, in place (the\n"
     "package is replaced whole, or left as it was on any failure).\n"
     "  --key PRIVATE_KEY   sign with this private key (PEM)\n"
     "  --signature SIG     attach a signature made elsewhere: the raw RSA\n"
     "                      block, as long as the key's modulus (at most 512 bytes)\n"
     "  --pub PUBLIC_KEY    check the signature with this public key first\n"
     "                      (/.pub_key form) and refuse it when it does not match\n"},
    {"inspect", "fwpack inspect PACKAGE [-k PUBLIC_KEY] [--json] [--crypt-slots B,K,A] [--profile N]",
     "Prints the head, board list and table of a package and checks its CRC\n"
     "and, with -k, its signature; then each image's share of its partition on\n"
     "the board of --profile, or of the package's tool (its board note). Exits 1\n"
     "when any check fails or an image does not fit.\n"
     "  -k PUBLIC_KEY  check the signature with this key (/.pub_key form)\n"
     "  --json         print one JSON object instead (docs/package-format.md)\n"
     "  --profile N    the board: 9 (NAND), 12 (NOR) or 15 (eMMC)\n"
     "  --crypt-slots B,K,A  slots of boot loader, kernel and application, the\n"
     "                 ones an ECI package has encrypted (default 0,3,4)\n"},
    {"extract", "fwpack extract PACKAGE DIR [-k PUBLIC_KEY] [--force] [--crypt-slots B,K,A]",
     "Writes each sub-image of the package into DIR under its table name,\n"
     "decrypted when the package is encrypted. Names that are not a plain file\n"
     "name are written as slot-N.bin instead; nothing is written outside DIR.\n"
     "Refuses a package whose CRC or signature check fails, and keeps files\n"
     "that DIR already holds under those names.\n"
     "  -k PUBLIC_KEY  check the signature with this key first\n"
     "  --force        extract even when the CRC or signature check fails, and\n"
     "                 replace existing files\n"
     "  --crypt-slots B,K,A  slots to decrypt in an ECI package (default 0,3,4)\n"},
    {"help", "fwpack help [COMMAND]", "Prints the list of commands, or the help of one command.\n"},
};

const HELP_S *FindHelp(const char *pszCmd)
{
    for (const HELP_S &h : s_astHelp) {
        if (strcmp(h.pszCmd, pszCmd) == 0) {
            return &h;
        }
    }
    return nullptr;
}

// Matches either spelling, but returns the same entry, so callers can go on with pszName alone.
// The pointer leads into opts and is good only as long as that vector is unchanged.
const FWPACK_OPT_S *FindOpt(const std::vector<FWPACK_OPT_S> &opts, const std::string &name)
{
    for (const FWPACK_OPT_S &o : opts) {
        if (name == o.pszName || (o.pszAlias != nullptr && name == o.pszAlias)) {
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

// argv starts at the first argument after the command's name, since index 0 is parsed like the
// rest. Results are added to pstArgs without clearing it, so pass a fresh one; after an error it
// still holds what was read before the bad argument.
int FWPACK_ParseArgs(const char *pszCmd, int argc, char **argv, const std::vector<FWPACK_OPT_S> &opts,
                     FWPACK_ARGS_S *pstArgs)
{
    bool bOperandsOnly = false;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        // A lone "-" and an empty argument are shorter than two characters and count as operands.
        // After "--" everything does: "-- -k" gives the operand "-k".
        if (bOperandsOnly || a.size() < 2 || a[0] != '-') {
            pstArgs->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            bOperandsOnly = true;
            continue;
        }
        // Tested before the option list, so a command need not list these. Parsing goes on
        // afterwards, and a later bad option still ends in a usage error.
        if (a == "--help" || a == "-h") {
            pstArgs->bHelp = true;
            continue;
        }
        std::string name = a, value;
        bool bInline = false;
        size_t eq = a.find('=');
        // Only the double-dash form is split, and at the first "=": "--pub=a=b" gives the value
        // "a=b", while "-k=a" is looked up whole.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            bInline = true;
        }
        const FWPACK_OPT_S *o = FindOpt(opts, name);
        if (o == nullptr) {
            fprintf(stderr, "fwpack %s: unknown option '%s' (fwpack help %s)\n", pszCmd, name.c_str(), pszCmd);
            return FWPACK_EXIT_USAGE;
        }
        if (o->bValue && !bInline) {
            if (i + 1 >= argc) {
                fprintf(stderr, "fwpack %s: option '%s' needs a value\n", pszCmd, name.c_str());
                return FWPACK_EXIT_USAGE;
            }
            // The next argument is taken whatever it looks like, so "-k --force" reads "--force"
            // as the value and does not set that option. Advancing i keeps it from being parsed
            // again.
            value = argv[++i];
        } else if (!o->bValue && bInline) {
            fprintf(stderr, "fwpack %s: option '%s' takes no value\n", pszCmd, name.c_str());
            return FWPACK_EXIT_USAGE;
        }
        // Catches both "--pub=" and an empty separate argument, so a stored value option is never
        // empty.
        if (o->bValue && value.empty()) {
            fprintf(stderr, "fwpack %s: option '%s' needs a value\n", pszCmd, name.c_str());
            return FWPACK_EXIT_USAGE;
        }
        // Counted under the first name, so "-k a --pub b" is also refused as given twice; the
        // message shows the spelling typed last.
        if (pstArgs->opts.count(o->pszName) != 0) {
            fprintf(stderr, "fwpack %s: option '%s' given twice\n", pszCmd, name.c_str());
            return FWPACK_EXIT_USAGE;
        }
        // An option without a value is stored with an empty string; its presence in the map is
        // what Has() tests.
        pstArgs->opts[o->pszName] = value;
    }
    return 0;
}

int FWPACK_UsageError(const char *pszCmd)
{
    const HELP_S *h = FindHelp(pszCmd);
    // A command missing from the table gets an empty usage text rather than a null pointer in the
    // format.
    fprintf(stderr, "fwpack %s: usage: %s\n", pszCmd, h != nullptr ? h->pszUsage : "");
    return FWPACK_EXIT_USAGE;
}

bool FWPACK_PrintHelp(const char *pszCmd)
{
    // Null asks for the general list and must be handled before FindHelp, which passes the name to
    // strcmp.
    if (pszCmd == nullptr) {
        printf("fwpack: builds, signs, inspects and extracts firmware packages (Program.bin)\n\nusage:\n");
        for (const HELP_S &h : s_astHelp) {
            printf("  %s\n", h.pszUsage);
        }
        // Written out by hand because "--version" has no entry in the table.
        printf("  fwpack --version\n\n"
               "fwpack help COMMAND shows a command's options. Exit status: 0 done,\n"
               "1 a check or an operation failed, 2 a wrong command line.\n"
               "No command writes over a file it reads.\n"
               "Package format and manifest: docs/package-format.md\n");
        return true;
    }
    const HELP_S *h = FindHelp(pszCmd);
    // Nothing is printed for an unknown command; reporting it is left to the caller.
    if (h == nullptr) {
        return false;
    }
    printf("usage: %s\n\n%s", h->pszUsage, h->pszText);
    return true;
}
