// Completion of a job: summary, update record, clean-ups and reboot.
#pragma once
#include <cstddef>
#include <ctime>

#include "update/cmdline.h"

#define UPDATE_RECORD_FILE "/var/runtime/log/update_record.log"

void UPDATE_ShowResult(const UPDATE_REQ_S *pstReq);
void UPDATE_WriteRecord(const char *pszImageInnVer);
// The record's date line for a clock reading, as `date` prints it
// ("Sat Jun  2 12:34:56 UTC 2040\n"), in local time. 0, or -1.
int UPDATE_FormatRecordDate(time_t tNow, char *buf, size_t size);
int UPDATE_CountRecord(const char *pszPath, int *piCount);
int UPDATE_TrimRecord(const char *pszPath, int iCount);
void UPDATE_CleanTmp();
void UPDATE_CleanAll();
void UPDATE_Reboot();

// 1 when the type holds the board's whole share of "all" (bits 0xA3).
int UPDATE_IsFullUpdate(uint32_t ulUpdateType);
