/*
 * Decides whether the bytes meant for the kernel slot are an image the boot loader takes, and
 * turns raw bytes into printable text for the messages. FWPACK_CheckKernel goes from cheap to
 * costly: magic, length, header CRC, data size, then the CRC over the data. The order matters,
 * since the header's size is used only after the header CRC has held, and the data CRC only reads
 * as far as the checked size. A device tree blob is accepted on its magic alone.
 */
#include "image_check.h"

#include "fwpack.h"

namespace {

// Legacy uImage header (U-Boot's image.h): 64 bytes, big-endian words.
const uint32_t UIMAGE_MAGIC = 0x27051956u;
const uint32_t FIT_MAGIC = 0xd00dfeedu;  // a FIT image is a device tree blob
const size_t UIMAGE_HEAD_LEN = 64;
const size_t UIMAGE_HCRC_AT = 4;
const size_t UIMAGE_SIZE_AT = 12;
const size_t UIMAGE_DCRC_AT = 24;
const size_t UIMAGE_NAME_AT = 32;
const size_t UIMAGE_NAME_LEN = 32;

uint32_t Be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The CRC-32 the boot loader checks (zlib's: reflected polynomial
// 0xEDB88320, initial and final XOR 0xFFFFFFFF). Kept here so fwpack needs
// no zlib.
uint32_t Crc32(const unsigned char *p, uint64_t len)
{
    // Filled on the first call and kept, so later calls only look up.
    static uint32_t s_aulTable[256];
    static bool s_bTable = false;
    if (!s_bTable) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) {
                // Eight steps push one byte value through the polynomial, lowest bit first. Value
                // 0x80 is shifted down to 1 in seven steps, and the eighth makes it 0xEDB88320.
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            s_aulTable[i] = c;
        }
        s_bTable = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < len; i++) {
        crc = s_aulTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace

bool FWPACK_CheckKernel(const unsigned char *pucData, uint64_t ullLen, std::string *pKind, std::string *pWhy)
{
    // Input shorter than four bytes gets magic 0, which matches neither format, so it is refused
    // below without a read past its end.
    uint32_t ulMagic = (ullLen >= 4) ? Be32(pucData) : 0;
    if (ulMagic == FIT_MAGIC) {
        *pKind = "FIT image";
        return true;
    }
    if (ulMagic != UIMAGE_MAGIC || ullLen < UIMAGE_HEAD_LEN) {
        *pWhy = FWPACK_Format("neither a legacy uImage (magic 0x%08x) nor a FIT image (magic 0x%08x); it starts "
                              "\"%s\"",
                              UIMAGE_MAGIC, FIT_MAGIC,
                              FWPACK_EscapedText(pucData, (size_t)(ullLen < 16 ? ullLen : 16)).c_str());
        return false;
    }
    unsigned char aucHead[UIMAGE_HEAD_LEN];
    for (size_t i = 0; i < UIMAGE_HEAD_LEN; i++) {
        // The header CRC is defined with its own four bytes taken as zero, so bytes 4 to 7 are
        // blanked in a copy and the caller's data stays as it is.
        aucHead[i] = (i >= UIMAGE_HCRC_AT && i < UIMAGE_HCRC_AT + 4) ? 0 : pucData[i];
    }
    uint32_t ulHcrc = Crc32(aucHead, UIMAGE_HEAD_LEN);
    if (ulHcrc != Be32(pucData + UIMAGE_HCRC_AT)) {
        *pWhy = FWPACK_Format("a legacy uImage whose header CRC is 0x%08x where the header says 0x%08x: a damaged "
                              "header", ulHcrc, Be32(pucData + UIMAGE_HCRC_AT));
        return false;
    }
    uint64_t ullSize = Be32(pucData + UIMAGE_SIZE_AT);
    // At least 64 bytes are known to be there, so the subtraction cannot wrap. Bytes beyond the
    // stated size are allowed: 900 bytes of data in a 1000-byte file leave 36 that no CRC covers.
    if (ullSize > ullLen - UIMAGE_HEAD_LEN) {
        *pWhy = FWPACK_Format("a legacy uImage whose header gives %llu bytes of data; the file has %llu after the "
                              "header: a cut image", (unsigned long long)ullSize,
                              (unsigned long long)(ullLen - UIMAGE_HEAD_LEN));
        return false;
    }
    uint32_t ulDcrc = Crc32(pucData + UIMAGE_HEAD_LEN, ullSize);
    if (ulDcrc != Be32(pucData + UIMAGE_DCRC_AT)) {
        *pWhy = FWPACK_Format("a legacy uImage whose data CRC is 0x%08x where the header says 0x%08x: damaged data",
                              ulDcrc, Be32(pucData + UIMAGE_DCRC_AT));
        return false;
    }
    size_t nameLen = 0;
    // A name may fill all 32 bytes with no terminator, hence the bound.
    while (nameLen < UIMAGE_NAME_LEN && pucData[UIMAGE_NAME_AT + nameLen] != 0) {
        nameLen++;
    }
    *pKind = FWPACK_Format("legacy uImage \"%s\", %llu bytes of data, header and data CRCs good",
                           FWPACK_EscapedText(pucData + UIMAGE_NAME_AT, nameLen).c_str(), (unsigned long long)ullSize);
    return true;
}

std::string FWPACK_EscapedText(const unsigned char *pucData, size_t len)
{
    std::string out;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = pucData[i];
        // Escaping the quote and the backslash too lets the result stand inside quotes and keeps a
        // "\x" in the output unambiguous: A, quote, newline becomes A\x22\x0a.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += (char)c;
        } else {
            out += FWPACK_Format("\\x%02x", c);
        }
    }
    return out;
}

std::string FWPACK_EscapedText(const std::string &text)
{
    return FWPACK_EscapedText(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}
