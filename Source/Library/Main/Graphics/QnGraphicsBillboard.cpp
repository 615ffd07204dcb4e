// Graphs in the 3D scene: billboards that the back end builds in world space
// (and the user-shader billboard the front end builds itself), graphs
// projected into the scene whose corners go through the blend matrix to
// screen pixels and are drawn as two screen-space triangles, and the width in
// pixels of a billboard. The billboard plane is spanned by the camera's right
// (R) and up (U) axes, rows 0 and 1 of the billboard matrix; y grows upward
// in it. Programs call these; they keep no state of their own. The corners of
// a graph piece on a back end's billboard are placed here too, once for both
// device back ends.

#include "Graphics/QnGraphicsBillboard.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphFreeQuad.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Math/QnMathCore.h"
#include "Movie/QnMovie.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Quarn {

VEC3F BillboardCorner(const VEC3F &position, float x, float y)
{
    RefreshDerivedMatrices();
    const MAT44F &b = GraphicsState.transforms.billboard.f;
    return {position.x + x * b.m[0][0] + y * b.m[1][0], position.y + x * b.m[0][1] + y * b.m[1][1],
            position.z + x * b.m[0][2] + y * b.m[1][2]};
}

namespace {

using GraphDraw::ClampIntoDrawArea;
using GraphDraw::DrawBounds;
using GraphDraw::HasHardwareTexture;
using GraphDraw::RunDeviceDrawBracket;
using GraphDraw::TruncSaturating;

struct PlanePoint {
    float x, y;
};

PlanePoint Rotated(PlanePoint p, float sine, float cosine)
{
    return {p.x * cosine - p.y * sine, p.x * sine + p.y * cosine};
}

// Steps 1 to 3 of every draw: the empty area, the wait, the handle. Null
// (with the result in *early) when the draw stops here.
GRAPHDATA *OpenDraw(int graph, int *early)
{
    *early = 0;
    if (GraphicsState.drawAreaEmpty) return nullptr;
    if (CheckInactiveWait()) WaitWhileInactive();
    GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) *early = -1;
    return record;
}

void SyncMovie(GRAPHDATA *graph)
{
    if (graph->movie != -1) SyncMovieFrame(graph->movie, nullptr);
}

// The back end's billboards: the hardware preamble comes between the handle
// and the movie frame, and the bracket covers the whole draw area.
template <class Dispatch> int DrawDeviceBillboard(int graph, Dispatch dispatch)
{
    if (!LibraryFlags.initialised) return -1;
    int early = 0;
    GRAPHDATA *record = OpenDraw(graph, &early);
    if (record == nullptr) return early;
    GraphicsStateRecord &g = GraphicsState;
    GRAPHDATA *blend = nullptr;
    if (g.blendGraph > 0) {
        blend = LookupGraph(g.blendGraph, 1);
        if (CheckBlendGraphSize(record) != 0) return -1;
        if (!g.transforms.state2DSent) BeginHardware2DDraw();
    } else if (!g.transforms.state3DSent) {
        BeginHardware3DDraw(0);
    }
    SyncMovie(record);
    return RunDeviceDrawBracket(HasHardwareTexture(record), [] { return GraphicsState.drawArea; },
                                [&] { return dispatch(record, blend); });
}

// The colour of a projected graph: the bright colour with the blend
// parameter as alpha, or opaque in mode 0 unless the parameter serves as alpha.
uint32_t ProjectedColour()
{
    const GraphicsStateRecord &g = GraphicsState;
    const uint32_t alpha = g.blendMode == BLEND_NONE && g.paramAsAlpha == 0 ? 255u : uint32_t(g.blendParam & 0xFF);
    return alpha << 24 | (g.brightColor & 0xFFFFFFu);
}

