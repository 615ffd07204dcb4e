// The anti-aliased shapes: rectangles, lines, circles, ellipses, triangles,
// quadrangles and rounded rectangles with float coordinates. None of them
// computes coverage. Each lays its shape out as textured quadrangles or
// triangles over one of the engine's tiny alpha patterns (QnGraphLoad.cpp)
// so that one pattern texel falls on one screen pixel across every edge, with
// the pattern's step from transparent to opaque on the edge itself; bilinear
// filtering then gives a one-pixel coverage ramp. The colour travels as the
// bright colour. Every edge gets a band reaching 2 pixels out and 1 pixel in
// over the texture stations 0 .. 0.375; the outlines use the thin outline and
// line patterns, or the ring pattern for thick outlines.
//
// Every member runs the same frame: the pixel-centre shift, the colour as the
// bright colour, bilinear filtering and the blend substitutions for the
// length of the draw, the layout into a corner array on the stack, the
// drawing core (QnGraphicsDrawTextured.cpp), and everything put back in a
// fixed order. Programs call them; with the software renderer the patterns
// have no device texture and nothing is drawn, except small triangles, which
// fall back to the plain triangle.

#include "Graphics/QnGraphics.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn/QnGraphicsShape.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Quarn {

namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr float QUARTER_TURN = 1.5707964f;
constexpr int MAX_CIRCLE_SEGMENTS = 256;
constexpr int MIN_CORNER_SEGMENTS = 2;
constexpr int MAX_CORNER_SEGMENTS = 64;
// The largest layout: the thick circle outline, three quadrangles of four
// corners for each of 256 segments.
constexpr int MAX_CORNERS = 3 * 4 * MAX_CIRCLE_SEGMENTS;
constexpr uint32_t WHITE = 0xFFFFFFu;
// Half the squared cross product of a triangle below which the plain
// triangle is drawn instead.
constexpr float FALLBACK_LIMIT = 7500.0f;

struct Point {
    float x, y;
};

bool AllFinite(std::initializer_list<float> values)
{
    for (const float value : values)
        if (!std::isfinite(value)) return false;
    return true;
}

// Rectangles and corners address pixel edges, circle centres pixel centres,
// whichever convention the device has.
float EdgeShift() { return GraphicsState.pixelCenterOffset == 0 ? -0.5f : 0.0f; }
float CentreShift() { return GraphicsState.pixelCenterOffset == 1 ? 0.5f : 0.0f; }

// ---- The corner array ----------------------------------------------------------------------------

class CornerList {
public:
    void Add(Point p, float u, float v)
    {
        if (size_ < MAX_CORNERS) corners_[size_++] = TEXCORNER{p.x, p.y, u, v};
    }
    // A quadrangle: the triangles 0-1-2 and 3-2-1 cover it.
    void Quad(const TEXCORNER &c0, const TEXCORNER &c1, const TEXCORNER &c2, const TEXCORNER &c3)
    {
        if (size_ + 4 > MAX_CORNERS) return;
        for (const TEXCORNER &c : {c0, c1, c2, c3}) corners_[size_++] = c;
    }
    void Triangle(const TEXCORNER &c0, const TEXCORNER &c1, const TEXCORNER &c2)
    {
        if (size_ + 3 > MAX_CORNERS) return;
        for (const TEXCORNER &c : {c0, c1, c2}) corners_[size_++] = c;
    }
    // A quadrangle given in the quad order, as its two triangles.
    void QuadAsTriangles(const TEXCORNER &c0, const TEXCORNER &c1, const TEXCORNER &c2, const TEXCORNER &c3)
    {
        Triangle(c0, c1, c2);
        Triangle(c3, c2, c1);
    }
    int Count(int cornersPerPrimitive) const { return size_ / cornersPerPrimitive; }

    // Hands the primitives to the core; no call at all when there are none.
    void Draw(int graph, bool quads)
    {
        const int count = Count(quads ? 4 : 3);
        if (count <= 0) return;
        const TEXPRIMLIST list = {count, corners_, graph, 1};
        if (quads) DrawTexturedQuadF(&list);
        else DrawTexturedTrianglesF(&list);
    }

private:
    TEXCORNER corners_[MAX_CORNERS];
    int size_ = 0;
};

