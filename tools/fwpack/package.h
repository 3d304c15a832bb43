// Reading an existing package: its head, board list, table, CRC and
// signature, with every check the device makes and what failed. inspect,
// digest, sign and extract all start here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/package_format.h"
#include "package/layout.h"

// Where a problem belongs, so the text output can show it beside its data.
enum FWPACK_PART_E { FWPACK_PART_FRONT, FWPACK_PART_HEAD, FWPACK_PART_FIELDS, FWPACK_PART_BOARDS,
                     FWPACK_PART_TABLE, FWPACK_PART_ENTRY, FWPACK_PART_CRC, FWPACK_PART_SIGNATURE,
                     FWPACK_PART_ORDERED };

struct FWPACK_PROBLEM_S {
    FWPACK_PART_E enPart;
    uint32_t ulSlot;       // for FWPACK_PART_ENTRY
    std::string text;
};

struct FWPACK_ENTRY_S {
    uint32_t ulSlot;
    FILE_STRUCT_S st;
    bool bInside;          // the data lies inside the file
    bool bEncrypted;       // a slot the device decrypts in an encrypted package
};

struct FWPACK_PACKAGE_S {
    std::string path;
    int64_t llSize = 0;
    bool bFrontComplete = false;       // head, board list, signature and count present
    std::string head;
    bool bHeadTerminated = false;
    std::vector<std::string> fields;   // the head split at '$'
    bool bFieldsOk = false;            // six fields, each ended by '$'
    std::string encryptFlag;           // as the device finds it (after the second-to-last '$')
    bool bEncrypted = false;           // the flag is ECI
    std::vector<std::string> boards;
    bool bBoardsTerminated = false;
    unsigned char aucSig[PKG_DIGSIG_LEN] = {};
    bool bSigPresent = false;          // the field is not all zeros
    uint32_t ulCount = 0;
    bool bTableOk = false;             // count > 0 and the table fits in the file
    bool bTableRead = false;
    std::vector<FWPACK_ENTRY_S> entries;  // filled entries (a length or a name), by slot
    bool bCrcComputed = false;
    uint32_t ulCrc = 0;
    bool bHeadCrcValid = false;
    uint32_t ulHeadCrc = 0;
    bool bDigestComputed = false;
    unsigned char aucDigest[PKG_DIGEST_LEN] = {};  // signature field taken as zeros
    unsigned char aucOrdered[PKG_DIGEST_LEN] = {}; // the ordered digest (same pass)
    std::string pubKey;                // key the signature was checked with, or empty
    int iSigVerdict = -1;              // FWPACK_SIG_E when checked
    int iOrderedVerdict = -1;          // FWPACK_SIG_E of the ordered signature when checked
    std::vector<FWPACK_PROBLEM_S> problems;

    bool Ok() const { return problems.empty(); }
    // Problems outside the signatures: the layout, the fields, the CRC.
    bool LayoutAndCrcOk() const;
    bool SignatureOk() const;
};

// Slots the device decrypts in an encrypted package (boot loader, kernel,
// application); the manifest's defaults.
struct FWPACK_CRYPT_SLOTS_S {
    uint32_t ulBoot = 0, ulKernel = 3, ulApp = 4;
};

// Reads and checks a package; pszPubKey (may be null) checks the signature.
// false (with a message) only when the file cannot be opened or read;
// failed checks are in problems.
bool FWPACK_ReadPackage(const char *pszPath, const char *pszPubKey, const FWPACK_CRYPT_SLOTS_S &stSlots,
                        FWPACK_PACKAGE_S *pstPkg);

// The first problem that makes the package unfit to sign or extract, or
// null. bWithSignature counts the problems of both signatures too.
const FWPACK_PROBLEM_S *FWPACK_FirstProblem(const FWPACK_PACKAGE_S &stPkg, bool bWithSignature);

// Key text of the encryption: head fields 0, 2 and 4 joined.
std::string FWPACK_KeyText(const FWPACK_PACKAGE_S &stPkg);

// "B,K,A" (three slot numbers) into stSlots; false when malformed.
bool FWPACK_ParseCryptSlots(const std::string &text, FWPACK_CRYPT_SLOTS_S *pstSlots);
