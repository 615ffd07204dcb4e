// The built-in default font and graph-bound glyphs on the software screen of
// a started library: a default font whose creation fails (forced through the
// creation seam) is replaced by the built-in 8 x 16 glyphs, drawn pixel for
// pixel from the decoded glyph image; it survives the handle limit, queued
// loading, device resets and deleted graphs, and gives way to an ordinary
// font once one can be made. Glyphs bound to graphs are drawn by the
// memory-image path, directly and through the work image. The last test ends
// the library and finds the built-in graphs gone.

#include "QnFontTestSupport.h"
#include "QnSoftwareScreen.h"

#include "Font/QnFont.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "File/QnArchive_Codec.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;
constexpr uint16_t WHITE16 = 0xFFFF;

int FailingCreation(const FontCreateParams *, FontRecord *, int) { return -1; }

// While it lives, no platform font can be made.
class CreationFails {
public:
    CreationFails() : previous_(SetCreateGdiFontFunction(FailingCreation)) {}
    ~CreationFails() { SetCreateGdiFontFunction(previous_); }

private:
    CreateGdiFontFunction previous_;
};

class BuiltInFont : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetDefaultFontName("DejaVu Sans Mono", 0);
        SetDefaultFontSize(16);
        started_ = QnTest::StartSoftwareScreen(SCREEN_W, SCREEN_H, 16);
    }
    void SetUp() override
    {
        ASSERT_TRUE(started_);
        SetDefaultFontName("DejaVu Sans Mono", 0);
        SetDefaultFontSize(16);
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        Fill();
    }
    static void Fill() { FillMemImgRect(&GraphicsState.screenImage, nullptr, 0); }
    static uint16_t Pixel(int x, int y) { return static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, x, y)); }
    static int BuiltInFontCount()
    {
        int count = 0;
        const HandleTypeManager &m = HandleTypeManagers[HANDLE_TYPE_FONT];
        for (int slot = m.lowestSlot; slot <= m.highestSlot && m.count > 0; ++slot) {
            const HandleHeader *h = m.slots[slot];
            if (h != nullptr && reinterpret_cast<const FontRecord *>(h)->fromDataFile) ++count;
        }
        return count;
    }
    // Makes the default font again with the creation failing.
    static void FallBack(int size = 17)
    {
        CreationFails fails;
        SetDefaultFontSize(size);
    }
    static inline bool started_ = false;
};

// The decoded glyph image: is the pixel of code's cell at (x, y) drawn?
bool GlyphPixel(int code, int x, int y)
{
    const uint32_t *p = static_cast<const uint32_t *>(FontSystem.builtInPixels);
    const int px = code % 16 * 8 + x, py = code / 16 * 16 + y;
    return (p[py * 128 + px] & 0xFFFFFF) != 0xFF00FF;
}

TEST_F(BuiltInFont, StandsInForAFailedCreationAndDrawsItsGlyphs)
{
    FallBack();
    ASSERT_EQ(FontSystem.builtInFont, 1);
    const int handle = QueryDefaultFontHandle();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(IsFontHandleValid(handle), 1);
    ASSERT_NE(FontSystem.builtInPixels, nullptr);

    EXPECT_EQ(DrawDefaultFontText(0, 0, "AB", WHITE16), 0);
    int lit = 0;
    for (int cell = 0; cell < 2; ++cell)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool drawn = GlyphPixel('A' + cell, x, y);
                lit += drawn;
                ASSERT_EQ(Pixel(cell * 8 + x, y), drawn ? WHITE16 : 0) << "glyph " << cell << " at " << x << ", " << y;
            }
    EXPECT_GT(lit, 30);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(Pixel(16, y), 0);
    EXPECT_EQ(MeasureFontTextWidthW(L"AB", -1, FONT_DEFAULT_HANDLE), 16);

    // Codes above 127 have no glyph: nothing drawn, the spacing only.
    SetFontCharSpacing(2, FONT_DEFAULT_HANDLE);
    EXPECT_EQ(MeasureFontTextWidthW(L"A\u00E9B", -1, FONT_DEFAULT_HANDLE), 10 + 2 + 10);
    SetFontCharSpacing(0, FONT_DEFAULT_HANDLE);
    Fill();
    DrawDefaultFontTextW(0, 20, L"\u00E9\u00E9", WHITE16);
    for (int y = 20; y < 36; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(x, y), 0);

    // Asked again for the same font, the built-in one stays.
    {
        CreationFails fails;
        EXPECT_EQ(EnsureDefaultFont(), 0);
        EXPECT_EQ(QueryDefaultFontHandle(), handle);
    }
    // Once a font can be made, a changed default is an ordinary font again;
    // the graphs stay until the font system ends.
    SetDefaultFontSize(20);
    EXPECT_EQ(FontSystem.builtInFont, 0);
    EXPECT_EQ(QueryFontSize(FONT_DEFAULT_HANDLE), 20);
    for (const HandleValue graph : FontSystem.builtInGraphs) ASSERT_GE(QueryGraphSize(graph, nullptr, nullptr), 0);
}