TEXCORNER At(Point p, float u, float v) { return TEXCORNER{p.x, p.y, u, v}; }

// ---- The frame -----------------------------------------------------------------------------------

// The draw's bright colour goes to the renderer only when it changes.
void PutBright(uint32_t bright)
{
    GraphicsStateRecord &g = GraphicsState;
    if (bright == g.brightColor) return;
    g.brightColor = bright;
    if (g.hardware) G_Hw_RefreshDrawColor(bright);
    else SetMemImgDrawBright(bright);
}

const COLORFORMAT *SoftwareScreenFormat()
{
    return GetMemImgColorFormat(QueryColorBitDepth() != 16 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16, 0, 0);
}

uint32_t Channel(uint32_t value, uint32_t mask, int shift, int width)
{
    if (width <= 0) return 0;
    return ((value & mask) >> shift) * 255 / ((1u << width) - 1);
}

// Colour, filter and blend mode for the length of one shape; the destructor
// puts filter, blend mode and bright colour back in that order, also when
// nothing was drawn.
class SmoothFrame {
public:
    explicit SmoothFrame(uint32_t color)
    {
        GraphicsStateRecord &g = GraphicsState;
        keptBright_ = g.brightColor;
        keptFilter_ = g.textureFilterMode;
        keptMode_ = g.blendMode;
        keptParam_ = g.blendParam;

        uint32_t r, gr, b;
        if (g.hardware) {
            r = color >> 16 & 0xFF;
            gr = color >> 8 & 0xFF;
            b = color & 0xFF;
        } else {
            const COLORFORMAT *f = SoftwareScreenFormat();
            r = Channel(color, f->redMask, f->redShift, f->redWidth);
            gr = Channel(color, f->greenMask, f->greenShift, f->greenWidth);
            b = Channel(color, f->blueMask, f->blueShift, f->blueWidth);
        }
        const uint32_t bright = keptBright_ & WHITE;
        if (bright != WHITE) {
            r = r * (bright >> 16 & 0xFF) / 255;
            gr = gr * (bright >> 8 & 0xFF) / 255;
            b = b * (bright & 0xFF) / 255;
        }
        // The inverting modes draw the complement through the alpha mode.
        if (keptMode_ == 20 || keptMode_ == BLEND_INVSRC) {
            r = 255 - r;
            gr = 255 - gr;
            b = 255 - b;
        }
        PutBright(r << 16 | gr << 8 | b);
        if (keptFilter_ != 1) SetTextureFilterMode(1);

        int mode = keptMode_, param = keptParam_;
        if (mode == 20) mode = 17;
        else if (mode == BLEND_INVSRC) mode = BLEND_ALPHA;
        else if (mode == BLEND_MUL) mode = BLEND_MULA, param = 255;
        SelectBlendMode(mode, param);
        premultiplied_ = g.blendMode >= 17 && g.blendMode <= 22 ? 1 : 0;
    }
    ~SmoothFrame()
    {
        SetTextureFilterMode(keptFilter_);
        SelectBlendMode(keptMode_, keptParam_);
        PutBright(keptBright_);
    }
    SmoothFrame(const SmoothFrame &) = delete;
    SmoothFrame &operator=(const SmoothFrame &) = delete;

    int premultiplied() const { return premultiplied_; }

private:
    uint32_t keptBright_;
    int keptFilter_, keptMode_, keptParam_;
    int premultiplied_;
};

// ---- Grids of quadrangles ------------------------------------------------------------------------

// Cell (i, j) of a grid whose point (i, j) is at(i, j) with the coordinates
// u[i], v[j]: corners (i + 1, j), (i, j), (i + 1, j + 1), (i, j + 1), which for
// an upright grid is right top, left top, right bottom, left bottom.
template <class AtPoint>
void GridCell(CornerList &out, AtPoint at, const float *u, const float *v, int i, int j)
{
    out.Quad(At(at(i + 1, j), u[i + 1], v[j]), At(at(i, j), u[i], v[j]), At(at(i + 1, j + 1), u[i + 1], v[j + 1]),
             At(at(i, j + 1), u[i], v[j + 1]));
}

// A 3 x 3 grid of upright cells, its middle one left out for outlines.
void UprightGrid(CornerList &out, const float *xs, const float *ys, const float *u, const float *v, bool middle)
{
    const auto at = [&](int i, int j) { return Point{xs[i], ys[j]}; };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (middle || i != 1 || j != 1) GridCell(out, at, u, v, i, j);
}

