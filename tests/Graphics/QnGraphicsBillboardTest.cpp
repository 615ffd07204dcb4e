// Graphs in the 3D scene inside the library started in software, with a
// 640 x 480 target under the default (pixel) camera. The hardware rows plug
// the recording back end in as Direct3D 9 and 11 and read the projected
// corners, texture coordinates and colour of the six vertices, the
// billboards' arguments, the user-shader billboard's vertices and the mask
// rectangles; the software rows check that nothing draws and that bad graphs
// are refused. The pixel width of billboards is checked on both.

#include "QnGraphicsPatternScreen.h"
#include "QnGraphicsRecordedCalls.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// A 64 x 32 graph and a 640 x 480 target with the default camera; the
// graphics state's 3D groups and target are put back afterwards.
class Billboard : public testing::Test {
protected:
    void SetUp() override
    {
        SetNewGraphColorDepth(16);
        graph_ = QnTest::MakePatternGraph(64, 32);
        ASSERT_GT(graph_, 0);
        GraphicsStateRecord &g = GraphicsState;
        savedTransforms_ = g.transforms;
        savedCamera_ = g.cameraState;
        savedPose_ = g.cameraPose;
        savedArea_ = g.drawArea;
        std::memcpy(savedAreaF_, g.drawAreaF, sizeof savedAreaF_);
        savedSize_[0] = g.targetWidth;
        savedSize_[1] = g.targetHeight;
        g.targetWidth = 640;
        g.targetHeight = 480;
        g.drawArea = {0, 0, 640, 480};
        const float area[4] = {0, 0, 640, 480};
        std::memcpy(g.drawAreaF, area, sizeof area);
        ResetTransformCameraDefaults();
        ResetCameraForDrawTarget(-2);
    }
    void TearDown() override
    {
        GraphicsStateRecord &g = GraphicsState;
        MaskScreenState.maskActive = 0;
        g.blendGraph = -1;
        g.blendGraphPosMode = 0;
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        g.transforms = savedTransforms_;
        g.cameraState = savedCamera_;
        g.cameraPose = savedPose_;
        g.drawArea = savedArea_;
        std::memcpy(g.drawAreaF, savedAreaF_, sizeof savedAreaF_);
        g.targetWidth = savedSize_[0];
        g.targetHeight = savedSize_[1];
        BindUserTexture(0, -1);
        ReleaseAllGraphs(0);
    }

    int graph_ = -1;
    TransformsRecord savedTransforms_;
    CameraStateRecord savedCamera_;
    CameraPoseRecord savedPose_;
    RECT savedArea_;
    float savedAreaF_[4];
    int savedSize_[2];
};

class BillboardHardware : public Billboard, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        Billboard::SetUp();
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        // The first draw piece of a graph alone in a 128 x 64 texture.
        textured_ = std::make_unique<QnTest::PretendTexturedGraph>(graph_, 128, 64);
        record_ = textured_->record();
        const float corners[4][4] = {{0, 0, 0, 0}, {64, 0, 0.5f, 0}, {0, 32, 0, 0.5f}, {64, 32, 0.5f, 0.5f}};
        std::memcpy(record_->drawList.pieces[0].vertices, corners, sizeof corners);
        QnTest::RecordingState().effects[{GetParam(), "DrawGraphVertices2D"}] = [this] { Capture<VTX2D_TEX>(&flat_); };
        QnTest::RecordingState().effects[{GetParam(), "DrawVerticesUserShader3D"}] = [this] {
            Capture<VTX3D_SHADER>(&shader_);
        };
        QnTest::RecordingState().calls.clear();
    }
    void TearDown() override
    {
        textured_.reset();
        device_.reset();
        Billboard::TearDown();
    }
    template <class V> static void Capture(std::vector<V> *into)
    {
        const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
        const V *v = reinterpret_cast<const V *>(static_cast<uintptr_t>(call.args[0]));
        into->assign(v, v + call.args[1]);
    }
    static std::vector<std::vector<uint64_t>> Calls(const std::string &op)
    {
        std::vector<std::vector<uint64_t>> seen;
        for (const QnTest::HwCall &call : QnTest::CallsOf(op)) seen.push_back(call.args);
        return seen;
    }
    // x and y of the four corners C0 .. C3 of the last projected draw.
    std::vector<std::pair<float, float>> Corners() const
    {
        std::vector<std::pair<float, float>> c;
        if (flat_.size() != 6) return c;
        for (int i : {0, 1, 2, 3}) c.emplace_back(flat_[i].x, flat_[i].y);
        return c;
    }

    std::unique_ptr<QnTest::PretendTexturedGraph> textured_;
    GRAPHDATA *record_ = nullptr;
    std::vector<VTX2D_TEX> flat_;
    std::vector<VTX3D_SHADER> shader_;
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BillboardHardware, testing::Values(1, 2), QnTest::BackEndKindName);

