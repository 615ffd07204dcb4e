// Pictures built from many draws of graphs: PutGraphTiled fills a rectangle
// with one graph as a shifted, scaled and turned pattern; PutChipMap and
// PutChipMapWindow draw a grid of chips from an index map (a side-scroller's
// tile map in one call); PutCircleGauge draws the pie sector of a graph a
// clock hand sweeps. Each public call runs the graph-draw bracket once and
// hands the work to its hardware core here or to its software bridge (the
// bridges of the tiling and the chip map are here too). Programs and the
// game's HUD call them; they keep no state.

#include "Graphics/QnGraphicsTile.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsSoftBridge.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphicsTile.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quarn {

namespace {

using GraphDraw::ClampIntoDrawArea;
using GraphDraw::DrawBounds;
using GraphDraw::HasHardwareTexture;
using GraphDraw::RunGraphBracket;
using GraphDraw::Saturate;

constexpr float HALF_PI_F = 1.5707964f;   // the gauge's quarters
// The most tiles along one side of the grid: beyond, the pattern's tiles
// are too small to see and the work unbounded.
constexpr int TILE_GRID_LIMIT = 4096;

struct Point2 {
    float x, y;
};

// The grid of one tiling: n x n tiles from P0, u along a row, v from row to row.
struct TileGrid {
    Point2 start, u, v;
    int n;
};

bool PlanTiles(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int w, int h,
               TileGrid *grid)
{
    if (!std::isfinite(scale) || !std::isfinite(angle) || w <= 0 || h <= 0) return false;
    const float sf = static_cast<float>(scale);
    if (w * std::fabs(sf) < 1.0f || h * std::fabs(sf) < 1.0f) return false;
    const double countScale = scale <= 0 ? 0.0001 : scale;
    const int ox = originX % w, oy = originY % h;
    float sa = 0, ca = 1;
    FloatSinCos(static_cast<float>(angle), &sa, &ca);
    // The row step is u turned a quarter: (cos, sin) of a + pi/2 taken from
    // a's own, so that an unturned grid steps exactly down. The float sine
    // of pi/2 would leave a residue that truncation turns into a seam.
    grid->u = {w * ca * sf, w * sa * sf};
    grid->v = {-h * sa * sf, h * ca * sf};
    const float dx = static_cast<float>(int64_t{x2} - x1), dy = static_cast<float>(int64_t{y2} - y1);
    const double count = FloatSqrt(dy * dy + dx * dx) / (std::min(w, h) * countScale) + 2.0;
    if (!(count <= TILE_GRID_LIMIT)) return false;
    int n = static_cast<int>(count);
    if (n % 2 == 0) ++n;
    if (n > TILE_GRID_LIMIT) return false;
    grid->n = n;
    const double cx = x1 + (double(x2) - x1) * 0.5, cy = y1 + (double(y2) - y1) * 0.5;
    const float px = static_cast<float>(-ox - (int64_t{w} * n) / 2) * sf;
    const float py = static_cast<float>(-oy - (int64_t{h} * n) / 2) * sf;
    grid->start = {static_cast<float>(cx) + (px * ca - py * sa), static_cast<float>(cy) + (px * sa + py * ca)};
    return true;
}

// Each tile of the grid: tile(top-left, top-right, bottom-left, bottom-right).
template <class Tile> void WalkTiles(const TileGrid &grid, Tile tile)
{
    Point2 row = grid.start;
    for (int r = 0; r < grid.n; ++r) {
        Point2 p = row;
        for (int c = 0; c < grid.n; ++c) {
            const Point2 tr = {p.x + grid.u.x, p.y + grid.u.y};
            const Point2 bl = {p.x + grid.v.x, p.y + grid.v.y};
            const Point2 br = {tr.x + grid.v.x, tr.y + grid.v.y};
            tile(p, tr, bl, br);
            p = tr;
        }
        row = {row.x + grid.v.x, row.y + grid.v.y};
    }
}

// The tiling with the draw area narrowed to the rectangle for its length.
template <class Tile>
void TileRectangle(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                   const GRAPHDATA *graph, Tile tile)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    TileGrid grid;
    if (!PlanTiles(x1, y1, x2, y2, originX, originY, scale, angle, graph->width, graph->height, &grid)) return;
    const RECT saved = GraphicsState.drawArea;
    SetDrawClipRect(x1, y1, x2, y2);
    BeginHardware2DDraw();
    WalkTiles(grid, tile);
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    BeginHardware2DDraw();
}

