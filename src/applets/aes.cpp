// Byte-oriented AES-256 decryption (14 rounds) and the block-key evolution.
// The decryptor sets a new key up for every block, so the key expansion is
// kept as cheap as the block itself: no per-key tables are built.
#include "applets/aes.h"

#include <cstring>

namespace {

constexpr uint8_t XTime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint8_t mul9[256];
    uint8_t mul11[256];
    uint8_t mul13[256];
    uint8_t mul14[256];
};

// S-box from the multiplicative inverse in GF(2^8) and the affine map, so no
// hand-typed table can carry a wrong entry.
constexpr Tables MakeTables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t invx = 0;
        if (x != 0) {
            for (int y = 1; y < 256; ++y) {
                if (GfMul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                    invx = static_cast<uint8_t>(y);
                    break;
                }
            }
        }
        uint8_t s = static_cast<uint8_t>(invx ^ Rotl8(invx, 1) ^ Rotl8(invx, 2) ^ Rotl8(invx, 3) ^
                                         Rotl8(invx, 4) ^ 0x63);
        t.sbox[x] = s;
        t.inv[s] = static_cast<uint8_t>(x);
        t.mul9[x] = GfMul(static_cast<uint8_t>(x), 9);
        t.mul11[x] = GfMul(static_cast<uint8_t>(x), 11);
        t.mul13[x] = GfMul(static_cast<uint8_t>(x), 13);
        t.mul14[x] = GfMul(static_cast<uint8_t>(x), 14);
    }
    return t;
}

constexpr Tables g_stTab = MakeTables();
static_assert(g_stTab.sbox[0x00] == 0x63 && g_stTab.sbox[0x53] == 0xED, "AES S-box");
static_assert(g_stTab.inv[0x63] == 0x00, "AES inverse S-box");

void AddRoundKey(uint8_t *s, const uint8_t *k)
{
    for (int i = 0; i < AES_BLOCK_LEN; ++i) {
        s[i] ^= k[i];
    }
}

// Inverse ShiftRows and inverse SubBytes together (they commute). State
// byte r + 4c is row r, column c; row r moves right by r columns.
void InvShiftSub(uint8_t *s)
{
    const uint8_t *inv = g_stTab.inv;
    uint8_t t;
    // row 0
    s[0] = inv[s[0]];
    s[4] = inv[s[4]];
    s[8] = inv[s[8]];
    s[12] = inv[s[12]];
    // row 1: right by one
    t = s[13];
    s[13] = inv[s[9]];
    s[9] = inv[s[5]];
    s[5] = inv[s[1]];
    s[1] = inv[t];
    // row 2: right by two
    t = s[2];
    s[2] = inv[s[10]];
    s[10] = inv[t];
    t = s[6];
    s[6] = inv[s[14]];
    s[14] = inv[t];
    // row 3: right by three (left by one)
    t = s[3];
    s[3] = inv[s[7]];
    s[7] = inv[s[11]];
    s[11] = inv[s[15]];
    s[15] = inv[t];
}

void InvMixColumns(uint8_t *s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t *p = s + c * 4;
        uint8_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
        p[0] = g_stTab.mul14[a0] ^ g_stTab.mul11[a1] ^ g_stTab.mul13[a2] ^ g_stTab.mul9[a3];
        p[1] = g_stTab.mul9[a0] ^ g_stTab.mul14[a1] ^ g_stTab.mul11[a2] ^ g_stTab.mul13[a3];
        p[2] = g_stTab.mul13[a0] ^ g_stTab.mul9[a1] ^ g_stTab.mul14[a2] ^ g_stTab.mul11[a3];
        p[3] = g_stTab.mul11[a0] ^ g_stTab.mul13[a1] ^ g_stTab.mul9[a2] ^ g_stTab.mul14[a3];
    }
}

}  // namespace

void AES_DeriveKey(const uint8_t aucRecord[64], uint8_t aucKey[32])
{
    for (int i = 0; i < AES_KEY_LEN; ++i) {
        aucKey[i] = aucRecord[i] ^ aucRecord[AES_KEY_RECORD_LEN - 1 - i];
    }
}

void AES_NextKey(uint8_t aucKey[32])
{
    // Runs in sequence over the same array: byte i sees byte i-1 already
    // updated, byte 0 sees the old byte 31.
    aucKey[0] ^= Rotl8(aucKey[AES_KEY_LEN - 1], 1);
    for (int i = 1; i < AES_KEY_LEN; ++i) {
        aucKey[i] ^= Rotl8(aucKey[i - 1], 1);
    }
}

void AES256_SetKey(AES256_CTX_S *pstCtx, const uint8_t aucKey[32])
{
    uint8_t *w = pstCtx->aucRoundKey;
    const uint8_t *sbox = g_stTab.sbox;
    memcpy(w, aucKey, AES_KEY_LEN);
    uint8_t ucRcon = 1;
    // One step makes the next eight key words: the first from the rotated,
    // substituted last word and the round constant, the fifth from the
    // substituted fourth; the others are plain XORs. Seven steps give the 60
    // words of the 15 round keys (the last step stops after four words).
    for (uint8_t *p = w + AES_KEY_LEN;; p += AES_KEY_LEN) {
        const uint8_t *q = p - AES_KEY_LEN;
        p[0] = static_cast<uint8_t>(q[0] ^ sbox[p[-3]] ^ ucRcon);
        p[1] = q[1] ^ sbox[p[-2]];
        p[2] = q[2] ^ sbox[p[-1]];
        p[3] = q[3] ^ sbox[p[-4]];
        ucRcon = XTime(ucRcon);
        for (int i = 4; i < 16; ++i) {
            p[i] = q[i] ^ p[i - 4];
        }
        if (p + 16 == w + sizeof(pstCtx->aucRoundKey)) {
            break;
        }
        for (int i = 16; i < 20; ++i) {
            p[i] = q[i] ^ sbox[p[i - 4]];
        }
        for (int i = 20; i < 32; ++i) {
            p[i] = q[i] ^ p[i - 4];
        }
    }
}

void AES256_DecryptBlock(const AES256_CTX_S *pstCtx, const uint8_t aucIn[16], uint8_t aucOut[16])
{
    uint8_t s[AES_BLOCK_LEN];
    memcpy(s, aucIn, sizeof(s));
    const uint8_t *k = pstCtx->aucRoundKey;
    AddRoundKey(s, k + AES256_ROUNDS * AES_BLOCK_LEN);
    for (int r = AES256_ROUNDS - 1; r >= 1; --r) {
        InvShiftSub(s);
        AddRoundKey(s, k + r * AES_BLOCK_LEN);
        InvMixColumns(s);
    }
    InvShiftSub(s);
    AddRoundKey(s, k);
    memcpy(aucOut, s, sizeof(s));
}

void AES256_Clear(AES256_CTX_S *pstCtx)
{
    // volatile so the wipe is not dropped as a dead store.
    volatile uint8_t *p = pstCtx->aucRoundKey;
    for (size_t i = 0; i < sizeof(pstCtx->aucRoundKey); ++i) {
        p[i] = 0;
    }
}
