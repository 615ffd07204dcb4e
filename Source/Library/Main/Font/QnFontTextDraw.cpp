// The plain text drawing functions: a string at a point, with a font handle
// or the default font (-2), horizontal or vertical, narrow or UTF-16, with
// int or float coordinates, and printf-style. Every member ends in one of two
// UTF-16 workers, DrawFontTextW and DrawFontTextFW: they check the font,
// wait while the window is inactive, bracket the draw with the mask hooks and
// the subtract emulation when those are needed, and hand the string to the
// texture path or the memory-image path (QnFontTextPath.cpp). Narrow strings
// are converted in the font's text encoding first. Programs call these; the
// game draws all its text with DrawDefaultFontText.

#include "Font/QnFontTextBracket.h"

#include "Base/QnCharPrint.h"
#include "Base/QnCharString.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLog.h"
#include "Filter/QnMask.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdarg>
#include <type_traits>

namespace Quarn {

namespace {

// Narrow strings of up to this many units convert on the stack.
constexpr int STACK_CONVERT_UNITS = 504;

// The handle a narrow member works with: -2 becomes the default font's.
int ResolveFont(int font)
{
    if (font != FONT_DEFAULT_HANDLE) return font;
    EnsureDefaultFont();
    return FontSystem.defaultHandle;
}

} // namespace

FontWideText::FontWideText(int font, const char *string)
{
    static_assert(sizeof stack_ >= STACK_CONVERT_UNITS * 2 + 16, "the stack buffer holds 504 converted units");
    font_ = ResolveFont(font);
    const TextEncoding encoding = QueryFontTextEncoding(font_);
    if (encoding < 0) return;
    ok_ = true;
    if (string == nullptr) return;
    const int64_t units = TxStrLen(encoding, string);
    // Each unit gives at most one UTF-16 unit, except in UTF-32, where a
    // unit may need a surrogate pair.
    const bool pairs = GetEncodingUnitSize(encoding) == 4;
    const int64_t bytes = pairs ? units * 4 + 4 : units * 2 + 32;
    void *buffer = stack_;
    int size = static_cast<int>(sizeof stack_);
    if (units > STACK_CONVERT_UNITS || (pairs && bytes > size)) {
        allocated_ = bytes <= INT32_MAX ? QN_ALLOC(static_cast<size_t>(bytes)) : nullptr;
        if (allocated_ == nullptr) {
            ok_ = false;
            return;
        }
        buffer = allocated_;
        size = static_cast<int>(bytes);
    }
    TranscodeText(string, encoding, buffer, size, GetWideTextEncoding());
    text_ = static_cast<const wchar_t *>(buffer);
}

FontWideText::~FontWideText()
{
    if (allocated_ != nullptr) QN_FREE(allocated_);
}

int FormatFontTextNarrow(int *font, char *buffer, int bufferBytes, const char *format, va_list args)
{
    *font = ResolveFont(*font);
    const TextEncoding encoding = QueryFontTextEncoding(*font);
    if (encoding < 0) return -1;
    const int unitSize = std::max(GetEncodingUnitSize(encoding), 1);
    TxVsnprintfEx(encoding, 0, GetNarrowTextEncoding(), GetWideTextEncoding(), buffer, bufferBytes / unitSize, format,
                  args);
    return 0;
}

namespace {

// Converts a narrow string in the font's text encoding and calls the UTF-16
// member with it. A bad handle gives -1 without a log line.
template <class Call> int WithWideString(int font, const char *string, Call call)
{
    const FontWideText wide(font, string);
    return wide.ok() ? call(wide.font(), wide.text()) : -1;
}

// Where the plain workers draw: the integer point, its float twin and which
// of them the texture path takes, and the anchor of the rectangle the mask
// and the emulation cover.
struct PlainPosition {
    int x, y;
    float xf, yf;
    int intPosition;
    int64_t anchorX, anchorY;   // horizontal: (x, y - h); vertical: (x + h, y)
};

int DrawPlainText(const PlainPosition &p, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour,
                  int vertical)
{
    // The rectangle the text may cover: one line of the font's size from the
    // anchor to the draw area's far edge.
    const auto cover = [&](FontRecord *) {
        const RECT &area = GraphicsState.drawArea;
        const int64_t size = QueryFontSize(font);
        if (vertical) return FontTextBracket::Cover{p.anchorX, p.anchorY, p.anchorX + size + 3, area.bottom, true, true};
        return FontTextBracket::Cover{p.anchorX, p.anchorY, area.right, p.anchorY + size + 3, true, true};
    };
    return FontTextBracket::Run(
        string, font, cover,
        [&](FontRecord *record) {
            return DrawFontTextTexturePath(p.x, p.y, p.xf, p.yf, p.intPosition, string, colour, record, edgeColour,
                                           vertical);
        },
        [&](FontRecord *record) {
            return DrawFontTextMemoryPath(p.x, p.y, string, colour, record, edgeColour, vertical);
        });
}

// The font's leading extra for the rectangle's anchor; 0 for a bad handle,
// which the worker reports.
int LeadingExtraOf(int font)
{
    const FontRecord *record = LookupFontRecord(font);
    return record != nullptr ? record->leadingExtra : 0;
}

} // namespace

// ---- The two workers -------------------------------------------------------------------------

int DrawFontTextW(int x, int y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour, int vertical)
{
    PlainPosition p = {x, y, static_cast<float>(x), static_cast<float>(y), 1, x, y};
    // Only the rectangle of the mask and the emulation needs the leading.
    if (MaskScreenState.maskActive || GraphicsState.blendMode == BLEND_SUB) {
        const int h = LeadingExtraOf(font) / 2;
        if (vertical) p.anchorX = int64_t(x) + h;
        else p.anchorY = int64_t(y) - h;
    }
    return DrawPlainText(p, string, colour, font, edgeColour, vertical);
}

int DrawFontTextFW(float x, float y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour,
                   int vertical)
{
    const int ix = TruncFloatToInt(x), iy = TruncFloatToInt(y);
    PlainPosition p = {ix, iy, x, y, 0, ix, iy};
    if (MaskScreenState.maskActive || GraphicsState.blendMode == BLEND_SUB) {
        const float h = static_cast<float>(LeadingExtraOf(font)) * 0.5f;
        if (vertical) p.anchorX = TruncFloatToInt(x + h);
        else p.anchorY = TruncFloatToInt(y - h);
    }
    return DrawPlainText(p, string, colour, font, edgeColour, vertical);
}

// ---- Narrow members of the first row -----------------------------------------------------------

int DrawFontText(int x, int y, const char *string, uint32_t colour, int font, uint32_t edgeColour, int vertical)
{
    return WithWideString(font, string, [&](int handle, const wchar_t *wide) {
        return DrawFontTextW(x, y, wide, colour, handle, edgeColour, vertical);
    });
}

int DrawFontTextF(float x, float y, const char *string, uint32_t colour, int font, uint32_t edgeColour, int vertical)
{
    return WithWideString(font, string, [&](int handle, const wchar_t *wide) {
        return DrawFontTextFW(x, y, wide, colour, handle, edgeColour, vertical);
    });
}

// ---- Default font and vertical rows --------------------------------------------------------------

int DrawDefaultFontText(int x, int y, const char *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontText(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 0);
}
int DrawDefaultFontTextW(int x, int y, const wchar_t *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextW(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 0);
}
int DrawDefaultFontTextF(float x, float y, const char *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextF(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 0);
}
int DrawDefaultFontTextFW(float x, float y, const wchar_t *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextFW(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 0);
}

int DrawFontTextVertical(int x, int y, const char *string, uint32_t colour, int font, uint32_t edgeColour)
{
    return DrawFontText(x, y, string, colour, font, edgeColour, 1);
}
int DrawFontTextVerticalW(int x, int y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour)
{
    return DrawFontTextW(x, y, string, colour, font, edgeColour, 1);
}
int DrawFontTextVerticalF(float x, float y, const char *string, uint32_t colour, int font, uint32_t edgeColour)
{
    return DrawFontTextF(x, y, string, colour, font, edgeColour, 1);
}
int DrawFontTextVerticalFW(float x, float y, const wchar_t *string, uint32_t colour, int font, uint32_t edgeColour)
{
    return DrawFontTextFW(x, y, string, colour, font, edgeColour, 1);
}

int DrawDefaultFontTextVertical(int x, int y, const char *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontText(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 1);
}
int DrawDefaultFontTextVerticalW(int x, int y, const wchar_t *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextW(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 1);
}
int DrawDefaultFontTextVerticalF(float x, float y, const char *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextF(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 1);
}
int DrawDefaultFontTextVerticalFW(float x, float y, const wchar_t *string, uint32_t colour, uint32_t edgeColour)
{
    return DrawFontTextFW(x, y, string, colour, FONT_DEFAULT_HANDLE, edgeColour, 1);
}

// ---- Formatted rows ---------------------------------------------------------------------------------
// The text is formatted into a fixed buffer and drawn by the first row's
// member; the edge is in colour 0, except for the default font drawn
// vertically, whose edge takes the text colour.

namespace {

template <class Position>
int DrawFormattedNarrow(Position x, Position y, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                        const char *format, va_list args)
{
    alignas(uint32_t) char buffer[FONT_FORMAT_BUFFER_BYTES];
    if (FormatFontTextNarrow(&font, buffer, FONT_FORMAT_BUFFER_BYTES, format, args) != 0) return -1;
    if constexpr (std::is_same_v<Position, float>) return DrawFontTextF(x, y, buffer, colour, font, edgeColour, vertical);
    else return DrawFontText(x, y, buffer, colour, font, edgeColour, vertical);
}

template <class Position>
int DrawFormattedWide(Position x, Position y, uint32_t colour, int font, uint32_t edgeColour, int vertical,
                      const wchar_t *format, va_list args)
{
    wchar_t buffer[FONT_FORMAT_BUFFER_UNITS];
    WideVsnprintf(buffer, FONT_FORMAT_BUFFER_UNITS, format, args);
    if constexpr (std::is_same_v<Position, float>) return DrawFontTextFW(x, y, buffer, colour, font, edgeColour, vertical);
    else return DrawFontTextW(x, y, buffer, colour, font, edgeColour, vertical);
}

} // namespace

// One formatted member: its position type, string kind, font, edge and direction.
#define QN_DRAW_FORMATTED(name, Position, Char, draw, fontArgument, fontValue, edge, vertical)         \
    int name(Position x, Position y, uint32_t colour fontArgument, const Char *format, ...)             \
    {                                                                                                    \
        va_list args;                                                                                    \
        va_start(args, format);                                                                          \
        const int result = draw<Position>(x, y, colour, fontValue, edge, vertical, format, args);        \
        va_end(args);                                                                                    \
        return result;                                                                                   \
    }

#define QN_FONT_ARGUMENT , int font
#define QN_NO_ARGUMENT

QN_DRAW_FORMATTED(DrawFontTextFormat, int, char, DrawFormattedNarrow, QN_FONT_ARGUMENT, font, 0, 0)
QN_DRAW_FORMATTED(DrawFontTextFormatW, int, wchar_t, DrawFormattedWide, QN_FONT_ARGUMENT, font, 0, 0)
QN_DRAW_FORMATTED(DrawFontTextFormatF, float, char, DrawFormattedNarrow, QN_FONT_ARGUMENT, font, 0, 0)
QN_DRAW_FORMATTED(DrawFontTextFormatFW, float, wchar_t, DrawFormattedWide, QN_FONT_ARGUMENT, font, 0, 0)
QN_DRAW_FORMATTED(DrawDefaultFontTextFormat, int, char, DrawFormattedNarrow, QN_NO_ARGUMENT, FONT_DEFAULT_HANDLE, 0, 0)
QN_DRAW_FORMATTED(DrawDefaultFontTextFormatW, int, wchar_t, DrawFormattedWide, QN_NO_ARGUMENT, FONT_DEFAULT_HANDLE, 0,
                  0)
QN_DRAW_FORMATTED(DrawDefaultFontTextFormatF, float, char, DrawFormattedNarrow, QN_NO_ARGUMENT, FONT_DEFAULT_HANDLE, 0,
                  0)
QN_DRAW_FORMATTED(DrawDefaultFontTextFormatFW, float, wchar_t, DrawFormattedWide, QN_NO_ARGUMENT, FONT_DEFAULT_HANDLE,
                  0, 0)
QN_DRAW_FORMATTED(DrawFontTextVerticalFormat, int, char, DrawFormattedNarrow, QN_FONT_ARGUMENT, font, 0, 1)
QN_DRAW_FORMATTED(DrawFontTextVerticalFormatW, int, wchar_t, DrawFormattedWide, QN_FONT_ARGUMENT, font, 0, 1)
QN_DRAW_FORMATTED(DrawFontTextVerticalFormatF, float, char, DrawFormattedNarrow, QN_FONT_ARGUMENT, font, 0, 1)
QN_DRAW_FORMATTED(DrawFontTextVerticalFormatFW, float, wchar_t, DrawFormattedWide, QN_FONT_ARGUMENT, font, 0, 1)
QN_DRAW_FORMATTED(DrawDefaultFontTextVerticalFormat, int, char, DrawFormattedNarrow, QN_NO_ARGUMENT,
                  FONT_DEFAULT_HANDLE, colour, 1)
QN_DRAW_FORMATTED(DrawDefaultFontTextVerticalFormatW, int, wchar_t, DrawFormattedWide, QN_NO_ARGUMENT,
                  FONT_DEFAULT_HANDLE, colour, 1)
QN_DRAW_FORMATTED(DrawDefaultFontTextVerticalFormatF, float, char, DrawFormattedNarrow, QN_NO_ARGUMENT,
                  FONT_DEFAULT_HANDLE, colour, 1)
QN_DRAW_FORMATTED(DrawDefaultFontTextVerticalFormatFW, float, wchar_t, DrawFormattedWide, QN_NO_ARGUMENT,
                  FONT_DEFAULT_HANDLE, colour, 1)

#undef QN_NO_ARGUMENT
#undef QN_FONT_ARGUMENT
#undef QN_DRAW_FORMATTED

} // namespace Quarn