// A projected graph: the four corners C0 .. C3 (top-left, top-right,
// bottom-left, bottom-right) in the billboard plane around the position,
// given by corners(w, h) once the graph is known.
template <class Corners> int DrawProjectedGraph(VEC3F position, int graph, int transFlag, Corners corners)
{
    int early = 0;
    GRAPHDATA *record = OpenDraw(graph, &early);
    if (record == nullptr) return early;
    SyncMovie(record);
    BeginHardware2DDraw();

    PlanePoint c[4];
    corners(record->widthF, record->heightF, c);
    RefreshDerivedMatrices();
    const MAT44F &m = GraphicsState.transforms.blend.f;
    const uint32_t colour = ProjectedColour();
    VTX2D_TEX projected[4];
    for (int i = 0; i < 4; ++i) {
        const VEC3F p = BillboardCorner(position, c[i].x, c[i].y);
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        projected[i] = {x / w, y / w, z / w, 1.0f / w, colour, float(i & 1), float(i >> 1)};
    }
    const VTX2D_TEX vertices[6] = {projected[0], projected[1], projected[2],
                                   projected[3], projected[2], projected[1]};
    const auto box = [&] {
        float x1 = projected[0].x, y1 = projected[0].y, x2 = x1, y2 = y1;
        for (const VTX2D_TEX &v : projected) {
            x1 = std::min(x1, v.x);
            y1 = std::min(y1, v.y);
            x2 = std::max(x2, v.x);
            y2 = std::max(y2, v.y);
        }
        return ClampIntoDrawArea(DrawBounds{TruncSaturating(double{x1} - 1.0), TruncSaturating(double{y1} - 1.0),
                                            TruncSaturating(double{x2} + 1.0), TruncSaturating(double{y2} + 1.0)});
    };
    return RunDeviceDrawBracket(HasHardwareTexture(record), box, [&] {
        return G_Hw_DrawGraphVertices2D(vertices, 6, PRIMITIVE_TRIANGLE_LIST, record, transFlag, 1, 1, 0, 0, 0);
    });
}

// The half extents around the position, centred.
void CentredCorners(float halfWidth, float halfHeight, PlanePoint *c)
{
    c[0] = {-halfWidth, halfHeight};
    c[1] = {halfWidth, halfHeight};
    c[2] = {-halfWidth, -halfHeight};
    c[3] = {halfWidth, -halfHeight};
}

} // namespace

// ---- Billboard pieces for the device back ends ---------------------------------------------------------

namespace {

void FillPieceQuad(const VEC3F &position, const GRAPHDRAWPIECE &piece, const PlanePoint (&plane)[4], bool turned,
                   BillboardPieceQuad *quad)
{
    float uLeft = piece.vertices[0][2], uRight = piece.vertices[1][2];
    if (turned) std::swap(uLeft, uRight);
    for (int k = 0; k < 4; ++k) {
        quad->world[k] = BillboardCorner(position, plane[k].x, plane[k].y);
        quad->u[k] = (k & 1) != 0 ? uRight : uLeft;
        quad->v[k] = piece.vertices[(k >> 1) * 2][3];
        quad->graphX[k] = piece.vertices[k & 1][0];
        quad->graphY[k] = piece.vertices[(k >> 1) * 2][1];
    }
}

} // namespace

void PlaceBillboardPiece(const VEC3F &position, const GRAPHDATA &graph, const GRAPHDRAWPIECE &piece, float centreX,
                         float centreY, float size, float angle, bool turned, BillboardPieceQuad *quad)
{
    // Graph y grows downwards and billboard y upwards: the centre's y counts
    // from the graph's bottom edge.
    const float scale = size / graph.widthF;
    const float cx = centreX * graph.widthF, cy = (1.0f - centreY) * graph.heightF;
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) FloatSinCos(angle, &sine, &cosine);
    const float xs[2] = {(piece.vertices[0][0] - cx) * scale, (piece.vertices[1][0] - cx) * scale};
    const float ys[2] = {(cy - piece.vertices[0][1]) * scale, (cy - piece.vertices[2][1]) * scale};
    PlanePoint plane[4];
    for (int k = 0; k < 4; ++k) {
        plane[k] = {xs[k & 1], ys[k >> 1]};
        if (angle != 0.0f) plane[k] = Rotated(plane[k], sine, cosine);
    }
    FillPieceQuad(position, piece, plane, turned, quad);
}

void PlaceQuadBillboardPiece(const VEC3F &position, const float *corners, const GRAPHDATA &graph,
                             const GRAPHDRAWPIECE &piece, BillboardPieceQuad *quad)
{
    // corners run clockwise (TL, TR, BR, BL); pieces take TL, TR, BL, BR.
    const float x[4] = {corners[0], corners[2], corners[6], corners[4]};
    const float y[4] = {corners[1], corners[3], corners[7], corners[5]};
    PlanePoint plane[4];
    if (graph.drawList.count == 1) {
        for (int k = 0; k < 4; ++k) plane[k] = {x[k], y[k]};
    } else {
        float px[4], py[4];
        PlacePieceInQuad(x, y, piece, graph.widthF, graph.heightF, px, py);
        for (int k = 0; k < 4; ++k) plane[k] = {px[k], py[k]};
    }
    FillPieceQuad(position, piece, plane, false, quad);
}

