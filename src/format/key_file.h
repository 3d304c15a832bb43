// The key file the decryption jobs read: one record per region, the
// region's name and the key record its aes_decrypt job starts from.
#pragma once
#include <cstdint>

#define UPDATE_KEYFAC_FILE "/var/tmp/update_keyfac"

#define UPDATE_KEYFAC_NAME_LEN 128
#define UPDATE_KEYFAC_KEY_LEN 64
#define UPDATE_KEYFAC_REC_LEN (UPDATE_KEYFAC_NAME_LEN + UPDATE_KEYFAC_KEY_LEN)

// One record of the key file: region name and key record.
struct UPDATE_KEYFAC_S {
    char szName[UPDATE_KEYFAC_NAME_LEN];
    uint8_t aucKey[UPDATE_KEYFAC_KEY_LEN];
};
