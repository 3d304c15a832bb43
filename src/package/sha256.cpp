#include "package/sha256.h"

#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace {

const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t Ror(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

inline void StoreBe32(unsigned char *p, uint32_t w)
{
    p[0] = (unsigned char)(w >> 24);
    p[1] = (unsigned char)(w >> 16);
    p[2] = (unsigned char)(w >> 8);
    p[3] = (unsigned char)w;
}

// The rotations are nested so that each sum needs two XORs and one rotation
// that a 32-bit ARM core folds into the next operand:
//   Sigma1(e) = ror6(e ^ ror5(e ^ ror14(e))) = ror6 ^ ror11 ^ ror25
//   Sigma0(a) = ror2(a ^ ror11(a ^ ror9(a))) = ror2 ^ ror13 ^ ror22
//   sigma0(x) = ror7(x ^ ror11(x)) ^ (x >> 3) = ror7 ^ ror18 ^ shr3
//   sigma1(x) = ror17(x ^ ror2(x)) ^ (x >> 10) = ror17 ^ ror19 ^ shr10
// Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b, where b ^ c is the previous
// round's a ^ b.
#define SHA_ROUND(a, b, c, d, e, f, g, h, w, k)                              \
    do {                                                                     \
        uint32_t t1 = h + Ror(e ^ Ror(e ^ Ror(e, 14), 5), 6) + (((f ^ g) & e) ^ g) + (k) + (w); \
        uint32_t ab = a ^ b;                                                 \
        d += t1;                                                             \
        h = t1 + Ror(a ^ Ror(a ^ Ror(a, 9), 11), 2) + ((ab & bc) ^ b);       \
        bc = ab;                                                             \
    } while (0)

#define SHA_SCHED(i)                                                                         \
    (W[(i) & 15] += Ror(W[((i) - 2) & 15] ^ Ror(W[((i) - 2) & 15], 2), 17) ^ (W[((i) - 2) & 15] >> 10), \
     W[(i) & 15] += W[((i) - 7) & 15],                                                        \
     W[(i) & 15] += Ror(W[((i) - 15) & 15] ^ Ror(W[((i) - 15) & 15], 11), 7) ^ (W[((i) - 15) & 15] >> 3), \
     W[(i) & 15])

#define SHA_EIGHT(i, WI)                                           \
    SHA_ROUND(a, b, c, d, e, f, g, h, WI((i) + 0), k[(i) + 0]);    \
    SHA_ROUND(h, a, b, c, d, e, f, g, WI((i) + 1), k[(i) + 1]);    \
    SHA_ROUND(g, h, a, b, c, d, e, f, WI((i) + 2), k[(i) + 2]);    \
    SHA_ROUND(f, g, h, a, b, c, d, e, WI((i) + 3), k[(i) + 3]);    \
    SHA_ROUND(e, f, g, h, a, b, c, d, WI((i) + 4), k[(i) + 4]);    \
    SHA_ROUND(d, e, f, g, h, a, b, c, WI((i) + 5), k[(i) + 5]);    \
    SHA_ROUND(c, d, e, f, g, h, a, b, WI((i) + 6), k[(i) + 6]);    \
    SHA_ROUND(b, c, d, e, f, g, h, a, WI((i) + 7), k[(i) + 7])

#define SHA_LOAD(i) (W[(i)] = COMM_LoadBe32(p + 4 * (i)))

// Runs n 64-byte blocks from p through the state.
void Blocks(uint32_t s[8], const unsigned char *p, size_t n)
{
    uint32_t W[16];
    // Read from the table, not built from immediates (two instructions each).
    const uint32_t *k = K;
    __asm__("" : "+r"(k));
    for (; n > 0; n--, p += 64) {
        uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
        uint32_t bc = b ^ c;
        SHA_EIGHT(0, SHA_LOAD);
        SHA_EIGHT(8, SHA_LOAD);
        SHA_EIGHT(16, SHA_SCHED);
        SHA_EIGHT(24, SHA_SCHED);
        SHA_EIGHT(32, SHA_SCHED);
        SHA_EIGHT(40, SHA_SCHED);
        SHA_EIGHT(48, SHA_SCHED);
        SHA_EIGHT(56, SHA_SCHED);
        s[0] += a;
        s[1] += b;
        s[2] += c;
        s[3] += d;
        s[4] += e;
        s[5] += f;
        s[6] += g;
        s[7] += h;
    }
}

}  // namespace

void PKG_Sha256(const unsigned char *pucData, size_t len, unsigned char aucOut[32])
{
    uint32_t s[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t whole = len / 64;
    Blocks(s, pucData, whole);
    // The tail, the 0x80 byte and the length in bits fill one or two blocks.
    unsigned char last[128] = {};
    size_t rest = len - whole * 64;
    if (rest != 0) {
        memcpy(last, pucData + whole * 64, rest);
    }
    last[rest] = 0x80;
    size_t tail = rest < 56 ? 64 : 128;
    uint64_t bits = (uint64_t)len * 8;
    for (int i = 0; i < 8; i++) {
        last[tail - 1 - i] = (unsigned char)(bits >> (8 * i));
    }
    Blocks(s, last, tail / 64);
    for (int i = 0; i < 8; i++) {
        StoreBe32(aucOut + 4 * i, s[i]);
    }
}
