// The transformed text drawing functions: text stretched by two scale
// factors, mapped onto any quadrangle, or scaled and turned about a centre,
// each with int or float coordinates, narrow or UTF-16, with a font handle or
// the default font (-2), and printf-style; and the number members, which draw
// a label, "=" and a number through the plain worker. Every member ends in
// one of six UTF-16 workers, which run the text bracket (QnFontTextBracket.h)
// around the texture path or the memory-image path of their variant
// (QnFontTextTexture.cpp, QnFontTextPath.cpp). The members of each family are
// generated from one description; programs call them.

#include "Font/QnFontTextBracket.h"

#include "Base/QnCharPrint.h"
#include "Base/QnCharString.h"
#include "Graphics/QnGraphics.h"

#include <cstdarg>
#include <type_traits>

namespace Quarn {

namespace {

using FontTextBracket::Cover;

// The scaled workers' cover: one line of the scaled size from (x, y) to the
// draw area's far edge, scaleY across in both directions, not clamped.
Cover ScaledCover(int x, int y, double scaleY, int font, int vertical)
{
    // Run reads this cover only when the mask is active or subtraction is emulated, and it does so
    // after the inactive wait and the hardware start. The far edge is therefore the draw area's
    // right or bottom edge at that moment.
    const RECT &area = GraphicsState.drawArea;
    // This is the scaled line height plus 3, held in 64 bits so that the sums below are done in 64
    // bits before Run saturates each side to int. Example: font size 16 with scaleY 1.5 gives 24 +
    // 3 = 27.
    const int64_t line = int64_t{TruncDoubleToInt(QueryFontSize(font) * scaleY)} + 3;
    // Vertical text runs down a column, so the cover is line wide to the right of x and reaches
    // the draw area's bottom. With emptyPastRight set, Run returns 0 when x is at or right of the
    // right edge. Because clamp is false, the sides are only saturated to int, not pulled into the
    // draw area.
    if (vertical) return {x, y, x + line, area.bottom, true, false};
    return {x, y, area.right, y + line, true, false};
}

// Narrow strings convert in the font's text encoding and go to the UTF-16
// member; a bad handle gives -1 without a log line.
template <class Call> int WithWideString(int font, const char *string, Call call)
{
    // The string is converted once. The UTF-16 text lives in wide's own stack buffer or heap
    // block, which its destructor frees when this function returns, so call must not keep the
    // pointer.
    const FontWideText wide(font, string);
    // ok() is false when the font's text encoding cannot be queried or the heap block cannot be
    // had. Otherwise call receives the resolved handle, so a -2 reaches the UTF-16 member as the
    // default font's handle.
    return wide.ok() ? call(wide.font(), wide.text()) : -1;
}

} // namespace

// ---- The six workers ---------------------------------------------------------------------------

int DrawFontTextScaledW(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour, int font,
                        uint32_t edgeColour, int vertical)
{
    // Run returns 0 for empty text or an empty draw area, logs a bad handle, and picks the texture
    // or memory path. The cover lambda is called only when the mask or the subtraction emulation
    // needs a rectangle.
    return FontTextBracket::Run(
        string, font, [&](FontRecord *) { return ScaledCover(x, y, scaleY, font, vertical); },
        [&](FontRecord *r) {
            // The texture path gets the integer position, its float copy and flag 1. As in the
            // plain worker, flag 1 selects the integer pair.
            return DrawFontTextScaledTexturePath(x, y, static_cast<float>(x), static_cast<float>(y), 1, scaleX,
                                                 scaleY, string, colour, r, edgeColour, vertical);
        },
        [&](FontRecord *r) {
            // The memory-image path takes only integer positions, with both scale factors.
            return DrawFontTextScaledMemoryPath(x, y, scaleX, scaleY, string, colour, r, edgeColour, vertical);
        });
}

// This is the float twin of the scaled worker. The texture path keeps the exact floats, while the
// cover and the memory path work from truncated integers.
int DrawFontTextScaledFW(float x, float y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                         int font, uint32_t edgeColour, int vertical)
{
    // The position is truncated once, before Run, so the cover and the memory path use the same
    // integer pair.
    const int ix = TruncFloatToInt(x), iy = TruncFloatToInt(y);
    return FontTextBracket::Run(
        string, font, [&](FontRecord *) { return ScaledCover(ix, iy, scaleY, font, vertical); },
        [&](FontRecord *r) {
            // Flag 0 makes the texture path take the float pair x, y rather than ix, iy.
            return DrawFontTextScaledTexturePath(ix, iy, x, y, 0, scaleX, scaleY, string, colour, r, edgeColour,
                                                 vertical);
        },
        [&](FontRecord *r) {
            // A fractional position reaches the memory path as its truncated integer pixel.
            return DrawFontTextScaledMemoryPath(ix, iy, scaleX, scaleY, string, colour, r, edgeColour, vertical);
        });
}

// Quadrangle text with integer corners. Its cover is the whole draw area, neither clamped nor
// empty past the right edge, so Run never returns early because of position here.
int DrawFontTextQuadW(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int font,
                      uint32_t edgeColour, int vertical, const wchar_t *string)
{
    // The corners are packed as x, y pairs in corner order, the layout both paths take.
    const int corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // Zeroed float corners fill the texture path's float slot; flag 1 makes it read the integer
    // array.
    const float none[8] = {};
    return FontTextBracket::Run(
        string, font, [](FontRecord *) { return FontTextBracket::WholeDrawArea(); },
        [&](FontRecord *r) {
            // The same corner array goes to both paths; only the texture path also gets the flag.
            return DrawFontTextQuadTexturePath(corners, none, 1, string, colour, r, edgeColour, vertical);
        },
        [&](FontRecord *r) {
            return DrawFontTextQuadMemoryPath(corners, string, colour, r, edgeColour, vertical);
        });
}

// Quadrangle text with float corners: the texture path receives them exactly with flag 0, while
// the memory path receives them truncated.
int DrawFontTextQuadFW(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       uint32_t colour, int font, uint32_t edgeColour, int vertical, const wchar_t *string)
{
    const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // Zeroed integer corners fill the texture path's integer slot, which flag 0 passes over.
    const int none[8] = {};
    int truncated[8];
    // Each of the eight values is truncated on its own; the result goes only to the memory path.
    for (int i = 0; i < 8; ++i) truncated[i] = TruncFloatToInt(corners[i]);
    return FontTextBracket::Run(
        string, font, [](FontRecord *) { return FontTextBracket::WholeDrawArea(); },
        [&](FontRecord *r) {
            // Flag 0 selects the float corners in the texture path.
            return DrawFontTextQuadTexturePath(none, corners, 0, string, colour, r, edgeColour, vertical);
        },
        [&](FontRecord *r) {
            return DrawFontTextQuadMemoryPath(truncated, string, colour, r, edgeColour, vertical);
        });
}

// Rotated text at an integer position. The scale factors, centre and angle pass unchanged to both
// paths, and the cover is the whole draw area.
int DrawFontTextRotatedW(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                         uint32_t colour, int font, uint32_t edgeColour, int vertical, const wchar_t *string)
{
    return FontTextBracket::Run(
        string, font, [](FontRecord *) { return FontTextBracket::WholeDrawArea(); },
        [&](FontRecord *r) {
            // The float position is 0 and flag 1 selects the integer x, y.
            return DrawFontTextRotatedTexturePath(x, y, 0.0f, 0.0f, 1, scaleX, scaleY, centreX, centreY, angle,
                                                  string, colour, r, edgeColour, vertical);
        },
        [&](FontRecord *r) {
            return DrawFontTextRotatedMemoryPath(x, y, scaleX, scaleY, centreX, centreY, angle, string, colour, r,
                                                 edgeColour, vertical);
        });
}

// Float rotated text: the texture path receives the floats with integer zeros and flag 0, and the
// memory path receives truncated integers.
int DrawFontTextRotatedFW(float x, float y, double scaleX, double scaleY, double centreX, double centreY,
                          double angle, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                          const wchar_t *string)
{
    return FontTextBracket::Run(
        string, font, [](FontRecord *) { return FontTextBracket::WholeDrawArea(); },
        [&](FontRecord *r) {
            return DrawFontTextRotatedTexturePath(0, 0, x, y, 0, scaleX, scaleY, centreX, centreY, angle, string,
                                                  colour, r, edgeColour, vertical);
        },
        [&](FontRecord *r) {
            // Truncation happens inside this lambda, so it runs only when the memory path is
            // chosen.
            return DrawFontTextRotatedMemoryPath(TruncFloatToInt(x), TruncFloatToInt(y), scaleX, scaleY, centreX,
                                                 centreY, angle, string, colour, r, edgeColour, vertical);
        });
}

// ---- The members, generated --------------------------------------------------------------------
// Each family is described once: POS the position (or corners) parameters and
// their names as arguments, the worker's name, and where the string goes.
// Narrow first-row members convert and call their UTF-16 twin; the default
// font and vertical rows call the first row; Format members print into a
// fixed buffer and call the first row of their string kind.

#define QN_SCALED_PARAMS(P) P x, P y, double scaleX, double scaleY
// Each ARGS list names the parameters of its PARAMS list in the same order. The generated bodies
// forward with ARGS, so any change to one list must also be made to the other.
#define QN_SCALED_ARGS x, y, scaleX, scaleY
#define QN_QUAD_PARAMS(P) P x1, P y1, P x2, P y2, P x3, P y3, P x4, P y4
#define QN_QUAD_ARGS x1, y1, x2, y2, x3, y3, x4, y4
#define QN_ROTATED_PARAMS(P) P x, P y, double scaleX, double scaleY, double centreX, double centreY, double angle
#define QN_ROTATED_ARGS x, y, scaleX, scaleY, centreX, centreY, angle

// Scaled: the string before the colour, the vertical flag last.
#define QN_SCALED_FIRST_ROW(name, P)                                                                                    \
    int name(QN_SCALED_PARAMS(P), const char *string, uint32_t colour, int font, uint32_t edgeColour, int vertical)    \
    {                                                                                                                  \
        return WithWideString(font, string, [&](int handle, const wchar_t *wide) {                                     \
            return name##W(QN_SCALED_ARGS, wide, colour, handle, edgeColour, vertical);                               \
        });                                                                                                            \
    }
// The generated body calls name##W, so DrawFontTextScaled forwards to DrawFontTextScaledW and
// DrawFontTextScaledF to DrawFontTextScaledFW. A first-row name must therefore be its worker's
// name without the trailing W.
QN_SCALED_FIRST_ROW(DrawFontTextScaled, int)
QN_SCALED_FIRST_ROW(DrawFontTextScaledF, float)

#define QN_SCALED_ROW(name, P, Char, first, fontParam, fontValue, vertical)                                            \
    int name(QN_SCALED_PARAMS(P), const Char *string, uint32_t colour fontParam, uint32_t edgeColour)                 \
    {                                                                                                                  \
        return first(QN_SCALED_ARGS, string, colour, fontValue, edgeColour, vertical);                                \
    }
#define QN_FONT_PARAM , int font
#define QN_NO_PARAM
QN_SCALED_ROW(DrawDefaultFontTextScaled, int, char, DrawFontTextScaled, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 0)
QN_SCALED_ROW(DrawDefaultFontTextScaledW, int, wchar_t, DrawFontTextScaledW, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 0)
QN_SCALED_ROW(DrawDefaultFontTextScaledF, float, char, DrawFontTextScaledF, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 0)
QN_SCALED_ROW(DrawDefaultFontTextScaledFW, float, wchar_t, DrawFontTextScaledFW, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 0)
QN_SCALED_ROW(DrawFontTextScaledVertical, int, char, DrawFontTextScaled, QN_FONT_PARAM, font, 1)
QN_SCALED_ROW(DrawFontTextScaledVerticalW, int, wchar_t, DrawFontTextScaledW, QN_FONT_PARAM, font, 1)
QN_SCALED_ROW(DrawFontTextScaledVerticalF, float, char, DrawFontTextScaledF, QN_FONT_PARAM, font, 1)
QN_SCALED_ROW(DrawFontTextScaledVerticalFW, float, wchar_t, DrawFontTextScaledFW, QN_FONT_PARAM, font, 1)
QN_SCALED_ROW(DrawDefaultFontTextScaledVertical, int, char, DrawFontTextScaled, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 1)
QN_SCALED_ROW(DrawDefaultFontTextScaledVerticalW, int, wchar_t, DrawFontTextScaledW, QN_NO_PARAM, FONT_DEFAULT_HANDLE,
              1)
QN_SCALED_ROW(DrawDefaultFontTextScaledVerticalF, float, char, DrawFontTextScaledF, QN_NO_PARAM, FONT_DEFAULT_HANDLE,
              1)
QN_SCALED_ROW(DrawDefaultFontTextScaledVerticalFW, float, wchar_t, DrawFontTextScaledFW, QN_NO_PARAM,
              FONT_DEFAULT_HANDLE, 1)

// Quadrangle and rotated: colour, font, edge, vertical, then the string.
#define QN_LAST_STRING_FIRST_ROW(name, PARAMS, ARGS, P)                                                                \
    int name(PARAMS(P), uint32_t colour, int font, uint32_t edgeColour, int vertical, const char *string)              \
    {                                                                                                                  \
        return WithWideString(font, string, [&](int handle, const wchar_t *wide) {                                     \
            return name##W(ARGS, colour, handle, edgeColour, vertical, wide);                                          \
        });                                                                                                            \
    }
QN_LAST_STRING_FIRST_ROW(DrawFontTextQuad, QN_QUAD_PARAMS, QN_QUAD_ARGS, int)
QN_LAST_STRING_FIRST_ROW(DrawFontTextQuadF, QN_QUAD_PARAMS, QN_QUAD_ARGS, float)
QN_LAST_STRING_FIRST_ROW(DrawFontTextRotated, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int)
QN_LAST_STRING_FIRST_ROW(DrawFontTextRotatedF, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float)

#define QN_LAST_STRING_DEFAULT(name, PARAMS, ARGS, P, Char, first)                                                     \
    int name(PARAMS(P), uint32_t colour, uint32_t edgeColour, int vertical, const Char *string)                        \
    {                                                                                                                  \
        return first(ARGS, colour, FONT_DEFAULT_HANDLE, edgeColour, vertical, string);                                 \
    }
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextQuad, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, char, DrawFontTextQuad)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextQuadW, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, wchar_t, DrawFontTextQuadW)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextQuadF, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, char, DrawFontTextQuadF)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextQuadFW, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, wchar_t, DrawFontTextQuadFW)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextRotated, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, char, DrawFontTextRotated)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextRotatedW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, wchar_t,
                       DrawFontTextRotatedW)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextRotatedF, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, char,
                       DrawFontTextRotatedF)
