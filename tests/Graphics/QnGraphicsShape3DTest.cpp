// 3D shapes inside the library started in software. The meshes' geometry is
// read from the recording back end (as Direct3D 9 and 11) while the indexed
// lit draw runs: vertex and index counts, the index orders the back end
// receives, positions against the shapes' own geometry, colours, and the
// double-precision frame; the segment, point and triangle's refusals and
// arguments; the tangent builder on small meshes.

#include "QnGraphicsRecordedCalls.h"
#include "QnLogCapture.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The mesh one indexed lit draw handed over.
struct Mesh {
    std::vector<VTX3D_LIT> vertices;
    std::vector<uint16_t> indices;
    uint64_t type = 0;
};

// Returns the straight-line distance, in double, from a float vertex to a double point; the tests
// use it to check that positions lie on a surface within a tolerance.
double Distance(const VTX3D_LIT &v, VEC3D p)
{
    return std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y) + (v.z - p.z) * (v.z - p.z));
}

// Each test runs once per back-end kind given as the parameter. SetUp installs a recording device
// and a hook on the indexed lit draw, and Drawn collects what that hook saw for one call.
class Shape3DHardware : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        // The effect runs when the recorded back end receives the draw, with the call already
        // appended, so calls.back() is that draw. Its arguments are the vertex pointer and count,
        // the index pointer and count, the primitive type, and two flags checked below.
        QnTest::RecordingState().effects[{GetParam(), "DrawIndexedVertices3DLit"}] = [this] {
            const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
            const auto *v = reinterpret_cast<const VTX3D_LIT *>(static_cast<uintptr_t>(call.args[0]));
            const auto *i = reinterpret_cast<const uint16_t *>(static_cast<uintptr_t>(call.args[2]));
            Mesh mesh;
            // The arrays are copied while the effect runs, since the tests inspect them after the
            // draw has returned.
            mesh.vertices.assign(v, v + call.args[1]);
            mesh.indices.assign(i, i + call.args[3]);
            mesh.type = call.args[4];
            meshes_.push_back(mesh);
            EXPECT_EQ(call.args[5], 0u) << "untextured";
            EXPECT_EQ(call.args[6], 1u) << "trans flag";
        };
    }
    void TearDown() override
    {
        // Tests change these globals, and resetting them here keeps one test's precision, lighting
        // or blend settings out of the next.
        GraphicsState.doublePrecision3D = 0;
        GraphicsState.lightTable.lightingOff = 0;
        GraphicsState.blendGraph = -1;
        SelectBlendMode(BLEND_NONE, 255);
        device_.reset();
    }
    // The one mesh the call drew.
    Mesh Drawn(const std::function<int()> &draw)
    {
        // Clearing first means a count of one shows that this very call produced exactly one draw.
        // An empty Mesh stands for no draw, so index-based checks on it find nothing.
        meshes_.clear();
        EXPECT_EQ(draw(), 0);
        EXPECT_EQ(meshes_.size(), 1u);
        return meshes_.empty() ? Mesh{} : meshes_[0];
    }

    std::vector<Mesh> meshes_;
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// Values 1 and 2 select the two recording back ends, and BackEndKindName names each instance.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, Shape3DHardware, testing::Values(1, 2), QnTest::BackEndKindName);

const uint32_t White = 0xFFFFFF;

} // namespace

// ---- Meshes -------------------------------------------------------------------------------------

