// The software renderer's memory-image blits, unscaled and scaled. The front end's
// software draws of graphs, glyph images of text and the mask screen's growth
// all end here. The frame refuses, clips, chooses the pixel loop (transparent
// run walk, colour-key test, no test) and the blend mode's operation; every
// decision is taken before the first pixel, by picking one instantiation of
// the loop template from a table indexed by (destination format, source
// kind, blend graph, bright, loop).
//
// The scaled blit (MemImageBlitScaled and its two thin entries) shares the
// frame's refusals and the operations; its loops step a nearest-pixel
// mapping with one error term per axis.
//
// Blend modes 0 (replace) and 1 (alpha blend) are built; the other modes
// draw nothing yet.

#include "QnMemImg.h"

#include "QnRuntime.h"
#include "QnWindow.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Quarn {

namespace {

enum class SrcKind { Direct, Alpha, Palette };
// The unscaled blit's three loops, then the scaled blit's two.
enum class Loop { Runs, Key, Opaque, ScaledKey, ScaledOpaque };

constexpr int SRC_KINDS = 3;
constexpr int LOOPS = 5;

// Everything a loop reads, resolved by the frame.
struct BlitJob {
    uint8_t *dst;
    const uint8_t *src;
    const uint8_t *graph;           // null without a blend graph
    const uint8_t *runs;            // run table (run walk only)
    const uint8_t *runsEnd;
    ptrdiff_t dstPitch, srcPitch, graphPitch;
    int width, height;
    uint32_t key;
    const uint8_t *palette;         // the blit's palette work copy
    const uint8_t *graphTable;      // blend-graph value -> g
    const int32_t *brightRow[3];    // i*j/255 rows of bright blue, green, red
    // Scaled loops: destination pixels per source pixel in 16.16, the error
    // terms at the first clipped pixel, the column direction. srcPitch and
    // graphPitch are negative for a mirrored row order.
    int64_t xstep, ystep, ex0, ey0;
    int xdir;
    // Mode 1: the parameter p, its row of the difference table, its plane
    // of the 6-bit table.
    int param;
    const int32_t *diffRow;
    const uint8_t (*plane)[64];
    uint32_t keyLow;
    bool vector;                    // the MMX flag: vector forms of the loops that have them
};

// ---- Pixel formats ----------------------------------------------------------------
// A colour is carried as its channels, blue first: bytes 0-2 of a 32-bit
// pixel, or the 5-, 6- and 5-bit fields of an R5G6B5 pixel.

struct Format32 {
    static constexpr int BYTES = 4;
    using Pixel = uint32_t;
    static Pixel Load(const uint8_t *p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    static void Store(uint8_t *p, Pixel v) { std::memcpy(p, &v, 4); }
    static int Channel(Pixel v, int c) { return int(v >> (8 * c) & 0xFF); }
    // The computed formulas keep the destination's byte 3.
    static Pixel Compose(Pixel d, const int c[3])
    {
        return (d & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
    }
    static Pixel PaletteEntry(const uint8_t *palette, int index) { return Load(palette + index * 4); }
    // floor(s / 2) + floor(d / 2) per channel; byte 3 becomes 0.
    static Pixel HalfSum(Pixel s, Pixel d) { return ((s >> 1) & 0x007F7F7Fu) + ((d >> 1) & 0x007F7F7Fu); }
};

struct Format16 {
    static constexpr int BYTES = 2;
    using Pixel = uint32_t;   // the 16-bit value
    static constexpr int SHIFT[3] = {0, 5, 11};
    static constexpr int MASK[3] = {31, 63, 31};
    static Pixel Load(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
    static void Store(uint8_t *p, Pixel v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
    static int Channel(Pixel v, int c) { return int(v >> SHIFT[c]) & MASK[c]; }
    static Pixel Compose(Pixel, const int c[3]) { return uint32_t(c[2]) << 11 | uint32_t(c[1]) << 5 | uint32_t(c[0]); }
    static Pixel PaletteEntry(const uint8_t *palette, int index) { return Load(palette + index * 2); }
    // The mask drops the bit each field's shift moves into the field below.
    static Pixel HalfSum(Pixel s, Pixel d) { return ((s >> 1) & 0x7BEFu) + ((d >> 1) & 0x7BEFu); }
};

// ---- Source kinds ---------------------------------------------------------------------

template <class F, SrcKind K> struct Source;

template <class F> struct Source<F, SrcKind::Direct> {
    static constexpr int BYTES = F::BYTES;
    static uint32_t Raw(const uint8_t *p, const BlitJob &) { return F::Load(p); }
    static typename F::Pixel Colour(const uint8_t *p, const BlitJob &) { return F::Load(p); }
    static int Alpha(const uint8_t *) { return 255; }
};

// A 16-bit source with alpha has 4-byte pixels: colour in bytes 0-1, alpha
// in byte 2; a 32-bit one keeps alpha in byte 3.
template <class F> struct Source<F, SrcKind::Alpha> {
    static constexpr int BYTES = 4;
    static uint32_t Raw(const uint8_t *p, const BlitJob &) { return F::Load(p); }
    static typename F::Pixel Colour(const uint8_t *p, const BlitJob &) { return F::Load(p); }
    static int Alpha(const uint8_t *p) { return p[F::BYTES == 4 ? 3 : 2]; }
};

template <class F> struct Source<F, SrcKind::Palette> {
    static constexpr int BYTES = 1;
    static uint32_t Raw(const uint8_t *p, const BlitJob &) { return *p; }
    static typename F::Pixel Colour(const uint8_t *p, const BlitJob &job) { return F::PaletteEntry(job.palette, *p); }
    static int Alpha(const uint8_t *) { return 255; }
};

// ---- Operations ------------------------------------------------------------------------
// An operation gives the opaque formula (a pixel drawn whole: alpha 255 or
// no alpha) and the translucent one (a pixel of alpha a), and says which
// loop shortcuts its results allow. It is chosen per blit with the loop, so
// its formulas may depend on the loop.

enum class Mode { Replace, Blend, BlendHalf };   // mode 0; mode 1; mode 1 at p = 128
constexpr int MODES = 3;

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct Operation;

// ---- Mode 0: replace -----------------------------------------------------------------
// R0 copies the source pixel, R1 copies it through the bright colour, R2
// steps the destination towards it by g / 256, R3 by a / 256 and R4 by
// g a / 65536 (one product, one division).

template <class F, bool Bright> int SourceChannel(typename F::Pixel s, int c, const BlitJob &job)
{
    const int v = F::Channel(s, c);
    return Bright ? job.brightRow[c][v] : v;
}

template <class F, bool Bright, int Shift>
typename F::Pixel Step(typename F::Pixel d, typename F::Pixel s, int weight, const BlitJob &job)
{
    // d + floor((s' - d) w / 2^Shift) as d (2^Shift - w) + s' w, which is
    // never negative and stays below 2^32 for every weight (at most 255^3
    // with Shift 24).
    int c[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t dv = uint32_t(F::Channel(d, i)), sv = uint32_t(SourceChannel<F, Bright>(s, i, job));
        c[i] = int((dv * uint32_t((1 << Shift) - weight) + sv * uint32_t(weight)) >> Shift);
    }
    return F::Compose(d, c);
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L> struct Operation<F, K, Graph, Bright, L, Mode::Replace> {
    using Src = Source<F, K>;
    static constexpr bool KEY_LOW_BITS = false;
    // R0 and R1 read no destination channel (R1 keeps only its byte 3).
    static constexpr bool DESTINATION_FREE = !Graph && !Bright;
    // The plain copy: whole rows from the source.
    static constexpr bool COPIES_ROWS = K != SrcKind::Palette && !Graph && !Bright;
    // The unscaled opaque loop copies an alpha source's colours.
    static constexpr bool OPAQUE_LOOP_COPIES_ALPHA = !Graph && !Bright;
    // The formula for a pixel drawn whole (alpha 255 or no alpha).
    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job);
        if constexpr (Graph) {
            F::Store(dst, Step<F, Bright, 8>(F::Load(dst), s, g, job));
        } else if constexpr (Bright) {
            int c[3];
            for (int i = 0; i < 3; ++i) c[i] = SourceChannel<F, true>(s, i, job);
            F::Store(dst, F::Compose(F::Load(dst), c));
        } else {
            F::Store(dst, s);
        }
    }
    // The formula for a pixel of alpha a (alpha sources only).
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job);
        if constexpr (Graph)
            F::Store(dst, Step<F, Bright, 16>(F::Load(dst), s, g * a, job));
        else
            F::Store(dst, Step<F, Bright, 8>(F::Load(dst), s, a, job));
    }
};

// ---- Mode 1: alpha blend ---------------------------------------------------------------
// Every channel steps from d towards s' by p / 255 in one of four forms,
// each rounding its own way: the weighted step W(w, k) = d + floor((s' - d)
// w / 2^k) with p the first factor of w; the difference-table step d +
// trunc(p (s' - d) / 255); the 6-bit table; the half sum. Which form a
// pixel takes depends on the loop, and the loops keep their own forms.

constexpr bool IsScaled(Loop L) { return L == Loop::ScaledKey || L == Loop::ScaledOpaque; }
constexpr bool IsKeyed(Loop L) { return L == Loop::Key || L == Loop::ScaledKey; }

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct Operation {
    using Src = Source<F, K>;
    static constexpr bool DESTINATION_FREE = false;
    static constexpr bool COPIES_ROWS = false;
    static constexpr bool OPAQUE_LOOP_COPIES_ALPHA = false;
    // The unscaled colour-key and opaque loops without blend graph, bright
    // or alpha take the short forms: the half sum at p = 128, else (16-bit)
    // the 6-bit table. They compare the key in the pixel's own width.
    static constexpr bool SHORT_FORMS = (L == Loop::Key || L == Loop::Opaque) && !Graph && !Bright && K != SrcKind::Alpha;
    static constexpr bool KEY_LOW_BITS = SHORT_FORMS;

    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job), d = F::Load(dst);
        if constexpr (Graph) {
            F::Store(dst, Step<F, Bright, 16>(d, s, job.param * g, job));
        } else if constexpr (SHORT_FORMS && M == Mode::BlendHalf) {
            F::Store(dst, F::HalfSum(s, d));
        } else if constexpr (SHORT_FORMS && F::BYTES == 2) {
            int c[3];
            for (int i = 0; i < 3; ++i) c[i] = job.plane[F::Channel(s, i)][F::Channel(d, i)];
            F::Store(dst, F::Compose(d, c));
        } else if constexpr (F::BYTES == 4) {
            F::Store(dst, Step<F, Bright, 8>(d, s, job.param, job));
        } else {
            int c[3];
            for (int i = 0; i < 3; ++i) {
                const int dv = F::Channel(d, i);
                c[i] = dv + job.diffRow[SourceChannel<F, Bright>(s, i, job) - dv + 255];
            }
            F::Store(dst, F::Compose(d, c));
        }
    }
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job);
        if constexpr (Graph)
            F::Store(dst, Step<F, Bright, 24>(F::Load(dst), s, job.param * g * a, job));
        else
            F::Store(dst, Step<F, Bright, 16>(F::Load(dst), s, job.param * a, job));
    }
};

