// Layout of key-input fields, IME compositions and the candidate window:
// text placement in the strip and character-wrap styles, field scrolling and
// candidate-window placement, all measured through a width callback. The
// drawing calls lay out with the font's string width; the tests with a
// fixed width, without a window or a font.

#include "System/QnInputStringLayout.h"

#include "System/QnInputString.h"

namespace Quarn {

namespace {

// Units of the character at text[index]: 2 for a surrogate pair.
int CharacterUnits(const wchar_t *text, int index, int units)
{
    // A lead unit in the last position of the text counts as one unit, so a caller stepping by
    // this count never steps past `units`.
    return GetSurrogatePosition(text, index) == 1 && index + 1 < units ? 2 : 1;
}

int TextUnits(const wchar_t *text, int units)
{
    // A negative count means the text runs to its terminator, which the loop below counts.
    if (units >= 0) {
        return units;
    }
    int n = 0;
    while (text[n] != 0) {
        n++;
    }
    return n;
}

// Writes the decimal text of value at out; returns the units written.
int PutDecimal(wchar_t *out, int outUnits, int value)
{
    wchar_t digits[12];
    int count = 0;
    // Widening to 64 bits lets the smallest int be negated without overflow, so -2147483648
    // becomes 2147483648. Ten digits at most fit the twelve-unit buffer. When outUnits runs short,
    // the sign and the leading digits are kept and the trailing digits are dropped.
    int64_t v = value;
    bool negative = v < 0;
    if (negative) {
        v = -v;
    }
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    } while (v != 0);
    int written = 0;
    if (negative && written < outUnits) {
        out[written++] = L'-';
    }
    while (count > 0 && written < outUnits) {
        out[written++] = digits[--count];
    }
    return written;
}

} // namespace

int TextInputLineHeight(int fontSize)
{
    // The extra is integer-divided, so size 16 gives 16 + 1 × 3 = 19, and any size below 10 gets
    // no extra.
    return fontSize + fontSize / 10 * 3;
}

void MoveStartIntoArea(const TextLayoutArea &area, int lineHeight, int *x, int *y)
{
    int areaWidth = area.right - area.left;
    if (*x < area.left) {
        *x = area.left;
    }
    if (*y < area.top) {
        *y = area.top;
    }
    // The width test avoids dividing by zero. With left 0, right 100 and x 250: steps = 150 / 100
    // + 1 = 2, so x becomes 50 and y moves down two lines.
    if (areaWidth > 0 && *x >= area.right) {
        int steps = (*x - area.right) / areaWidth + 1;
        *x -= steps * areaWidth;
        *y += steps * lineHeight;
    }
}

int LayOutText(const TextLayoutArea &area, int x, int y, int lineHeight, const wchar_t *text, int units,
               TextWrapStyle style, TextWidthQuery width, void *widthContext, TextPlacementSink sink,
               void *sinkContext, int *endX, int *endY)
{
    int areaWidth = area.right - area.left;
    // An empty area or no text returns before the width callback is ever called, leaving endX and
    // endY untouched.
    if (areaWidth <= 0 || area.bottom <= area.top || text == nullptr) {
        return -1;
    }
    MoveStartIntoArea(area, lineHeight, &x, &y);
    int startX = x;
    int length = TextUnits(text, units);
    for (int i = 0; i < length;) {
        int n = CharacterUnits(text, i, length);
        // A newline returns to startX, the start after MoveStartIntoArea, not to area.left.
        if (text[i] == L'\n') {
            x = startX;
            y += lineHeight;
            i += n;
            continue;
        }
        int w = width(text + i, n, widthContext);
        // In strip style the row break moves x back by exactly one area width, so the next
        // placement lies partly left of area.left. In character style a character that does not
        // fit at the row start stays on that row instead of opening an empty one.
        if (x + w > area.right) {
            if (style == TEXT_WRAP_STRIP) {
                // Shown split: the left part at the right edge, the rest at the
                // start of the next row; layout continues after it there.
                if (sink != nullptr) {
                    sink(TextPlacement{i, n, x, y, w}, sinkContext);
                }
                x -= areaWidth;
                y += lineHeight;
            } else if (x > startX) {
                x = startX;
                y += lineHeight;
            }
        }
        if (sink != nullptr) {
            sink(TextPlacement{i, n, x, y, w}, sinkContext);
        }
        x += w;
        i += n;
    }
    if (endX != nullptr) {
        *endX = x;
    }
    if (endY != nullptr) {
        *endY = y;
    }
    return 0;
}

