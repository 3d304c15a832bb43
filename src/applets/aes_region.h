// In-place decryption of one file region, whole-stream or sampled, as the
// aes_decrypt applet runs it.
#pragma once
#include <cstdint>

#define AES_SAMPLE_BYTES 16

// Offsets o(k) of the sampled bytes within their windows for interval a > 0:
// byte k of a gather at P lies at P + k*a + o(k).
void AES_SampleOffsets(uint32_t ulInterval, uint32_t aulOffset[AES_SAMPLE_BYTES]);

// Positional access to the file being decrypted. Each call moves up to len
// bytes at off and returns the count moved (fewer only at the end of the
// file, or on a failed write) or -1.
struct AES_REGION_IO_S {
    void *pvCtx;
    long (*pfnRead)(void *pvCtx, uint8_t *pucBuf, uint64_t ullLen, uint64_t ullOff);
    long (*pfnWrite)(void *pvCtx, const uint8_t *pucBuf, uint64_t ullLen, uint64_t ullOff);
    uint64_t ullSize;  // file size when the run starts
};

// The same on any positional access; the applet uses it on a descriptor.
int AES_DecryptRegionIo(const AES_REGION_IO_S *pstIo, const char *pszFile, uint64_t ullStart, uint64_t ullLength,
                        uint32_t ulInterval, const uint8_t aucKey[32]);

// Decrypts [ullStart, ullStart + ullLength) of the open file in place,
// starting from the derived block key aucKey (advanced once per block).
// ulInterval 0 is whole-stream mode. pszFile only names the file in
// messages. Returns 0, or -1 after printing what failed.
int AES_DecryptRegion(int fd, const char *pszFile, uint64_t ullStart, uint64_t ullLength, uint32_t ulInterval,
                      const uint8_t aucKey[32]);
