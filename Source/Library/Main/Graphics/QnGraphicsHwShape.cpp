// The hardware back ends' shared shape work: the midpoint walks of circles
// and ellipses, which gather points or one-pixel-high spans into draw
// scratch buffer 0 and hand them to the back end in chunks; the thick
// rings' rows; the list entries' and single shapes' colours. The Direct3D 9
// and Direct3D 11 shapes call these after opening their draw, each with its
// own pixel placement and its own draw call.
//
// Walks work in 64 bits (the squares of large radii do not fit 32) and stop
// once every point still to come lies outside the draw area; an ellipse's
// runs of steps that change nothing are taken at once, so its walk grows
// with its larger radius only.

#include "Graphics/QnGraphicsHwShape.h"

#include "Base/QnLog.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraphicsThickSpans.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnMemImg.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cstdlib>

namespace Quarn {

namespace {

constexpr int VERTEX_SCRATCH_BUFFER = 0;
constexpr int ROW_SCRATCH_BUFFER = 1;

// The vertices of one immediate circle, ellipse or ring, drawn whenever the
// scratch array is full and once more at the end.
class ShapeRun {
public:
    ShapeRun(const HwRoundDevice &device, bool lines, uint32_t colour, uint8_t *rows = nullptr)
        : device_(device), lines_(lines), colour_(colour), rows_(rows),
          vertices_(static_cast<VTX2D_COLOR *>(GraphicsState.tempBuffers[VERTEX_SCRATCH_BUFFER]))
    {
        const RECT &area = GraphicsState.drawArea;
        left_ = area.left, top_ = area.top, right_ = area.right, bottom_ = area.bottom;
    }

    void Point(int64_t x, int64_t y)
    {
        if (x < left_ || x >= right_ || y < top_ || y >= bottom_) return;
        Add(static_cast<float>(x) + device_.pointX, static_cast<float>(y) + device_.pointY);
        if (count_ == HW_SHAPE_CHUNK_VERTICES) Send();
    }

    // A filled shape's row: once per row, the first span offered (its widest).
    void FilledSpan(int64_t row, int64_t a, int64_t b)
    {
        if (row < top_ || row >= bottom_ || rows_ == nullptr || rows_[row] != 0) return;
        if (Span(row, a, b, device_.fillFrom, device_.fillPast, device_.fillY)) rows_[row] = 1;
    }

    void RingSpan(int64_t row, int64_t a, int64_t b)
    {
        Span(row, a, b, device_.ringFrom, device_.ringPast, device_.ringY);
    }

    void Send()
    {
        if (count_ == 0) return;
        device_.draw(lines_, vertices_, count_);
        count_ = 0;
    }

    // How far from (cx, cy) along either axis a pixel of the draw area can lie.
    int64_t Reach(int64_t cx, int64_t cy) const
    {
        return std::max({std::abs(cx - left_), std::abs(cx - (right_ - 1)), std::abs(cy - top_),
                         std::abs(cy - (bottom_ - 1))});
    }

private:
    // Pixels a .. b of the row, clipped to the draw area; false when none is inside.
    bool Span(int64_t row, int64_t a, int64_t b, float from, float past, float down)
    {
        if (b < left_ || a >= right_ || row < top_ || row >= bottom_) return false;
        const float y = static_cast<float>(row) + down;
        Add(static_cast<float>(std::max(a, left_)) + from, y);
        Add(static_cast<float>(std::min(b, right_ - 1) + 1) + past, y);
        if (count_ == HW_SHAPE_CHUNK_VERTICES) Send();
        return true;
    }

    void Add(float x, float y) { vertices_[count_++] = {x, y, GraphicsState.depth2D, 1.0f, colour_}; }

