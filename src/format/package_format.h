// Constants of the package format shared by update and fwpack.
#pragma once
#include <cstdint>

#define PKG_HEAD_OFFSET 0
#define PKG_HEAD_LEN 256
#define PKG_COMPAT_OFFSET 256
#define PKG_COMPAT_LEN 1280
#define PKG_DIGSIG_OFFSET 1536
#define PKG_DIGSIG_LEN 512
#define PKG_COUNT_OFFSET 2048
#define PKG_TABLE_OFFSET 2052
#define PKG_ENTRY_LEN 144
#define PKG_CRC_OFFSET 4096
#define PKG_DIGEST_LEN 32
// Spare bytes the package producer leaves after every sub-image: the
// decryptor's last gather of a region reaches up to 16 bytes past its end
// and must find padding there. The package ends this far past its last image.
#define PKG_IMAGE_GAP 32

// Sampled-position seed b(0) of the sampled decryption mode.
#define PKG_AES_SAMPLE_SEED 0x35
// Fill byte of the base key record B.
#define PKG_KEY_FILL 0x6B
// Initial byte of the package digest D and its addend c.
#define PKG_DIGEST_INIT 0x5C
#define PKG_DIGEST_ADDEND 0x3A
// The ordered digest: SHA-256 over this text (its 13 bytes, no NUL), the
// file length as 64-bit little-endian and the SHA-256 of every chunk in
// file order (the signature field taken as zeros), so each chunk is bound
// to its place and the file to its length.
#define PKG_ORDERED_DOMAIN "fw_ordered_v1"
// Its signature lies in the signature field right after the first one,
// in bytes [k, 2k) for a key of k modulus bytes: keys of up to 2048 bits.
#define PKG_ORDERED_MAX_KEY_LEN (PKG_DIGSIG_LEN / 2)
// Personalisation text of the random generator (11 bytes).
#define PKG_DRBG_PERS "fw_verifier"

#define PKG_ENCRYPT_FLAG "ECI"
