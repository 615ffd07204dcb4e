// Polygons from vertex arrays inside a library started in software (real
// window, 320 x 240, 16 bits). The hardware rows plug the recording back end
// in as Direct3D 9 and as Direct3D 11 and read what reached the dispatchers:
// the program's own array or its colour-scaled copy, counts and primitive
// types, the preambles, the mask bracket's rectangles, the simple list's
// converted and fitted vertices, and the texture address modes. The software
// rows check that nothing is drawn; every row checks the refusals.

#include "QnGraphicsPatternScreen.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnGraphicsTestLibrary.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The environment is registered while statics are set up, so gtest runs its SetUp, which starts
// the software library, before any test of this file.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// Packs alpha in the top byte, then red, green and blue: Argb(255, 40, 60, 200) is 0xFF283CC8.
uint32_t Argb(int a, int r, int g, int b)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// Vertex i sits at (10 + i, 20 + 2i) with z 0.5, rhw 1, the given colour and u 0.25, v 0.75.
std::vector<VTX2D_TEX> Tex2D(int count, uint32_t color)
{
    std::vector<VTX2D_TEX> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[i] = {10.0f + i, 20.0f + 2 * i, 0.5f, 1.0f, color, 0.25f, 0.75f};
    return v;
}

// Vertex i sits at (i, 2, 3) with normal (0, 0, -1) and the given diffuse and specular colours.
std::vector<VTX3D_LIT> Lit3D(int count, uint32_t diffuse, uint32_t specular)
{
    std::vector<VTX3D_LIT> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[i] = {1.0f * i, 2.0f, 3.0f, 0, 0, -1, diffuse, specular, 0.5f, 0.5f, 0, 0};
    return v;
}

// Vertex i sits at (i, 2, 3) with the given colour and texture coordinates (0, 1).
std::vector<VTX3D_TEX> Tex3D(int count, uint32_t color)
{
    std::vector<VTX3D_TEX> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[i] = {1.0f * i, 2.0f, 3.0f, color, 0.0f, 1.0f};
    return v;
}

// The highest index is 2, so these six indices fit any array of three or more vertices.
const uint16_t Indices[6] = {0, 1, 2, 2, 1, 0};

// Every array entry point once, as the program calls it, with one graph.
struct EntryCase {
    // Used only to label the trace of a failing case.
    const char *name;
    const char *op;   // its dispatcher
    // Takes the graph handle and the primitive type; in TriangleEntries the second argument is a
    // polygon count instead.
    std::function<int(int graph, int type)> draw;
};

// The arrays are function statics, so the capture-free lambdas can use them and their pointers
// stay valid across calls; each form passes 1 as its last flag where it has one.
std::vector<EntryCase> GraphEntries()
{
    static const std::vector<VTX2D_TEX> t2 = Tex2D(6, 0xFFFFFFFFu);
    static const std::vector<VTX3D_TEX> t3 = Tex3D(6, 0xFFFFFFFFu);
    static const std::vector<VTX3D_LIT> l3 = Lit3D(6, 0xFFFFFFFFu, 0xFFFFFFFFu);
    static const VTX2D_SIMPLE simple[3] = {{0, 0, 0, 0, 0xFFFFFFFFu}, {8, 0, 1, 0, 0xFFFFFFFFu},
                                           {0, 8, 0, 1, 0xFFFFFFFFu}};
    return {
        {"DrawVertexList2D", "DrawVertices2D", [](int g, int t) { return DrawVertexList2D(t2.data(), 6, t, g, 1); }},
        {"DrawIndexedVertexList2D", "DrawIndexedVertices2D",
         [](int g, int t) { return DrawIndexedVertexList2D(t2.data(), 6, Indices, 6, t, g, 1); }},
        {"DrawSimpleVertexList2D", "DrawGraphVertices2D",
         [](int g, int t) { return DrawSimpleVertexList2D(simple, 3, t, g, 1, 0); }},
        {"DrawVertexList3D", "DrawVertices3D", [](int g, int t) { return DrawVertexList3D(t3.data(), 6, t, g, 1); }},
        {"DrawIndexedVertexList3D", "DrawIndexedVertices3D",
         [](int g, int t) { return DrawIndexedVertexList3D(t3.data(), 6, Indices, 6, t, g, 1); }},
        {"DrawLitVertexList3D", "DrawVertices3DLit",
         [](int g, int t) { return DrawLitVertexList3D(l3.data(), 6, t, g, 1); }},
        {"DrawIndexedLitVertexList3D", "DrawIndexedVertices3DLit",
         [](int g, int t) { return DrawIndexedLitVertexList3D(l3.data(), 6, Indices, 6, t, g, 1); }},
    };
}

