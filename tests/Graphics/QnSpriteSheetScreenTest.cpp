// A sprite sheet as a person sees it on the software renderer and on
// Direct3D 9: the same program starts the library on each in turn (a
// 320 x 240 screen in a window magnified twice), loads a PNG
// sprite sheet the test writes with the engine's own saver, and draws it
// whole, cut into derived graphs, through PutGraphRect, mirrored, stretched,
// rotated, with its transparent pixels and under blends. The two pictures
// are compared region by region: unscaled copies alike pixel for pixel,
// blended pixels within one level a channel (the device rounds where the
// software renderer floors), rotated and unevenly stretched copies within
// the band of the shapes' comparison (a sampling step may land one pixel
// apart).
//
// Each run's back screen is read through the front end's screen copy. On the
// test session's 16-bit display (QUARN_SCREEN_DEPTH=16) the windows are read
// as well, through their device contexts once they show what was presented
// (Wine's GDI does not see what a Direct3D 9 device presents on a 24-bit
// desktop), and every colour is compared in the display's 5-6-5 levels.

#include "QnScreenshot.h"
#include "QnShapeScene.h"
#include "QnTestProcess.h"
#include "Quarn.h"
#include "Quarn/QnImageCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240, RATE = 2;
constexpr int SHEET_W = 64, SHEET_H = 32;

// Channels of 0 and 255 only: every depth and texture format the two
// renderers may choose holds them exactly, so a copy is exact on the 16-bit
// display too.
constexpr uint32_t PALETTE[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// The sheet: four 16 x 16 cells over a 64 x 16 strip. Cell 0 changes colour
// texel by texel and is lopsided, so a copy one texel off, mirrored or
// turned the wrong way shows; cell 1 is a disc whose outside is transparent;
// cell 2 is made of 4 x 4 blocks (for the rotated draws); cell 3 is a ring
// with a transparent hole. The strip below repeats a lopsided texel pattern.
uint32_t SheetPixel(int x, int y)
{
    const int cell = y < 16 ? x / 16 : -1, cx = x % 16 - 8, cy = y % 16 - 8;
    const int d2 = (2 * cx + 1) * (2 * cx + 1) + (2 * cy + 1) * (2 * cy + 1);   // four times the squared distance
    uint32_t colour;
    bool opaque = true;
    switch (cell) {
    case 0: colour = PALETTE[(x * 3 + y * 5 + x * y / 7) % 8]; break;
    case 1:
        colour = PALETTE[1 + (cx + cy + 16) / 3 % 7];
        opaque = d2 <= 4 * 36;
        break;
    case 2: colour = PALETTE[(x / 4 * 5 + y / 4 * 3 + 1) % 8]; break;
    case 3:
        colour = PALETTE[(x + 2 * y) % 7 + 1];
        opaque = d2 >= 4 * 9;
        break;
    default: colour = PALETTE[(x * x + 3 * y + x / 5) % 8]; break;
    }
    // A transparent texel keeps a colour of its own, which must not show.
    return (opaque ? 0xFF000000u : 0u) | (opaque ? colour : 0xFF00FFu);
}

// The sheet written as a PNG file in the temporary folder; its path.
std::wstring WriteSheet()
{
    BASEIMAGE image = QnTest::MakePatternImage(SHEET_W, SHEET_H, SheetPixel);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path =
        std::wstring(folder) + L"qn-sprite-sheet-" + std::to_wstring(GetCurrentProcessId()) + L".png";
    EXPECT_EQ(SaveBaseImageAsPng(path.c_str(), &image, 6), 0);
    FreeBaseImagePixels(&image);
    return path;
}

// Where the scene's draws land, by how the renderers are held to agree.
struct Regions {
    std::vector<RECT> exact, blended, banded;
};

const Regions &SceneRegions()
{
    static const Regions regions = {
        // The whole sheet, a derived cell, PutGraphRect plain and mirrored, a
        // mirrored cell, copies cut off at the left and right edges, a
        // two-fold stretch; the corner markers.
        {RECT{8, 8, 72, 40}, RECT{80, 8, 96, 24}, RECT{104, 8, 136, 24}, RECT{144, 8, 176, 24},
         RECT{184, 8, 200, 24}, RECT{0, 48, 60, 80}, RECT{260, 48, 320, 80}, RECT{8, 88, 40, 120},
         RECT{0, 0, 4, 4}, RECT{W - 4, 0, W, 4}, RECT{0, H - 4, 4, H}, RECT{W - 4, H - 4, W, H}},
        // Half transparent over a blue ground, added over a red one, under a
        // bright colour.
        {RECT{8, 160, 104, 200}, RECT{112, 160, 176, 192}, RECT{184, 160, 248, 192}},
        // Rotated: the software renderer places a quarter turn of an even-sized
        // graph one pixel right of the device; by an angle that is not a right
        // one; stretched unevenly.
        {RECT{44, 84, 68, 108}, RECT{72, 80, 160, 150}, RECT{168, 88, 232, 140}},
    };
    return regions;
}

// Draws the scene on the cleared back screen. Returns the number of draws
// the library refused. Every graph is drawn with the transparency flag: the
// software renderer's stretched blit weighs an alpha graph drawn without it
// by its alpha even where that is 255, which is then no copy.
int DrawScene(int sheet, const int cells[4])
{
    int refused = 0;
    const auto count = [&refused](int result) { refused += result != 0; };
    const uint32_t white = PackScreenColor(255, 255, 255);
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(255, 255, 255);
    count(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)));
    // Corner markers: the window shows the picture once all four are there.
    count(FillRectangle(0, 0, 4, 4, white));
    count(FillRectangle(W - 4, 0, W, 4, white));
    count(FillRectangle(0, H - 4, 4, H, white));
    count(FillRectangle(W - 4, H - 4, W, H, white));

    count(PutGraph(8, 8, sheet, 1));
    count(PutGraph(80, 8, cells[1], 1));
    count(PutGraphRect(104, 8, 0, 16, 32, 16, sheet, 1, 0));
    count(PutGraphRect(144, 8, 32, 16, 32, 16, sheet, 1, 1));
    count(PutGraphTurned(184, 8, cells[0], 1));
    count(PutGraph(-4, 48, sheet, 1));
    count(PutGraph(W - 60, 48, sheet, 1));
    count(PutGraphStretched(8, 88, 40, 120, cells[0], 1));
    count(PutGraphRotated(56, 96, 1.0, 1.5707963267948966, cells[2], 1, 0));
    count(PutGraphRotated(116, 115, 1.5, 0.5, cells[2], 1, 0));
    count(PutGraphStretched(172, 92, 228, 136, cells[3], 1));

    // Blends, each over an opaque ground only.
    count(FillRectangle(8, 160, 104, 200, PackScreenColor(0, 0, 255)));
    SelectBlendMode(BLEND_ALPHA, 128);
    count(PutGraph(12, 164, sheet, 1));
    SelectBlendMode(BLEND_NONE, 255);
    count(FillRectangle(112, 160, 176, 192, PackScreenColor(255, 0, 0)));
    SelectBlendMode(BLEND_ADD, 200);
    count(PutGraph(112, 160, sheet, 1));
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(128, 200, 64);
    count(PutGraph(184, 160, sheet, 1));
    SetBrightColor(255, 255, 255);
    return refused;
}

