// Layout of the decryption jobs and of the key file they read.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "format/package_format.h"
#include "package/decrypt.h"
#include "applets/aes.h"

void UPDATE_MakeBaseKey(const char *szKeyText, uint8_t aucBase[UPDATE_KEYFAC_KEY_LEN])
{
    memset(aucBase, PKG_KEY_FILL, UPDATE_KEYFAC_KEY_LEN);
    // The text is cut at the key length, and its terminating zero is not copied. The bytes after a
    // shorter text keep the fill value.
    size_t len = szKeyText != nullptr ? strnlen(szKeyText, UPDATE_KEYFAC_KEY_LEN) : 0;
    memcpy(aucBase, szKeyText, len);
}

namespace {

// Appends at the current count without a bound check, so callers first make sure that a slot is
// free. Records must be added in job order, because the offset of a job's key is computed from its
// index.
void AddRecord(DECRYPT_PLAN_S *pstPlan, const char *pcName, size_t ulNameLen, const uint8_t *pucKey)
{
    UPDATE_KEYFAC_S *pstRec = &pstPlan->astRecord[pstPlan->ulRecordCount++];
    // The name field is cleared first, so the bytes after a shorter name are zeros in the key
    // file.
    memset(pstRec->szName, 0, sizeof(pstRec->szName));
    memcpy(pstRec->szName, pcName, ulNameLen);
    memcpy(pstRec->aucKey, pucKey, UPDATE_KEYFAC_KEY_LEN);
}

// Four parts of whole 272-byte units; part k + 1 starts from the key a single
// run would hold after all blocks of parts 0..k.
void PlanAppParts(const FILE_STRUCT_S *pstApp, const uint8_t *pucBase, uint32_t ulFirstJob, DECRYPT_PLAN_S *pstPlan)
{
    // A length of 2750 holds 10 whole units, so q is 2 and r is 2. The parts get 3, 3, 2 and 2
    // units, that is 816, 816, 544 and 544 bytes, and the last 30 bytes belong to no part. With
    // only 2 units the parts are 1, 1, 0 and 0, and RunJobs does not start the empty ones.
    uint32_t ulUnits = pstApp->FileLength / UPDATE_DECRYPT_UNIT;
    uint32_t q = ulUnits / 4;
    uint32_t r = ulUnits % 4;
    uint8_t aucT[AES_KEY_LEN];
    uint8_t aucRec[UPDATE_KEYFAC_KEY_LEN];
    AES_DeriveKey(pucBase, aucT);
    // Part 0 starts from the unchanged base record, as a single run would. Later parts get the
    // running key aucT instead.
    memcpy(aucRec, pucBase, sizeof(aucRec));
    // The name may fill its field, so it is copied with a zero added before the string functions
    // use it.
    char szAppName[sizeof(pstApp->FileName) + 1];
    memcpy(szAppName, pstApp->FileName, sizeof(pstApp->FileName));
    szAppName[sizeof(pstApp->FileName)] = '\0';
    uint32_t ulOffset = pstApp->FileOffset;
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t ulPartUnits = q + (k < r ? 1 : 0);
        FILE_STRUCT_S *pstPart = &pstPlan->astRegion[ulFirstJob + k];
        memcpy(pstPart->FileName, pstApp->FileName, sizeof(pstPart->FileName));
        pstPart->FileOffset = ulOffset;
        pstPart->FileLength = ulPartUnits * UPDATE_DECRYPT_UNIT;
        pstPart->FlashOffset = 0;
        ulOffset += pstPart->FileLength;

        char szName[UPDATE_KEYFAC_NAME_LEN] = {};
        COMM_StrCopy(szName, sizeof(szName), szAppName);
        COMM_StrAppendF(szName, sizeof(szName), "-part%u", k);  // a name of 127 characters loses the suffix
        AddRecord(pstPlan, szName, sizeof(szName), aucRec);

        // A unit is 17 blocks of 16 bytes with one sampled block, so the key moves on once per
        // unit. With parts of 3, 3, 2 and 2 units, part 1 starts after 3 steps, part 2 after 6 and
        // part 3 after 8.
        for (uint32_t u = 0; u < ulPartUnits; ++u) {
            AES_NextKey(aucT);
        }
        // Clearing the record first removes the base key's remaining bytes, so a later part's
        // record is the running key followed only by zeros.
        memset(aucRec, 0, sizeof(aucRec));
        memcpy(aucRec, aucT, sizeof(aucT));
    }
    memset(aucT, 0, sizeof(aucT));
    memset(aucRec, 0, sizeof(aucRec));
}

}  // namespace

