// Drawing graphs transformed: onto any quadrangle (PutGraphQuad), rotated
// and scaled about their centre (PutGraphRotated and its fast table-sine
// twins), rotated about a chosen point of the graph with one scale or with
// separate x and y scales, and the same cut out of a rectangle of a graph
// first. Everything ends in one of two cores run inside the graph draw
// bracket: a quadrangle core handing four corners to the dispatcher or the
// triangle bridge, and a rotated core handing centre, scale and angle to the
// dispatcher or the rotated-blit bridge. An identity transformation falls
// back to PutGraph, PutGraphTurned or PutGraphStretched so that unrotated
// drawing stays pixel-exact. The game and the tiled drawing call these.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsSoftBridge.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Quarn {

namespace {

using namespace GraphDraw;

// The int centre of a float-centre core: truncated toward zero, held inside
// the int range.
int TruncCentre(float value) { return Saturate(TruncSaturating(value)); }

// ---- The quadrangle core ---------------------------------------------------------------------------------------

// Corners c in the public clockwise order (top-left, top-right, bottom-right,
// bottom-left) as x, y pairs; the dispatcher and the bridge take them
// top-left, top-right, bottom-left, bottom-right.
template <class T> int DrawQuad(const T (&c)[8], int handle, int trans, int quadFlag)
{
    return RunGraphDraw(
        handle,
        [&](const GRAPHDATA *) {
            int64_t x[4], y[4];
            for (int i = 0; i < 4; ++i) {
                x[i] = TruncSaturating(c[2 * i]);
                y[i] = TruncSaturating(c[2 * i + 1]);
            }
            // The triangles draw both ends of every span, so the box takes
            // in the column (and row) of the largest corner.
            return DrawBounds{*std::min_element(x, x + 4), *std::min_element(y, y + 4),
                              *std::max_element(x, x + 4) + 1, *std::max_element(y, y + 4) + 1};
        },
        [&](GRAPHDATA *graph, GRAPHDATA *blend) {
            if constexpr (std::is_same_v<T, float>)
                return G_Hw_DrawGraphQuadF(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], graph, blend, trans,
                                           quadFlag);
            else
                return G_Hw_DrawGraphQuad(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], graph, blend, trans,
                                          quadFlag);
        },
        [&](GRAPHDATA *graph) {
            if constexpr (std::is_same_v<T, float>)
                return G_Sw_DrawGraphQuadF(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], graph, trans);
            else
                return G_Sw_DrawGraphQuad(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], graph, trans);
        });
}

// ---- The two precisions of rotation ----------------------------------------------------------------------------

// The double family: double scale and angle, sines from the library on the
// angle narrowed to float, bounds in double.
struct Precise {
    using Scalar = double;
    static void SinCos(double angle, float *sine, float *cosine)
    {
        FloatSinCos(static_cast<float>(angle), sine, cosine);
    }
    static int Hw(int x, int y, float xf, float yf, double s, double a, GRAPHDATA *graph, GRAPHDATA *blend,
                  int trans, int turn, int intFlag)
    {
        return G_Hw_DrawGraphRotated(x, y, xf, yf, s, a, graph, blend, trans, turn, intFlag);
    }
    static int Sw(float xf, float yf, double s, double a, GRAPHDATA *graph, int trans, int turn)
    {
        return G_Sw_DrawGraphRotated(xf, yf, s, a, graph, trans, turn);
    }
};

// The fast family: float scale and angle, sines from the table, bounds in
// float.
struct Fast {
    using Scalar = float;
    static void SinCos(float angle, float *sine, float *cosine) { FastSinCos(angle, sine, cosine); }
    static int Hw(int x, int y, float xf, float yf, float s, float a, GRAPHDATA *graph, GRAPHDATA *blend, int trans,
                  int turn, int intFlag)
    {
        return G_Hw_DrawGraphRotatedF(x, y, xf, yf, s, a, graph, blend, trans, turn, intFlag);
    }
    static int Sw(float xf, float yf, float s, float a, GRAPHDATA *graph, int trans, int turn)
    {
        return G_Sw_DrawGraphRotatedF(xf, yf, s, a, graph, trans, turn);
    }
};

