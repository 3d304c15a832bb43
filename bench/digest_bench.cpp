// The package digest: SHA-256 of one 256 KiB chunk, and the whole digest of
// a 64 MiB file (in the page cache) with the hashing threads in use, alone
// and with the body CRC counted in the same threads (the package check).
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

// Arg 0: the digest alone; 1: the CRC and the digest in one read.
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
    PKG_SUMS_S st;
    bool bCrc = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PKG_CountSums(fd.Get(), bCrc, true, true, &st));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_LEN);
    state.counters["threads"] = PKG_DigestThreads((int64_t)FILE_LEN);
    unlink(FILE_NAME);
}

}  // namespace

BENCHMARK(BM_DigestOneChunk);
BENCHMARK(BM_DigestFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