void ExpectCorners(const std::vector<std::pair<float, float>> &actual,
                   const std::vector<std::pair<float, float>> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-3) << "C" << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-3) << "C" << i;
    }
}

} // namespace

// ---- Projected graphs --------------------------------------------------------------------------------

TEST_P(BillboardHardware, AGraphAt3DCoversItsPixelsUnderThePixelCamera)
{
    ASSERT_GE(DrawGraphAt3D({320, 240, 0}, graph_, 1), 0);
    const auto calls = Calls("DrawGraphVertices2D");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<uint64_t> tail = {6, 4, QnTest::HwBits(record_), 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint64_t>(calls[0].begin() + 1, calls[0].end()), tail);
    ExpectCorners(Corners(), {{288, 224}, {352, 224}, {288, 256}, {352, 256}});
    // C0, C1, C2 and C3, C2, C1 with the texture's corners.
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flat_[i].x, flat_[order[i]].x);
        EXPECT_EQ(flat_[i].u, float(order[i] & 1));
        EXPECT_EQ(flat_[i].v, float(order[i] >> 1));
        EXPECT_EQ(flat_[i].color, 0xFFFFFFFFu);
        EXPECT_GT(flat_[i].rhw, 0.0f);
    }
}

TEST_P(BillboardHardware, ScaledRotatedAndCentredFormsPlaceTheirCorners)
{
    using Corners4 = std::vector<std::pair<float, float>>;
    const struct {
        const char *name;
        std::function<int(int)> draw;
        Corners4 corners;
    } cases[] = {
        {"scaled 2 x 0.5", [](int g) { return DrawGraphAt3DScaled({320, 240, 0}, 2.0, 0.5, g, 0); },
         {{256, 232}, {384, 232}, {256, 248}, {384, 248}}},
        // cy 0: the bottom edge at the position, the top h above it.
        {"rotated, centre at the bottom left", [](int g) { return DrawGraphAt3DRotated(320, 240, 0, 0, 0, 1, 1, 0, g, 0, 0); },
         {{320, 208}, {384, 208}, {320, 240}, {384, 240}}},
        {"rotated and turned", [](int g) { return DrawGraphAt3DRotated(320, 240, 0, 0, 0, 1, 1, 0, g, 0, 1); },
         {{384, 208}, {320, 208}, {384, 240}, {320, 240}}},
        {"rotated, scaled from the centre", [](int g) { return DrawGraphAt3DRotated(320, 240, 0, 32, 16, 0.5, 2, 0, g, 0, 0); },
         {{304, 208}, {336, 208}, {304, 272}, {336, 272}}},
        // A quarter turn moves the top-left corner (-32, 16) to (-16, -32) in
        // the plane, y upward: below and left of the centre on the screen.
        {"rotated a quarter", [](int g) { return DrawGraphAt3DRotated(320, 240, 0, 32, 16, 1, 1, 1.5707963267948966, g, 0, 0); },
         {{304, 272}, {304, 208}, {336, 272}, {336, 208}}},
        {"centred", [](int g) { return DrawGraphAt3DRotatedCentred(320, 240, 0, 1.0, 0.0, g, 0, 0); },
         {{288, 224}, {352, 224}, {288, 256}, {352, 256}}},
        {"centred, turned and doubled", [](int g) { return DrawGraphAt3DRotatedCentred(320, 240, 0, 2.0, 0.0, g, 0, 1); },
         {{384, 208}, {256, 208}, {384, 272}, {256, 272}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        flat_.clear();
        ASSERT_GE(c.draw(graph_), 0);
        ExpectCorners(Corners(), c.corners);
    }
}

TEST_P(BillboardHardware, ProjectedColourAndMaskBox)
{
    ASSERT_EQ(SetBrightColor(10, 20, 30), 0);
    ASSERT_EQ(SelectBlendMode(BLEND_ALPHA, 100), 0);
    ASSERT_GE(DrawGraphAt3D({320, 240, 0}, graph_, 0), 0);
    ASSERT_EQ(flat_.size(), 6u);
    EXPECT_EQ(flat_[3].color, 0x640A141Eu);
    ASSERT_EQ(SelectBlendMode(BLEND_NONE, 100), 0);
    ASSERT_GE(DrawGraphAt3D({320, 240, 0}, graph_, 0), 0);
    EXPECT_EQ(flat_[3].color, 0xFF0A141Eu);

    MaskScreenState.maskActive = 1;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawGraphAt3DScaled({620.5f, 240.5f, 0}, 1.0, 1.0, graph_, 0), 0);
    // 588.5 .. 652.5 across, clamped at the target's right edge; 223.5 .. 255.5 down
    // (world y grows upward).
    EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 587,222,640,256;after 587,222,640,256;");
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawBillboardGraph({320, 240, 0}, 0.5f, 0.5f, 64, 0, graph_, 0, 0), 0);
    EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 0,0,640,480;after 0,0,640,480;");
}

