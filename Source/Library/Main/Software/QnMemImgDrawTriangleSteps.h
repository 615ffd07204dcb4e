// The pixel steps of the software triangle (QnMemImgDrawFunction3Triangle.cpp):
// what one covered destination pixel becomes, for every destination depth,
// source kind (direct, direct with alpha, palette, flat colour), blend mode
// and switch (blend image, bright colour, transparent flag). Written once as
// one template; the triangle's frame picks one instantiation per call from a
// table, so a pixel loop tests nothing but the texel range, the
// transparency gate and the arithmetic of its own combination. Any other
// loop that maps texels the same way (the rotated blit) instantiates the same
// steps.
#pragma once

#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawGuarded.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quarn {

namespace TriangleSteps {

enum class Kind { Direct, Alpha, Palette, Flat };
// Blend modes 0, 1, 2, 3, 4, 10 and 11, in that order.
enum class Mode { Replace, Blend, Add, Sub, Multiply, Invert, Fade };
constexpr int KINDS = 4;
constexpr int MODES = 7;

// Everything a step reads, resolved once per call.
struct StepJob {
    const uint8_t *graphTable;      // blend-image byte -> weight g
    const int32_t *paramRow;        // M[p]
    const int32_t *diffRow;         // Dp, at its entry 0
    const int32_t *brightRow[3];    // M[k] of blue, green, red
    const uint8_t *palette;
    uint32_t key;                   // transparent colour or index
    uint32_t flat;                  // the flat colour after the bright colour
    int32_t param;
    bool bright;                    // a textured step's bright colour applies
    bool trans;                     // a textured step's transparent flag is set
};

inline uint32_t Load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- Destination formats ---------------------------------------------------------
// Channels blue, green, red; a pixel is carried in a uint32_t.

struct Format32 {
    static constexpr int BYTES = 4;
    static constexpr int SHIFT[3] = {0, 8, 16};
    static constexpr int WIDTH[3] = {8, 8, 8};
    static constexpr uint32_t KEEP = 0xFF000000u;   // what the channel formulas leave of D
    static uint32_t Load(const uint8_t *p) { return Load32(p); }
    static void Store(uint8_t *p, uint32_t v) { Store32(p, v); }
    static uint32_t Entry(const uint8_t *palette, uint32_t i) { return Load32(palette + i * 4); }
    // A texel with alpha: the colour word (whole, byte 3 included) and its alpha.
    static uint32_t AlphaColour(uint32_t w) { return w; }
    static int AlphaOf(uint32_t w) { return int(w >> 24); }
};

struct Format16 {
    static constexpr int BYTES = 2;
    static constexpr int SHIFT[3] = {0, 5, 11};
    static constexpr int WIDTH[3] = {5, 6, 5};
    static constexpr uint32_t KEEP = 0;
    static uint32_t Load(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
    static void Store(uint8_t *p, uint32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static uint32_t Entry(const uint8_t *palette, uint32_t i) { return Load(palette + i * 2); }
    static uint32_t AlphaColour(uint32_t w) { return w & 0xFFFFu; }
    static int AlphaOf(uint32_t w) { return int(w >> 16 & 0xFF); }
};

template <class F> inline int Channel(uint32_t v, int c) { return int(v >> F::SHIFT[c]) & ((1 << F::WIDTH[c]) - 1); }

// ---- The steps ---------------------------------------------------------------------

// Modes 0, 1, 2 and 3 leave a texel of alpha 0 under the transparent flag;
// on 16-bit images mode 10 does too.
template <class F> constexpr bool SkipsZeroAlpha(Mode m)
{
    return m == Mode::Replace || m == Mode::Blend || m == Mode::Add || m == Mode::Sub ||
           (m == Mode::Invert && F::BYTES == 2);
}

// TransFromJob: the transparent flag is read from the job instead (the
// rare steps, which one instantiation serves for both).
template <class F, Kind K, Mode M, bool Graph, bool Bright, bool Trans, bool TransFromJob = false> struct Step {
    // A flat colour has had the bright colour applied already and ignores
    // the blend image and the transparent flag.
    static constexpr bool GRAPH = Graph && K != Kind::Flat;
    static constexpr bool BRIGHT = Bright && K != Kind::Flat;
    static constexpr bool TRANS = Trans && K != Kind::Flat;
    static bool Transparent(const StepJob &j) { return TransFromJob ? j.trans : TRANS; }
    static constexpr bool IS16 = F::BYTES == 2;
    static constexpr int TEXEL_BYTES = K == Kind::Palette ? 1 : K == Kind::Alpha ? 4 : F::BYTES;
    static constexpr bool TEXTURED = K != Kind::Flat;

    static int Bright_(int v, int c, const StepJob &j) { return BRIGHT ? j.brightRow[c][v] : v; }

    // The new pixel for the texel colour s, the alpha weight (UseAlpha) a
    // and the blend weight g.
    template <bool UseAlpha> static uint32_t Apply(uint32_t d, uint32_t s, uint32_t a, uint32_t g, const StepJob &j)
    {
        constexpr int FACTORS = int(GRAPH) + int(UseAlpha);
        constexpr int SH = 8 * FACTORS;
        const uint32_t f = (GRAPH ? g : 1u) * (UseAlpha ? a : 1u);
        if constexpr (M == Mode::Replace && FACTORS == 0 && !BRIGHT) {
            return s;
        } else if constexpr (M == Mode::Add || M == Mode::Sub) {
            uint32_t t = 0;
            for (int c = 0; c < 3; ++c) {
                const int sc = Channel<F>(s, c);
                int tc;
                if constexpr (IS16) {
                    // The blend image weighs the bright value; without it the
                    // bright row takes the alpha-scaled value.
                    const int y = GRAPH ? int(uint32_t(Bright_(sc, c, j)) * f >> SH) : Bright_(int(uint32_t(sc) * f >> SH), c, j);
                    tc = j.paramRow[y];
                } else {
                    const int x = Bright_(sc, c, j);
                    tc = FACTORS == 0 ? j.paramRow[x] : int(uint64_t(uint32_t(x)) * f * uint32_t(j.param) >> (SH + 8));
                }
                t |= uint32_t(tc) << F::SHIFT[c];
            }
            return M == Mode::Add ? GuardedAdd<F::BYTES>(t, d) : GuardedSub<F::BYTES>(t, d);
        } else if constexpr (!IS16 && ((M == Mode::Replace && FACTORS == 1) ||
                                       ((M == Mode::Blend || M == Mode::Invert) && FACTORS == 0))) {
            // One weight w out of 256: d + floor((x - d) w / 256) is
            // (d (256 - w) + x w) / 256, which blue and red take side by
            // side in one word, green in another.
            uint32_t x = M == Mode::Invert ? s ^ 0x00FFFFFFu : s;
            if constexpr (BRIGHT) {
                x = uint32_t(j.brightRow[0][x & 0xFF]) | uint32_t(j.brightRow[1][x >> 8 & 0xFF]) << 8 |
                    uint32_t(j.brightRow[2][x >> 16 & 0xFF]) << 16;
            }
            const uint32_t w = M == Mode::Replace ? f : uint32_t(j.param), keep = 256 - w;
            const uint32_t rb = ((d & 0x00FF00FFu) * keep + (x & 0x00FF00FFu) * w) >> 8 & 0x00FF00FFu;
            const uint32_t gg = ((d & 0x0000FF00u) * keep + (x & 0x0000FF00u) * w) >> 8 & 0x0000FF00u;
            return (d & F::KEEP) | rb | gg;
        } else {
            // Products of up to four 8-bit factors need more than 32 bits.
            using Wide = std::conditional_t<FACTORS == 2, int64_t, int32_t>;
            uint32_t out = d & F::KEEP;
            for (int c = 0; c < 3; ++c) {
                const int w = F::WIDTH[c];
                const int sc = Channel<F>(s, c), dc = Channel<F>(d, c);
                const int x = Bright_(M == Mode::Invert ? ((1 << w) - 1) - sc : sc, c, j);
                int r;
                if constexpr (M == Mode::Replace) {
                    r = FACTORS == 0 ? x : dc + int((Wide(x - dc) * Wide(f)) >> SH);
                } else if constexpr (M == Mode::Multiply) {
                    r = int(uint64_t(uint32_t(x * dc)) * f >> (w + SH));
                } else {
                    // Modes 1, 10 and 11 step towards x, or towards the product.
                    const int target = M == Mode::Fade ? (x * dc) >> w : x;
                    if (FACTORS == 0) {
                        r = IS16 ? dc + j.diffRow[target - dc] : dc + ((target - dc) * j.param >> 8);
                    } else if (M == Mode::Fade && IS16 && UseAlpha && !GRAPH && !BRIGHT && c == 1) {
                        // Green keeps five more bits of the product here.
                        const int q = (sc * dc) >> 1;
                        r = dc + int((Wide(q - 32 * dc) * Wide(f) * j.param) >> 21);
                    } else {
                        r = dc + int((Wide(target - dc) * Wide(f) * j.param) >> (SH + 8));
                    }
                }
                out |= uint32_t(r) << F::SHIFT[c];
            }
            return out;
        }
    }

    // One pixel: dst the destination pixel, texel the source texel (or
    // palette index), weight the blend-image byte.
    static void Pixel(uint8_t *dst, const uint8_t *texel, const uint8_t *weight, const StepJob &j)
    {
        const uint32_t g = GRAPH ? j.graphTable[*weight] : 0u;
        uint32_t s;
        if constexpr (K == Kind::Flat) {
            s = j.flat;
        } else if constexpr (K == Kind::Palette) {
            const uint32_t i = *texel;
            if (Transparent(j) && i == j.key) return;
            s = F::Entry(j.palette, i);
        } else if constexpr (K == Kind::Alpha) {
            const uint32_t word = Load32(texel);
            const uint32_t a = uint32_t(F::AlphaOf(word));
            s = F::AlphaColour(word);
            if (Transparent(j)) {
                if (a == 0 && SkipsZeroAlpha<F>(M)) return;
                if (a == 255) {
                    F::Store(dst, Apply<false>(F::Load(dst), s, 255, g, j));
                    return;
                }
            }
            F::Store(dst, Apply<true>(F::Load(dst), s, a, g, j));
            return;
        } else {
            s = F::Load(texel);
            if (Transparent(j) && s == j.key) return;
        }
        F::Store(dst, Apply<false>(F::Load(dst), s, 255, g, j));
    }
};

// ---- Span loops ---------------------------------------------------------------------

// What a span loop reads besides the step's own job.
struct SpanFrame {
    const uint8_t *src;
    const uint8_t *blend;
    ptrdiff_t srcPitch, blendPitch;
    uint32_t width, height;   // the source's extent in 14.18; texels at or past it are left
    uint32_t dudx, dvdx;      // texel steps from one pixel to the next
    int clipX1, clipY1, clipX2, clipY2;   // the clip rectangle cut to the destination
    int bytes;                // per destination pixel
    StepJob job;
};

// count pixels from dst on, the first at texel coordinates (u, v) in 14.18.
using SpanFn = void (*)(const SpanFrame &, uint8_t *dst, int count, uint32_t u, uint32_t v);

// The refusals and the choice of span loop, once per call, for a draw of
// source (null: the flat colour) into dest in the current draw state:
// false when the call draws nothing (colour types that differ or that have
// no steps, a destination with a palette or alpha plane, a blend image that
// does not cover the source, an empty clip rectangle, a mode without steps
// or a parameter that draws nothing). Fills fr except the texel steps.
bool PrepareSpans(const MEMIMG *dest, const MEMIMG *source, int transparent, const MEMIMG *blendImage,
                  uint32_t color, SpanFrame *fr, SpanFn *span);

} // namespace TriangleSteps

} // namespace Quarn
