// Debug mode: one raw image fetched and written to its partition, with no
// package, version or signature checks.
#include <cstring>
#include <sys/stat.h>

#include "base/log.h"
#include "base/status.h"
#include "base/text.h"
#include "fetch/fetch.h"
#include "fetch/transfer.h"
#include "flash/board.h"
#include "flash/prepare.h"
#include "flash/writer.h"

namespace {

// Ties a request's type bit to a file name and to two separate indexes: ulSlot selects the board's
// partition device, ulLayout the entry holding its size and offset.
struct DEBUG_IMAGE_S {
    uint16_t usTypeBit;
    const char *pszLocalFile;  // the name on the server is this without "/tmp/"
    uint32_t ulSlot;
    uint32_t ulLayout;
};

// In the order the type bits are tried; the first set bit wins.
const DEBUG_IMAGE_S DEBUG_IMAGES[] = {
    {UPDATE_TYPE_UIMAGE, "/tmp/uImage", PART_KERNEL, LAYOUT_KERNEL},
    {UPDATE_TYPE_PROGRAM, "/tmp/program.img", PART_PROGRAM, LAYOUT_PROGRAM},
    {UPDATE_TYPE_ACTIVEX, "/tmp/activex.img", PART_ACTIVEX, LAYOUT_ACTIVEX},
    {UPDATE_TYPE_UBOOT, "/tmp/u-boot.bin", PART_UBOOT, LAYOUT_UBOOT},
    {UPDATE_TYPE_SLAVE_UBOOT, "/tmp/u-boot_slave.bin", PART_SLAVE_UBOOT, LAYOUT_SLAVE_UBOOT},
    {UPDATE_TYPE_SLAVE_KERNEL, "/tmp/uImage_slave", PART_SLAVE_KERNEL, LAYOUT_SLAVE_KERNEL},
    {UPDATE_TYPE_SLAVE_PROGRAM, "/tmp/program_slave.img", PART_SLAVE_PROGRAM, LAYOUT_SLAVE_PROGRAM},
    {UPDATE_TYPE_CONFIG, "/tmp/config.img", PART_CONFIG, LAYOUT_CONFIG},
};
const char *const TMP_PREFIX = "/tmp/";

bool IsShellKind(uint16_t usTransType)
{
    return UPDATE_IsShellTransfer(usTransType);
}

// Returns a pointer into the static table, or null when none of its bits is set. A request
// carrying both the UIMAGE and PROGRAM bits gets the uImage row, and the second image is not
// written in that run.
const DEBUG_IMAGE_S *PickImage(uint16_t usUpdateType)
{
    for (const DEBUG_IMAGE_S &st : DEBUG_IMAGES) {
        if ((usUpdateType & st.usTypeBit) != 0) {
            return &st;
        }
    }
    return nullptr;
}

}  // namespace

