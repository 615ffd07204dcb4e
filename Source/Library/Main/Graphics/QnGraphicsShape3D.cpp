// Ready-made 3D shapes and the tangent builder. The sphere, capsule, cone and
// box are built as meshes of lit vertices and drawn through
// DrawIndexedLitVertexList3D, untextured; the segment, point and triangle go
// straight to their dispatchers inside the draw bracket. With the
// double-precision setting every shape is built relative to its first point
// in a local frame of the world and view matrices, restored afterwards. The
// tangent builder fills the tangents and binormals of VTX3D_SHADER vertices
// for normal-mapping shaders. Programs call these; they keep no state.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Math/QnMathCore.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnMemory.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Quarn {

namespace {

// Float values of 2π, π and π/2 for the angle tables. Angles are worked out in float and only
// their sines and cosines are widened to double.
constexpr float TWO_PI_F = 6.2831855f;
constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI_F = 1.5707964f;
// Every mesh index is 16 bits wide.
constexpr int64_t MESH_VERTEX_LIMIT = 65536;

// Each float entry point widens its points and calls the double version. Narrow hands local points
// to the float dispatchers, so precision survives only after LocalFrame has subtracted the first
// point.
VEC3D Widen(VEC3F v) { return {v.x, v.y, v.z}; }
VEC3F Narrow(VEC3D v) { return {float(v.x), float(v.y), float(v.z)}; }

// The two colours of every mesh vertex: the diffuse with the blend
// parameter as alpha in a blending mode, the specular with alpha 0.
struct MeshColours {
    uint32_t diffuse;
    uint32_t specular;
};

// Turns a screen colour code into 8-bit ARGB with the given alpha. Each channel is masked to its
// low 8 bits before it is shifted into place.
uint32_t PackColourCode(uint32_t code, uint32_t alpha)
{
    int red = 0, green = 0, blue = 0;
    UnpackScreenColor(code, &red, &green, &blue);
    return alpha << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

// Example: with blendMode not BLEND_NONE and blendParam 128, the diffuse alpha is 0x80. Without
// blending it is 0xFF. The specular alpha is 0 in every case.
MeshColours ColoursOf(uint32_t diffuse, uint32_t specular)
{
    const GraphicsStateRecord &g = GraphicsState;
    const uint32_t alpha = g.blendMode != BLEND_NONE ? uint32_t(g.blendParam & 0xFF) : 255u;
    return {PackColourCode(diffuse, alpha), PackColourCode(specular, 0)};
}

// The double-precision frame: with the setting on, the world and view
// matrices are folded around the shape's first point for the scope, and
// points are given relative to it; otherwise points pass unchanged.
class LocalFrame {
public:
    // The setting is read once, at construction. When it is off, origin_ stays zero, so Local
    // returns its argument unchanged and the destructor restores nothing.
    explicit LocalFrame(VEC3D first) : active_(GraphicsState.doublePrecision3D != 0), origin_{0, 0, 0}
    {
        if (!active_) return;
        origin_ = first;
        BeginLocalViewFrame(saved_, first.x, first.y, first.z);
    }
    // Runs on every return path of the drawing function, including an early return after a failed
    // allocation. The world matrix comes back from saved_[0] and the view from saved_[1].
    ~LocalFrame()
    {
        if (!active_) return;
        AssignWorldMatrixD(saved_[0]);
        AssignViewMatrixD(saved_[1]);
    }
    LocalFrame(const LocalFrame &) = delete;
    LocalFrame &operator=(const LocalFrame &) = delete;

    // In double mode the first point maps exactly to (0,0,0). The other points keep only their
    // offsets from it, which stay small enough for float.
    VEC3D Local(VEC3D p) const { return Sub3(p, origin_); }

private:
    bool active_;
    VEC3D origin_;
    MAT44D saved_[2];
};

// One block of vertices, the (sine, cosine) tables and the indices.
class MeshBlock {
public:
    // One allocation holds the vertices, then tableCount (sine, cosine) float pairs, then the
    // 16-bit indices. Only the vertex part is zeroed; every user writes the table and the indices
    // in full before drawing. Example: a sphere with div 0 gives 6 vertices, 5 table entries and
    // 24 filled indices.
    MeshBlock(int vertexCount, int tableCount, int indexCount)
        : vertexCount_(vertexCount), indexCount_(indexCount)
    {
        const size_t bytes = size_t(vertexCount) * sizeof(VTX3D_LIT) + size_t(tableCount) * 2 * sizeof(float) +
                             size_t(indexCount) * sizeof(uint16_t);
        // On failure every pointer stays null. Made() then reports false, and each caller returns
        // before touching the pointers.
        block_ = static_cast<uint8_t *>(QN_ALLOC(bytes));
        if (block_ == nullptr) return;
        std::memset(block_, 0, size_t(vertexCount) * sizeof(VTX3D_LIT));
        vertices_ = reinterpret_cast<VTX3D_LIT *>(block_);
        table_ = reinterpret_cast<float *>(block_ + size_t(vertexCount) * sizeof(VTX3D_LIT));
        indices_ = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(table_) + size_t(tableCount) * 2 * sizeof(float));
    }
    ~MeshBlock()
    {
        if (block_ != nullptr) QN_FREE(block_);
    }
    MeshBlock(const MeshBlock &) = delete;
    MeshBlock &operator=(const MeshBlock &) = delete;

    bool Made() const { return block_ != nullptr; }
    VTX3D_LIT *vertices() const { return vertices_; }
    uint16_t *indices() const { return indices_; }
    // Entry i of the angle table: sine and cosine of the float angle.
    void SetAngle(int i, float angle) { FloatSinCos(angle, &table_[2 * i], &table_[2 * i + 1]); }
    float Sin(int i) const { return table_[2 * i]; }
    float Cos(int i) const { return table_[2 * i + 1]; }
    // A nonzero fill draws the indices as a triangle list, a zero fill as a line list, which is
    // how RingBodyIndices lays them out in each case.
    void Draw(int fill) const
    {
        DrawIndexedLitVertexList3D(vertices_, vertexCount_, indices_, indexCount_,
                                   fill ? PRIMITIVE_TRIANGLE_LIST : PRIMITIVE_LINE_LIST, UNTEXTURED_GRAPH, 1);
    }

private:
    int vertexCount_;
    int indexCount_;
    uint8_t *block_ = nullptr;
    VTX3D_LIT *vertices_ = nullptr;
    float *table_ = nullptr;
    uint16_t *indices_ = nullptr;
};

// The whole vertex is cleared first, so every field not written below is zero. Positions and
// normals are narrowed to float here.
void SetVertex(VTX3D_LIT *v, VEC3D position, VEC3D normal, const MeshColours &c)
{
    *v = {};
    v->x = float(position.x);
    v->y = float(position.y);
    v->z = float(position.z);
    v->nx = float(normal.x);
    v->ny = float(normal.y);
    v->nz = float(normal.z);
    v->diffuse = c.diffuse;
    v->specular = c.specular;
}

// Index writer.
struct IndexOut {
    uint16_t *at;
    // Indices are truncated to 16 bits. MeshFits keeps every vertex index below 65536, so no index
    // wraps.
    void Put(int a) { *at++ = static_cast<uint16_t>(a); }
    void Line(int a, int b)
    {
        Put(a);
        Put(b);
    }
    void Triangle(int a, int b, int c)
    {
        Put(a);
        Put(b);
        Put(c);
    }
};

// Indices of a body of rings of n vertices each (ring j starts at j n),
// closed by the poles top and bottom: filled 6 n rings, outline
// 2 n (2 rings + 1) indices.
int RingBodyIndexCount(int n, int rings, bool fill) { return fill ? 6 * n * rings : 2 * n * (2 * rings + 1); }

// The fill path first writes the top cap triangles (k, top, k+1). Next come two triangles for each
// cell between ring j and ring j+1, then the bottom cap in reversed order, so all faces wind the
// same way. Example: n 4 and rings 2 give 4 + 8 + 4 triangles, which is 48 indices.
void RingBodyIndices(int n, int rings, int top, int bottom, bool fill, uint16_t *out)
{
    IndexOut o{out};
    if (fill) {
        for (int k = 0; k < n; ++k) o.Triangle(k, top, (k + 1) % n);
        for (int j = 0; j + 1 < rings; ++j) {
            const int a = j * n, b = a + n;
            for (int k = 0; k < n; ++k) {
                const int k1 = (k + 1) % n;
                o.Triangle(a + k, a + k1, b + k);
                o.Triangle(b + k, a + k1, b + k1);
            }
        }
        const int c = (rings - 1) * n;
        for (int k = 0; k < n; ++k) {
            if (k + 1 < n) o.Triangle(c + k + 1, bottom, c + k);
            else o.Triangle(c, bottom, c + n - 1);
        }
        return;
    }
    // Each column k is a meridian from top through every ring to bottom, which is rings + 1 lines.
    // The loop below closes each ring with n lines.
    for (int k = 0; k < n; ++k) {
        o.Line(top, k);
        for (int j = 0; j + 1 < rings; ++j) o.Line(j * n + k, (j + 1) * n + k);
        o.Line((rings - 1) * n + k, bottom);
    }
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < n; ++k) o.Line(j * n + k, j * n + (k + 1) % n);
}

