// The software bridges of the 2D shapes: each G_Sw_ twin of a shape
// dispatcher draws onto the software draw target (softDrawImage) with the
// memory-image shape functions, which already hold the blend mode, bright
// colour and clip rectangle. Outlines become line records carrying the blend
// parameter in their alpha field, quadrangles two flat triangles, and thick
// rings horizontal runs built into draw scratch buffer 1, which is kept
// between calls and only ever grows. The shapes of QnGraphicsShape.cpp call
// them from inside their bracket.

#include "Graphics/QnGraphicsShape.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraphicsThickSpans.h"
#include "Quarn/QnMemImgShape.h"
#include "Quarn/QnMemImgTriangle.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

constexpr int SPAN_SCRATCH_BUFFER = 1;

MEMIMG *Target() { return GraphicsState.softDrawImage; }

PLOTSEGMENT Segment(int x1, int y1, int x2, int y2, uint32_t color)
{
    return {x1, y1, x2, y2, color, GraphicsState.blendParam};
}

// A closed outline through the corners, one line record per side; each
// line leaves out its end point, the start of the next side.
template <size_t N> void DrawClosedOutline(const POINT (&corners)[N], uint32_t color)
{
    PLOTSEGMENT sides[N];
    for (size_t i = 0; i < N; ++i) {
        const POINT &from = corners[i];
        const POINT &to = corners[(i + 1) % N];
        sides[i] = Segment(from.x, from.y, to.x, to.y, color);
    }
    MemImageLineBatch(Target(), sides, static_cast<int>(N));
}

void FlatTriangle(const MemImgTriVertex (&corners)[3], uint32_t color)
{
    MemImageTriangle(Target(), nullptr, corners, 0, GraphicsState.softBlendGraphImage, color);
}

// One record per row of the draw target down to the draw area's bottom;
// the builder fills the rows of the draw area, each row becomes one or two
// runs with both boundary pixels drawn.
template <class Build> int DrawThickRing(uint32_t color, Build build)
{
    GraphicsStateRecord &g = GraphicsState;
    const int rows = g.drawArea.bottom;
    if (rows <= 0) return 0;
    const int bytes = rows * static_cast<int>(sizeof(ThickSpanRecord));
    if (ReserveDrawScratchBuffer(SPAN_SCRATCH_BUFFER, bytes) < 0) return -1;
    auto *spans = static_cast<ThickSpanRecord *>(g.tempBuffers[SPAN_SCRATCH_BUFFER]);
    std::memset(spans, 0, static_cast<size_t>(bytes));
    if (build(spans) < 0) return -1;

    MEMIMG *target = Target();
    for (int y = std::max(static_cast<int>(g.drawArea.top), 0); y < rows; ++y) {
        const ThickSpanRecord &span = spans[y];
        if (span.flags == 0) continue;
        if (ThickSpanHasHole(span)) {
            MemImageLine(target, span.outerLeft, y, span.innerLeft + 1, y, color);
            MemImageLine(target, span.innerRight, y, span.outerRight + 1, y, color);
        } else {
            MemImageLine(target, span.outerLeft, y, span.outerRight + 1, y, color);
        }
    }
    return 0;
}

} // namespace

int G_Sw_FillBox(int x1, int y1, int x2, int y2, uint32_t color)
{
    const RECT rect = {x1, y1, x2, y2};
    MemImageFillRect(Target(), &rect, color);
    return 0;
}

int G_Sw_DrawSegment(int x1, int y1, int x2, int y2, uint32_t color)
{
    MemImageLine(Target(), x1, y1, x2, y2, color);
    return 0;
}

int G_Sw_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t color)
{
    // Corners given in either order make the same box, as the fill and the
    // hardware outlines do; then round the last column and row of the
    // half-open box: each border pixel once.
    const int left = std::min(x1, x2), top = std::min(y1, y2);
    const int r = SaturateToInt(int64_t{std::max(x1, x2)} - 1);
    const int b = SaturateToInt(int64_t{std::max(y1, y2)} - 1);
    DrawClosedOutline({{left, top}, {r, top}, {r, b}, {left, b}}, color);
    return 0;
}

int G_Sw_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int evenWidth, int evenHeight)
{
    MemImageCircle(Target(), x, y, radius, color, fill, evenWidth, evenHeight);
    return 0;
}

int G_Sw_DrawCircleThick(int x, int y, int radius, uint32_t color, int thickness)
{
    return DrawThickRing(color, [&](ThickSpanRecord *spans) {
        return ComputeCircleThicknessSpans(x, y, radius, thickness, spans);
    });
}

int G_Sw_DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int evenWidth,
                     int evenHeight)
{
    MemImageEllipse(Target(), x, y, radiusX, radiusY, color, fill, evenWidth, evenHeight);
    return 0;
}

int G_Sw_DrawEllipseThick(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness)
{
    return DrawThickRing(color, [&](ThickSpanRecord *spans) {
        return ComputeOvalThicknessSpans(x, y, radiusX, radiusY, thickness, spans);
    });
}

int G_Sw_DrawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill)
{
    if (fill == 1) {
        // Corners clockwise: 1-2-4 and 3-4-2 share the diagonal 2-4.
        FlatTriangle({{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}}, color);
        FlatTriangle({{x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}}, color);
        return 0;
    }
    DrawClosedOutline({{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}}, color);
    return 0;
}

int G_Sw_DrawTriangle2D(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill)
{
    if (fill == 1) {
        FlatTriangle({{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}}, color);
        return 0;
    }
    DrawClosedOutline({{x1, y1}, {x2, y2}, {x3, y3}}, color);
    return 0;
}

} // namespace Quarn
