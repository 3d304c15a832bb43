// Both directions of the package's sampled AES-256 scheme, written from the
// format description and on mbed TLS's AES, so that they check the device's
// own decryptor rather than mirror it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sample interval used for every encrypted sub-image.
#define FWPACK_SAMPLE_INTERVAL 17u

// The 64-byte base key record for a key text (cut to 64 characters).
void FWPACK_BaseKey(const std::string &keyText, unsigned char aucRecord[64]);

// Encrypts the region [ulStart, ulStart + ulLength) of the package in place,
// block for block as the decryptor will visit it (its gathers stop at the
// region end and at the end of the file). Returns the blocks encrypted.
uint64_t FWPACK_EncryptRegion(std::vector<unsigned char> *pData, uint64_t ulStart, uint64_t ulLength,
                              const unsigned char aucRecord[64]);

// The inverse, for taking images out of a package: same walk, AES decryption.
uint64_t FWPACK_DecryptRegion(std::vector<unsigned char> *pData, uint64_t ulStart, uint64_t ulLength,
                              const unsigned char aucRecord[64]);
