// Decryption of the encrypted sub-images through parallel aes_decrypt runs.
#pragma once
#include <cstdint>
#include "package/layout.h"

#define UPDATE_KEYFAC_FILE "/var/tmp/update_keyfac"

int UPDATE_DecryptBin(const char *pszBinFile, uint32_t ulCount, const FILE_STRUCT_S *pstFileStruct,
                      const char *szKeyText);
