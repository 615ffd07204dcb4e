// The software renderer's triangle: one triangle of a 16-bit or 32-bit memory
// image filled with a flat colour or with the texels of a source memory image
// mapped affinely from texel coordinates at the corners. The graphics front
// end's untextured triangles and quadrangles, its textured quadrangles and
// thick slanted lines, and the software renderer's own quadrangles end here.
//
// The frame refuses, converts the corners to 14.18 fixed point, works out
// the texel gradients and the two sides' edge segments, and walks the rows
// from the top corner down to the row above the bottom corner. Every span
// recomputes its texel coordinates from the reference corner, so clipped
// pixels cost nothing and nothing drifts from row to row. Whole parts are
// divisions truncating toward zero, never shifts: a corner half a pixel
// above row 0 lands on row 0. Which pixel step runs (depth, source kind,
// blend mode, blend image, bright colour, transparent flag) is decided once
// per call by picking one instantiation of the span loop from a table; the
// steps themselves are in QnMemImgDrawTriangleSteps.h.
//
// Arithmetic on positions is 32-bit two's complement, kept in unsigned
// words where it may wrap; corners beyond about +-8,192 pixels wrap, but
// every write stays inside the clip rectangle (cut to the destination) and
// every read inside the source, whose size the span loop tests each texel
// against.

#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawTriangleSteps.h"
#include "Quarn/QnMemImgTriangle.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Quarn {

namespace {

using namespace TriangleSteps;

constexpr int32_t ONE = 262144;   // one pixel or texel in 14.18
constexpr int32_t HALF = 131072;

template <class F, class S> void SpanLoop(const SpanFrame &fr, uint8_t *dst, int count, uint32_t u, uint32_t v)
{
    for (; count > 0; --count, dst += F::BYTES, u += fr.dudx, v += fr.dvdx) {
        if constexpr (S::TEXTURED) {
            // One unsigned test also rejects negative coordinates.
            if (u >= fr.width || v >= fr.height) continue;
            const ptrdiff_t tx = ptrdiff_t(u >> 18), ty = ptrdiff_t(v >> 18);
            const uint8_t *weight = S::GRAPH && fr.blend != nullptr ? fr.blend + ty * fr.blendPitch + tx : nullptr;
            S::Pixel(dst, fr.src + ty * fr.srcPitch + tx * S::TEXEL_BYTES, weight, fr.job);
        } else {
            S::Pixel(dst, nullptr, nullptr, fr.job);
        }
    }
}

// A textured step with a blend image or a bright colour, or both, takes
// the pair from the frame pixel by pixel, and the transparent flag too: one
// span loop serves the six combinations, whose steps differ only in the
// arithmetic of a pixel. With a blend image the bright step serves both:
// white's bright rows are the identity, and a weighted pixel takes no path
// that only an unlit step has.
template <class F, Kind K, Mode M> struct TonedStep : Step<F, K, M, true, true, true, true> {
    template <bool Graph, bool Bright> using Of = Step<F, K, M, Graph, Bright, true, true>;
    static void Pixel(uint8_t *dst, const uint8_t *texel, const uint8_t *weight, const StepJob &j)
    {
        if (weight == nullptr)
            Of<false, true>::Pixel(dst, texel, weight, j);
        else
            Of<true, true>::Pixel(dst, texel, weight, j);
    }
};

// The span loops of the rare triangles, built for size rather than speed:
// with a blend image or a bright colour, or from a palette source.
template <class F, class S> [[gnu::cold]] void RareSpanLoop(const SpanFrame &fr, uint8_t *dst, int count, uint32_t u, uint32_t v)
{
    SpanLoop<F, S>(fr, dst, count, u, v);
}

// The table of span loops, indexed by (depth, kind, mode, blend image, bright, transparent).
constexpr int SPAN_LOOPS = 2 * KINDS * MODES * 8;

constexpr int SpanIndex(int is32, Kind kind, Mode mode, bool graph, bool bright, bool trans)
{
    return (((is32 * KINDS + int(kind)) * MODES + int(mode)) * 2 + graph) * 4 + bright * 2 + trans;
}

template <int I> constexpr SpanFn SpanAt()
{
    constexpr bool trans = I & 1, bright = I >> 1 & 1, graph = I >> 2 & 1;
    constexpr Mode mode = Mode((I >> 3) % MODES);
    constexpr Kind kind = Kind((I >> 3) / MODES % KINDS);
    constexpr bool is32 = (I >> 3) / MODES / KINDS;
    using F = std::conditional_t<is32, Format32, Format16>;
    // A flat colour takes neither (PrepareSpans never asks for them).
    if constexpr (kind == Kind::Flat)
        return &SpanLoop<F, Step<F, kind, mode, false, false, trans>>;
    else if constexpr (graph || bright)
        return &RareSpanLoop<F, TonedStep<F, kind, mode>>;
    else if constexpr (kind == Kind::Palette)
        return &RareSpanLoop<F, Step<F, kind, mode, false, false, true, true>>;
    else
        return &SpanLoop<F, Step<F, kind, mode, false, false, trans>>;
}

template <int... I> constexpr std::array<SpanFn, sizeof...(I)> SpanTable(std::integer_sequence<int, I...>)
{
    return {SpanAt<I>()...};
}

constexpr std::array<SpanFn, SPAN_LOOPS> SPANS = SpanTable(std::make_integer_sequence<int, SPAN_LOOPS>());

// Blend mode id -> step mode; false for the modes without a routine.
bool StepMode(int blendMode, Mode *mode)
{
    switch (blendMode) {
    case 0: *mode = Mode::Replace; return true;
    case 1: *mode = Mode::Blend; return true;
    case 2: *mode = Mode::Add; return true;
    case 3: *mode = Mode::Sub; return true;
    case 4: *mode = Mode::Multiply; return true;
    case 10: *mode = Mode::Invert; return true;
    case 11: *mode = Mode::Fade; return true;
    default: return false;
    }
}

// One edge segment in 14.18: start, advance of x per row, rows.
struct Segment {
    int32_t x, y, step, rows;
};

inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// False for a segment of no rows (or, where the corners wrapped, of a
// negative count, which would never end).
bool MakeSegment(int32_t xa, int32_t ya, int32_t xb, int32_t yb, Segment *s)
{
    s->x = xa;
    s->y = ya;
    s->rows = Sub(yb, ya) / ONE;
    if (s->rows <= 0) return false;
    s->step = Sub(xb, xa) / s->rows;
    return true;
}

// The exchange sort of the corner numbers by key: only a strictly greater
// key moves, so equal keys end as the exchanges leave them.
std::array<int, 3> SortCorners(const int32_t key[3])
{
    std::array<int, 3> order = {0, 1, 2};
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (key[order[i]] > key[order[j]]) std::swap(order[i], order[j]);
    return order;
}

// The flat colour in the destination's format, through the bright rows.
uint32_t ModulateFlat(uint32_t color, bool is32, const int32_t *const bright[3])
{
    if (!is32) {
        color &= 0xFFFFu;
        return uint32_t(bright[2][color >> 11]) << 11 | uint32_t(bright[1][color >> 5 & 63]) << 5 |
               uint32_t(bright[0][color & 31]);
    }
    uint32_t out = color & 0xFF000000u;
    for (int c = 0; c < 3; ++c) out |= uint32_t(bright[c][color >> (8 * c) & 0xFF]) << (8 * c);
    return out;
}

} // namespace