QN_LAST_STRING_DEFAULT(DrawDefaultFontTextRotatedFW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, wchar_t,
                       DrawFontTextRotatedFW)

// ---- Formatted members --------------------------------------------------------------------------

namespace {

// The text printed into a fixed buffer of the member's string kind; a bad
// handle (narrow members) gives -1. draw(font, text) draws it.
template <class Char, class Draw> int PrintAndDraw(int font, const Char *format, va_list args, Draw draw)
{
    // The branch is chosen at compile time from the format's character type, so each instantiation
    // holds only one buffer.
    if constexpr (std::is_same_v<Char, char>) {
        // The buffer is aligned for 4-byte units, since the font's encoding may have 4-byte units.
        alignas(uint32_t) char buffer[FONT_FORMAT_BUFFER_BYTES];
        // FormatFontTextNarrow turns -2 into the default handle, writes it back through the
        // pointer, and sizes the buffer in encoding units, for example bufferBytes / 4 for 4-byte
        // units. It gives -1 when the encoding cannot be queried, and then nothing is drawn.
        if (FormatFontTextNarrow(&font, buffer, FONT_FORMAT_BUFFER_BYTES, format, args) != 0) return -1;
        // The narrow text goes to a narrow first-row member, which converts it again in the same
        // font's encoding before drawing.
        return draw(font, static_cast<const char *>(buffer));
    } else {
        wchar_t buffer[FONT_FORMAT_BUFFER_UNITS];
        // The UTF-16 branch does no font check: the handle, -2 included, goes to draw unchanged,
        // and the worker's Run logs a bad one.
        WideVsnprintf(buffer, FONT_FORMAT_BUFFER_UNITS, format, args);
        return draw(font, static_cast<const wchar_t *>(buffer));
    }
}

} // namespace

