// The on-screen log on the 640 x 480 software screen of a started library:
// what reaches the line buffer (wrapping by pixels and by units, surrogate
// pairs, scrolling, dropped control units), the font it draws in and its
// line height, where the lines are drawn, and what a person sees after a
// flip. Also the heap block map drawn onto the same screen, and the log's
// refusals before a window exists.

#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnSoftwareScreen.h"

#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnHeap.h"
#include "Base/QnLibraryFlags.h"
#include "Image/QnMemImg.h"
#include "Base/QnScreenLog.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;
constexpr uint16_t BLUE16 = 0x001F;
constexpr uint16_t RED16 = 0xF800;
constexpr uint16_t GREEN16 = 0x07E0;
constexpr uint16_t YELLOW16 = RED16 | GREEN16;
constexpr uint16_t WHITE16 = 0xFFFF;

std::wstring Line(int index) { return ScreenLogState.lines[index]; }

// Before any window: nothing is set up, stored or in use.
TEST(ScreenLogWithoutWindow, PrintsNothingAndIsNotInUse)
{
    ASSERT_EQ(WindowState.mainWindow, nullptr);
    EXPECT_EQ(IsScreenLogDeviceReady(), 0);
    EXPECT_EQ(SetupScreenLog(), -1);
    EXPECT_EQ(ScreenLogTextWide(L"lost"), 0);
    EXPECT_EQ(ScreenLogFormatNarrow("%d", 5), 0);
    EXPECT_EQ(ClearScreenLog(), 0);
    EXPECT_EQ(RenderScreenLog(), 0);
    EXPECT_EQ(ScreenLogState.setUp, 0);
    EXPECT_EQ(IsScreenLogInUse(), 0);
    EXPECT_EQ(ScreenLogState.lines[0][0], 0);
}

// A 640 x 480 16-bit software screen in a window, started once for the
// suite; each test starts from an empty log in its own 16-pixel font over the
// whole screen, and a blue screen.
class ScreenLog : public testing::Test {
protected:
    static void SetUpTestSuite() { started_ = QnTest::StartSoftwareScreen(SCREEN_W, SCREEN_H, 16); }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    void SetUp() override
    {
        ASSERT_TRUE(started_);
        ASSERT_EQ(ScreenLogState.setUp, 1) << "library start-up sets the log up";
        SetScreenLogFont(0);
        SetScreenLogArea(0, 0, 0, 0);
        ASSERT_EQ(SetScreenLogFontSize(-1), 0);
        ASSERT_EQ(ClearScreenLog(), 0);
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        Fill(BLUE16);
    }
    void TearDown() override
    {
        SetScreenLogFont(0);
        ClearScreenLog();
    }

    static void Fill(uint32_t value) { FillMemImgRect(&GraphicsState.screenImage, nullptr, value); }
    static uint16_t Pixel(int x, int y)
    {
        return static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, x, y));
    }
    static std::vector<uint16_t> Screen() { return QnTest::ReadScreenPixels16(SCREEN_W, SCREEN_H); }
    // The screen as it is after drawing the given lines directly, one line
    // height apart from (x, y), white with a black edge in the font.
    static std::vector<uint16_t> ExpectedLines(int x, int y, const std::vector<std::wstring> &lines, int font,
                                               int lineHeight)
    {
        Fill(BLUE16);
        for (size_t i = 0; i < lines.size(); ++i)
            DrawFontTextW(x, y + static_cast<int>(i) * lineHeight, lines[i].c_str(), WHITE16, font, 0, 0);
        std::vector<uint16_t> screen = Screen();
        Fill(BLUE16);
        return screen;
    }
    static int FontCount() { return HandleTypeManagers[HANDLE_TYPE_FONT].count; }

private:
    static inline bool started_ = false;
};

// ---- The line buffer ----------------------------------------------------------------------------

