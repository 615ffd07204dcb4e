// What a person sees on each renderer: scenes drawn through the public
// functions at 320 x 240 with the library started on the software
// renderer, on Direct3D 9 and on Direct3D 11 in turn, each picture read
// back through the front end's screen copy, then compared renderer against
// renderer. Unblended pixels of a scene's exact regions are equal; blended
// pixels may differ by one per channel (the devices round where the
// software renderer floors); curved outlines may lie one pixel apart
// (a rasteriser's line rule against the software walk). The filter scenes
// are held to the filters' own rounding instead: each device's picture
// within 2 a channel of the software renderer's at every pixel, and so is
// the text scene (coloured, edged, white and tinted text). A new scene
// is one more row of the scene table; a scene of what the software renderer
// has no path for is held to the devices only. After the scenes each
// renderer recreates its device and, once more, changes the screen mode to
// another size and back with the handles kept, and draws every scene again:
// each picture must be the one it drew before (fonts and graphs made before
// the reset included).
// Beside the pictures: the pixel-centre flag each renderer reports, and
// the premultiplied blend modes' pixels against their blend rows.

#include "QnLogCapture.h"
#include "QnQuadScene.h"
#include "QnShapeScene.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Fonts made once per start, so that the scenes drawn after a reset use
// fonts whose glyph caches the reset had to give back.
struct SceneFontsRecord {
    int plain = -1;
    int edged = -1;
};
SceneFontsRecord SceneFonts;

// Yellow text, plain and with a blue edge, white text, and both again under
// a bright colour, on a grey ground: every pixel is ground, text or edge.
void DrawTextScene()
{
    const uint32_t yellow = PackScreenColor(255, 255, 0), blue = PackScreenColor(0, 0, 255),
                   white = PackScreenColor(255, 255, 255);
    DrawRectangle(0, 0, W, H, PackScreenColor(96, 96, 96), 1);
    DrawFontTextW(8, 8, L"Yellow 0123", yellow, SceneFonts.plain);
    DrawFontTextW(8, 40, L"Edged 4567", yellow, SceneFonts.edged, blue);
    DrawFontTextW(8, 72, L"White 89AB", white, SceneFonts.plain);
    DrawFontTextW(8, 104, L"White edge", white, SceneFonts.edged, white);
    SetBrightColor(255, 128, 64);
    DrawFontTextW(8, 136, L"Tinted CDEF", white, SceneFonts.plain);
    DrawFontTextW(8, 168, L"Tinted edge", yellow, SceneFonts.edged, blue);
    SetBrightColor(255, 255, 255);
}

// The premultiplied modes: a graph of one premultiplied texel drawn in a
// cell per blend id 17-22 over a coloured ground, at parameter 255 (top
// row) and 128 (bottom row).
constexpr uint32_t PREMULTIPLIED_TEXEL = 0xA2785028u;   // alpha 162, colour (120, 80, 40)
constexpr uint32_t PREMULTIPLIED_GROUND = 0x6496C8u;    // (100, 150, 200)
constexpr int PREMULTIPLIED_CELL = 40;
POINT PremultipliedCell(int id, int row) { return {10 + (id - 17) * 50, 20 + row * 60}; }

void DrawPremultipliedScene()
{
    DrawRectangle(0, 0, W, H, PackScreenColor(100, 150, 200), 1);
    BASEIMAGE image = {};
    if (CreateArgb8BaseImage(PREMULTIPLIED_CELL, PREMULTIPLIED_CELL, &image) != 0) return;
    for (int y = 0; y < PREMULTIPLIED_CELL; ++y)
        for (int x = 0; x < PREMULTIPLIED_CELL; ++x)
            std::memcpy(static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(image.pitch) * y + 4 * x,
                        &PREMULTIPLIED_TEXEL, 4);
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    for (int row = 0; row < 2; ++row)
        for (int id = 17; id <= 22; ++id) {
            SelectBlendMode(id, row == 0 ? 255 : 128);
            const POINT at = PremultipliedCell(id, row);
            PutGraph(at.x, at.y, graph, 1);
        }
    SelectBlendMode(BLEND_NONE, 255);
    QnTest::ReleaseSceneGraphs({graph});
}