// Scaled Format members: no edge colour and no vertical argument.
#define QN_SCALED_FORMAT(name, P, Char, first, fontParam, fontValue, edge, vertical)                                   \
    int name(QN_SCALED_PARAMS(P), uint32_t colour fontParam, const Char *format, ...)                                 \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const int result = PrintAndDraw(fontValue, format, args, [&](int handle, const Char *text) {                   \
            return first(QN_SCALED_ARGS, text, colour, handle, edge, vertical);                                        \
        });                                                                                                            \
        va_end(args);                                                                                                  \
        return result;                                                                                                 \
    }
// Edge 0 and horizontal: the description fixes the edge colour and direction, so the caller passes
// neither.
QN_SCALED_FORMAT(DrawFontTextScaledFormat, int, char, DrawFontTextScaled, QN_FONT_PARAM, font, 0, 0)
QN_SCALED_FORMAT(DrawFontTextScaledFormatW, int, wchar_t, DrawFontTextScaledW, QN_FONT_PARAM, font, 0, 0)
QN_SCALED_FORMAT(DrawFontTextScaledFormatF, float, char, DrawFontTextScaledF, QN_FONT_PARAM, font, 0, 0)
QN_SCALED_FORMAT(DrawFontTextScaledFormatFW, float, wchar_t, DrawFontTextScaledFW, QN_FONT_PARAM, font, 0, 0)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledFormat, int, char, DrawFontTextScaled, QN_NO_PARAM, FONT_DEFAULT_HANDLE, 0,
                 0)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledFormatW, int, wchar_t, DrawFontTextScaledW, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, 0, 0)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledFormatF, float, char, DrawFontTextScaledF, QN_NO_PARAM, FONT_DEFAULT_HANDLE,
                 0, 0)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledFormatFW, float, wchar_t, DrawFontTextScaledFW, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, 0, 0)