// ---- The loops -------------------------------------------------------------------------
// Unscaled: the transparent-run walk, the colour-key loop and the opaque
// loop. Scaled: the same two tests over a nearest-pixel mapping, stepped by
// an error term per axis. Every loop hands each drawn pixel to the mode's
// operation through Draw, which holds the transparency rule of a source
// pixel once for all loops.

// Draws the source pixel s into count destination pixels from d on: a
// skipped pixel is tested once however many pixels it covers.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M>
inline void Draw(uint8_t *d, int count, const uint8_t *s, int g, const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = Operation<F, K, Graph, Bright, L, M>;
    if constexpr (K == SrcKind::Alpha) {
        const int a = Src::Alpha(s);
        if constexpr (IsKeyed(L)) {
            if (a == 0) return;
            if (a == 255) {
                for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
                return;
            }
        } else if constexpr (L == Loop::Opaque && Op::OPAQUE_LOOP_COPIES_ALPHA) {
            // The unscaled opaque loop shows the colours, the alpha ignored.
            for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
            return;
        }
        for (int i = 0; i < count; ++i) Op::Translucent(d + i * F::BYTES, s, g, a, job);
    } else {
        // A key outside the format's range never matches: the whole raw
        // value is compared.
        if (IsKeyed(L) && Src::Raw(s, job) == (Op::KEY_LOW_BITS ? job.keyLow : job.key)) return;
        for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
    }
}

