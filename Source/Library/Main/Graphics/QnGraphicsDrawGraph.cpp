// Drawing graphs: PutGraph (the program's main draw call, every sprite every
// frame), its stretched, turned and rectangle relatives with their float
// twins, and PutBaseImage. Every call runs one bracket: refuse cheaply what
// cannot be drawn, check the handle once, keep a movie graph's frame current,
// prepare the hardware for 2D, emulate subtraction where the device cannot
// subtract, save and re-apply the mask around the draw, and hand the draw to
// the hardware dispatcher (the graph's image has device textures) or to the
// software bridge. The game, the fonts (glyph cells with PutGraphRect) and
// the other drawing areas call them; they keep no state of their own.

#include "Graphics/QnGraphics.h"

#include "Base/QnCharWide.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsSoftBridge.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Movie/QnMovie.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace Quarn {

namespace {

using namespace GraphDraw;

// At a point: the int form hands the dispatcher the exact floats with flag 1,
// the float form its own floats with flag 0; the bridge always gets ints.
int DrawAtPoint(int x, int y, float xf, float yf, int handle, int trans, int intFlag)
{
    return RunGraphDraw(
        handle,
        [&](const GRAPHDATA *graph) {
            return DrawBounds{x, y, int64_t{x} + graph->width, int64_t{y} + graph->height};
        },
        [&](GRAPHDATA *graph, GRAPHDATA *blend) {
            return G_Hw_DrawGraphAtPoint(x, y, xf, yf, graph, blend, trans, intFlag);
        },
        [&](GRAPHDATA *graph) { return G_Sw_DrawGraphAtPoint(x, y, graph, trans); });
}

// Into a rectangle: the corners pass as given (a reversed pair mirrors); the
// bounds are the normalised rectangle.
int DrawStretched(const int (&c)[4], const float (&cf)[4], int handle, int trans, int intFlag)
{
    return RunGraphDraw(
        handle,
        [&](const GRAPHDATA *) {
            return DrawBounds{std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]),
                              std::max(c[1], c[3])};
        },
        [&](GRAPHDATA *graph, GRAPHDATA *blend) {
            return G_Hw_DrawGraphStretched(c[0], c[1], c[2], c[3], cf[0], cf[1], cf[2], cf[3], graph, blend, trans,
                                           intFlag);
        },
        [&](GRAPHDATA *graph) { return G_Sw_DrawGraphStretched(c[0], c[1], c[2], c[3], graph, trans); });
}

// The draw area for the length of one rectangle draw. Narrowing writes the
// area directly (no batch flush, no viewport rebuild: the back ends clip each
// draw against drawArea themselves); the software renderer's copy follows
// where it is used. Restoring goes through SetDrawClipRect only when a mask
// is active, so that the mask module sees the change.
class NarrowedDrawArea {
public:
    NarrowedDrawArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool toSoftware, bool restoreThroughMask)
        : savedArea_(GraphicsState.drawArea), toSoftware_(toSoftware), restoreThroughMask_(restoreThroughMask)
    {
        std::copy(std::begin(GraphicsState.drawAreaF), std::end(GraphicsState.drawAreaF), savedAreaF_);
        // Each edge clamped into the remembered area: the callers' rectangles
        // are never inverted, so this is what ClipRectToRect gives, taken
        // straight from the 64-bit edges.
        Store(ClampIntoDrawArea(DrawBounds{x1, y1, x2, y2}));
    }
    ~NarrowedDrawArea()
    {
        if (restoreThroughMask_ && MaskScreenState.maskActive) {
            SetDrawClipRect(savedArea_.left, savedArea_.top, savedArea_.right, savedArea_.bottom);
            return;
        }
        Store(savedArea_);
        std::copy(std::begin(savedAreaF_), std::end(savedAreaF_), GraphicsState.drawAreaF);
    }
    NarrowedDrawArea(const NarrowedDrawArea &) = delete;
    NarrowedDrawArea &operator=(const NarrowedDrawArea &) = delete;

private:
    void Store(const RECT &area)
    {
        GraphicsStateRecord &g = GraphicsState;
        g.drawArea = area;
        if (toSoftware_) SetMemImgDrawArea(&g.drawArea);
        g.drawAreaF[0] = static_cast<float>(area.left);
        g.drawAreaF[1] = static_cast<float>(area.top);
        g.drawAreaF[2] = static_cast<float>(area.right);
        g.drawAreaF[3] = static_cast<float>(area.bottom);
    }

    RECT savedArea_;
    float savedAreaF_[4];
    bool toSoftware_;
    bool restoreThroughMask_;
};

// One axis of the whole graph stretched so that its source run from s fills
// [low, high) at k destination pixels per source pixel; flipped, the graph
// runs from high down.
void WholeGraphEdges(int64_t low, int64_t high, bool flip, int s, int size, double k, int64_t *from, int64_t *to)
{
    const int64_t before = TruncSaturating(s * k);
    const int64_t after = TruncSaturating(static_cast<double>(size - int64_t{s}) * k);
    *from = flip ? high + before : low - before;
    *to = flip ? high - after : low + after;
}

} // namespace

// ---- At a point --------------------------------------------------------------------------------

int PutGraph(int x, int y, int graph, int transFlag)
{
    if (!LibraryFlags.initialised) return -1;
    return DrawAtPoint(x, y, static_cast<float>(x), static_cast<float>(y), graph, transFlag, 1);
}