bool TriangleSteps::PrepareSpans(const MEMIMG *dest, const MEMIMG *source, int transparent,
                                 const MEMIMG *blendImage, uint32_t color, SpanFrame *fr, SpanFn *span)
{
    if (dest == nullptr || !IsMemImgValid(dest) || dest->pixels == nullptr) return false;
    const MEMIMGSTORE &dstStore = *dest->store;
    if (dstStore.paletteFlag || dstStore.alphaFlag) return false;
    const int type = dstStore.colorType;
    if (type != MEMIMG_COLOR_16 && type != MEMIMG_COLOR_32) return false;
    const bool is32 = type == MEMIMG_COLOR_32;
    if (dstStore.colorFormat == nullptr || MemImgBytesPerPixel(dstStore) != (is32 ? 4 : 2)) return false;

    Kind kind = Kind::Flat;
    if (source != nullptr) {
        if (!IsMemImgValid(source) || source->pixels == nullptr || source->width <= 0 || source->height <= 0)
            return false;
        const MEMIMGSTORE &s = *source->store;
        if (s.colorType != type) return false;
        if (s.transparentEnable == 0) transparent = 0;
        kind = s.paletteFlag ? Kind::Palette : s.alphaFlag ? Kind::Alpha : Kind::Direct;
        const int texelBytes = kind == Kind::Palette ? 1 : kind == Kind::Alpha ? 4 : is32 ? 4 : 2;
        if (s.colorFormat == nullptr || MemImgBytesPerPixel(s) != texelBytes) return false;
        if (kind == Kind::Palette && s.palette == nullptr) return false;
        // A blend image is read at the source's texels: one that does not
        // cover the source would be read past its end.
        if (blendImage != nullptr && (!IsMemImgValid(blendImage) || blendImage->pixels == nullptr ||
                                      blendImage->width < source->width || blendImage->height < source->height))
            return false;
    }
    const bool textured = kind != Kind::Flat;

    // The clip rectangle, kept inside the destination.
    const MemImgDrawStateRecord &state = MemImgDrawState;
    *fr = {};
    fr->clipX1 = std::max<int>(state.clipRect.left, 0);
    fr->clipY1 = std::max<int>(state.clipRect.top, 0);
    fr->clipX2 = std::min<int>(state.clipRect.right, dest->width);
    fr->clipY2 = std::min<int>(state.clipRect.bottom, dest->height);
    if (fr->clipX1 >= fr->clipX2 || fr->clipY1 >= fr->clipY2) return false;
    fr->bytes = is32 ? 4 : 2;

    Mode mode;
    if (!StepMode(state.blendMode, &mode)) return false;
    const int param = state.blendParam;
    if (mode == Mode::Blend && param == 255) mode = Mode::Replace;
    if ((mode == Mode::Blend || mode == Mode::Add) && param == 0) return false;
    // A palette source subtracts its zero contribution all the same.
    if (mode == Mode::Sub && param == 0 && kind != Kind::Palette) return false;

    StepJob &job = fr->job;
    const MemImgBlendTablesRecord &tables = MemImgBlendTables;
    const uint32_t bright = state.brightColor;
    const bool brightOn = (bright & 0xFFFFFFu) != 0xFFFFFFu;
    for (int c = 0; c < 3; ++c) job.brightRow[c] = tables.mul[bright >> (8 * c) & 0xFF];
    job.paramRow = tables.mul[param & 0xFF];
    job.diffRow = &tables.diff[param & 0xFF][255];
    job.param = param;
    job.graphTable = state.blendGraphTable;
    job.bright = textured && brightOn;
    job.trans = textured && transparent != 0;
    bool graph = false;
    if (textured) {
        const MEMIMGSTORE &s = *source->store;
        fr->src = static_cast<const uint8_t *>(source->pixels);
        fr->srcPitch = s.pitch;
        // Widths past 16,383 texels do not fit 14.18; u cannot reach them.
        fr->width = uint32_t(std::min<int64_t>(int64_t(source->width) * ONE, 0xFFFFFFFF));
        fr->height = uint32_t(std::min<int64_t>(int64_t(source->height) * ONE, 0xFFFFFFFF));
        job.key = s.transparentColor;
        job.palette = static_cast<const uint8_t *>(s.palette);
        if (blendImage != nullptr) {
            graph = true;
            fr->blend = static_cast<const uint8_t *>(blendImage->pixels);
            fr->blendPitch = blendImage->store->pitch;
        }
    } else {
        job.flat = ModulateFlat(color, is32, job.brightRow);
    }
    *span = SPANS[SpanIndex(is32, kind, mode, graph, textured && brightOn, textured && transparent != 0)];
    return true;
}

