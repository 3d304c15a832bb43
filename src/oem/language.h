// Language configuration from the device capability file.
#pragma once
#include <cstdint>

int UPDATE_LoadLanguageCfg();
int UPDATE_GetXmlLanguage(uint32_t aulMask[4], uint8_t *pucCurId);
const char *UPDATE_GetLanguageCode(uint32_t ulId);
int UPDATE_IsLanguageSupported(const uint32_t aulMask[4], uint32_t ulId);