// The 32-bit half sum of a row, two pixels per step: with the vector flag
// four at a time in SSE2 registers, else as one 64-bit word; an odd last
// pixel alone. Every form gives the pixel-by-pixel result.
void HalfSumRow32(uint8_t *dst, const uint8_t *src, int width, bool vector)
{
    int i = 0;
    if (vector) {
        const __m128i mask = _mm_set1_epi32(0x007F7F7F);
        for (; i + 4 <= width; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i * 4));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i * 4));
            const __m128i sum = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(s, 1), mask),
                                              _mm_and_si128(_mm_srli_epi32(d, 1), mask));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i * 4), sum);
        }
    }
    for (; i + 2 <= width; i += 2) {
        uint64_t s, d;
        std::memcpy(&s, src + i * 4, 8);
        std::memcpy(&d, dst + i * 4, 8);
        const uint64_t sum = ((s >> 1) & 0x007F7F7F007F7F7Full) + ((d >> 1) & 0x007F7F7F007F7F7Full);
        std::memcpy(dst + i * 4, &sum, 8);
    }
    if (i < width) Format32::Store(dst + i * 4, Format32::HalfSum(Format32::Load(src + i * 4), Format32::Load(dst + i * 4)));
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> void UnscaledLoop(const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = Operation<F, K, Graph, Bright, L, M>;
    uint8_t *dst = job.dst;
    const uint8_t *src = job.src;
    const uint8_t *graph = job.graph;
    auto weight = [&](int i) { return Graph ? int(job.graphTable[graph[i]]) : 0; };

    if constexpr (L == Loop::Runs) {
        // The whole source is visible here, so a run never leaves the image;
        // a run longer than the rest of its row is cut at the row end.
        const uint8_t *run = job.runs;
        for (int row = 0; row < job.height; ++row) {
            int x = 0;
            while (run < job.runsEnd) {
                const uint8_t code = *run++;
                if (code >= 0xC0) break;
                const int n = std::min((code & 63) + 1, job.width - x);
                const int kind = code >> 6;
                if (kind == 1 || (kind == 2 && K != SrcKind::Alpha)) {
                    for (int i = x; i < x + n; ++i)
                        Op::Opaque(dst + i * F::BYTES, src + i * Src::BYTES, weight(i), job);
                } else if (kind == 2) {
                    for (int i = x; i < x + n; ++i)
                        Op::Translucent(dst + i * F::BYTES, src + i * Src::BYTES, weight(i),
                                        Src::Alpha(src + i * Src::BYTES), job);
                }
                x += n;
            }
            dst += job.dstPitch;
            src += job.srcPitch;
            if (Graph) graph += job.graphPitch;
        }
        return;
    }

    for (int row = 0; row < job.height; ++row) {
        if (L == Loop::Opaque && Op::COPIES_ROWS && Src::BYTES == F::BYTES) {
            std::memcpy(dst, src, size_t(job.width) * F::BYTES);
        } else if constexpr (L == Loop::Opaque && K == SrcKind::Direct && F::BYTES == 4 && M == Mode::BlendHalf) {
            HalfSumRow32(dst, src, job.width, job.vector);
        } else {
            for (int i = 0; i < job.width; ++i)
                Draw<F, K, Graph, Bright, L, M>(dst + i * F::BYTES, 1, src + i * Src::BYTES, weight(i), job);
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph) graph += job.graphPitch;
    }
}