// An upright quadrangle sampled at one texture coordinate everywhere.
void SolidQuad(CornerList &out, float left, float top, float right, float bottom, float uv)
{
    out.Quad(At({right, top}, uv, uv), At({left, top}, uv, uv), At({right, bottom}, uv, uv),
             At({left, bottom}, uv, uv));
}

constexpr float STATIONS_8[4] = {0.0f, 0.375f, 0.625f, 1.0f};
constexpr float STATIONS_16[4] = {0.0f, 0.25f, 0.75f, 1.0f};

// ---- Round shapes ----------------------------------------------------------------------------------

// One point of a round path: the centre it turns about and the direction
// from there (unit length on the circle; scaled by each axis's radius).
struct PathPoint {
    float cx, cy, dx, dy;
};

Point OnPath(const PathPoint &p, float radiusX, float radiusY)
{
    return Point{p.cx + p.dx * radiusX, p.cy + p.dy * radiusY};
}

// The circle's path: n + 1 points from angle 0 round to 2 pi.
int CirclePath(PathPoint *path, float cx, float cy, int n)
{
    for (int i = 0; i <= n; ++i) {
        float s, c;
        FastSinCos(static_cast<float>(i) * TWO_PI / static_cast<float>(n), &s, &c);
        path[i] = PathPoint{cx, cy, c, s};
    }
    return n;
}

// The rounded rectangle's path: k points on each corner arc, clockwise from
// the bottom right corner, and the first point again to close it.
int RoundedPath(PathPoint *path, float x1, float y1, float x2, float y2, float rx, float ry, int k)
{
    const float left = x1 + rx + 0.5f, right = x2 - rx - 0.5f;
    const float top = y1 + ry + 0.5f, bottom = y2 - ry - 0.5f;
    int size = 0;
    for (int corner = 0; corner < 4; ++corner) {
        for (int i = 0; i < k; ++i) {
            float s, c;
            FastSinCos(static_cast<float>(i) * QUARTER_TURN / static_cast<float>(k - 1), &s, &c);
            // Each corner's quarter turned on from the previous one.
            switch (corner) {
            case 0: path[size++] = PathPoint{right, bottom, c, s}; break;
            case 1: path[size++] = PathPoint{left, bottom, -s, c}; break;
            case 2: path[size++] = PathPoint{left, top, -c, -s}; break;
            default: path[size++] = PathPoint{right, top, s, -c}; break;
            }
        }
    }
    path[size] = path[0];
    return size;
}

// The same for the caller's corners, which address pixel edges.
int ShiftedRoundedPath(PathPoint *path, float x1, float y1, float x2, float y2, float rx, float ry, int k)
{
    const float s = EdgeShift();
    return RoundedPath(path, x1 + s, y1 + s, x2 + s, y2 + s, rx, ry, k);
}

// Filled: per segment the band of the edge (two triangles) and the fan to the
// centre; where a segment joins two different centres (the straight edges of
// the rounded rectangle) the fan becomes the quadrangle between them.
void FillPath(CornerList &out, const PathPoint *path, int segments, float radiusX, float radiusY)
{
    const float ou = 0.375f, ov = 0.0f, iu = 0.375f, iv = 0.375f;
    for (int i = 0; i < segments; ++i) {
        const PathPoint &a = path[i], &b = path[i + 1];
        const TEXCORNER oa = At(OnPath(a, radiusX + 2.0f, radiusY + 2.0f), ou, ov);
        const TEXCORNER ob = At(OnPath(b, radiusX + 2.0f, radiusY + 2.0f), ou, ov);
        const TEXCORNER ia = At(OnPath(a, radiusX - 1.0f, radiusY - 1.0f), iu, iv);
        const TEXCORNER ib = At(OnPath(b, radiusX - 1.0f, radiusY - 1.0f), iu, iv);
        const TEXCORNER ca = At({a.cx, a.cy}, iu, iv), cb = At({b.cx, b.cy}, iu, iv);
        out.Triangle(ob, oa, ib);
        out.Triangle(ia, ib, oa);
        if (a.cx == b.cx && a.cy == b.cy) {
            out.Triangle(ib, ia, ca);
        } else {
            out.Triangle(ia, ib, cb);
            out.Triangle(ia, cb, ca);
        }
    }
}