// Whether this run was given the session's 16-bit display.
bool SixteenBitRun()
{
    const char *asked = std::getenv("QUARN_SCREEN_DEPTH");
    return asked != nullptr && std::strcmp(asked, "16") == 0;
}

// A picture as 0xRRGGBB; in the 16-bit run each channel is its 5-6-5 level
// (r and b 0-31, g 0-63), so one level apart is one apart.
using Picture = std::vector<uint32_t>;

uint32_t ToLevels(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) >> 3 << 16 | (rgb >> 8 & 0xFF) >> 2 << 8 | (rgb & 0xFF) >> 3;
}
uint32_t AsCompared(uint32_t rgb) { return SixteenBitRun() ? ToLevels(rgb & 0xFFFFFF) : rgb & 0xFFFFFF; }

// The back screen through the front end's screen copy.
Picture ReadBackScreen()
{
    Picture picture;
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(W, H, &image) != 0) return picture;
    if (CopyScreenRectToBaseImage(0, 0, W, H, &image) == 0)
        for (int y = 0; y < H; ++y) {
            const auto *row = static_cast<const uint8_t *>(image.pixels) + size_t(y) * image.pitch;
            for (int x = 0; x < W; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                picture.push_back(AsCompared(pixel));
            }
        }
    FreeBaseImagePixels(&image);
    return picture;
}

// The window's 640 x 480 client area in levels once it shows the presented
// picture: presented and read until all four corner markers are there (the
// bound only stops a window that never shows it). Empty when it never
// showed.
Picture ReadWindow(int sheet, const int cells[4], std::string *fault)
{
    const HWND window = GetMainHwnd();
    std::vector<uint32_t> client;
    const auto shown = [&] {
        client = QnTest::ClientPixels(window, W * RATE, H * RATE);
        if (client.size() != size_t(W * RATE) * H * RATE) return false;
        for (const auto &[x, y] : {std::pair{0, 0}, {W * RATE - 1, 0}, {0, H * RATE - 1}, {W * RATE - 1, H * RATE - 1}})
            if ((client[size_t(y) * W * RATE + x] & 0xFFFFFF) != 0xFFFFFF) return false;
        return true;
    };
    const bool seen = QnTest::PollUntil(shown, [&] {
        DrawScene(sheet, cells);
        PresentScreenDirect();
        PumpWindowMessagesLocked();
    });
    if (!seen) {
        *fault = "the window never showed the presented picture";
        return {};
    }
    for (uint32_t &pixel : client) pixel = ToLevels(pixel & 0xFFFFFF);
    return client;
}