QN_SCALED_FORMAT(DrawFontTextScaledVerticalFormat, int, char, DrawFontTextScaled, QN_FONT_PARAM, font, 0, 1)
QN_SCALED_FORMAT(DrawFontTextScaledVerticalFormatW, int, wchar_t, DrawFontTextScaledW, QN_FONT_PARAM, font, 0, 1)
QN_SCALED_FORMAT(DrawFontTextScaledVerticalFormatF, float, char, DrawFontTextScaledF, QN_FONT_PARAM, font, 0, 1)
QN_SCALED_FORMAT(DrawFontTextScaledVerticalFormatFW, float, wchar_t, DrawFontTextScaledFW, QN_FONT_PARAM, font, 0, 1)
// The default font drawn vertically edges in the text colour.
QN_SCALED_FORMAT(DrawDefaultFontTextScaledVerticalFormat, int, char, DrawFontTextScaled, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, colour, 1)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledVerticalFormatW, int, wchar_t, DrawFontTextScaledW, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, colour, 1)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledVerticalFormatF, float, char, DrawFontTextScaledF, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, colour, 1)
QN_SCALED_FORMAT(DrawDefaultFontTextScaledVerticalFormatFW, float, wchar_t, DrawFontTextScaledFW, QN_NO_PARAM,
                 FONT_DEFAULT_HANDLE, colour, 1)

