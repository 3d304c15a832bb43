// The package paths of a request and the type and flag words another copy
// of the tool is started with.
#include <cstring>

#include "base/request.h"
#include "base/text.h"

bool UPDATE_IsShellTransfer(uint16_t usTransType)
{
    return usTransType == TRANS_TYPE_TFTP || usTransType == TRANS_TYPE_FTP || usTransType == TRANS_TYPE_TFTP_ALT;
}

// Both buffers must hold UPDATE_PATH_LEN bytes. With PathFlag 1 and Path "/mnt", a TFTP request
// gives "/mnt/Program.bin" and "/tmp/Program.bin", a local one "/mnt/Program.bin" twice.
void UPDATE_GetBinPath(const UPDATE_REQ_S *pstReq, char *szRemoteFile, char *szBinFile)
{
    if (pstReq->PathFlag == 1) {
        COMM_StrCopy(szRemoteFile, UPDATE_PATH_LEN, pstReq->Path);
        COMM_StrAppendF(szRemoteFile, UPDATE_PATH_LEN, "/%s", UPDATE_PACKAGE_NAME);
        if (UPDATE_IsShellTransfer(pstReq->TransType)) {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, UPDATE_PACKAGE_PATH);
        } else {
            COMM_StrCopy(szBinFile, UPDATE_PATH_LEN, szRemoteFile);
        }
        return;
    }
    // Without a path, HTTP uses the /tmp path for both results; the other kinds get the bare
    // package name as remote file.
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
        // The whole mask must equal a row, no single bits are tested: 0x0A3 gives "all ", while
        // 0x003 (uImage and program) matches nothing.
        if (ulType == st.ulBits) {
            COMM_StrAppend(szWords, UPDATE_PATH_LEN, st.pszWord);
            return;
        }
    }
    // A mask without a word becomes "all " when iFlag is 0; otherwise szWords stays as it was.
    if (iFlag == 0) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, "all ");
    }
}

void UPDATE_EncodeFlags(uint16_t usForce, uint16_t usReboot, char *szWords)
{
    if (usForce == 1) {
        COMM_StrAppend(szWords, UPDATE_PATH_LEN, " -f");
    }
    // One of the two words is always added, and any usReboot other than 1 gives " -w".
    COMM_StrAppend(szWords, UPDATE_PATH_LEN, (usReboot == 1) ? " -r" : " -w");
}