// ---- Billboards -------------------------------------------------------------------------------------

TEST_P(BillboardHardware, BillboardsHandTheirArgumentsToTheBackEnd)
{
    ASSERT_GE(DrawBillboardGraph({1, 2, 3}, 0.25f, 0.75f, 10.0f, 0.5f, graph_, 1, 1), 0);
    ASSERT_GE(DrawBillboardGraphQuad({1, 2, 3}, -1, 1, 1, 1, 1, -1, -1, -1, graph_, 0), 0);
    const auto billboards = Calls("DrawGraphBillboard");
    ASSERT_EQ(billboards.size(), 1u);
    using QnTest::HwBits;
    const std::vector<uint64_t> args = {HwBits(0.25f), HwBits(0.75f), HwBits(10.0f), HwBits(0.5f), HwBits(record_),
                                        0, 1, 1, 1, 0};
    EXPECT_EQ(std::vector<uint64_t>(billboards[0].begin() + 1, billboards[0].end()), args);
    const auto quads = Calls("DrawGraphQuadBillboard");
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(std::vector<uint64_t>(quads[0].begin() + 2, quads[0].end()),
              (std::vector<uint64_t>{HwBits(record_), 0, 0, 1, 0}));

    // A blend graph the device cannot use with this graph stops the draw.
    GraphicsState.blendGraph = graph_;
    GraphicsState.blendGraphPosMode = 1;
    GraphicsState.hardware = 0;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawBillboardGraph({1, 2, 3}, 0.5f, 0.5f, 10.0f, 0, graph_, 0, 0), -1);
    EXPECT_TRUE(Calls("DrawGraphBillboard").empty());
    GraphicsState.hardware = 1;
    GraphicsState.blendGraphPosMode = 0;
    // With a usable one it travels along and the 2D state is sent.
    GraphicsState.transforms.state2DSent = 0;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawBillboardGraph({1, 2, 3}, 0.5f, 0.5f, 10.0f, 0, graph_, 0, 0), 0);
    ASSERT_EQ(Calls("DrawGraphBillboard").size(), 1u);
    EXPECT_EQ(Calls("DrawGraphBillboard")[0][6], HwBits(record_));
    EXPECT_EQ(Calls("RefreshProjectionMatrix").size(), 1u);
}

TEST_P(BillboardHardware, TheShaderBillboardBuildsSixVerticesFromTheFirstPiece)
{
    for (int turn : {0, 1}) {
        SCOPED_TRACE(turn);
        shader_.clear();
        ASSERT_GE(DrawBillboardGraphShader(320, 240, 0, 0.5f, 0.5f, 64, 0, graph_, 0, turn), 0);
        ASSERT_EQ(shader_.size(), 6u);
        // Left-top, right-top, left-bottom, right-bottom, left-bottom, right-top.
        const float xs[6] = {288, 352, 288, 352, 288, 352}, ys[6] = {256, 256, 224, 224, 224, 256};
        const float left = turn ? 0.5f : 0.0f, right = turn ? 0.0f : 0.5f;
        const float us[6] = {left, right, left, right, left, right}, vs[6] = {0, 0, 0.5f, 0.5f, 0.5f, 0};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(shader_[i].x, xs[i], 1e-3);
            EXPECT_NEAR(shader_[i].y, ys[i], 1e-3);
            EXPECT_NEAR(shader_[i].z, 0, 1e-3);
            EXPECT_EQ(shader_[i].u, us[i]);
            EXPECT_EQ(shader_[i].v, vs[i]);
            EXPECT_EQ(shader_[i].diffuse, GetDrawColorArgb());
            EXPECT_EQ(shader_[i].nx, 0.0f);
        }
    }
    EXPECT_EQ(GraphicsState.userTextures[0], graph_);
    const auto calls = Calls("DrawVerticesUserShader3D");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][2], 4u);
    QnTest::RecordingState().answers[{GetParam(), "HasDevice"}] = 0;
    EXPECT_EQ(DrawBillboardGraphShader(320, 240, 0, 0.5f, 0.5f, 64, 0, graph_, 0, 0), -1);
}

