// Measuring text without drawing it: the text core run in its measuring
// mode, which lays the string out exactly as the drawing functions do. The
// on-screen log wraps its lines with it.

#include "Font/QnFont.h"

#include "Base/QnCharWide.h"

namespace Quarn {

int MeasureFontTextWidthW(const wchar_t *string, int length, int font, int vertical)
{
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr) return -1;
    if (string == nullptr) return 0;
    const int whole = WideTextLength(string);
    const int count = length >= 0 && length <= whole ? length : whole;
    if (count == 0) return 0;
    return RenderFontTextCore({.string = string, .font = record, .length = count, .vertical = vertical});
}

} // namespace Quarn