TEST_F(ScreenLog, WrapsWhenTheNextCharacterWouldReachTheScreenWidth)
{
    const std::wstring text(300, L'W');
    ASSERT_EQ(ScreenLogTextWide(text.c_str()), 0);
    const int font = ScreenLogState.ownFont;
    ASSERT_GT(font, 0);
    const int advance = MeasureFontTextWidthW(L"W", -1, font);
    ASSERT_GT(advance, 0);
    const int perLine = (SCREEN_W - 1) / advance;   // widths below the screen width
    ASSERT_LT(perLine, 300);

    size_t total = 0;
    for (int i = 0; i <= ScreenLogState.currentLine; ++i) {
        const std::wstring line = Line(i);
        const size_t expected = i < ScreenLogState.currentLine ? static_cast<size_t>(perLine) : 300 - total;
        EXPECT_EQ(line.size(), expected) << "line " << i;
        EXPECT_LT(MeasureFontTextWidthW(line.c_str(), -1, font), SCREEN_W) << "line " << i;
        total += line.size();
    }
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(ScreenLogState.column, static_cast<int>(Line(ScreenLogState.currentLine).size()));
    EXPECT_EQ(ScreenLogState.lineWidth, ScreenLogState.column * advance);
    EXPECT_EQ(IsScreenLogInUse(), 1);
}

// With a font small enough that no pixel limit is reached, a line holds 254
// units; a surrogate pair that would be the 254th and 255th moves whole.
TEST_F(ScreenLog, WrapsAt254UnitsAndNeverSplitsASurrogatePair)
{
    const int tiny = CreateFontToHandleW(nullptr, 2, 1, FONT_TYPE_PLAIN);
    ASSERT_GT(tiny, 0);
    ASSERT_LT(MeasureFontTextWidthW(std::wstring(254, L'i').c_str(), -1, tiny), SCREEN_W);
    SetScreenLogFont(tiny);

    ScreenLogTextWide(std::wstring(300, L'i').c_str());
    EXPECT_EQ(ScreenLogState.currentLine, 1);
    EXPECT_EQ(Line(0), std::wstring(254, L'i'));
    EXPECT_EQ(Line(1), std::wstring(46, L'i'));

    ClearScreenLog();
    const std::wstring pair = L"\xD83D\xDE00";
    ScreenLogTextWide((std::wstring(253, L'i') + pair + L"x").c_str());
    EXPECT_EQ(Line(0), std::wstring(253, L'i'));
    EXPECT_EQ(Line(1), pair + L"x");
    EXPECT_EQ(ScreenLogState.column, 3);
    DeleteFontHandle(tiny);
}

TEST_F(ScreenLog, ThirtyLinesFitAndTheThirtyFirstScrollsLineZeroOut)
{
    for (int i = 0; i < 30; ++i) ScreenLogFormatWide(i == 0 ? L"L%d" : L"\nL%d", i);
    EXPECT_EQ(ScreenLogState.currentLine, 29);
    EXPECT_EQ(Line(0), L"L0");
    EXPECT_EQ(Line(29), L"L29");

    ScreenLogLineWide(L"", 1);   // the 31st line
    ScreenLogTextNarrow("L30");
    EXPECT_EQ(ScreenLogState.currentLine, 29);
    EXPECT_EQ(Line(0), L"L1");
    EXPECT_EQ(Line(28), L"L29");
    EXPECT_EQ(Line(29), L"L30");
    EXPECT_EQ(ScreenLogState.column, 3);
}

TEST_F(ScreenLog, TabsControlUnitsAndQuestionMarks)
{
    struct Case {
        const wchar_t *text;
        const wchar_t *line0;
        const wchar_t *line1;
    };
    const Case cases[] = {
        {L"a\tb", L"a    b", L""},
        {L"a\rb?c?", L"abc", L""},
        {L"\a\b\v\f\r?", L"", L""},
        {L"a\r\nb", L"a", L"b"},
        // A high surrogate that ends the text stays alone.
        {L"a\xD83D", L"a\xD83D", L""},
    };
    for (const Case &c : cases) {
        ClearScreenLog();
        ASSERT_EQ(ScreenLogTextWide(c.text), 0);
        EXPECT_EQ(Line(0), c.line0) << "text " << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(Line(1), c.line1) << "text " << testing::PrintToString(std::wstring(c.text));
    }

    // The narrow, formatted and line members reach the same buffer.
    ClearScreenLog();
    ScreenLogTextNarrow("x\ty?");
    ScreenLogFormatNarrow("%d%s", 12, "z");
    ScreenLogLineNarrow("!", 1);
    ScreenLogLineWide(L"w", 0);
    EXPECT_EQ(Line(0), L"x    y12z!");
    EXPECT_EQ(Line(1), L"w");
}

