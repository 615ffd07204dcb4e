// What a person sees on each renderer: scenes drawn through the public
// functions at 320 x 240 with the library started on the software
// renderer, on Direct3D 9 and on Direct3D 11 in turn, each picture read
// back through the front end's screen copy, then compared renderer against
// renderer. Unblended pixels of a scene's exact regions are equal; blended
// pixels may differ by one per channel (the devices round where the
// software renderer floors); curved outlines may lie one pixel apart
// (a rasteriser's line rule against the software walk). The filter scenes
// are held to the filters' own rounding instead: each device's picture
// within 2 a channel of the software renderer's at every pixel. A new scene
// is one more row of the scene table; a scene of what the software renderer
// has no path for is held to the devices only.

#include "QnLogCapture.h"
#include "QnQuadScene.h"
#include "QnShapeScene.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = QnTest::SHAPE_SCENE_WIDTH, H = QnTest::SHAPE_SCENE_HEIGHT;

// A scene: how to draw it on a cleared black screen, the regions every
// renderer must draw exactly alike (none: everything within the band),
// whether every pixel must stay within one per channel of the same pixel
// of the other picture, and whether only the hardware renderers have its
// path (the software renderer has no mask graphs); or, where
// filterTolerance is above 0, how far each device's channels may lie from
// the software renderer's at any pixel.
struct Scene {
    const char *name;
    void (*draw)();
    std::vector<RECT> (*exact)();
    bool samePixelWithinOne = false;
    bool hardwareOnly = false;
    int filterTolerance = 0;
};
std::vector<RECT> WholeScene() { return {RECT{0, 0, W, H}}; }
const Scene Scenes[] = {
    {"shapes", QnTest::DrawShapeScene, QnTest::ShapeSceneExactRegions},
    {"blended shapes", QnTest::DrawBlendedShapeScene, nullptr},
    {"mask", QnTest::DrawMaskScene, WholeScene},
    {"mask graph", QnTest::DrawMaskGraphScene, nullptr, true, true},
    {"colour filters and blends", QnTest::DrawFilterScene0, nullptr, false, false, 2},
    {"blurs, hue filters and channel mixes", QnTest::DrawFilterScene1, nullptr, false, false, 2},
    {"graph quadrilaterals", QnTest::DrawQuadScene, nullptr},
    {"grid, vertex arrays and billboards", QnTest::DrawDeviceQuadScene, nullptr, false, true},
};

struct Renderer {
    const char *name;
    int api;       // SelectGraphicsApi
    int kinds[2];  // the G_Hw_GetApiKind answers that mean it started
};
const Renderer Renderers[] = {
    {"software", 0, {GRAPHICS_API_KIND_NONE, GRAPHICS_API_KIND_NONE}},
    {"Direct3D 9", 2, {GRAPHICS_API_KIND_D3D9, GRAPHICS_API_KIND_D3D9EX}},
    {"Direct3D 11", 3, {GRAPHICS_API_KIND_D3D11, GRAPHICS_API_KIND_D3D11}},
};

// Whether the renderer is held to the scene.
bool Draws(const Renderer &r, const Scene &s) { return !s.hardwareOnly || r.api != 0; }

using Picture = std::vector<uint32_t>;   // 0xRRGGBB, row by row
// Pictures[renderer][scene]; empty when the renderer did not start.
std::map<std::string, std::map<std::string, Picture>> Pictures;

std::string WideToUtf8(const std::wstring &text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                        nullptr);
    return utf8;
}

Picture ReadScreen()
{
    Picture picture;
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(W, H, &image) != 0) return picture;
    if (CopyScreenRectToBaseImage(0, 0, W, H, &image) == 0)
        for (int y = 0; y < H; ++y) {
            const auto *row = static_cast<const uint8_t *>(image.pixels) + static_cast<size_t>(y) * image.pitch;
            for (int x = 0; x < W; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                picture.push_back(pixel & 0xFFFFFF);
            }
        }
    FreeBaseImagePixels(&image);
    return picture;
}

// Starts the library on the renderer, draws every scene and keeps its picture.
void DrawOn(const Renderer &r)
{
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SetWindowExtendRate(1.0, -1.0);
    ASSERT_EQ(SelectGraphicsApi(r.api), 0) << r.name;
    ASSERT_EQ(RequestScreenMode(W, H, 32, 60), 0) << r.name;
    QnTest::LogCapture log;
    ASSERT_EQ(InitLibraryLocked(), 0) << r.name;
    const int kind = G_Hw_GetApiKind();
    if (kind == r.kinds[0] || kind == r.kinds[1]) {
        SelectDrawTarget(SCREEN_BACK);
        for (const Scene &scene : Scenes) {
            if (!Draws(r, scene)) continue;
            SelectBlendMode(BLEND_NONE, 255);
            SetBrightColor(255, 255, 255);
            FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0));
            scene.draw();
            Pictures[r.name][scene.name] = ReadScreen();
        }
    } else {
        std::wstring text;
        for (const std::wstring &entry : log.entries()) text += entry;
        ADD_FAILURE() << r.name << " did not start: api kind " << kind << "\n" << WideToUtf8(text);
    }
    EndLibraryLocked();
    ClearQuitRequested();
}

class RendererAgreementTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const Renderer &r : Renderers) DrawOn(r);
        SetSkipSound(0);
        SetSkipInput(0);
        SelectGraphicsApi(3);
    }
};

// Pixels of the exact regions that differ, the first few reported.
int DifferingInRegions(const Picture &a, const Picture &b, const std::vector<RECT> &regions, const std::string &what)
{
    int differ = 0;
    for (const RECT &r : regions)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const size_t at = static_cast<size_t>(y) * W + x;
                if (a[at] == b[at]) continue;
                if (++differ <= 5)
                    ADD_FAILURE() << what << " at " << x << "," << y << std::hex << ": " << a[at] << " against "
                                  << b[at];
            }
    return differ;
}

} // namespace

TEST_F(RendererAgreementTest, EveryRendererDrewEveryScene)
{
    for (const Renderer &r : Renderers)
        for (const Scene &s : Scenes) {
            if (!Draws(r, s)) continue;
            const Picture &p = Pictures[r.name][s.name];
            ASSERT_EQ(p.size(), static_cast<size_t>(W * H)) << r.name << ", " << s.name;
            // Not blank: the scene is there to compare.
            int lit = 0;
            for (uint32_t pixel : p) lit += pixel != 0;
            EXPECT_GT(lit, 2000) << r.name << ", " << s.name;
        }
}

TEST_F(RendererAgreementTest, ScenesLookTheSameOnEveryRenderer)
{
    const std::pair<const Renderer *, const Renderer *> pairs[] = {
        {&Renderers[0], &Renderers[1]}, {&Renderers[0], &Renderers[2]}, {&Renderers[1], &Renderers[2]}};
    for (const auto &[first, second] : pairs)
        for (const Scene &s : Scenes) {
            if (!Draws(*first, s) || !Draws(*second, s)) continue;
            if (s.filterTolerance > 0) continue;   // compared below
            const Picture &a = Pictures[first->name][s.name], &b = Pictures[second->name][s.name];
            if (a.size() != static_cast<size_t>(W * H) || b.size() != a.size()) continue;   // reported above
            const std::string what = std::string(s.name) + ", " + first->name + " against " + second->name;
            if (s.exact != nullptr) {
                EXPECT_EQ(DifferingInRegions(a, b, s.exact(), what), 0) << what;
            }
            if (s.samePixelWithinOne) {
                int differ = 0;
                for (size_t i = 0; i < a.size(); ++i)
                    if (!QnTest::WithinOnePerChannel(a[i], b[i]) && ++differ <= 5)
                        ADD_FAILURE() << what << " at " << i % W << "," << i / W << std::hex << ": " << a[i]
                                      << " against " << b[i];
                EXPECT_EQ(differ, 0) << what;
            }
            std::vector<int> where;
            EXPECT_EQ(QnTest::PixelsOutsideTheBand(a, b, W, H, &where), 0) << what;
            EXPECT_EQ(QnTest::PixelsOutsideTheBand(b, a, W, H, &where), 0) << what;
            for (size_t i = 0; i < where.size() && i < 8; ++i)
                ADD_FAILURE() << what << " at " << where[i] % W << "," << where[i] / W << std::hex << ": "
                              << a[static_cast<size_t>(where[i])] << " against " << b[static_cast<size_t>(where[i])];
        }
}

TEST_F(RendererAgreementTest, FilterScenesLookOnEachDeviceAsOnTheSoftwareRenderer)
{
    for (const Renderer *device : {&Renderers[1], &Renderers[2]})
        for (const Scene &s : Scenes) {
            if (s.filterTolerance == 0) continue;
            const Picture &soft = Pictures[Renderers[0].name][s.name], &hard = Pictures[device->name][s.name];
            if (soft.size() != static_cast<size_t>(W * H) || hard.size() != soft.size()) continue;   // reported above
            int differ = 0;
            for (size_t i = 0; i < soft.size(); ++i) {
                bool close = true;
                for (int shift = 0; shift < 24; shift += 8)
                    close = close && std::abs(static_cast<int>(soft[i] >> shift & 0xFF) -
                                              static_cast<int>(hard[i] >> shift & 0xFF)) <= s.filterTolerance;
                if (close) continue;
                if (++differ <= 5)
                    ADD_FAILURE() << s.name << ", " << device->name << " at " << i % W << "," << i / W << std::hex
                                  << ": " << hard[i] << " against the software renderer's " << soft[i];
            }
            EXPECT_EQ(differ, 0) << s.name << ", " << device->name;
        }
}
