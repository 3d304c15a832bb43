#include "fetch/bounds.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "build_config.h"
#include "flash/write_plan.h"

namespace {

// 1 KiB/s over a minute: a twenty-fourth of the slowest link measured
// (200 kbit/s), so that link keeps working with six devices behind it, and
// a pass cut by an outage is still ended by the low-speed limit (30 s
// without a byte) first. A server trickling 40 bytes every 25 s, which the
// low-speed limit never sees, is given up after the first minute.
const FETCH_FLOOR_S g_stBuildFloor = {60, 1024};

uint64_t EntrySize(const PART_LAYOUT_S *pstLayout, uint32_t ulEntry)
{
    return (ulEntry < PART_LAYOUT_NUM) ? pstLayout[ulEntry].ullSize : 0;
}

}  // namespace

uint64_t FETCH_LayoutPackageLimit(const PART_LAYOUT_S *pstLayout)
{
    if (pstLayout == nullptr) {
        return 0;
    }
    uint64_t ullSum = 0;
    for (size_t i = 0; i < g_ulPlanTargetCount; i++) {
        ullSum += EntrySize(pstLayout, g_astPlanTargets[i].ulLayout);
    }
    ullSum += EntrySize(pstLayout, LAYOUT_CONFIG);   // the customisation archive
    ullSum += EntrySize(pstLayout, LAYOUT_PROGRAM);  // the package's tool
    return (ullSum == 0) ? 0 : ullSum + FETCH_HEAD_ALLOWANCE;
}

uint64_t FETCH_PackageLimit()
{
    if (UPDATE_FETCH_MAX_PACKAGE != 0) {
        return static_cast<uint64_t>(UPDATE_FETCH_MAX_PACKAGE);
    }
    const PART_LAYOUT_S *pstLayout =
        (pstBoardProfile != nullptr && pstBoardProfile->pstLayout != nullptr) ? pstBoardProfile->pstLayout
                                                                              : PLAN_Layout(UPDATE_LAYOUT_KEY);
    return FETCH_LayoutPackageLimit(pstLayout);
}

const FETCH_FLOOR_S *FETCH_BuildFloor()
{
    return &g_stBuildFloor;
}

void FetchFloorWatch::Start(const FETCH_FLOOR_S &stFloor, long long llNow, uint64_t ullBytes)
{
    m_stFloor = stFloor;
    if (m_stFloor.uWindowS > MAX_WINDOW) {
        m_stFloor.uWindowS = MAX_WINDOW;
    }
    m_bStarted = true;
    m_llStart = llNow;
    m_llLast = llNow;
    m_ullLast = ullBytes;
    m_ullWindowBytes = 0;
    memset(m_aullAt, 0, sizeof(m_aullAt));
    m_aullAt[0] = ullBytes;
}

bool FetchFloorWatch::Update(long long llNow, uint64_t ullBytes)
{
    if (!m_bStarted || m_stFloor.uWindowS == 0 || llNow < m_llLast) {
        return true;
    }
    const long long llRing = static_cast<long long>(m_stFloor.uWindowS) + 1;
    // Seconds without a call keep the count of the last call: a window is
    // never judged on more bytes than it brought.
    long long llFrom = m_llLast + 1;
    if (llNow - llFrom >= llRing) {
        llFrom = llNow - llRing + 1;
    }
    for (long long s = llFrom; s < llNow; s++) {
        m_aullAt[(s - m_llStart) % llRing] = m_ullLast;
    }
    m_aullAt[(llNow - m_llStart) % llRing] = ullBytes;
    m_llLast = llNow;
    m_ullLast = ullBytes;
    if (llNow - m_llStart < static_cast<long long>(m_stFloor.uWindowS)) {
        return true;
    }
    uint64_t ullBase = m_aullAt[(llNow - m_llStart - static_cast<long long>(m_stFloor.uWindowS)) % llRing];
    m_ullWindowBytes = (ullBytes > ullBase) ? ullBytes - ullBase : 0;
    return m_ullWindowBytes >= static_cast<uint64_t>(m_stFloor.uBytesPerS) * m_stFloor.uWindowS;
}

bool FETCH_FloorPassOk(const FETCH_FLOOR_S &stFloor, uint64_t ullBytes, long long llSeconds)
{
    if (llSeconds <= 0) {
        return true;
    }
    return ullBytes >= static_cast<uint64_t>(stFloor.uBytesPerS) * static_cast<uint64_t>(llSeconds);
}

void FETCH_UrlHost(const char *pszUrl, char *szOut, size_t size)
{
    if (size == 0) {
        return;
    }
    szOut[0] = '\0';
    if (pszUrl == nullptr) {
        return;
    }
    const char *p = strstr(pszUrl, "://");
    p = (p != nullptr) ? p + 3 : pszUrl;
    size_t len = strcspn(p, "/?#");
    // user:password@ stays out of every line.
    const char *pAt = static_cast<const char *>(memchr(p, '@', len));
    while (pAt != nullptr) {
        len -= static_cast<size_t>(pAt + 1 - p);
        p = pAt + 1;
        pAt = static_cast<const char *>(memchr(p, '@', len));
    }
    snprintf(szOut, size, "%.*s", static_cast<int>(len), p);
}

bool FETCH_UrlIsHttps(const char *pszUrl)
{
    return pszUrl != nullptr && strncasecmp(pszUrl, "https://", 8) == 0;
}