TEST_F(ScreenLog, ClearingLeavesNoLineAndTheLogNotInUse)
{
    ScreenLogTextWide(L"one\ntwo\nthree");
    ASSERT_EQ(IsScreenLogInUse(), 1);
    ASSERT_EQ(ScreenLogState.currentLine, 2);
    EXPECT_EQ(ClearScreenLog(), 0);
    EXPECT_EQ(IsScreenLogInUse(), 0);
    EXPECT_EQ(ScreenLogState.currentLine, 0);
    EXPECT_EQ(ScreenLogState.column, 0);
    EXPECT_EQ(ScreenLogState.lineWidth, 0);
    for (int i = 0; i < SCREEN_LOG_LINES; ++i) EXPECT_EQ(ScreenLogState.lines[i][0], 0) << "line " << i;
    ScreenLogTextWide(L"");
    EXPECT_EQ(IsScreenLogInUse(), 1) << "any print puts the log in use again";
    EXPECT_EQ(SetScreenLogInUse(0), 0);
    EXPECT_EQ(IsScreenLogInUse(), 0);
}

// ---- Fonts and line height ----------------------------------------------------------------------

// Line capacity after filling the screen with more lines than it can hold.
int Capacity()
{
    ClearScreenLog();
    for (int i = 0; i < SCREEN_LOG_LINES + 5; ++i) ScreenLogTextWide(L"x\n");
    return ScreenLogState.currentLine + 1;
}

TEST_F(ScreenLog, OwnFontSizeSetsTheLineHeight)
{
    EXPECT_EQ(ScreenLogState.ownFontSize, 16);
    EXPECT_EQ(QueryFontSize(ScreenLogState.ownFont), 16);
    EXPECT_EQ(Capacity(), 30);

    const int before = ScreenLogState.ownFont;
    ASSERT_EQ(SetScreenLogFontSize(24), 0);
    EXPECT_EQ(IsFontHandleValid(before), 0) << "the old own font is deleted";
    EXPECT_EQ(QueryFontSize(ScreenLogState.ownFont), 24);
    EXPECT_EQ(Capacity(), 20);
    ASSERT_EQ(SetScreenLogFontSize(5), 0);
    EXPECT_EQ(Capacity(), SCREEN_LOG_LINES) << "never more than the buffer's 80 lines";

    ASSERT_EQ(SetScreenLogFontSize(-1), 0);
    EXPECT_EQ(ScreenLogState.ownFontSize, 16);
    EXPECT_EQ(Capacity(), 30);
}

// An own font of size 0 gives a line height of 0: one line is kept and
// drawn, nothing divides by zero and nothing loops.
TEST_F(ScreenLog, LineHeightZeroKeepsASingleLine)
{
    ASSERT_EQ(SetScreenLogFontSize(0), 0);
    EXPECT_EQ(Capacity(), 1);
    ScreenLogTextWide(L"last");
    EXPECT_EQ(Line(0), L"last");
    EXPECT_EQ(RenderScreenLog(), 0);
    SetScreenLogArea(0, 0, 100, 100);
    EXPECT_EQ(RenderScreenLog(), 0);
}

TEST_F(ScreenLog, UserFontSetsTheLineHeightUntilItGoes)
{
    const int big = CreateFontToHandleW(nullptr, 32, 4, FONT_TYPE_PLAIN_EDGE);
    ASSERT_GT(big, 0);
    SetScreenLogFont(big);
    EXPECT_EQ(Capacity(), 15);
    DeleteFontHandle(big);
    EXPECT_EQ(Capacity(), 30);
    EXPECT_EQ(ScreenLogState.userFont, 0) << "a font that no longer answers is forgotten";
}

