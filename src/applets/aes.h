// AES-256 decryption core and the block-key evolution of the decryptor.
#pragma once
#include <cstdint>

#define AES_BLOCK_LEN 16
#define AES_KEY_LEN 32
#define AES_KEY_RECORD_LEN 64
#define AES256_ROUNDS 14

// One cipher key with its expanded schedule (15 round keys).
struct AES256_CTX_S {
    uint8_t aucRoundKey[(AES256_ROUNDS + 1) * AES_BLOCK_LEN];
};

// Block key K from a 64-byte key record R: K[i] = R[i] ^ R[63 - i].
void AES_DeriveKey(const uint8_t aucRecord[64], uint8_t aucKey[32]);
// One evolution step of the block key, in place, run before every block.
void AES_NextKey(uint8_t aucKey[32]);

// Key setup: expands the 32-byte cipher key into the context.
void AES256_SetKey(AES256_CTX_S *pstCtx, const uint8_t aucKey[32]);
// Decrypts one block; in and out may be the same buffer.
void AES256_DecryptBlock(const AES256_CTX_S *pstCtx, const uint8_t aucIn[16], uint8_t aucOut[16]);
// Wipes the key material.
void AES256_Clear(AES256_CTX_S *pstCtx);