// The triangle forms, which take a polygon count.
std::vector<EntryCase> TriangleEntries()
{
    // Six vertices and the six Indices cover the two polygons the count tests ask for.
    static const std::vector<VTX2D_TEX> t2 = Tex2D(6, 0xFFFFFFFFu);
    static const std::vector<VTX3D_TEX> t3 = Tex3D(6, 0xFFFFFFFFu);
    static const std::vector<VTX3D_LIT> l3 = Lit3D(6, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // All six simple vertices are the same point (4, 4), as only the counts and refusals are
    // checked with them.
    static const std::vector<VTX2D_SIMPLE> simple(6, VTX2D_SIMPLE{4, 4, 0, 0, 0xFFFFFFFFu});
    return {
        {"DrawTriangles2D", "DrawVertices2D", [](int g, int n) { return DrawTriangles2D(t2.data(), n, g, 1); }},
        {"DrawIndexedTriangles2D", "DrawIndexedVertices2D",
         [](int g, int n) { return DrawIndexedTriangles2D(t2.data(), 6, Indices, n, g, 1); }},
        {"DrawSimpleTriangles2D", "DrawGraphVertices2D",
         [](int g, int n) { return DrawSimpleTriangles2D(simple.data(), n, g, 1, 0); }},
        {"DrawTriangles3D", "DrawVertices3D", [](int g, int n) { return DrawTriangles3D(t3.data(), n, g, 1); }},
        {"DrawLitTriangles3D", "DrawVertices3DLit", [](int g, int n) { return DrawLitTriangles3D(l3.data(), n, g, 1); }},
        {"DrawIndexedLitTriangles3D", "DrawIndexedVertices3DLit",
         [](int g, int n) { return DrawIndexedLitTriangles3D(l3.data(), 6, Indices, n, g, 1); }},
    };
}

// The user-shader forms, which take no graph.
std::vector<EntryCase> ShaderEntries()
{
    // The shader forms read no graph, so their lambdas ignore the graph argument.
    static const std::vector<VTX2D_BLEND> b2(6, VTX2D_BLEND{1, 2, 0, 1, 0xFF808080u, 0, 0, 0, 0, 0});
    static const std::vector<VTX3D_SHADER> s3(6, VTX3D_SHADER{});
    return {
        {"DrawVertexListUserShader2D", "DrawVerticesUserShader2D",
         [](int, int t) { return DrawVertexListUserShader2D(b2.data(), 6, t); }},
        {"DrawIndexedVertexListUserShader2D", "DrawIndexedVerticesUserShader2D",
         [](int, int t) { return DrawIndexedVertexListUserShader2D(b2.data(), 6, Indices, 6, t); }},
        {"DrawVertexListUserShader3D", "DrawVerticesUserShader3D",
         [](int, int t) { return DrawVertexListUserShader3D(s3.data(), 6, t); }},
        {"DrawIndexedVertexListUserShader3D", "DrawIndexedVerticesUserShader3D",
         [](int, int t) { return DrawIndexedVertexListUserShader3D(s3.data(), 6, Indices, 6, t); }},
    };
}

using QnTest::AnyDrawCall;
using QnTest::CallsOf;

// The recorded arguments are kept as 64-bit words; this turns one back into a pointer so a test
// can read the array the dispatcher received.
template <class T> const T *Pointer(uint64_t word) { return reinterpret_cast<const T *>(static_cast<uintptr_t>(word)); }

// A 32 x 32 pattern graph on the back screen with the default draw state.
class Polygon : public QnTest::PatternGraphScreen {
protected:
    // Blend mode and bright colour are changed by several tests, so they are put back to the
    // defaults before the base fixture releases the graphs.
    void TearDown() override
    {
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        PatternGraphScreen::TearDown();
    }
};

// The same, drawn through the recording back end as Direct3D 9 (1) or 11
// (2): the graph's image counts as living in device textures.
class PolygonHardware : public Polygon, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        Polygon::SetUp();
        // The recording device is installed after the base SetUp has made the graph, so the graph
        // is built in software and only drawn through the recorder.
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        // Marking the image as not software sends its draws down the hardware dispatchers.
        LookupLoadedGraph(graph_)->image->request.software = 0;
        // Calls made while setting up are dropped so each test sees only its own.
        QnTest::RecordingState().calls.clear();
    }
    void TearDown() override
    {
        // Undoes the SetUp steps in reverse order, flag first, then the device, then the base
        // teardown.
        LookupLoadedGraph(graph_)->image->request.software = 1;
        device_.reset();
        Polygon::TearDown();
    }
    int Kind() const { return GetParam(); }
    // The graph record's address in the form the recorder stores it, to compare with a recorded
    // graph argument.
    uint64_t Record() const { return QnTest::HwBits(LookupLoadedGraph(graph_)); }

    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// Each TEST_P runs twice, with kind 1 and kind 2, and BackEndKindName names the two rows.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, PolygonHardware, testing::Values(1, 2), QnTest::BackEndKindName);

} // namespace

