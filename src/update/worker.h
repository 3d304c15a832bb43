// The update worker thread and the operator confirmation.
#pragma once

int UPDATE_StartThread(void *(*pfThread)(void *), void *pArg);
// Thread body; the argument is the UPDATE_REQ_S of the job.
void *UPDATE_LoadUpdate(void *pArg);
int UPDATE_Confirm();
void UPDATE_ReadLine(char *szBuf);