// Outlined, around the radius r of each axis: thin, one quadrangle per
// segment over the line pattern; thick, three over the square pattern.
void OutlinePath(CornerList &out, const PathPoint *path, int segments, float rx, float ry, float thickness)
{
    const float h = thickness * 0.5f;
    const bool thin = thickness <= 1.0f;
    for (int i = 0; i < segments; ++i) {
        const PathPoint &a = path[i], &b = path[i + 1];
        if (thin) {
            const float outX = rx + 1.0f + h + 1.5f, outY = ry + 1.0f + h + 1.5f;
            const float inX = rx + 1.0f - h - 2.5f, inY = ry + 1.0f - h - 2.5f;
            out.Quad(At(OnPath(b, outX, outY), 0.0f, 0.5f), At(OnPath(a, outX, outY), 0.0f, 0.5f),
                     At(OnPath(b, inX, inY), 0.5f, 0.5f), At(OnPath(a, inX, inY), 0.5f, 0.5f));
            continue;
        }
        const float offsets[4] = {h + 1.5f, h - 1.5f, 0.5f - h, -h - 2.5f};
        const float baseX = rx + 0.5f, baseY = ry + 0.5f;
        for (int band = 0; band < 3; ++band) {
            const float o1 = offsets[band], o2 = offsets[band + 1];
            const float v1 = STATIONS_8[band], v2 = STATIONS_8[band + 1];
            out.Quad(At(OnPath(b, baseX + o1, baseY + o1), 0.375f, v1), At(OnPath(a, baseX + o1, baseY + o1), 0.375f, v1),
                     At(OnPath(b, baseX + o2, baseY + o2), 0.375f, v2), At(OnPath(a, baseX + o2, baseY + o2), 0.375f, v2));
        }
    }
}

int ClampCircleSegments(int n) { return std::min(n, MAX_CIRCLE_SEGMENTS); }

int ClampCornerSegments(int k) { return std::clamp(k, MIN_CORNER_SEGMENTS, MAX_CORNER_SEGMENTS); }

// ---- Polygons ----------------------------------------------------------------------------------------

// What a polygon's edges get: the offsets of the lines parallel to each edge
// (along the outward normal), the texture station of each line on either
// side of each cell between two lines, and the coordinate held along bands.
struct PolygonStyle {
    int lineCount;
    float offsets[4];
    float stations[3][2];
    float along;
};

PolygonStyle FilledPolygonStyle() { return {2, {2.0f, -1.0f}, {{0.0f, 0.375f}}, 0.375f}; }

PolygonStyle OutlinePolygonStyle(float thickness)
{
    const float h = thickness * 0.5f;
    if (thickness <= 1.0f) return {2, {h + 1.5f, h - 2.5f}, {{0.0f, 0.25f}}, 0.25f};
    // Outer ramp, a middle stretch inside the ring, inner ramp; bands run
    // through the ring's hole, where its cross-section has both edges.
    return {4, {h + 1.5f, h - 2.5f, 1.5f - h, -h - 2.5f}, {{0.0f, 0.25f}, {0.3125f, 0.3125f}, {0.25f, 0.5f}}, 0.5f};
}

// A line n . p = c, n the edge's outward normal.
struct EdgeLine {
    float nx, ny, c;
};

// The intersection of two lines by Cramer's rule; false for parallel ones.
bool Intersect(const EdgeLine &a, const EdgeLine &b, Point *p)
{
    const float det = a.nx * b.ny - a.ny * b.nx;
    if (det == 0.0f) return false;
    p->x = (a.c * b.ny - a.ny * b.c) / det;
    p->y = (a.nx * b.c - a.c * b.nx) / det;
    return std::isfinite(p->x) && std::isfinite(p->y);
}

constexpr float MIN_EDGE_SQUARED = 0.000001f;