// ---- Software renderer and refusals ------------------------------------------------------------------------

TEST_F(Billboard, TheSoftwareRendererDrawsNothingAndRefusesBadGraphs)
{
    const std::vector<std::pair<const char *, std::function<int(int)>>> forms = {
        {"billboard", [](int g) { return DrawBillboardGraph({0, 0, 0}, 0.5f, 0.5f, 1, 0, g, 0, 0); }},
        {"billboard quad", [](int g) { return DrawBillboardGraphQuad({0, 0, 0}, 0, 0, 1, 0, 1, 1, 0, 1, g, 0); }},
        {"at 3D", [](int g) { return DrawGraphAt3D({0, 0, 0}, g, 0); }},
        {"scaled", [](int g) { return DrawGraphAt3DScaled({0, 0, 0}, 0.0, -1.0, g, 0); }},
        {"rotated", [](int g) { return DrawGraphAt3DRotated(0, 0, 0, 0, 0, 1, 1, 1, g, 0, 1); }},
        {"centred", [](int g) { return DrawGraphAt3DRotatedCentred(0, 0, 0, -2.0, 1.0, g, 0, 1); }},
    };
    for (const auto &f : forms) EXPECT_EQ(f.second(graph_), 0) << f.first;
    EXPECT_EQ(DrawBillboardGraphShader(0, 0, 0, 0.5f, 0.5f, 1, 0, graph_, 0, 0), -1);

    // A blend graph smaller than the graph stops the billboards.
    const int small = QnTest::MakePatternGraph(8, 8);
    GraphicsState.blendGraph = small;
    EXPECT_EQ(forms[0].second(graph_), -1);
    GraphicsState.blendGraph = -1;

    // Before start-up the billboards refuse at once.
    LibraryFlags.initialised = 0;
    EXPECT_EQ(forms[0].second(graph_), -1);
    EXPECT_EQ(forms[1].second(graph_), -1);
    EXPECT_EQ(DrawBillboardGraphShader(0, 0, 0, 0.5f, 0.5f, 1, 0, graph_, 0, 0), -1);
    LibraryFlags.initialised = 1;

    GraphicsState.drawAreaEmpty = 1;
    for (const auto &f : forms) EXPECT_EQ(f.second(12345), 0) << f.first << " with an empty area";
    GraphicsState.drawAreaEmpty = 0;

    ASSERT_EQ(ReleaseGraph(graph_), 0);
    for (const auto &f : forms) EXPECT_EQ(f.second(graph_), -1) << f.first;
    EXPECT_EQ(DrawBillboardGraphShader(0, 0, 0, 0.5f, 0.5f, 1, 0, graph_, 0, 0), -1);
}

TEST_F(Billboard, PixelWidthOfABillboardUnderThePixelCamera)
{
    for (VEC3D p : {VEC3D{320, 240, 0}, VEC3D{10, 400, 0}}) {
        // The camera's eye distance is a float, so the plane z = 0 shows one
        // world unit as a pixel within rounding; the width agrees with the
        // conversion to the screen to double precision.
        const double across = WorldToScreenD({p.x + 50, p.y, 0}).x - WorldToScreenD({p.x - 50, p.y, 0}).x;
        EXPECT_NEAR(QueryBillboardPixelWidthD(p, 100.0), across, 1e-9);
        EXPECT_NEAR(QueryBillboardPixelWidthD(p, 100.0), 100.0, 1e-5);
        EXPECT_NEAR(QueryBillboardPixelWidth({float(p.x), float(p.y), 0}, 100.0f), 100.0f, 1e-3);
    }
    // Farther from the camera it covers fewer pixels.
    EXPECT_LT(QueryBillboardPixelWidthD({320, 240, 500}, 100.0), 100.0);
}
