#include "package/digest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

// What one chunk gives: its place, its length, its SHA-256 and its CRC
// part (the body bytes of the chunk run through the register from 0). The
// parts join by PKG_Crc32Shift once the file's length is known, in any
// order, so no thread waits for another.
struct ChunkSum {
    uint64_t ullIndex;
    uint32_t ulLen;
    uint32_t ulCrcPart;
    unsigned char aucHash[PKG_DIGEST_LEN];
};

// One count of a file's sums. Batch: the whole file is there and its size
// was taken before. Stream: the file is being written in file order; the
// writer tells how far it got (ullAvail) and when it ended, and each
// thread reads a chunk only once it is written.
struct SumsJob {
    int fd = -1;
    bool bCrc = false;
    bool bDigest = false;
    bool bClearSig = false;
    bool bStream = false;
    uint64_t ullSize = 0;  // batch: the size taken before the read
    std::mutex mtx;
    std::condition_variable cv;
    uint64_t ullAvail = 0;  // stream: bytes written so far (under mtx)
    bool bEnded = false;    // stream: no more bytes come (under mtx)
    bool bStop = false;     // stream: given up (under mtx)
    std::atomic<uint64_t> ullNext{0};
    std::atomic<int> iError{0};
    std::vector<std::vector<ChunkSum>> vecParts;  // one list per thread
};

// How many bytes of chunk ullAt the thread reads: the whole chunk in a
// batch (the read tells where the file ends); in a stream what the writer
// has written of it once the chunk is complete or the stream has ended, 0
// when it ends before the chunk.
size_t ChunkWant(SumsJob *pstJob, uint64_t ullAt)
{
    if (!pstJob->bStream) {
        return PKG_DIGEST_CHUNK;
    }
    std::unique_lock<std::mutex> lock(pstJob->mtx);
    pstJob->cv.wait(lock, [&] {
        return pstJob->bStop || pstJob->bEnded || pstJob->ullAvail >= ullAt + PKG_DIGEST_CHUNK;
    });
    if (pstJob->bStop || pstJob->ullAvail <= ullAt) {
        return 0;
    }
    uint64_t ullLeft = pstJob->ullAvail - ullAt;
    return ullLeft < PKG_DIGEST_CHUNK ? (size_t)ullLeft : PKG_DIGEST_CHUNK;
}

// Takes chunk numbers until one ends the file; keeps what each gives.
void SumsWorker(SumsJob *pstJob, std::vector<ChunkSum> *pvecOut)
{
    HeapGuard<unsigned char> buf(static_cast<unsigned char *>(malloc(PKG_DIGEST_CHUNK)));
    if (buf.Get() == nullptr) {
        pstJob->iError = PKG_SUMS_NO_MEMORY;
        return;
    }
    while (pstJob->iError.load() == 0) {
        uint64_t ullChunk = pstJob->ullNext.fetch_add(1);
        uint64_t ullAt = ullChunk * PKG_DIGEST_CHUNK;
        size_t want = ChunkWant(pstJob, ullAt);
        if (want == 0) {
            return;
        }
        ssize_t n = COMM_PreadFull(pstJob->fd, buf.Get(), want, ullAt);
        if (n < 0) {
            pstJob->iError = PKG_SUMS_READ;
            return;
        }
        if (n == 0 && !pstJob->bStream) {
            return;
        }
        // A stream's bytes were written: a file shorter than that was cut
        // behind the writer. A batch's file that grew since its size was
        // taken has no place for the bytes beyond it.
        if (pstJob->bStream ? (size_t)n != want : ullAt + (uint64_t)n > pstJob->ullSize) {
            pstJob->iError = PKG_SUMS_CHANGED;
            return;
        }
        ChunkSum stSum;
        stSum.ullIndex = ullChunk;
        stSum.ulLen = (uint32_t)n;
        stSum.ulCrcPart = 0;
        uint64_t ullEnd = ullAt + (uint64_t)n;
        if (pstJob->bCrc && ullEnd > PKG_CRC_OFFSET) {
            size_t from = ullAt < PKG_CRC_OFFSET ? (size_t)(PKG_CRC_OFFSET - ullAt) : 0;
            stSum.ulCrcPart = PKG_Crc32Update(0, buf.Get() + from, (size_t)n - from);
        }
        if (pstJob->bDigest) {
            if (pstJob->bClearSig && ullAt < PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN) {
                // Only chunk 0 holds the signature field.
                size_t from = PKG_DIGSIG_OFFSET;
                size_t to = PKG_DIGSIG_OFFSET + PKG_DIGSIG_LEN;
                if ((size_t)n > from) {
                    memset(buf.Get() + from, 0, ((size_t)n < to ? (size_t)n : to) - from);
                }
            }
            PKG_Sha256(buf.Get(), (size_t)n, stSum.aucHash);
        }
        try {
            pvecOut->push_back(stSum);
        } catch (const std::bad_alloc &) {
            pstJob->iError = PKG_SUMS_NO_MEMORY;
            return;
        }
        if (!pstJob->bStream && (size_t)n < PKG_DIGEST_CHUNK) {
            return;
        }
    }
}