// A deleted own font is made again at the next use; one that a device
// reset made again under the same handle is replaced, not piled up.
TEST_F(ScreenLog, LostOwnFontIsMadeAgain)
{
    const int first = ScreenLogState.ownFont;
    ASSERT_GT(first, 0);
    ASSERT_EQ(ScreenLogState.ownFontNeedsCreating, 0);
    DeleteFontHandle(first);
    EXPECT_EQ(ScreenLogState.ownFontNeedsCreating, 1);
    ScreenLogTextWide(L"a");
    EXPECT_EQ(ScreenLogState.ownFontNeedsCreating, 0);
    EXPECT_EQ(IsFontHandleValid(ScreenLogState.ownFont), 1);
    EXPECT_EQ(QueryFontSize(ScreenLogState.ownFont), 16);

    const int fonts = FontCount();
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(ScreenLogState.ownFontNeedsCreating, 1);
    ScreenLogTextWide(L"b");
    EXPECT_EQ(IsFontHandleValid(ScreenLogState.ownFont), 1);
    EXPECT_EQ(FontCount(), fonts);
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST_F(ScreenLog, LinesAreDrawnOneLineHeightApartInTheArea)
{
    ScreenLogTextWide(L"first\nsecond\nthird\nfourth\nfifth");
    const int font = ScreenLogState.ownFont;
    const std::vector<std::wstring> all = {L"first", L"second", L"third", L"fourth", L"fifth"};

    struct Case {
        RECT area;
        int x, y;
        size_t lines;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0, 5},
        {{100, 50, 100, 300}, 0, 0, 5},     // no width: the whole screen
        {{100, 50, 400, 50}, 0, 0, 5},      // no height: the whole screen
        {{100, 50, 400, 100}, 100, 50, 3},  // 50 pixels hold three lines
    };
    for (const Case &c : cases) {
        const std::vector<std::wstring> lines(all.begin(), all.begin() + static_cast<ptrdiff_t>(c.lines));
        const std::vector<uint16_t> expected = ExpectedLines(c.x, c.y, lines, font, 16);
        SetScreenLogArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
        ASSERT_EQ(RenderScreenLog(), 0);
        EXPECT_TRUE(Screen() == expected) << "area " << c.area.left << ", " << c.area.top << ", " << c.area.right
                                          << ", " << c.area.bottom;
        Fill(BLUE16);
    }
}

// ---- The heap block map -------------------------------------------------------------------------

struct PageHeap {
    TlsfHeap heap = {};
    PageHeap() { CreateTlsfHeap(&heap, 0, 1, HEAP_MIN_AREA, nullptr, AllocPageBlock, GetPageBlockAddress,
                                GetPageBlockSize, FreePageBlock); }
    ~PageHeap() { ReleaseTlsfHeap(&heap); }
};

constexpr int MAP_X = 10, MAP_Y = 20, MAP_W = 64, MAP_H = 8;

// One used block at the start of the heap's only area: a red run from the
// map's top-left pixel, as long as the block's share of the map and at least
// one pixel, wrapping at the map's width; green after it (the last pixel may
// stay black where the truncated runs leave it); nothing outside the map;
// the draw state as it was. Runs are added onto the black, so a block of
// less than a pixel shares its pixel with the next one's colour.
TEST_F(ScreenLog, BlockMapOfOneUsedBlockIsARedRunThenGreen)
{
    for (size_t size : {size_t{1}, size_t{20000}, size_t{400000}}) {
        Fill(BLUE16);
        PageHeap page;
        void *block = HeapAllocate(&page.heap, size, 0, 0, "test", 1);
        ASSERT_NE(block, nullptr);
        const MemTag *tag = GetAllocMemTag(block, 0);
        ASSERT_EQ(page.heap.tagList, tag) << "the block starts the area";
        const float scale = static_cast<float>(MAP_W * MAP_H) /
                            static_cast<float>(page.heap.TotalUseSize + page.heap.TotalFreeSize);
        int run = static_cast<int>(static_cast<float>(tag->Size) * scale);
        if (run < 1) run = 1;
        EXPECT_EQ(size == 1, run == 1) << "total " << page.heap.TotalUseSize + page.heap.TotalFreeSize;

        SelectBlendMode(BLEND_ALPHA, 77);
        SetBrightColor(10, 20, 30);
        SetDrawClipRect(5, 6, 300, 200);
        ASSERT_EQ(DrawHeapUsageBar(&page.heap, MAP_X, MAP_Y, MAP_W, MAP_H), 0);

        int mode = 0, param = 0, r = 0, g = 0, b = 0;
        RECT clip = {};
        GetBlendModeAndParam(&mode, &param);
        GetBrightColorRGB(&r, &g, &b);
        GetDrawClipRect(&clip);
        EXPECT_EQ(mode, BLEND_ALPHA);
        EXPECT_EQ(param, 77);
        EXPECT_EQ(r * 65536 + g * 256 + b, 10 * 65536 + 20 * 256 + 30);
        EXPECT_EQ(clip.left * 1000 + clip.top, 5006);
        EXPECT_EQ(clip.right * 1000 + clip.bottom, 300200);

        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        int wrong = 0;
        for (int y = MAP_Y - 2; y < MAP_Y + MAP_H + 2; ++y)
            for (int x = MAP_X - 2; x < MAP_X + MAP_W + 2; ++x) {
                const bool inside = x >= MAP_X && x < MAP_X + MAP_W && y >= MAP_Y && y < MAP_Y + MAP_H;
                const int index = (y - MAP_Y) * MAP_W + (x - MAP_X);
                const uint16_t seen = Pixel(x, y);
                bool good;
                if (!inside) good = seen == BLUE16;
                else if (index == 0 && size == 1) good = (seen & RED16) == RED16;
                else if (index < run) good = seen == RED16;
                else if (index == MAP_W * MAP_H - 1) good = seen == GREEN16 || seen == 0;
                else good = seen == GREEN16;
                if (!good && wrong++ < 5)
                    ADD_FAILURE() << "size " << size << " (" << x << ", " << y << "): " << std::hex << seen;
            }
        EXPECT_EQ(wrong, 0) << "size " << size;
        FreeMemory(block, 0);
    }
}