// Division counts a mesh can be built from: not negative, and no more
// vertices than 16-bit indices reach.
bool MeshFits(int div, int64_t vertexCount) { return div >= 0 && vertexCount <= MESH_VERTEX_LIMIT; }

} // namespace

// ---- Sphere ------------------------------------------------------------------------------------

int DrawSphereMeshD(VEC3D centre, double radius, int div, uint32_t diffuse, uint32_t specular, int fill)
{
    // Columns n = div + 4 (at least 4) and latitude rings div + 1, plus two poles. The count is
    // formed in 64 bits. Example: div 253 gives 257 × 254 + 2 = 65280 vertices, which fits. Div
    // 254 gives 65792, which is refused.
    if (div < 0 || !MeshFits(div, (int64_t{div} + 4) * (int64_t{div} + 1) + 2)) return 0;
    const int n = div + 4, rings = div + 1;
    const int vertexCount = n * rings + 2, top = n * rings, bottom = top + 1;
    // The frame is made before the allocation, so the matrices are restored even when Made()
    // fails.
    LocalFrame frame(centre);
    MeshBlock mesh(vertexCount, n + rings, RingBodyIndexCount(n, rings, fill != 0));
    if (!mesh.Made()) return 0;
    for (int k = 0; k < n; ++k) mesh.SetAngle(k, float(k) * (TWO_PI_F / float(n)));
    // The ring angles split π into rings + 1 steps, so no ring falls on a pole. Example: rings 1
    // gives π/2 − π/2 = 0, the equator.
    for (int j = 0; j < rings; ++j) mesh.SetAngle(n + j, HALF_PI_F - float(j + 1) * (PI_F / float(rings + 1)));
    const VEC3D m = frame.Local(centre);
    const MeshColours colours = ColoursOf(diffuse, specular);
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < n; ++k) {
            // The unit direction from the centre is (cos lon · cos lat, sin lat, sin lon · cos
            // lat). It is the vertex's normal, and scaled by the radius it gives the vertex's
            // offset.
            const VEC3D normal = {double(mesh.Cos(k)) * mesh.Cos(n + j), mesh.Sin(n + j),
                                  double(mesh.Sin(k)) * mesh.Cos(n + j)};
            SetVertex(&mesh.vertices()[j * n + k], Add3(m, Scale3(normal, radius)), normal, colours);
        }
    // The poles sit at indices n · rings and n · rings + 1, the top and bottom that
    // RingBodyIndices closes the rings with.
    SetVertex(&mesh.vertices()[top], Add3(m, VEC3D{0, radius, 0}), {0, 1, 0}, colours);
    SetVertex(&mesh.vertices()[bottom], Sub3(m, VEC3D{0, radius, 0}), {0, -1, 0}, colours);
    RingBodyIndices(n, rings, top, bottom, fill != 0, mesh.indices());
    mesh.Draw(fill);
    return 0;
}