// Lays the polygon out (corners clockwise on the screen): a grid of cells at
// every corner, strips along every edge, and for filled shapes the inner
// polygon. False, with nothing laid out, when an edge is too short or two
// neighbouring edges run parallel.
bool LayOutPolygon(CornerList &out, const Point *corner, int m, const PolygonStyle &style, bool fill, bool triangles)
{
    EdgeLine lines[4][4];
    for (int e = 0; e < m; ++e) {
        const Point &p = corner[e], &q = corner[(e + 1) % m];
        const float dx = q.x - p.x, dy = q.y - p.y;
        const float squared = dx * dx + dy * dy;
        if (!(squared >= MIN_EDGE_SQUARED)) return false;
        const float length = std::sqrt(squared);
        const float nx = dy / length, ny = -dx / length;
        for (int l = 0; l < style.lineCount; ++l) lines[e][l] = EdgeLine{nx, ny, nx * p.x + ny * p.y + style.offsets[l]};
    }
    // grid[k][a][b]: at corner k, line a of the arriving edge meets line b of
    // the leaving edge.
    Point grid[4][4][4];
    for (int k = 0; k < m; ++k) {
        const int arriving = (k + m - 1) % m;
        for (int a = 0; a < style.lineCount; ++a)
            for (int b = 0; b < style.lineCount; ++b)
                if (!Intersect(lines[arriving][a], lines[k][b], &grid[k][a][b])) return false;
    }

    const int cells = style.lineCount - 1;
    const int last = style.lineCount - 1;
    const auto quad = [&](const TEXCORNER &c0, const TEXCORNER &c1, const TEXCORNER &c2, const TEXCORNER &c3) {
        if (triangles) out.QuadAsTriangles(c0, c1, c2, c3);
        else out.Quad(c0, c1, c2, c3);
    };
    // Across a cell, u follows the arriving edge's lines and v the leaving's.
    for (int k = 0; k < m; ++k) {
        for (int b = 0; b < cells; ++b) {
            for (int a = 0; a < cells; ++a) {
                const float *su = style.stations[a], *sv = style.stations[b];
                quad(At(grid[k][a + 1][b], su[1], sv[0]), At(grid[k][a][b], su[0], sv[0]),
                     At(grid[k][a + 1][b + 1], su[1], sv[1]), At(grid[k][a][b + 1], su[0], sv[1]));
            }
        }
    }
    // The strips of the edge leaving corner k run from where its lines leave
    // corner k's cells to where they enter corner k + 1's; v goes across.
    for (int k = 0; k < m; ++k) {
        const int next = (k + 1) % m;
        for (int c = 0; c < cells; ++c) {
            const float *s = style.stations[c];
            quad(At(grid[next][c][last], style.along, s[0]), At(grid[k][last][c], style.along, s[0]),
                 At(grid[next][c + 1][last], style.along, s[1]), At(grid[k][last][c + 1], style.along, s[1]));
        }
    }
    if (fill) {
        const float inside = style.stations[0][1];
        const auto inner = [&](int k) { return At(grid[k][last][last], inside, inside); };
        if (m == 3) out.Triangle(inner(0), inner(1), inner(2));
        else quad(inner(1), inner(0), inner(2), inner(3));
    }
    return true;
}

int PolygonPattern(const PolygonStyle &style, bool fill, int premultiplied)
{
    if (fill) return GetSquarePatternGraph8(premultiplied);
    return style.lineCount == 2 ? GetOutlinePatternGraph16(premultiplied) : GetRingPatternGraph16(premultiplied);
}

// Twice the signed area: not negative when the corners run clockwise on the
// screen.
float Cross(const Point &a, const Point &b, const Point &c)
{
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// The triangle's colour for the plain fallback, without the pixel format's
// spare bits.
uint32_t WithoutSpareBits(uint32_t color)
{
    if (GraphicsState.hardware) return color & WHITE;
    return color & ~SoftwareScreenFormat()->spareMask;
}

int SmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color, bool fill,
                   float thickness)
{
    if (!AllFinite({x1, y1, x2, y2, x3, y3, thickness})) return 0;
    const float s = EdgeShift();
    Point corners[3] = {{x1 + s, y1 + s}, {x2 + s, y2 + s}, {x3 + s, y3 + s}};
    float cross = Cross(corners[0], corners[1], corners[2]);
    if (cross < 0.0f) {
        std::swap(corners[1], corners[2]);
        cross = -cross;
    }
    const bool fallback = cross * cross * 0.5f < FALLBACK_LIMIT;
    {
        SmoothFrame frame(color);
        if (!fallback) {
            const PolygonStyle style = fill ? FilledPolygonStyle() : OutlinePolygonStyle(thickness);
            CornerList list;
            if (LayOutPolygon(list, corners, 3, style, fill, fill))
                list.Draw(PolygonPattern(style, fill, frame.premultiplied()), !fill);
        }
    }
    if (fallback)
        DrawTriangleShape(TruncFloatToInt(x1), TruncFloatToInt(y1), TruncFloatToInt(x2), TruncFloatToInt(y2),
                          TruncFloatToInt(x3), TruncFloatToInt(y3), WithoutSpareBits(color), fill ? 1 : 0);
    return 0;
}