// One stretch of a scaled row: count destination pixels supplied by the
// source column `column` (in source pixels from the row's first column,
// negative when mirrored).
struct ColumnRun {
    int32_t column;
    int32_t count;
};

// The column mapping is the same on every row, so it is stepped once per
// slice of up to SCALED_SLICE destination columns and replayed on each row.
constexpr int SCALED_SLICE = 512;

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> void ScaledLoop(const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = Operation<F, K, Graph, Bright, L, M>;
    // Rows that read the same source row draw the same pixels, unless the
    // result depends on the destination or on a transparency test.
    constexpr bool REPEAT_ROWS = L == Loop::ScaledOpaque && K != SrcKind::Alpha && Op::DESTINATION_FREE;
    ColumnRun runs[SCALED_SLICE];
    int64_t e = job.ex0;
    int column = 0;
    for (int done = 0; done < job.width;) {
        const int limit = std::min(SCALED_SLICE, job.width - done);
        int count = 0, pixels = 0;
        while (pixels < limit) {
            const int n = int(std::min<int64_t>((e + 65535) >> 16, limit - pixels));
            runs[count++] = {column, n};
            pixels += n;
            e -= int64_t(n) << 16;
            // Not stepped after the row's last pixel, so that the column
            // never leaves the source.
            if (done + pixels == job.width) break;
            while (e <= 0) {
                e += job.xstep;
                column += job.xdir;
            }
        }

        uint8_t *dstRow = job.dst + ptrdiff_t(done) * F::BYTES;
        const uint8_t *srcRow = job.src;
        const uint8_t *graphRow = job.graph;
        int64_t ey = job.ey0;
        bool repeat = false;
        for (int row = 0;; ++row) {
            if (REPEAT_ROWS && repeat) {
                std::memcpy(dstRow, dstRow - job.dstPitch, size_t(pixels) * F::BYTES);
            } else {
                uint8_t *d = dstRow;
                for (int r = 0; r < count; ++r) {
                    const int c = runs[r].column;
                    const int g = Graph ? int(job.graphTable[graphRow[c]]) : 0;
                    Draw<F, K, Graph, Bright, L, M>(d, runs[r].count, srcRow + ptrdiff_t(c) * Src::BYTES, g, job);
                    d += ptrdiff_t(runs[r].count) * F::BYTES;
                }
            }
            if (row + 1 == job.height) break;
            dstRow += job.dstPitch;
            ey -= 65536;
            repeat = true;
            while (ey <= 0) {
                ey += job.ystep;
                srcRow += job.srcPitch;
                if (Graph) graphRow += job.graphPitch;
                repeat = false;
            }
        }
        done += pixels;
    }
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> void BlitLoop(const BlitJob &job)
{
    if constexpr (IsScaled(L))
        ScaledLoop<F, K, Graph, Bright, L, M>(job);
    else
        UnscaledLoop<F, K, Graph, Bright, L, M>(job);
}

using BlitFn = void (*)(const BlitJob &);

// Table index: (((((mode * 2 + format) * 3 + kind) * 2 + graph) * 2 + bright) * LOOPS + loop).
constexpr int BLIT_VARIANTS = MODES * 2 * SRC_KINDS * 2 * 2 * LOOPS;

template <size_t I> constexpr BlitFn VariantAt()
{
    constexpr Loop loop = Loop(I % LOOPS);
    constexpr bool bright = (I / LOOPS) % 2 != 0;
    constexpr bool graph = (I / LOOPS / 2) % 2 != 0;
    constexpr SrcKind kind = SrcKind((I / LOOPS / 4) % SRC_KINDS);
    constexpr bool is32 = (I / LOOPS / 4 / SRC_KINDS) % 2 != 0;
    constexpr Mode given = Mode(I / LOOPS / 4 / SRC_KINDS / 2);
    using F = std::conditional_t<is32, Format32, Format16>;
    // The half sum exists only where the short forms do; elsewhere p = 128
    // is an ordinary parameter.
    constexpr Mode mode =
        given == Mode::BlendHalf && !Operation<F, kind, graph, bright, loop, Mode::BlendHalf>::SHORT_FORMS ? Mode::Blend
                                                                                                            : given;
    return &BlitLoop<F, kind, graph, bright, loop, mode>;
}

template <size_t... I> constexpr std::array<BlitFn, sizeof...(I)> MakeVariants(std::index_sequence<I...>)
{
    return {VariantAt<I>()...};
}

constexpr std::array<BlitFn, BLIT_VARIANTS> VARIANTS = MakeVariants(std::make_index_sequence<BLIT_VARIANTS>());

bool IsDrawable(const MEMIMG *image)
{
    return image != nullptr && IsMemImgValid(image) && image->width > 0 && image->height > 0 &&
           image->pixels != nullptr && image->store->colorFormat != nullptr;
}

// What both blits refuse before drawing anything: images that are not set
// up, colour types that differ or have no blit, a destination with palette
// or alpha, a blend mode without an operation, a blend graph that is not
// one byte per pixel or smaller than the source.
bool Refuses(const MEMIMG *dest, const MEMIMG *source, const MEMIMG *blendGraph)
{
    if (!IsDrawable(dest) || !IsDrawable(source)) return true;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (ss.colorType != ds.colorType || ds.paletteFlag || ds.alphaFlag) return true;
    if (ss.colorType != MEMIMG_COLOR_16 && ss.colorType != MEMIMG_COLOR_32) return true;
    const MemImgDrawStateRecord &state = MemImgDrawState;
    // Modes 0 and 1 are built. The parameter selects table rows, so one
    // outside 0-255 draws nothing.
    if (state.blendMode != 0 && state.blendMode != 1) return true;
    if (state.blendMode == 1 && (state.blendParam < 0 || state.blendParam > 255)) return true;
    if (blendGraph != nullptr) {
        if (!IsDrawable(blendGraph) || MemImgBytesPerPixel(*blendGraph->store) != 1 ||
            blendGraph->width < source->width || blendGraph->height < source->height)
            return true;
    }
    return false;
}

// The clip rectangle kept inside the destination, in 64 bits so that
// positions near the int range cannot wrap.
struct Clip {
    int64_t x1, y1, x2, y2;
};

Clip DestinationClip(const MEMIMG *dest)
{
    const RECT &c = MemImgDrawState.clipRect;
    return {std::max<int64_t>(c.left, 0), std::max<int64_t>(c.top, 0), std::min<int64_t>(c.right, dest->width),
            std::min<int64_t>(c.bottom, dest->height)};
}

// Fills in what every loop reads besides the pixel addresses: the key, the
// tables, the bright rows and, for a palette source, the blit's own copy of
// the used palette entries.
void PrepareJob(BlitJob &job, const MEMIMGSTORE &ss, SrcKind kind, uint8_t *paletteWork)
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    job.key = ss.transparentColor;
    // The key in the pixel's own width: an index byte or a 16-bit colour.
    job.keyLow = ss.paletteFlag ? job.key & 0xFF : ss.colorType == MEMIMG_COLOR_16 ? job.key & 0xFFFF : job.key;
    job.graphTable = state.blendGraphTable;
    job.param = std::clamp(state.blendParam, 0, 255);
    job.diffRow = MemImgBlendTables.diff[job.param];
    job.plane = MemImgBlendTables.blend6[job.param / 4];
    job.vector = WindowState.mmxUsable != 0;
    for (int c = 0; c < 3; ++c) job.brightRow[c] = MemImgBlendTables.mul[state.brightColor >> (8 * c) & 0xFF];
    if (kind == SrcKind::Palette) {
        const int entries = std::clamp(ss.paletteEntriesUsed, 0, 256);
        MemCopy(paletteWork, ss.palette, size_t(entries) * (ss.colorType == MEMIMG_COLOR_32 ? 4 : 2));
        job.palette = paletteWork;
    }
}

