// Placeholder until this module is built: every entry reports that it is
// missing and fails, so no caller mistakes it for a finished step.
#include "oem/language.h"
#include "common/pending.h"

int UPDATE_LoadLanguageCfg()
{
    COMM_Pending("UPDATE_LoadLanguageCfg");
    return -1;
}

int UPDATE_GetXmlLanguage(uint32_t *, uint8_t *)
{
    COMM_Pending("UPDATE_GetXmlLanguage");
    return -1;
}

const char *UPDATE_GetLanguageCode(uint32_t)
{
    COMM_Pending("UPDATE_GetLanguageCode");
    return nullptr;
}

int UPDATE_IsLanguageSupported(const uint32_t *, uint32_t)
{
    COMM_Pending("UPDATE_IsLanguageSupported");
    return 0;
}
