#include "package/digest.h"

#include <mbedtls/sha256.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/fileio.h"
#include "base/guard.h"
#include "format/package_format.h"

namespace {

// Beyond this the page cache, not the hashing, is the limit; it also keeps
// the buffers (one per thread) small on any machine.
const unsigned DIGEST_MAX_THREADS = 8;

struct DigestShared {
    int fd;
    bool bClearSig;
    std::atomic<uint64_t> ullNext{0};
    std::atomic<int> iError{0};
};

// Takes chunk numbers until one ends the file; folds each into aucAcc.
void DigestWorker(DigestShared *pstShared, unsigned char aucAcc[32])
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(PKG_DIGEST_CHUNK)));
    if (buf.Get() == nullptr) {
        pstShared->iError = -2;
        return;
    }
    while (pstShared->iError.load() == 0) {
        uint64_t ullChunk = pstShared->ullNext.fetch_add(1);
        uint64_t ullAt = ullChunk * PKG_DIGEST_CHUNK;
        ssize_t n = COMM_PreadFull(pstShared->fd, buf.Get(), PKG_DIGEST_CHUNK, ullAt);
        if (n < 0) {
            pstShared->iError = -1;
            return;
        }
        if (n == 0) {
            return;
        }
        if (pstShared->bClearSig && ullAt < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN) {
            // Only chunk 0 holds the signature field.
            size_t from = PKG_DIGSIG_OFFSET;
            size_t to = PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN;
            if ((size_t)n > from) {
                memset(buf.Get() + from, 0, ((size_t)n < to ? (size_t)n : to) - from);
            }
        }
        PKG_DigestFoldChunk(buf.Get(), (size_t)n, aucAcc);
        if ((size_t)n < PKG_DIGEST_CHUNK) {
            return;
        }
    }
}

}  // namespace

void PKG_DigestFoldChunk(const unsigned char *pucChunk, size_t len, unsigned char aucAcc[32])
{
    unsigned char aucHash[32];
    mbedtls_sha256_ret(pucChunk, len, aucHash, 0);
    for (int i = 0; i < 32; i++) {
        aucAcc[i] ^= (unsigned char)(aucHash[i] + PKG_DIGEST_ADDEND);
    }
}

unsigned PKG_DigestThreads(int64_t llFileSize)
{
    unsigned uCores = std::thread::hardware_concurrency();
    if (uCores == 0) {
        uCores = 1;
    }
    if (uCores > DIGEST_MAX_THREADS) {
        uCores = DIGEST_MAX_THREADS;
    }
    uint64_t ullChunks = llFileSize > 0 ? ((uint64_t)llFileSize + PKG_DIGEST_CHUNK - 1) / PKG_DIGEST_CHUNK : 1;
    return ullChunks < uCores ? (unsigned)ullChunks : uCores;
}

int PKG_CountDigest(int fd, bool bClearSig, unsigned char aucDigest[32])
{
    DigestShared stShared;
    stShared.fd = fd;
    stShared.bClearSig = bClearSig;

    unsigned uThreads = PKG_DigestThreads(COMM_FileSize(fd));
    std::vector<unsigned char> acc((size_t)uThreads * 32, 0);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < uThreads; t++) {
        try {
            workers.emplace_back(DigestWorker, &stShared, &acc[(size_t)t * 32]);
        } catch (...) {
            // No more threads: the ones running (and this one) share the work.
            break;
        }
    }
    DigestWorker(&stShared, &acc[0]);
    for (auto &w : workers) {
        w.join();
    }
    if (stShared.iError.load() != 0) {
        return stShared.iError.load();
    }
    memset(aucDigest, PKG_DIGEST_INIT, 32);
    for (unsigned t = 0; t < uThreads; t++) {
        for (int i = 0; i < 32; i++) {
            aucDigest[i] ^= acc[(size_t)t * 32 + i];
        }
    }
    return 0;
}