int UPDATE_PlanDecrypt(uint32_t ulCount, const FILE_STRUCT_S *pstFileStruct, const char *szKeyText,
                       uint32_t ulUbootIndex, uint32_t ulKernelIndex, uint32_t ulAppIndex, DECRYPT_PLAN_S *pstPlan)
{
    // Regions that get no job keep a length of 0, which RunJobs takes as "do not start".
    memset(pstPlan, 0, sizeof(*pstPlan));
    // Only the application image is required. A boot-loader or kernel index beyond the table
    // simply matches no entry.
    if (pstFileStruct == nullptr || ulAppIndex >= ulCount) {
        ULOG_ECHO(LOG_MOD_UPDATE, "decrypt: sub image table of %u entries has no application image %u.\n", ulCount,
                  ulAppIndex);
        return -1;
    }
    uint8_t aucBase[UPDATE_KEYFAC_KEY_LEN];
    UPDATE_MakeBaseKey(szKeyText, aucBase);
    uint32_t i = 0;
    int iRet = 0;
    // Jobs are numbered in table order through i. With boot loader and kernel ahead of the
    // application, they take jobs 0 and 1 and the four parts take 2 to 5.
    for (uint32_t ulIndex = 0; ulIndex < ulCount && iRet == 0; ++ulIndex) {
        const FILE_STRUCT_S *pstEntry = &pstFileStruct[ulIndex];
        if (ulIndex == ulUbootIndex || ulIndex == ulKernelIndex) {
            if (i >= UPDATE_DECRYPT_JOBS) {
                iRet = -1;
                break;
            }
            pstPlan->astRegion[i] = *pstEntry;
            // Points past the record's name to its key. Job 2, for example, reads at two record
            // lengths plus one name length.
            pstPlan->aulKeyOffset[i] = UPDATE_KEYFAC_REC_LEN * i + UPDATE_KEYFAC_NAME_LEN;
            AddRecord(pstPlan, pstEntry->FileName, sizeof(pstEntry->FileName), aucBase);
            ++i;
        } else if (ulIndex == ulAppIndex) {
            // The application needs four free slots in a row and then closes the plan by setting i
            // to 6. A boot-loader or kernel entry that comes after it in the table therefore finds
            // no slot and fails the plan.
            if (i + 4 > UPDATE_DECRYPT_JOBS) {
                iRet = -1;
                break;
            }
            PlanAppParts(pstEntry, aucBase, i, pstPlan);
            for (uint32_t k = i; k < UPDATE_DECRYPT_JOBS; ++k) {
                pstPlan->aulKeyOffset[k] = UPDATE_KEYFAC_REC_LEN * k + UPDATE_KEYFAC_NAME_LEN;
            }
            i = UPDATE_DECRYPT_JOBS;
        }
    }
    memset(aucBase, 0, sizeof(aucBase));
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "decrypt: sub image table needs more than %d jobs.\n", UPDATE_DECRYPT_JOBS);
        // A failed plan is cleared again, so the caller is not left with half of the regions or
        // with key records.
        memset(pstPlan, 0, sizeof(*pstPlan));
    }
    return iRet;
}

int UPDATE_DecryptCommand(const char *pszTool, const char *pszBinFile, const FILE_STRUCT_S *pstRegion,
                          const char *pszKeyFile, uint32_t ulKeyOffset, char *szCmd, size_t ulSize)
{
    char szQuoted[1100];
    // The command goes through a shell, so the package path is quoted. The tool and the key file
    // are inserted as given and must be plain words to the shell.
    if (COMM_ShellQuote(pszBinFile, szQuoted, sizeof(szQuoted)) != 0) {
        return -1;
    }
    szCmd[0] = '\0';
    // A region at offset 4096 with 544 bytes gives "-s 4096 -L 544 -S 17". The length is passed on
    // even when it is 0, so callers must leave out empty regions beforehand.
    if (COMM_StrAppendF(szCmd, ulSize, "%s aes_decrypt -f %s -s %lu -L %lu -S %u -K %s -p %lu", pszTool, szQuoted,
                        static_cast<unsigned long>(pstRegion->FileOffset),
                        static_cast<unsigned long>(pstRegion->FileLength), UPDATE_DECRYPT_SAMPLE, pszKeyFile,
                        static_cast<unsigned long>(ulKeyOffset)) != 0) {
        // The buffer is emptied so that a command cut off in the middle cannot be run by mistake.
        szCmd[0] = '\0';
        return -1;
    }
    return 0;
}
