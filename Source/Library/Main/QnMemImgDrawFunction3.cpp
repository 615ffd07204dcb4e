// The software renderer's unscaled memory-image blit. The front end's
// software draws of graphs, glyph images of text and the mask screen's growth
// all end here. The frame refuses, clips, chooses the pixel loop (transparent
// run walk, colour-key test, no test) and the blend mode's operation; every
// decision is taken before the first pixel, by picking one instantiation of
// the loop template from a table indexed by (destination format, source
// kind, blend graph, bright, loop).
//
// Blend mode 0 (replace) is built, and mode 1 at parameter 255, which draws
// exactly as mode 0; the other modes draw nothing yet.

#include "QnMemImg.h"

#include "QnRuntime.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

namespace Quarn {

namespace {

enum class SrcKind { Direct, Alpha, Palette };
enum class Loop { Runs, Key, Opaque };

constexpr int SRC_KINDS = 3;
constexpr int LOOPS = 3;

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
    int c[3];
    for (int i = 0; i < 3; ++i) {
        const int dv = F::Channel(d, i);
        c[i] = (dv * ((1 << Shift) - weight) + SourceChannel<F, Bright>(s, i, job) * weight) >> Shift;
    }
    return F::Compose(d, c);
}

template <class F, SrcKind K, bool Graph, bool Bright> struct Replace {
    using Src = Source<F, K>;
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

// ---- The loops -------------------------------------------------------------------------

template <class F, SrcKind K, bool Graph, bool Bright, Loop L> void BlitLoop(const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = Replace<F, K, Graph, Bright>;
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
        if (L == Loop::Opaque && K != SrcKind::Palette && !Graph && !Bright &&
            Src::BYTES == F::BYTES) {
            // The plain copy: whole rows.
            std::memcpy(dst, src, size_t(job.width) * F::BYTES);
        } else {
            for (int i = 0; i < job.width; ++i) {
                uint8_t *d = dst + i * F::BYTES;
                const uint8_t *s = src + i * Src::BYTES;
                if constexpr (K == SrcKind::Alpha) {
                    const int a = Src::Alpha(s);
                    if constexpr (L == Loop::Key) {
                        if (a == 0) continue;
                        if (a == 255) Op::Opaque(d, s, weight(i), job);
                        else Op::Translucent(d, s, weight(i), a, job);
                    } else if constexpr (!Graph && !Bright) {
                        Op::Opaque(d, s, 0, job);   // copied, the alpha ignored
                    } else {
                        Op::Translucent(d, s, weight(i), a, job);
                    }
                } else {
                    // A key outside the format's range never matches: the
                    // whole raw value is compared.
                    if (L == Loop::Key && Src::Raw(s, job) == job.key) continue;
                    Op::Opaque(d, s, weight(i), job);
                }
            }
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph) graph += job.graphPitch;
    }
}

using BlitFn = void (*)(const BlitJob &);

// Table index: ((((format * 3 + kind) * 2 + graph) * 2 + bright) * 3 + loop).
constexpr int BLIT_VARIANTS = 2 * SRC_KINDS * 2 * 2 * LOOPS;

template <size_t I> constexpr BlitFn VariantAt()
{
    constexpr Loop loop = Loop(I % LOOPS);
    constexpr bool bright = (I / LOOPS) % 2 != 0;
    constexpr bool graph = (I / LOOPS / 2) % 2 != 0;
    constexpr SrcKind kind = SrcKind((I / LOOPS / 4) % SRC_KINDS);
    constexpr bool is32 = I / LOOPS / 4 / SRC_KINDS != 0;
    if constexpr (is32)
        return &BlitLoop<Format32, kind, graph, bright, loop>;
    else
        return &BlitLoop<Format16, kind, graph, bright, loop>;
}

template <size_t... I> constexpr std::array<BlitFn, sizeof...(I)> MakeVariants(std::index_sequence<I...>)
{
    return {VariantAt<I>()...};
}

constexpr std::array<BlitFn, BLIT_VARIANTS> REPLACE_VARIANTS = MakeVariants(std::make_index_sequence<BLIT_VARIANTS>());

bool IsDrawable(const MEMIMG *image)
{
    return image != nullptr && IsMemImgValid(image) && image->width > 0 && image->height > 0 &&
           image->pixels != nullptr && image->store->colorFormat != nullptr;
}

} // namespace

void MemImageBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph)
{
    if (!IsDrawable(dest) || !IsDrawable(source)) return;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (!ss.transparentEnable) transparent = 0;
    if (ss.colorType != ds.colorType || ds.paletteFlag || ds.alphaFlag) return;
    if (ss.colorType != MEMIMG_COLOR_16 && ss.colorType != MEMIMG_COLOR_32) return;

    const MemImgDrawStateRecord &state = MemImgDrawState;
    // Mode 1 at full strength draws as mode 0; the other modes are not built.
    if (!(state.blendMode == 0 || (state.blendMode == 1 && state.blendParam == 255))) return;

    if (blendGraph != nullptr) {
        if (!IsDrawable(blendGraph) || MemImgBytesPerPixel(*blendGraph->store) != 1 ||
            blendGraph->width < source->width || blendGraph->height < source->height)
            return;
    }

    // The clip rectangle, also kept inside the destination; sums in 64 bits
    // so that positions near the int range cannot wrap.
    const int64_t cx1 = std::max<int64_t>(state.clipRect.left, 0);
    const int64_t cy1 = std::max<int64_t>(state.clipRect.top, 0);
    const int64_t cx2 = std::min<int64_t>(state.clipRect.right, dest->width);
    const int64_t cy2 = std::min<int64_t>(state.clipRect.bottom, dest->height);
    const int64_t x1 = std::max<int64_t>(x, cx1), y1 = std::max<int64_t>(y, cy1);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, cx2);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, cy2);
    if (x2 <= x1 || y2 <= y1) return;
    const int w = int(x2 - x1), h = int(y2 - y1);
    const int sx = int(x1 - x), sy = int(y1 - y);

    const bool wholeSource = w == source->width && h == source->height && source->width == ss.width &&
                             source->height == ss.height && source->pixels == ss.pixels;
    const Loop loop = !transparent ? Loop::Opaque
                      : (ss.runTableValid && ss.runTable != nullptr && wholeSource) ? Loop::Runs
                                                                                    : Loop::Key;
    const SrcKind kind = ss.paletteFlag ? SrcKind::Palette : ss.alphaFlag ? SrcKind::Alpha : SrcKind::Direct;
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);

    BlitJob job = {};
    job.dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    job.src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(sy) * ss.pitch + ptrdiff_t(sx) * sb;
    job.dstPitch = ds.pitch;
    job.srcPitch = ss.pitch;
    job.width = w;
    job.height = h;
    job.key = ss.transparentColor;
    job.graphTable = state.blendGraphTable;
    if (blendGraph != nullptr) {
        job.graphPitch = blendGraph->store->pitch;
        job.graph = static_cast<const uint8_t *>(blendGraph->pixels) + ptrdiff_t(sy) * job.graphPitch + sx;
    }
    if (loop == Loop::Runs) {
        job.runs = ss.runTable;
        job.runsEnd = ss.runTable + (int64_t(ss.width) + 5) * ss.height;
    }
    const bool bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
    for (int c = 0; c < 3; ++c) job.brightRow[c] = MemImgBlendTables.mul[state.brightColor >> (8 * c) & 0xFF];
    if (kind == SrcKind::Palette) {
        const int entries = std::clamp(ss.paletteEntriesUsed, 0, 256);
        uint8_t *work = MemImgDrawState.paletteWork;
        MemCopy(work, ss.palette, size_t(entries) * (ss.colorType == MEMIMG_COLOR_32 ? 4 : 2));
        job.palette = work;
    }

    const int index = ((((ss.colorType * SRC_KINDS + int(kind)) * 2 + (blendGraph != nullptr)) * 2 + bright) * LOOPS) +
                      int(loop);
    REPLACE_VARIANTS[size_t(index)](job);
}

} // namespace Quarn
