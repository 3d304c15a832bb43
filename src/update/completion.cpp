#include "update/completion.h"

#include <cstdio>

#include "base/log.h"
#include "flash/board.h"

// Summary names of the update-type bits 0 to 10; bit 6 (self-update) has
// none, and the TV configuration bit is never reported.
static const char *const g_apszTypeNames[] = {
    "uImage", "program", "uboot", "config", "bootlogo", "activex", nullptr,
    "oem", "slave_uboot", "slave_kernel", "slave_program",
};

// The four bits that make an "all" update.
#define FULL_UPDATE_MASK 0xA3

int UPDATE_IsFullUpdate(uint32_t ulUpdateType)
{
    uint32_t ulSupport = (pstBoardProfile != nullptr) ? pstBoardProfile->ulSupportType : 0;
    return (ulUpdateType & FULL_UPDATE_MASK) == (ulSupport & FULL_UPDATE_MASK) ? 1 : 0;
}

void UPDATE_ShowResult(const UPDATE_REQ_S *pstReq)
{
    // The run that handed over writes nothing: the package's tool reports.
    if ((pstReq->UpdateType & UPDATE_TYPE_SELF_UPDATE) != 0) {
        return;
    }
    if (UPDATE_IsFullUpdate(pstReq->UpdateType) == 1) {
        ULOG_ECHO(LOG_MOD_UPDATE, "update all success!\n");
        return;
    }
    for (unsigned int uBit = 0; uBit < sizeof(g_apszTypeNames) / sizeof(g_apszTypeNames[0]); uBit++) {
        if ((pstReq->UpdateType & (1u << uBit)) != 0 && g_apszTypeNames[uBit] != nullptr) {
            ULOG(LOG_MOD_UPDATE, "update %s success!\n", g_apszTypeNames[uBit]);
            printf("update %s success!\n", g_apszTypeNames[uBit]);
        }
    }
    fflush(stdout);
}
