/*
 * Opens the second RSA block of a package's signature field and decides whether the package may go
 * on. PKG_OpenOrderedSig sorts what it finds into one PKG_ORDERED_E value and stores the key
 * length. The signature check in integrity.cpp passes both to PKG_JudgeOrdered, which returns 0 or
 * -1 and, for a refusal, logs the cause worded by PKG_OrderedCauseText. Nothing is kept between
 * calls: the key file is read anew each time.
 */
#include "package/ordered_sig.h"

#include <cstdio>
#include <cstring>

#include "base/guard.h"
#include "base/log.h"
#include "format/package_format.h"
#include "package/rsa_pub.h"

PKG_ORDERED_E PKG_OpenOrderedSig(const char *pszKeyFile, const unsigned char *pucDigSig,
                                 const unsigned char *pucWant, size_t *pulKeyLen)
{
    *pulKeyLen = 0;
    PkgPubKey key;
    FileGuard fp(fopen(pszKeyFile, "re"));
    // A failed seed gives the same result as a missing or malformed key file, and *pulKeyLen is
    // still 0 then.
    if (key.Seed() != 0 || !fp.Ok() || key.Read(fp.Get()) != 0) {
        return PKG_ORDERED_KEY;
    }
    size_t ulKeyLen = key.Len();
    *pulKeyLen = ulKeyLen;
    // This bound must come before the block is touched. A 2048-bit key has k = 256, so the block
    // is bytes 256 to 511 and just fills the 512-byte field; a 4096-bit key would start reading at
    // byte 512, past its end.
    if (ulKeyLen > PKG_ORDERED_MAX_KEY_LEN) {
        return PKG_ORDERED_NO_ROOM;
    }
    const unsigned char *pucBlock = pucDigSig + ulKeyLen;
    bool bEmpty = true;
    // One nonzero byte is enough to count as a signature. A damaged block thus ends as BAD, which
    // bFirstOnly does not excuse, and not as NONE, which it does.
    for (size_t i = 0; i < ulKeyLen; i++) {
        bEmpty = bEmpty && pucBlock[i] == 0;
    }
    if (bEmpty) {
        return PKG_ORDERED_NONE;
    }
    unsigned char aucOrdered[PKG_DIGEST_LEN];
    if (key.Open(pucBlock, aucOrdered) != 0) {
        return PKG_ORDERED_BAD;
    }
    // With a null pucWant, a block that merely opens is GOOD.
    if (pucWant != nullptr && memcmp(aucOrdered, pucWant, PKG_DIGEST_LEN) != 0) {
        return PKG_ORDERED_MISMATCH;
    }
    return PKG_ORDERED_GOOD;
}

void PKG_OrderedCauseText(PKG_ORDERED_E enWhat, size_t ulKeyLen, const char *pszKeyFile, char *szOut, size_t size)
{
    const char *const pszResign = "re-sign the package with fwpack sign PACKAGE --key PRIVATE_KEY, or attach one "
                                  "made elsewhere over fwpack digest --ordered with fwpack sign PACKAGE "
                                  "--ordered-signature SIG";
    switch (enWhat) {
    case PKG_ORDERED_NONE:
        // The range is inclusive, hence the minus 1: k = 256 prints bytes 256 to 511.
        snprintf(szOut, size,
                 "the package carries the first signature alone (bytes %zu to %zu of its signature field are "
                 "zeros); this device requires the ordered signature beside it: %s",
                 ulKeyLen, 2 * ulKeyLen - 1, pszResign);
        break;
    case PKG_ORDERED_NO_ROOM:
        snprintf(szOut, size,
                 "the device's %zu-bit key %s leaves no room for an ordered signature (keys of at most %u bits): "
                 "no package can pass; give the devices a 2048-bit release key, or build update with "
                 "UPDATE_ACCEPT_FIRST_SIGNATURE_ONLY=ON",
                 ulKeyLen * 8, pszKeyFile, (unsigned)PKG_ORDERED_MAX_KEY_LEN * 8);
        break;
    case PKG_ORDERED_BAD:
        snprintf(szOut, size,
                 "the ordered signature (bytes %zu to %zu of the signature field) does not open with the device's "
                 "%zu-bit key %s: made with another key, or the field is damaged; %s",
                 ulKeyLen, 2 * ulKeyLen - 1, ulKeyLen * 8, pszKeyFile, pszResign);
        break;
    case PKG_ORDERED_MISMATCH:
        snprintf(szOut, size,
                 "the ordered signature is over other bytes than the package's: chunks were moved, repeated or "
                 "replaced after signing (a forged package), or the signature belongs to another package");
        break;
    case PKG_ORDERED_KEY:
        snprintf(szOut, size, "the device's key %s cannot be read", pszKeyFile);
        break;
    case PKG_ORDERED_GOOD:
        snprintf(szOut, size, "the ordered signature holds");
        break;
    }
}

int PKG_JudgeOrdered(PKG_ORDERED_E enWhat, size_t ulKeyLen, const char *pszKeyFile, bool bFirstOnly)
{
    if (enWhat == PKG_ORDERED_GOOD) {
        return 0;
    }
    // A fleet in transition takes packages that carry the first signature
    // alone; a signature that is there must still hold.
    if (bFirstOnly && (enWhat == PKG_ORDERED_NONE || enWhat == PKG_ORDERED_NO_ROOM)) {
        // Only NONE and NO_ROOM get here, so the two texts cover both cases.
        ULOG(LOG_MOD_UPDATE, "%s: accepted on the first signature alone (first-signature-only build).\n",
             enWhat == PKG_ORDERED_NONE ? "package carries no ordered signature"
                                        : "device key leaves no room for an ordered signature");
        return 0;
    }
    switch (enWhat) {
    case PKG_ORDERED_NONE:
        ULOG(LOG_MOD_UPDATE, "package carries no ordered signature!\n");
        break;
    case PKG_ORDERED_NO_ROOM:
        ULOG(LOG_MOD_UPDATE, "device key leaves no room for an ordered signature!\n");
        break;
    case PKG_ORDERED_MISMATCH:
        ULOG(LOG_MOD_UPDATE, "Head ordered DigSig is not equal to the ordered digest!\n");
        break;
    // BAD and KEY share this line; the cause line below tells them apart.
    default:
        ULOG(LOG_MOD_UPDATE, "Decrypt ordered sha256 data failed!\n");
        break;
    }
    // A long key path can only cut the text short, as snprintf stops at the buffer's size.
    char szCause[512];
    PKG_OrderedCauseText(enWhat, ulKeyLen, pszKeyFile, szCause, sizeof(szCause));
    ULOG_CAUSE(LOG_MOD_UPDATE, "%s\n", szCause);
    return -1;
}
