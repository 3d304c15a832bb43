#include "package/digest.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/fileio.h"
#include "base/guard.h"
#include "format/package_format.h"
#include "package/crc32.h"
#include "package/sha256.h"

namespace {

// Beyond this the page cache, not the hashing, is the limit; it also keeps
// the buffers (one per thread) small on any machine.
const unsigned DIGEST_MAX_THREADS = 8;

struct DigestShared {
    int fd;
    bool bClearSig;
    bool bCrc;
    bool bDigest;
    uint64_t ullSize;  // where the file ends, for the CRC's joins
    uint64_t ullChunks;           // chunks of a file of that size
    unsigned char *pucHashes;     // their SHA-256s in file order (bDigest)
    std::atomic<uint64_t> ullNext{0};
    std::atomic<uint64_t> ullRead{0};
    std::atomic<int> iError{0};
};

// What one thread adds up: the XOR sum of its chunks' digests, and the CRC
// parts of its chunks, each counted from 0 and moved to the end of the file
// (Shift by the bytes after it), so the parts join by XOR in any order.
struct DigestPart {
    unsigned char aucAcc[32];
    uint32_t ulCrc;
};

// Takes chunk numbers until one ends the file; adds each into pstPart.
void DigestWorker(DigestShared *pstShared, DigestPart *pstPart)
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(PKG_DIGEST_CHUNK)));
    if (buf.Get() == nullptr) {
        pstShared->iError = PKG_SUMS_NO_MEMORY;
        return;
    }
    while (pstShared->iError.load() == 0) {
        uint64_t ullChunk = pstShared->ullNext.fetch_add(1);
        uint64_t ullAt = ullChunk * PKG_DIGEST_CHUNK;
        ssize_t n = COMM_PreadFull(pstShared->fd, buf.Get(), PKG_DIGEST_CHUNK, ullAt);
        if (n < 0) {
            pstShared->iError = PKG_SUMS_READ;
            return;
        }
        if (n == 0) {
            return;
        }
        pstShared->ullRead.fetch_add((uint64_t)n);
        uint64_t ullEnd = ullAt + (uint64_t)n;
        // The file grew since its size was taken: neither the CRC's joins
        // nor the ordered list have a place for these bytes.
        if (ullEnd > pstShared->ullSize) {
            pstShared->iError = PKG_SUMS_CHANGED;
            return;
        }
        if (pstShared->bCrc && ullEnd > PKG_CRC_OFFSET) {
            size_t from = ullAt < PKG_CRC_OFFSET ? (size_t)(PKG_CRC_OFFSET - ullAt) : 0;
            uint32_t ulPart = PKG_Crc32Update(0, buf.Get() + from, (size_t)n - from);
            pstPart->ulCrc ^= PKG_Crc32Shift(ulPart, pstShared->ullSize - ullEnd);
        }
        if (pstShared->bDigest) {
            if (pstShared->bClearSig && ullAt < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN) {
                // Only chunk 0 holds the signature field.
                size_t from = PKG_DIGSIG_OFFSET;
                size_t to = PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN;
                if ((size_t)n > from) {
                    memset(buf.Get() + from, 0, ((size_t)n < to ? (size_t)n : to) - from);
                }
            }
            unsigned char *pucHash = pstShared->pucHashes + ullChunk * PKG_DIGEST_LEN;
            PKG_Sha256(buf.Get(), (size_t)n, pucHash);
            PKG_DigestFoldHash(pucHash, pstPart->aucAcc);
        }
        if ((size_t)n < PKG_DIGEST_CHUNK) {
            return;
        }
    }
}

}  // namespace

void PKG_DigestFoldHash(const unsigned char aucHash[32], unsigned char aucAcc[32])
{
    for (int i = 0; i < 32; i++) {
        aucAcc[i] ^= (unsigned char)(aucHash[i] + PKG_DIGEST_ADDEND);
    }
}