struct Run {
    const char *name;
    int api;   // SelectGraphicsApi
    int hardware;
};
const Run Runs[] = {{"software", 0, 0}, {"Direct3D 9", 2, 1}};

// Per run: the back screen, the window (16-bit run only) and what went wrong.
Picture Screens[2], Windows[2];
std::string Faults[2];

// Starts the library on the run's renderer as a program would and keeps its
// pictures of the scene.
void DrawOn(int run, const std::wstring &sheetPath)
{
    const Run &r = Runs[run];
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetWindowExtendRate(RATE, -1.0);
    SetRunWhileInactive(1);
    ASSERT_EQ(SelectGraphicsApi(r.api), 0) << r.name;
    ASSERT_EQ(RequestScreenMode(W, H, 32, 60), 0) << r.name;
    ASSERT_EQ(InitLibraryLocked(), 0) << r.name;
    if (IsHardwareRendering() != r.hardware) {
        Faults[run] = "started on the wrong renderer";
    } else {
        SelectDrawTarget(SCREEN_BACK);
        const int sheet = LoadImageAsGraphW(sheetPath.c_str());
        int cells[4] = {};
        for (int i = 0; i < 4; ++i) cells[i] = DeriveGraphFromRect(16 * i, 0, 16, 16, sheet);
        if (sheet <= 0 || cells[0] <= 0) {
            Faults[run] = "the sheet did not load";
        } else {
            const int refused = DrawScene(sheet, cells);
            if (refused != 0) Faults[run] = std::to_string(refused) + " draws refused";
            Screens[run] = ReadBackScreen();
            if (SixteenBitRun()) Windows[run] = ReadWindow(sheet, cells, &Faults[run]);
        }
        for (int cell : cells)
            if (cell > 0) ReleaseGraph(cell);
        if (sheet > 0) ReleaseGraph(sheet);
    }
    EndLibraryLocked();
    ClearQuitRequested();
}

class SpriteSheetScreenTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::wstring path = WriteSheet();
        for (int run = 0; run < 2; ++run) DrawOn(run, path);
        DeleteFileW(path.c_str());
        SetSkipSound(0);
        SetSkipInput(0);
        SetWindowExtendRate(1.0, -1.0);
        SelectGraphicsApi(0);
    }
};

// Both back screens were read (what went wrong is reported by the first test).
bool HaveScreens() { return Screens[0].size() == size_t(W) * H && Screens[1].size() == Screens[0].size(); }

bool ChannelsWithin(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

bool Inside(const std::vector<RECT> &regions, int x, int y)
{
    for (const RECT &r : regions)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// The pixels of the regions whose channels differ by more than tolerance;
// the first few are reported.
int DifferingIn(const std::vector<RECT> &regions, int tolerance, const char *what)
{
    int differ = 0;
    for (const RECT &r : regions)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t a = Screens[0][size_t(y) * W + x], b = Screens[1][size_t(y) * W + x];
                if (ChannelsWithin(a, b, tolerance)) continue;
                if (++differ <= 5)
                    ADD_FAILURE() << what << " at " << x << "," << y << std::hex << ": software " << a
                                  << ", Direct3D 9 " << b;
            }
    return differ;
}

} // namespace

TEST_F(SpriteSheetScreenTest, BothRenderersShowTheScene)
{
    const HDC screen = GetDC(nullptr);
    const int desktopBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    if (SixteenBitRun()) {
        ASSERT_EQ(desktopBits, 16) << "this run needs the test session's 16-bit display (resource display16)";
    }
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Faults[run], "") << Runs[run].name;
        ASSERT_EQ(Screens[run].size(), size_t(W) * H) << Runs[run].name;
    }
    // The sheet's first cell, texel for texel where the software renderer
    // put it: the picture is the scene, not a blank screen.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Screens[0][size_t(8 + y) * W + 8 + x], AsCompared(SheetPixel(x, y))) << x << "," << y;
}

TEST_F(SpriteSheetScreenTest, CopiesAreAlikePixelForPixel)
{
    ASSERT_TRUE(HaveScreens()) << "the scene was not read back on both renderers";
    EXPECT_EQ(DifferingIn(SceneRegions().exact, 0, "copy"), 0);
}

TEST_F(SpriteSheetScreenTest, BlendedPixelsAreWithinOneLevel)
{
    ASSERT_TRUE(HaveScreens()) << "the scene was not read back on both renderers";
    EXPECT_EQ(DifferingIn(SceneRegions().blended, 1, "blend"), 0);
}

