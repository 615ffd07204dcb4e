// The game's road through the real window: a PNG sprite sheet written by the
// test, loaded whole and divided, drawn in software with PutGraph,
// PutGraphRect and PutGraphStretched onto the back screen, flipped into the
// window magnified twice, and the X screen compared pixel for pixel with the
// picture the test expects.

#include "QnScreenshot.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The sheet: two 32 x 32 cells side by side, each pixel opaque or fully
// transparent, colours whose low bits the 16-bit screen drops.
uint32_t SheetPixel(int x, int y)
{
    const int cell = x / 32, i = x % 32;
    if ((i * 3 + y * 5) % 11 == 0) return 0x00FFFFFFu;   // transparent
    const uint32_t r = cell == 0 ? 7 + i * 8 : 255 - i * 7;
    const uint32_t g = cell == 0 ? 3 + y * 8 : 100 + y * 4;
    const uint32_t b = cell == 0 ? 201u : static_cast<uint32_t>(i * y) & 0xFF;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

bool Opaque(int x, int y) { return SheetPixel(x, y) >> 24 != 0; }
uint16_t SheetPixel565(int x, int y)
{
    const uint32_t p = SheetPixel(x, y);
    return Rgb565(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
}

} // namespace

TEST(DrawGraphScreen, ASpriteSheetDrawnInSoftwareShowsInTheWindow)
{
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string path = std::string(folder) + "qn-sheet-" + std::to_string(GetCurrentProcessId()) + ".png";
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(64, 32, &image), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = SheetPixel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.pitch + x * 4, &p, 4);
        }
    ASSERT_EQ(SaveBaseImageAsPngA(path.c_str(), &image, -1), 0);
    DiscardBaseImage(&image);

    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetWindowExtendRate(2.0, -1.0);
    ASSERT_EQ(RequestScreenMode(W, H, 16, 60), 0);
    ASSERT_EQ(SelectGraphicsApi(0), 0);
    ASSERT_EQ(EnableVSyncWait(0), 0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(GraphicsState.hardware, 0);

    const int sheet = LoadImageAsGraph(path.c_str());
    int cells[2] = {-1, -1};
    ASSERT_GT(sheet, 0);
    ASSERT_EQ(LoadImageAsDividedGraphs(path.c_str(), 2, 2, 1, 32, 32, cells), 0);
    DeleteFileA(path.c_str());

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(SetScreenClearColor(41, 62, 93), 0);
    ASSERT_EQ(ClearDrawScreen(), 0);
    EXPECT_EQ(PutGraph(10, 10, cells[0], 1), 0);
    EXPECT_EQ(PutGraphRect(100, 10, 32, 0, 32, 32, sheet, 1, 1), 0);
    EXPECT_EQ(PutGraphStretched(200, 10, 136, 74, cells[0], 1), 0);
    EXPECT_EQ(PutGraph(-10, 200, cells[0], 1), 0);
    EXPECT_EQ(PresentScreenDirect(), 0);
    QnTest::PumpWindowFor(80);

    // The picture the four draws should leave on the 16-bit screen.
    std::vector<uint16_t> expected(W * H, Rgb565(41, 62, 93));
    auto paint = [&](int x, int y, int sx, int sy) {
        if (x >= 0 && x < W && y >= 0 && y < H && Opaque(sx, sy))
            expected[static_cast<size_t>(y) * W + x] = SheetPixel565(sx, sy);
    };
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) {
            paint(10 + i, 10 + j, i, j);
            paint(100 + i, 10 + j, 32 + 31 - i, j);   // cell 1 turned
            paint(-10 + i, 200 + j, i, j);
        }
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) paint(136 + i, 10 + j, 31 - i / 2, j / 2);   // mirrored and doubled

    const std::string differences = QnTest::CompareClientArea(GetMainHwnd(), 2 * W, 2 * H, [&](int x, int y) {
        return QnTest::WidenedPixel(expected[static_cast<size_t>(y / 2) * W + x / 2]);
    });
    EXPECT_TRUE(differences.empty()) << differences;

    EndLibraryLocked();
    SetWindowExtendRate(1.0, -1.0);
    SetSkipSound(0);
    SetSkipInput(0);
}