// ---- Records -------------------------------------------------------------------------------------

// Each element list covers its record from offset 0 to its stride without a
// gap or an overlap, in rising order.
TEST(VertexLayouts, ElementListsTileTheirRecords)
{
    // Bytes per element format; an unknown format counts 0, so it shows up as a gap at the final
    // stride check.
    const auto bytes = [](int format) {
        switch (format) {
        case VERTEX_FORMAT_R32G32B32A32_FLOAT: return 16u;
        case VERTEX_FORMAT_R32G32B32_FLOAT: return 12u;
        case VERTEX_FORMAT_R32G32_FLOAT: return 8u;
        case VERTEX_FORMAT_R8G8B8A8_UNORM: return 4u;
        default: return 0u;
        }
    };
    // The expected stride of each layout, in the order of its id.
    const int strides[VERTEX_LAYOUT_COUNT] = {20, 28, 40, 16, 24, 48, 88, 24, 72};
    for (int id = 0; id < VERTEX_LAYOUT_COUNT; ++id) {
        SCOPED_TRACE(id);
        const VertexLayoutDesc &layout = GetVertexLayout(static_cast<VertexLayoutId>(id));
        EXPECT_EQ(layout.stride, strides[id]);
        // Each element must start where the previous one ended, and the last one must end at the
        // stride.
        uint32_t next = 0;
        for (int e = 0; e < layout.count; ++e) {
            EXPECT_EQ(layout.elements[e].offset, next) << layout.elements[e].semantic;
            next += bytes(layout.elements[e].format);
        }
        EXPECT_EQ(next, static_cast<uint32_t>(layout.stride));
    }
    // In the 3D shader layout the second element is POSITION with semantic index 1, and the fifth,
    // BINORMAL, starts at byte 52.
    const VertexLayoutDesc &shader = GetVertexLayout(VERTEX_LAYOUT_3D_SHADER);
    EXPECT_STREQ(shader.elements[1].semantic, "POSITION");
    EXPECT_EQ(shader.elements[1].semanticIndex, 1u);
    EXPECT_EQ(shader.elements[4].offset, 52u);
    EXPECT_STREQ(shader.elements[4].semantic, "BINORMAL");
}

// ---- Colour scaling ---------------------------------------------------------------------------------

TEST_P(PolygonHardware, WhiteOpaqueDrawsHandOnTheProgramsOwnArray)
{
    // The vertex colour is not white, but the bright colour is white and the blend parameter 255,
    // so the array is expected to be passed on untouched.
    const std::vector<VTX2D_TEX> v = Tex2D(3, Argb(200, 10, 20, 30));
    ASSERT_EQ(SelectBlendMode(BLEND_ALPHA, 255), 0);
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawVertexList2D(v.data(), 3, PRIMITIVE_TRIANGLE_LIST, graph_, 1),
              QnTest::HwDefaultResult<int>(Kind(), "DrawVertices2D"));
    const auto calls = CallsOf("DrawVertices2D");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind());
    // The dispatcher gets the program's own pointer, the count 3, type 4 (the triangle list), the
    // graph's record and the flag 1.
    const std::vector<uint64_t> expected = {QnTest::HwBits(v.data()), 3, 4, Record(), 1};
    EXPECT_EQ(calls[0].args, expected);
}

