// Where key-input fields, IME compositions and the candidate window go on
// the screen, computed without fonts: every measure comes through a width
// callback, so the drawing code (which passes the font's string width) and
// the tests (which pass a fixed width) share one layout. Also the text-input
// colour table that the drawing reads.
#pragma once

#include <cstdint>

namespace Quarn {

constexpr int TEXT_INPUT_COLOR_COUNT = 23;
constexpr int CANDIDATE_TEXT_UNITS = 288;

// Width in pixels of units UTF-16 units of text.
using TextWidthQuery = int (*)(const wchar_t *text, int units, void *context);

struct TextLayoutArea {
    int left, top, right, bottom;   // right and bottom exclusive
};

enum TextWrapStyle {
    TEXT_WRAP_STRIP = 0,       // one long line cut into area-wide rows
    TEXT_WRAP_CHARACTER = 1,   // a character that does not fit starts the next row
};

// One placement of a character: index and units in the text, top-left corner
// and width. A strip-split character is placed twice.
struct TextPlacement {
    int index;
    int units;
    int x;
    int y;
    int width;
};
using TextPlacementSink = void (*)(const TextPlacement &placement, void *context);

// Line height for a font size: size + (size / 10) x 3.
int TextInputLineHeight(int fontSize);

// Moves a start position into the area: left of or above it to its edge,
// beyond the right edge back by the area width, one line down each time.
void MoveStartIntoArea(const TextLayoutArea &area, int lineHeight, int *x, int *y);

// Lays out units of text (-1: up to the terminator) from (x, y), calling
// sink (may be null) for each placement. The end position is the x after the
// last character and the y of its row. 0, or -1 for an empty area.
int LayOutText(const TextLayoutArea &area, int x, int y, int lineHeight, const wchar_t *text, int units,
               TextWrapStyle style, TextWidthQuery width, void *widthContext, TextPlacementSink sink,
               void *sinkContext, int *endX, int *endY);

// The first unit a field draws from, so that its cursor shows: 0 while the
// whole text ends above the last row; the cursor when it lies before
// drawStart; else drawStart advanced one character at a time.
int ScrollDrawStart(const TextLayoutArea &area, int x, int y, int lineHeight, const wchar_t *text, int length,
                    int cursor, int drawStart, TextWidthQuery width, void *widthContext);

struct CandidateWindowLayout {
    int rows;        // rows per page after fitting the area
    int pageStart;   // first candidate of the page
    int shown;       // rows shown on this page
    int margin;
    int textWidth;   // widest row text or indicator
    int left, top, right, bottom;
    wchar_t indicator[32];
};

// The candidate window for count candidates with the given selection, at the
// composition cursor x and the composition's y. 0, or -1 when there is
// nothing to show (no candidates, or every candidate of the page empty).
int LayOutCandidateWindow(const TextLayoutArea &area, int cursorX, int y, int fontSize, int maximumRows,
                          int count, int selection, const wchar_t *const *candidates, TextWidthQuery width,
                          void *widthContext, CandidateWindowLayout *out);

// "%d:%s" for a row of the candidate window, cut to fit out.
void FormatCandidateRow(wchar_t *out, int outUnits, int number, const wchar_t *candidate);

// Field length of the number prompt: the longer decimal text of the bounds.
int NumberPromptFieldLength(int maximum, int minimum);

} // namespace Quarn
