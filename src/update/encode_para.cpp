// The words that hand a whole request to the package's copy of the tool.
#include "base/text.h"
#include "update/cmdline.h"
#include "update/cmdline_words.h"

// The type words of a request for another copy of the tool. A request's bits
// are already masked by this board, so "all" arrives as the board's share of
// it and several type words as a combination: neither has a whole-value word,
// and the other tool would get no type at all. Those become "all" and one
// word per bit.
static void EncodeRequestTypes(uint32_t ulType, char *szWords)
{
    uint32_t ulBoardAll = UPDATE_TYPE_ALL & CMDLINE_SupportMask();
    if (ulType != 0 && ulType == ulBoardAll) {
        ulType = UPDATE_TYPE_ALL;
    }
    char szWhole[UPDATE_PATH_LEN] = {0};
    UPDATE_EncodeType(ulType, 1, szWhole);
    if (szWhole[0] != '\0' || ulType == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, szWhole);
        return;
    }
    for (uint32_t ulBit = 1; ulBit <= UPDATE_TYPE_TVCONFIG; ulBit <<= 1) {
        if ((ulType & ulBit) != 0) {
            UPDATE_EncodeType(ulBit, 1, szWords);
        }
    }
}

void UPDATE_EncodePara(const UPDATE_REQ_S *pstReq, const char *szExtraPara, char *szWords)
{
    EncodeRequestTypes(pstReq->UpdateType & ~static_cast<uint32_t>(UPDATE_TYPE_SELF_UPDATE), szWords);
    if (pstReq->ForceFlag == 1) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "-f ");
    }
    if (pstReq->RebootFlag == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "-w ");
    }
    COMM_StrAppend(szWords, UPDATE_PATH_LEN, szExtraPara);
}
