// Temporary text into in-memory images until the font area writes glyphs
// into a bare image: it records its calls (StandIn/QnFontMemImageTextStandIn.h)
// and answers -1, as for a font it cannot draw with, so the mask screen's
// text forms write nothing.

#include "StandIn/QnFontMemImageTextStandIn.h"

#include "Font/QnFont.h"

namespace Quarn {

FontMemImageTextStandInRecord FontMemImageTextStandIn = {};

int DrawFontTextToMemImageW(int x, int y, const wchar_t *text, uint32_t colour, uint32_t edgeColour,
                            const BASEIMAGE *target, const RECT *clip, int font, int vertical, int *)
{
    FontMemImageTextStandInRecord &r = FontMemImageTextStandIn;
    r.callCount += 1;
    r.x = x;
    r.y = y;
    r.textLength = 0;
    if (text != nullptr)
        while (text[r.textLength] != 0) {
            if (r.textLength < FONT_MEMIMAGE_TEXT_STANDIN_UNITS - 1) r.text[r.textLength] = text[r.textLength];
            ++r.textLength;
        }
    r.text[r.textLength < FONT_MEMIMAGE_TEXT_STANDIN_UNITS ? r.textLength : FONT_MEMIMAGE_TEXT_STANDIN_UNITS - 1] = 0;
    r.colour = colour;
    r.edgeColour = edgeColour;
    r.target = target != nullptr ? *target : BASEIMAGE{};
    r.clipGiven = clip != nullptr;
    r.clip = clip != nullptr ? *clip : RECT{};
    r.font = font;
    r.vertical = vertical;
    return -1;
}

} // namespace Quarn