TEST_F(BuiltInFont, RepeatedFailuresLimitsResetsAndQueuedLoadsKeepOneFont)
{
    FallBack();
    const int graphs = GetGraphCount();
    for (int round = 0; round < 50; ++round) {
        FallBack(17 + round % 2);
        ASSERT_EQ(RecreateAllFontHandles(), 0);
        FallBack(18 + round % 2);
        ASSERT_LE(BuiltInFontCount(), 1) << round;
        ASSERT_EQ(GetGraphCount(), graphs) << round;
    }
    EXPECT_EQ(FontSystem.builtInFont, 1);
    EXPECT_EQ(MeasureFontTextWidthW(L"AB", -1, FONT_DEFAULT_HANDLE), 16) << "the reset font is bound again";

    // Every other handle taken: the default font's own slot is the only
    // one left, and the built-in font takes it again.
    std::vector<int> fonts;
    for (int i = 0; i < FONT_HANDLE_MAXIMUM; ++i) {
        const int font = LoadFontDataFromMemory(FontBuiltInFontData, static_cast<int>(sizeof FontBuiltInFontData), 0);
        if (font == -1) break;
        fonts.push_back(font);
    }
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_FONT].count, FONT_HANDLE_MAXIMUM);
    FallBack(19);
    EXPECT_EQ(FontSystem.builtInFont, 1);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_FONT].count, FONT_HANDLE_MAXIMUM);
    EXPECT_EQ(MeasureFontTextWidthW(L"AB", -1, FONT_DEFAULT_HANDLE), 16);
    for (const int font : fonts) DeleteFontHandle(font);

    // Queued: the built-in font loads on a worker and then draws.
    SetAsyncLoadEnabled(1);
    FallBack(21);
    SetAsyncLoadEnabled(0);
    const int queued = FontSystem.defaultHandle;
    ASSERT_GT(queued, 0);
    for (int i = 0; i < 20000 && IsHandleLoading(queued) == 1; ++i) {
        ServiceMainThreadRequests();
        Sleep(1);
    }
    ASSERT_EQ(IsHandleLoading(queued), 0);
    EXPECT_EQ(MeasureFontTextWidthW(L"AB", -1, FONT_DEFAULT_HANDLE), 16);
    EXPECT_LE(BuiltInFontCount(), 1);

    // A glyph graph deleted from outside: its slot is cleared and the next
    // check cuts the set again.
    ReleaseGraph(FontSystem.builtInGraphs[65], 0);
    EXPECT_LE(FontSystem.builtInGraphs[65], 0);
    {
        CreationFails fails;
        EXPECT_EQ(EnsureDefaultFont(), 0);
    }
    for (const HandleValue graph : FontSystem.builtInGraphs) ASSERT_GE(QueryGraphSize(graph, nullptr, nullptr), 0);
    EXPECT_EQ(GetGraphCount(), graphs);
    Fill();
    EXPECT_EQ(DrawDefaultFontText(0, 0, "A", WHITE16), 0);
    SetDefaultFontSize(16);
    EXPECT_EQ(GetGraphCount(), graphs);
}