// Quadrangle and rotated Format members keep their edge colour and vertical flag.
#define QN_LAST_STRING_FORMAT(name, PARAMS, ARGS, P, Char, first, fontParam, fontValue)                               \
    int name(PARAMS(P), uint32_t colour fontParam, uint32_t edgeColour, int vertical, const Char *format, ...)        \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const int result = PrintAndDraw(fontValue, format, args, [&](int handle, const Char *text) {                   \
            return first(ARGS, colour, handle, edgeColour, vertical, text);                                            \
        });                                                                                                            \
        va_end(args);                                                                                                  \
        return result;                                                                                                 \
    }
QN_LAST_STRING_FORMAT(DrawFontTextQuadFormat, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, char, DrawFontTextQuad, QN_FONT_PARAM,
                      font)
QN_LAST_STRING_FORMAT(DrawFontTextQuadFormatW, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, wchar_t, DrawFontTextQuadW,
                      QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawFontTextQuadFormatF, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, char, DrawFontTextQuadF,
                      QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawFontTextQuadFormatFW, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, wchar_t, DrawFontTextQuadFW,
                      QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextQuadFormat, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, char, DrawFontTextQuad,
                      QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextQuadFormatW, QN_QUAD_PARAMS, QN_QUAD_ARGS, int, wchar_t, DrawFontTextQuadW,
                      QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextQuadFormatF, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, char, DrawFontTextQuadF,
                      QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextQuadFormatFW, QN_QUAD_PARAMS, QN_QUAD_ARGS, float, wchar_t,
                      DrawFontTextQuadFW, QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawFontTextRotatedFormat, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, char, DrawFontTextRotated,
                      QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawFontTextRotatedFormatW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, wchar_t,
                      DrawFontTextRotatedW, QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawFontTextRotatedFormatF, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, char,
                      DrawFontTextRotatedF, QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawFontTextRotatedFormatFW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, wchar_t,
                      DrawFontTextRotatedFW, QN_FONT_PARAM, font)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextRotatedFormat, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, char,
                      DrawFontTextRotated, QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextRotatedFormatW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, int, wchar_t,
                      DrawFontTextRotatedW, QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextRotatedFormatF, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, char,
                      DrawFontTextRotatedF, QN_NO_PARAM, FONT_DEFAULT_HANDLE)
