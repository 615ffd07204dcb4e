// Layout of key-input fields and the IME candidate window with a fixed-width
// measure (8 pixels a unit, so no font is needed): start positions moved
// into the area, the strip and character-wrap styles at the right edge,
// field scrolling and candidate-window paging and placement.

#include "System/QnInputStringLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int UNIT = 8;

int FixedWidth(const wchar_t *, int units, void *) { return units * UNIT; }

void Collect(const TextPlacement &placement, void *context)
{
    static_cast<std::vector<TextPlacement> *>(context)->push_back(placement);
}

std::vector<TextPlacement> Lay(const TextLayoutArea &area, int x, int y, const wchar_t *text, TextWrapStyle style,
                               int *endX = nullptr, int *endY = nullptr)
{
    std::vector<TextPlacement> placements;
    EXPECT_EQ(LayOutText(area, x, y, 19, text, -1, style, FixedWidth, nullptr, Collect, &placements, endX, endY), 0);
    return placements;
}

} // namespace

TEST(InputStringLayoutTest, LineHeightAndStartPositions)
{
    EXPECT_EQ(TextInputLineHeight(16), 19);
    EXPECT_EQ(TextInputLineHeight(9), 9);
    EXPECT_EQ(TextInputLineHeight(30), 39);

    struct Case {
        int x, y, wantX, wantY;
    } cases[] = {
        {-30, -5, 10, 20},   // left of and above the area
        {50, 40, 50, 40},    // inside
        {110, 40, 10, 59},   // on the right edge: one row down
        {230, 40, 30, 78},   // two widths beyond
    };
    TextLayoutArea area{10, 20, 110, 200};
    for (const Case &c : cases) {
        int x = c.x;
        int y = c.y;
        MoveStartIntoArea(area, 19, &x, &y);
        EXPECT_EQ(x, c.wantX) << c.x;
        EXPECT_EQ(y, c.wantY) << c.x;
    }
}

TEST(InputStringLayoutTest, StripSplitsACharacterWrapMovesItWhole)
{
    // 36 pixels wide: four characters fit, the fifth crosses the edge at 32.
    TextLayoutArea area{0, 0, 36, 100};
    int endX = 0;
    int endY = 0;
    std::vector<TextPlacement> strip = Lay(area, 0, 0, L"abcdef", TEXT_WRAP_STRIP, &endX, &endY);
    ASSERT_EQ(strip.size(), 7u);
    EXPECT_EQ(strip[4].index, 4);
    EXPECT_EQ(strip[4].x, 32);
    EXPECT_EQ(strip[4].y, 0);
    EXPECT_EQ(strip[5].index, 4);   // the same character again, left of the next row
    EXPECT_EQ(strip[5].x, -4);
    EXPECT_EQ(strip[5].y, 19);
    EXPECT_EQ(strip[6].x, 4);
    EXPECT_EQ(endX, 12);
    EXPECT_EQ(endY, 19);

    std::vector<TextPlacement> wrap = Lay(area, 0, 0, L"abcdef", TEXT_WRAP_CHARACTER, &endX, &endY);
    ASSERT_EQ(wrap.size(), 6u);
    EXPECT_EQ(wrap[4].x, 0);
    EXPECT_EQ(wrap[4].y, 19);
    EXPECT_EQ(wrap[5].x, 8);
    EXPECT_EQ(endX, 16);
    EXPECT_EQ(endY, 19);

    // A line feed returns to the adjusted start x; a pair is one character.
    std::vector<TextPlacement> lines = Lay(area, 8, 0, L"a\nb\xD83D\xDE00", TEXT_WRAP_CHARACTER, &endX, &endY);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].x, 8);
    EXPECT_EQ(lines[1].y, 19);
    EXPECT_EQ(lines[2].index, 3);
    EXPECT_EQ(lines[2].units, 2);
    EXPECT_EQ(lines[2].width, 16);
    EXPECT_EQ(endX, 32);

    EXPECT_EQ(LayOutText(TextLayoutArea{5, 5, 5, 50}, 0, 0, 19, L"a", -1, TEXT_WRAP_STRIP, FixedWidth, nullptr,
                         nullptr, nullptr, nullptr, nullptr),
              -1);
}