void ProjectBillboardPiece(const BillboardPieceQuad &quad, BillboardScreenQuad *screen)
{
    RefreshDerivedMatrices();
    const MAT44F &m = GraphicsState.transforms.blend.f;
    const VEC3F &c = quad.world[0];
    screen->rhw = 1.0f / (c.x * m.m[0][3] + c.y * m.m[1][3] + c.z * m.m[2][3] + m.m[3][3]);
    screen->z = (c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + m.m[3][2]) * screen->rhw;
    for (int k = 0; k < 4; ++k) {
        const VEC3F &w = quad.world[k];
        screen->x[k] = (w.x * m.m[0][0] + w.y * m.m[1][0] + w.z * m.m[2][0] + m.m[3][0]) * screen->rhw;
        screen->y[k] = (w.x * m.m[0][1] + w.y * m.m[1][1] + w.z * m.m[2][1] + m.m[3][1]) * screen->rhw;
    }
}

// ---- Billboards -----------------------------------------------------------------------------------

int DrawBillboardGraph(VEC3F position, float centreX, float centreY, float size, float angle, int graph,
                       int transFlag, int turnFlag)
{
    return DrawDeviceBillboard(graph, [&](GRAPHDATA *record, GRAPHDATA *blend) {
        return G_Hw_DrawGraphBillboard(&position, centreX, centreY, size, angle, record, blend, transFlag, turnFlag,
                                       1, 0);
    });
}

int DrawBillboardGraphQuad(VEC3F position, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int graph, int transFlag)
{
    const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    return DrawDeviceBillboard(graph, [&](GRAPHDATA *record, GRAPHDATA *blend) {
        return G_Hw_DrawGraphQuadBillboard(&position, corners, record, blend, transFlag, 1, 0);
    });
}

int DrawBillboardGraphShader(float x, float y, float z, float centreX, float centreY, float size, float angle,
                             int graph, int transFlag, int turnFlag)
{
    (void)transFlag;   // the program's pixel shader decides
    if (!LibraryFlags.initialised) return -1;
    if (GraphicsState.drawAreaEmpty) return 0;
    BindUserTexture(0, graph);
    int early = 0;
    GRAPHDATA *record = OpenDraw(graph, &early);
    if (record == nullptr) return early;
    SyncMovie(record);
    if (!G_Hw_HasDevice()) return -1;
    // Only a graph in device textures has the draw piece the corners come from.
    if (!HasHardwareTexture(record) || record->drawList.count < 1) return 0;

    const uint32_t colour = GetDrawColorArgb();
    const float w = record->widthF, h = record->heightF;
    const float k = size / w;
    const float cx = centreX * w, cy = centreY * h;
    const GRAPHDRAWPIECE &piece = GraphDrawPieces(record)[0];
    const float(&tl)[4] = piece.vertices[0];
    const float(&tr)[4] = piece.vertices[1];
    const float(&bl)[4] = piece.vertices[2];
    float uLeft = tl[2], uRight = tr[2];
    if (turnFlag) std::swap(uLeft, uRight);
    const float left = (tl[0] - cx) * k, right = (tr[0] - cx) * k;
    const float top = (h - cy - tl[1]) * k, bottom = (h - cy - bl[1]) * k;
    PlanePoint corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    if (angle != 0.0f) {
        float sine = 0.0f, cosine = 1.0f;
        FloatSinCos(angle, &sine, &cosine);
        for (PlanePoint &c : corners) c = Rotated(c, sine, cosine);
    }
    const float us[4] = {uLeft, uRight, uLeft, uRight};
    const float vs[4] = {tl[3], tl[3], bl[3], bl[3]};
    const VEC3F position = {x, y, z};
    VTX3D_SHADER quad[4] = {};
    for (int i = 0; i < 4; ++i) {
        const VEC3F p = BillboardCorner(position, corners[i].x, corners[i].y);
        quad[i].x = p.x;
        quad[i].y = p.y;
        quad[i].z = p.z;
        quad[i].diffuse = colour;
        quad[i].u = us[i];
        quad[i].v = vs[i];
    }
    const VTX3D_SHADER vertices[6] = {quad[0], quad[1], quad[2], quad[3], quad[2], quad[1]};
    return G_Hw_DrawVerticesUserShader3D(vertices, 6, PRIMITIVE_TRIANGLE_LIST);
}