int DrawSphereMesh(VEC3F centre, float radius, int div, uint32_t diffuse, uint32_t specular, int fill)
{
    return DrawSphereMeshD(Widen(centre), radius, div, diffuse, specular, fill);
}

// ---- Capsule -----------------------------------------------------------------------------------

int DrawCapsuleMeshD(VEC3D first, VEC3D second, double radius, int div, uint32_t diffuse, uint32_t specular,
                     int fill)
{
    // Each hemisphere gets g = div + 2 rings, so the body has 2g rings. Example: div 0 gives n 4,
    // g 2 and 18 vertices.
    if (div < 0 || !MeshFits(div, 2 * (int64_t{div} + 4) * (int64_t{div} + 2) + 2)) return 0;
    const int n = div + 4, g = div + 2;
    const int vertexCount = 2 * n * g + 2, top = 2 * n * g, bottom = top + 1;
    LocalFrame frame(first);
    MeshBlock mesh(vertexCount, n + g, RingBodyIndexCount(n, 2 * g, fill != 0));
    if (!mesh.Made()) return 0;

    // The axis frame: local x along t, y along the axis a, z along s.
    const VEC3D p1 = frame.Local(first);
    const VEC3D d = Sub3(frame.Local(second), p1);
    const double lengthSq = Dot3(d, d);
    VEC3D t = {1, 0, 0}, a = {0, 1, 0}, s = {0, 0, 1};
    // Below the threshold the default y axis is kept and length stays the tiny squared value. The
    // two hemispheres then almost meet in a sphere around the first point.
    double length = lengthSq;
    if (lengthSq >= 1e-11) {
        length = DoubleSqrt(lengthSq);
        a = Scale3(d, 1.0 / length);
        // s is x × a. When the axis lies nearly along x that product nearly vanishes, and z × a is
        // used instead. t = a × s completes the frame, and both t and s are then normalised.
        s = Cross3(VEC3D{1, 0, 0}, a);
        if (Dot3(s, s) < double(1e-10f)) s = Cross3(VEC3D{0, 0, 1}, a);
        t = Cross3(a, s);
        t = Scale3(t, 1.0 / DoubleSqrt(Dot3(t, t)));
        s = Scale3(s, 1.0 / DoubleSqrt(Dot3(s, s)));
    }
    // Maps a point in the axis frame to the local frame: x along t, y along the axis, z along s.
    const auto place = [&](VEC3D local) { return Add3(Add3(Scale3(t, local.x), Scale3(a, local.y)), Scale3(s, local.z)); };

    for (int k = 0; k < n; ++k) mesh.SetAngle(k, float(k) * (TWO_PI_F / float(n)));
    // The angles step down from π/2 to exactly 0 at i = g − 1, so each hemisphere's last ring is
    // its equator. Example: g 2 gives 45° and 0°.
    for (int i = 0; i < g; ++i) mesh.SetAngle(n + i, HALF_PI_F - float(i + 1) * (HALF_PI_F / float(g)));
    const MeshColours colours = ColoursOf(diffuse, specular);
    for (int i = 0; i < g; ++i)
        for (int k = 0; k < n; ++k) {
            const double across = mesh.Cos(n + i), up = mesh.Sin(n + i);
            const VEC3D upper = {double(mesh.Cos(k)) * across, up, double(mesh.Sin(k)) * across};
            const VEC3D lower = {upper.x, -up, upper.z};
            // Upper rings are stored top down from index 0. Lower rings are stored in reverse from
            // n · g, so the index order runs from top to bottom. The band between ring g − 1 (at
            // height length) and ring g (at 0) is the cylinder.
            SetVertex(&mesh.vertices()[i * n + k], Add3(p1, place({radius * upper.x, length + radius * up, radius * upper.z})),
                      place(upper), colours);
            SetVertex(&mesh.vertices()[n * g + (g - 1 - i) * n + k],
                      Add3(p1, place({radius * lower.x, -radius * up, radius * lower.z})), place(lower), colours);
        }
    // The upper pole sits radius above the second end's height, the lower one radius below the
    // first point.
    SetVertex(&mesh.vertices()[top], Add3(p1, place({0, length + radius, 0})), place({0, 1, 0}), colours);
    SetVertex(&mesh.vertices()[bottom], Add3(p1, place({0, -radius, 0})), place({0, -1, 0}), colours);
    RingBodyIndices(n, 2 * g, top, bottom, fill != 0, mesh.indices());
    mesh.Draw(fill);
    return 0;
}