int SmoothQuad(const float (&xy)[8], uint32_t color, bool fill, float thickness)
{
    for (const float value : xy)
        if (!std::isfinite(value)) return 0;
    if (!std::isfinite(thickness)) return 0;
    const float s = EdgeShift();
    const Point corners[4] = {{xy[0] + s, xy[1] + s}, {xy[2] + s, xy[3] + s}, {xy[4] + s, xy[5] + s},
                              {xy[6] + s, xy[7] + s}};
    SmoothFrame frame(color);
    const PolygonStyle style = fill ? FilledPolygonStyle() : OutlinePolygonStyle(thickness);
    CornerList list;
    if (LayOutPolygon(list, corners, 4, style, fill, false))
        list.Draw(PolygonPattern(style, fill, frame.premultiplied()), true);
    return 0;
}

} // namespace

// ---- Rectangles and lines ----------------------------------------------------------------------------

int DrawSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color, int fill, float thickness)
{
    return fill != 0 ? FillSmoothRectangle(x1, y1, x2, y2, color)
                     : OutlineSmoothRectangle(x1, y1, x2, y2, color, thickness);
}

int FillSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color)
{
    if (!AllFinite({x1, y1, x2, y2})) return 0;
    if (!(x1 < x2) || !(y1 < y2)) return 0;
    const float s = EdgeShift();
    x1 += s, y1 += s, x2 += s, y2 += s;
    SmoothFrame frame(color);
    const float xs[4] = {x1 - 2.0f, x1 + 1.0f, x2 - 1.0f, x2 + 2.0f};
    const float ys[4] = {y1 - 2.0f, y1 + 1.0f, y2 - 1.0f, y2 + 2.0f};
    CornerList list;
    UprightGrid(list, xs, ys, STATIONS_8, STATIONS_8, true);
    list.Draw(GetSquarePatternGraph8(frame.premultiplied()), true);
    return 0;
}

int OutlineSmoothRectangle(float x1, float y1, float x2, float y2, uint32_t color, float thickness)
{
    if (!AllFinite({x1, y1, x2, y2, thickness})) return 0;
    if (!(x1 < x2) || !(y1 < y2)) return 0;
    const float s = EdgeShift();
    x1 += s, y1 += s, x2 += s, y2 += s;
    // The outline runs over the border pixels.
    const float lastX = x2 - 1.0f, lastY = y2 - 1.0f;
    const float h = thickness * 0.5f;
    SmoothFrame frame(color);
    const float xs[4] = {x1 - h - 1.5f, x1 - h + 2.5f, lastX + h - 1.5f, lastX + h + 2.5f};
    const float ys[4] = {y1 - h - 1.5f, y1 - h + 2.5f, lastY + h - 1.5f, lastY + h + 2.5f};
    CornerList list;
    UprightGrid(list, xs, ys, STATIONS_16, STATIONS_16, false);
    if (thickness <= 1.0f) {
        list.Draw(GetOutlinePatternGraph16(frame.premultiplied()), true);
        return 0;
    }
    // The ring's inner edge, and the solid stretch between the two grids.
    const float inner[4] = {0.3125f, 0.5f, 0.5f, 0.6875f};
    const float ixs[4] = {x1 + h - 0.5f, x1 + h + 2.5f, lastX - h - 1.5f, lastX - h + 1.5f};
    const float iys[4] = {y1 + h - 0.5f, y1 + h + 2.5f, lastY - h - 1.5f, lastY - h + 1.5f};
    UprightGrid(list, ixs, iys, inner, inner, false);
    const float outerLeft = x1 - h + 2.5f, outerRight = lastX + h - 1.5f;
    SolidQuad(list, outerLeft, y1 - h + 2.5f, outerRight, y1 + h - 0.5f, 0.3125f);
    SolidQuad(list, outerLeft, lastY - h + 1.5f, outerRight, lastY + h - 1.5f, 0.3125f);
    SolidQuad(list, outerLeft, y1 + h - 0.5f, x1 + h - 0.5f, lastY - h + 1.5f, 0.3125f);
    SolidQuad(list, lastX - h + 1.5f, y1 + h - 0.5f, lastX + h - 1.5f, lastY - h + 1.5f, 0.3125f);
    list.Draw(GetRingPatternGraph16(frame.premultiplied()), true);
    return 0;
}