int PutGraphF(float x, float y, int graph, int transFlag)
{
    return DrawAtPoint(TruncFloatToInt(x), TruncFloatToInt(y), x, y, graph, transFlag, 0);
}

// ---- Stretched and turned ---------------------------------------------------------------------------

int PutGraphStretched(int x1, int y1, int x2, int y2, int graph, int transFlag)
{
    const int c[4] = {x1, y1, x2, y2};
    const float cf[4] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                         static_cast<float>(y2)};
    return DrawStretched(c, cf, graph, transFlag, 1);
}

int PutGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transFlag)
{
    const int c[4] = {TruncFloatToInt(x1), TruncFloatToInt(y1), TruncFloatToInt(x2), TruncFloatToInt(y2)};
    const float cf[4] = {x1, y1, x2, y2};
    return DrawStretched(c, cf, graph, transFlag, 0);
}

int PutGraphTurned(int x, int y, int graph, int transFlag)
{
    int width = 0, height = 0;
    if (QueryLoadedGraphSize(graph, &width, &height) < 0) return -1;
    // Beyond the int range the graph lies off every target either way.
    return PutGraphStretched(Saturate(int64_t{x} + width), y, x, Saturate(int64_t{y} + height), graph, transFlag);
}

int PutGraphTurnedF(float x, float y, int graph, int transFlag)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    return PutGraphStretchedF(x + record->widthF, y, x, y + record->heightF, graph, transFlag);
}

// ---- Rectangles of a graph ----------------------------------------------------------------------------

int PutGraphRect(int x, int y, int sx, int sy, int w, int h, int graph, int transFlag, int turnFlag)
{
    if (w <= 0 || h <= 0) return -1;
    const NarrowedDrawArea area(x, y, int64_t{x} + w, int64_t{y} + h, GraphicsState.hardware == 0, true);
    if (!turnFlag) return PutGraph(Saturate(int64_t{x} - sx), Saturate(int64_t{y} - sy), graph, transFlag);
    // Mirrored, source columns sx .. sx + w - 1 land on x + w - 1 .. x.
    int width = 0, height = 0;
    if (QueryLoadedGraphSize(graph, &width, &height) < 0) return -1;
    return PutGraphTurned(Saturate(int64_t{x} + sx + w - width), Saturate(int64_t{y} - sy), graph, transFlag);
}

int PutGraphRectF(float x, float y, int sx, int sy, int w, int h, int graph, int transFlag, int turnFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return turnFlag ? PutGraphTurnedF(x, y, temporary, transFlag) : PutGraphF(x, y, temporary, transFlag);
    });
}

int PutGraphRectStretched(int x1, int y1, int x2, int y2, int sx, int sy, int w, int h, int graph, int transFlag)
{
    int width = 0, height = 0;
    if (w <= 0 || h <= 0 || QueryLoadedGraphSize(graph, &width, &height) < 0) return -1;
    const bool flipX = x2 < x1, flipY = y2 < y1;
    if (flipX) std::swap(x1, x2);
    if (flipY) std::swap(y1, y2);
    const NarrowedDrawArea area(x1, y1, x2, y2, true, false);

    // The whole graph stretched so that the source rectangle fills the
    // destination; the narrowed area cuts the rectangle out of it.
    const double kx = (static_cast<double>(x2) - x1) / w, ky = (static_cast<double>(y2) - y1) / h;
    int64_t left, right, top, bottom;
    WholeGraphEdges(x1, x2, flipX, sx, width, kx, &left, &right);
    WholeGraphEdges(y1, y2, flipY, sy, height, ky, &top, &bottom);
    return PutGraphStretched(Saturate(left), Saturate(top), Saturate(right), Saturate(bottom), graph, transFlag);
}

int PutGraphRectStretchedF(float x1, float y1, float x2, float y2, int sx, int sy, int w, int h, int graph,
                           int transFlag)
{
    return DrawThroughDerivedGraph(sx, sy, w, h, graph, [&](int temporary) {
        return PutGraphStretchedF(x1, y1, x2, y2, temporary, transFlag);
    });
}

// ---- Base images ---------------------------------------------------------------------------------------

int PutBaseImage(int x, int y, BASEIMAGE *image)
{
    const int temporary = NewGraphFromBaseImage(image, nullptr, 1, 0);
    if (temporary == -1) return 0;
    PutGraph(x, y, temporary, image->format.alphaWidth != 0 ? 1 : 0);
    DeleteHandle(temporary);
    return 0;
}

// ---- Loading an image to draw it once --------------------------------------------------------

// Always synchronous, so the handle exists only for this call whatever the
// asynchronous-load setting says.
int LoadImageAndDrawOnceW(int x, int y, const wchar_t *path, int transFlag)
{
    GRAPHLOADPARAM head;
    std::memset(&head, 0, sizeof head);
    InitGraphLoadParamHead(&head);
    const int temporary = LoadGraphFromPathBlock(&head, 0, -1, path, 1, 0, 0, 0);
    if (temporary == -1) return -1;
    PutGraph(x, y, temporary, transFlag);
    DeleteHandle(temporary);
    return 0;
}

int LoadImageAndDrawOnce(int x, int y, const char *path, int transFlag)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return LoadImageAndDrawOnceW(x, y, wide.get(), transFlag);
}

} // namespace Quarn