TEST_F(ScreenLog, BlockMapOfAnEmptyHeapDrawsNothing)
{
    PageHeap page;
    ASSERT_EQ(DrawHeapUsageBar(&page.heap, MAP_X, MAP_Y, MAP_W, MAP_H), 0);
    ASSERT_EQ(DrawHeapUsageBar(&page.heap, MAP_X, MAP_Y, 0, MAP_H), 0);
    const std::vector<uint16_t> screen = Screen();
    for (size_t i = 0; i < screen.size(); ++i)
        ASSERT_EQ(screen[i], BLUE16) << "pixel " << i % SCREEN_W << ", " << i / SCREEN_W;
}

// Both engine heaps share the map's height by their sizes; every pixel of it
// is a block's colour, the sum of neighbours that share it (yellow) or the
// black underneath, and nothing lies outside.
TEST_F(ScreenLog, HeapUsageFillsItsBoxWithBothHeaps)
{
    ASSERT_EQ(DrawHeapUsage(MAP_X, MAP_Y, MAP_W, 32), 0);
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < MAP_X + MAP_W + 4; ++x) {
            const bool inside = x >= MAP_X && x < MAP_X + MAP_W && y >= MAP_Y && y < MAP_Y + 32;
            const uint16_t seen = Pixel(x, y);
            if (!inside) ASSERT_EQ(seen, BLUE16) << x << ", " << y;
            else ASSERT_TRUE(seen == RED16 || seen == GREEN16 || seen == YELLOW16 || seen == 0) << x << ", " << y << ": " << seen;
            red += seen == RED16;
        }
    EXPECT_GT(red, 0) << "the engine has live blocks";
}

// Last in the program: output written after the screenshot program has run
// does not always reach the test log. The flip draws the log over the
// picture: white text with a black edge from the top left, exactly as the
// font draws those lines there.
TEST_F(ScreenLog, ScreenshotShowsTheLogOverThePicture)
{
    ScreenLogTextWide(L"Hello, World!\nQuarn 0123");
    const std::vector<uint16_t> expected =
        ExpectedLines(0, 0, {L"Hello, World!", L"Quarn 0123"}, ScreenLogState.ownFont, 16);
    int white = 0, black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 120; ++x) {
            white += expected[static_cast<size_t>(y) * SCREEN_W + x] == WHITE16;
            black += expected[static_cast<size_t>(y) * SCREEN_W + x] == 0;
        }
    ASSERT_GT(white, 20);
    ASSERT_GT(black, white) << "the edge surrounds the text";

    QnTest::ExpectPresentedScreen(SCREEN_W, SCREEN_H, [&](int x, int y) -> uint32_t {
        const uint16_t value = expected[static_cast<size_t>(y) * SCREEN_W + x];
        return value == WHITE16 ? 0xFFFFFF : value == 0 ? 0 : 0x0000FF;
    });
}

} // namespace