TEST_P(PolygonHardware, BrightAndBlendParameterScaleACopyByteByByte)
{
    struct Case {
        const char *name;
        int blue, mode, param;
        uint32_t expectedColor;   // from Argb(255, 40, 60, 200)
        uint32_t expectedSpecular;   // from Argb(200, 255, 255, 255)
    } cases[] = {
        // floor(200 * 128 / 255) = 100; alpha stays in mode 0.
        {"blue 128, mode 0", 128, BLEND_NONE, 100, Argb(255, 40, 60, 100), Argb(200, 255, 255, 128)},
        // floor(255 * 100 / 255) = 100, floor(200 * 100 / 255) = 78.
        {"alpha 100", 255, BLEND_ALPHA, 100, Argb(100, 40, 60, 200), Argb(78, 255, 255, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only blue is changed, so only the blue byte is scaled in the first case.
        ASSERT_EQ(SetBrightColor(255, 255, c.blue), 0);
        ASSERT_EQ(SelectBlendMode(c.mode, c.param), 0);
        const std::vector<VTX2D_TEX> flat = Tex2D(3, Argb(255, 40, 60, 200));
        const std::vector<VTX3D_LIT> lit = Lit3D(3, Argb(255, 40, 60, 200), Argb(200, 255, 255, 255));
        const std::vector<VTX2D_TEX> flatBefore = flat;
        QnTest::RecordingState().calls.clear();
        ASSERT_GE(DrawVertexList2D(flat.data(), 3, PRIMITIVE_TRIANGLE_LIST, graph_, 0), 0);
        auto calls = CallsOf("DrawVertices2D");
        ASSERT_EQ(calls.size(), 1u);
        const VTX2D_TEX *sent = Pointer<VTX2D_TEX>(calls[0].args[0]);
        // Scaling works on a copy, so the pointer handed to the back end differs from the
        // program's array.
        ASSERT_NE(sent, flat.data());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sent[i].color, c.expectedColor) << i;
            EXPECT_EQ(sent[i].x, flat[i].x);
            EXPECT_EQ(sent[i].v, flat[i].v);
        }
        // The program's array must come back byte for byte as it was.
        EXPECT_EQ(std::memcmp(flat.data(), flatBefore.data(), sizeof(VTX2D_TEX) * 3), 0) << "program's array changed";

        QnTest::RecordingState().calls.clear();
        ASSERT_GE(DrawLitVertexList3D(lit.data(), 3, PRIMITIVE_TRIANGLE_LIST, graph_, 0), 0);
        calls = CallsOf("DrawVertices3DLit");
        ASSERT_EQ(calls.size(), 1u);
        const VTX3D_LIT *litSent = Pointer<VTX3D_LIT>(calls[0].args[0]);
        // The lit form scales both the diffuse and the specular colour and copies the normal
        // unchanged.
        EXPECT_EQ(litSent[2].diffuse, c.expectedColor);
        EXPECT_EQ(litSent[2].specular, c.expectedSpecular);
        EXPECT_EQ(litSent[2].nz, -1.0f);
    }
}

// ---- Counts, types and refusals -----------------------------------------------------------------------

TEST_P(PolygonHardware, PolygonCountsBecomeTriangleListsAndIndexCountsPassAsGiven)
{
    // Two polygons become six vertices drawn as a triangle list, type 4.
    for (const EntryCase &c : TriangleEntries()) {
        SCOPED_TRACE(c.name);
        QnTest::RecordingState().calls.clear();
        ASSERT_GE(c.draw(graph_, 2), 0);
        const auto calls = CallsOf(c.op);
        ASSERT_EQ(calls.size(), 1u);
        // The indexed dispatchers take the index array and its count before the type, which moves
        // the type's argument from 2 to 4.
        const bool indexed = std::string(c.op).find("Indexed") != std::string::npos;
        // Vertex list: (vertices, 6, 4, ...); indexed: (vertices, 6, indices, 6, 4, ...).
        EXPECT_EQ(calls[0].args[1], 6u);
        EXPECT_EQ(calls[0].args[indexed ? 3 : 2], indexed ? 6u : 4u);
        EXPECT_EQ(calls[0].args[indexed ? 4 : 2], 4u);
    }
    // Five indices of a triangle list go to the back end as five.
    const std::vector<VTX2D_TEX> v = Tex2D(6, 0xFFFFFFFFu);
    // The index count is passed unchanged even when it is not a multiple of three.
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawIndexedVertexList2D(v.data(), 6, Indices, 5, PRIMITIVE_TRIANGLE_LIST, graph_, 0), 0);
    ASSERT_EQ(CallsOf("DrawIndexedVertices2D").size(), 1u);
    EXPECT_EQ(CallsOf("DrawIndexedVertices2D")[0].args[3], 5u);
}

TEST_P(PolygonHardware, PrimitiveTypesOutsideOneToSixDrawNothing)
{
    std::vector<EntryCase> entries = GraphEntries();
    // The shader forms take part so that their type check is covered too.
    for (const EntryCase &c : ShaderEntries()) entries.push_back(c);
    for (const EntryCase &c : entries) {
        for (int type : {0, 7, -1}) {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
            QnTest::RecordingState().calls.clear();
            // Out-of-range types are not errors: the call returns 0 and draws nothing.
            EXPECT_EQ(c.draw(graph_, type), 0);
            EXPECT_FALSE(AnyDrawCall());
        }
        QnTest::RecordingState().calls.clear();
        // A type inside the range reaches its dispatcher once, and the call returns what the
        // recording device gives by default.
        EXPECT_EQ(c.draw(graph_, PRIMITIVE_LINE_STRIP), QnTest::HwDefaultResult<int>(Kind(), c.op)) << c.name;
        EXPECT_EQ(CallsOf(c.op).size(), 1u) << c.name;
    }
}