TEST_P(Shape3DHardware, MeshCountsForDivisionZero)
{
    // Each case gives the vertex count, the filled index count and the outline index count. The
    // sphere has (div + 4)(div + 1) + 2 vertices, so div 0 gives 4 × 1 + 2 = 6 and div 3 gives 7 ×
    // 4 + 2 = 30.
    const struct {
        const char *name;
        std::function<int(int fill)> draw;
        size_t vertices, filled, outline;
    } cases[] = {
        {"sphere", [](int f) { return DrawSphereMeshD({1, 2, 3}, 10, 0, White, 0, f); }, 6, 24, 24},
        {"capsule", [](int f) { return DrawCapsuleMeshD({0, 0, 0}, {0, 5, 0}, 2, 0, White, 0, f); }, 18, 96, 72},
        {"cone", [](int f) { return DrawConeMeshD({0, 5, 0}, {0, 0, 0}, 2, 0, White, 0, f); }, 12, 18, 16},
        {"sphere div 3", [](int f) { return DrawSphereMesh({1, 2, 3}, 10, 3, White, 0, f); }, 7 * 4 + 2, 6 * 7 * 4,
         2 * 7 * 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fill 1 must give a triangle list (type 4) and fill 0 an outline (type 2), and every
        // index must address a vertex of its own mesh.
        const Mesh filled = Drawn([&] { return c.draw(1); });
        EXPECT_EQ(filled.vertices.size(), c.vertices);
        EXPECT_EQ(filled.indices.size(), c.filled);
        EXPECT_EQ(filled.type, 4u);
        const Mesh outline = Drawn([&] { return c.draw(0); });
        EXPECT_EQ(outline.indices.size(), c.outline);
        EXPECT_EQ(outline.type, 2u);
        for (const Mesh *m : {&filled, &outline})
            for (uint16_t i : m->indices) ASSERT_LT(i, m->vertices.size());
    }
}

TEST_P(Shape3DHardware, SphereVerticesLieOnItsSurfaceAndItsFirstTriangleMeetsTheTopPole)
{
    const VEC3D centre = {1, 2, 3};
    // Div 2 gives N = 6 and R = 3, so 20 vertices, each 10 from the centre with a unit-length
    // normal.
    const Mesh sphere = Drawn([&] { return DrawSphereMeshD(centre, 10, 2, White, 0, 1); });
    ASSERT_FALSE(sphere.vertices.empty());
    for (const VTX3D_LIT &v : sphere.vertices) {
        EXPECT_NEAR(Distance(v, centre), 10, 1e-5);
        EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1, 1e-5);
    }
    // N = 6, R = 3: the top pole is vertex 18, the bottom one 19.
    EXPECT_EQ(std::vector<uint16_t>(sphere.indices.begin(), sphere.indices.begin() + 3), (std::vector<uint16_t>{0, 18, 1}));
    // The top pole is the centre's y of 2 plus the radius 10, and the bottom pole is 2 − 10.
    EXPECT_NEAR(sphere.vertices[18].y, 12, 1e-5);
    EXPECT_NEAR(sphere.vertices[19].y, -8, 1e-5);
    const Mesh small = Drawn([&] { return DrawSphereMesh({0, 0, 0}, 1, 0, White, 0, 1); });
    // At div 0, N × R = 4, so the top pole becomes index 4 and the first triangle is {0, 4, 1}.
    EXPECT_EQ(std::vector<uint16_t>(small.indices.begin(), small.indices.begin() + 3), (std::vector<uint16_t>{0, 4, 1}));
    // The outline starts down the first meridian from the top pole.
    const Mesh outline = Drawn([&] { return DrawSphereMesh({0, 0, 0}, 1, 0, White, 0, 0); });
    // With a single ring, the first meridian runs from the top pole 4 to vertex 0, then from 0 to
    // the bottom pole 5.
    EXPECT_EQ(std::vector<uint16_t>(outline.indices.begin(), outline.indices.begin() + 4), (std::vector<uint16_t>{4, 0, 0, 5}));
}

TEST_P(Shape3DHardware, CapsuleVerticesLieAtItsRadiusFromItsAxis)
{
    // Along z from (0, 0, 0) to (0, 0, 10), radius 2.
    const Mesh capsule = Drawn([] { return DrawCapsuleMeshD({0, 0, 0}, {0, 0, 10}, 2, 2, White, 0, 1); });
    // Div 2 gives 48 ring vertices plus two poles: 48 is the upper pole and 49 the lower.
    ASSERT_EQ(capsule.vertices.size(), 2u * 6 * 4 + 2);
    for (const VTX3D_LIT &v : capsule.vertices) {
        // Clamping z to [0, 10] picks the nearest axis point, so one distance test covers both the
        // straight body and the two rounded ends.
        const double along = std::min(10.0, std::max(0.0, double(v.z)));
        EXPECT_NEAR(Distance(v, {0, 0, along}), 2, 1e-4);
    }
    EXPECT_NEAR(capsule.vertices[48].z, 12, 1e-5) << "upper pole beyond the second point";
    EXPECT_NEAR(capsule.vertices[49].z, -2, 1e-5) << "lower pole before the first point";

    // Both points equal: a sphere around them, the upper pole straight up.
    const Mesh ball = Drawn([] { return DrawCapsuleMesh({3, 4, 5}, {3, 4, 5}, 2, 0, White, 0, 1); });
    // At div 0 there are 16 ring vertices with the poles at 16 and 17. When the two points
    // coincide, the upper pole sits along +y at (3, 4 + 2, 5).
    ASSERT_EQ(ball.vertices.size(), 18u);
    EXPECT_NEAR(ball.vertices[16].x, 3, 1e-6);
    EXPECT_NEAR(ball.vertices[16].y, 6, 1e-6);
    EXPECT_NEAR(ball.vertices[16].z, 5, 1e-6);
    for (const VTX3D_LIT &v : ball.vertices) EXPECT_NEAR(Distance(v, {3, 4, 5}), 2, 1e-5);
}

