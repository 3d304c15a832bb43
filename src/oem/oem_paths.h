// Fixed paths of the customisation archive once unpacked.
#pragma once

#define OEM_DIR "/tmp/oem"
#define OEM_UNPACK_DIR "/tmp"
#define OEM_TOP_DIR "oem"
#define OEM_MANUINFO_FILE "/tmp/oem/manuinfo.txt"
#define OEM_MANUINFO_TMP "/tmp/oem/manuinfoTmp.txt"
#define OEM_CFGINFO_FILE "/tmp/oem/cfginfo.txt"
// The language configuration the installer feeds to cfgfeeder.
#define OEM_LANG_CFG_FILE "/tmp/cfginfo.txt"
#define OEM_BOOTLOGO "bootlogo_non.gz"
#define OEM_RES_ZIP "res.zip"
#define OEM_RES_PACKED "res_compress.tar.gz"
#define UPDATE_CMD_BUF 512
