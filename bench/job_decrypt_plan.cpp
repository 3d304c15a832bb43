// The decryption of a job, to be run on its own: writes the key file the
// job would write for PACKAGE into KEY_OUT and prints the six aes_decrypt
// command lines the job would run, each after "cmd " (the package code
// reports on standard output too), with TOOL as the applet, FILE as the
// package they decrypt (a copy of PACKAGE) and KEYFILE as where they find
// the key file (KEY_OUT, once on the board):
//   job_decrypt_plan PACKAGE TOOL FILE KEYFILE KEY_OUT
// The plan is the installer's own (UPDATE_PlanDecrypt, UPDATE_DecryptCommand)
// for the build's board profile; the key text is the head's inner version,
// public version and key part, as the version check leaves it. Exit status
// 1 when the package has no plan (not encrypted, no application image).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/guard.h"
#include "base/text.h"
#include "flash/board.h"
#include "format/package_format.h"
#include "package/decrypt.h"
#include "package/layout.h"
#include "version/version.h"

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: job_decrypt_plan PACKAGE TOOL FILE KEYFILE KEY_OUT\n");
        return 2;
    }
    const char *pszPackage = argv[1];
    BOARD_PROFILE_S *pstProfile = nullptr;
    if (UPDATE_InitBoardProfile(&pstProfile) != 0 || pstProfile == nullptr) {
        fprintf(stderr, "job_decrypt_plan: no board profile in this build\n");
        return 1;
    }
    FdGuard fd(open(pszPackage, O_RDONLY | O_CLOEXEC));
    char szHead[PKG_HEAD_LEN + 1] = {0};
    if (!fd.Ok() || pread(fd.Get(), szHead, PKG_HEAD_LEN, PKG_HEAD_OFFSET) != PKG_HEAD_LEN) {
        fprintf(stderr, "job_decrypt_plan: cannot read the head of %s\n", pszPackage);
        return 1;
    }
    HEAD_FIELDS_S stFields;
    memset(&stFields, 0, sizeof(stFields));
    UPDATE_SplitHead(szHead, &stFields);
    if (strcmp(stFields.szEncryptFlag, PKG_ENCRYPT_FLAG) != 0) {
        fprintf(stderr, "job_decrypt_plan: %s is not encrypted (flag \"%s\")\n", pszPackage, stFields.szEncryptFlag);
        return 1;
    }
    char szKeyText[65] = {0};
    COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szInnerVersion);
    COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szPubVersion);
    COMM_StrAppend(szKeyText, sizeof(szKeyText), stFields.szKeyPart);

    uint32_t ulCount = 0;
    HeapGuard<FILE_STRUCT_S> table(PKG_ReadTable(fd.Get(), pszPackage, &ulCount));
    if (table.Get() == nullptr) {
        return 1;
    }
    DECRYPT_PLAN_S stPlan;
    if (UPDATE_PlanDecrypt(ulCount, table.Get(), szKeyText, pstProfile->astPart[PART_UBOOT].ulFileIndex,
                           pstProfile->astPart[PART_KERNEL].ulFileIndex,
                           pstProfile->astPart[PART_PROGRAM].ulFileIndex, &stPlan) != 0) {
        return 1;
    }
    FILE *fp = fopen(argv[5], "wbe");
    if (fp == nullptr) {
        perror(argv[5]);
        return 1;
    }
    for (uint32_t k = 0; k < stPlan.ulRecordCount; ++k) {
        fwrite(stPlan.astRecord[k].szName, 1, sizeof(stPlan.astRecord[k].szName), fp);
        fwrite(stPlan.astRecord[k].aucKey, 1, sizeof(stPlan.astRecord[k].aucKey), fp);
    }
    if (fclose(fp) != 0) {
        perror(argv[5]);
        return 1;
    }
    for (int k = 0; k < UPDATE_DECRYPT_JOBS; ++k) {
        if (stPlan.astRegion[k].FileLength == 0) {
            continue;
        }
        char szCmd[1600];
        if (UPDATE_DecryptCommand(argv[2], argv[3], &stPlan.astRegion[k], argv[4], stPlan.aulKeyOffset[k], szCmd,
                                  sizeof(szCmd)) != 0) {
            return 1;
        }
        printf("cmd %s\n", szCmd);
    }
    return 0;
}
