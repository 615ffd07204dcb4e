// What the graph filter and blend tests share: a started 32-bit software
// screen, A8R8G8B8 graphs whose pixels (alpha included) the test makes and
// reads back as 0xAARRGGBB, rows of pixels put through one filter or blend
// call, and the recording Direct3D 9 back end with the shader pipeline on.
#pragma once

#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphPixels.h"
#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QnTest {

using Picture = std::vector<uint32_t>;   // 0xAARRGGBB row by row

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Distinct colours and alphas, alpha never 0 so nothing reads as empty.
inline uint32_t Pattern(int x, int y, int seed)
{
    const uint32_t a = 1 + uint32_t(x * 29 + y * 13 + seed * 7) % 255;
    const uint32_t r = uint32_t(x * 37 + seed * 11) & 0xFF, g = uint32_t(y * 53 + seed * 5) & 0xFF,
                   b = uint32_t(x * 17 + y * 71 + seed) & 0xFF;
    return Argb(a, r, g, b);
}

class FilterGraphs : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSoftwareScreen(64, 48, 32)); }
    static void TearDownTestSuite() { EndSoftwareScreen(); }
    void TearDown() override
    {
        for (int graph : graphs_) Quarn::ReleaseGraph(graph);
        graphs_.clear();
    }

    // A w x h graph holding the pixels given row by row.
    int MakeGraph(int w, int h, const Picture &pixels)
    {
        Quarn::BASEIMAGE image = {};
        EXPECT_EQ(Quarn::CreateArgb8BaseImage(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.pitch, &pixels[size_t(y) * w], size_t(w) * 4);
        const int graph = Quarn::MakeGraphFromBaseImage(&image);
        Quarn::FreeBaseImagePixels(&image);
        EXPECT_GE(graph, 0);
        if (graph >= 0) graphs_.push_back(graph);
        return graph;
    }
    int MakeGraph(int w, int h, int seed, uint32_t alphaOr = 0)
    {
        Picture pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.push_back(Pattern(x, y, seed) | alphaOr);
        return MakeGraph(w, h, pixels);
    }

    static Picture Pixels(int graph)
    {
        int w = 0, h = 0;
        Quarn::QueryGraphSize(graph, &w, &h);
        Picture p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.push_back(GraphPixel(graph, x, y));
        return p;
    }
    static int Width(int graph)
    {
        int w = 0, h = 0;
        Quarn::QueryGraphSize(graph, &w, &h);
        return w;
    }

    // The pixels as one row through ApplyGraphFilter(row, type, params...).
    template <class... P> Picture Filtered(const Picture &row, int type, P... params)
    {
        const int graph = MakeGraph(int(row.size()), 1, row);
        EXPECT_EQ(Quarn::ApplyGraphFilter(graph, type, params...), 0) << "filter type " << type;
        return Pixels(graph);
    }
    // Source and blend pixels side by side through ApplyGraphBlend.
    template <class... P> Picture Blended(const Picture &source, const Picture &blend, int ratio, int type, P... params)
    {
        const int s = MakeGraph(int(source.size()), 1, source), b = MakeGraph(int(blend.size()), 1, blend);
        EXPECT_EQ(Quarn::ApplyGraphBlend(s, b, ratio, type, params...), 0) << "blend type " << type;
        return Pixels(s);
    }

    std::vector<int> graphs_;
};

// The recording Direct3D 9 back end active with the shader pipeline on; the
// call record and parameter block are copied inside G_Hw_FilterBegin, while
// the call still owns them.
class FilterShaderPath : public FilterGraphs {
protected:
    void SetUp() override
    {
        backEnds_ = std::make_unique<ScopedRecordingBackEnds>(true, false);
        Quarn::GraphicsPlatformState.backEnd = Quarn::GRAPHICS_BACKEND_D3D9;
        savedShaders_ = Quarn::GraphicsState.shaderPipeline;
        Quarn::GraphicsState.shaderPipeline = 1;
        RecordingState().effects[{1, "FilterBegin"}] = [this] {
            const HwCall &call = RecordingState().calls.back();
            record_ = *reinterpret_cast<const Quarn::FilterCallRecord *>(static_cast<uintptr_t>(call.args[0]));
            block_ = *reinterpret_cast<const Quarn::GraphFilterParamBlock *>(static_cast<uintptr_t>(call.args[1]));
            ++begins_;
        };
    }
    void TearDown() override
    {
        Quarn::GraphicsState.shaderPipeline = savedShaders_;
        backEnds_.reset();
        FilterGraphs::TearDown();
    }
    static std::vector<std::string> FilterOps()
    {
        std::vector<std::string> ops;
        for (const HwCall &call : RecordingState().calls)
            if (call.op.rfind("Filter", 0) == 0 || call.op.rfind("Blend", 0) == 0) ops.push_back(call.op);
        return ops;
    }
    static const HwCall *Find(const char *op)
    {
        for (const HwCall &call : RecordingState().calls)
            if (call.op == op) return &call;
        return nullptr;
    }
    static int Count(const char *op)
    {
        int n = 0;
        for (const HwCall &call : RecordingState().calls) n += call.op == op;
        return n;
    }
    std::unique_ptr<ScopedRecordingBackEnds> backEnds_;
    int32_t savedShaders_ = 0;
    Quarn::FilterCallRecord record_ = {};
    Quarn::GraphFilterParamBlock block_ = {};
    int begins_ = 0;
};

} // namespace QnTest