void MemImageTriangle(MEMIMG *dest, const MEMIMG *source, const MemImgTriVertex *vertices, int transparent,
                      const MEMIMG *blendImage, uint32_t color)
{
    if (vertices == nullptr) return;
    SpanFrame fr;
    SpanFn span;
    if (!PrepareSpans(dest, source, transparent, blendImage, color, &fr, &span)) return;
    const bool textured = source != nullptr;

    // Corners in 14.18, the rows on pixel centres.
    int32_t X[3], Y[3], U[3], V[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = int32_t(uint32_t(vertices[k].x) * uint32_t(ONE) + uint32_t(HALF));
        Y[k] = int32_t(uint32_t(vertices[k].y) * uint32_t(ONE) + uint32_t(HALF));
        U[k] = int32_t(uint32_t(vertices[k].u) * uint32_t(ONE));
        V[k] = int32_t(uint32_t(vertices[k].v) * uint32_t(ONE));
    }
    const std::array<int, 3> byY = SortCorners(Y), byX = SortCorners(X);
    const int top = byY[0], middle = byY[1], bottom = byY[2];
    const int L = byX[0], M = byX[1], R = byX[2];

    // Texel gradients from the x-leftmost corner; whole-pixel differences
    // are small enough that their products fit.
    const int32_t dxR = Sub(X[R], X[L]) / ONE, dyR = Sub(Y[R], Y[L]) / ONE;
    const int32_t duR = Sub(U[R], U[L]) / ONE, dvR = Sub(V[R], V[L]) / ONE;
    const int32_t dxM = Sub(X[M], X[L]) / ONE, dyM = Sub(Y[M], Y[L]) / ONE;
    const int32_t duM = Sub(U[M], U[L]) / ONE, dvM = Sub(V[M], V[L]) / ONE;
    const int32_t det = dxR * dyM - dxM * dyR;
    if (det == 0) return;
    auto gradient = [det](int32_t numerator) { return TruncDoubleToInt(double(numerator) * 262144.0 / double(det)); };
    const uint32_t dudx = uint32_t(gradient(duR * dyM - duM * dyR)), dudy = uint32_t(gradient(duM * dxR - duR * dxM));
    const uint32_t dvdx = uint32_t(gradient(dvR * dyM - dvM * dyR)), dvdy = uint32_t(gradient(dvM * dxR - dvR * dxM));
    const int32_t refX = X[L] / ONE, refY = Y[L] / ONE;
    const uint32_t refU = uint32_t(U[L]), refV = uint32_t(V[L]);
    fr.dudx = dudx;
    fr.dvdx = dvdx;

    // The two sides: slot 0 the upper part of a side bent at the middle
    // corner, slot 1 its lower part or the whole of a straight side.
    Segment left[2] = {}, right[2] = {};
    int leftSlot = 1, rightSlot = 1;
    if (Y[top] == Y[middle]) {
        const bool topLeft = X[top] <= X[middle];
        if (!MakeSegment(X[topLeft ? top : middle], Y[top], X[bottom], Y[bottom], &left[1]) ||
            !MakeSegment(X[topLeft ? middle : top], Y[top], X[bottom], Y[bottom], &right[1]))
            return;
    } else if (Y[middle] == Y[bottom]) {
        const bool middleLeft = X[middle] <= X[bottom];
        if (!MakeSegment(X[top], Y[top], X[middleLeft ? middle : bottom], Y[middle], &left[1]) ||
            !MakeSegment(X[top], Y[top], X[middleLeft ? bottom : middle], Y[middle], &right[1]))
            return;
    } else {
        const double slopeMiddle = double(Sub(X[middle], X[top])) / (double(Sub(Y[middle], Y[top])) / 262144.0);
        const double slopeBottom = double(Sub(X[bottom], X[top])) / (double(Sub(Y[bottom], Y[top])) / 262144.0);
        if (slopeBottom > slopeMiddle) {
            leftSlot = 0;
            if (!MakeSegment(X[top], Y[top], X[middle], Y[middle], &left[0]) ||
                !MakeSegment(X[middle], Y[middle], X[bottom], Y[bottom], &left[1]) ||
                !MakeSegment(X[top], Y[top], X[bottom], Y[bottom], &right[1]))
                return;
        } else {
            // The lower right part starts one unit right of the middle corner.
            rightSlot = 0;
            if (!MakeSegment(X[top], Y[top], X[middle], Y[middle], &right[0]) ||
                !MakeSegment(int32_t(uint32_t(X[middle]) + 1u), Y[middle], X[bottom], Y[bottom], &right[1]) ||
                !MakeSegment(X[top], Y[top], X[bottom], Y[bottom], &left[1]))
                return;
        }
    }

    // The walk.
    uint8_t *const dstPixels = static_cast<uint8_t *>(dest->pixels);
    const ptrdiff_t dstPitch = dest->store->pitch;
    const int clipX1 = fr.clipX1, clipY1 = fr.clipY1, clipX2 = fr.clipX2, clipY2 = fr.clipY2;
    int32_t leftX = left[leftSlot].x, rightX = right[rightSlot].x;
    int32_t leftStep = left[leftSlot].step, rightStep = right[rightSlot].step;
    int32_t leftRows = left[leftSlot].rows, rightRows = right[rightSlot].rows;
    int32_t row = left[leftSlot].y / ONE;
    for (;;) {
        int32_t first = leftX / ONE;
        int32_t count = rightX / ONE - first;
        if (first < clipX1) {
            count -= clipX1 - first;
            first = clipX1;
        }
        count += 1;
        if (row >= clipY1 && row < clipY2 && first < clipX2 && count > 0) {
            uint32_t u = 0, v = 0;
            if (textured) {
                const uint32_t dx = uint32_t(first) - uint32_t(refX), dy = uint32_t(row) - uint32_t(refY);
                u = dx * dudx + dy * dudy + refU;
                v = dx * dvdx + dy * dvdy + refV;
            }
            span(fr, dstPixels + row * dstPitch + ptrdiff_t(first) * fr.bytes, std::min(count, clipX2 - first), u, v);
        }
        rightX = int32_t(uint32_t(rightX) + uint32_t(rightStep));
        leftX = int32_t(uint32_t(leftX) + uint32_t(leftStep));
        row += 1;
        leftRows -= 1;
        rightRows -= 1;
        if (leftRows == 0) {
            if (leftSlot == 1) break;
            // The lower part restarts at the middle corner's row.
            leftSlot = 1;
            leftX = left[1].x;
            leftStep = left[1].step;
            row = left[1].y / ONE;
            leftRows = left[1].rows;
        }
        if (rightRows == 0) {
            if (rightSlot == 1) break;
            rightSlot = 1;
            rightX = right[1].x;
            rightStep = right[1].step;
            rightRows = right[1].rows;
        }
    }
}

} // namespace Quarn