// The sums of a file of ullSize bytes from its chunks: every chunk from 0
// on, whole but the last, and no byte beyond the size.
int JoinSums(SumsJob *pstJob, uint64_t ullSize, PKG_SUMS_S *pstSums)
{
    std::vector<ChunkSum> vecAll;
    const size_t ulDomain = sizeof(PKG_ORDERED_DOMAIN) - 1;
    const size_t ulPrefix = ulDomain + 8;
    std::vector<unsigned char> vecList;
    try {
        for (const std::vector<ChunkSum> &v : pstJob->vecParts) {
            vecAll.insert(vecAll.end(), v.begin(), v.end());
        }
        if (pstJob->bDigest) {
            vecList.resize(ulPrefix + vecAll.size() * PKG_DIGEST_LEN);
        }
    } catch (const std::bad_alloc &) {
        return PKG_SUMS_NO_MEMORY;
    }
    std::sort(vecAll.begin(), vecAll.end(),
              [](const ChunkSum &a, const ChunkSum &b) { return a.ullIndex < b.ullIndex; });
    uint64_t ullAt = 0;
    for (size_t i = 0; i < vecAll.size(); i++) {
        bool bLast = i + 1 == vecAll.size();
        if (vecAll[i].ullIndex != i || (!bLast && vecAll[i].ulLen != PKG_DIGEST_CHUNK)) {
            return PKG_SUMS_CHANGED;
        }
        ullAt += vecAll[i].ulLen;
    }
    // Every byte up to the size, none beyond: the CRC's parts are moved to
    // that end, and the ordered list has a hash for each of its chunks.
    if (ullAt != ullSize) {
        return PKG_SUMS_CHANGED;
    }
    if (pstJob->bCrc) {
        uint64_t ullBody = ullSize > PKG_CRC_OFFSET ? ullSize - PKG_CRC_OFFSET : 0;
        uint32_t ulCrc = PKG_Crc32Shift(PKG_CRC_INIT, ullBody);
        for (const ChunkSum &c : vecAll) {
            uint64_t ullEnd = c.ullIndex * PKG_DIGEST_CHUNK + c.ulLen;
            ulCrc ^= PKG_Crc32Shift(c.ulCrcPart, ullSize - ullEnd);
        }
        pstSums->ulCrc = ulCrc;
    }
    if (pstJob->bDigest) {
        // The ordered digest's input: the domain text, the length, then one
        // hash per chunk in file order; 32 bytes per 256 KiB of package.
        memcpy(vecList.data(), PKG_ORDERED_DOMAIN, ulDomain);
        for (int i = 0; i < 8; i++) {
            vecList[ulDomain + i] = (unsigned char)(ullSize >> (8 * i));
        }
        memset(pstSums->aucDigest, PKG_DIGEST_INIT, 32);
        for (const ChunkSum &c : vecAll) {
            PKG_DigestFoldHash(c.aucHash, pstSums->aucDigest);
            memcpy(vecList.data() + ulPrefix + c.ullIndex * PKG_DIGEST_LEN, c.aucHash, PKG_DIGEST_LEN);
        }
        PKG_Sha256(vecList.data(), vecList.size(), pstSums->aucOrdered);
    }
    return 0;
}

unsigned CoreCount()
{
    unsigned uCores = std::thread::hardware_concurrency();
    if (uCores == 0) {
        uCores = 1;
    }
    return uCores > DIGEST_MAX_THREADS ? DIGEST_MAX_THREADS : uCores;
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
    unsigned uCores = CoreCount();
    uint64_t ullChunks = llFileSize > 0 ? ((uint64_t)llFileSize + PKG_DIGEST_CHUNK - 1) / PKG_DIGEST_CHUNK : 1;
    return ullChunks < uCores ? (unsigned)ullChunks : uCores;
}