int DrawCapsuleMesh(VEC3F first, VEC3F second, float radius, int div, uint32_t diffuse, uint32_t specular, int fill)
{
    return DrawCapsuleMeshD(Widen(first), Widen(second), radius, div, diffuse, specular, fill);
}

// ---- Cone --------------------------------------------------------------------------------------

int DrawConeMeshD(VEC3D apex, VEC3D baseCentre, double radius, int div, uint32_t diffuse, uint32_t specular,
                  int fill)
{
    // Three groups of n vertices: the side ring, n copies of the apex, and the base ring facing
    // down the axis. Filled, that is n side triangles plus n − 2 base triangles, 6n − 6 indices.
    // The outline needs n slant lines and n base edges, 4n indices.
    if (div < 0 || !MeshFits(div, 3 * (int64_t{div} + 4))) return 0;
    const int n = div + 4;
    LocalFrame frame(apex);
    MeshBlock mesh(3 * n, n, fill ? 6 * n - 6 : 4 * n);
    if (!mesh.Made()) return 0;

    const VEC3D p1 = frame.Local(apex), p2 = frame.Local(baseCentre);
    // The axis runs from the base centre to the apex, so a points towards the tip.
    const VEC3D axis = Sub3(p1, p2);
    const double length = DoubleSqrt(Dot3(axis, axis));
    const VEC3D a = Scale3(axis, 1.0 / length);
    VEC3D s = Cross3(VEC3D{1, 0, 0}, a);
    if (Dot3(s, s) < 1e-9) s = Cross3(VEC3D{0, 0, 1}, a);
    VEC3D t = Cross3(s, a);
    t = Scale3(t, 1.0 / DoubleSqrt(Dot3(t, t)));
    s = Scale3(s, 1.0 / DoubleSqrt(Dot3(s, s)));
    // The side normal leans towards the apex. Example: length 3 and radius 4 give a slant of 5, so
    // the normal is 0.6 outward plus 0.8 along the axis.
    const double slant = DoubleSqrt(length * length + radius * radius);
    const double nr = length / slant, na = radius / slant;

    const MeshColours colours = ColoursOf(diffuse, specular);
    VTX3D_LIT *v = mesh.vertices();
    for (int k = 0; k < n; ++k) {
        mesh.SetAngle(k, float(k) * (TWO_PI_F / float(n)));
        const VEC3D out = Add3(Scale3(t, double(mesh.Sin(k))), Scale3(s, double(mesh.Cos(k))));
        const VEC3D ring = Add3(p2, Scale3(out, radius));
        const VEC3D normal = Add3(Scale3(out, nr), Scale3(a, na));
        SetVertex(&v[k], ring, normal, colours);
        // Each apex copy carries its own column's normal, so shading still varies around the tip.
        SetVertex(&v[n + k], p1, normal, colours);
        SetVertex(&v[2 * n + k], ring, Scale3(a, -1.0), colours);
    }
    IndexOut o{mesh.indices()};
    if (fill) {
        // Side triangles join ring vertex k, its apex copy and ring vertex k + 1.
        for (int k = 0; k < n; ++k) o.Triangle(k, n + k, (k + 1) % n);
        // The base as a zigzag strip from both ends of the ring towards the middle.
        o.Triangle(2 * n, 2 * n + 1, 3 * n - 1);
        // Example: n 5 writes (10,11,14), then (14,11,12) and (14,12,13), which are n − 2 = 3
        // triangles. With n 4, the loop's first triangle reaches n − 2 and it stops.
        int made = 1;
        for (int l = 2 * n, h = 3 * n - 1; made < n - 2; ++l, --h) {
            o.Triangle(h, l + 1, l + 2);
            if (++made == n - 2) break;
            o.Triangle(h, l + 2, h - 1);
            ++made;
        }
    } else {
        // The outline draws n slant lines from the ring to the apex copies, then closes the base
        // ring.
        for (int k = 0; k < n; ++k) o.Line(k, n + k);
        for (int k = 0; k < n; ++k) o.Line(2 * n + k, 2 * n + (k + 1) % n);
    }
    mesh.Draw(fill);
    return 0;
}

