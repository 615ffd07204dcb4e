// The graph draw bracket shared by the sources that draw graphs (at a point,
// stretched, rotated, onto quadrangles): the order of checks before a draw,
// the mask and subtraction bracket around it, the bounds arithmetic kept in
// 64 bits, and the temporary derived graph of the rectangle calls. Only the
// graph-drawing sources of this folder include it.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Filter/QnMask.h"
#include "Movie/QnMovie.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdint>

namespace Quarn::GraphDraw {

inline int32_t Saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Truncation toward zero, held inside the 64-bit range (and 0 for NaN) so
// that any scale factor converts safely.
inline int64_t TruncSaturating(double value)
{
    if (!(value == value)) return 0;
    return static_cast<int64_t>(std::clamp(value, -9.0e18, 9.0e18));
}

// What one draw covers, in 64 bits so that coordinates near the int range's
// ends cannot overflow on the way to the clamp.
struct DrawBounds {
    int64_t x1, y1, x2, y2;
};

// The bounds clamped edge by edge into the draw area, for the mask and the
// subtraction emulation; a draw wholly inside passes unchanged. Always
// inlined, so that the rectangle stays in registers: written field by field
// through a pointer and read back whole by the caller, it made every narrowed
// draw (PutGraphRect) wait for the stores to reach the cache.
inline __attribute__((always_inline)) RECT ClampIntoDrawArea(const DrawBounds &b)
{
    const RECT &area = GraphicsState.drawArea;
    return RECT{Saturate(std::clamp<int64_t>(b.x1, area.left, area.right)),
                Saturate(std::clamp<int64_t>(b.y1, area.top, area.bottom)),
                Saturate(std::clamp<int64_t>(b.x2, area.left, area.right)),
                Saturate(std::clamp<int64_t>(b.y2, area.top, area.bottom))};
}

inline bool HasHardwareTexture(const GRAPHDATA *graph) { return graph->image != nullptr && IsHardwareOrigImage(graph->image); }

// The mask and subtraction bracket of one draw: hw() when the draw goes to
// the device (textured), else sw(); subtraction is emulated only on the
// device. area() gives the rectangle, asked for only when a mask is active
// or subtraction is emulated.
template <class Area, class Hw, class Sw> int RunGraphBracket(bool textured, Area area, Hw hw, Sw sw)
{
    const GraphicsStateRecord &g = GraphicsState;
    const bool emulate = g.blendMode == BLEND_SUB && !g.canSubtractBlend && textured;
    if (!emulate && !MaskScreenState.maskActive) return textured ? hw() : sw();

    const RECT r = area();
    if (MaskScreenState.maskActive) SaveMaskAreaBeforeDraw(r.left, r.top, r.right, r.bottom);
    int result;
    if (emulate) {
        BeginSubtractBlendEmulation(r.left, r.top, r.right, r.bottom);
        result = hw();
        EndSubtractBlendEmulation(r.left, r.top, r.right, r.bottom);
    } else {
        result = textured ? hw() : sw();
    }
    if (MaskScreenState.maskActive) ApplyMaskAfterDraw(r.left, r.top, r.right, r.bottom);
    return result;
}

// The same for draws that only a device draws (polygons, graphs in 3D):
// draws says whether the dispatch happens at all; 0 when nothing was drawn.
template <class Area, class Dispatch> int RunDeviceDrawBracket(bool draws, Area area, Dispatch dispatch)
{
    return RunGraphBracket(draws, area, dispatch, [] { return 0; });
}

// The graph draw bracket after its first step (the initialised flag, which
// only PutGraph tests). bounds(graph) gives the rectangle the draw covers,
// asked for only when a mask is active or subtraction is emulated; hw(graph,
// blend) and sw(graph) are the dispatcher call and the bridge call.
// The steps every graph draw takes first: nothing on an empty draw area,
// the inactive wait, the handle and blend-graph checks, the movie frame and
// the hardware's 2D start. Null when the draw stops here, with its result
// in *stop (0 for the empty area, -1 for a bad handle or blend graph).
inline GRAPHDATA *OpenGraphDraw(int handle, GRAPHDATA **blend, int *stop)
{
    GraphicsStateRecord &g = GraphicsState;
    *stop = 0;
    *blend = nullptr;
    if (g.drawAreaEmpty) return nullptr;
    if (!WindowState.active && !WindowState.activationInProgress) WaitWhileInactive();
    *stop = -1;
    GRAPHDATA *graph = LookupLoadedGraph(handle);
    if (graph == nullptr) return nullptr;
    if (g.blendGraph > 0) {
        *blend = LookupGraph(g.blendGraph, 1);
        if (CheckBlendGraphSize(graph) < 0) return nullptr;
    }
    if (graph->movie != -1) SyncMovieFrame(graph->movie, nullptr);
    if (g.hardware && !g.transforms.state2DSent) BeginHardware2DDraw();
    return graph;
}

template <class Bounds, class Hw, class Sw> int RunGraphDraw(int handle, Bounds bounds, Hw hw, Sw sw)
{
    GRAPHDATA *blend = nullptr;
    int stop = 0;
    GRAPHDATA *graph = OpenGraphDraw(handle, &blend, &stop);
    if (graph == nullptr) return stop;

    return RunGraphBracket(HasHardwareTexture(graph), [&] { return ClampIntoDrawArea(bounds(graph)); },
                           [&] { return hw(graph, blend); }, [&] { return sw(graph); });
}

// A temporary graph of the source rectangle, drawn by draw(temporary) and
// deleted; 0 whatever happened (a failed derivation makes the draw fail
// quietly).
template <class Draw> int DrawThroughDerivedGraph(int sx, int sy, int w, int h, int handle, Draw draw)
{
    if (w <= 0 || h <= 0) return -1;
    const int temporary = DeriveGraphFromRect(sx, sy, w, h, handle);
    draw(temporary);
    if (temporary != -1) DeleteHandle(temporary);
    return 0;
}

} // namespace Quarn::GraphDraw
