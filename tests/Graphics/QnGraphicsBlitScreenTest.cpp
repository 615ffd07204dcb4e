// The software blits' blend modes as the player sees them: the benchmark's
// keyed and alpha sprites, written as PNG files and loaded as graphs, drawn
// with PutGraph on a 320 x 240 16-bit screen in window mode under Xvfb, one
// row per blend mode, parameter and bright colour. The expected picture is
// the blit reference's, computed from each graph's own memory image over the
// screen as it was before that draw; the screen is checked in memory and
// then on the X screen, pixel for pixel.

#include "Software/QnMemImgBlitReference.h"
#include "QnBenchSprites.h"
#include "QnSoftwareScreen.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240, SPRITE = 64;
constexpr uint32_t KEY = 0xFF00FF;

// The sprite written as a PNG: with its alpha, or keyed (alpha below 128
// becomes the key colour, the rest opaque). The file's path.
std::string WriteSprite(bool keyed)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "qn-blit-" + (keyed ? "key-" : "alpha-") +
                             std::to_string(GetCurrentProcessId()) + ".png";
    const std::vector<uint32_t> words = QnBench::SpriteWords();
    BASEIMAGE image = {};
    EXPECT_EQ(keyed ? CreateRgb8BaseImage(SPRITE, SPRITE, &image) : CreateArgb8BaseImage(SPRITE, SPRITE, &image), 0);
    const int bytes = image.format.bytesPerPixel;
    for (int y = 0; y < SPRITE; ++y)
        for (int x = 0; x < SPRITE; ++x) {
            const uint32_t w = words[static_cast<size_t>(y) * SPRITE + x];
            const uint32_t v = !keyed ? w : (w >> 24) < 128 ? KEY : w & 0xFFFFFF;
            uint8_t *at = static_cast<uint8_t *>(image.pixels) + y * image.pitch + x * bytes;
            std::memcpy(at, &v, static_cast<size_t>(bytes));
        }
    EXPECT_EQ(SaveBaseImageAsPngA(path.c_str(), &image, -1), 0);
    DiscardBaseImage(&image);
    return path;
}

struct Row {
    int mode, param;
    uint32_t bright;   // 0xRRGGBB, 0xFFFFFF off
};

} // namespace

TEST(BlitScreen, BlendModeRowsOfPutGraphShowTheReferencePicture)
{
    ASSERT_TRUE(QnTest::StartSoftwareScreen(W, H, 16));
    ASSERT_EQ(GraphicsState.hardware, 0);
    ASSERT_EQ(SetTransparentColorKey(255, 0, 255), 0);
    int sprites[2] = {-1, -1};   // keyed, alpha
    for (int k = 0; k < 2; ++k) {
        const std::string path = WriteSprite(k == 0);
        sprites[k] = LoadImageAsGraph(path.c_str());
        DeleteFileA(path.c_str());
        ASSERT_GT(sprites[k], 0);
        ASSERT_NE(GetGraphMemImg(sprites[k]), nullptr);
    }
    ASSERT_TRUE(GetGraphMemImg(sprites[1])->store->alphaFlag) << "the alpha sprite keeps its alpha";

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    MEMIMG &screen = GraphicsState.screenImage;
    QnBench::FillBlitBackground(&screen);
    MEMIMG expected = {};
    ASSERT_EQ(SetupMemImg(&expected, W, H, -1, 0, screen.store->colorType, 0, 0, 0, nullptr), 0);
    for (int y = 0; y < H; ++y)
        std::memcpy(static_cast<uint8_t *>(expected.pixels) + y * expected.store->pitch,
                    static_cast<const uint8_t *>(screen.pixels) + y * screen.store->pitch, W * 2);

    // Alpha blending at half strength and with a red bright; the game's tints:
    // add and blend towards the inverted source at full strength, green or off.
    const Row rows[] = {
        {BLEND_ALPHA, 128, 0xFFFFFF}, {BLEND_ALPHA, 116, 0xFF0000}, {BLEND_ADD, 255, 0x00FF00},
        {BLEND_ADD, 255, 0xFFFFFF},   {BLEND_INVSRC, 255, 0x00FF00}, {BLEND_INVSRC, 255, 0xFFFFFF},
    };
    std::vector<uint16_t> background(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        std::memcpy(&background[static_cast<size_t>(y) * W],
                    static_cast<const uint8_t *>(expected.pixels) + y * expected.store->pitch, W * 2);
    int cell = 0;
    for (const Row &row : rows) {
        ASSERT_EQ(SelectBlendMode(row.mode, row.param), 0);
        ASSERT_EQ(SetBrightColor(row.bright >> 16 & 0xFF, row.bright >> 8 & 0xFF, row.bright & 0xFF), 0);
        for (const int sprite : sprites) {
            const int x = cell % 5 * SPRITE, y = cell / 5 * 80 + 8;
            QnTest::BlitReference::ReferenceBlit(&expected, GetGraphMemImg(sprite), x, y, 1, nullptr);
            EXPECT_EQ(PutGraph(x, y, sprite, 1), 0) << "mode " << row.mode << " cell " << cell;
            ++cell;
        }
    }
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(255, 255, 255);

    auto expectedPixel = [&](int x, int y) {
        uint16_t v;
        std::memcpy(&v, static_cast<const uint8_t *>(expected.pixels) + y * expected.store->pitch + x * 2, 2);
        return v;
    };
    int differing = 0;
    std::vector<int> changedInCell(12, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            differing += static_cast<uint32_t>(GetMemImgPixel(&screen, x, y)) != expectedPixel(x, y);
            const int c = (y - 8) / 80 * 5 + x / SPRITE;
            if (y >= 8 && (y - 8) % 80 < SPRITE && c < 12)
                changedInCell[static_cast<size_t>(c)] +=
                    expectedPixel(x, y) != background[static_cast<size_t>(y) * W + x];
        }
    EXPECT_EQ(differing, 0) << "the back screen differs from the reference";
    // Each sprite's disc (some 2,100 pixels) changes the picture.
    for (int c = 0; c < 12; ++c) EXPECT_GT(changedInCell[static_cast<size_t>(c)], 1500) << "cell " << c;

    QnTest::ExpectPresentedScreen(W, H, [&](int x, int y) { return QnTest::WidenedPixel(expectedPixel(x, y)); });
    ReleaseMemImg(&expected);
    QnTest::EndSoftwareScreen();
}
