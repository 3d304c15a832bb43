// The update record: the last ten updates of this device, each with the
// version before and after and the date, kept on flash across reboots.
#pragma once
#include <cstddef>
#include <ctime>

#define UPDATE_RECORD_FILE "/var/runtime/log/update_record.log"

void UPDATE_WriteRecord(const char *pszImageInnVer);
// The record's date line for a clock reading, as `date` prints it
// ("Sat Jun  2 12:34:56 UTC 2040\n"), in local time. 0, or -1.
int UPDATE_FormatRecordDate(time_t tNow, char *buf, size_t size);
int UPDATE_CountRecord(const char *pszPath, int *piCount);
int UPDATE_TrimRecord(const char *pszPath, int iCount);
// The record file with one more record (trimmed to nine before it), written
// as a new file, flushed and renamed over the old one. 0, or -1 when the
// new file could not be written (the old one is then unchanged).
int UPDATE_AppendRecord(const char *pszPath, const char *pszPrevVer, const char *pszNewVer,
                        const char *pszDateLine);
// A job that hands its whole-package step to the package's tool and has
// more steps after it (the boot loader) writes the record itself, once
// every step is done: the record must not name the new version while a
// later step may still leave its partition torn. The tool it starts learns
// this from its environment, bound to the waiting job:
//   UPDATE_RECORD_BY_JOB="pid start" (the job's process id and start time).
#define UPDATE_RECORD_BY_JOB_ENV "UPDATE_RECORD_BY_JOB"
// The environment entry naming this process as the job. 0, or -1.
int UPDATE_RecordByJobEntry(char *szEntry, size_t size);
// True when this process runs for a job (an ancestor still waiting) that
// writes the record itself.
bool UPDATE_RecordLeftToJob();
// What the record file is on storage now, to tell whether a step wrote it.
struct UPDATE_RECORD_STAMP_S {
    bool bExists;
    unsigned long long ullIno;
    long long llSize;
    long long llMtimeSec;
    long mtimeNsec;
};
void UPDATE_StampRecord(const char *pszPath, UPDATE_RECORD_STAMP_S *pstStamp);
bool UPDATE_SameRecordStamp(const UPDATE_RECORD_STAMP_S *a, const UPDATE_RECORD_STAMP_S *b);