// ---- The rotated core ------------------------------------------------------------------------------------------

// The bounds only matter to the mask and the subtraction emulation: the
// graph's corners about its centre (an odd size puts the extra pixel right
// and below), rotated and scaled, boxed and grown by 5 pixels.
template <class Family>
DrawBounds RotatedBounds(float xf, float yf, typename Family::Scalar s, typename Family::Scalar a,
                         const GRAPHDATA *graph)
{
    using S = typename Family::Scalar;
    float sine = 0.0f, cosine = 0.0f;
    Family::SinCos(a, &sine, &cosine);
    const int w = graph->width, h = graph->height;
    const S xs[2] = {static_cast<S>(-(w / 2)), static_cast<S>(w - w / 2)};
    const S ys[2] = {static_cast<S>(-(h / 2)), static_cast<S>(h - h / 2)};
    S minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const S x = xs[i & 1], y = ys[i >> 1];
        const S px = static_cast<S>(xf) + (x * cosine - y * sine) * s;
        const S py = static_cast<S>(yf) + (x * sine + y * cosine) * s;
        minX = i == 0 ? px : std::min(minX, px);
        maxX = i == 0 ? px : std::max(maxX, px);
        minY = i == 0 ? py : std::min(minY, py);
        maxY = i == 0 ? py : std::max(maxY, py);
    }
    return DrawBounds{TruncSaturating(minX - 5), TruncSaturating(minY - 5), TruncSaturating(maxX + 5),
                      TruncSaturating(maxY + 5)};
}

template <class Family>
int DrawRotated(int x, int y, float xf, float yf, typename Family::Scalar s, typename Family::Scalar a, int handle,
                int trans, int turn, int intFlag)
{
    return RunGraphDraw(
        handle, [&](const GRAPHDATA *graph) { return RotatedBounds<Family>(xf, yf, s, a, graph); },
        [&](GRAPHDATA *graph, GRAPHDATA *blend) {
            return Family::Hw(x, y, xf, yf, s, a, graph, blend, trans, turn, intFlag);
        },
        [&](GRAPHDATA *graph) { return Family::Sw(xf, yf, s, a, graph, trans, turn); });
}

template <class Family>
int DrawRotatedAtFloatCentre(float x, float y, typename Family::Scalar s, typename Family::Scalar a, int handle,
                             int trans, int turn)
{
    return DrawRotated<Family>(TruncCentre(x), TruncCentre(y), x, y, s, a, handle, trans, turn, 0);
}

// ---- About a chosen point ----------------------------------------------------------------------------------------

// (x, y) on the screen receives the graph's point (cx, cy). With one scale
// (separate false, sx == sy) a rotation moves the centre and draws with the
// rotated core; separate scales that are not both 1 draw a float quadrangle
// (quad flag 1). An angle of exactly 0 stretches or, at scale 1, puts.
template <class Family>
int DrawAboutPoint(float x, float y, float cx, float cy, typename Family::Scalar sx, typename Family::Scalar sy,
                   typename Family::Scalar a, int handle, int trans, int turn, bool separate)
{
    int w = 0, h = 0;
    QueryGraphSize(handle, &w, &h);   // a bad handle is refused by the draw it ends in
    const float wf = static_cast<float>(w), hf = static_cast<float>(h);
    const float fsx = static_cast<float>(sx), fsy = static_cast<float>(sy);
    const bool unscaled = sx == 1 && sy == 1;
    if (a != 0) {
        float sine = 0.0f, cosine = 0.0f;
        Family::SinCos(a, &sine, &cosine);
        if (separate && !unscaled) {
            const float l = -cx * fsx, r = (wf - cx) * fsx, t = -cy * fsy, b = (hf - cy) * fsy;
            const auto px = [&](float u, float v) { return x + u * cosine - v * sine; };
            const auto py = [&](float u, float v) { return y + v * cosine + u * sine; };
            // Turned, the left and right corners change places, which mirrors the graph.
            const float L = turn ? r : l, R = turn ? l : r;
            const float c[8] = {px(L, t), py(L, t), px(R, t), py(R, t), px(R, b), py(R, b), px(L, b), py(L, b)};
            return DrawQuad(c, handle, trans, 1);
        }
        // The graph turns about its own centre: only that centre moves.
        const float dx = (wf * 0.5f - cx) * fsx, dy = (hf * 0.5f - cy) * fsx;
        return DrawRotatedAtFloatCentre<Family>(x + dx * cosine - dy * sine, y + dy * cosine + dx * sine, sx, a,
                                                handle, trans, turn);
    }
    if (!unscaled) {
        const float left = x - fsx * cx, top = y - fsy * cy;
        const float right = left + wf * fsx, bottom = top + hf * fsy;
        return turn ? PutGraphStretchedF(right, top, left, bottom, handle, trans)
                    : PutGraphStretchedF(left, top, right, bottom, handle, trans);
    }
    return turn ? PutGraphTurnedF(x - cx, y - cy, handle, trans) : PutGraphF(x - cx, y - cy, handle, trans);
}

