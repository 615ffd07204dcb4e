// The geometry both device back ends share when they draw a graph into a free
// quadrilateral (corners in the graph's order: top-left, top-right,
// bottom-left, bottom-right): which form a call goes to (the stretched draw
// for an axis-parallel rectangle, the float form, or the integer form's own
// triangle frames), the frames' mapping of a graph point, the winding tests
// that keep both triangles of a quad turned one way, the parallelogram test,
// the bilinear placement of one piece of a divided graph, the 8 x 8 vertex
// grid a piece is spread over when the shape is no parallelogram (and the
// inset corners it takes when it is one), and the triangle-strip indices that draw such a grid in chunks of 16-bit indices.
// Each back end keeps its own pixel convention (the Direct3D 9 draws move
// every corner half a pixel up and left, the Direct3D 11 ones do not) and its
// own device calls. Included by the back ends' draw sources and by the
// billboard placement, which puts a divided graph's pieces the same way.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphQuadGeometry.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphicsPolygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quarn {

// ---- Which form draws ------------------------------------------------------------------------------------

enum class QuadRoute {
    Stretched,   // an axis-parallel rectangle: the stretched draw at whole pixels
    FloatForm,   // the float form draws it
    Frames,      // the integer form draws it through its triangle frames
};

// The integer form's choice. The float form cannot carry blend texture
// coordinates through its grid, so a blend graph keeps the integer form.
inline QuadRoute ChooseQuadRoute(const int (&x)[4], const int (&y)[4], int quadDrawMode)
{
    if (x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3]) return QuadRoute::Stretched;
    if (quadDrawMode == 0 && GraphicsState.blendGraph < 1) return QuadRoute::FloatForm;
    return QuadRoute::Frames;
}

// The float form hands a blend-graph draw to the integer form.
inline bool FloatQuadNeedsIntegerForm() { return GraphicsState.blendGraph > 0; }

// A float corner for the integer form: truncated toward zero and held inside
// the int range (0 for NaN).
inline int QuadCornerToInt(float value)
{
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(static_cast<double>(value), static_cast<double>(INT32_MIN),
                                       static_cast<double>(INT32_MAX)));
}

// ---- The integer form's frames -----------------------------------------------------------------------------

// One coordinate of graph point (px, py) of a w x h graph, through the frame
// of the upper-left triangle (corners 1, 2, 3) or of the lower-right one
// (corners 4, 3, 2); a holds that coordinate of the four corners.
inline float QuadFramePoint(const float (&a)[4], float px, float py, float w, float h, bool upperLeft)
{
    if (upperLeft) return px * (a[1] - a[0]) / w + py * (a[2] - a[0]) / h + a[0];
    return (px - w) * (a[3] - a[2]) / w + (py - h) * (a[3] - a[1]) / h + a[3];
}

// Whether a piece corner goes through the upper-left frame.
inline bool PieceCornerUsesUpperFrame(const GRAPHDRAWPIECE &piece, int corner) { return piece.diagonal[corner] != 0; }

// The corner orders of a quad's two triangles: (TL, TR, BL), (BR, BL, TR),
// or turned round (TL, BL, TR), (BR, TR, BL) so that a mirrored quad keeps
// the same winding.
constexpr int FreeQuadOrder[6] = {0, 1, 2, 3, 2, 1}, FreeQuadTurnedOrder[6] = {0, 2, 1, 3, 1, 2};

// The integer form's order: the plain one when TL, TR, BL turn one way on
// the screen, else the turned one.
inline const int *FrameQuadOrder(const GraphQuadCorner (&q)[4])
{
    const float turn = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[2].x - q[0].x) * (q[1].y - q[0].y);
    return turn > 0.0f ? FreeQuadOrder : FreeQuadTurnedOrder;
}

// ---- The float form ----------------------------------------------------------------------------------------

// Opposite sides equal within a pixel: two triangles map the texture exactly.
inline bool IsQuadParallelogram(const float (&x)[4], const float (&y)[4])
{
    const auto within = [](float a, float b) { return std::fabs(a - b) < 1.0f; };
    return within(x[1] - x[0], x[3] - x[2]) && within(y[1] - y[0], y[3] - y[2]) && within(x[2] - x[0], x[3] - x[1]) &&
           within(y[2] - y[0], y[3] - y[1]);
}

