// Circles and ellipses of the software renderer, drawn into memory images by
// the graphics front end's circle, ellipse and oval-in-a-box functions when
// no hardware device draws. Both walk the midpoint circle: a circle directly,
// an ellipse along its larger radius while an accumulator turns the steps
// into fractions of the smaller one. Filled shapes are horizontal spans, one
// per row at most (a per-row flag), so no pixel is blended twice; outlines
// are points, drawn as often as they are listed.

#include "Software/QnMemImgDrawFunction3Shape.h"
#include "Base/QnMemory.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace Quarn {

namespace {

// Radii beyond these would overflow the walks' 32-bit arithmetic (4 R for a
// circle, R R for an ellipse); such calls draw nothing.
constexpr int MAX_CIRCLE_RADIUS = 0x1FFFFFFF;
constexpr int64_t MAX_ELLIPSE_RADIUS = 46340;

// The spans and points of one call. Coordinates are 64-bit so that centres
// near the int range plus a radius cannot wrap. The pair's blend is reached
// through two functions: the walks are made once, not once per pair, and a
// filled shape pays one call per row.
struct RoundPainter {
    const ShapeTarget &t;
    uint8_t *rowFlags;   // one byte per row 0 .. y2 - 1 (filled shapes)
    const void *blend;
    void (*span)(const void *blend, uint8_t *at, int count);
    void (*pixel)(const void *blend, uint8_t *at);

    // A row's first span wins; a span reversed (b < a) draws nothing.
    void Span(int64_t row, int64_t a, int64_t b) const
    {
        if (b < a || row < t.y1 || row >= t.y2 || rowFlags[row] != 0 || b < t.x1 || a > t.x2 - 1) return;
        rowFlags[row] = 1;
        a = std::max<int64_t>(a, t.x1);
        b = std::min<int64_t>(b, t.x2 - 1);
        span(blend, t.At(a, row), int(b - a + 1));
    }
    void Point(int64_t x, int64_t y) const
    {
        if (t.Inside(x, y)) pixel(blend, t.At(x, y));
    }
};

// A shape's walk, called with the painter of the call.
struct RoundWalk {
    const void *walk;
    void (*run)(const void *walk, const RoundPainter &paint);
    template <class Walk>
    explicit RoundWalk(const Walk &w)
        : walk(&w), run([](const void *x, const RoundPainter &paint) { (*static_cast<const Walk *>(x))(paint); })
    {
    }
};

// The common set-up: the row flags of a filled shape (tagged with the
// source line its leak report names), the colour and the mode decision;
// then the walk once with the blend of this call.
void DrawRound(MEMIMG *dest, uint32_t color, int fill, int tagLine, const RoundWalk &walk)
{
    ShapeTarget t;
    if (!ResolveShapeTarget(dest, false, &t) || t.Empty()) return;
    uint8_t *rowFlags = nullptr;
    if (fill) {
        rowFlags = static_cast<uint8_t *>(TrackedAllocZeroed(size_t(t.y2), SHAPE_ALLOC_TAG, tagLine));
        if (rowFlags == nullptr) return;
    }
    DrawShape(t, color, [&](const auto &blend) {
        using Blend = std::decay_t<decltype(blend)>;
        const RoundPainter painter = {
            t, rowFlags, &blend,
            [](const void *b, uint8_t *at, int count) { static_cast<const Blend *>(b)->Span(at, count); },
            [](const void *b, uint8_t *at) { static_cast<const Blend *>(b)->Pixel(at); }};
        walk.run(walk.walk, painter);
    });
    if (rowFlags != nullptr) TrackedFree(rowFlags);
}

// The midpoint circle's step.
struct CircleWalk {
    int64_t x = 0, y, d;
    explicit CircleWalk(int64_t r) : y(r), d(3 - 2 * r) {}
    void Step()
    {
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            --y;
            d += 4 * (x - y) + 6;
        }
        ++x;
    }
};

// The ellipse's walk: m along the larger radius R, n along the smaller r,
// n advancing when the accumulator passes R R / r.
struct EllipseWalk {
    int64_t R, r, m, n = 0, acc = 0, thr, d1, d2;
    bool major = false, advanced = false;
    EllipseWalk(int64_t bigR, int64_t smallR)
        : R(bigR), r(smallR), m(bigR), thr(bigR * bigR / smallR), d1(3 - 2 * bigR), d2(3 - 4 * bigR) {}
    void Advance()
    {
        acc += r;
        advanced = acc >= thr;
        if (advanced) {
            acc -= thr;
            ++n;
        }
    }
    void Step()
    {
        advanced = false;
        major = d1 >= 0;
        if (!major) {
            Advance();
            d1 += 2 + 4 * n;
            d2 += 4 * n;
        } else {
            --m;
            if (d2 >= 0) {
                d1 -= 4 * m;
                d2 += 2 - 4 * m;
            } else {
                Advance();
                const int64_t e = n - m;
                d1 += 2 + 4 * e;
                d2 += 2 + 4 * e;
            }
        }
    }
};

} // namespace

