// fwpack build: lays out, encrypts, checksums and signs a package.
#include <fcntl.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "fwpack.h"
#include "manifest.h"
#include "package/crc32.h"
#include "package/digest.h"
#include "common/fileio.h"
#include "package/format.h"
#include "package/layout.h"
#include "sampled.h"

namespace {

// Sub-images start on 16-byte borders with at least this many spare bytes
// after each: the decryptor's last gather of a region may reach up to 16
// bytes past its end, and must find padding there, not the next image.
const uint64_t IMAGE_ALIGN = 16;
const uint64_t IMAGE_GAP = 32;

uint64_t AlignUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}

struct Signer {
    mbedtls_pk_context pk;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    Signer()
    {
        mbedtls_pk_init(&pk);
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
    }
    ~Signer()
    {
        mbedtls_pk_free(&pk);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    bool Load(const std::string &path)
    {
        if (access(path.c_str(), R_OK) != 0) {
            FWPACK_Error("cannot open signing key '%s': %s", path.c_str(), strerror(errno));
            return false;
        }
        int ret = mbedtls_pk_parse_keyfile(&pk, path.c_str(), nullptr);
        if (ret != 0) {
            FWPACK_Error("'%s' is not a private key fwpack can read (mbed TLS %d)", path.c_str(), ret);
            return false;
        }
        if (mbedtls_pk_get_type(&pk) != MBEDTLS_PK_RSA) {
            FWPACK_Error("'%s' is not an RSA key", path.c_str());
            return false;
        }
        size_t len = mbedtls_pk_get_len(&pk);
        if (len > PKG_DIGSIG_LEN) {
            FWPACK_Error("key '%s' of %u bits does not fit the %u-byte signature field (at most 4096 bits)",
                         path.c_str(), (unsigned)mbedtls_pk_get_bitlen(&pk), (unsigned)PKG_DIGSIG_LEN);
            return false;
        }
        const char pers[] = "fwpack_sign";
        ret = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                    reinterpret_cast<const unsigned char *>(pers), strlen(pers));
        if (ret != 0) {
            FWPACK_Error("random generator failed (mbed TLS %d)", ret);
            return false;
        }
        return true;
    }
    // The private operation on the padded digest: the first k bytes of the field.
    bool Sign(const unsigned char aucDigest[32], unsigned char aucField[PKG_DIGSIG_LEN])
    {
        memset(aucField, 0, PKG_DIGSIG_LEN);
        int ret = mbedtls_rsa_pkcs1_sign(mbedtls_pk_rsa(pk), mbedtls_ctr_drbg_random, &drbg, MBEDTLS_RSA_PRIVATE,
                                         MBEDTLS_MD_NONE, 32, aucDigest, aucField);
        if (ret != 0) {
            FWPACK_Error("signing failed (mbed TLS %d)", ret);
            return false;
        }
        return true;
    }
};

std::string Join(const std::vector<std::string> &v, const char *sep)
{
    std::string s;
    for (size_t i = 0; i < v.size(); i++) {
        s += (i ? sep : "") + v[i];
    }
    return s;
}

