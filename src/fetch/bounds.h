// The bounds of a download: how large the package may grow, how slowly it
// may come, and the words for the host that answered.
#pragma once
#include <cstddef>
#include <cstdint>

#include "flash/board.h"

// Room for the head, the board list, the signature, the sub-image table
// and the padding between images in the largest package limit.
#define FETCH_HEAD_ALLOWANCE 65536u

// The largest package a board of this layout can take: every partition the
// installer writes from a package (kernel, application, boot loader, TV
// configuration), the configuration partition for the customisation
// archive, the package's own tool no larger than the application partition
// it belongs to, and the head allowance. 0 without a layout.
uint64_t FETCH_LayoutPackageLimit(const PART_LAYOUT_S *pstLayout);
// This device's limit: the build setting UPDATE_FETCH_MAX_PACKAGE when it
// is not 0, else the selected board's layout (the build's layout key before
// the board is selected).
uint64_t FETCH_PackageLimit();

// The floor rate: a pass that brings less than uBytesPerS bytes per second
// over uWindowS seconds is given up. Well below the slowest link the
// download is made for (docs/field-network.md).
struct FETCH_FLOOR_S {
    unsigned uWindowS;
    unsigned uBytesPerS;
};
const FETCH_FLOOR_S *FETCH_BuildFloor();

// Follows one pass from its first byte: every whole window of the pass
// must have brought the floor's bytes. Seconds are whole seconds of a
// monotonic clock.
class FetchFloorWatch {
public:
    FetchFloorWatch() = default;
    void Start(const FETCH_FLOOR_S &stFloor, long long llNow, uint64_t ullBytes);
    bool Started() const { return m_bStarted; }
    // ullBytes: the pass's count so far. False once the last window brought
    // less than the floor (WindowBytes() tells how much it brought).
    bool Update(long long llNow, uint64_t ullBytes);
    uint64_t WindowBytes() const { return m_ullWindowBytes; }

private:
    static const unsigned MAX_WINDOW = 600;
    FETCH_FLOOR_S m_stFloor = {0, 0};
    bool m_bStarted = false;
    long long m_llStart = 0;
    long long m_llLast = 0;
    uint64_t m_ullLast = 0;
    uint64_t m_ullWindowBytes = 0;
    uint64_t m_aullAt[MAX_WINDOW + 1] = {};  // bytes at the end of each second, by second mod (window + 1)
};

// Whether a pass that stalled after ullBytes in llSeconds from its first
// byte to its end brought the floor's rate: one that did not (a server that
// hands out a byte per connection) is not resumed.
bool FETCH_FloorPassOk(const FETCH_FLOOR_S &stFloor, uint64_t ullBytes, long long llSeconds);

// The host (and port) of a URL, without scheme, user, password or path:
// "http://u:pw@nvr.example:8080/fw/x" gives "nvr.example:8080".
void FETCH_UrlHost(const char *pszUrl, char *szOut, size_t size);
// Whether the URL's scheme is https (case-insensitive).
bool FETCH_UrlIsHttps(const char *pszUrl);
