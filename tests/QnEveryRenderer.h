// The renderers a suite runs on, for the suites that hold one behaviour to
// every renderer (Filter/QnGraphFilterRenderersTest.cpp,
// Graphics/QnGraphRenderersTest.cpp): the software renderer, Direct3D 9
// and Direct3D 11, each started through the public device choice, a
// tolerance row per renderer, and the typed fixture that starts the library
// on the suite's renderer in a 320 x 240 window for the suite's length and,
// after a Direct3D 11 shut-down, checks that no device object is left alive;
// and the screen's pixels as every renderer reads them back.
#pragma once

#include "QnLogCapture.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QnTest {

// The device choice that starts each renderer, the kinds of device it may
// bring, and its row in the tolerance tables.
struct SoftwareRenderer {
    static constexpr int API = Quarn::GRAPHICS_API_SOFTWARE;
    static constexpr int KINDS[2] = {Quarn::GRAPHICS_API_KIND_NONE, Quarn::GRAPHICS_API_KIND_NONE};
    static constexpr int ROW = 0;
};
struct Direct3D9Renderer {
    static constexpr int API = Quarn::GRAPHICS_API_D3D9_EXTENDED;
    static constexpr int KINDS[2] = {Quarn::GRAPHICS_API_KIND_D3D9, Quarn::GRAPHICS_API_KIND_D3D9EX};
    static constexpr int ROW = 1;
};
struct Direct3D11Renderer {
    static constexpr int API = Quarn::GRAPHICS_API_ANY;
    static constexpr int KINDS[2] = {Quarn::GRAPHICS_API_KIND_D3D11, Quarn::GRAPHICS_API_KIND_D3D11};
    static constexpr int ROW = 2;
};
constexpr const char *RENDERER_NAMES[3] = {"Software", "Direct3D9", "Direct3D11"};

// A tolerance (or any value) per renderer: software, Direct3D 9, Direct3D 11.
struct Tolerance {
    int byRenderer[3];
};

template <class Renderer> class LibraryOnEveryRenderer : public testing::Test {
protected:
    static std::unique_ptr<LogCapture> &SuiteLog()
    {
        static std::unique_ptr<LogCapture> log;
        return log;
    }
    static void SetUpTestSuite()
    {
        SuiteLog() = std::make_unique<LogCapture>();
        Quarn::SetSkipSound(1);
        Quarn::SetSkipInput(1);
        Quarn::ChangeWindowMode(1);
        ASSERT_EQ(Quarn::SelectGraphicsApi(Renderer::API), 0);
        ASSERT_EQ(Quarn::RequestScreenMode(320, 240, 32, 0), 0);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
    }
    static void TearDownTestSuite()
    {
        Quarn::EndLibraryLocked();
        if (Renderer::ROW == Direct3D11Renderer::ROW) {
            std::wstring total;
            for (const std::wstring &entry : SuiteLog()->entries())
                if (entry.find(L"Direct3D11 のオブジェクト合計数") != std::wstring::npos) total = entry;
            EXPECT_EQ(total, L"Direct3D11 のオブジェクト合計数 : 0\n") << "objects left alive";
        }
        Quarn::SelectGraphicsApi(Quarn::GRAPHICS_API_SOFTWARE);
        Quarn::ClearQuitRequested();
        SuiteLog().reset();
    }
    void SetUp() override
    {
        const int kind = Quarn::G_Hw_GetApiKind();
        ASSERT_TRUE(kind == Renderer::KINDS[0] || kind == Renderer::KINDS[1])
            << RENDERER_NAMES[Renderer::ROW] << " did not start: api kind " << kind;
        if (Hardware()) {
            ASSERT_EQ(Quarn::GraphicsState.shaderPipeline, 1);
        }
        ASSERT_EQ(Quarn::SelectDrawTarget(Quarn::SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        for (const int graph : graphs_) Quarn::ReleaseGraph(graph);
        if (Hardware()) Quarn::GraphicsState.shaderPipeline = 1;
    }

    static bool Hardware() { return Renderer::ROW != SoftwareRenderer::ROW; }
    static int ToleranceOf(const Tolerance &t) { return t.byRenderer[Renderer::ROW]; }
    // The graph, released at the end of the test.
    int Keep(int graph)
    {
        graphs_.push_back(graph);
        return graph;
    }

    std::vector<int> graphs_;
};

// The screen's pixels in the rectangle as 0xXXRRGGBB, row by row.
inline std::vector<uint32_t> ScreenPixels(int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    Quarn::BASEIMAGE image = {};
    if (Quarn::CreateXrgb8BaseImage(width, height, &image) != 0) return pixels;
    if (Quarn::CopyScreenRectToBaseImage(x, y, x + width, y + height, &image) == 0)
        for (int row = 0; row < image.height; ++row)
            for (int column = 0; column < image.width; ++column) {
                uint32_t pixel;
                std::memcpy(&pixel, static_cast<const uint8_t *>(image.pixels) + size_t(image.pitch) * row + column * 4,
                            4);
                pixels.push_back(pixel);
            }
    Quarn::FreeBaseImagePixels(&image);
    return pixels;
}

struct RendererName {
    template <class Renderer> static std::string GetName(int) { return RENDERER_NAMES[Renderer::ROW]; }
};
using EveryRenderer = testing::Types<SoftwareRenderer, Direct3D9Renderer, Direct3D11Renderer>;

} // namespace QnTest