int TruncToInt(float value) { return Saturate(GraphDraw::TruncSaturating(value)); }

// Every cell of a chip map: cell(chip record, column, row); -1 at once for a
// value naming no live chip.
template <class Cell>
int WalkChipMap(int columns, int rows, const int32_t *map, int mapStride, const int32_t *chipTable, Cell cell)
{
    for (int r = 0; r < rows; ++r) {
        const int32_t *at = map + static_cast<ptrdiff_t>(r) * mapStride;
        for (int c = 0; c < columns; ++c, ++at) {
            if (*at == -1) continue;
            if (*at < -1) return -1;
            GRAPHDATA *chip = LookupLoadedGraph(chipTable[*at]);
            if (chip == nullptr) return -1;
            cell(chip, c, r);
        }
    }
    return 0;
}

} // namespace

// ---- Tiling ----------------------------------------------------------------------------------------

int G_Sw_DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                        GRAPHDATA *graph, int transFlag)
{
    const GraphicsStateRecord &g = GraphicsState;
    TileRectangle(x1, y1, x2, y2, originX, originY, scale, angle, graph,
                  [&](Point2 tl, Point2 tr, Point2 bl, Point2 br) {
                      if (angle == 0.0) {
                          // Top-right is P + u, bottom-left P + v.
                          const RECT rect = {TruncToInt(tl.x), TruncToInt(tl.y), TruncToInt(tr.x), TruncToInt(bl.y)};
                          MemImageBlitScaled(g.softDrawImage, &graph->view, &rect, transFlag, g.softBlendGraphImage);
                          return;
                      }
                      G_Sw_DrawGraphQuadF(tl.x, tl.y, tr.x, tr.y, bl.x, bl.y, br.x, br.y, graph, transFlag);
                  });
    return 0;
}

int DrawGraphTiledHardware(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                           GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag)
{
    TileRectangle(x1, y1, x2, y2, originX, originY, scale, angle, graph,
                  [&](Point2 tl, Point2 tr, Point2 bl, Point2 br) {
                      G_Hw_DrawGraphQuadF(tl.x, tl.y, tr.x, tr.y, bl.x, bl.y, br.x, br.y, graph, blendGraph,
                                          transFlag, 1);
                  });
    return 0;
}

int PutGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int graph,
                  int transFlag)
{
    if (CheckInactiveWait()) WaitWhileInactive();
    GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    const GraphicsStateRecord &g = GraphicsState;
    GRAPHDATA *blend = g.blendGraph > 0 ? LookupGraph(g.blendGraph, 1) : nullptr;
    return RunGraphBracket(
        HasHardwareTexture(record),
        [&] {
            return ClampIntoDrawArea(
                DrawBounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
        },
        [&] {
            return DrawGraphTiledHardware(x1, y1, x2, y2, originX, originY, scale, angle, record, blend, transFlag);
        },
        [&] { return G_Sw_DrawGraphTiled(x1, y1, x2, y2, originX, originY, scale, angle, record, transFlag); });
}

// ---- Chip maps ---------------------------------------------------------------------------------------

int G_Sw_DrawChipMap(int x, int y, int columns, int rows, const int32_t *map, int mapStride, int mapWidth,
                     const int32_t *chipTable, int transFlag)
{
    (void)mapWidth;
    const GRAPHDATA *first = LookupLoadedGraph(chipTable[0]);
    if (first == nullptr) return -1;
    const int64_t w = first->width, h = first->height;
    // The software draw target and blend image stay put for the whole map.
    const GraphicsStateRecord &g = GraphicsState;
    MEMIMG *target = g.softDrawImage;
    const MEMIMG *blend = g.softBlendGraphImage;
    return WalkChipMap(columns, rows, map, mapStride, chipTable, [&](GRAPHDATA *chip, int c, int r) {
        MemImageBlit(target, &chip->view, Saturate(x + c * w), Saturate(y + r * h), transFlag, blend);
    });
}

int DrawChipMapHardware(int x, int y, int columns, int rows, const int32_t *map, int mapStride, int mapWidth,
                        const int32_t *chipTable, int transFlag)
{
    (void)mapWidth;
    if (!G_Hw_HasDevice()) return -1;
    const GRAPHDATA *first = LookupLoadedGraph(chipTable[0]);
    if (first == nullptr) return -1;
    const GraphicsStateRecord &g = GraphicsState;
    GRAPHDATA *blend = g.blendGraph > 0 ? LookupGraph(g.blendGraph, 1) : nullptr;
    const int64_t w = first->width, h = first->height;
    const float wf = first->widthF, hf = first->heightF;
    return WalkChipMap(columns, rows, map, mapStride, chipTable, [&](GRAPHDATA *chip, int c, int r) {
        G_Hw_DrawGraphAtPoint(Saturate(x + c * w), Saturate(y + r * h), float(x) + float(c) * wf,
                              float(y) + float(r) * hf, chip, blend, transFlag, 1);
    });
}

int PutChipMap(int x, int y, int columns, int rows, const int32_t *map, int mapWidth, int mapStride,
               const int32_t *chipTable, int transFlag)
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.drawAreaEmpty) return 0;
    if (CheckInactiveWait()) WaitWhileInactive();
    if (chipTable == nullptr) return -1;
    const GRAPHDATA *first = LookupLoadedGraph(chipTable[0]);
    if (first == nullptr) return -1;
    if (columns <= 0 || rows <= 0) return 0;
    if (map == nullptr) return -1;
    if (g.hardware && !g.transforms.state2DSent) BeginHardware2DDraw();
    return RunGraphBracket(
        HasHardwareTexture(first),
        [&] {
            return ClampIntoDrawArea(DrawBounds{x, y, x + int64_t{columns} * first->width,
                                                y + int64_t{rows} * first->height});
        },
        [&] { return DrawChipMapHardware(x, y, columns, rows, map, mapStride, mapWidth, chipTable, transFlag); },
        [&] { return G_Sw_DrawChipMap(x, y, columns, rows, map, mapStride, mapWidth, chipTable, transFlag); });
}

int PutChipMapWindow(int mapWidth, int mapHeight, const int32_t *map, int stride, const int32_t *chipTable,
                     int transFlag, int firstColumn, int firstRow, int columns, int rows, int screenX, int screenY)
{
    if (chipTable == nullptr || map == nullptr) return -1;
    int w = 0, h = 0;
    if (QueryGraphSize(chipTable[0], &w, &h) < 0) return -1;
    if (int64_t{firstColumn} + columns > mapWidth) columns = Saturate(int64_t{mapWidth} - firstColumn);
    if (int64_t{firstRow} + rows > mapHeight) rows = Saturate(int64_t{mapHeight} - firstRow);
    // A window reaching before the map starts its first drawn cell that many
    // cells to the right of (below) the given position.
    int64_t x = screenX, y = screenY;
    if (firstColumn < 0) {
        columns = Saturate(int64_t{columns} + firstColumn);
        x -= int64_t{firstColumn} * w;
        firstColumn = 0;
    }
    if (firstRow < 0) {
        rows = Saturate(int64_t{rows} + firstRow);
        y -= int64_t{firstRow} * h;
        firstRow = 0;
    }
    if (columns <= 0 || rows <= 0) return 0;
    return PutChipMap(Saturate(x), Saturate(y), columns, rows,
                      map + firstColumn + static_cast<ptrdiff_t>(mapWidth) * firstRow, mapWidth, stride, chipTable,
                      transFlag);
}

