// AES-256 hot loops of aes_decrypt: one block with its key step and key
// setup (what every sampled block costs), and a sampled region in memory.
#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>

#include <cstring>
#include <vector>

#include "applets/aes.h"
#include "applets/aes_region.h"

namespace {

// The key step and the decryption both work in place, so each pass starts from the key and block
// the previous pass left.
void BM_AesBlockWithKeySetup(benchmark::State &state)
{
    uint8_t key[32] = {1, 2, 3, 4};
    uint8_t block[16] = {5, 6, 7};
    AES256_CTX_S ctx;
    for (auto _ : state) {
        AES_NextKey(key);
        AES256_SetKey(&ctx, key);
        AES256_DecryptBlock(&ctx, block, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AesBlockWithKeySetup);

// For scale: mbed TLS doing the same (decryption key schedule per block).
void BM_MbedTlsBlockWithKeySetup(benchmark::State &state)
{
    uint8_t key[32] = {1, 2, 3, 4};
    uint8_t block[16] = {5, 6, 7};
    mbedtls_aes_context ctx;
    // One init serves the whole loop, because each setkey call replaces the key schedule held in
    // the context; the free after the loop pairs with it.
    mbedtls_aes_init(&ctx);
    for (auto _ : state) {
        AES_NextKey(key);
        mbedtls_aes_setkey_dec(&ctx, key, 256);
        mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_DECRYPT, block, block);
        benchmark::DoNotOptimize(block);
    }
    mbedtls_aes_free(&ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MbedTlsBlockWithKeySetup);

// Backs the region callbacks with a byte vector reached through the context pointer c. The caller
// must keep off + n within bytes.size(); both callbacks report the full n as done.
struct Mem {
    std::vector<uint8_t> bytes;
    static long Read(void *c, uint8_t *b, uint64_t n, uint64_t off)
    {
        auto *m = static_cast<Mem *>(c);
        memcpy(b, m->bytes.data() + off, n);
        return static_cast<long>(n);
    }
    static long Write(void *c, const uint8_t *b, uint64_t n, uint64_t off)
    {
        auto *m = static_cast<Mem *>(c);
        memcpy(m->bytes.data() + off, b, n);
        return static_cast<long>(n);
    }
};

void BM_SampledRegionInMemory(benchmark::State &state)
{
    Mem m;
    // The argument is in MiB: 8 << 20 gives 8388608 bytes.
    m.bytes.assign(static_cast<size_t>(state.range(0)) << 20, 0x5A);
    AES_REGION_IO_S io = {&m, Mem::Read, Mem::Write, m.bytes.size()};
    uint8_t key[32] = {9};
    for (auto _ : state) {
        // The buffer is not refilled between passes, so each one decrypts the output of the last.
        AES_DecryptRegionIo(&io, "mem", 0, m.bytes.size(), 17, key);
    }
    // Throughput counts the whole region, although at interval 17 one 16-byte block is spread over
    // 16 * 17 = 272 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(m.bytes.size()));
}
BENCHMARK(BM_SampledRegionInMemory)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
