// Refresh of the boot-loader environment CRCs.
#pragma once
#include <cstddef>
#include <cstdint>

#define ENV_DEVICE "/dev/mtd2"
#define ENV_BAK_DEVICE "/dev/mtd7"
#define ENV_SIZE_OLD 0x80000u  // packages before release 22 patch 15
#define ENV_SIZE_NEW 0x20000u
#define ENV_BUF_SIZE 0x80000u

int UPDATE_NeedUpdateEnv();
int UPDATE_UpdateEnvCrc();

// The decision and the sizes without the probes, for the tests.
enum ENV_NEED_E {
    ENV_NEED_NONE = 0,
    ENV_NEED_IMAGE = 1,  // the package is of the old generation
    ENV_NEED_LOCAL = 2   // new package over a boot loader below revision 58
};
ENV_NEED_E ENV_Decide(const char *pszLocalInnVer, const char *pszBoardType, const char *pszImagePubVer,
                      const char *pszUbootRev);
bool ENV_IsOldGeneration(const char *pszImagePubVer);
uint32_t ENV_SizeOf(const char *pszImagePubVer);
// Stores the CRC-32 of bytes 4 to size-1 little-endian in bytes 0 to 3.
void ENV_StoreCrc(unsigned char *pucBlock, uint32_t ulSize);