void PKG_DigestFoldChunk(const unsigned char *pucChunk, size_t len, unsigned char aucAcc[32])
{
    unsigned char aucHash[32];
    PKG_Sha256(pucChunk, len, aucHash);
    PKG_DigestFoldHash(aucHash, aucAcc);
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

int PKG_CountSums(int fd, bool bCrc, bool bDigest, bool bClearSig, PKG_SUMS_S *pstSums)
{
    int64_t llSize = COMM_FileSize(fd);
    if (llSize < 0) {
        return PKG_SUMS_READ;
    }
    DigestShared stShared;
    stShared.fd = fd;
    stShared.bClearSig = bClearSig;
    stShared.bCrc = bCrc;
    stShared.bDigest = bDigest;
    stShared.ullSize = (uint64_t)llSize;
    stShared.ullChunks = (stShared.ullSize + PKG_DIGEST_CHUNK - 1) / PKG_DIGEST_CHUNK;

    // The ordered digest's input: the domain text, the length, then one
    // hash per chunk, filled in by whichever thread hashes that chunk.
    // 32 bytes per 256 KiB of package.
    const size_t ulDomain = sizeof(PKG_ORDERED_DOMAIN) - 1;
    const size_t ulPrefix = ulDomain + 8;
    std::vector<unsigned char> vecList;
    if (bDigest) {
        if (stShared.ullChunks > (SIZE_MAX - ulPrefix) / PKG_DIGEST_LEN) {
            return PKG_SUMS_NO_MEMORY;
        }
        try {
            vecList.resize(ulPrefix + (size_t)stShared.ullChunks * PKG_DIGEST_LEN);
        } catch (const std::bad_alloc &) {
            return PKG_SUMS_NO_MEMORY;
        }
        memcpy(vecList.data(), PKG_ORDERED_DOMAIN, ulDomain);
        for (int i = 0; i < 8; i++) {
            vecList[ulDomain + i] = (unsigned char)(stShared.ullSize >> (8 * i));
        }
    }
    stShared.pucHashes = bDigest ? vecList.data() + ulPrefix : nullptr;

    unsigned uThreads = PKG_DigestThreads(llSize);
    std::vector<DigestPart> parts(uThreads, DigestPart{{0}, 0});
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < uThreads; t++) {
        try {
            workers.emplace_back(DigestWorker, &stShared, &parts[t]);
        } catch (...) {
            // No more threads: the ones running (and this one) share the work.
            break;
        }
    }
    DigestWorker(&stShared, &parts[0]);
    for (auto &w : workers) {
        w.join();
    }
    if (stShared.iError.load() != 0) {
        return stShared.iError.load();
    }
    // Every byte up to the size, none beyond: the CRC's parts were moved to
    // that end, and the ordered list has a hash for each of its chunks.
    if ((bCrc || bDigest) && stShared.ullRead.load() != stShared.ullSize) {
        return PKG_SUMS_CHANGED;
    }
    if (bCrc) {
        uint64_t ullBody = stShared.ullSize > PKG_CRC_OFFSET ? stShared.ullSize - PKG_CRC_OFFSET : 0;
        uint32_t ulCrc = PKG_Crc32Shift(PKG_CRC_INIT, ullBody);
        for (const DigestPart &p : parts) {
            ulCrc ^= p.ulCrc;
        }
        pstSums->ulCrc = ulCrc;
    }
    if (bDigest) {
        memset(pstSums->aucDigest, PKG_DIGEST_INIT, 32);
        for (const DigestPart &p : parts) {
            for (int i = 0; i < 32; i++) {
                pstSums->aucDigest[i] ^= p.aucAcc[i];
            }
        }
        PKG_Sha256(vecList.data(), vecList.size(), pstSums->aucOrdered);
    }
    return 0;
}

int PKG_CountDigest(int fd, bool bClearSig, unsigned char aucDigest[32], unsigned char *pucOrdered)
{
    PKG_SUMS_S stSums;
    int iRet = PKG_CountSums(fd, false, true, bClearSig, &stSums);
    if (iRet == 0) {
        memcpy(aucDigest, stSums.aucDigest, 32);
        if (pucOrdered != nullptr) {
            memcpy(pucOrdered, stSums.aucOrdered, 32);
        }
    }
    return iRet;
}
