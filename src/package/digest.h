// The package digest: every 262144-byte chunk of the file is hashed with
// SHA-256 on its own and the results are folded together with XOR, so the
// chunks can be hashed on all cores with one buffer per core. The body CRC
// is counted in the same threads, chunk by chunk, from the same buffers.
//
// The XOR sum does not bind a chunk to its place: swapped chunks, and two
// equal chunks (which cancel), give the same digest. The ordered digest of
// the same pass keeps each chunk's hash in its place and hashes the list
// with the file's length (format/package_format.h, PKG_ORDERED_DOMAIN).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#define PKG_DIGEST_CHUNK 262144u

// Folds one chunk into a running XOR sum (without the initial value):
// acc[i] ^= (SHA-256(chunk)[i] + addend) mod 256.
void PKG_DigestFoldChunk(const unsigned char *pucChunk, size_t len, unsigned char aucAcc[32]);

// Folds one chunk's SHA-256 into a running XOR sum the same way.
void PKG_DigestFoldHash(const unsigned char aucHash[32], unsigned char aucAcc[32]);

// Failures of PKG_CountDigest and PKG_CountSums.
constexpr int PKG_SUMS_READ = -1;       // a read of the file failed
constexpr int PKG_SUMS_NO_MEMORY = -2;  // no chunk buffer could be had
constexpr int PKG_SUMS_CHANGED = -3;    // the file did not end where its size said

// The console line the package checks print for a failure above. A file
// that changed while it was read is counted again the old way, so it has no
// line of its own; it reads as a failed read should it ever be shown.
inline const char *PKG_SumsFailureText(int iRet)
{
    return iRet == PKG_SUMS_NO_MEMORY ? "malloc head memery failed!\n" : "read head file failed!\n";
}

// Digest of the open file from offset 0 to its end. With bClearSig the
// signature field is hashed as zeros, without touching the file; the
// ordered digest of the same read goes to pucOrdered when it is given.
// Returns 0 or one of the PKG_SUMS_ failures.
int PKG_CountDigest(int fd, bool bClearSig, unsigned char aucDigest[32], unsigned char *pucOrdered = nullptr);

// What one read of a package gives.
struct PKG_SUMS_S {
    uint32_t ulCrc;                  // CRC-32 of the bytes from PKG_CRC_OFFSET on
    unsigned char aucDigest[32];     // the package digest
    unsigned char aucOrdered[32];    // the ordered digest
};

// One read of the open file from offset 0 to its end on all cores: the CRC
// when bCrc, the digest and the ordered digest (bClearSig as above) when
// bDigest. Returns 0 or one of the PKG_SUMS_ failures. Prints nothing.
int PKG_CountSums(int fd, bool bCrc, bool bDigest, bool bClearSig, PKG_SUMS_S *pstSums);
// The same on at most uThreads threads (at least one: the caller's).
int PKG_CountSumsOn(int fd, bool bCrc, bool bDigest, bool bClearSig, unsigned uThreads, PKG_SUMS_S *pstSums);

// Hashing threads used for a file of the given size (1 for small files).
unsigned PKG_DigestThreads(int64_t llFileSize);

// The sums of a package file counted while it is written, in file order
// (a download, a copy): the CRC, the digest and the ordered digest of
// PKG_CountSums with the signature field as zeros. The same threads do the
// same work, each reading a chunk back from the file (the page cache holds
// it) once the writer has written past its end, so the check after the
// write finds its sums without a read of its own, and they are the sums
// of the bytes the file holds, whatever the writer was handed.
class PkgSumsStream {
public:
    PkgSumsStream();
    ~PkgSumsStream();  // gives up a count not finished
    PkgSumsStream(const PkgSumsStream &) = delete;
    PkgSumsStream &operator=(const PkgSumsStream &) = delete;

    // Starts the threads on the file (read at offsets; the writer may use
    // the same descriptor). False when no thread could start.
    bool Start(int fd);
    bool Running() const;
    // The file holds ullBytes bytes from offset 0 on.
    void Written(uint64_t ullBytes);
    // The file ends after ullBytes bytes: its sums. 0 or a PKG_SUMS_
    // failure; the count is over either way.
    int Finish(uint64_t ullBytes, PKG_SUMS_S *pstSums);
    // Stops the threads, counts nothing more.
    void Abort();

private:
    struct Job;
    int End(bool bStop);
    std::unique_ptr<Job> m_pJob;
};