QN_LAST_STRING_FORMAT(DrawDefaultFontTextRotatedFormatFW, QN_ROTATED_PARAMS, QN_ROTATED_ARGS, float, wchar_t,
                      DrawFontTextRotatedFW, QN_NO_PARAM, FONT_DEFAULT_HANDLE)

#undef QN_LAST_STRING_FORMAT
#undef QN_SCALED_FORMAT
#undef QN_LAST_STRING_DEFAULT
#undef QN_LAST_STRING_FIRST_ROW
#undef QN_SCALED_ROW
#undef QN_SCALED_FIRST_ROW
#undef QN_NO_PARAM
#undef QN_FONT_PARAM
#undef QN_ROTATED_ARGS
#undef QN_ROTATED_PARAMS
#undef QN_QUAD_ARGS
#undef QN_QUAD_PARAMS
#undef QN_SCALED_ARGS
#undef QN_SCALED_PARAMS

// ---- Numbers ---------------------------------------------------------------------------------------

namespace {

// The buffer, in UTF-16 units, that holds label, "=" and number together.
constexpr int LABEL_UNITS = 2048;
// This is the longest label accepted; 2048 minus 1792 is 256 units, the size of a number buffer,
// set aside for "=" and the number.
constexpr int LABEL_MAXIMUM = 1792;
// The size, in UTF-16 units, of the printed number and of the format built for it.
constexpr int NUMBER_UNITS = 256;

// The number with digits decimals, through a "%.<digits>f" format.
void PrintFloat(wchar_t *out, double value, int digits)
{
    // The format is built first because the number of decimals is a run-time value. "%%" prints a
    // literal percent sign, so digits 3 gives L"%.3f", and a value of 2.5 then prints as 2.500.
    wchar_t format[NUMBER_UNITS];
    WideSnprintf(format, NUMBER_UNITS, L"%%.%df", digits);
    WideSnprintf(out, NUMBER_UNITS, format, value);
}

// label "=" number, drawn horizontally at the integer position.
int DrawLabeled(int x, int y, const wchar_t *label, const wchar_t *number, uint32_t colour, int font,
                uint32_t edgeColour)
{
    // The label's length is checked before any copying: a label of 1792 units passes, while one of
    // 1793 units gives -1, as does a null label. Nothing is logged in either case.
    if (label == nullptr || WideStringLength(label) > LABEL_MAXIMUM) return -1;
    wchar_t text[LABEL_UNITS];
    // The label is copied first and then "=" and the number are appended, with the buffer size
    // passed to each call.
    WideStrCpyS(text, LABEL_UNITS, label);
    WideStrCatS(text, LABEL_UNITS, L"=");
    WideStrCatS(text, LABEL_UNITS, number);
    // The line is drawn through the plain UTF-16 worker, horizontally, at the integer position, so
    // it takes the plain worker's cover and bracket.
    return DrawFontTextW(x, y, text, colour, font, edgeColour, 0);
}

} // namespace