int DrawConeMesh(VEC3F apex, VEC3F baseCentre, float radius, int div, uint32_t diffuse, uint32_t specular, int fill)
{
    return DrawConeMeshD(Widen(apex), Widen(baseCentre), radius, div, diffuse, specular, fill);
}

// ---- Box ---------------------------------------------------------------------------------------

namespace {

// Per face: the normal and its four corners as (x, y, z) picks, 0 the first
// corner's coordinate and 1 the second's.
struct BoxFace {
    VEC3D normal;
    uint8_t corners[4][3];
};
// Each face lists its corners in strip order. The triangles (0,1,2) and (3,2,1) of the four then
// cover the face.
constexpr BoxFace BoxFaces[6] = {
    {{0, 0, -1}, {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
    {{0, 0, 1}, {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1}}},
    {{-1, 0, 0}, {{0, 1, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}},
    {{1, 0, 0}, {{1, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}}},
    {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}},
    {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}},
};
// Corners 0–3 take y from the second point and 4–7 from the first. Both index tables use this
// order; the outline is the loop 0–3, four verticals and the loop 4–7.
constexpr uint8_t BoxCorners[8][3] = {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}};
constexpr uint16_t BoxFilledIndices[36] = {0, 1, 3, 3, 1, 2, 3, 2, 7, 7, 2, 6, 2, 1, 6, 6, 1, 5,
                                           1, 0, 5, 5, 0, 4, 0, 3, 4, 4, 3, 7, 7, 6, 4, 4, 6, 5};