TEST_P(Shape3DHardware, ConeSidesMeetTheApexAndTheBaseIsAZigzag)
{
    // The first argument is the apex and the second the base centre. Vertices 0–3 form the base
    // ring at y 0, 4–7 are apex copies at y 5 that share each ring vertex's normal x, and 8–11
    // form the base cap facing −y.
    const Mesh cone = Drawn([] { return DrawConeMeshD({0, 5, 0}, {0, 0, 0}, 2, 0, White, 0, 1); });
    ASSERT_EQ(cone.vertices.size(), 12u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(cone.vertices[k].y, 0, 1e-6);
        EXPECT_NEAR(Distance(cone.vertices[k], {0, 0, 0}), 2, 1e-5);
        EXPECT_NEAR(cone.vertices[4 + k].y, 5, 1e-6);
        EXPECT_FLOAT_EQ(cone.vertices[4 + k].nx, cone.vertices[k].nx);
        EXPECT_FLOAT_EQ(cone.vertices[8 + k].ny, -1.0f);
    }
    // The four side triangles each join two ring vertices through an apex copy, wrapping from 3
    // back to 0. The cap is two triangles over vertices 8–11.
    const std::vector<uint16_t> expected = {0, 4, 1, 1, 5, 2, 2, 6, 3, 3, 7, 0, 8, 9, 11, 11, 9, 10};
    EXPECT_EQ(cone.indices, expected);
    const Mesh wide = Drawn([] { return DrawConeMesh({0, 5, 0}, {0, 0, 0}, 2, 2, White, 0, 1); });
    // N = 6: the base strip after the six side triangles.
    const std::vector<uint16_t> base(wide.indices.begin() + 18, wide.indices.end());
    EXPECT_EQ(base, (std::vector<uint16_t>{12, 13, 17, 17, 13, 14, 17, 14, 16, 16, 14, 15}));
}