// ---- Projected graphs ----------------------------------------------------------------------------------

int DrawGraphAt3D(VEC3F position, int graph, int transFlag)
{
    return DrawProjectedGraph(position, graph, transFlag,
                              [](float w, float h, PlanePoint *c) { CentredCorners(w / 2, h / 2, c); });
}

int DrawGraphAt3DScaled(VEC3F position, double scaleX, double scaleY, int graph, int transFlag)
{
    const float sx = static_cast<float>(scaleX), sy = static_cast<float>(scaleY);
    return DrawProjectedGraph(position, graph, transFlag,
                              [&](float w, float h, PlanePoint *c) { CentredCorners(sx * w / 2, sy * h / 2, c); });
}

int DrawGraphAt3DRotated(double x, double y, double z, double centreX, double centreY, double scaleX,
                         double scaleY, double angle, int graph, int transFlag, int turnFlag)
{
    const VEC3F position = {float(x), float(y), float(z)};
    return DrawProjectedGraph(position, graph, transFlag, [&](float w, float h, PlanePoint *c) {
        const float cx = float(centreX), cy = float(centreY), sx = float(scaleX), sy = float(scaleY);
        float xl = -cx * sx, xr = (w - cx) * sx;
        if (turnFlag == 1) std::swap(xl, xr);
        const float yt = (h - cy) * sy, yb = -cy * sy;
        float sine = 0.0f, cosine = 1.0f;
        FloatSinCos(float(angle), &sine, &cosine);
        c[0] = Rotated({xl, yt}, sine, cosine);
        c[1] = Rotated({xr, yt}, sine, cosine);
        c[2] = Rotated({xl, yb}, sine, cosine);
        c[3] = Rotated({xr, yb}, sine, cosine);
    });
}

int DrawGraphAt3DRotatedCentred(float x, float y, float z, double size, double angle, int graph, int transFlag,
                                int turnFlag)
{
    return DrawProjectedGraph({x, y, z}, graph, transFlag, [&](float w, float h, PlanePoint *c) {
        const float m = turnFlag == 1 ? -1.0f : 1.0f;
        const float hx = float(m * size * w * 0.5), hy = float(h * 0.5 * size);
        float sine = 0.0f, cosine = 1.0f;
        FloatSinCos(float(angle), &sine, &cosine);
        CentredCorners(hx, hy, c);
        for (int i = 0; i < 4; ++i) c[i] = Rotated(c[i], sine, cosine);
    });
}

// ---- Width on the screen -----------------------------------------------------------------------------

namespace {

template <typename T> T ScreenX(const Vec3Of<T> &p, const Mat44Of<T> &m)
{
    const T x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const T w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return x / w;
}

Vec3Of<float> Unit(float x, float y, float z) { return UnitVector(x, y, z); }
Vec3Of<double> Unit(double x, double y, double z) { return UnitVectorD(x, y, z); }

// The screen x of the position against that of the point half the width
// along the camera's right axis (column 0 of the view) to its left.
template <typename T> T PixelWidth(const Vec3Of<T> &position, T width)
{
    RefreshDerivedMatrices();
    const TransformsRecord &t = GraphicsState.transforms;
    const Mat44Of<T> &view = Pick<T>(t.view);
    const Mat44Of<T> &blend = Pick<T>(t.blend);
    const Vec3Of<T> right = Unit(view.m[0][0], view.m[1][0], view.m[2][0]);
    const Vec3Of<T> edge = Sub3(position, Scale3(right, width / 2));
    return (ScreenX<T>(position, blend) - ScreenX<T>(edge, blend)) * 2;
}

} // namespace

double QueryBillboardPixelWidthD(VEC3D position, double width) { return PixelWidth<double>(position, width); }
float QueryBillboardPixelWidth(VEC3F position, float width) { return PixelWidth<float>(position, width); }

} // namespace Quarn