TEST_P(PolygonHardware, BadArraysCountsAndIndicesAreRefusedBeforeAnyDraw)
{
    const std::vector<VTX2D_TEX> t2 = Tex2D(3, 0xFFFFFFFFu);
    const std::vector<VTX3D_LIT> l3 = Lit3D(3, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const VTX2D_SIMPLE simple[3] = {};
    const VTX2D_BLEND blend[3] = {};
    const VTX3D_SHADER shader[3] = {};
    // Index 3 lies past the last of three vertices.
    const uint16_t outside[3] = {0, 1, 3};
    // A count whose bytes pass the int range; the array is never read.
    const int huge = INT32_MAX / 28 + 1;
    // g + 1 is expected to name no loaded graph, as the fixture loads only one.
    const int g = graph_;
    const std::vector<std::pair<const char *, std::function<int()>>> cases = {
        {"negative count", [&] { return DrawVertexList2D(t2.data(), -1, 4, g, 0); }},
        {"null array", [&] { return DrawVertexList2D(nullptr, 3, 4, g, 0); }},
        {"bytes past int", [&] { return DrawVertexList2D(t2.data(), huge, 4, g, 0); }},
        {"polygons past int", [&] { return DrawTriangles2D(t2.data(), INT32_MAX / 2, g, 0); }},
        {"negative polygons", [&] { return DrawLitTriangles3D(l3.data(), -1, g, 0); }},
        {"index past the vertices", [&] { return DrawIndexedLitVertexList3D(l3.data(), 3, outside, 3, 4, g, 0); }},
        {"null indices", [&] { return DrawIndexedVertexList2D(t2.data(), 3, nullptr, 3, 4, g, 0); }},
        {"negative index count", [&] { return DrawIndexedVertexList2D(t2.data(), 3, Indices, -3, 4, g, 0); }},
        {"simple null", [&] { return DrawSimpleVertexList2D(nullptr, 3, 4, g, 0, 0); }},
        {"simple negative", [&] { return DrawSimpleVertexList2D(simple, -3, 4, g, 0, 0); }},
        {"shader 2D null", [&] { return DrawVertexListUserShader2D(nullptr, 3, 4); }},
        {"shader 2D index", [&] { return DrawIndexedVertexListUserShader2D(blend, 3, outside, 3, 4); }},
        {"shader 3D negative", [&] { return DrawTrianglesUserShader3D(shader, -1); }},
        {"deleted graph", [&] { return DrawVertexList2D(t2.data(), 3, 4, g + 1, 0); }},
        {"bad handle", [&] { return DrawSimpleVertexList2D(simple, 3, 4, 12345, 0, 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        QnTest::RecordingState().calls.clear();
        // Unlike a bad type, each of these is an error: the call returns -1 and no draw call is
        // recorded.
        EXPECT_EQ(c.second(), -1);
        EXPECT_FALSE(AnyDrawCall());
    }
}

// ---- Preambles ---------------------------------------------------------------------------------------

TEST_P(PolygonHardware, ThreeDFormsSendThe3DStateAnd2DFormsThe2DProjection)
{
    const std::vector<VTX3D_TEX> t3 = Tex3D(3, 0xFFFFFFFFu);
    const std::vector<VTX2D_TEX> t2 = Tex2D(3, 0xFFFFFFFFu);
    TransformsRecord &t = GraphicsState.transforms;
    // Clearing the sent flags makes the next 3D draw send the whole 3D state before drawing.
    t.state3DSent = 0;
    t.worldSent = t.viewSent = t.projectionSent = t.textureTransformSent = 0;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList3D(t3.data(), 3, 4, UNTEXTURED_GRAPH, 0), 0);
    std::vector<std::string> expected = {"ApplyWorldMatrix", "ApplyViewMatrix", "FlushVertexBatch",
                                         "RefreshProjectionMatrix", "ApplyTextureTransform", "DrawVertices3D"};
    EXPECT_EQ(QnTest::RecordedOps(), expected);
    // The 3D draw marks the 3D state as sent, which is why the second draw below sends nothing
    // more.
    EXPECT_EQ(t.state3DSent, 1);
    // A second 3D draw sends nothing more; a 2D draw then sends its projection.
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList3D(t3.data(), 3, 4, UNTEXTURED_GRAPH, 0), 0);
    EXPECT_EQ(QnTest::RecordedOps(), std::vector<std::string>{"DrawVertices3D"});
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList2D(t2.data(), 3, 4, UNTEXTURED_GRAPH, 0), 0);
    expected = {"FlushVertexBatch", "RefreshProjectionMatrix", "DrawVertices2D"};
    EXPECT_EQ(QnTest::RecordedOps(), expected);
    // The 2D user-shader form runs the 2D preamble, the 3D one leaves it to the back end.
    const VTX3D_SHADER shader[3] = {};
    // Even with the 3D state marked unsent, the 3D shader form sends nothing but its draw.
    t.state3DSent = 0;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexListUserShader3D(shader, 3, 4), 0);
    EXPECT_EQ(QnTest::RecordedOps(), std::vector<std::string>{"DrawVerticesUserShader3D"});
}

