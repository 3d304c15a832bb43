// aes_decrypt: decrypts one region of a file in place with the package's
// AES-256 scheme. Started by the installer, one instance per region.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/guard.h"
#include "base/text.h"
#include "format/key_file.h"
#include "applets/aes.h"
#include "applets/aes_region.h"
#include "applets/applets.h"

namespace {

const int AES_DECRYPT_ARGC = 13;  // the applet name and six option-value pairs

struct CMD_PARA_S {
    char szFile[256];
    char szStart[128];
    char szLength[128];
    char szSample[128];
    const char *pszKeyFile;
    char szKeyOffset[128];
};

// Leading decimal digits; anything else reads as 0. Saturates instead of
// wrapping, so an absurd value cannot turn into a small one.
uint64_t ParseDecimal(const char *psz)
{
    uint64_t v = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        uint64_t d = static_cast<uint64_t>(*psz - '0');
        if (v > (UINT64_MAX - d) / 10) {
            return UINT64_MAX;
        }
        v = v * 10 + d;
    }
    return v;
}

// A value that does not fit its field is refused rather than cut: a cut
// path would name another file.
bool SetText(char *dst, size_t size, const char *src)
{
    if (strlen(src) >= size) {
        return false;
    }
    COMM_StrCopy(dst, size, src);
    return true;
}

// Every argument is compared with the option names, values included, and a
// later occurrence overrides an earlier one.
int DecodePara(int argc, char **argv, CMD_PARA_S *pstCmdPara)
{
    if (argc != AES_DECRYPT_ARGC) {
        return -1;
    }
    for (int i = 1; i < argc; ++i) {
        const char *pszOpt = argv[i];
        if (pszOpt[0] != '-' || pszOpt[1] == '\0' || pszOpt[2] != '\0') {
            continue;
        }
        bool bKnown = strchr("fsLSKp", pszOpt[1]) != nullptr;
        if (!bKnown) {
            continue;
        }
        if (i + 1 >= argc) {
            return -1;  // an option name as the last word has no value
        }
        const char *pszVal = argv[i + 1];
        bool bOk = true;
        switch (pszOpt[1]) {
        case 'f': bOk = SetText(pstCmdPara->szFile, sizeof(pstCmdPara->szFile), pszVal); break;
        case 's': bOk = SetText(pstCmdPara->szStart, sizeof(pstCmdPara->szStart), pszVal); break;
        case 'L': bOk = SetText(pstCmdPara->szLength, sizeof(pstCmdPara->szLength), pszVal); break;
        case 'S': bOk = SetText(pstCmdPara->szSample, sizeof(pstCmdPara->szSample), pszVal); break;
        case 'K': pstCmdPara->pszKeyFile = pszVal; break;
        case 'p': bOk = SetText(pstCmdPara->szKeyOffset, sizeof(pstCmdPara->szKeyOffset), pszVal); break;
        default: break;
        }
        if (!bOk) {
            return -1;
        }
    }
    return 0;
}

int ReadKeyRecord(const CMD_PARA_S *pstCmdPara, uint8_t aucRecord[AES_KEY_RECORD_LEN])
{
    FdGuard fd(open(pstCmdPara->pszKeyFile, O_RDWR));
    if (!fd.Ok()) {
        printf("open file %s failed! \n", UPDATE_KEYFAC_FILE);
        return -1;
    }
    uint64_t ullOff = ParseDecimal(pstCmdPara->szKeyOffset);
    // A short key file would leave part of the key unset: refuse it.
    ssize_t n = -1;
    if (ullOff <= static_cast<uint64_t>(INT64_MAX)) {
        n = pread(fd.Get(), aucRecord, AES_KEY_RECORD_LEN, static_cast<off_t>(ullOff));
    }
    if (n != AES_KEY_RECORD_LEN) {
        printf("read key file %s failed! offset = %llu \n", pstCmdPara->pszKeyFile,
               static_cast<unsigned long long>(ullOff));
        return -1;
    }
    return 0;
}

}  // namespace

int AESDECRYPT_Main(int argc, char **argv)
{
    HeapGuard<CMD_PARA_S> para(static_cast<CMD_PARA_S *>(calloc(1, sizeof(CMD_PARA_S))));
    CMD_PARA_S *pstCmdPara = para.Get();
    if (pstCmdPara == nullptr) {
        printf("malloc pstCmdPara failed.\n");
        fflush(stdout);
        return -1;
    }
    if (DecodePara(argc, argv, pstCmdPara) != 0) {
        printf("DecodePara failed.\n");
        fflush(stdout);
        return -1;
    }
    if (pstCmdPara->pszKeyFile == nullptr) {
        return -1;
    }

    uint8_t aucRecord[AES_KEY_RECORD_LEN];
    uint8_t aucKey[AES_KEY_LEN];
    int iRet = ReadKeyRecord(pstCmdPara, aucRecord);
    if (iRet == 0) {
        AES_DeriveKey(aucRecord, aucKey);
        uint64_t ullStart = ParseDecimal(pstCmdPara->szStart);
        uint64_t ullLength = ParseDecimal(pstCmdPara->szLength);
        uint64_t ullSample = ParseDecimal(pstCmdPara->szSample);
        FdGuard fd(open(pstCmdPara->szFile, O_RDWR));
        struct stat st;
        if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
            printf("open file %s failed! \n", pstCmdPara->szFile);
            iRet = -1;
        } else if (ullSample > UINT32_MAX || ullStart > static_cast<uint64_t>(INT64_MAX) ||
                   ullLength > static_cast<uint64_t>(INT64_MAX) - ullStart) {
            printf("invalid region of file %s! \n", pstCmdPara->szFile);
            iRet = -1;
        } else {
            uint64_t ullSize = static_cast<uint64_t>(st.st_size);
            if (ullLength == 0) {
                ullLength = ullSize > ullStart ? ullSize - ullStart : 0;
            }
            iRet = AES_DecryptRegion(fd.Get(), pstCmdPara->szFile, ullStart, ullLength,
                                     static_cast<uint32_t>(ullSample), aucKey);
            if (iRet == 0) {
                // A long is 32-bit on the device; the region may not be.
                printf("File %s dec completed. Total of %lld bytes were processed! \n", pstCmdPara->szFile,
                       static_cast<long long>(ullLength));
            }
        }
    }
    volatile uint8_t *p = aucKey;
    for (size_t i = 0; i < sizeof(aucKey); ++i) {
        p[i] = 0;
    }
    p = aucRecord;
    for (size_t i = 0; i < sizeof(aucRecord); ++i) {
        p[i] = 0;
    }
    fflush(stdout);
    return iRet;
}