// The float form's order of a parallelogram: plain when either triangle
// turns one way, else turned round.
inline const int *ParallelogramOrder(const float (&x)[4], const float (&y)[4])
{
    const float first = (y[2] - y[0]) * (x[1] - x[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    const float last = (x[2] - x[3]) * (y[1] - y[3]) - (x[1] - x[3]) * (y[2] - y[3]);
    return first > 0.0f || last > 0.0f ? FreeQuadOrder : FreeQuadTurnedOrder;
}

// The point at fractions (s across, t down) of the quadrilateral: along the
// left and right sides first, then across.
inline void PlaceInQuad(const float (&x)[4], const float (&y)[4], float s, float t, float *px, float *py)
{
    const float lx = x[0] + (x[2] - x[0]) * t, ly = y[0] + (y[2] - y[0]) * t;
    const float rx = x[1] + (x[3] - x[1]) * t, ry = y[1] + (y[3] - y[1]) * t;
    *px = lx + (rx - lx) * s;
    *py = ly + (ry - ly) * s;
}

// Where the corners of one piece of a w x h graph fall inside the
// quadrilateral: each where its place in the graph puts it.
inline void PlacePieceInQuad(const float (&x)[4], const float (&y)[4], const GRAPHDRAWPIECE &piece, float w, float h,
                             float (&px)[4], float (&py)[4])
{
    for (int k = 0; k < 4; ++k)
        PlaceInQuad(x, y, piece.vertices[k][0] / w, piece.vertices[k][1] / h, &px[k], &py[k]);
}

// Each of count pieces of a w x h graph drawn inside the quadrilateral by
// draw(px, py, piece), where its place in the graph puts it.
template <class Piece, class Draw>
void DrawPiecesInQuad(const float (&x)[4], const float (&y)[4], Piece *pieces, int count, float w, float h, Draw draw)
{
    for (int i = 0; i < count; ++i) {
        float px[4], py[4];
        PlacePieceInQuad(x, y, pieces[i], w, h, px, py);
        draw(px, py, &pieces[i]);
    }
}

// ---- The vertex grid ---------------------------------------------------------------------------------------

constexpr int FREE_QUAD_GRID_SIDE = 8;
constexpr int FREE_QUAD_GRID_VERTICES = FREE_QUAD_GRID_SIDE * FREE_QUAD_GRID_SIDE;
// Most indices one grid draw call takes.
constexpr int GRID_CHUNK_INDICES = 1000;

// A piece spread over the 8 x 8 grid, row by row from the top: the texture
// coordinates run from the piece's top-left to its bottom-right, inset by a
// thousandth of a pixel on every side where the piece meets another one.
inline void FillQuadGrid(const float (&x)[4], const float (&y)[4], const GRAPHDRAWPIECE &p, uint32_t colour, float z,
                         VTX2D_TEX (&grid)[FREE_QUAD_GRID_VERTICES])
{
    constexpr int Side = FREE_QUAD_GRID_SIDE;
    const float *c0 = p.vertices[0], *c3 = p.vertices[3];
    const float du = 0.001f * (c3[2] - c0[2]) / (c3[0] - c0[0]), dv = 0.001f * (c3[3] - c0[3]) / (c3[1] - c0[1]);
    const float u0 = c0[2] + (c0[2] < 0.000001f ? 0.0f : du), u1 = c3[2] - (c3[2] > 0.99999f ? 0.0f : du);
    const float v0 = c0[3] + (c0[3] < 0.000001f ? 0.0f : dv), v1 = c3[3] - (c3[3] > 0.99999f ? 0.0f : dv);
    constexpr float Steps = static_cast<float>(Side - 1);
    for (int r = 0; r < Side; ++r) {
        const float t = static_cast<float>(r) / Steps;
        const float ax = x[0] + (x[2] - x[0]) * t, ay = y[0] + (y[2] - y[0]) * t;
        const float bx = x[1] + (x[3] - x[1]) * t, by = y[1] + (y[3] - y[1]) * t;
        for (int k = 0; k < Side; ++k) {
            const float s = static_cast<float>(k) / Steps;
            grid[r * Side + k] = {ax + (bx - ax) * s, ay + (by - ay) * s, z, 1.0f, colour, u0 + (u1 - u0) * s,
                                  v0 + (v1 - v0) * t};
        }
    }
}

// A piece drawn whole into a parallelogram: the quad's corners with the
// piece's texture coordinates a sixteenth of a texel in from every edge, so
// that a neighbouring texel never bleeds in along the sheared edges.
inline void InsetParallelogramCorners(const float (&x)[4], const float (&y)[4], const GRAPHDRAWPIECE &piece,
                                      GraphQuadCorner (&q)[4])
{
    const float(&v)[4][4] = piece.vertices;
    const float iu = 0.0625f / static_cast<float>(piece.piece->textureWidth);
    const float iv = 0.0625f / static_cast<float>(piece.piece->textureHeight);
    const float left = v[0][2] + iu, right = v[1][2] - iu, top = v[0][3] + iv, bottom = v[2][3] - iv;
    q[0] = {x[0], y[0], left, top, 0.0f, 0.0f};
    q[1] = {x[1], y[1], right, top, 0.0f, 0.0f};
    q[2] = {x[2], y[2], left, bottom, 0.0f, 0.0f};
    q[3] = {x[3], y[3], right, bottom, 0.0f, 0.0f};
}

// Whether a width x height grid can be drawn as strips: at least 2 columns
// and rows, a row pair that fits one chunk, and no vertex beyond the reach
// of 16-bit indices.
inline bool GridFitsStrips(int width, int height)
{
    return width >= 2 && height >= 2 && 2 * (int64_t{width} + 1) <= GRID_CHUNK_INDICES &&
           int64_t{width} * height <= 65536;
}

// Triangle-strip indices of a width x height grid (row by row), handed to
// draw(indices, count) in chunks of at most GRID_CHUNK_INDICES: per pair of
// neighbouring rows the lower then the upper vertex of every column, pairs
// joined into one strip by degenerate triangles (the last index of a pair
// and the first of the next sent twice). -1 without drawing for a grid that
// does not fit (GridFitsStrips); else 0.
template <class Draw> int DrawGridStrips(int width, int height, Draw draw)
{
    if (!GridFitsStrips(width, height)) return -1;
    uint16_t indices[GRID_CHUNK_INDICES];
    int n = 0;
    for (int r = 0; r + 1 < height; ++r) {
        if (n + 2 * (width + 1) > GRID_CHUNK_INDICES) {
            draw(indices, n);
            n = 0;
        } else if (n > 0) {
            indices[n++] = static_cast<uint16_t>((r + 1) * width);
        }
        for (int c = 0; c < width; ++c) {
            indices[n++] = static_cast<uint16_t>((r + 1) * width + c);
            indices[n++] = static_cast<uint16_t>(r * width + c);
        }
        if (r != height - 2) {
            indices[n] = indices[n - 1];
            ++n;
        }
    }
    if (n > 0) draw(indices, n);
    return 0;
}

} // namespace Quarn