// The int forwarders: exactly the identity puts the graph without rotation.
template <class Family>
int DrawAboutIntPoint(int x, int y, int cx, int cy, typename Family::Scalar sx, typename Family::Scalar sy,
                      typename Family::Scalar a, int handle, int trans, int turn, bool separate)
{
    if (a != 0 || sx != 1 || sy != 1)
        return DrawAboutPoint<Family>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cx),
                                      static_cast<float>(cy), sx, sy, a, handle, trans, turn, separate);
    const int px = Saturate(int64_t{x} - cx), py = Saturate(int64_t{y} - cy);
    return turn ? PutGraphTurned(px, py, handle, trans) : PutGraph(px, py, handle, trans);
}

} // namespace

// ---- Quadrangles -------------------------------------------------------------------------------------------------

int PutGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, int transFlag)
{
    const int c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    return DrawQuad(c, graph, transFlag, 0);
}

int PutGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transFlag)
{
    const float c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    return DrawQuad(c, graph, transFlag, 0);
}

// ---- About the centre --------------------------------------------------------------------------------------------

int PutGraphRotated(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag)
{
    return DrawRotated<Precise>(x, y, static_cast<float>(x), static_cast<float>(y), scale, angle, graph, transFlag,
                                turnFlag, 1);
}

int PutGraphRotatedF(float x, float y, double scale, double angle, int graph, int transFlag, int turnFlag)
{
    return DrawRotatedAtFloatCentre<Precise>(x, y, scale, angle, graph, transFlag, turnFlag);
}

int PutGraphRotatedFast(int x, int y, float scale, float angle, int graph, int transFlag, int turnFlag)
{
    return DrawRotated<Fast>(x, y, static_cast<float>(x), static_cast<float>(y), scale, angle, graph, transFlag,
                             turnFlag, 1);
}

int PutGraphRotatedFastF(float x, float y, float scale, float angle, int graph, int transFlag, int turnFlag)
{
    return DrawRotatedAtFloatCentre<Fast>(x, y, scale, angle, graph, transFlag, turnFlag);
}

// ---- About a chosen point ----------------------------------------------------------------------------------------

int PutGraphRotatedAt(int x, int y, int cx, int cy, double scale, double angle, int graph, int transFlag,
                      int turnFlag)
{
    return DrawAboutIntPoint<Precise>(x, y, cx, cy, scale, scale, angle, graph, transFlag, turnFlag, false);
}

int PutGraphRotatedAtF(float x, float y, float cx, float cy, double scale, double angle, int graph, int transFlag,
                       int turnFlag)
{
    return DrawAboutPoint<Precise>(x, y, cx, cy, scale, scale, angle, graph, transFlag, turnFlag, false);
}

int PutGraphRotatedAtFast(int x, int y, int cx, int cy, float scale, float angle, int graph, int transFlag,
                          int turnFlag)
{
    return DrawAboutIntPoint<Fast>(x, y, cx, cy, scale, scale, angle, graph, transFlag, turnFlag, false);
}