TEST_P(PolygonHardware, UntexturedDrawsSendNoGraphAndShaderDrawsAreNeverScaled)
{
    const std::vector<VTX2D_TEX> t2 = Tex2D(3, 0xFFFFFFFFu);
    const VTX2D_BLEND blend[3] = {};
    // A non-white bright colour would make the textured form scale a copy; the shader form below
    // is expected to pass the program's own array anyway.
    ASSERT_EQ(SetBrightColor(10, 20, 30), 0);
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList2D(t2.data(), 3, 4, UNTEXTURED_GRAPH, 1), 0);
    ASSERT_GE(DrawVertexListUserShader2D(blend, 3, 4), 0);
    ASSERT_EQ(CallsOf("DrawVertices2D").size(), 1u);
    // An untextured draw hands 0 to the dispatcher in place of a graph record.
    EXPECT_EQ(CallsOf("DrawVertices2D")[0].args[3], 0u);
    ASSERT_EQ(CallsOf("DrawVerticesUserShader2D").size(), 1u);
    EXPECT_EQ(CallsOf("DrawVerticesUserShader2D")[0].args[0], QnTest::HwBits(&blend[0]));
}

// ---- Bracket -----------------------------------------------------------------------------------------

TEST_P(PolygonHardware, AMaskBracketsListsWithTheDrawAreaAndSimpleListsWithTheirBox)
{
    const std::vector<VTX2D_TEX> t2 = Tex2D(3, 0xFFFFFFFFu);
    ASSERT_EQ(SetDrawClipRect(5, 6, 300, 200), 0);
    // The mask is switched on directly, without building a mask, so only the bracket calls are
    // checked.
    MaskScreenState.maskActive = 1;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList2D(t2.data(), 3, 4, graph_, 0), 0);
    // A vertex list is bracketed with the whole draw area, the clip rectangle set above.
    EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 5,6,300,200;after 5,6,300,200;");

    // Box (9.5 - 1, 20.25 - 1) .. (40.75 + 1, 30 + 1), truncated.
    const VTX2D_SIMPLE inside[3] = {{9.5f, 30, 0, 0, 0xFFFFFFFFu}, {40.75f, 20.25f, 0, 0, 0xFFFFFFFFu},
                                    {20, 25, 0, 0, 0xFFFFFFFFu}};
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawSimpleVertexList2D(inside, 3, 4, graph_, 0, 0), 0);
    EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 8,19,41,31;after 8,19,41,31;");
    // Reaching past the draw area, each edge is clamped into it.
    const VTX2D_SIMPLE outside[3] = {{-50, 100, 0, 0, 0xFFFFFFFFu}, {100, -40, 0, 0, 0xFFFFFFFFu},
                                     {100, 100, 0, 0, 0xFFFFFFFFu}};
    QnTest::RecordingState().calls.clear();
    // Here the left and top, -51 and -41, are clamped to 5 and 6; the right and bottom, 101, lie
    // inside the area and are kept.
    ASSERT_GE(DrawSimpleVertexList2D(outside, 3, 4, graph_, 0, 0), 0);
    EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 5,6,101,101;after 5,6,101,101;");
    // Switched off here as well as in TearDown, so the mask does not reach later code of this
    // test.
    MaskScreenState.maskActive = 0;
}

