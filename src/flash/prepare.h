// Preparation around the flash writes: services, RAM copies of the tools,
// model copy and the NOR unlock after a job.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint32_t ulServicesStopped;
// The waits of the service stop (sleep): a test follows them here.
extern unsigned (*g_pfServiceWait)(unsigned uSeconds);

// The RAM folder of the tools' and libraries' copies that the job mounts
// over the originals.
#define PREPARE_RAM_DIR "/var/cmdtmp"

int UPDATE_CopyLibAndTools();
void UPDATE_StopServices();
int UPDATE_CopyModel();
void UPDATE_UnlockFlash(int iJobResult);

// The two shell lines that copy the core libraries and the dynamic loader
// into /var/cmdtmp and bind-mount the copies; the loader name goes in as one
// quoted word. 0, or -1 when the name cannot be quoted into the line.
int PREPARE_FmtLibCopy(char *pszBuf, size_t size, const char *pszLoader);
int PREPARE_FmtLibMount(char *pszBuf, size_t size, const char *pszLoader);