SrcKind KindOf(const MEMIMGSTORE &ss)
{
    return ss.paletteFlag ? SrcKind::Palette : ss.alphaFlag ? SrcKind::Alpha : SrcKind::Direct;
}

void RunJob(const BlitJob &job, const MEMIMGSTORE &ss, SrcKind kind, bool graph, Loop loop)
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    // Mode 1 at full strength is mode 0 bit for bit; at 0 it draws nothing.
    const int p = state.blendParam;
    if (state.blendMode == 1 && p == 0) return;
    const Mode mode = state.blendMode == 0 || p == 255 ? Mode::Replace : p == 128 ? Mode::BlendHalf : Mode::Blend;
    const bool bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
    const int index =
        (((((int(mode) * 2 + ss.colorType) * SRC_KINDS + int(kind)) * 2 + graph) * 2 + bright) * LOOPS) + int(loop);
    VARIANTS[size_t(index)](job);
}

// One axis of the scaled blit: the destination span normalised, its
// direction, and where sampling starts after the clipped-off margin.
struct Axis {
    int64_t low, high;   // normalised destination span, high exclusive
    int dir;             // +1, or -1 when mirrored
    int64_t extent() const { return high - low; }
};

Axis Normalise(int a, int b)
{
    return a <= b ? Axis{a, b, 1} : Axis{b, a, -1};
}

} // namespace

void MemImageBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph)
{
    if (Refuses(dest, source, blendGraph)) return;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (!ss.transparentEnable) transparent = 0;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max<int64_t>(x, clip.x1), y1 = std::max<int64_t>(y, clip.y1);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, clip.x2);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;
    const int w = int(x2 - x1), h = int(y2 - y1);
    const int sx = int(x1 - x), sy = int(y1 - y);

    const bool wholeSource = w == source->width && h == source->height && source->width == ss.width &&
                             source->height == ss.height && source->pixels == ss.pixels;
    const Loop loop = !transparent ? Loop::Opaque
                      : (ss.runTableValid && ss.runTable != nullptr && wholeSource) ? Loop::Runs
                                                                                    : Loop::Key;
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);

    BlitJob job = {};
    job.dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    job.src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(sy) * ss.pitch + ptrdiff_t(sx) * sb;
    job.dstPitch = ds.pitch;
    job.srcPitch = ss.pitch;
    job.width = w;
    job.height = h;
    if (blendGraph != nullptr) {
        job.graphPitch = blendGraph->store->pitch;
        job.graph = static_cast<const uint8_t *>(blendGraph->pixels) + ptrdiff_t(sy) * job.graphPitch + sx;
    }
    if (loop == Loop::Runs) {
        job.runs = ss.runTable;
        job.runsEnd = ss.runTable + (int64_t(ss.width) + 5) * ss.height;
    }
    PrepareJob(job, ss, kind, MemImgDrawState.paletteWork);
    RunJob(job, ss, kind, blendGraph != nullptr, loop);
}

