// The package paths of a request and the words that hand a request to
// another copy of the tool.
#include <cstring>

#include "common/text.h"
#include "update/cmdline.h"
#include "update/cmdline_words.h"

void UPDATE_GetBinPath(const UPDATE_REQ_S *pstReq, char *szRemoteFile, char *szBinFile)
{
    if (pstReq->PathFlag == 1) {
        COMM_StrCopy(szRemoteFile, UPDATE_PATH_LEN, pstReq->Path);
        COMM_StrAppendF(szRemoteFile, UPDATE_PATH_LEN, "/%s", UPDATE_PACKAGE_NAME);
        if (pstReq->TransType == TRANS_TYPE_TFTP || pstReq->TransType == TRANS_TYPE_FTP || pstReq->TransType == 4) {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, UPDATE_PACKAGE_PATH);
        } else {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, szRemoteFile);
        }
        return;
    }
    COMM_StrCopy(szRemoteFile, UPDATE_PATH_LEN,
                 (pstReq->TransType == TRANS_TYPE_HTTPGET) ? UPDATE_PACKAGE_PATH : UPDATE_PACKAGE_NAME);
    COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, UPDATE_PACKAGE_PATH);
}

void UPDATE_EncodeType(uint32_t ulType, int iFlag, char *szWords)
{
    static const TYPE_WORD_S astWords[] = {
        {"uImage ", UPDATE_TYPE_UIMAGE},          {"program ", UPDATE_TYPE_PROGRAM},
        {"uboot ", UPDATE_TYPE_UBOOT},            {"config ", UPDATE_TYPE_CONFIG},
        {"activex ", UPDATE_TYPE_ACTIVEX},        {"slaveuboot ", UPDATE_TYPE_SLAVE_UBOOT},
        {"slavekernel ", UPDATE_TYPE_SLAVE_KERNEL}, {"slaveprogram ", UPDATE_TYPE_SLAVE_PROGRAM},
        {"all ", UPDATE_TYPE_ALL},
    };
    for (const TYPE_WORD_S &st : astWords) {
        if (ulType == st.ulBits) {
            COMM_StrAppend(szWords, UPDATE_PATH_LEN, st.pszWord);
            return;
        }
    }
    if (iFlag == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "all ");
    }
}

void UPDATE_EncodeFlags(uint16_t usForce, uint16_t usReboot, char *szWords)
{
    if (usForce == 1) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, " -f");
    }
    COMM_StrAppend(szWords, UPDATE_PATH_LEN, (usReboot == 1) ? " -r" : " -w");
}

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