int PKG_CountSums(int fd, bool bCrc, bool bDigest, bool bClearSig, PKG_SUMS_S *pstSums)
{
    return PKG_CountSumsOn(fd, bCrc, bDigest, bClearSig, DIGEST_MAX_THREADS, pstSums);
}

int PKG_CountSumsOn(int fd, bool bCrc, bool bDigest, bool bClearSig, unsigned uThreads, PKG_SUMS_S *pstSums)
{
    int64_t llSize = COMM_FileSize(fd);
    if (llSize < 0) {
        return PKG_SUMS_READ;
    }
    SumsJob stJob;
    stJob.fd = fd;
    stJob.bCrc = bCrc;
    stJob.bDigest = bDigest;
    stJob.bClearSig = bClearSig;
    stJob.ullSize = (uint64_t)llSize;
    // This thread is the first worker; the others join it.
    unsigned uMost = PKG_DigestThreads(llSize);
    uThreads = (uThreads == 0) ? 1 : (uThreads < uMost ? uThreads : uMost);
    std::vector<std::thread> workers;
    try {
        stJob.vecParts.resize(uThreads);
    } catch (const std::bad_alloc &) {
        return PKG_SUMS_NO_MEMORY;
    }
    for (unsigned t = 1; t < uThreads; t++) {
        try {
            workers.emplace_back(SumsWorker, &stJob, &stJob.vecParts[t]);
        } catch (...) {
            break;
        }
    }
    SumsWorker(&stJob, &stJob.vecParts[0]);
    for (auto &w : workers) {
        w.join();
    }
    if (stJob.iError.load() != 0) {
        return stJob.iError.load();
    }
    return JoinSums(&stJob, stJob.ullSize, pstSums);
}

struct PkgSumsStream::Job : SumsJob {
    std::vector<std::thread> vecThreads;
};

PkgSumsStream::PkgSumsStream() = default;

PkgSumsStream::~PkgSumsStream()
{
    Abort();
}

bool PkgSumsStream::Start(int fd)
{
    Abort();
    try {
        m_pJob.reset(new Job);
        m_pJob->fd = fd;
        m_pJob->bCrc = true;
        m_pJob->bDigest = true;
        m_pJob->bClearSig = true;
        m_pJob->bStream = true;
        m_pJob->vecParts.resize(CoreCount());
    } catch (const std::bad_alloc &) {
        m_pJob.reset();
        return false;
    }
    for (unsigned t = 0; t < m_pJob->vecParts.size(); t++) {
        try {
            m_pJob->vecThreads.emplace_back(SumsWorker, m_pJob.get(), &m_pJob->vecParts[t]);
        } catch (...) {
            break;  // the ones running share the work
        }
    }
    if (m_pJob->vecThreads.empty()) {
        m_pJob.reset();
        return false;
    }
    return true;
}

bool PkgSumsStream::Running() const
{
    return m_pJob != nullptr;
}

void PkgSumsStream::Written(uint64_t ullBytes)
{
    if (m_pJob == nullptr) {
        return;
    }
    bool bWake;
    {
        std::lock_guard<std::mutex> lock(m_pJob->mtx);
        // A chunk became whole: a worker waits for it.
        bWake = ullBytes / PKG_DIGEST_CHUNK != m_pJob->ullAvail / PKG_DIGEST_CHUNK;
        m_pJob->ullAvail = ullBytes;
    }
    if (bWake) {
        m_pJob->cv.notify_all();
    }
}

int PkgSumsStream::End(bool bStop)
{
    {
        std::lock_guard<std::mutex> lock(m_pJob->mtx);
        m_pJob->bEnded = true;
        m_pJob->bStop = bStop;
    }
    m_pJob->cv.notify_all();
    for (auto &t : m_pJob->vecThreads) {
        t.join();
    }
    m_pJob->vecThreads.clear();
    return m_pJob->iError.load();
}

int PkgSumsStream::Finish(uint64_t ullBytes, PKG_SUMS_S *pstSums)
{
    if (m_pJob == nullptr) {
        return PKG_SUMS_READ;
    }
    Written(ullBytes);
    int iRet = End(false);
    if (iRet == 0) {
        iRet = JoinSums(m_pJob.get(), ullBytes, pstSums);
    }
    m_pJob.reset();
    return iRet;
}

void PkgSumsStream::Abort()
{
    if (m_pJob == nullptr) {
        return;
    }
    (void)End(true);
    m_pJob.reset();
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