constexpr uint16_t BoxOutlineIndices[24] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 1, 5, 2, 6, 3, 7, 4, 5, 5, 6, 6, 7, 7, 4};

} // namespace

int DrawBoxMeshD(VEC3D first, VEC3D second, uint32_t diffuse, uint32_t specular, int fill)
{
    LocalFrame frame(first);
    const VEC3D ends[2] = {frame.Local(first), frame.Local(second)};
    const auto corner = [&](const uint8_t (&pick)[3]) {
        return VEC3D{ends[pick[0]].x, ends[pick[1]].y, ends[pick[2]].z};
    };
    const MeshColours colours = ColoursOf(diffuse, specular);
    // Only fill equal to 1 fills; any other value draws the edges. A lit filled box gets 24
    // vertices so each face has a flat normal. Otherwise eight shared corners are enough.
    if (fill == 1 && GraphicsState.lightTable.lightingOff == 0) {
        VTX3D_LIT v[24];
        uint16_t indices[36];
        IndexOut o{indices};
        for (int f = 0; f < 6; ++f) {
            for (int i = 0; i < 4; ++i) SetVertex(&v[4 * f + i], corner(BoxFaces[f].corners[i]), BoxFaces[f].normal, colours);
            o.Triangle(4 * f, 4 * f + 1, 4 * f + 2);
            o.Triangle(4 * f + 3, 4 * f + 2, 4 * f + 1);
        }
        DrawIndexedLitVertexList3D(v, 24, indices, 36, PRIMITIVE_TRIANGLE_LIST, UNTEXTURED_GRAPH, 1);
        return 0;
    }
    // Eight shared corners; their normals point outward along the diagonals.
    VTX3D_LIT v[8];
    // This is 1/√3, so each diagonal normal (±k, ±k, ±k) has unit length.
    const double k = 0.57735026918962576;
    for (int i = 0; i < 8; ++i) {
        const uint8_t(&pick)[3] = BoxCorners[i];
        const VEC3D normal = {pick[0] ? k : -k, pick[1] ? k : -k, pick[2] ? k : -k};
        SetVertex(&v[i], corner(pick), normal, colours);
    }
    if (fill == 1) DrawIndexedLitVertexList3D(v, 8, BoxFilledIndices, 36, PRIMITIVE_TRIANGLE_LIST, UNTEXTURED_GRAPH, 1);
    else DrawIndexedLitVertexList3D(v, 8, BoxOutlineIndices, 24, PRIMITIVE_LINE_LIST, UNTEXTURED_GRAPH, 1);
    return 0;
}