// Works out the remote and local names, stops the services, fetches the image if the transfer kind
// calls for it, checks the file and hands it to the writer. Returns 0, -1 for a failure before
// writing, or the writer's own code.
int UPDATE_LoadImageFile(const UPDATE_REQ_S *pstReq)
{
    const DEBUG_IMAGE_S *pstImage = PickImage(pstReq->UpdateType);
    if (pstImage == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "not support this type, please check you param!\n");
        return -1;
    }
    // Points into the table's literal past the five prefix characters: "/tmp/u-boot.bin" gives
    // "u-boot.bin".
    const char *pszServerName = pstImage->pszLocalFile + strlen(TMP_PREFIX);
    char szRemoteName[UPDATE_PATH_LEN];
    char szLocalFile[UPDATE_PATH_LEN];
    // A path of "rel" and the uImage row give "rel/uImage"; without the flag the bare name is
    // used.
    if (pstReq->PathFlag != 0) {
        COMM_StrCopy(szRemoteName, sizeof(szRemoteName), pstReq->Path);
        COMM_StrAppendF(szRemoteName, sizeof(szRemoteName), "/%s", pszServerName);
    } else {
        COMM_StrCopy(szRemoteName, sizeof(szRemoteName), pszServerName);
    }
    // With a path and a kind that needs no shell transfer, the image is read directly at that
    // path. In the other cases the local file is the /tmp name from the table.
    if (pstReq->PathFlag != 0 && !IsShellKind(pstReq->TransType)) {
        COMM_StrCopy(szLocalFile, sizeof(szLocalFile), szRemoteName);  // already in place
    } else {
        COMM_StrCopy(szLocalFile, sizeof(szLocalFile), pstImage->pszLocalFile);
    }

    // A config image is not fetched even for a shell kind, so it must already lie at
    // /tmp/config.img.
    bool bTransfer = IsShellKind(pstReq->TransType) && pstImage->usTypeBit != UPDATE_TYPE_CONFIG;
    FETCH_CMD_S stCmd;
    // The command is built for every kind, but its result matters only when bTransfer is set; a
    // local image is not refused because a command did not fit.
    int iBuild = 0;
    if (pstReq->TransType == TRANS_TYPE_FTP) {
        iBuild = FETCH_BuildFtpCmd(FETCH_CMD_IMAGE, pstReq->Remote, pstReq->User, pstReq->Password, szRemoteName,
                                   szLocalFile, &stCmd);
    } else {
        iBuild = FETCH_BuildTftpCmd(FETCH_CMD_IMAGE, pstReq->Remote, szRemoteName, szLocalFile, &stCmd);
    }

    UPDATE_SetRate(5);
    // Services are stopped before the transfer starts, and the flag spares a second stop when that
    // has already happened.
    if (ulServicesStopped == 0) {
        UPDATE_StopServices();
    }
    UPDATE_SetRate(10);

    if (bTransfer) {
        ULOG(LOG_MOD_UPDATE, "loadinging....\n");
        if (iBuild != 0) {
            ULOG(LOG_MOD_UPDATE, "loading cmd too long, nothing run\n");
        } else {
            ULOG(LOG_MOD_UPDATE, "loading cmd: %s\n", stCmd.szShown);
        }
        printf("\n");
        fflush(stdout);
        // The build result is tested first, so a command that did not fit is not run.
        if (iBuild != 0 || FETCH_RunWithRetry(&stCmd) != 0) {
            ULOG_ECHO(LOG_MOD_UPDATE, "load image file failed! please try again!\n");
            return -1;
        }
        ULOG(LOG_MOD_UPDATE, "loading done!\n");
    }
    UPDATE_SetRate(40);

    // Nothing to write, or nowhere to write it: refuse before the writer
    // erases anything.
    struct stat st;
    // This also catches a transfer tool that reported success without leaving a regular file. The
    // size read here becomes the write length below.
    if (stat(szLocalFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "image file %s not found.\n", szLocalFile);
        ULOG_ECHO(LOG_MOD_UPDATE, "update uImage failed.\n");
        return -1;
    }
    // The writers take 32-bit lengths: a larger file would be written cut
    // to its size modulo 4 GiB.
    if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        ULOG_ECHO(LOG_MOD_UPDATE, "image file %s of %lld bytes is larger than 4 GiB.\n", szLocalFile,
                  static_cast<long long>(st.st_size));
        ULOG_ECHO(LOG_MOD_UPDATE, "update uImage failed.\n");
        return -1;
    }
    const BOARD_PROFILE_S *pstProfile = pstBoardProfile;
    const char *pszDevice = (pstProfile != nullptr) ? pstProfile->astPart[pstImage->ulSlot].pszDevice : nullptr;
    // A null profile leaves pszDevice null, so the first test ends the expression before
    // pstProfile is dereferenced. A board that has the device but no layout table is refused as
    // well.
    if (pszDevice == nullptr || pstProfile->pstLayout == nullptr) {
        ULOG_ECHO(LOG_MOD_UPDATE, "no partition for %s on this board.\n", pszServerName);
        ULOG_ECHO(LOG_MOD_UPDATE, "update uImage failed.\n");
        return -1;
    }
    const PART_LAYOUT_S &stLayout = pstProfile->pstLayout[pstImage->ulLayout];
    int iRet = UPDATE_WriteImageFile(pszDevice, szLocalFile, static_cast<int32_t>(stLayout.ullSize),
                                     pstProfile->ulStorageType, 0, static_cast<uint32_t>(st.st_size),
                                     static_cast<uint32_t>(stLayout.ullOffset));
    if (iRet != 0) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update uImage failed.\n");
        return iRet;
    }
    return 0;
}

const char *UPDATE_DebugImageName(uint16_t usUpdateType, uint16_t *pusBit)
{
    const DEBUG_IMAGE_S *pstImage = PickImage(usUpdateType);
    *pusBit = (pstImage != nullptr) ? pstImage->usTypeBit : 0;
    return (pstImage != nullptr) ? pstImage->pszLocalFile : nullptr;
}