int ScrollDrawStart(const TextLayoutArea &area, int x, int y, int lineHeight, const wchar_t *text, int length,
                    int cursor, int drawStart, TextWidthQuery width, void *widthContext)
{
    MoveStartIntoArea(area, lineHeight, &x, &y);
    // Rows are counted from the moved start y. A line height of 0 or less counts as one row.
    int rows = lineHeight > 0 ? (area.bottom - y) / lineHeight : 1;
    if (rows < 1) {
        rows = 1;
    }
    int endX = x;
    int endY = y;
    if (LayOutText(area, x, y, lineHeight, text, length, TEXT_WRAP_STRIP, width, widthContext, nullptr, nullptr,
                   &endX, &endY) != 0) {
        return drawStart;
    }
    // When the whole text ends before the last row, nothing scrolls and drawing starts at 0.
    if (endY < area.bottom - lineHeight) {
        return 0;
    }
    if (cursor < drawStart) {
        return cursor;
    }
    // Each step lays out drawStart..cursor again. With several rows, the end must lie above the
    // last row; with one row, it must stay on the starting row.
    while (drawStart < cursor) {
        LayOutText(area, x, y, lineHeight, text + drawStart, cursor - drawStart, TEXT_WRAP_STRIP, width,
                   widthContext, nullptr, nullptr, &endX, &endY);
        bool shows = rows > 1 ? endY < area.bottom - lineHeight : endY == y;
        if (shows) {
            break;
        }
        // The full length is passed, so a surrogate pair is skipped as one character.
        drawStart += CharacterUnits(text, drawStart, length);
    }
    return drawStart;
}

void FormatCandidateRow(wchar_t *out, int outUnits, int number, const wchar_t *candidate)
{
    if (outUnits <= 0) {
        return;
    }
    // One unit is kept for the terminator. With outUnits 4, number 12 and "ab": "12" then ':'
    // reach the limit of 3, giving "12:".
    int limit = outUnits - 1;
    int n = PutDecimal(out, limit, number);
    if (n < limit) {
        out[n++] = L':';
    }
    for (int i = 0; candidate != nullptr && candidate[i] != 0 && n < limit; i++) {
        out[n++] = candidate[i];
    }
    out[n] = 0;
}

int LayOutCandidateWindow(const TextLayoutArea &area, int cursorX, int y, int fontSize, int maximumRows,
                          int count, int selection, const wchar_t *const *candidates, TextWidthQuery width,
                          void *widthContext, CandidateWindowLayout *out)
{
    if (count <= 0 || candidates == nullptr || fontSize <= 0 || out == nullptr) {
        return -1;
    }
    // A selection out of range shows the first page, with the indicator reading 1.
    if (selection < 0 || selection >= count) {
        selection = 0;
    }
    int margin = fontSize / 3;
    int rows = maximumRows < 1 ? 1 : maximumRows;
    int areaHeight = area.bottom - area.top;
    // The page needs rows + 1 font rows, the extra one for the indicator, plus both margins. With
    // height 100, size 20 and 5 rows, 132 > 100, so rows = (100 - 12) / 20 - 1 = 3.
    if (areaHeight < fontSize * (rows + 1) + 2 * margin) {
        rows = (areaHeight - 2 * margin) / fontSize - 1;
        if (rows < 1) {
            rows = 1;
        }
    }
    // With selection 7 and 3 rows, the page starts at 6 and shows min(count - 6, 3) rows.
    int pageStart = selection - selection % rows;
    int shown = count - pageStart < rows ? count - pageStart : rows;

    bool anyText = false;
    int widest = 0;
    wchar_t row[CANDIDATE_TEXT_UNITS];
    for (int i = 0; i < shown; i++) {
        const wchar_t *candidate = candidates[pageStart + i];
        if (candidate != nullptr && candidate[0] != 0) {
            anyText = true;
        }
        FormatCandidateRow(row, CANDIDATE_TEXT_UNITS, i + 1, candidate);
        int w = width(row, TextUnits(row, -1), widthContext);
        widest = w > widest ? w : widest;
    }
    if (!anyText) {
        return -1;
    }
    // Each number is capped at 15 units, so 15 + '/' + 15 + terminator fits the 32-unit indicator.
    int n = PutDecimal(out->indicator, 15, selection + 1);
    out->indicator[n++] = L'/';
    n += PutDecimal(out->indicator + n, 15, count);
    out->indicator[n] = 0;
    int indicatorWidth = width(out->indicator, n, widthContext);
    widest = indicatorWidth > widest ? indicatorWidth : widest;

    int half = fontSize / 2;
    int left = cursorX;
    int right = left + widest + 2 * margin;
    int top = y + fontSize + half;
    int bottom = y + (shown + 2) * fontSize + half + 2 * margin;
    // When there is room above the composition line, the window flips above it by its full height.
    // Otherwise it rises only by the overflow below area.bottom.
    if (bottom > area.bottom) {
        int above = y - (shown + 1) * fontSize - half - 2 * margin;
        int lift = above >= area.top ? (shown + 2) * fontSize + 2 * half + 2 * margin : bottom - area.bottom;
        top -= lift;
        bottom -= lift;
    }
    // Overflow on the right shifts the window left, which can leave left before area.left.
    if (right > area.right) {
        left -= right - area.right;
        right = area.right;
    }
    out->rows = rows;
    out->pageStart = pageStart;
    out->shown = shown;
    out->margin = margin;
    out->textWidth = widest;
    out->left = left;
    out->top = top;
    out->right = right;
    out->bottom = bottom;
    return 0;
}

int NumberPromptFieldLength(int maximum, int minimum)
{
    wchar_t digits[16];
    // Both bounds are written into the same buffer; only the counts are used. Maximum 100 and
    // minimum -5 give 3 and 2, so the result is 3.
    int a = PutDecimal(digits, 16, maximum);
    int b = PutDecimal(digits, 16, minimum);
    return a > b ? a : b;
}

} // namespace Quarn