// ---- Gauges --------------------------------------------------------------------------------------------

int DrawGaugeTriangle(int graph, int cx, int cy, const float (&points)[3][2], const GaugeMapping &mapping)
{
    const float d = GetPixelCentreMode() == 0 ? 0.5f : 0.0f;
    VTX2D_SIMPLE v[3];
    for (int i = 0; i < 3; ++i) {
        const float px = points[i][0], py = points[i][1];
        v[i] = {px + float(cx) + d, py + float(cy) + d,
                (px * mapping.inverseWidth + 0.5f) * mapping.scaleU + mapping.offsetU,
                (py * mapping.inverseWidth + 0.5f) * mapping.scaleV + mapping.offsetV, 0xFFFFFFFFu};
    }
    return DrawSimpleVertexList2D(v, 3, PRIMITIVE_TRIANGLE_LIST, graph, 1, 0);
}

int PutCircleGauge(int x, int y, double endPercent, int graph, double startPercent)
{
    GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    GaugeMapping mapping = {1.0f / float(record->width), 1.0f, 1.0f, 0.0f, 0.0f};
    if (HasHardwareTexture(record) && record->drawList.count > 0 && GraphDrawPieces(record)[0].piece != nullptr) {
        const GRAPHDRAWPIECE &first = GraphDrawPieces(record)[0];
        const float tw = float(first.piece->textureWidth), th = float(first.piece->textureHeight);
        mapping.scaleU = record->widthF / tw;
        mapping.scaleV = record->heightF / th;
        mapping.offsetU = first.textureXF / tw;
        mapping.offsetV = first.textureYF / th;
    }
    double start = std::clamp(startPercent, -100.0, 200.0), end = std::clamp(endPercent, -100.0, 200.0);
    if (!(start == start) || !(end == end)) return 0;
    if (end - start > 100.0) {
        start = 0.0;
        end = 100.0;
    } else if (start >= end) {
        return 0;
    }
    const int w = record->width, h = record->height;
    const float r = float(w) * 0.75f;
    const float as = float(6.283185307179586 * start / 100.0), ae = float(6.283185307179586 * end / 100.0);
    float ss = 0, sc = 1, es = 0, ec = 1;
    FloatSinCos(as - HALF_PI_F, &ss, &sc);
    FloatSinCos(ae - HALF_PI_F, &es, &ec);
    const float s[2] = {r * sc, r * ss}, e[2] = {r * ec, r * es};
    const float quarter[4][2] = {{0, -r}, {r, 0}, {0, r}, {-r, 0}};

    const RECT saved = GraphicsState.drawArea;
    RECT box = {Saturate(int64_t{x} - w / 2), Saturate(int64_t{y} - h / 2), Saturate(int64_t{x} + w / 2),
                Saturate(int64_t{y} + h / 2)};
    ClipRectToRect(&box, &saved);
    SetDrawClipRect(box.left, box.top, box.right, box.bottom);
    for (int i = -3; i <= 8; ++i) {
        const float b0 = float(i - 1) * HALF_PI_F, b1 = float(i) * HALF_PI_F;
        if (!((b0 <= as && as <= b1) || (as <= b0 && b0 <= ae))) continue;
        const float *from = b0 >= as ? quarter[((i - 1) % 4 + 4) % 4] : s;
        const float *to = ae >= b1 ? quarter[(i % 4 + 4) % 4] : e;
        const float points[3][2] = {{0, 0}, {from[0], from[1]}, {to[0], to[1]}};
        DrawGaugeTriangle(graph, x, y, points, mapping);
    }
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    return 0;
}

} // namespace Quarn