// The value is printed with the given number of decimals, then drawn after the label and "=".
int DrawFontTextLabeledFloatW(int x, int y, const wchar_t *label, double value, int digits, uint32_t colour, int font,
                              uint32_t edgeColour)
{
    wchar_t number[NUMBER_UNITS];
    PrintFloat(number, value, digits);
    return DrawLabeled(x, y, label, number, colour, font, edgeColour);
}

int DrawFontTextLabeledIntW(int x, int y, const wchar_t *label, int value, int radix, uint32_t colour, int font,
                            uint32_t edgeColour)
{
    // The buffer is zero-filled before WideItoaS writes the value in the given radix.
    wchar_t number[NUMBER_UNITS] = {};
    WideItoaS(value, number, NUMBER_UNITS, radix);
    return DrawLabeled(x, y, label, number, colour, font, edgeColour);
}

int DrawFontTextLabeledFloat(int x, int y, const char *label, double value, int digits, uint32_t colour, int font,
                             uint32_t edgeColour)
{
    // A null label is rejected here because FontWideText reports success for a null string without
    // converting anything.
    if (label == nullptr) return -1;
    // Only the label is converted; the UTF-16 member prints the number itself and receives the
    // resolved handle.
    return WithWideString(font, label, [&](int handle, const wchar_t *wide) {
        return DrawFontTextLabeledFloatW(x, y, wide, value, digits, colour, handle, edgeColour);
    });
}

int DrawFontTextLabeledInt(int x, int y, const char *label, int value, int radix, uint32_t colour, int font,
                           uint32_t edgeColour)
{
    // This is the same null check as the float member, for the same reason.
    if (label == nullptr) return -1;
    return WithWideString(font, label, [&](int handle, const wchar_t *wide) {
        return DrawFontTextLabeledIntW(x, y, wide, value, radix, colour, handle, edgeColour);
    });
}

// The -2 reaches the narrow member, where FontWideText resolves it to the default font's handle.
int DrawDefaultFontTextLabeledFloat(int x, int y, const char *label, double value, int digits, uint32_t colour,
                                    uint32_t edgeColour)
{
    return DrawFontTextLabeledFloat(x, y, label, value, digits, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

// The -2 goes on unchanged to DrawFontTextW, just as DrawDefaultFontTextW passes it in the plain
// drawing functions.
int DrawDefaultFontTextLabeledFloatW(int x, int y, const wchar_t *label, double value, int digits, uint32_t colour,
                                     uint32_t edgeColour)
{
    return DrawFontTextLabeledFloatW(x, y, label, value, digits, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

int DrawDefaultFontTextLabeledInt(int x, int y, const char *label, int value, int radix, uint32_t colour,
                                  uint32_t edgeColour)
{
    return DrawFontTextLabeledInt(x, y, label, value, radix, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

int DrawDefaultFontTextLabeledIntW(int x, int y, const wchar_t *label, int value, int radix, uint32_t colour,
                                   uint32_t edgeColour)
{
    return DrawFontTextLabeledIntW(x, y, label, value, radix, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

// The number is drawn alone, with no label, so no length check is needed; its size is bounded by
// its own buffer.
int DrawFontTextFloat(int x, int y, double value, int digits, uint32_t colour, int font, uint32_t edgeColour)
{
    wchar_t number[NUMBER_UNITS];
    PrintFloat(number, value, digits);
    return DrawFontTextW(x, y, number, colour, font, edgeColour, 0);
}

int DrawDefaultFontTextFloat(int x, int y, double value, int digits, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextFloat(x, y, value, digits, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

// The integer is drawn alone, horizontally, with the radix passed straight to WideItoaS.
int DrawFontTextInt(int x, int y, int value, int radix, uint32_t colour, int font, uint32_t edgeColour)
{
    wchar_t number[NUMBER_UNITS] = {};
    WideItoaS(value, number, NUMBER_UNITS, radix);
    return DrawFontTextW(x, y, number, colour, font, edgeColour, 0);
}

int DrawDefaultFontTextInt(int x, int y, int value, int radix, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextInt(x, y, value, radix, colour, FONT_DEFAULT_HANDLE, edgeColour);
}

} // namespace Quarn