bool WritePackage(const std::string &out, const std::vector<unsigned char> &data, Signer *pSigner)
{
    std::string tmp = out + ".part";
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        FWPACK_Error("cannot create '%s': %s", tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = COMM_WriteFull(fd, data.data(), data.size()) == 0;
    if (ok && pSigner != nullptr) {
        unsigned char aucDigest[32], aucField[PKG_DIGSIG_LEN];
        ok = PKG_CountDigest(fd, true, aucDigest) == 0 && pSigner->Sign(aucDigest, aucField) &&
             COMM_PwriteFull(fd, aucField, sizeof(aucField), PKG_DIGSIG_OFFSET) == 0;
    }
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), out.c_str()) != 0) {
        FWPACK_Error("cannot write '%s'", out.c_str());
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int FWPACK_Build(int argc, char **argv)
{
    if (argc != 2) {
        return FWPACK_Error("usage: fwpack build MANIFEST OUTPUT");
    }
    FWPACK_MANIFEST_S stMan;
    if (!FWPACK_ReadManifest(argv[0], &stMan)) {
        return 1;
    }
    std::string compat = Join(stMan.boards, "$");
    if (compat.size() > PKG_COMPAT_LEN - 1) {
        return FWPACK_Error("board list is %u characters; at most %u fit", (unsigned)compat.size(),
                            (unsigned)PKG_COMPAT_LEN - 1);
    }
    Signer signer;
    if (!stMan.signKey.empty() && !signer.Load(stMan.signKey)) {
        return 1;
    }

    // Read every image and place it.
    std::map<uint32_t, std::vector<unsigned char>> files;
    std::vector<FILE_STRUCT_S> table(stMan.entries);
    memset(table.data(), 0, table.size() * sizeof(FILE_STRUCT_S));
    uint64_t cursor = AlignUp(PKG_TABLE_OFFSET + (uint64_t)stMan.entries * PKG_ENTRY_LEN, IMAGE_ALIGN);
    if (cursor < PKG_CRC_OFFSET) {
        cursor = PKG_CRC_OFFSET;
    }
    for (auto &it : stMan.images) {
        std::vector<unsigned char> &bytes = files[it.first];
        std::string what = "image " + std::to_string(it.first) + " file";
        if (!FWPACK_ReadFile(it.second.path, &bytes, what.c_str())) {
            return 1;
        }
        uint64_t at = AlignUp(cursor, IMAGE_ALIGN);
        if (at + bytes.size() > 0xFFFFFFFFull) {
            return FWPACK_Error("image %u does not fit below 4 GiB", it.first);
        }
        FILE_STRUCT_S &e = table[it.first];
        COMM_StrCopy(e.FileName, sizeof(e.FileName), it.second.name.c_str());
        e.FileLength = (uint32_t)bytes.size();
        e.FileOffset = (uint32_t)at;
        e.FlashOffset = it.second.flashOffset;
        cursor = at + bytes.size() + IMAGE_GAP;
    }

    // The package is laid out in memory: on a 32-bit host one near 4 GiB
    // does not fit, and its size must not wrap.
    if (cursor > SIZE_MAX / 2) {
        return FWPACK_Error("a package of %llu bytes does not fit in this host's memory",
                            (unsigned long long)cursor);
    }
    std::vector<unsigned char> data(cursor, 0);
    memcpy(&data[PKG_COMPAT_OFFSET], compat.data(), compat.size());
    COMM_PutLe32(&data[PKG_COUNT_OFFSET], stMan.entries);
    for (uint32_t i = 0; i < stMan.entries; i++) {
        PKG_PutEntry(&data[PKG_TABLE_OFFSET + (size_t)i * PKG_ENTRY_LEN], &table[i]);
    }
    for (auto &it : files) {
        memcpy(&data[table[it.first].FileOffset], it.second.data(), it.second.size());
    }

    if (stMan.encryptFlag == PKG_ENCRYPT_FLAG) {
        unsigned char aucRecord[64];
        FWPACK_BaseKey(stMan.innerVersion + stMan.pubVersion + stMan.field4, aucRecord);
        for (uint32_t idx : {stMan.bootIndex, stMan.kernelIndex, stMan.appIndex}) {
            if (idx >= stMan.entries || table[idx].FileLength == 0) {
                continue;
            }
            uint64_t len = table[idx].FileLength;
            // The application image is decrypted in four parts of whole
            // 272-byte units; its tail beyond the last unit stays plain.
            if (idx == stMan.appIndex) {
                len = len / (16 * FWPACK_SAMPLE_INTERVAL) * (16 * FWPACK_SAMPLE_INTERVAL);
            }
            uint64_t blocks = FWPACK_EncryptRegion(&data, table[idx].FileOffset, len, aucRecord);
            printf("encrypted %s: %llu blocks\n", table[idx].FileName, (unsigned long long)blocks);
        }
        memset(aucRecord, 0, sizeof(aucRecord));
    }

    uint32_t crc = PKG_Crc32Update(PKG_CRC_INIT, data.data() + PKG_CRC_OFFSET, data.size() - PKG_CRC_OFFSET);
    std::string head = stMan.innerVersion + "$" + stMan.field1 + "$" + stMan.pubVersion + "$" +
                       std::to_string(crc) + "$" + stMan.field4 + "$" + stMan.encryptFlag + "$";
    if (head.size() > PKG_HEAD_LEN - 1) {
        return FWPACK_Error("head text is %u characters; at most %u fit", (unsigned)head.size(),
                            (unsigned)PKG_HEAD_LEN - 1);
    }
    memcpy(&data[PKG_HEAD_OFFSET], head.data(), head.size());

    if (!WritePackage(argv[1], data, stMan.signKey.empty() ? nullptr : &signer)) {
        return 1;
    }
    printf("%s: %llu bytes, %u table entries, crc %u, %s\n", argv[1], (unsigned long long)data.size(),
           stMan.entries, crc, stMan.signKey.empty() ? "unsigned" : "signed");
    return 0;
}