int DrawSmoothLine(float x1, float y1, float x2, float y2, uint32_t color, float thickness)
{
    if (!AllFinite({x1, y1, x2, y2, thickness})) return 0;
    const float s = EdgeShift();
    x1 += s, y1 += s, x2 += s, y2 += s;
    const float lx = x2 - x1, ly = y2 - y1;
    const float squared = lx * lx + ly * ly;
    // Shorter than 2 pixels: its end caps would overlap.
    if (!(squared >= 4.0f)) return 0;
    const float length = std::sqrt(squared);
    const float dx = lx / length, dy = ly / length;
    const float nx = dy, ny = -dx;
    const float h = thickness * 0.5f;
    const Point stations[4] = {{x1 - 2.0f * dx, y1 - 2.0f * dy}, {x1 + dx, y1 + dy}, {x2 - dx, y2 - dy},
                               {x2 + 2.0f * dx, y2 + 2.0f * dy}};
    SmoothFrame frame(color);
    CornerList list;
    if (thickness <= 1.0f) {
        const float across[2] = {-h - 1.5f, 2.5f - h};
        const float u[2] = {0.0f, 0.5f};
        const auto at = [&](int i, int j) {
            return Point{stations[j].x + across[i] * nx, stations[j].y + across[i] * ny};
        };
        for (int j = 0; j < 3; ++j) GridCell(list, at, u, STATIONS_8, 0, j);
        list.Draw(GetLinePatternGraph8(frame.premultiplied()), true);
        return 0;
    }
    const float across[4] = {-h - 1.5f, 1.5f - h, h - 0.5f, h + 2.5f};
    const auto at = [&](int i, int j) {
        return Point{stations[j].x + across[i] * nx, stations[j].y + across[i] * ny};
    };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) GridCell(list, at, STATIONS_8, STATIONS_8, i, j);
    list.Draw(GetSquarePatternGraph8(frame.premultiplied()), true);
    return 0;
}

// ---- Circles and ellipses ----------------------------------------------------------------------------

int DrawSmoothCircle(float cx, float cy, float r, int segments, uint32_t color, int fill, float thickness)
{
    return fill != 0 ? FillSmoothCircle(cx, cy, r, segments, color)
                     : OutlineSmoothCircle(cx, cy, r, segments, color, thickness);
}

int DrawSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color, int fill,
                      float thickness)
{
    return fill != 0 ? FillSmoothEllipse(cx, cy, rx, ry, segments, color)
                     : OutlineSmoothEllipse(cx, cy, rx, ry, segments, color, thickness);
}

int FillSmoothCircle(float cx, float cy, float r, int segments, uint32_t color)
{
    return FillSmoothEllipse(cx, cy, r, r, segments, color);
}

int OutlineSmoothCircle(float cx, float cy, float r, int segments, uint32_t color, float thickness)
{
    return OutlineSmoothEllipse(cx, cy, r, r, segments, color, thickness);
}

int FillSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color)
{
    if (!AllFinite({cx, cy, rx, ry})) return 0;
    const int n = ClampCircleSegments(segments);
    const float s = CentreShift();
    SmoothFrame frame(color);
    CornerList list;
    if (n > 0) {
        PathPoint path[MAX_CIRCLE_SEGMENTS + 1];
        FillPath(list, path, CirclePath(path, cx + s, cy + s, n), rx + 0.5f, ry + 0.5f);
    }
    list.Draw(GetSquarePatternGraph8(frame.premultiplied()), false);
    return 0;
}