void MemImageCircle(MEMIMG *dest, int x, int y, int radius, uint32_t color, int fill, int fx, int fy)
{
    if (radius < 0 || radius > MAX_CIRCLE_RADIUS) return;
    const int64_t X = x, Y = y, R = radius, ex = fx != 0, ey = fy != 0;
    DrawRound(dest, color, fill, 1337, RoundWalk([&](const RoundPainter &paint) {
        CircleWalk w(R);
        if (fill) {
            if (!ey) paint.Span(Y, X - R, X - ex + R);
            if (w.d >= 0) {
                paint.Span(Y - ey + R, X, X - ex);
                paint.Span(Y - R, X, X - ex);
            }
            w.Step();
            while (w.y >= 1 && w.y >= w.x) {
                paint.Span(Y - ey + w.x, X - w.y, X - ex + w.y);
                paint.Span(Y - w.x, X - w.y, X - ex + w.y);
                if (w.d >= 0) {
                    paint.Span(Y - ey + w.y, X - w.x, X - ex + w.x);
                    paint.Span(Y - w.y, X - w.x, X - ex + w.x);
                }
                w.Step();
            }
        } else {
            if (!ey) {
                paint.Point(X - R, Y);
                paint.Point(X - ex + R, Y);
            }
            if (!ex) {
                paint.Point(X, Y - ey + R);
                paint.Point(X, Y - R);
            }
            w.Step();
            while (w.y >= 1 && w.y >= w.x) {
                paint.Point(X - w.y, Y - ey + w.x);
                paint.Point(X - ex + w.y, Y - ey + w.x);
                paint.Point(X - w.y, Y - w.x);
                paint.Point(X - ex + w.y, Y - w.x);
                paint.Point(X - w.x, Y - ey + w.y);
                paint.Point(X - ex + w.x, Y - ey + w.y);
                paint.Point(X - w.x, Y - w.y);
                paint.Point(X - ex + w.x, Y - w.y);
                w.Step();
            }
        }
    }));
}

void MemImageEllipse(MEMIMG *dest, int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int fx, int fy)
{
    const int64_t ax = std::llabs(radiusX), ay = std::llabs(radiusY);
    if (ax == 0 || ay == 0 || ax > MAX_ELLIPSE_RADIUS || ay > MAX_ELLIPSE_RADIUS) return;
    const int64_t X = x, Y = y, ex = fx != 0, ey = fy != 0;
    const bool wide = ax >= ay;
    DrawRound(dest, color, fill, 2002, RoundWalk([&](const RoundPainter &paint) {
        EllipseWalk w(wide ? ax : ay, wide ? ay : ax);
        if (fill && wide) {
            if (!ey) paint.Span(Y, X - w.R, X - ex + w.R);
            for (;;) {
                w.Step();
                if (w.m < 0) break;
                if (w.advanced) {
                    paint.Span(Y - ey + w.n, X - w.m, X - ex + w.m);
                    paint.Span(Y - w.n, X - w.m, X - ex + w.m);
                }
            }
        } else if (fill) {
            // The tall walk draws a row pair before the major step leaves it.
            for (;;) {
                if (w.d1 >= 0) {
                    paint.Span(Y - w.m, X - w.n, X - ex + w.n);
                    paint.Span(Y - ey + w.m, X - w.n, X - ex + w.n);
                }
                w.Step();
                if (w.m < 0) break;
            }
        } else if (wide) {
            if (!ey) {
                paint.Point(X - w.R, Y);
                paint.Point(X - ex + w.R, Y);
            }
            for (;;) {
                w.Step();
                if (w.m <= 0) break;
                if (w.major || w.advanced) {
                    paint.Point(X - w.m, Y - ey + w.n);
                    paint.Point(X - ex + w.m, Y - ey + w.n);
                    paint.Point(X - w.m, Y - w.n);
                    paint.Point(X - ex + w.m, Y - w.n);
                }
            }
            if (!ex) {
                paint.Point(X, Y - w.n);
                paint.Point(X, Y - ey + w.n);
            }
        } else {
            if (!ex) {
                paint.Point(X, Y - w.R);
                paint.Point(X, Y - ey + w.R);
            }
            for (;;) {
                w.Step();
                if (w.m <= 0) break;
                if (w.major || w.advanced) {
                    paint.Point(X - ex + w.n, Y - w.m);
                    paint.Point(X - ex + w.n, Y - ey + w.m);
                    paint.Point(X - w.n, Y - w.m);
                    paint.Point(X - w.n, Y - ey + w.m);
                }
            }
            if (!ey) {
                paint.Point(X - w.n, Y);
                paint.Point(X - ex + w.n, Y);
            }
        }
    }));
}

} // namespace Quarn