int DrawBoxMesh(VEC3F first, VEC3F second, uint32_t diffuse, uint32_t specular, int fill)
{
    return DrawBoxMeshD(Widen(first), Widen(second), diffuse, specular, fill);
}

// ---- Segment, point and triangle -----------------------------------------------------------------

namespace {

// The refusals, the wait, the 3D preamble and the local frame around one
// dispatch; dispatch(frame) hands the points on in float.
template <class Dispatch> int DrawPrimitive3D(VEC3D first, Dispatch dispatch)
{
    // Checks in order: an uninitialised library gives -1, an empty draw area gives 0 and a
    // positive blendGraph gives -1. Only then comes the wait and the one-time 3D preamble. The
    // frame is made last, so it is restored after the bracket returns.
    GraphicsStateRecord &g = GraphicsState;
    if (!LibraryFlags.initialised) return -1;
    if (g.drawAreaEmpty) return 0;
    if (g.blendGraph > 0) return -1;
    if (CheckInactiveWait()) WaitWhileInactive();
    if (g.hardware && !g.transforms.state3DSent) BeginHardware3DDraw(0);
    LocalFrame frame(first);
    return GraphDraw::RunDeviceDrawBracket(g.hardware != 0, [] { return GraphicsState.drawArea; },
                                           [&] { return dispatch(frame); });
}

} // namespace

int DrawSegmentIn3DD(VEC3D first, VEC3D second, uint32_t color)
{
    return DrawPrimitive3D(first, [&](const LocalFrame &frame) {
        // Subtracting first before narrowing keeps float precision in double mode.
        const VEC3F a = Narrow(frame.Local(first)), b = Narrow(frame.Local(second));
        return G_Hw_DrawSegment3D(&a, &b, color);
    });
}

int DrawSegmentIn3D(VEC3F first, VEC3F second, uint32_t color)
{
    return DrawSegmentIn3DD(Widen(first), Widen(second), color);
}

int DrawPointIn3DD(VEC3D position, uint32_t color)
{
    return DrawPrimitive3D(position, [&](const LocalFrame &frame) {
        const VEC3F p = Narrow(frame.Local(position));
        return G_Hw_DrawPoint3D(&p, color);
    });
}

int DrawPointIn3D(VEC3F position, uint32_t color) { return DrawPointIn3DD(Widen(position), color); }

int DrawTriangleIn3DD(VEC3D first, VEC3D second, VEC3D third, uint32_t color, int fill)
{
    return DrawPrimitive3D(first, [&](const LocalFrame &frame) {
        const VEC3F points[3] = {Narrow(frame.Local(first)), Narrow(frame.Local(second)), Narrow(frame.Local(third))};
        return G_Hw_DrawSpaceTriangle(points, color, fill, 1, 0);
    });
}

int DrawTriangleIn3D(VEC3F first, VEC3F second, VEC3F third, uint32_t color, int fill)
{
    return DrawTriangleIn3DD(Widen(first), Widen(second), Widen(third), color, fill);
}

// ---- Tangents and binormals --------------------------------------------------------------------------