TEST_F(BuiltInFont, TheFontDataParsesWithinItsBytes)
{
    EXPECT_EQ(sizeof FontBuiltInFontData, 79u);
    EXPECT_EQ(std::memcmp(FontBuiltInFontData, "FNTF", 4), 0);
    // From the end of a readable page, so that any read past it faults.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    uint8_t *pages = static_cast<uint8_t *>(VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_RESERVE | MEM_COMMIT,
                                                         PAGE_READWRITE));
    DWORD previous = 0;
    VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &previous);
    for (size_t size = 0; size <= sizeof FontBuiltInFontData; ++size) {
        uint8_t *at = pages + system.dwPageSize - size;
        std::memcpy(at, FontBuiltInFontData, size);
        const int font = LoadFontDataFromMemory(at, static_cast<int>(size), 0);
        if (size < sizeof FontBuiltInFontData) {
            ASSERT_EQ(font, -1) << size;
            continue;
        }
        ASSERT_GT(font, 0);
        EXPECT_EQ(LookupFontRecord(font)->cellSize, 16);
        EXPECT_EQ(MeasureFontTextWidthW(L" ", -1, font), 8);
        DeleteFontHandle(font);
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

// A 6 x 10 graph: a white frame on magenta, transparent inside.
int FrameGraph()
{
    std::vector<uint32_t> pixels(6 * 10, 0xFF00FF);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 9) pixels[y * 6 + x] = 0xFFFFFF;
    BASEIMAGE image = {};
    SetXrgb8ColorFormat(&image.format);
    image.width = 6;
    image.height = 10;
    image.pitch = 24;
    image.pixels = pixels.data();
    int red, green, blue;
    GetTransparentColorRGB(&red, &green, &blue);
    SetTransparentColorKey(255, 0, 255);
    int graph = -1;
    SplitBaseImageIntoGraphs(&image, nullptr, 1, 1, 1, 0, 6, 6.0f, 10, 10.0f, &graph, 0, 0);
    SetTransparentColorKey(red, green, blue);
    return graph;
}

TEST_F(BuiltInFont, BoundGlyphsDrawOnTheMemoryPathTinted)
{
    const int font = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, 0, 0);
    ASSERT_GT(font, 0);
    const int graph = FrameGraph();
    ASSERT_GT(graph, 0);
    ASSERT_EQ(BindFontGlyphGraphW(font, L"x", graph, 1, 2, 9), 0);
    const FontRecord *f = LookupFontRecord(font);
    FontRecord *holder = nullptr;
    int ox = 0, oy = 0;
    const int a = FindFontGlyph(LookupFontRecord(font), 'a', &holder, &ox, &oy, 0, 0)->advance;
    const int left = 10 + a + 1, top = 30 - f->leadingExtra / 2 + 2;
    constexpr uint16_t RED16 = 0xF800;

    // Directly: the frame in the text colour, its inside left alone.
    Fill();
    EXPECT_EQ(DrawFontTextW(10, 30, L"axb", RED16, font), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool frame = x == 0 || y == 0 || x == 5 || y == 9;
            ASSERT_EQ(Pixel(left + x, top + y), frame ? RED16 : 0) << x << ", " << y;
        }
    EXPECT_EQ(MeasureFontTextWidthW(L"axb", -1, font), 2 * a + 9);

    // Through the work image at half opacity: half the red over black.
    Fill();
    SelectBlendMode(BLEND_ALPHA, 128);
    EXPECT_EQ(DrawFontTextW(10, 30, L"axb", RED16, font), 0);
    SelectBlendMode(BLEND_NONE, 255);
    const int red = Pixel(left, top) >> 11;
    EXPECT_NEAR(red, 16, 1);
    EXPECT_EQ(Pixel(left + 2, top + 2), 0);

    // A bound graph deleted from outside is skipped.
    ReleaseGraph(graph, 0);
    Fill();
    EXPECT_EQ(DrawFontTextW(10, 30, L"axb", RED16, font), 0);
    EXPECT_EQ(Pixel(left, top), 0);
    DeleteFontHandle(font);
}

// Last: ending the library frees the glyph image and deletes the graphs.
TEST_F(BuiltInFont, ZZEndingTheFontSystemDeletesTheGraphs)
{
    FallBack();
    ASSERT_EQ(FontSystem.builtInFont, 1);
    const HandleValue first = FontSystem.builtInGraphs[0];
    QnTest::EndSoftwareScreen();
    started_ = false;
    EXPECT_EQ(FontSystem.builtInPixels, nullptr);
    for (const HandleValue graph : FontSystem.builtInGraphs) ASSERT_EQ(graph, 0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(CheckAllHeaps(), 0);
}

} // namespace
