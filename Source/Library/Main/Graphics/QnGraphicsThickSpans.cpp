// The span builders of thick circle and ellipse outlines: the outer and the
// inner curve of the ring are traced one after the other, and every point
// pair they produce is offered to the row's record, which widens its outer
// run and narrows its hole. The thick-outline bridges of the software
// renderer and the back ends' thick circles and ellipses call them; the
// caller owns and clears the buffer, so nothing here allocates.
//
// The ring is exactly `thickness` pixels wide on the axis rows: half = T / 2
// on either side of the radius, with the inner curve moved out by one for an
// even T, and both curves' own pixels belong to the ring.

#include "Graphics/QnGraphicsThickSpans.h"

#include "Graphics/QnGraphicsState.h"

#include <algorithm>

namespace Quarn {

namespace {

// Where a curve's offers go: the outer pair keeps the widest run, the inner
// pair the narrowest hole. Rows outside the draw area's vertical range are
// neither read nor written. Arithmetic is 64-bit so that no radius or centre
// overflows; values are stored truncated to 16 bits.
struct SpanSink {
    ThickSpanRecord *spans;
    int64_t top;
    int64_t bottom;
    bool inner;

    void Offer(int64_t y, int64_t left, int64_t right) const
    {
        if (y < top || y >= bottom) return;
        ThickSpanRecord &span = spans[y];
        const auto l = static_cast<int16_t>(left);
        const auto r = static_cast<int16_t>(right);
        if (!inner) {
            span.outerLeft = (span.flags & THICK_SPAN_OUTER_LEFT) ? std::min(span.outerLeft, l) : l;
            span.outerRight = (span.flags & THICK_SPAN_OUTER_RIGHT) ? std::max(span.outerRight, r) : r;
            span.flags = static_cast<int16_t>(span.flags | THICK_SPAN_OUTER_LEFT | THICK_SPAN_OUTER_RIGHT);
        } else {
            span.innerLeft = (span.flags & THICK_SPAN_INNER_LEFT) ? std::max(span.innerLeft, l) : l;
            span.innerRight = (span.flags & THICK_SPAN_INNER_RIGHT) ? std::min(span.innerRight, r) : r;
            span.flags = static_cast<int16_t>(span.flags | THICK_SPAN_INNER_LEFT | THICK_SPAN_INNER_RIGHT);
        }
    }
};

SpanSink MakeSink(ThickSpanRecord *spans, bool inner)
{
    const RECT &area = GraphicsState.drawArea;
    return {spans, area.top, area.bottom, inner};
}

struct RingRadii {
    int64_t outer;
    int64_t inner;
};

RingRadii SplitThickness(int64_t radius, int thickness)
{
    const int half = thickness / 2;
    const int even = thickness < 2 * half + 1 ? 1 : 0;
    return {radius + half, radius - half + even};
}

// Midpoint circle of radius q. Only the inner curve can have a negative
// radius (a thickness beyond the diameter): its three offers reverse the
// centre row's hole and close the others, so every row draws its full outer
// run and the ring becomes a disc.
void TraceCircle(const SpanSink &sink, int64_t cx, int64_t cy, int64_t q)
{
    if (q < 0) {
        sink.Offer(cy, cx - q, cx + q);
        sink.Offer(cy - q, cx, cx);
        sink.Offer(cy + q, cx, cx);
        return;
    }
    int64_t x = 0, y = q, d = 3 - 2 * q;
    while (x <= y) {
        sink.Offer(cy + x, cx - y, cx + y);
        sink.Offer(cy - x, cx - y, cx + y);
        sink.Offer(cy + y, cx - x, cx + x);
        sink.Offer(cy - y, cx - x, cx + x);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
}

// Both ellipse passes trace a midpoint circle of the larger radius and move
// the smaller coordinate on with an integer accumulator; a step of the circle
// that turns out to be along the major axis only takes the advance back.

// a < b: the minor radius is horizontal.
void TraceTallEllipse(const SpanSink &sink, int64_t cx, int64_t cy, int64_t a, int64_t b)
{
    const int64_t m = b * b / a;
    int64_t acc = a, s = 0;
    if (acc >= m) {
        acc -= m;
        s = 1;
    }
    int64_t i = b, t = 4 * s + 3 - 4 * b, u = 4 * s + 5 - 2 * b;
    while (i >= 0) {
        int64_t accNext = acc + a, sNext = s;
        if (accNext >= m) {
            accNext -= m;
            ++sNext;
        }
        if (u < 0) {
            u += 4 * sNext + 2;
            t += 4 * sNext;
        } else {
            sink.Offer(cy - i, cx - s, cx + s);
            sink.Offer(cy + i, cx - s, cx + s);
            --i;
            if (t < 0) {
                t += 4 * (sNext - i) + 2;
                u += 4 * (sNext - i) + 2;
            } else {
                accNext = acc;
                sNext = s;
                t += 6 - 4 * (i + 1);
                u -= 4 * i;
            }
        }
        acc = accNext;
        s = sNext;
    }
}

// a >= b: the major radius is horizontal. After a step that shortened x, the
// inner curve offers the shorter extent on the same row again (its hole must
// not keep the wider value), the outer curve does not.
void TraceWideEllipse(const SpanSink &sink, int64_t cx, int64_t cy, int64_t a, int64_t b)
{
    const int64_t m = a * a / b;
    sink.Offer(cy, cx - a, cx + a);
    int64_t acc = b, v = 0;
    if (acc >= m) {
        acc -= m;
        v = 1;
    }
    int64_t record = v;
    int64_t x = a == 1 ? 0 : a, t = 3 - 4 * a + 4 * v, u = 5 - 2 * a + 4 * v;
    while (x > 0) {
        if (record == 1) {
            sink.Offer(cy - v, cx - x, cx + x);
            sink.Offer(cy + v, cx - x, cx + x);
        }
        int64_t accNext = acc + b, advance = 0;
        if (accNext >= m) {
            accNext -= m;
            advance = 1;
        }
        int64_t vNext = v + advance;
        if (u < 0) {
            t += 4 * vNext;
            u += 4 * vNext + 2;
            record = advance;
        } else {
            --x;
            if (t < 0) {
                t += 4 * (vNext - x) + 2;
                u += 4 * (vNext - x) + 2;
                record = sink.inner ? 1 : advance;
            } else {
                accNext = acc;
                vNext = v;
                t += 6 - 4 * (x + 1);
                u -= 4 * x;
                record = sink.inner ? 1 : 0;
            }
        }
        acc = accNext;
        v = vNext;
    }
    sink.Offer(cy - v, cx, cx);
    sink.Offer(cy + v, cx, cx);
}

void TraceEllipse(const SpanSink &sink, int64_t cx, int64_t cy, int64_t a, int64_t b)
{
    if (a < b) TraceTallEllipse(sink, cx, cy, a, b);
    else TraceWideEllipse(sink, cx, cy, a, b);
}

} // namespace

int ComputeCircleThicknessSpans(int cx, int cy, int radius, int thickness, ThickSpanRecord *spans)
{
    const RingRadii r = SplitThickness(radius, thickness);
    TraceCircle(MakeSink(spans, false), cx, cy, r.outer);
    TraceCircle(MakeSink(spans, true), cx, cy, r.inner);
    return 0;
}

int ComputeOvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness, ThickSpanRecord *spans)
{
    const RingRadii x = SplitThickness(rx, thickness);
    const RingRadii y = SplitThickness(ry, thickness);
    if (x.outer <= 0 || y.outer <= 0 || x.inner <= 0 || y.inner <= 0) return -1;
    TraceEllipse(MakeSink(spans, false), cx, cy, x.outer, y.outer);
    TraceEllipse(MakeSink(spans, true), cx, cy, x.inner, y.inner);
    return 0;
}

} // namespace Quarn