    const HwRoundDevice &device_;
    bool lines_;
    uint32_t colour_;
    uint8_t *rows_;
    VTX2D_COLOR *vertices_;
    int count_ = 0;
    int64_t left_, top_, right_, bottom_;
};

static_assert(HW_SHAPE_CHUNK_VERTICES % 2 == 0, "a chunk ends on a whole line");

bool ReserveVertices()
{
    return ReserveDrawScratchBuffer(VERTEX_SCRATCH_BUFFER, HW_SHAPE_CHUNK_VERTICES * sizeof(VTX2D_COLOR)) == 0;
}

// The row table of the filled forms, one zeroed byte per row of the draw
// area's bottom; null after logging when it cannot be had.
uint8_t *ReserveRowTable()
{
    const int rows = std::max(static_cast<int>(GraphicsState.drawArea.bottom), 1);
    if (ReserveDrawScratchBuffer(ROW_SCRATCH_BUFFER, rows) < 0) {
        WriteLogTextUtf16(L"メモリの確保に失敗しました in G_D3D_DrawCircle");
        return nullptr;
    }
    auto *table = static_cast<uint8_t *>(GraphicsState.tempBuffers[ROW_SCRATCH_BUFFER]);
    MemFill(table, 0, static_cast<size_t>(rows));
    return table;
}

void CircleOutline(ShapeRun &run, int64_t cx, int64_t cy, int64_t r, int fx, int fy)
{
    if (fy == 0) run.Point(cx - r, cy), run.Point(cx + r - fx, cy);
    if (fx == 0) run.Point(cx, cy + r - fy), run.Point(cx, cy - r);
    int64_t y = r, d = 3 - 2 * r;
    if (d >= 0) --y, d -= 4 * y;
    d += 6;
    // Every point below is X from the centre along one axis.
    const int64_t reach = run.Reach(cx, cy) + 1;
    for (int64_t x = 1; x <= y && x <= reach; ++x) {
        run.Point(cx - y, cy + x - fy), run.Point(cx + y - fx, cy + x - fy);
        run.Point(cx + x - fx, cy + y - fy), run.Point(cx - x, cy + y - fy);
        run.Point(cx + y - fx, cy - x), run.Point(cx - y, cy - x);
        run.Point(cx + x - fx, cy - y), run.Point(cx - x, cy - y);
        if (d >= 0) --y, d -= 4 * y;
        d += 4 * x + 6;
    }
}

void CircleFilled(ShapeRun &run, int64_t cx, int64_t cy, int64_t r, int fx, int fy)
{
    if (fy == 0) run.FilledSpan(cy, cx - r, cx + r - fx);
    int64_t y = r, d = 3 - 2 * r;
    if (d >= 0) {
        run.FilledSpan(cy + y - fy, cx, cx - fx), run.FilledSpan(cy - y, cx, cx - fx);
        --y, d -= 4 * y;
    }
    d += 6;
    const int64_t reach = run.Reach(cx, cy) + 1;
    for (int64_t x = 1; x <= y && x <= reach; ++x) {
        run.FilledSpan(cy + x - fy, cx - y, cx + y - fx), run.FilledSpan(cy - x, cx - y, cx + y - fx);
        if (d >= 0) {
            run.FilledSpan(cy + y - fy, cx - x, cx + x - fx), run.FilledSpan(cy - y, cx - x, cx + x - fx);
            --y, d -= 4 * y;
        }
        d += 4 * x + 6;
    }
}

// The ellipse's midpoint walk: a circle walk over the major radius whose
// offset m along the minor axis advances by an accumulator, b / K per step.
struct EllipseWalk {
    EllipseWalk(int64_t major, int64_t minor) : minor(minor), k(major * major / minor)
    {
        if (major == 1) {
            u = 0, m = 1, d1 = 7, d2 = 5, emit = true;
            return;
        }
        const int64_t s = k <= minor ? 1 : 0;
        e = minor - s * k, m = s, d1 = 5 - 2 * major + 4 * s, d2 = 3 - 4 * major + 4 * s, emit = s != 0;
        u = major;
    }
    // One step; true when it lowered u. advance: m went up.
    bool Step(bool &advance)
    {
        if (d1 < 0) {
            Accumulate(advance);
            d1 += 4 * m + 2, d2 += 4 * m;
            if (!advance && d1 < 0) SkipQuietSteps();
            return false;
        }
        --u;
        if (d2 < 0) {
            Accumulate(advance);
            d1 += 4 * (m - u) + 2, d2 += 4 * (m - u) + 2;
        } else {
            d1 -= 4 * u, d2 += 2 - 4 * u;
            advance = false;
        }
        return true;
    }
    void Accumulate(bool &advance)
    {
        e += minor;
        advance = e >= k;
        if (advance) ++m, e -= k;
    }
    // A flat ellipse takes about A * A / b steps that move neither u nor m
    // and emit nothing; the ones that follow a quiet step are taken at once,
    // up to the one that advances m or turns D1.
    void SkipQuietSteps()
    {
        const int64_t c = 4 * m + 2;
        const int64_t n = std::min((-d1 + c - 1) / c, (k - e + minor - 1) / minor - 1);
        if (n > 0) e += n * minor, d1 += n * c, d2 += n * 4 * m;
    }

