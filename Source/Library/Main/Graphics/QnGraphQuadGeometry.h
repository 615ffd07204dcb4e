// The geometry both device back ends' graph draws share: a piece quad's
// corners on their way into a vertex batch, their clamp into the draw area
// with the texture coordinates moved in proportion, the blend graph's
// texture coordinates, and the turned draw's choices (which case of the
// centre table a call falls in, the snap windows near right angles, the
// half-pixel shift of a turned piece whose edge stands straight on a pixel)
// and its corners. Each back end keeps its own pixel convention: the
// Direct3D 9 draws place quads half a pixel up and left, the Direct3D 11
// draws do not, so the centre table itself (centre, half sizes, exactness
// per row) stays in each back end's draw source. Included only by those sources.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"

#include <cmath>

namespace Quarn {

// One corner as it goes into the batch: screen position, graph texture
// coordinates, blend texture coordinates.
struct GraphQuadCorner {
    float x, y, u, v, bu, bv;
};

// Moves each corner into area (left, top, right, bottom): a move of d in x
// moves u by d * du and the blend u by d * dbu, likewise in y.
inline void ClampGraphQuad(GraphQuadCorner (&q)[4], const float (&area)[4], float du, float dv, float dbu, float dbv)
{
    for (GraphQuadCorner &k : q) {
        float d = 0.0f;
        if (k.x < area[0]) d = area[0] - k.x;
        if (k.x > area[2]) d = area[2] - k.x;
        k.x += d, k.u += d * du, k.bu += d * dbu;
        d = 0.0f;
        if (k.y < area[1]) d = area[1] - k.y;
        if (k.y > area[3]) d = area[3] - k.y;
        k.y += d, k.v += d * dv, k.bv += d * dbv;
    }
}

// Blend texture coordinates of a corner: fixed on the screen (position mode
// 1, from the placed corner) or fixed to the graph (mode 0, from the
// graph-local position); the blend piece's top-left corner and the blend
// texture's reciprocal size come from the caller.
inline void GraphBlendCoordinates(GraphQuadCorner &corner, float localX, float localY,
                                  const GRAPHDRAWPIECE &blendPiece, float inverseWidth, float inverseHeight)
{
    const GraphicsStateRecord &g = GraphicsState;
    const float bpx = blendPiece.vertices[0][0], bpy = blendPiece.vertices[0][1];
    if (g.blendGraphPosMode == 1) {
        corner.bu = (corner.x - bpx - static_cast<float>(g.blendGraphX)) * inverseWidth;
        corner.bv = (corner.y - bpy - static_cast<float>(g.blendGraphY)) * inverseHeight;
    } else {
        corner.bu = (localX - bpx + static_cast<float>(g.blendGraphX)) * inverseWidth;
        corner.bv = (localY - bpy + static_cast<float>(g.blendGraphY)) * inverseHeight;
    }
}

// ---- Turned draws ------------------------------------------------------------------------------------

// The rows of the turned draw's centre table.
enum class TurnCase {
    Filtered,    // a float call drawn with a filter: the float position and float half sizes
    Offset,      // the float position lies off the integer one
    EvenSize,    // scale 1, width and height even
    OddSize,     // scale 1, width and height odd
    MixedSize,   // scale 1, one of them odd
    Scaled,      // another scale
};

inline TurnCase ClassifyTurn(int x, int y, float fx, float fy, float scale, const GRAPHDATA *graph, int intFlag)
{
    if (intFlag == 0 && GraphicsState.textureFilterMode != 0) return TurnCase::Filtered;
    if (std::fabs(fx - static_cast<float>(x)) >= 0.00001f || std::fabs(fy - static_cast<float>(y)) >= 0.00001f)
        return TurnCase::Offset;
    if (scale != 1.0f) return TurnCase::Scaled;
    const bool wOdd = (graph->width & 1) != 0, hOdd = (graph->height & 1) != 0;
    if (wOdd && hOdd) return TurnCase::OddSize;
    return wOdd || hOdd ? TurnCase::MixedSize : TurnCase::EvenSize;
}

// Near a right angle (strictly within 4 degrees of 0, 90, 180, 270 or 360)
// or outside -4 to 364 degrees; the bounds are those degrees in radians.
inline bool TurnNearRightAngle(double angle)
{
    constexpr double Degree = 0.017453292519943295;
    constexpr double Bounds[5][2] = {{-4 * Degree, 4 * Degree},
                                     {86 * Degree, 94 * Degree},
                                     {176 * Degree, 184 * Degree},
                                     {266 * Degree, 274 * Degree},
                                     {356 * Degree, 364 * Degree}};
    if (angle < Bounds[0][0] || angle > Bounds[4][1]) return true;
    for (const auto &b : Bounds)
        if (b[0] < angle && angle < b[1]) return true;
    return false;
}

// How a turned piece is put back on whole pixels: not at all; by the
// fraction rule (a call whose float position lies off the integer one); or
// by the odd-size rule (an integer call of an odd-sized graph near a right
// angle).
enum class HalfPixelRule { None, Fraction, OddSize };

// The odd-size rule's switch for an integer call that is not of the
// Filtered or Offset rows.
inline bool OddSizeSnapApplies(int intFlag, double angle, const GRAPHDATA *graph)
{
    return intFlag == 1 && angle != 0.0 && ((graph->width & 1) != 0 || (graph->height & 1) != 0) &&
           TurnNearRightAngle(angle);
}

// The half-pixel shift of a turned piece (corners TL, TR, BL, BR): -0.5 on
// an axis whose top-left corner lines up with the bottom-left or top-right
// one (within 0.01) and, for the fraction rule, lies within 0.001 of a whole
// pixel. A centred one-piece graph (single) compares exactly or within 0.01,
// takes the fraction rule's whole-pixel test within 0.0001 and below only,
// and the odd-size rule without it. The odd-size rule shifts x only for an
// odd width and y only for an odd height.
inline void ShiftTurnedHalfPixel(GraphQuadCorner (&q)[4], HalfPixelRule rule, bool single, const GRAPHDATA *graph)
{
    if (rule == HalfPixelRule::None) return;
    const auto alike = [single](float a, float b) { return std::fabs(a - b) < 0.01f || (single && a == b); };
    const auto onInteger = [](float value, float below, bool aboveToo) {
        const float rest = std::fabs(value - std::trunc(value));
        return rest < below || (aboveToo && rest > 0.999f);
    };
    const auto test = [&](float tl, float bl, float tr) {
        if (!alike(tl, bl) && !alike(tl, tr)) return false;
        if (rule == HalfPixelRule::Fraction)
            return single ? onInteger(tl, 0.0001f, false) : onInteger(tl, 0.001f, true);
        return single || onInteger(tl, 0.001f, true);
    };
    bool shiftX = test(q[0].x, q[2].x, q[1].x), shiftY = test(q[0].y, q[2].y, q[1].y);
    if (rule == HalfPixelRule::OddSize) {
        shiftX = shiftX && (graph->width & 1) != 0;
        shiftY = shiftY && (graph->height & 1) != 0;
    }
    for (GraphQuadCorner &k : q) {
        if (shiftX) k.x -= 0.5f;
        if (shiftY) k.y -= 0.5f;
    }
}

// Centre, half sizes, and the two switches of a turned draw: exact (a
// one-piece graph takes point-symmetric corners) and the snapping rule.
struct TurnSetup {
    float cx, cy, hw, hh;
    bool exact;
    HalfPixelRule rule;
};

// What a back end's centre table reads: the graph's size and half sizes,
// the integer point and the float one.
struct TurnPoint {
    int w, h;
    float hw, hh;
    float ix, iy;
    float fx, fy;
    const GRAPHDATA *graph;
};

// The filtered row of both tables (and the float call's setup): the float
// point moved by the back end's shift, the graph's float half sizes.
inline TurnSetup FilteredTurn(float fx, float fy, const GRAPHDATA *graph, float shift)
{
    return {fx + shift, fy + shift, graph->widthF / 2.0f, graph->heightF / 2.0f, true, HalfPixelRule::None};
}

// A turned call's setup: its row of the back end's table(row, point), then
// the odd-size rule for every row but Filtered and Offset, which keep their
// own.
template <class Table>
TurnSetup ChooseTurnSetup(int x, int y, float fx, float fy, float scale, double angle, const GRAPHDATA *graph,
                          int intFlag, Table table)
{
    const int w = graph->width, h = graph->height;
    const float hw = static_cast<float>(w) / 2.0f, hh = static_cast<float>(h) / 2.0f;
    const TurnPoint point = {w, h, hw, hh, static_cast<float>(x), static_cast<float>(y), fx, fy, graph};
    const TurnCase row = ClassifyTurn(x, y, fx, fy, scale, graph, intFlag);
    TurnSetup s = table(row, point);
    if (row != TurnCase::Filtered && row != TurnCase::Offset && OddSizeSnapApplies(intFlag, angle, graph))
        s.rule = HalfPixelRule::OddSize;
    return s;
}

// The corners of one piece of a turned draw before any half-pixel shift:
// each corner's offset from the centre in the graph, scaled by (sx, sy) and
// turned by (sine, cosine). With reflect (a centred single piece) the bottom
// corners are the top ones reflected through the centre, which is exact in
// floating point.
inline void TurnPieceCorners(const TurnSetup &s, const GRAPHDRAWPIECE &p, float sx, float sy, float sine,
                             float cosine, bool reflect, GraphQuadCorner (&q)[4])
{
    const auto offset = [&](const float *corner, float *x, float *y) {
        const float dx = (corner[0] - s.hw) * sx, dy = (corner[1] - s.hh) * sy;
        *x = dx * cosine - dy * sine;
        *y = dy * cosine + dx * sine;
    };
    float dx[4], dy[4];
    offset(p.vertices[0], &dx[0], &dy[0]);
    offset(p.vertices[1], &dx[1], &dy[1]);
    if (reflect) {
        dx[3] = -dx[0], dy[3] = -dy[0], dx[2] = -dx[1], dy[2] = -dy[1];
    } else {
        offset(p.vertices[2], &dx[2], &dy[2]);
        offset(p.vertices[3], &dx[3], &dy[3]);
    }
    const float u[2] = {p.vertices[0][2], p.vertices[1][2]}, v[2] = {p.vertices[0][3], p.vertices[2][3]};
    for (int k = 0; k < 4; ++k) q[k] = {dx[k] + s.cx, dy[k] + s.cy, u[k & 1], v[k >> 1], 0.0f, 0.0f};
}

} // namespace Quarn