TEST_P(Shape3DHardware, BoxFormsFollowTheFillFlagAndLighting)
{
    // The lit box has four vertices per face, each with its own normal, so 24 in all, and two
    // triangles per face for 36 indices. Vertex 0 lies on the face pointing −z, at the maximum
    // corner's y of 2.
    const Mesh lit = Drawn([] { return DrawBoxMeshD({0, 0, 0}, {1, 2, 3}, White, 0, 1); });
    ASSERT_EQ(lit.vertices.size(), 24u);
    EXPECT_EQ(lit.indices.size(), 36u);
    EXPECT_EQ(lit.vertices[0].nz, -1.0f);
    EXPECT_EQ(lit.vertices[0].y, 2.0f);
    EXPECT_EQ(std::vector<uint16_t>(lit.indices.begin(), lit.indices.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    // Fill flag 2 gives the 8 corners and 24 indices, which are the 12 edges as a line list.
    const Mesh outline = Drawn([] { return DrawBoxMesh({0, 0, 0}, {1, 2, 3}, White, 0, 2); });
    EXPECT_EQ(outline.vertices.size(), 8u);
    EXPECT_EQ(outline.indices.size(), 24u);
    EXPECT_EQ(outline.type, 2u);
    // With lighting off the faces share the 8 corners but still draw 36 triangle indices.
    GraphicsState.lightTable.lightingOff = 1;
    const Mesh unlit = Drawn([] { return DrawBoxMesh({0, 0, 0}, {1, 2, 3}, White, 0, 1); });
    EXPECT_EQ(unlit.vertices.size(), 8u);
    EXPECT_EQ(unlit.indices.size(), 36u);
    EXPECT_EQ(unlit.type, 4u);
}

TEST_P(Shape3DHardware, MeshColoursCarryTheBlendParameterTwice)
{
    // The blend parameter 128 becomes the mesh's diffuse alpha. The draw scales it once more: 128
    // × 128 / 255 = 64.25, which truncates to 0x40.
    ASSERT_EQ(SelectBlendMode(BLEND_ALPHA, 128), 0);
    const uint32_t magenta = PackScreenColor(255, 0, 255), green = PackScreenColor(0, 255, 0);
    const Mesh sphere = Drawn([&] { return DrawSphereMesh({0, 0, 0}, 1, 0, magenta, green, 1); });
    ASSERT_FALSE(sphere.vertices.empty());
    // The diffuse alpha is 128 in the mesh and 128 x 128 / 255 after the draw's scaling.
    EXPECT_EQ(sphere.vertices[0].diffuse, 0x40FF00FFu);
    // The specular colour keeps only the green channel, with a zero alpha byte.
    EXPECT_EQ(sphere.vertices[0].specular, 0x0000FF00u);
    // Under BLEND_NONE the diffuse alpha is 0xFF whatever the parameter.
    ASSERT_EQ(SelectBlendMode(BLEND_NONE, 128), 0);
    EXPECT_EQ(Drawn([&] { return DrawBoxMesh({0, 0, 0}, {1, 1, 1}, magenta, 0, 1); }).vertices[5].diffuse, 0xFFFF00FFu);
}

TEST_P(Shape3DHardware, TheDoublePrecisionFrameBuildsNearTheOriginAndRestoresTheMatrices)
{
    GraphicsState.doublePrecision3D = 1;
    // A non-identity view lets the test tell whether the draw leaves the matrices exactly as it
    // found them.
    ASSERT_EQ(AssignViewMatrixD(MAT44D{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-3, 4, 100, 1}}}), 0);
    const TransformsRecord before = GraphicsState.transforms;
    // Near 1e7 adjacent floats are 1 apart, so a radius-5 sphere stored at its true position would
    // lose its shape. Its vertices come out within 5 of the origin instead, built relative to the
    // centre, and memcmp confirms that world and view are bitwise unchanged afterwards.
    const Mesh sphere = Drawn([] { return DrawSphereMeshD({1e7, 0, 0}, 5, 1, White, 0, 1); });
    for (const VTX3D_LIT &v : sphere.vertices) EXPECT_NEAR(Distance(v, {0, 0, 0}), 5, 1e-4);
    EXPECT_EQ(std::memcmp(&GraphicsState.transforms.world, &before.world, sizeof before.world), 0);
    EXPECT_EQ(std::memcmp(&GraphicsState.transforms.view, &before.view, sizeof before.view), 0);
    const Mesh box = Drawn([] { return DrawBoxMeshD({1e7, 1e7, 0}, {1e7 + 1, 1e7 + 2, 3}, White, 0, 1); });
    // Box vertices are relative to the minimum corner (1e7, 1e7, 0), so vertex 0 at x 0, y 2
    // matches the plain box's first vertex.
    EXPECT_EQ(box.vertices[0].x, 0.0f);
    EXPECT_EQ(box.vertices[0].y, 2.0f);
    EXPECT_EQ(std::memcmp(&GraphicsState.transforms.world, &before.world, sizeof before.world), 0);
    // TearDown does not reset the view, so the identity is restored here.
    AssignViewMatrixD(MAT44D{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
}

TEST_P(Shape3DHardware, DivisionsOutsideSixteenBitMeshesDrawNothing)
{
    // The values −1 and −4 are negative, while 300 would need 304 × 301 + 2 = 91,506 vertices,
    // past what 16-bit indices address. 1 << 30 is far beyond that. Each call returns 0 and
    // nothing reaches the back end.
    for (int div : {-1, -4, 300, 1 << 30}) {
        SCOPED_TRACE(div);
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(DrawSphereMesh({0, 0, 0}, 1, div, White, 0, 1), 0);
        EXPECT_EQ(DrawCapsuleMesh({0, 0, 0}, {0, 1, 0}, 1, div, White, 0, 1), 0);
        EXPECT_FALSE(QnTest::AnyDrawCall());
    }
    // The cone's 3 (div + 4) vertices pass 65,536 from div 21,842 on.
    for (int div : {-1, 21842, INT32_MAX}) {
        SCOPED_TRACE(div);
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(DrawConeMeshD({0, 1, 0}, {0, 0, 0}, 1, div, White, 0, 0), 0);
        EXPECT_FALSE(QnTest::AnyDrawCall());
    }
    // 3 × (21841 + 4) = 65,535 vertices, one below the 16-bit limit.
    EXPECT_EQ(Drawn([] { return DrawConeMesh({0, 1, 0}, {0, 0, 0}, 1, 21841, White, 0, 0); }).vertices.size(), 65535u);
    // The largest sphere that fits: (div + 4)(div + 1) + 2 <= 65536.
    EXPECT_EQ(Drawn([] { return DrawSphereMesh({0, 0, 0}, 1, 252, White, 0, 0); }).vertices.size(), 256u * 253 + 2);
}

// ---- Segment, point and triangle ------------------------------------------------------------------

TEST_P(Shape3DHardware, PrimitivesReachTheirDispatchersInFloat)
{
    std::vector<float> seen;
    // The hook keeps one coordinate from each of the three points, so {1, 5, 9} shows that they
    // arrive in order and as float.
    QnTest::RecordingState().effects[{GetParam(), "DrawSpaceTriangle"}] = [&] {
        const auto *p = reinterpret_cast<const VEC3F *>(static_cast<uintptr_t>(QnTest::RecordingState().calls.back().args[0]));
        seen = {p[0].x, p[1].y, p[2].z};
    };
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawTriangleIn3D({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 0x123456, 0),
              QnTest::HwDefaultResult<int>(GetParam(), "DrawSpaceTriangle"));
    EXPECT_EQ(seen, (std::vector<float>{1, 5, 9}));
    const auto triangles = QnTest::CallsOf("DrawSpaceTriangle");
    ASSERT_EQ(triangles.size(), 1u);
    // The arguments after the point pointer are the colour and the remaining flags as recorded.
    EXPECT_EQ(std::vector<uint64_t>(triangles[0].args.begin() + 1, triangles[0].args.end()),
              (std::vector<uint64_t>{0x123456, 0, 1, 0}));
    // Only the recorded call count is checked for the segment and the point, so their results just
    // have to be non-negative.
    EXPECT_GE(DrawSegmentIn3DD({1, 2, 3}, {4, 5, 6}, 7), 0);
    EXPECT_GE(DrawPointIn3D({1, 2, 3}, 7), 0);
    EXPECT_EQ(QnTest::CallsOf("DrawSegment3D").size(), 1u);
    EXPECT_EQ(QnTest::CallsOf("DrawPoint3D").size(), 1u);

    // A blendGraph other than −1, or an uninitialised library, makes these calls refuse with −1.
    // An empty draw area returns 0 instead. None of the three reaches the back end.
    GraphicsState.blendGraph = 5;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawSegmentIn3D({0, 0, 0}, {1, 1, 1}, 7), -1);
    EXPECT_EQ(DrawPointIn3DD({0, 0, 0}, 7), -1);
    GraphicsState.blendGraph = -1;
    LibraryFlags.initialised = 0;
    EXPECT_EQ(DrawSegmentIn3D({0, 0, 0}, {1, 1, 1}, 7), -1);
    EXPECT_EQ(DrawTriangleIn3DD({0, 0, 0}, {1, 1, 1}, {0, 1, 0}, 7, 1), -1);
    LibraryFlags.initialised = 1;
    GraphicsState.drawAreaEmpty = 1;
    EXPECT_EQ(DrawPointIn3D({0, 0, 0}, 7), 0);
    GraphicsState.drawAreaEmpty = 0;
    EXPECT_FALSE(QnTest::AnyDrawCall());

    // Without a device nothing is drawn and the answer is 0.
    GraphicsState.hardware = 0;
    GraphicsPlatformState.backEnd = 0;
    EXPECT_EQ(DrawSegmentIn3D({0, 0, 0}, {1, 1, 1}, 7), 0);
    EXPECT_EQ(DrawTriangleIn3D({0, 0, 0}, {1, 1, 1}, {0, 1, 0}, 7, 1), 0);
    EXPECT_EQ(DrawSphereMesh({0, 0, 0}, 1, 0, White, 0, 1), 0);
}

// ---- Tangents -------------------------------------------------------------------------------------

namespace {

// Builds a vertex in the z = 0 plane facing −z, with its texture coordinates passed separately.
// With u = x and v = y, the tangent is +x and the binormal +y.
VTX3D_SHADER ShaderVertex(float x, float y, float u, float v)
{
    VTX3D_SHADER s = {};
    s.x = x;
    s.y = y;
    s.nz = -1.0f;
    s.u = u;
    s.v = v;
    s.tx = s.bx = 9.0f;   // stale values the builder must replace
    return s;
}

// Checks the frame expected for the u = x, v = y mapping, and that the builder leaves the normal
// at −1.
void ExpectTangentFrame(const VTX3D_SHADER &v)
{
    EXPECT_NEAR(v.tx, 1, 1e-6);
    EXPECT_NEAR(v.ty, 0, 1e-6);
    EXPECT_NEAR(v.tz, 0, 1e-6);
    EXPECT_NEAR(v.bx, 0, 1e-6);
    EXPECT_NEAR(v.by, 1, 1e-6);
    EXPECT_NEAR(v.bz, 0, 1e-6);
    EXPECT_EQ(v.nz, -1.0f);
}

} // namespace

TEST(Tangents, TextureAxesBecomeTangentAndBinormal)
{
    VTX3D_SHADER triangle[3] = {ShaderVertex(0, 0, 0, 0), ShaderVertex(1, 0, 1, 0), ShaderVertex(0, 1, 0, 1)};
    ASSERT_EQ(BuildTangentsForTriangles(triangle, 1), 0);
    for (const VTX3D_SHADER &v : triangle) ExpectTangentFrame(v);

    VTX3D_SHADER quad[5] = {ShaderVertex(0, 0, 0, 0), ShaderVertex(1, 0, 1, 0), ShaderVertex(0, 1, 0, 1),
                            ShaderVertex(1, 1, 1, 1), ShaderVertex(5, 5, 0, 0)};
    const uint16_t indices[6] = {0, 1, 2, 3, 2, 1};
    // Two triangles sharing the edge 1–2 cover vertices 0–3, and no index refers to vertex 4.
    ASSERT_EQ(BuildTangentsForIndexedTriangles(quad, 5, indices, 2), 0);
    for (int i = 0; i < 4; ++i) ExpectTangentFrame(quad[i]);
    EXPECT_EQ(quad[4].tx, 9.0f) << "a vertex no triangle uses is left alone";

    // A texture mapping without area gives no direction: the tangent axis x.
    VTX3D_SHADER flat[3] = {ShaderVertex(0, 0, 0.5f, 0.5f), ShaderVertex(1, 0, 0.5f, 0.5f),
                            ShaderVertex(0, 1, 0.5f, 0.5f)};
    // All three texture coordinates are equal, so the texture triangle has zero area. The builder
    // still has to produce finite values and a unit tangent.
    ASSERT_EQ(BuildTangentsForTriangles(flat, 1), 0);
    for (const VTX3D_SHADER &v : flat) {
        EXPECT_TRUE(std::isfinite(v.tx) && std::isfinite(v.bx) && std::isfinite(v.by));
        EXPECT_NEAR(v.tx * v.tx + v.ty * v.ty + v.tz * v.tz, 1, 1e-5);
    }
}

TEST(Tangents, BadInputIsRefusedBeforeAnythingIsWritten)
{
    VTX3D_SHADER quad[4] = {ShaderVertex(0, 0, 0, 0), ShaderVertex(1, 0, 1, 0), ShaderVertex(0, 1, 0, 1),
                            ShaderVertex(1, 1, 1, 1)};
    VTX3D_SHADER before[4];
    std::memcpy(before, quad, sizeof quad);
    const uint16_t outside[6] = {0, 1, 2, 3, 2, 99};
    // Index 99 is past the 4 vertices, so the call returns −1. memcmp then shows that nothing was
    // written, not even for the first triangle, whose indices were in range.
    EXPECT_EQ(BuildTangentsForIndexedTriangles(quad, 4, outside, 2), -1);
    EXPECT_EQ(std::memcmp(quad, before, sizeof quad), 0);
    // Null indices, null vertices and a negative count are all refused with −1. Zero triangles is
    // accepted with 0 and writes nothing.
    EXPECT_EQ(BuildTangentsForIndexedTriangles(quad, 4, nullptr, 2), -1);
    EXPECT_EQ(BuildTangentsForIndexedTriangles(nullptr, 4, outside, 1), -1);
    EXPECT_EQ(BuildTangentsForTriangles(nullptr, 1), -1);
    EXPECT_EQ(BuildTangentsForTriangles(quad, -1), -1);
    EXPECT_EQ(BuildTangentsForTriangles(quad, 0), 0);
    EXPECT_EQ(std::memcmp(quad, before, sizeof quad), 0);
}