    int64_t minor, k, u = 0, m = 0, e = 0, d1 = 0, d2 = 0;
    bool emit = false;
};

void EllipseOutline(ShapeRun &run, int64_t cx, int64_t cy, int64_t rx, int64_t ry, int fx, int fy)
{
    const bool wide = rx >= ry;
    const int64_t major = wide ? rx : ry;
    EllipseWalk walk(major, wide ? ry : rx);
    // Offsets from the centre on the major and minor axes, each given as
    // sign and size: the adjust flags pull in the terms added on the right
    // and lower side, whatever their size.
    const auto point = [&](int alongSign, int64_t along, int acrossSign, int64_t across) {
        const int xSign = wide ? alongSign : acrossSign, ySign = wide ? acrossSign : alongSign;
        const int64_t dx = wide ? along : across, dy = wide ? across : along;
        run.Point(cx + xSign * dx - (xSign > 0 ? fx : 0), cy + ySign * dy - (ySign > 0 ? fy : 0));
    };
    if ((wide ? fy : fx) == 0) point(-1, major, 0, 0), point(1, major, 0, 0);
    const int64_t reach = run.Reach(cx, cy) + 1;
    if (major >= 2) {
        while (walk.u > 0 && walk.m <= reach) {
            if (walk.emit) {
                point(-1, walk.u, 1, walk.m), point(1, walk.u, 1, walk.m);
                point(-1, walk.u, -1, walk.m), point(1, walk.u, -1, walk.m);
            }
            bool advance = false;
            walk.emit = walk.Step(advance) || advance;
        }
    }
    if ((wide ? fx : fy) == 0) point(0, 0, -1, walk.m), point(0, 0, 1, walk.m);
}

void EllipseFilled(ShapeRun &run, int64_t cx, int64_t cy, int64_t rx, int64_t ry, int fx, int fy)
{
    const int64_t reach = run.Reach(cx, cy) + 1;
    if (rx >= ry) {
        EllipseWalk walk(rx, ry);
        if (fy == 0) run.FilledSpan(cy, cx - rx, cx + rx - fx);
        // A row's span goes out once, at the widest u of its m.
        while (walk.u >= 0 && walk.m <= reach) {
            if (walk.emit) {
                run.FilledSpan(cy + walk.m - fy, cx - walk.u, cx + walk.u - fx);
                run.FilledSpan(cy - walk.m, cx - walk.u, cx + walk.u - fx);
            }
            bool advance = false;
            walk.Step(advance);
            walk.emit = advance;
        }
        return;
    }
    EllipseWalk walk(ry, rx);
    while (walk.u >= 0) {
        if (walk.d1 >= 0) {
            run.FilledSpan(cy - walk.u, cx - walk.m, cx + walk.m - fx);
            run.FilledSpan(cy + walk.u - fy, cx - walk.m, cx + walk.m - fx);
        }
        bool advance = false;
        walk.Step(advance);
    }
}

// The thick rings: the span records of the draw area's rows, one or two
// spans per row, without the row table.
template <class Build> int DrawRing(const HwRoundDevice &device, uint32_t colour, int thickness, Build build)
{
    if (thickness < 2 || !ReserveVertices()) return -1;
    const RECT &area = GraphicsState.drawArea;
    const int rows = std::max(static_cast<int>(area.bottom), 1);
    if (ReserveDrawScratchBuffer(ROW_SCRATCH_BUFFER, rows * static_cast<int>(sizeof(ThickSpanRecord))) < 0)
        return -1;
    auto *spans = static_cast<ThickSpanRecord *>(GraphicsState.tempBuffers[ROW_SCRATCH_BUFFER]);
    MemFill(spans, 0, static_cast<size_t>(rows) * sizeof(ThickSpanRecord));
    if (build(spans) < 0) return -1;
    ShapeRun run(device, true, colour);
    for (int row = std::max(static_cast<int>(area.top), 0); row < area.bottom; ++row) {
        const ThickSpanRecord &span = spans[row];
        if (span.flags == 0) continue;
        if (ThickSpanHasHole(span)) {
            run.RingSpan(row, span.outerLeft, span.innerLeft);
            run.RingSpan(row, span.innerRight, span.outerRight);
        } else {
            run.RingSpan(row, span.outerLeft, span.outerRight);
        }
    }
    run.Send();
    return 0;
}

} // namespace

int DrawHwCircle(const HwRoundDevice &device, int cx, int cy, int radius, uint32_t colour, int fill, int evenWidth,
                 int evenHeight)
{
    if (!ReserveVertices()) return -1;
    const int fx = evenWidth != 0 ? 1 : 0, fy = evenHeight != 0 ? 1 : 0;
    if (fill == 0) {
        ShapeRun run(device, false, colour);
        CircleOutline(run, cx, cy, radius, fx, fy);
        run.Send();
        return 0;
    }
    uint8_t *rows = ReserveRowTable();
    if (rows == nullptr) return -1;
    ShapeRun run(device, true, colour, rows);
    CircleFilled(run, cx, cy, radius, fx, fy);
    run.Send();
    return 0;
}

int DrawHwEllipse(const HwRoundDevice &device, int cx, int cy, int radiusX, int radiusY, uint32_t colour, int fill,
                  int evenWidth, int evenHeight)
{
    const int64_t rx = std::abs(int64_t{radiusX}), ry = std::abs(int64_t{radiusY});
    if (rx == 0 || ry == 0) return 0;
    if (!ReserveVertices()) return -1;
    const int fx = evenWidth != 0 ? 1 : 0, fy = evenHeight != 0 ? 1 : 0;
    if (fill == 0) {
        ShapeRun run(device, false, colour);
        EllipseOutline(run, cx, cy, rx, ry, fx, fy);
        run.Send();
        return 0;
    }
    uint8_t *rows = ReserveRowTable();
    if (rows == nullptr) return -1;
    ShapeRun run(device, true, colour, rows);
    EllipseFilled(run, cx, cy, rx, ry, fx, fy);
    run.Send();
    return 0;
}

int DrawHwCircleRing(const HwRoundDevice &device, int cx, int cy, int radius, uint32_t colour, int thickness)
{
    return DrawRing(device, colour, thickness, [&](ThickSpanRecord *spans) {
        return ComputeCircleThicknessSpans(cx, cy, radius, thickness, spans);
    });
}

int DrawHwEllipseRing(const HwRoundDevice &device, int cx, int cy, int radiusX, int radiusY, uint32_t colour,
                      int thickness)
{
    return DrawRing(device, colour, thickness, [&](ThickSpanRecord *spans) {
        return ComputeOvalThicknessSpans(cx, cy, radiusX, radiusY, thickness, spans);
    });
}

HwListChannels WidenListColour(const COLORFORMAT *format, uint32_t code)
{
    if (format == nullptr) return {(code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF};
    const auto widen = [code](uint32_t mask, int shift, int width) -> uint32_t {
        const uint32_t c = (code & mask) >> shift;
        if (c == 0 || width <= 0) return 0;
        return static_cast<uint32_t>((256ull * c - 1) / ((1ull << width) - 1)) & 0xFF;
    };
    return {widen(format->redMask, format->redShift, format->redWidth),
            widen(format->greenMask, format->greenShift, format->greenWidth),
            widen(format->blueMask, format->blueShift, format->blueWidth)};
}

uint32_t ModulateShapeColour(uint32_t drawColour, uint32_t code, bool redLowest)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(code, &r, &g, &b);
    const auto scale = [](uint32_t channel, int value) {
        return channel * static_cast<uint32_t>(std::clamp(value, 0, 255)) / 255u;
    };
    const uint32_t drawRed = redLowest ? drawColour & 0xFF : (drawColour >> 16) & 0xFF;
    const uint32_t drawBlue = redLowest ? (drawColour >> 16) & 0xFF : drawColour & 0xFF;
    const uint32_t red = scale(drawRed, r), green = scale((drawColour >> 8) & 0xFF, g), blue = scale(drawBlue, b);
    return (drawColour & 0xFF000000u) | (redLowest ? blue << 16 | green << 8 | red : red << 16 | green << 8 | blue);
}

} // namespace Quarn
