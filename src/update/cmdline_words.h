// Pieces shared by the parser, the usage text and the encoders.
#pragma once
#include <cstdint>

#include "base/request.h"
#include "flash/board.h"

// The supported-type mask of the selected board (0 before selection).
inline uint32_t CMDLINE_SupportMask()
{
    return (pstBoardProfile != nullptr) ? pstBoardProfile->ulSupportType : 0;
}
