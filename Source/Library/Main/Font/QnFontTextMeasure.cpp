// Measuring text without drawing it: the longest line's extent (width), the
// text's box and line count (size) and the place of every character
// (character information), each unscaled or scaled, for a font handle or the
// default font, narrow or UTF-16, and printf-style. Six UTF-16 workers run
// the text core in its measuring mode, which lays the string out exactly as
// the drawing functions do; every other member converts or formats its text
// and forwards, and those members are generated from one table below. The
// on-screen log, the key input and the quadrangle draw paths measure with
// MeasureFontTextWidthW. Nothing here logs or waits for the window.

#include "Font/QnFont.h"

#include "Base/QnCharPrint.h"
#include "Base/QnCharWide.h"

#include <cstdarg>

namespace Quarn {

namespace {

// What one worker asks of the core.
struct MeasureRequest {
    int scaled;
    double scaleX, scaleY;
    int *size;            // two ints, or null
    int *lineCount;
    FontTextCharInfo *records;
    int capacity;
    int *charCount;
};

// The core in its measuring mode over the first length units of the string
// (negative or beyond its end: all of it). -1 for a bad handle or when the
// core refuses; an empty text measures 0 and asks nothing of the core.
int MeasureText(const wchar_t *string, int length, int font, int vertical, const MeasureRequest &r)
{
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr) return -1;
    const int whole = string != nullptr ? WideTextLength(string) : 0;
    const int count = length >= 0 && length <= whole ? length : whole;
    if (count == 0) {
        if (r.lineCount != nullptr) *r.lineCount = 0;
        return 0;
    }
    const bool records = r.records != nullptr && r.capacity > 0;
    return RenderFontTextCore({.scaled = r.scaled,
                               .scaleX = r.scaleX,
                               .scaleY = r.scaleY,
                               .string = string,
                               .font = record,
                               .length = count,
                               .vertical = vertical,
                               .outSize = r.size,
                               .outLineCount = r.lineCount,
                               .charInfo = records ? r.records : nullptr,
                               .charInfoCapacity = records ? r.capacity : 0,
                               .outCharCount = r.charCount});
}

int MeasureSize(int *outWidth, int *outHeight, int *outLineCount, int scaled, double scaleX, double scaleY,
                const wchar_t *string, int length, int font, int vertical)
{
    int size[2] = {0, 0};
    const int result =
        MeasureText(string, length, font, vertical, {scaled, scaleX, scaleY, size, outLineCount, nullptr, 0, nullptr});
    // A refused text leaves a box of 0 by 0.
    if (outWidth != nullptr) *outWidth = result < 0 ? 0 : size[0];
    if (outHeight != nullptr) *outHeight = result < 0 ? 0 : size[1];
    return result;
}

int MeasureCharInfo(FontTextCharInfo *records, int capacity, int scaled, double scaleX, double scaleY,
                    const wchar_t *string, int length, int font, int vertical)
{
    int count = 0;
    const int result = MeasureText(string, length, font, vertical,
                                   {scaled, scaleX, scaleY, nullptr, nullptr, records, capacity, &count});
    return result < 0 ? -1 : count;
}

} // namespace

// ---- The six workers ----------------------------------------------------------------------------

int MeasureFontTextWidthW(const wchar_t *string, int length, int font, int vertical)
{
    return MeasureText(string, length, font, vertical, {0, 1.0, 1.0, nullptr, nullptr, nullptr, 0, nullptr});
}

int MeasureFontTextWidthScaledW(double scaleX, const wchar_t *string, int length, int font, int vertical)
{
    return MeasureText(string, length, font, vertical, {1, scaleX, 1.0, nullptr, nullptr, nullptr, 0, nullptr});
}

int MeasureFontTextSizeW(int *outWidth, int *outHeight, int *outLineCount, const wchar_t *string, int length, int font,
                         int vertical)
{
    return MeasureSize(outWidth, outHeight, outLineCount, 0, 1.0, 1.0, string, length, font, vertical);
}

int MeasureFontTextSizeScaledW(int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY,
                               const wchar_t *string, int length, int font, int vertical)
{
    return MeasureSize(outWidth, outHeight, outLineCount, 1, scaleX, scaleY, string, length, font, vertical);
}

int GetFontTextCharInfoW(FontTextCharInfo *records, int capacity, const wchar_t *string, int length, int font,
                         int vertical)
{
    return MeasureCharInfo(records, capacity, 0, 1.0, 1.0, string, length, font, vertical);
}

int GetFontTextCharInfoScaledW(FontTextCharInfo *records, int capacity, double scaleX, double scaleY,
                               const wchar_t *string, int length, int font, int vertical)
{
    return MeasureCharInfo(records, capacity, 1, scaleX, scaleY, string, length, font, vertical);
}

// ---- The forwarding members ----------------------------------------------------------------------
// One row per kind: the worker's name without its W, the default-font
// member's name, and the arguments that come before the string, as
// parameters and as arguments (each with its trailing comma). Every kind
// has a narrow member, a default-font narrow member and both of their
// formatted forms; the width kinds also have the UTF-16 default-font member
// and the UTF-16 formatted forms. Formatted text is measured whole and
// horizontally.

