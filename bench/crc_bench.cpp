// CRC-32/MPEG-2 over one 256 KiB check buffer: the plain byte loop against
// the sliced loop the package check uses.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "package/crc32.h"

namespace {

const size_t BUF_LEN = 262144;

// The static is filled on the first call only, and both benchmarks fetch it before their timed
// loop, so they read the same bytes and generation is not measured. The fixed seed repeats the
// data on every run.
std::vector<unsigned char> &Buffer()
{
    static std::vector<unsigned char> buf = [] {
        std::vector<unsigned char> b(BUF_LEN);
        std::mt19937 rng(1);
        for (auto &x : b) {
            x = (unsigned char)rng();
        }
        return b;
    }();
    return buf;
}

void BM_CrcByteLoop(benchmark::State &state)
{
    auto &b = Buffer();
    for (auto _ : state) {
        // Without this use of the result the compiler could drop the call.
        benchmark::DoNotOptimize(PKG_Crc32UpdateBytewise(PKG_CRC_INIT, b.data(), b.size()));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)b.size());
}

void BM_CrcSliced(benchmark::State &state)
{
    auto &b = Buffer();
    // Checked once before timing, so a sliced loop that gives a different CRC reports an error
    // instead of a speed.
    if (PKG_Crc32Update(PKG_CRC_INIT, b.data(), b.size()) != PKG_Crc32UpdateBytewise(PKG_CRC_INIT, b.data(), b.size())) {
        state.SkipWithError("sliced and byte loop disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(PKG_Crc32Update(PKG_CRC_INIT, b.data(), b.size()));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)b.size());
}

}  // namespace

BENCHMARK(BM_CrcByteLoop);
BENCHMARK(BM_CrcSliced);
BENCHMARK_MAIN();