int PutGraphRotatedAtFastF(float x, float y, float cx, float cy, float scale, float angle, int graph, int transFlag,
                           int turnFlag)
{
    return DrawAboutPoint<Fast>(x, y, cx, cy, scale, scale, angle, graph, transFlag, turnFlag, false);
}

int PutGraphRotatedXY(int x, int y, int cx, int cy, double xScale, double yScale, double angle, int graph,
                      int transFlag, int turnFlag)
{
    return DrawAboutIntPoint<Precise>(x, y, cx, cy, xScale, yScale, angle, graph, transFlag, turnFlag, true);
}

int PutGraphRotatedXYF(float x, float y, float cx, float cy, double xScale, double yScale, double angle, int graph,
                       int transFlag, int turnFlag)
{
    return DrawAboutPoint<Precise>(x, y, cx, cy, xScale, yScale, angle, graph, transFlag, turnFlag, true);
}

int PutGraphRotatedXYFast(int x, int y, int cx, int cy, float xScale, float yScale, float angle, int graph,
                          int transFlag, int turnFlag)
{
    return DrawAboutIntPoint<Fast>(x, y, cx, cy, xScale, yScale, angle, graph, transFlag, turnFlag, true);
}

int PutGraphRotatedXYFastF(float x, float y, float cx, float cy, float xScale, float yScale, float angle, int graph,
                           int transFlag, int turnFlag)
{
    return DrawAboutPoint<Fast>(x, y, cx, cy, xScale, yScale, angle, graph, transFlag, turnFlag, true);
}

// ---- Rectangles of a graph ------------------------------------------------------------------------------------------
// Each draws a temporary graph of the source rectangle with the call it is
// named after.

int PutGraphRectQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int sx, int sy, int w, int h,
                     int graph, int transFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, temporary, transFlag);
    });
}

int PutGraphRectQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int sx, int sy,
                      int w, int h, int graph, int transFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphQuadF(x1, y1, x2, y2, x3, y3, x4, y4, temporary, transFlag);
    });
}

int PutGraphRectRotated(int x, int y, int sx, int sy, int w, int h, double scale, double angle, int graph,
                        int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotated(x, y, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedF(float x, float y, int sx, int sy, int w, int h, double scale, double angle, int graph,
                         int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedF(x, y, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedFast(int x, int y, int sx, int sy, int w, int h, float scale, float angle, int graph,
                            int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedFast(x, y, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedFastF(float x, float y, int sx, int sy, int w, int h, float scale, float angle, int graph,
                             int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedFastF(x, y, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedAt(int x, int y, int sx, int sy, int w, int h, int cx, int cy, double scale, double angle,
                          int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedAt(x, y, cx, cy, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedAtF(float x, float y, int sx, int sy, int w, int h, float cx, float cy, double scale,
                           double angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedAtF(x, y, cx, cy, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedAtFast(int x, int y, int sx, int sy, int w, int h, int cx, int cy, float scale, float angle,
                              int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedAtFast(x, y, cx, cy, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedAtFastF(float x, float y, int sx, int sy, int w, int h, float cx, float cy, float scale,
                               float angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedAtFastF(x, y, cx, cy, scale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedXY(int x, int y, int sx, int sy, int w, int h, int cx, int cy, double xScale, double yScale,
                          double angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedXY(x, y, cx, cy, xScale, yScale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedXYF(float x, float y, int sx, int sy, int w, int h, float cx, float cy, double xScale,
                           double yScale, double angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedXYF(x, y, cx, cy, xScale, yScale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedXYFast(int x, int y, int sx, int sy, int w, int h, int cx, int cy, float xScale, float yScale,
                              float angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedXYFast(x, y, cx, cy, xScale, yScale, angle, temporary, transFlag, turnFlag);
    });
}

int PutGraphRectRotatedXYFastF(float x, float y, int sx, int sy, int w, int h, float cx, float cy, float xScale,
                               float yScale, float angle, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphRotatedXYFastF(x, y, cx, cy, xScale, yScale, angle, temporary, transFlag, turnFlag);
    });
}

} // namespace Quarn