#define QN_MEASURE_KINDS(X)                                                                                         \
    X(MeasureFontTextWidth, MeasureDefaultFontTextWidth, (), ())                                                    \
    X(MeasureFontTextWidthScaled, MeasureDefaultFontTextWidthScaled, (double scaleX, ), (scaleX, ))                 \
    X(MeasureFontTextSize, MeasureDefaultFontTextSize, (int *outWidth, int *outHeight, int *outLineCount, ),        \
      (outWidth, outHeight, outLineCount, ))                                                                        \
    X(MeasureFontTextSizeScaled, MeasureDefaultFontTextSizeScaled,                                                  \
      (int *outWidth, int *outHeight, int *outLineCount, double scaleX, double scaleY, ),                           \
      (outWidth, outHeight, outLineCount, scaleX, scaleY, ))                                                        \
    X(GetFontTextCharInfo, GetDefaultFontTextCharInfo, (FontTextCharInfo * records, int capacity, ),                \
      (records, capacity, ))                                                                                        \
    X(GetFontTextCharInfoScaled, GetDefaultFontTextCharInfoScaled,                                                  \
      (FontTextCharInfo * records, int capacity, double scaleX, double scaleY, ), (records, capacity, scaleX, scaleY, ))

#define QN_MEASURE_WIDE_KINDS(X)                                                                                    \
    X(MeasureFontTextWidth, MeasureDefaultFontTextWidth, (), ())                                                    \
    X(MeasureFontTextWidthScaled, MeasureDefaultFontTextWidthScaled, (double scaleX, ), (scaleX, ))

#define QN_UNPACK(...) __VA_ARGS__

// The body of a formatted member: the text formatted for the font (narrow:
// in its encoding, -2 becoming the default font's handle) and measured whole.
#define QN_MEASURE_FORMATTED_NARROW(name, args, fontValue)                                                          \
    {                                                                                                               \
        alignas(uint32_t) char text[FONT_FORMAT_BUFFER_BYTES];                                                      \
        int handle = fontValue;                                                                                     \
        va_list list;                                                                                               \
        va_start(list, format);                                                                                     \
        const int formatted = FormatFontTextNarrow(&handle, text, FONT_FORMAT_BUFFER_BYTES, format, list);          \
        va_end(list);                                                                                               \
        return formatted < 0 ? -1 : name(QN_UNPACK args text, -1, handle, 0);                                       \
    }
#define QN_MEASURE_FORMATTED_WIDE(name, args, fontValue)                                                            \
    {                                                                                                               \
        wchar_t text[FONT_FORMAT_BUFFER_UNITS];                                                                     \
        va_list list;                                                                                               \
        va_start(list, format);                                                                                     \
        WideVsnprintf(text, FONT_FORMAT_BUFFER_UNITS, format, list);                                                \
        va_end(list);                                                                                               \
        return name##W(QN_UNPACK args text, -1, fontValue, 0);                                                      \
    }

// The narrow members and their formatted forms.
#define QN_MEASURE_NARROW(name, defaultName, params, args)                                                          \
    int name(QN_UNPACK params const char *string, int length, int font, int vertical)                              \
    {                                                                                                               \
        const FontWideText wide(font, string);                                                                      \
        return wide.ok() ? name##W(QN_UNPACK args wide.text(), length, wide.font(), vertical) : -1;                 \
    }                                                                                                               \
    int defaultName(QN_UNPACK params const char *string, int length, int vertical)                                  \
    {                                                                                                               \
        return name(QN_UNPACK args string, length, FONT_DEFAULT_HANDLE, vertical);                                  \
    }                                                                                                               \
    int name##Format(QN_UNPACK params int font, const char *format, ...)                                            \
        QN_MEASURE_FORMATTED_NARROW(name, args, font)                                                               \
    int defaultName##Format(QN_UNPACK params const char *format, ...)                                               \
        QN_MEASURE_FORMATTED_NARROW(name, args, FONT_DEFAULT_HANDLE)

// The UTF-16 members of the width kinds besides the workers.
#define QN_MEASURE_WIDE(name, defaultName, params, args)                                                            \
    int defaultName##W(QN_UNPACK params const wchar_t *string, int length, int vertical)                            \
    {                                                                                                               \
        return name##W(QN_UNPACK args string, length, FONT_DEFAULT_HANDLE, vertical);                               \
    }                                                                                                               \
    int name##FormatW(QN_UNPACK params int font, const wchar_t *format, ...)                                        \
        QN_MEASURE_FORMATTED_WIDE(name, args, font)                                                                 \
    int defaultName##FormatW(QN_UNPACK params const wchar_t *format, ...)                                           \
        QN_MEASURE_FORMATTED_WIDE(name, args, FONT_DEFAULT_HANDLE)

QN_MEASURE_KINDS(QN_MEASURE_NARROW)
QN_MEASURE_WIDE_KINDS(QN_MEASURE_WIDE)

#undef QN_MEASURE_WIDE
#undef QN_MEASURE_NARROW
#undef QN_MEASURE_FORMATTED_WIDE
#undef QN_MEASURE_FORMATTED_NARROW
#undef QN_UNPACK
#undef QN_MEASURE_WIDE_KINDS
#undef QN_MEASURE_KINDS

} // namespace Quarn
