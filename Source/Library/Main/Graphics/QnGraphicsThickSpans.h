// Thick circle and ellipse outlines as horizontal runs, one record per pixel
// row. The software renderer's thick-outline bridges and both hardware back
// ends draw from the same records, so a thick outline covers the same pixels
// whichever renderer draws it.
#pragma once

#include <cstdint>

namespace Quarn {

// One pixel row of a thick outline. The record of row y is element y of the
// caller's buffer (absolute rows); only rows inside the draw area's vertical
// range are written.
struct ThickSpanRecord {
    int16_t outerLeft;    // keeps the smallest value offered
    int16_t outerRight;   // keeps the largest
    int16_t innerLeft;    // keeps the largest
    int16_t innerRight;   // keeps the smallest
    int16_t flags;        // THICK_SPAN_* bits of the fields offered so far
};
static_assert(sizeof(ThickSpanRecord) == 10, "the back ends size their span buffers at 10 bytes a row");

constexpr int16_t THICK_SPAN_OUTER_LEFT = 1;
constexpr int16_t THICK_SPAN_OUTER_RIGHT = 2;
constexpr int16_t THICK_SPAN_INNER_LEFT = 4;
constexpr int16_t THICK_SPAN_INNER_RIGHT = 8;
constexpr int16_t THICK_SPAN_INNER = THICK_SPAN_INNER_LEFT | THICK_SPAN_INNER_RIGHT;

// How every caller draws a record: nothing when flags is 0; two runs
// (outerLeft..innerLeft and innerRight..outerRight, both ends inclusive) when
// an inner bit is set and innerLeft < innerRight; otherwise one run
// outerLeft..outerRight.
inline bool ThickSpanHasHole(const ThickSpanRecord &span)
{
    return (span.flags & THICK_SPAN_INNER) != 0 && span.innerLeft < span.innerRight;
}

// The caller clears at least drawArea.y2 records before the call. A thickness
// wider than the ring leaves no hole (a filled disc). Always 0.
int ComputeCircleThicknessSpans(int cx, int cy, int radius, int thickness, ThickSpanRecord *spans);
// -1, with nothing written, when an outer or inner radius comes out at 0 or
// less; else 0.
int ComputeOvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness, ThickSpanRecord *spans);

} // namespace Quarn
