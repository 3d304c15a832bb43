// The installer: plans install steps from the update types and runs them.
#pragma once
#include <cstdint>
#include "base/request.h"
#include "package/layout.h"

// Where a step copies the package's customisation archive.
#define INSTALL_CUSTOM_ZIP "/tmp/custom.zip"
// Where a hand-over puts a package that is not in RAM, and the prefix of
// the hard link it gives the package for one step ("ln" and the step name).
#define INSTALL_HANDOVER_DIR "/tmp"
#define INSTALL_LINK_PREFIX "ln"

struct UPDATE_INSTALL_S {
    UPDATE_REQ_S *pstReq;
    uint32_t ulUpdateType;
    const char *pszName;
    const char *pszBinFile;
    FILE_STRUCT_S *pstFileStruct;
    uint32_t ulHeadCrc;
    const char *szHeadDigSig;
    // In: this step's hand-over leaves the update record to the job (more
    // steps follow it). Out: the package's tool left it, so the job writes
    // the record once every step is done.
    bool bRecordLater;
    bool bRecordPending;
};

struct UPDATE_LINK_S {
    char szLinkFile[513];
    char szBinFile[513];
    uint32_t ulLinked;
};

int UPDATE_InstallAll(UPDATE_INSTALL_S *pstInstall);
// True when the package's table (of g_ulSubImageCount descriptors) carries
// an update tool of its own, to which a direct run hands its steps.
bool UPDATE_PackageHasTool(const FILE_STRUCT_S *pstFileStruct);
// Before the services stop: every write the request's steps will make on
// this device (those of the package's tool too), against its target. 0, or
// -1 after the failing step's lines, the job's code for the worker.
int UPDATE_CheckWritePlan(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile);
// Before the services stop: the board note of the package's tool (when the
// job hands over to it) against this build's keys. 0, or
// UPDATE_ERR_TOOL_BOARD after the refusal and its cause line.
int UPDATE_CheckToolBoard(UPDATE_REQ_S *pstReq, FILE_STRUCT_S *pstFileStruct, const char *pszBinFile);
int UPDATE_InstallOne(UPDATE_INSTALL_S *pstInstall);
int UPDATE_InstallBin(UPDATE_INSTALL_S *pstInstall, UPDATE_LINK_S *pstLink);
int UPDATE_LinkBin(UPDATE_LINK_S *pstLink);
