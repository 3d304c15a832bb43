// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "tools/aes.h"
#include "common/pending.h"

void AES_DeriveKey(const uint8_t *, uint8_t *)
{
    COMM_Pending("AES_DeriveKey");
}

void AES_NextKey(uint8_t *)
{
    COMM_Pending("AES_NextKey");
}