TEST_P(PolygonHardware, SubtractionIsEmulatedAroundTheDrawWhereTheDeviceCannot)
{
    const std::vector<VTX3D_TEX> t3 = Tex3D(3, 0xFFFFFFFFu);
    ASSERT_EQ(SelectBlendMode(BLEND_SUB, 255), 0);
    // Marking the device as unable to subtract forces the emulation path.
    GraphicsState.canSubtractBlend = 0;
    QnTest::RecordingState().calls.clear();
    ASSERT_GE(DrawVertexList3D(t3.data(), 3, 4, graph_, 0), 0);
    std::vector<std::string> draws;
    // Only the fills and the draw are kept, as the emulation may issue other calls around them.
    for (const std::string &op : QnTest::RecordedOps())
        if (op == "FillBox" || op == "DrawVertices3D") draws.push_back(op);
    const std::vector<std::string> expected = {"FillBox", "DrawVertices3D", "FillBox"};
    EXPECT_EQ(draws, expected);
    const auto fills = CallsOf("FillBox");
    ASSERT_EQ(fills.size(), 2u);
    // The first fill covers the whole 320 x 240 screen.
    const std::vector<uint64_t> area = {0, 0, 320, 240};
    EXPECT_EQ(std::vector<uint64_t>(fills[0].args.begin(), fills[0].args.begin() + 4), area);
}

// ---- The simple list ----------------------------------------------------------------------------------

// The converted vertices, caught while the call runs (the block is freed
// after it). The graph's draw list is made to describe a place in a larger
// texture.
TEST_P(PolygonHardware, SimpleListsBecomeTexturedVerticesAtThe2DDepth)
{
    // With hardware off while it is made, the graph is built in software; the scope below then
    // dresses it as textured.
    GraphicsState.hardware = 0;   // made as a software graph
    const int graph = QnTest::MakePatternGraph(24, 24);
    GraphicsState.hardware = 1;
    ASSERT_GT(graph, 0);
    // The graph's 24 x 24 pixels are described as part of a 32 x 32 texture.
    QnTest::PretendTexturedGraph textured(graph, 32, 32);
    // The graph's part of the texture starts 8 texels in from the left.
    textured.firstPiece().textureXF = 8.0f;

    std::vector<VTX2D_TEX> seen;
    // The block holding the converted vertices is freed after the call, so the effect copies them
    // while the dispatcher runs.
    QnTest::RecordingState().effects[{Kind(), "DrawGraphVertices2D"}] = [&] {
        const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
        const VTX2D_TEX *v = Pointer<VTX2D_TEX>(call.args[0]);
        seen.assign(v, v + call.args[1]);
    };
    // Green at 128 scales the vertex green byte: 200 becomes 100.
    ASSERT_EQ(SetBrightColor(255, 128, 255), 0);
    GraphicsState.depth2D = 0.375f;
    const VTX2D_SIMPLE v[3] = {{1, 2, 0, 0, Argb(255, 16, 200, 48)}, {3, 4, 1, 1, Argb(255, 16, 200, 48)},
                               {5, 6, 0.5f, 0.5f, 0}};
    // With fit 1, u becomes u * 24 / 32 + 8 / 32 and v becomes v * 24 / 32; with fit 0 they pass
    // as given, so u 0 stays 0 and v 1 stays 1.
    for (int fit : {1, 0}) {
        SCOPED_TRACE(fit);
        seen.clear();
        ASSERT_GE(DrawSimpleVertexList2D(v, 3, PRIMITIVE_TRIANGLE_LIST, graph, 1, fit), 0);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].x, 3.0f);
        EXPECT_EQ(seen[1].y, 4.0f);
        EXPECT_EQ(seen[1].z, 0.375f);
        EXPECT_EQ(seen[1].rhw, 1.0f);
        EXPECT_EQ(seen[1].color, Argb(255, 16, 100, 48));   // floor(200 * 128 / 255)
        EXPECT_FLOAT_EQ(seen[1].u, 1.0f);                   // 24 / 32 + 8 / 32
        EXPECT_FLOAT_EQ(seen[1].v, fit ? 0.75f : 1.0f);
        EXPECT_FLOAT_EQ(seen[0].u, fit ? 0.25f : 0.0f);
    }
    // A graph filling its texture exactly keeps the coordinates with the flag.
    textured.texture().textureWidth = textured.texture().textureHeight = 24;
    textured.firstPiece().textureXF = 0.0f;
    seen.clear();
    ASSERT_GE(DrawSimpleVertexList2D(v, 3, PRIMITIVE_TRIANGLE_LIST, graph, 1, 1), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].u, 0.5f);
    EXPECT_EQ(seen[2].v, 0.5f);

    // The effect holds references to this test's locals, so it must not outlive the test.
    QnTest::RecordingState().effects.clear();
}

// ---- Texture address modes -----------------------------------------------------------------------------

