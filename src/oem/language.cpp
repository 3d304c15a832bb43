// The device's language settings, carried across an update through the
// configuration loader.
#include "oem/language.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <mxml.h>

#include "base/guard.h"
#include "base/job_file.h"
#include "base/log.h"
#include "base/runner.h"
#include "base/text.h"
#include "oem/custom.h"
#include "oem/oem_paths.h"

static const char *const LANG_DEVCAP_FILE = "/var/devcap/devcap.xml";
static const char *const LANG_CFG_FILE = OEM_LANG_CFG_FILE;
// 255 lies above the 128 ids a mask can hold, so UPDATE_IsLanguageSupported answers 0 for it and
// it can stand for "no id read".
static const uint8_t LANG_NONE = 255;

// Up to four decimal words separated by ","; the rest is ignored.
static void ParseMask(const char *pszText, uint32_t aulMask[4])
{
    // The caller zeroes the array first, because words that the text does not supply are left
    // untouched. "6,0,0,0" sets bits 1 and 2 of word 0, which are the ids of EN and ZH_TW. An
    // empty word reads as 0: "5,,7" gives 5, 0, 7.
    const char *p = pszText;
    for (int i = 0; i < 4 && p != nullptr && *p != '\0'; i++) {
        aulMask[i] = static_cast<uint32_t>(strtoul(p, nullptr, 10));
        p = strchr(p, ',');
        if (p != nullptr) {
            p++;
        }
    }
}

int UPDATE_GetXmlLanguage(uint32_t aulMask[4], uint8_t *pucCurId)
{
    // Both outputs get their "nothing found" values before the first return, so a caller never
    // sees leftovers from its own variables.
    memset(aulMask, 0, 4 * sizeof(uint32_t));
    *pucCurId = LANG_NONE;
    if (access(LANG_DEVCAP_FILE, F_OK) != 0) {
        ULOG_ECHO(LOG_MOD_COMM, "%s inexistence\n", LANG_DEVCAP_FILE);
        return -1;
    }
    FileGuard fp(fopen(LANG_DEVCAP_FILE, "re"));
    if (!fp.Ok()) {
        // errno is saved before the first log call, which may change it.
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_COMM, "Failed to open file(%s)\n", LANG_DEVCAP_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_COMM, "cannot open %s: %s\n", LANG_DEVCAP_FILE, strerror(iErr));
        return -1;
    }
    mxml_node_t *pstTree = mxmlLoadFile(nullptr, fp.Get(), MXML_NO_CALLBACK);
    fp.Reset();
    if (pstTree == nullptr) {
        ULOG_ECHO(LOG_MOD_COMM, "XmlNode is NULL.\n");
        return -1;
    }
    // A missing node or attribute is not an error yet. It leaves the mask at zero, and the checks
    // after the tree is freed decide.
    mxml_node_t *pstCustom = mxmlFindElement(pstTree, pstTree, "ACustomCfg", nullptr, nullptr, MXML_DESCEND);
    if (pstCustom == nullptr) {
        ULOG_ECHO(LOG_MOD_COMM, "A custom node is NULL.\n");
    } else {
        const char *pszSupport = mxmlElementGetAttr(pstCustom, "SupportLanguage");
        if (pszSupport != nullptr) {
            ParseMask(pszSupport, aulMask);
        }
    }
    mxml_node_t *pstCur = mxmlFindElement(pstTree, pstTree, "CurLanguage", nullptr, nullptr, MXML_DESCEND);
    if (pstCur == nullptr) {
        ULOG_ECHO(LOG_MOD_COMM, "Current language node is NULL.\n");
    } else {
        // The text belongs to the tree, as the attribute above does, so both are turned into
        // numbers before mxmlDelete frees them.
        const char *pszText = mxmlGetText(pstCur, nullptr);
        if (pszText != nullptr && *pszText != '\0') {
            *pucCurId = static_cast<uint8_t>(strtoul(pszText, nullptr, 10) & 0xFFu);
        }
    }
    mxmlDelete(pstTree);

    // This test only picks a clearer message for a file that holds neither value. The support
    // check below would also refuse it, since 255 is in no mask.
    if (*pucCurId == LANG_NONE && aulMask[0] == 0 && aulMask[1] == 0 && aulMask[2] == 0 && aulMask[3] == 0) {
        ULOG_ECHO(LOG_MOD_COMM, "Default and support language are inexistence.\n");
        return -1;
    }
    // A mask without a current language fails here as well, because the id is then still 255. With
    // mask word 0 equal to 6, id 1 passes and id 3 is refused.
    if (UPDATE_IsLanguageSupported(aulMask, *pucCurId) == 0) {
        ULOG_ECHO(LOG_MOD_COMM, "Default language(%u) is not in support language(%u/%u/%u/%u).\n", *pucCurId,
                  aulMask[0], aulMask[1], aulMask[2], aulMask[3]);
        return -1;
    }
    return 0;
}

int UPDATE_LoadLanguageCfg()
{
    uint32_t aulMask[4] = {0};
    uint8_t ucCurId = LANG_NONE;
    int iRet = UPDATE_GetXmlLanguage(aulMask, &ucCurId);
    if (iRet != 0) {
        return iRet;
    }
    ULOG_ECHO(LOG_MOD_COMM, "Get xml language default:%u, support:%u,%u,%u,%u.\n", ucCurId, aulMask[0], aulMask[1],
              aulMask[2], aulMask[3]);
    // Made anew by the job, owner-only: cfgfeeder loads it as root.
    FdGuard fd(COMM_CreateJobFile(LANG_CFG_FILE, COMM_JOB_FILE_MODE, O_WRONLY));
    FileGuard fp(fd.Ok() ? fdopen(fd.Get(), "w") : nullptr);
    if (fp.Ok()) {
        fd.Release();
    }
    if (!fp.Ok()) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_COMM, "Failed to open %s.\n", LANG_CFG_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_COMM, "cannot open %s: %s\n", LANG_CFG_FILE, strerror(iErr));
        return 0;
    }
    // A supported id without a row of its own has no code; the loader gets
    // an empty value rather than another language's.
    const char *pszCode = UPDATE_GetLanguageCode(ucCurId);
    fprintf(fp.Get(), "@@\r\nE_CONFIG_VER:1.00\r\nDEFAULT_LANGUAGE:%s\r\nSUPPORT_LANGUAGE:%x,%x,%x,%x\r\n$$\r\n",
            pszCode != nullptr ? pszCode : "", aulMask[0], aulMask[1], aulMask[2], aulMask[3]);
    if (fp.Close() != 0) {
        int iErr = errno;
        ULOG_ECHO(LOG_MOD_COMM, "Failed to open %s.\n", LANG_CFG_FILE);
        ULOG_SYS_CAUSE(LOG_MOD_COMM, "cannot write %s: %s\n", LANG_CFG_FILE, strerror(iErr));
    }
    long lRet = UPDATE_LoadCfgInfo(LANG_CFG_FILE);
    if (lRet != 0) {
        ULOG_ECHO(LOG_MOD_COMM, "Failed to load %s, %ld.\n", LANG_CFG_FILE, lRet);
    }
    return FUNC_System("rm -f " OEM_LANG_CFG_FILE);
}