TEST_F(SpriteSheetScreenTest, TurnedAndStretchedCopiesLieWithinThePixelBand)
{
    ASSERT_TRUE(HaveScreens()) << "the scene was not read back on both renderers";
    // Only the banded regions: everything else is held tighter above.
    Picture a(size_t(W) * H, 0), b(size_t(W) * H, 0);
    for (const RECT &r : SceneRegions().banded)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                a[size_t(y) * W + x] = Screens[0][size_t(y) * W + x];
                b[size_t(y) * W + x] = Screens[1][size_t(y) * W + x];
            }
    std::vector<int> where;
    EXPECT_EQ(QnTest::PixelsOutsideTheBand(a, b, W, H, &where), 0);
    EXPECT_EQ(QnTest::PixelsOutsideTheBand(b, a, W, H, &where), 0);
    for (size_t i = 0; i < where.size() && i < 8; ++i)
        ADD_FAILURE() << "at " << where[i] % W << "," << where[i] / W << std::hex << ": software "
                      << a[size_t(where[i])] << ", Direct3D 9 " << b[size_t(where[i])];
}

TEST_F(SpriteSheetScreenTest, EverythingOutsideTheDrawsStaysBlack)
{
    ASSERT_TRUE(HaveScreens()) << "the scene was not read back on both renderers";
    const Regions &regions = SceneRegions();
    for (int run = 0; run < 2; ++run) {
        int lit = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (Inside(regions.exact, x, y) || Inside(regions.blended, x, y) || Inside(regions.banded, x, y) ||
                    Screens[run][size_t(y) * W + x] == 0)
                    continue;
                if (++lit <= 5) ADD_FAILURE() << Runs[run].name << " lit at " << x << "," << y;
            }
        EXPECT_EQ(lit, 0) << Runs[run].name;
    }
}

// The windows as GDI reads them on the 16-bit display, each against its own
// back screen (the screens are held to each other above). The software
// renderer shows each screen pixel as a 2 x 2 block of its colour.
// Direct3D 9 leaves the magnification to the swap chain's present, which
// Wine filters bilinearly: where the screen is flat about a pixel the window
// shows that pixel's colour, and elsewhere a mixture of the screen pixels
// about it; a blended colour may also come out one level apart, which the
// screen read and the present's own conversion round differently.
TEST_F(SpriteSheetScreenTest, TheWindowsShowTheScreensMagnifiedTwice)
{
    if (!SixteenBitRun()) GTEST_SKIP() << "GDI reads a Direct3D 9 window only on the 16-bit display";
    ASSERT_TRUE(HaveScreens()) << "the scene was not read back on both renderers";
    constexpr int WW = W * RATE;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Windows[run].size(), size_t(WW) * H * RATE) << Runs[run].name;
        const bool blocks = Runs[run].hardware == 0;
        int wrong = 0, compared = 0;
        for (int y = 0; y < H * RATE; ++y)
            for (int x = 0; x < WW; ++x) {
                const int sx = x / RATE, sy = y / RATE;
                const uint32_t want = Screens[run][size_t(sy) * W + sx], seen = Windows[run][size_t(y) * WW + x];
                // The colours of the screen pixels about this one, channel by
                // channel from lowest to highest.
                int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
                bool flat = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = std::clamp(sx + dx, 0, W - 1), ny = std::clamp(sy + dy, 0, H - 1);
                        const uint32_t c = Screens[run][size_t(ny) * W + nx];
                        flat = flat && c == want;
                        for (int k = 0; k < 3; ++k) {
                            low[k] = std::min(low[k], int(c >> (8 * k) & 0xFF));
                            high[k] = std::max(high[k], int(c >> (8 * k) & 0xFF));
                        }
                    }
                bool right = seen == want;
                if (flat) {
                    ++compared;
                    // The present takes a blended colour one level either way.
                    right = right || (!blocks && Inside(SceneRegions().blended, sx, sy) && ChannelsWithin(seen, want, 1));
                } else if (!blocks) {
                    right = true;
                    for (int k = 0; k < 3; ++k) {
                        const int c = int(seen >> (8 * k) & 0xFF);
                        right = right && c >= low[k] - 1 && c <= high[k] + 1;
                    }
                }
                if (!right && ++wrong <= 5)
                    ADD_FAILURE() << Runs[run].name << " window at " << x << "," << y << std::hex << ": " << seen
                                  << " for the screen's " << want;
            }
        EXPECT_EQ(wrong, 0) << Runs[run].name;
        // Most of the window is flat enough to be compared exactly.
        EXPECT_GT(compared, WW * H * RATE / 2) << Runs[run].name;
    }
}
