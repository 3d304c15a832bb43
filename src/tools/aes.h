// AES-256 decryption core and the block-key evolution of the decryptor.
#pragma once
#include <cstdint>

void AES_DeriveKey(const uint8_t aucRecord[64], uint8_t aucKey[32]);
void AES_NextKey(uint8_t aucKey[32]);
