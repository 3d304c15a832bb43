// The package digest: SHA-256 of one 256 KiB chunk, and the whole digest of
// a 64 MiB file (in the page cache) with the hashing threads in use.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/guard.h"
#include "package/digest.h"

namespace {

const size_t FILE_LEN = 64u << 20;
const char *const FILE_NAME = "digest_bench.data";

void BM_DigestOneChunk(benchmark::State &state)
{
    std::vector<unsigned char> chunk(PKG_DIGEST_CHUNK, 0x5A);
    unsigned char acc[32] = {};
    for (auto _ : state) {
        PKG_DigestFoldChunk(chunk.data(), chunk.size(), acc);
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)chunk.size());
}

void BM_DigestFile(benchmark::State &state)
{
    {
        // Scratch file in the working directory (the build tree).
        FdGuard out(open(FILE_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0644));
        std::vector<unsigned char> buf(1 << 20);
        std::mt19937 rng(2);
        for (size_t at = 0; at < FILE_LEN; at += buf.size()) {
            for (auto &x : buf) {
                x = (unsigned char)rng();
            }
            if (write(out.Get(), buf.data(), buf.size()) != (ssize_t)buf.size()) {
                state.SkipWithError("cannot write the scratch file");
                return;
            }
        }
    }
    FdGuard fd(open(FILE_NAME, O_RDONLY));
    unsigned char d[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PKG_CountDigest(fd.Get(), true, d));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_LEN);
    state.counters["threads"] = PKG_DigestThreads((int64_t)FILE_LEN);
    unlink(FILE_NAME);
}

}  // namespace

BENCHMARK(BM_DigestOneChunk);
BENCHMARK(BM_DigestFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