TEST_P(PolygonHardware, AddressModesStoreFlushAndSendOnlyChanges)
{
    GraphicsStateRecord &g = GraphicsState;
    QnTest::RecordingState().calls.clear();
    // Stages 16 and -2 are refused silently: the call returns 0 and sends nothing.
    EXPECT_EQ(SetSamplerAddressMode(2, 16), 0);
    EXPECT_EQ(SetSamplerAddressMode(2, -2), 0);
    EXPECT_TRUE(QnTest::RecordingState().calls.empty());

    // Cleared so that the raised flag is seen below.
    g.drawSettingsChanged = 0;
    EXPECT_EQ(SetSamplerAddressMode(1, -1), 0);
    std::vector<std::string> expected = {"FlushVertexBatch", "ApplyTextureAddress"};
    EXPECT_EQ(QnTest::RecordedOps(), expected);
    EXPECT_EQ(CallsOf("ApplyTextureAddress")[0].args, (std::vector<uint64_t>{1, static_cast<uint64_t>(-1)}));
    EXPECT_EQ(g.drawSettingsChanged, 1);
    // Stage -1 sets every stage, and the W mode too.
    for (int s = 0; s < TEXTURE_STAGES; ++s) EXPECT_EQ(g.textureAddressW[s], 1) << s;
    QnTest::RecordingState().calls.clear();
    // Setting the same mode again sends nothing.
    EXPECT_EQ(SetSamplerAddressMode(1, -1), 0);
    EXPECT_TRUE(QnTest::RecordingState().calls.empty());

    // The UV form sets U and V of stage 5 only, leaving its W at 1 and stage 4 as it was.
    EXPECT_EQ(SetSamplerAddressModeUV(2, 4, 5), 0);
    EXPECT_EQ(CallsOf("ApplyTextureAddressUV")[0].args, (std::vector<uint64_t>{2, 4, 5}));
    EXPECT_EQ(g.textureAddressU[5], 2);
    EXPECT_EQ(g.textureAddressV[5], 4);
    EXPECT_EQ(g.textureAddressW[5], 1);
    EXPECT_EQ(g.textureAddressU[4], 1);
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(SetSamplerAddressModeUV(2, 4, 5), 0);
    EXPECT_TRUE(QnTest::RecordingState().calls.empty());

    // With hardware off, resetting the draw state puts every stage's U, V and W back to 3; the
    // back screen is then selected again.
    g.hardware = 0;
    ASSERT_EQ(ResetDrawStateDefaults(), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    for (int s = 0; s < TEXTURE_STAGES; ++s) {
        EXPECT_EQ(g.textureAddressU[s], 3) << s;
        EXPECT_EQ(g.textureAddressV[s], 3) << s;
        EXPECT_EQ(g.textureAddressW[s], 3) << s;
    }
}

// ---- The software renderer ---------------------------------------------------------------------------------

TEST_F(Polygon, TheSoftwareRendererDrawsNothingAndStillRefusesBadGraphs)
{
    std::vector<EntryCase> entries = GraphEntries();
    for (const EntryCase &c : ShaderEntries()) entries.push_back(c);
    ASSERT_EQ(SetBrightColor(100, 100, 100), 0);
    for (const EntryCase &c : entries) {
        SCOPED_TRACE(c.name);
        // The software renderer draws no polygons: every form returns 0, with a graph or
        // untextured, and the screen stays untouched.
        EXPECT_EQ(c.draw(graph_, PRIMITIVE_TRIANGLE_LIST), 0);
        EXPECT_EQ(c.draw(UNTEXTURED_GRAPH, PRIMITIVE_TRIANGLE_LIST), 0);
    }
    for (const EntryCase &c : TriangleEntries()) EXPECT_EQ(c.draw(graph_, 2), 0) << c.name;
    EXPECT_TRUE(ScreenUntouched());
    const int deleted = graph_;
    // Once released, the graph is refused with -1 by every form that takes one; the shader forms
    // take no graph and are not checked.
    ASSERT_EQ(ReleaseGraph(deleted), 0);
    for (const EntryCase &c : GraphEntries()) EXPECT_EQ(c.draw(deleted, PRIMITIVE_TRIANGLE_LIST), -1) << c.name;
    for (const EntryCase &c : TriangleEntries()) EXPECT_EQ(c.draw(deleted, 2), -1) << c.name;

    // The address setters store and flag without a device.
    GraphicsState.drawSettingsChanged = 0;
    // Without a device the mode is still stored, here V of stage 3 set to 4, and the change flag
    // raised.
    EXPECT_EQ(SetSamplerAddressMode(4, 3), 0);
    EXPECT_EQ(GraphicsState.textureAddressV[3], 4);
    EXPECT_EQ(GraphicsState.drawSettingsChanged, 1);
    // Stage -1, meaning every stage, is accepted on the software path too.
    EXPECT_EQ(SetSamplerAddressMode(3, -1), 0);
}