void MemImageBlitScaled(MEMIMG *dest, const MEMIMG *source, const RECT *rect, int transparent,
                        const MEMIMG *blendGraph)
{
    if (rect == nullptr || !IsDrawable(source)) return;
    const Axis ax = Normalise(rect->left, rect->right), ay = Normalise(rect->top, rect->bottom);
    if (ax.extent() == 0 || ay.extent() == 0) return;
    const MEMIMGSTORE &ss = *source->store;
    if (!ss.transparentEnable) transparent = 0;
    // The own size unmirrored is the unscaled blit, run walk included.
    if (ax.extent() == source->width && ay.extent() == source->height && ax.dir > 0 && ay.dir > 0) {
        MemImageBlit(dest, source, int(ax.low), int(ay.low), transparent, blendGraph);
        return;
    }
    if (Refuses(dest, source, blendGraph)) return;
    // The 16.16 steps hold extents below 65,536; a source of that size could
    // be stepped past its last column and, more than 65,536 times the
    // extent, give a step of 0 to divide by.
    if (ax.extent() >= 65536 || ay.extent() >= 65536 || source->width >= 65536 || source->height >= 65536) return;
    const uint32_t xstep = uint32_t(ax.extent() * 65536) / uint32_t(source->width);
    const uint32_t ystep = uint32_t(ay.extent() * 65536) / uint32_t(source->height);
    if (xstep == 0 || ystep == 0) return;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max(ax.low, clip.x1), y1 = std::max(ay.low, clip.y1);
    const int64_t x2 = std::min(ax.high, clip.x2), y2 = std::min(ay.high, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;

    // Sampling starts where the clipped-off margin ends: the closed form
    // column floor(i * 65536 / step) of destination column i, counted from
    // the unclipped edge, with the error term that steps on from there.
    const int64_t ox = (x1 - ax.low) * 65536, oy = (y1 - ay.low) * 65536;
    const int sx0 = int(ox / xstep), sy0 = int(oy / ystep);
    const MEMIMGSTORE &ds = *dest->store;
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);
    const int column = ax.dir > 0 ? sx0 : source->width - 1 - sx0;
    const int row = ay.dir > 0 ? sy0 : source->height - 1 - sy0;

    BlitJob job = {};
    job.dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    job.src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(row) * ss.pitch + ptrdiff_t(column) * sb;
    job.dstPitch = ds.pitch;
    job.srcPitch = ay.dir * ptrdiff_t(ss.pitch);
    job.width = int(x2 - x1);
    job.height = int(y2 - y1);
    job.xstep = xstep;
    job.ystep = ystep;
    job.ex0 = xstep - ox % xstep;
    job.ey0 = ystep - oy % ystep;
    job.xdir = ax.dir;
    if (blendGraph != nullptr) {
        // Read at the supplying source pixel, so mirrored with it.
        job.graphPitch = ay.dir * ptrdiff_t(blendGraph->store->pitch);
        job.graph = static_cast<const uint8_t *>(blendGraph->pixels) +
                    ptrdiff_t(row) * blendGraph->store->pitch + column;
    }
    PrepareJob(job, ss, kind, MemImgDrawState.paletteWorkScaled);
    RunJob(job, ss, kind, blendGraph != nullptr, transparent ? Loop::ScaledKey : Loop::ScaledOpaque);
}

void MemImageBlitRect(MEMIMG *dest, const MEMIMG *source, int x1, int y1, int x2, int y2, int transparent,
                      const MEMIMG *blendGraph)
{
    const RECT rect = {x1, y1, x2, y2};
    MemImageBlitScaled(dest, source, &rect, transparent, blendGraph);
}

void MemImageBlitFlipped(MEMIMG *dest, const MEMIMG *source, int flipX, int flipY, int x, int y, int transparent,
                         const MEMIMG *blendGraph)
{
    if (!IsDrawable(source)) return;
    // The far corners in 64 bits, kept in the int range so that a position
    // near its end cannot wrap round to the other side.
    auto farEdge = [](int at, int size) {
        return int(std::clamp<int64_t>(int64_t(at) + size, INT_MIN, INT_MAX));
    };
    const int xe = farEdge(x, source->width), ye = farEdge(y, source->height);
    const RECT rect = {flipX ? xe : x, flipY ? ye : y, flipX ? x : xe, flipY ? y : ye};
    MemImageBlitScaled(dest, source, &rect, transparent, blendGraph);
}

} // namespace Quarn