TEST(InputStringLayoutTest, FieldScrolling)
{
    std::wstring text(40, L'x');   // 320 pixels
    TextLayoutArea wide{0, 0, 640, 480};
    // A text that fits draws from 0 whatever draw start was.
    EXPECT_EQ(ScrollDrawStart(wide, 0, 0, 19, text.c_str(), 40, 40, 25, FixedWidth, nullptr), 0);

    // One row 80 pixels wide (10 units): the cursor at 40 needs the start
    // advanced one character at a time until the cursor is on the first row.
    TextLayoutArea row{0, 0, 80, 19};
    EXPECT_EQ(ScrollDrawStart(row, 0, 0, 19, text.c_str(), 40, 40, 0, FixedWidth, nullptr), 30);
    EXPECT_EQ(ScrollDrawStart(row, 0, 0, 19, text.c_str(), 40, 5, 20, FixedWidth, nullptr), 5);
    EXPECT_EQ(ScrollDrawStart(row, 0, 0, 19, text.c_str(), 40, 25, 20, FixedWidth, nullptr), 20);

    // Three rows: the cursor must end above the last row.
    TextLayoutArea rows{0, 0, 80, 57};
    EXPECT_EQ(ScrollDrawStart(rows, 0, 0, 19, text.c_str(), 40, 40, 0, FixedWidth, nullptr), 20);

    // A pair is passed as one.
    std::wstring pairs;
    for (int i = 0; i < 20; i++) {
        pairs += L"\xD83D\xDE00";
    }
    int start = ScrollDrawStart(row, 0, 0, 19, pairs.c_str(), 40, 40, 0, FixedWidth, nullptr);
    EXPECT_EQ(start % 2, 0);
    EXPECT_EQ(start, 30);
}

TEST(InputStringLayoutTest, CandidateWindowPagesAndPlacement)
{
    std::vector<std::wstring> names;
    std::vector<const wchar_t *> list;
    for (int i = 0; i < 12; i++) {
        names.push_back(L"cand" + std::to_wstring(i + 1));
    }
    for (const std::wstring &name : names) {
        list.push_back(name.c_str());
    }
    TextLayoutArea area{0, 0, 640, 480};
    CandidateWindowLayout layout{};
    ASSERT_EQ(LayOutCandidateWindow(area, 100, 50, 16, 5, 12, 7, list.data(), FixedWidth, nullptr, &layout), 0);
    EXPECT_EQ(layout.rows, 5);
    EXPECT_EQ(layout.pageStart, 5);
    EXPECT_EQ(layout.shown, 5);
    EXPECT_EQ(std::wstring(layout.indicator), L"8/12");
    wchar_t row[64];
    FormatCandidateRow(row, 64, 1, list[layout.pageStart]);
    EXPECT_EQ(std::wstring(row), L"1:cand6");
    FormatCandidateRow(row, 64, 5, list[layout.pageStart + 4]);
    EXPECT_EQ(std::wstring(row), L"5:cand10");
    int margin = 16 / 3;
    EXPECT_EQ(layout.textWidth, 8 * UNIT);   // "5:cand10"
    EXPECT_EQ(layout.left, 100);
    EXPECT_EQ(layout.right, 100 + 8 * UNIT + 2 * margin);
    EXPECT_EQ(layout.top, 50 + 16 + 8);
    EXPECT_EQ(layout.bottom, 50 + 7 * 16 + 8 + 2 * margin);

    // Near the bottom with room above: the window ends half a font size above y.
    ASSERT_EQ(LayOutCandidateWindow(area, 100, 400, 16, 5, 12, 7, list.data(), FixedWidth, nullptr, &layout), 0);
    EXPECT_EQ(layout.bottom, 400 - 8);
    EXPECT_EQ(layout.top, 400 - 8 - 6 * 16 - 2 * margin);
    // No room above either: moved up by the overflow only; past the right edge
    // moved left to end there.
    TextLayoutArea low{0, 0, 150, 150};
    ASSERT_EQ(LayOutCandidateWindow(low, 120, 40, 16, 5, 12, 7, list.data(), FixedWidth, nullptr, &layout), 0);
    EXPECT_EQ(layout.bottom, 150);
    EXPECT_EQ(layout.top, 40 + 24 - 20);
    EXPECT_EQ(layout.left, 150 - 8 * UNIT - 2 * margin);
    EXPECT_EQ(layout.right, 150);

    // A short area cuts the rows to what fits.
    TextLayoutArea shortArea{0, 0, 640, 70};
    ASSERT_EQ(LayOutCandidateWindow(shortArea, 0, 0, 16, 5, 12, 7, list.data(), FixedWidth, nullptr, &layout), 0);
    EXPECT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.pageStart, 6);

    // Nothing to show: no candidates, or only empty ones on the page.
    const wchar_t *empty[] = {L"", L""};
    EXPECT_EQ(LayOutCandidateWindow(area, 0, 0, 16, 5, 0, 0, list.data(), FixedWidth, nullptr, &layout), -1);
    EXPECT_EQ(LayOutCandidateWindow(area, 0, 0, 16, 5, 2, 0, empty, FixedWidth, nullptr, &layout), -1);
}

TEST(InputStringLayoutTest, NumberPromptFieldLength)
{
    EXPECT_EQ(NumberPromptFieldLength(100, -5), 3);
    EXPECT_EQ(NumberPromptFieldLength(9, -1000), 5);
    EXPECT_EQ(NumberPromptFieldLength(0, 0), 1);
    EXPECT_EQ(NumberPromptFieldLength(2147483647, -2147483647 - 1), 11);
}
