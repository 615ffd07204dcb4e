// What the temporary text-into-memory-image function keeps for tests: the
// calls it was given, so that the mask screen's text forms can be checked
// before the real one exists. It writes nothing and answers -1.
#pragma once

#include "Quarn/QnImage.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

constexpr int FONT_MEMIMAGE_TEXT_STANDIN_UNITS = 4096;

struct FontMemImageTextStandInRecord {
    int32_t callCount;
    // The last call.
    int32_t x, y;
    wchar_t text[FONT_MEMIMAGE_TEXT_STANDIN_UNITS];   // cut to the room, terminated
    int32_t textLength;                               // units before the terminator, uncut
    uint32_t colour, edgeColour;
    BASEIMAGE target;                                 // the header as given
    RECT clip;
    int32_t clipGiven;
    int32_t font;
    int32_t vertical;
};
extern FontMemImageTextStandInRecord FontMemImageTextStandIn;

} // namespace Quarn
