// The job's claim on its working files: the fixed names it uses under
// /tmp, /var/tmp and /tmp/oem, and the mark of the job that owns them
// (base/job_owner.h).
//
// Those folders are open to every local user. Nothing that stands at one
// of the names when a job starts is taken as the job's: a link, a FIFO, a
// folder or a file, left by anyone, is removed, and the job makes each name
// itself when it needs it (base/job_file.h). What a job keeps is proven
// its own by owner and inode, never by the name: the program it runs from,
// the package and the links of its own hand-over (the mark names the
// waiting job and the package's inode), the operator's package of a
// "-local /tmp" request and the progress file.
#pragma once
#include "base/job_owner.h"
#include "base/request.h"

// UPDATE_ClaimJobFiles: the mark names another job that still runs; nothing
// was removed.
#define JOB_FILES_BUSY 1

// At the start of a job, before it writes anything under those folders:
// removes what stands at the job's names and marks the files as this
// process's (a hand-over run keeps the mark of the job that started it).
// 0, or JOB_FILES_BUSY.
int UPDATE_ClaimJobFiles(const UPDATE_REQ_S *pstReq);
// Removes the mark when it is this process's (the job ended on its own).
void UPDATE_UnmarkJob();
