// Decryption of the encrypted sub-images through parallel aes_decrypt runs.
#pragma once
#include <cstdint>
#include "format/key_file.h"
#include "package/layout.h"

int UPDATE_DecryptBin(const char *pszBinFile, uint32_t ulCount, const FILE_STRUCT_S *pstFileStruct,
                      const char *szKeyText);

// The pieces below need no fixed path; UPDATE_DecryptBin is built on them.

#define UPDATE_DECRYPT_JOBS 6
#define UPDATE_DECRYPT_UNIT 272   // file bytes per sampled block at the interval below
#define UPDATE_DECRYPT_SAMPLE 17

// What the six jobs decrypt and the key file they read.
struct DECRYPT_PLAN_S {
    FILE_STRUCT_S astRegion[UPDATE_DECRYPT_JOBS];  // zeroed: no region, not started
    uint32_t aulKeyOffset[UPDATE_DECRYPT_JOBS];
    UPDATE_KEYFAC_S astRecord[UPDATE_DECRYPT_JOBS];
    uint32_t ulRecordCount;
};

// Base key record B: the fill byte with the key text over its first bytes.
void UPDATE_MakeBaseKey(const char *szKeyText, uint8_t aucBase[UPDATE_KEYFAC_KEY_LEN]);

// Walks the table as the key file is laid out: the boot-loader and kernel
// sub-images one job each, the application image in four parts cut at
// multiples of 272 bytes with their precomputed starting keys. Returns 0, or
// -1 (after a console and log line) for a table it cannot lay out in six
// jobs or that lacks the application image.
int UPDATE_PlanDecrypt(uint32_t ulCount, const FILE_STRUCT_S *pstFileStruct, const char *szKeyText,
                       uint32_t ulUbootIndex, uint32_t ulKernelIndex, uint32_t ulAppIndex, DECRYPT_PLAN_S *pstPlan);

// The job's command line for the tool at pszTool; -1 when it does not fit.
int UPDATE_DecryptCommand(const char *pszTool, const char *pszBinFile, const FILE_STRUCT_S *pstRegion,
                          const char *pszKeyFile, uint32_t ulKeyOffset, char *szCmd, size_t ulSize);