namespace {

// Clears the tangent and binormal of the vertices the triangles use. Then each triangle's tangent
// and binormal are added to its three corners. Last, each used vertex is orthonormalised. Vertices
// no triangle names keep their values. A failed allocation logs and returns what the log call
// returns.
template <class IndexAt> int BuildTangents(VTX3D_SHADER *vertices, int vertexCount, int triangleCount, IndexAt indexAt)
{
    auto *used = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(vertexCount) + 1));
    if (used == nullptr)
        return WriteLogTextUtf16(L"頂点の接線と従法線の作成作業に必要なメモリ領域の確保に失敗しました\n");
    for (int i = 0; i < 3 * triangleCount; ++i) used[indexAt(i)] = 1;
    for (int i = 0; i < vertexCount; ++i) {
        if (!used[i]) continue;
        VTX3D_SHADER &v = vertices[i];
        v.tx = v.ty = v.tz = 0.0f;
        v.bx = v.by = v.bz = 0.0f;
    }
    for (int t = 0; t < triangleCount; ++t) {
        VTX3D_SHADER *c[3] = {&vertices[indexAt(3 * t)], &vertices[indexAt(3 * t + 1)], &vertices[indexAt(3 * t + 2)]};
        const float du1 = c[1]->u - c[0]->u, dv1 = c[1]->v - c[0]->v;
        const float du2 = c[2]->u - c[0]->u, dv2 = c[2]->v - c[0]->v;
        // d is the determinant of the two UV edges. Example: p1 (1,0,0) with UV step (1,0) and p2
        // (0,1,0) with UV step (0,1) give d 1, tangent (1,0,0) and binormal (0,1,0).
        const float d = dv2 * du1 - du2 * dv1;
        const float p1[3] = {c[1]->x - c[0]->x, c[1]->y - c[0]->y, c[1]->z - c[0]->z};
        const float p2[3] = {c[2]->x - c[0]->x, c[2]->y - c[0]->y, c[2]->z - c[0]->z};
        float tangent[3], binormal[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float p = p2[axis] * dv1 - dv2 * p1[axis];
            const float q = du2 * p1[axis] - p2[axis] * du1;
            // A flat texture mapping (d = 0) has no direction to follow.
            if (d != 0.0f && p * p + d * d + q * q >= 1e-7f) {
                tangent[axis] = -(p / d);
                binormal[axis] = -(q / d);
            } else {
                tangent[axis] = 1.0f;
                binormal[axis] = 0.0f;
            }
        }
        for (VTX3D_SHADER *v : c) {
            v->tx += tangent[0];
            v->ty += tangent[1];
            v->tz += tangent[2];
            v->bx += binormal[0];
            v->by += binormal[1];
            v->bz += binormal[2];
        }
    }
    for (int i = 0; i < vertexCount; ++i) {
        if (!used[i]) continue;
        VTX3D_SHADER &v = vertices[i];
        const VEC3F t = UnitVector(v.tx, v.ty, v.tz);
        // The binormal is rebuilt as (t × b) × t. That makes it perpendicular to the unit tangent
        // while staying on the side of the accumulated binormal.
        const VEC3F n = Cross3(t, VEC3F{v.bx, v.by, v.bz});
        const VEC3F unitN = UnitVector(n.x, n.y, n.z);
        const VEC3F b = Cross3(unitN, t);
        const VEC3F unitB = UnitVector(b.x, b.y, b.z);
        v.tx = t.x;
        v.ty = t.y;
        v.tz = t.z;
        v.bx = unitB.x;
        v.by = unitB.y;
        v.bz = unitB.z;
    }
    QN_FREE(used);
    return 0;
}

} // namespace

int BuildTangentsForTriangles(VTX3D_SHADER *vertices, int triangleCount)
{
    // Unindexed triangles own three consecutive vertices each, so the identity index list covers 3
    // · triangleCount vertices. The product is checked in 64 bits first. Zero triangles succeed
    // even with null vertices.
    if (triangleCount < 0 || int64_t{triangleCount} * 3 > INT32_MAX) return -1;
    if (triangleCount == 0) return 0;
    if (vertices == nullptr) return -1;
    const int count = triangleCount * 3;
    auto *indices = static_cast<int32_t *>(QN_ALLOC(size_t(count) * sizeof(int32_t)));
    if (indices == nullptr) return WriteLogTextUtf16(L"頂点インデックスを格納するメモリ領域の確保に失敗しました\n");
    for (int i = 0; i < count; ++i) indices[i] = i;
    const int result = BuildTangents(vertices, count, triangleCount, [&](int i) { return indices[i]; });
    QN_FREE(indices);
    return result;
}

int BuildTangentsForIndexedTriangles(VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                     int triangleCount)
{
    // Indices are 16-bit and never negative, so the only check needed is against vertexCount. It
    // runs before anything is written.
    if (triangleCount < 0 || vertexCount < 0 || int64_t{triangleCount} * 3 > INT32_MAX) return -1;
    if (triangleCount == 0) return 0;
    if (vertices == nullptr || indices == nullptr) return -1;
    // Every index must name a vertex before anything is written.
    for (int i = 0; i < 3 * triangleCount; ++i)
        if (indices[i] >= vertexCount) return -1;
    return BuildTangents(vertices, vertexCount, triangleCount, [&](int i) { return int(indices[i]); });
}

} // namespace Quarn