const Scene Scenes[] = {
    {"shapes", QnTest::DrawShapeScene, QnTest::ShapeSceneExactRegions},
    {"blended shapes", QnTest::DrawBlendedShapeScene, nullptr},
    {"mask", QnTest::DrawMaskScene, WholeScene},
    {"mask graph", QnTest::DrawMaskGraphScene, nullptr, true, true},
    {"colour filters and blends", QnTest::DrawFilterScene0, nullptr, false, false, 2},
    {"blurs, hue filters and channel mixes", QnTest::DrawFilterScene1, nullptr, false, false, 2},
    {"graph quadrilaterals", QnTest::DrawQuadScene, nullptr},
    {"grid, vertex arrays and billboards", QnTest::DrawDeviceQuadScene, nullptr, false, true},
    {"text", DrawTextScene, nullptr, false, false, 2},
    {"premultiplied blends", DrawPremultipliedScene, nullptr, true, true},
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
// Pictures[renderer][scene]; empty when the renderer did not start. The
// same after a device re-creation and after a mode change that keeps the
// handles.
std::map<std::string, std::map<std::string, Picture>> Pictures, PicturesAfterRestore, PicturesAfterModeChange;
// GetPixelCentreMode on each renderer, and on the software renderer once
// more when a device ran before it.
std::map<std::string, int> PixelCentreModes;
int PixelCentreModeOfALaterSoftwareStart = -1;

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
        PixelCentreModes[r.name] = GetPixelCentreMode();
        SceneFonts.plain = CreateFontToHandleW(L"DejaVu Sans Mono", 16, 2, FONT_TYPE_PLAIN);
        SceneFonts.edged = CreateFontToHandleW(L"DejaVu Sans Mono", 16, 2, FONT_TYPE_PLAIN_EDGE, -1, 2);
        const auto drawAll = [&r](std::map<std::string, std::map<std::string, Picture>> &into) {
            SelectDrawTarget(SCREEN_BACK);
            for (const Scene &scene : Scenes) {
                if (!Draws(r, scene)) continue;
                SelectBlendMode(BLEND_NONE, 255);
                SetBrightColor(255, 255, 255);
                FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0));
                scene.draw();
                into[r.name][scene.name] = ReadScreen();
            }
        };
        drawAll(Pictures);
        EXPECT_EQ(RecreateScreenDevice(), 0) << r.name;
        drawAll(PicturesAfterRestore);
        // Through another size and back, so that the pictures compare.
        SetScreenModeChangeOption(0);
        EXPECT_EQ(ChangeScreenMode(400, 300, 32, 0, 60), 0) << r.name;
        EXPECT_EQ(ChangeScreenMode(W, H, 32, 0, 60), 0) << r.name;
        drawAll(PicturesAfterModeChange);
        SetScreenModeChangeOption(1);
        DeleteFontHandle(SceneFonts.plain);
        DeleteFontHandle(SceneFonts.edged);
        SceneFonts = {};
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
        // A software start after the devices: the flag is the software renderer's again.
        if (RequestScreenMode(W, H, 32, 60) == 0 && SelectGraphicsApi(0) == 0 && InitLibraryLocked() == 0)
            PixelCentreModeOfALaterSoftwareStart = GetPixelCentreMode();
        EndLibraryLocked();
        ClearQuitRequested();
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

TEST_F(RendererAgreementTest, EveryResetDrawsEverySceneAsBefore)
{
    for (const Renderer &r : Renderers)
        for (auto *after : {&PicturesAfterRestore, &PicturesAfterModeChange})
            for (const Scene &s : Scenes) {
                if (!Draws(r, s)) continue;
                const char *reset = after == &PicturesAfterRestore ? "device re-creation" : "mode change";
                const Picture &before = Pictures[r.name][s.name], &again = (*after)[r.name][s.name];
                if (before.size() != static_cast<size_t>(W * H)) continue;   // reported above
                ASSERT_EQ(again.size(), before.size()) << r.name << ", " << s.name << ", after the " << reset;
                int differ = 0;
                for (size_t i = 0; i < before.size(); ++i)
                    if (before[i] != again[i] && ++differ <= 5)
                        ADD_FAILURE() << r.name << ", " << s.name << ", after the " << reset << " at " << i % W
                                      << "," << i / W << std::hex << ": " << again[i] << " where it drew "
                                      << before[i];
                EXPECT_EQ(differ, 0) << r.name << ", " << s.name << ", after the " << reset;
            }
}

TEST_F(RendererAgreementTest, PixelCentreFlagIsOneOnDirect3D11Only)
{
    EXPECT_EQ(PixelCentreModes[Renderers[0].name], 0);
    EXPECT_EQ(PixelCentreModes[Renderers[1].name], 0);
    EXPECT_EQ(PixelCentreModes[Renderers[2].name], 1);
    EXPECT_EQ(PixelCentreModeOfALaterSoftwareStart, 0);
}

// Each premultiplied mode's pixel against its row of the blend tables: the
// texel's colour c (already weighed by its alpha a) shaded by the mode's
// kind and scaled by the parameter p, then added to, or taken from, the
// ground d weighed by (1 - a p) or 1.
TEST_F(RendererAgreementTest, PremultipliedBlendsFollowTheirBlendRows)
{
    const auto channel = [](uint32_t value, int shift) { return static_cast<double>(value >> shift & 0xFF); };
    for (const Renderer *device : {&Renderers[1], &Renderers[2]}) {
        const Picture &p = Pictures[device->name]["premultiplied blends"];
        if (p.size() != static_cast<size_t>(W * H)) continue;   // reported above
        for (int row = 0; row < 2; ++row)
            for (int id = 17; id <= 22; ++id) {
                const double param = row == 0 ? 1.0 : 128.0 / 255.0;
                const double a = channel(PREMULTIPLIED_TEXEL, 24) / 255.0 * param;
                const POINT at = PremultipliedCell(id, row);
                const uint32_t got = p[static_cast<size_t>(at.y + PREMULTIPLIED_CELL / 2) * W + at.x +
                                       PREMULTIPLIED_CELL / 2];
                for (int shift = 0; shift < 24; shift += 8) {
                    const double c = channel(PREMULTIPLIED_TEXEL, shift), d = channel(PREMULTIPLIED_GROUND, shift);
                    const double shaded = id <= 19 ? c : id == 20 ? 255.0 - c : std::min(4.0 * c, 255.0);
                    const double s = shaded * param;
                    const double expected = id == 18 || id == 22 ? std::min(s + d, 255.0)
                                            : id == 19          ? std::max(d - s, 0.0)
                                                                : std::min(s + d * (1.0 - a), 255.0);
                    EXPECT_NEAR(channel(got, shift), expected, 2.0)
                        << device->name << ", blend id " << id << ", parameter " << (row == 0 ? 255 : 128)
                        << ", channel shift " << shift;
                }
            }
    }
}
