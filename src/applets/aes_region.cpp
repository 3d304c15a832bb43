// Region decryption for aes_decrypt.
//
// The result is the one of visiting every sampled byte with its own read and
// write, but the bytes travel in large chunks: a chunk of whole blocks is
// read, decrypted in memory and written back. Several instances run at once
// on disjoint regions of one file, so a chunk write never covers a byte that
// another instance may write: the only such bytes are the last byte of a
// neighbour's final gather, which can reach at most interval-1 bytes into
// the next region. The first window of the region is therefore left out of
// the chunk writes (its one sampled byte is written alone), and the one byte
// of our own final gather that lies beyond the region end is written alone.
#include "applets/aes_region.h"

#include "base/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/guard.h"
#include "format/package_format.h"
#include "applets/aes.h"

namespace {

// Whole blocks handled per chunk (about 1 MiB of file at interval 17).
const uint64_t CHUNK_TARGET = 1u << 20;
// Above this block span the chunks would be mostly untouched bytes: the
// sampled bytes are then read and written one by one.
const uint64_t CHUNK_MAX_SPAN = 1u << 20;

struct BlockCipher {
    uint8_t aucKey[AES_KEY_LEN];
    AES256_CTX_S stCtx;

    explicit BlockCipher(const uint8_t *pucKey) { memcpy(aucKey, pucKey, sizeof(aucKey)); }
    ~BlockCipher()
    {
        AES256_Clear(&stCtx);
        volatile uint8_t *p = aucKey;
        for (size_t i = 0; i < sizeof(aucKey); ++i) {
            p[i] = 0;
        }
    }
    // The key changes with every block, so the schedule is set up anew.
    void Next(uint8_t *pucBlock)
    {
        AES_NextKey(aucKey);
        AES256_SetKey(&stCtx, aucKey);
        AES256_DecryptBlock(&stCtx, pucBlock, pucBlock);
    }
};

// Loops until len bytes moved, the end of the file, or an error.
long FdRead(void *pvCtx, uint8_t *pucBuf, uint64_t ullLen, uint64_t ullOff)
{
    return static_cast<long>(COMM_PreadFull(*static_cast<int *>(pvCtx), pucBuf, static_cast<size_t>(ullLen), ullOff));
}

long FdWrite(void *pvCtx, const uint8_t *pucBuf, uint64_t ullLen, uint64_t ullOff)
{
    int fd = *static_cast<int *>(pvCtx);
    uint64_t done = 0;
    while (done < ullLen) {
        ssize_t n = pwrite(fd, pucBuf + done, static_cast<size_t>(ullLen - done), static_cast<off_t>(ullOff + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    return static_cast<long>(done);
}

long ReadAt(const AES_REGION_IO_S *io, uint8_t *buf, uint64_t len, uint64_t off)
{
    return io->pfnRead(io->pvCtx, buf, len, off);
}

long WriteAt(const AES_REGION_IO_S *io, const uint8_t *buf, uint64_t len, uint64_t off)
{
    return io->pfnWrite(io->pvCtx, buf, len, off);
}

void PrintReadFailure(const char *pszFile)
{
    printf("read file %s failed! \n", pszFile);
}

int WholeStream(const AES_REGION_IO_S *io, const char *pszFile, uint64_t ullStart, uint64_t ullEnd,
                uint64_t ullSize, BlockCipher &stCipher)
{
    // Full blocks only: a final partial block, and one that would cross the
    // region end, stay as they are.
    uint64_t ullStop = ullEnd < ullSize ? ullEnd : ullSize;
    if (ullStop <= ullStart) {
        return 0;
    }
    uint64_t ullBlocks = (ullStop - ullStart) / AES_BLOCK_LEN;
    const size_t CHUNK = static_cast<size_t>(CHUNK_TARGET);
    HeapGuard<uint8_t> buf(static_cast<uint8_t *>(malloc(CHUNK)));
    if (buf.Get() == nullptr) {
        printf("malloc buffer failed.\n");
        return -1;
    }
    uint64_t ullPos = ullStart;
    uint64_t ullLast = ullStart + ullBlocks * AES_BLOCK_LEN;
    while (ullPos < ullLast) {
        size_t len = static_cast<size_t>(ullLast - ullPos < CHUNK ? ullLast - ullPos : CHUNK);
        long n = ReadAt(io, buf.Get(), len, ullPos);
        if (n < 0) {
            PrintReadFailure(pszFile);
            return -1;
        }
        size_t full = static_cast<size_t>(n) / AES_BLOCK_LEN * AES_BLOCK_LEN;
        for (size_t i = 0; i < full; i += AES_BLOCK_LEN) {
            stCipher.Next(buf.Get() + i);
        }
        long w = WriteAt(io, buf.Get(), full, ullPos);
        if (w != static_cast<long>(full)) {
            printf("write file %s failed! ulWriteLen = %ld \n", pszFile, static_cast<long>(w));
            return -1;
        }
        if (full < len) {
            break;  // the file ended early
        }
        ullPos += len;
    }
    return 0;
}

// Sampled mode with one read and one write per sampled byte, for intervals
// so wide that chunks would be mostly untouched bytes.
int SampledByByte(const AES_REGION_IO_S *io, const char *pszFile, uint64_t ullStart, uint64_t ullBlocks, uint64_t a,
                  const uint32_t *pulOff, BlockCipher &stCipher)
{
    for (uint64_t j = 0; j < ullBlocks; ++j) {
        uint64_t ullP = ullStart + j * AES_SAMPLE_BYTES * a;
        uint8_t block[AES_BLOCK_LEN];
        for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
            if (ReadAt(io, block + k, 1, ullP + k * a + pulOff[k]) != 1) {
                PrintReadFailure(pszFile);
                return -1;
            }
        }
        stCipher.Next(block);
        long lWritten = 0;
        for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
            if (WriteAt(io, block + k, 1, ullP + k * a + pulOff[k]) == 1) {
                ++lWritten;
            }
        }
        if (lWritten != AES_SAMPLE_BYTES) {
            printf("write file %s failed! ulSampleWriteLen = %ld \n", pszFile, lWritten);
            return -1;
        }
    }
    return 0;
}

int Sampled(const AES_REGION_IO_S *io, const char *pszFile, uint64_t ullStart, uint64_t ullEnd, uint64_t ullSize,
            uint64_t a, BlockCipher &stCipher)
{
    uint32_t aulOff[AES_SAMPLE_BYTES];
    AES_SampleOffsets(static_cast<uint32_t>(a), aulOff);
    const uint64_t ullSpan = AES_SAMPLE_BYTES * a;
    const uint64_t ullLastRel = (AES_SAMPLE_BYTES - 1) * a + aulOff[AES_SAMPLE_BYTES - 1];

    // A gather is full when its first 15 windows lie before the region end
    // and its last byte lies inside the file; that last byte may lie past
    // the region end. Everything after the first partial gather is plain.
    uint64_t ullBlocks = 0;
    if (ullEnd > ullStart && ullSize > ullStart + ullLastRel) {
        uint64_t ullLen = ullEnd - ullStart;
        uint64_t ullByEnd = 0;
        if (ullLen > (AES_SAMPLE_BYTES - 1) * a) {
            ullByEnd = (ullLen - 1 - (AES_SAMPLE_BYTES - 1) * a) / ullSpan + 1;
        }
        uint64_t ullBySize = (ullSize - 1 - ullStart - ullLastRel) / ullSpan + 1;
        ullBlocks = ullByEnd < ullBySize ? ullByEnd : ullBySize;
    }
    if (ullBlocks == 0) {
        return 0;
    }
    if (ullSpan > CHUNK_MAX_SPAN) {
        return SampledByByte(io, pszFile, ullStart, ullBlocks, a, aulOff, stCipher);
    }

    const uint64_t ullPerChunk = CHUNK_TARGET / ullSpan > 0 ? CHUNK_TARGET / ullSpan : 1;
    const size_t bufLen = static_cast<size_t>(ullPerChunk * ullSpan);
    HeapGuard<uint8_t> buf(static_cast<uint8_t *>(malloc(bufLen)));
    if (buf.Get() == nullptr) {
        printf("malloc buffer failed.\n");
        return -1;
    }
    // Bytes in [ullStart + 1, ullStart + a) are never ours to write.
    const uint64_t ullGuardEnd = ullStart + a;
    for (uint64_t j0 = 0; j0 < ullBlocks; j0 += ullPerChunk) {
        uint64_t ullCount = ullBlocks - j0 < ullPerChunk ? ullBlocks - j0 : ullPerChunk;
        uint64_t ullS = ullStart + j0 * ullSpan;
        // Up to the last sampled byte of the chunk's last block.
        size_t len = static_cast<size_t>((ullCount - 1) * ullSpan + ullLastRel + 1);
        long n = ReadAt(io, buf.Get(), len, ullS);
        if (n != static_cast<long>(len)) {
            PrintReadFailure(pszFile);
            return -1;
        }
        uint8_t *base = buf.Get();
        for (uint64_t j = 0; j < ullCount; ++j) {
            uint8_t *pb = base + j * ullSpan;
            uint8_t block[AES_BLOCK_LEN];
            for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
                block[k] = pb[k * a + aulOff[k]];
            }
            stCipher.Next(block);
            for (int k = 0; k < AES_SAMPLE_BYTES; ++k) {
                pb[k * a + aulOff[k]] = block[k];
            }
        }
        // Write back what lies inside the region, apart from the guarded
        // first window.
        uint64_t ullWs = ullS;
        if (ullS == ullStart) {
            if (WriteAt(io, base, 1, ullStart) != 1) {
                printf("write file %s failed! ulSampleWriteLen = %ld \n", pszFile, 0L);
                return -1;
            }
            ullWs = ullGuardEnd;
        }
        uint64_t ullWe = ullS + len < ullEnd ? ullS + len : ullEnd;
        if (ullWe > ullWs) {
            size_t wlen = static_cast<size_t>(ullWe - ullWs);
            long w = WriteAt(io, base + (ullWs - ullS), wlen, ullWs);
            if (w != static_cast<long>(wlen)) {
                printf("write file %s failed! ulSampleWriteLen = %ld \n", pszFile, static_cast<long>(w));
                return -1;
            }
        }
        // The last byte of a final gather that reaches past the region end.
        if (ullS + len > ullEnd) {
            if (WriteAt(io, base + len - 1, 1, ullS + len - 1) != 1) {
                printf("write file %s failed! ulSampleWriteLen = %ld \n", pszFile, 15L);
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

void AES_SampleOffsets(uint32_t ulInterval, uint32_t aulOffset[AES_SAMPLE_BYTES])
{
    uint8_t b = PKG_AES_SAMPLE_SEED;
    aulOffset[0] = 0;
    for (int k = 1; k < AES_SAMPLE_BYTES; ++k) {
        b = static_cast<uint8_t>((b << 3) | (b >> 5));
        aulOffset[k] = b % ulInterval;
    }
}

int AES_DecryptRegionIo(const AES_REGION_IO_S *pstIo, const char *pszFile, uint64_t ullStart, uint64_t ullLength,
                        uint32_t ulInterval, const uint8_t aucKey[32])
{
    BlockCipher stCipher(aucKey);
    uint64_t ullEnd = ullStart + ullLength;
    if (ulInterval == 0) {
        return WholeStream(pstIo, pszFile, ullStart, ullEnd, pstIo->ullSize, stCipher);
    }
    return Sampled(pstIo, pszFile, ullStart, ullEnd, pstIo->ullSize, ulInterval, stCipher);
}

int AES_DecryptRegion(int fd, const char *pszFile, uint64_t ullStart, uint64_t ullLength, uint32_t ulInterval,
                      const uint8_t aucKey[32])
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        PrintReadFailure(pszFile);
        return -1;
    }
    AES_REGION_IO_S stIo = {&fd, FdRead, FdWrite, static_cast<uint64_t>(st.st_size)};
    return AES_DecryptRegionIo(&stIo, pszFile, ullStart, ullLength, ulInterval, aucKey);
}