int OutlineSmoothEllipse(float cx, float cy, float rx, float ry, int segments, uint32_t color, float thickness)
{
    if (!AllFinite({cx, cy, rx, ry, thickness})) return 0;
    const int n = ClampCircleSegments(segments);
    const float s = CentreShift();
    SmoothFrame frame(color);
    CornerList list;
    if (n > 0) {
        PathPoint path[MAX_CIRCLE_SEGMENTS + 1];
        OutlinePath(list, path, CirclePath(path, cx + s, cy + s, n), rx, ry, thickness);
    }
    const int p = frame.premultiplied();
    list.Draw(thickness <= 1.0f ? GetLinePatternGraph8(p) : GetSquarePatternGraph8(p), true);
    return 0;
}

// ---- Triangles and quadrangles -------------------------------------------------------------------

int DrawSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color, int fill,
                       float thickness)
{
    return SmoothTriangle(x1, y1, x2, y2, x3, y3, color, fill != 0, thickness);
}

int FillSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color)
{
    return SmoothTriangle(x1, y1, x2, y2, x3, y3, color, true, 1.0f);
}

int OutlineSmoothTriangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t color,
                          float thickness)
{
    return SmoothTriangle(x1, y1, x2, y2, x3, y3, color, false, thickness);
}

int DrawSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color,
                   int fill, float thickness)
{
    return SmoothQuad({x1, y1, x2, y2, x3, y3, x4, y4}, color, fill != 0, thickness);
}

int FillSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color)
{
    return SmoothQuad({x1, y1, x2, y2, x3, y3, x4, y4}, color, true, 1.0f);
}

int OutlineSmoothQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t color, float thickness)
{
    return SmoothQuad({x1, y1, x2, y2, x3, y3, x4, y4}, color, false, thickness);
}

// ---- Rounded rectangles --------------------------------------------------------------------------

int DrawSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                               uint32_t color, int fill, float thickness)
{
    if (!AllFinite({x1, y1, x2, y2, rx, ry, thickness})) return 0;
    if (rx <= 0.0f) rx = 1.0f;
    if (ry <= 0.0f) ry = 1.0f;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (2.0f * rx > x2 - x1) rx = (x2 - x1) * 0.5f;
    if (2.0f * ry > y2 - y1) ry = (y2 - y1) * 0.5f;
    const int k = ClampCornerSegments(segments);
    return fill != 0 ? FillSmoothRoundedRectangle(x1, y1, x2, y2, rx, ry, k, color)
                     : OutlineSmoothRoundedRectangle(x1, y1, x2, y2, rx, ry, k, color, thickness);
}

int FillSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                               uint32_t color)
{
    if (!AllFinite({x1, y1, x2, y2, rx, ry})) return 0;
    const int k = ClampCornerSegments(segments);
    SmoothFrame frame(color);
    PathPoint path[4 * MAX_CORNER_SEGMENTS + 1];
    const int count = ShiftedRoundedPath(path, x1, y1, x2, y2, rx, ry, k);
    CornerList list;
    FillPath(list, path, count, rx + 0.5f, ry + 0.5f);
    // The middle between the four corner centres.
    const auto centre = [&](int corner) { return At({path[corner * k].cx, path[corner * k].cy}, 0.375f, 0.375f); };
    list.Triangle(centre(0), centre(1), centre(2));
    list.Triangle(centre(0), centre(2), centre(3));
    list.Draw(GetSquarePatternGraph8(frame.premultiplied()), false);
    return 0;
}

int OutlineSmoothRoundedRectangle(float x1, float y1, float x2, float y2, float rx, float ry, int segments,
                                  uint32_t color, float thickness)
{
    if (!AllFinite({x1, y1, x2, y2, rx, ry, thickness})) return 0;
    const int k = ClampCornerSegments(segments);
    SmoothFrame frame(color);
    PathPoint path[4 * MAX_CORNER_SEGMENTS + 1];
    const int count = ShiftedRoundedPath(path, x1, y1, x2, y2, rx, ry, k);
    CornerList list;
    OutlinePath(list, path, count, rx + 0.5f, ry + 0.5f, thickness);
    const int p = frame.premultiplied();
    list.Draw(thickness <= 1.0f ? GetLinePatternGraph8(p) : GetSquarePatternGraph8(p), true);
    return 0;
}

} // namespace Quarn
