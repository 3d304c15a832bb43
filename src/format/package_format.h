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
// Personalisation text of the random generator (11 bytes).
#define PKG_DRBG_PERS "fw_verifier"

#define PKG_ENCRYPT_FLAG "ECI"
