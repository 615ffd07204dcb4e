// The blend modes' rules of the memory-image blits, scalar beside vector:
// the pixel formats and source kinds the loops read, the job every loop
// reads, and for each mode its operation on one pixel (the opaque and the
// translucent formula, and the shortcuts its results allow) followed by its
// body, the same formulas on four 32-bit pixels in SSE2 registers, bit for
// bit. Last, which operation a pixel takes when the blend graph and the
// bright colour are read from the job (TonedOperation).
//
// Included by QnMemImgDrawFunction3.cpp alone, whose loop table
// instantiates every rule; the spans and rows of QnMemImgDrawBlitSpans.h
// run the bodies. Everything here is that source's own, in its unnamed
// namespace.
#pragma once

#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawBlend.h"
#include "Software/QnMemImgDrawGuarded.h"
#include "Software/QnMemImgDrawPacked.h"
#include "Software/QnMemImgDrawPackedForms.h"
#include "Software/QnMemImgDrawRowBlock.h"
#include "Software/QnMemImgDrawVector.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

namespace Quarn {

// The groups of modes 2, 3 and 4 in their SSE2 form, for the spans of the
// scaled loops and the run walks.
namespace Sse2 {
namespace {
namespace Packed {
using V = PackedV;
#include "Software/QnMemImgDrawPackedGroups.h"
} // namespace Packed
// And the weighted steps of modes 0, 1, 10 and 11.
namespace Blend {
using V = VectorOps;
#include "Software/QnMemImgDrawBlendGroups.h"
} // namespace Blend
} // namespace
} // namespace Sse2

namespace {

// The SSE2 rows and spans below are written with the shared register
// operations.
using Sse2::VectorOps;

enum class SrcKind { Direct, Alpha, Palette };
// The unscaled blit's three loops, then the scaled blit's two.
enum class Loop { Runs, Key, Opaque, ScaledKey, ScaledOpaque };

constexpr int SRC_KINDS = 3;
constexpr int LOOPS = 5;
constexpr bool IsScaled(Loop L) { return L == Loop::ScaledKey || L == Loop::ScaledOpaque; }
constexpr bool IsKeyed(Loop L) { return L == Loop::Key || L == Loop::ScaledKey; }
// The loop that draws what a colour-key loop draws without the test.
constexpr Loop OpaqueTwin(Loop L) { return L == Loop::Key ? Loop::Opaque : L == Loop::ScaledKey ? Loop::ScaledOpaque : L; }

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
    // The parameter p, its row of the difference table, its plane
    // of the 6-bit table.
    int param;
    const int32_t *diffRow;
    const uint8_t (*plane)[64];
    uint32_t keyLow;
    bool vector;                    // the MMX flag: vector forms of the loops that have them
    bool keyed;                     // the colour-key or scaled colour-key loop, not its opaque twin
    bool bright;                    // a bright colour other than white applies
    uint32_t brightColor;
};

// ---- Pixel formats ----------------------------------------------------------------
// A colour is carried as its channels, blue first: bytes 0-2 of a 32-bit
// pixel, or the 5-, 6- and 5-bit fields of an R5G6B5 pixel.

struct Format32 {
    static constexpr int BYTES = 4;
    static constexpr int BITS[3] = {8, 8, 8};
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
    static constexpr int BITS[3] = {5, 6, 5};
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

// Modes 2 and 3 at p = 255 have fast loops of their own (AddFast,
// SubFast) where no blend graph, bright colour or alpha takes part.
enum class Mode { Replace, Blend, BlendHalf, Add, AddFast, Sub, SubFast, Multiply, Invert, MultiplyFade };
constexpr int MODES = 10;

constexpr bool IsBlendMode(Mode M) { return M == Mode::Blend || M == Mode::BlendHalf; }

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct Operation;

// ---- Vector bodies ----------------------------------------------------------------------
// The 32-bit operations four pixels at a time in SSE2 registers, taken when
// the MMX flag is set; each gives the scalar result bit for bit. A body
// works on four source and destination pixels with their alphas; the spans
// (QnMemImgDrawBlitSpans.h) load, store and test the key around it. The
// bodies are the groups the vector rows of every form are built from
// (QnMemImgDrawBlendGroups.h, QnMemImgDrawPackedGroups.h) in their SSE2
// form; each mode below names its own (BodyFor).

// Which formula the pixels of a span take: all the opaque one (no alpha),
// all the translucent one, or by alpha as the colour-key loops do (0 left,
// 255 opaque, others translucent).
enum class Rule { Opaque, Translucent, Keyed };

// The weighted steps towards target T: modes 1, 10 and 11 by the rule's
// weight of p; mode 0 (Replace) by a / 256, which is the translucent
// weight with p = 256, its colour-key rule copying a = 255 whole. A body
// under the colour-key rule names the body its a = 255 pixels take alone
// (OpaqueForm, void where none is cheaper): a span hands it the groups of
// four such pixels, the inside of a sprite.
template <BlendTarget T, Rule R, bool Replace> struct StepBody {
    static constexpr bool SKIPS_CLEAR = R == Rule::Keyed;
    static constexpr bool COPIES_OPAQUE = Replace && R == Rule::Keyed;
    using OpaqueForm = std::conditional_t<!Replace && R == Rule::Keyed, StepBody<T, Rule::Opaque, false>, void>;
    static constexpr BlendRule RULE = Replace || R == Rule::Translucent ? BlendRule::Translucent
                                      : R == Rule::Keyed                ? BlendRule::Keyed
                                                                        : BlendRule::Opaque;
    using State = Sse2::Blend::Consts;
    static State Prepare(const BlitJob &job)
    {
        RowBlock b = {};
        b.key = job.key;
        b.param = Replace ? 256 : job.param;
        return State(b);
    }
    static VectorOps::Reg Apply(VectorOps::Reg s, VectorOps::Reg d, VectorOps::Reg, VectorOps::Reg opaque, const State &k)
    {
        const VectorOps::Reg out = Sse2::Blend::Step<T, RULE>(s, d, k);
        return COPIES_OPAQUE ? VectorOps::Select(opaque, s, out) : out;
    }
};

// Modes 2, 3 and 4 (the scaled loops: the unscaled ones take the rows of
// QnMemImgDrawPacked.h): the groups of QnMemImgDrawPackedGroups.h, the
// same code as those rows'.
template <PackedOp O, Rule R> struct PackedGroupBody {
    static constexpr bool SKIPS_CLEAR = R == Rule::Keyed;
    static constexpr bool COPIES_OPAQUE = false;
    using OpaqueForm = void;
    static constexpr PackedRule RULE = R == Rule::Opaque        ? PackedRule::Opaque
                                       : R == Rule::Translucent ? PackedRule::Translucent
                                                                : PackedRule::Keyed;
    struct State {
        Sse2::Packed::Consts k;
        bool full;
    };
    static State Prepare(const BlitJob &job)
    {
        RowBlock b = {};
        b.key = job.key;
        b.param = job.param;
        return {Sse2::Packed::Consts(b), job.param == 255};
    }
    static VectorOps::Reg Apply(VectorOps::Reg s, VectorOps::Reg d, VectorOps::Reg, VectorOps::Reg, const State &state)
    {
        VectorOps::Reg left;
        const VectorOps::Reg out = Sse2::Packed::Group<O, RULE>(s, d, left, state.k, state.full);
        return RULE == PackedRule::Keyed ? VectorOps::Select(left, d, out) : out;
    }
};

// The body of a mode and rule, where one exists: each mode's section below
// gives its own.
template <Mode M, Rule R> struct BodyFor {
    static constexpr bool AVAILABLE = false;
    using Type = void;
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

// The weighted step W(w, k) of every channel towards its target t: d +
// floor((t - d) w / 2^Shift), computed as d (2^Shift - w) + t w, which is
// never negative and stays below 2^32 for every weight (at most 255^3 with
// Shift 24).
template <class F, int Shift> typename F::Pixel StepTo(typename F::Pixel d, const int t[3], uint32_t weight)
{
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = int((uint32_t(F::Channel(d, i)) * ((1u << Shift) - weight) + uint32_t(t[i]) * weight) >> Shift);
    return F::Compose(d, c);
}

// The difference-table step towards the targets: d + trunc(p (t - d) / 255).
template <class F> typename F::Pixel DiffStepTo(typename F::Pixel d, const int t[3], const BlitJob &job)
{
    int c[3];
    for (int i = 0; i < 3; ++i) {
        const int dv = F::Channel(d, i);
        c[i] = dv + job.diffRow[t[i] - dv + 255];
    }
    return F::Compose(d, c);
}

template <class F, bool Bright> void SourceChannels(typename F::Pixel s, int t[3], const BlitJob &job)
{
    for (int i = 0; i < 3; ++i) t[i] = SourceChannel<F, Bright>(s, i, job);
}

template <class F, bool Bright, int Shift>
typename F::Pixel Step(typename F::Pixel d, typename F::Pixel s, int weight, const BlitJob &job)
{
    int t[3];
    SourceChannels<F, Bright>(s, t, job);
    return StepTo<F, Shift>(d, t, uint32_t(weight));
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L> struct Operation<F, K, Graph, Bright, L, Mode::Replace> {
    using Src = Source<F, K>;
    static constexpr bool SHORT_FORMS = false;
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

// The body: R3 (and the colour-key rule's a = 255 copied whole); the opaque
// pixels are copied, which the rows do without a body.
template <Rule R> struct BodyFor<Mode::Replace, R> {
    static constexpr bool AVAILABLE = R != Rule::Opaque;
    using Type = StepBody<BlendTarget::Source, R, true>;
};

// ---- Mode 1: alpha blend ---------------------------------------------------------------
// Every channel steps from d towards s' by p / 255 in one of four forms,
// each rounding its own way: the weighted step W(w, k) = d + floor((s' - d)
// w / 2^k) with p the first factor of w; the difference-table step d +
// trunc(p (s' - d) / 255); the 6-bit table; the half sum. Which form a
// pixel takes depends on the loop, and the loops keep their own forms.

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct BlendOperation {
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
            int t[3];
            SourceChannels<F, Bright>(s, t, job);
            F::Store(dst, DiffStepTo<F>(d, t, job));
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

template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::Blend> : BlendOperation<F, K, Graph, Bright, L, Mode::Blend> {};
template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::BlendHalf> : BlendOperation<F, K, Graph, Bright, L, Mode::BlendHalf> {};

// The body: the weighted step towards the source, W(p, 8) opaque and
// W(p a, 16) translucent, as the 32-bit formulas above.
template <Mode M, Rule R>
    requires(IsBlendMode(M))
struct BodyFor<M, R> {
    static constexpr bool AVAILABLE = true;
    using Type = StepBody<BlendTarget::Source, R, false>;
};

// What the modes from 2 on share: no shortcut of mode 0 or mode 1 applies,
// and the colour key is compared in all its bits.
struct PlainOperation {
    static constexpr bool SHORT_FORMS = false;
    static constexpr bool KEY_LOW_BITS = false;
    static constexpr bool DESTINATION_FREE = false;
    static constexpr bool COPIES_ROWS = false;
    static constexpr bool OPAQUE_LOOP_COPIES_ALPHA = false;
};

// ---- Modes 2 and 3: add and subtract ----------------------------------------------------
// The source is first scaled to an amount u per channel, then added to or
// subtracted from the destination as one packed word by the guarded sum or
// difference (QnMemImgDrawGuarded.h); only the byte-wise vector forms of
// the 32-bit fast loops are exact, and they also work on byte 3.

// Two 16-bit pixels in one word, the left one in the low half. The right
// pixel's blue lowest bit guards the left pixel's red, and the right red's
// carry or borrow leaves bit 31.
inline uint32_t AddPair16(uint32_t s, uint32_t d)
{
    const uint32_t x = s & 0xF7DEF7DFu, y = d & 0xF7DEF7DFu;
    const uint32_t z = x + y;
    const uint32_t t = z < x ? 1u : 0u;
    const uint32_t h = z & 0x08210820u;
    return z | (h - ((h >> 5) | (t << 27)));
}

inline uint32_t SubPair16(uint32_t s, uint32_t d)
{
    const uint32_t x = d | 0x08210820u, y = s & 0xF7DEF7DFu;
    const uint32_t z = x - y;
    const uint32_t h = z & 0x08210820u;
    return z & ((h - (h >> 5)) | (x < y ? 0u : 0xF8000000u));
}

// Byte-wise saturating forms of all four bytes of a 32-bit pixel.
inline uint32_t AddBytes(uint32_t s, uint32_t d)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(int(s)), _mm_cvtsi32_si128(int(d)))));
}

inline uint32_t SubBytes(uint32_t s, uint32_t d)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_subs_epu8(_mm_cvtsi32_si128(int(d)), _mm_cvtsi32_si128(int(s)))));
}

// The amount u of every channel, packed like a pixel of the format (byte 3
// 0). 32-bit: p is one factor of a single product, except without graph
// and alpha, where row p of the i*j/255 table scales. 16-bit: p always
// scales last through that row, after g and a have scaled the field; the
// alpha comes before the bright step when no graph is given.
template <class F, bool Graph, bool Bright, bool Translucent>
uint32_t Amount(typename F::Pixel s, int g, int a, const BlitJob &job)
{
    const int32_t *byP = MemImgBlendTables.mul[job.param];
    const uint32_t p = uint32_t(job.param);
    int u[3];
    for (int c = 0; c < 3; ++c) {
        const int v = F::Channel(s, c);
        auto bright = [&](int x) { return Bright ? job.brightRow[c][x] : x; };
        if constexpr (!Graph && !Translucent) {
            u[c] = byP[bright(v)];
        } else if constexpr (F::BYTES == 4) {
            const uint32_t b = uint32_t(bright(v));
            if constexpr (!Graph) u[c] = int(uint32_t(a) * b * p >> 16);
            else if constexpr (!Translucent) u[c] = int(uint32_t(g) * b * p >> 16);
            else u[c] = int(uint32_t(a) * b * uint32_t(g) * p >> 24);
        } else {
            if constexpr (!Graph) u[c] = byP[bright(v * a >> 8)];
            else if constexpr (!Translucent) u[c] = byP[g * bright(v) >> 8];
            else u[c] = byP[g * bright(v) * a >> 16];
        }
    }
    return F::Compose(0, u);
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, bool Subtract, bool Fast>
struct PackedOperation : PlainOperation {
    using Src = Source<F, K>;
    // The fast loops' form at p = 255: the source pixel itself. With the MMX
    // flag 32-bit pixels saturate byte by byte; otherwise the guarded forms,
    // the addition without its low-bit term.
    static uint32_t FastPixel(uint32_t s, uint32_t d, const BlitJob &job)
    {
        if constexpr (F::BYTES == 4)
            if (job.vector) return Subtract ? SubBytes(s, d) : AddBytes(s, d);
        return Subtract ? GuardedSub<F::BYTES>(s, d) : GuardedAdd<F::BYTES, false>(s, d);
    }
    static void Apply(uint8_t *dst, uint32_t u)
    {
        const uint32_t d = F::Load(dst);
        F::Store(dst, Subtract ? GuardedSub<F::BYTES>(u, d) : GuardedAdd<F::BYTES>(u, d));
    }
    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job);
        if constexpr (Fast)
            F::Store(dst, FastPixel(s, F::Load(dst), job));
        else
            Apply(dst, Amount<F, Graph, Bright, false>(s, g, 255, job));
    }
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        Apply(dst, Amount<F, Graph, Bright, true>(Src::Colour(src, job), g, a, job));
    }
};

template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::Add> : PackedOperation<F, K, Graph, Bright, L, false, false> {};
template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::AddFast> : PackedOperation<F, K, Graph, Bright, L, false, true> {};
template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::Sub> : PackedOperation<F, K, Graph, Bright, L, true, false> {};
template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::SubFast> : PackedOperation<F, K, Graph, Bright, L, true, true> {};

// The bodies: the amount and the guarded sum or difference on four pixels.
template <Rule R> struct BodyFor<Mode::Add, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Add, R>;
};
template <Rule R> struct BodyFor<Mode::Sub, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Sub, R>;
};

// ---- Mode 4: multiply ------------------------------------------------------------------
// d = s' d (with g and a as further factors) over 2^bits of the channel,
// and over 2^8 more for each factor. The parameter is never read.

template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::Multiply> : PlainOperation {
    using Src = Source<F, K>;
    static void Scale(uint8_t *dst, typename F::Pixel s, uint32_t weight, int extraShift, const BlitJob &job)
    {
        const typename F::Pixel d = F::Load(dst);
        int c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = int(uint32_t(SourceChannel<F, Bright>(s, i, job)) * weight * uint32_t(F::Channel(d, i)) >>
                       (F::BITS[i] + extraShift));
        F::Store(dst, F::Compose(d, c));
    }
    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        Scale(dst, Src::Colour(src, job), Graph ? uint32_t(g) : 1u, Graph ? 8 : 0, job);
    }
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        Scale(dst, Src::Colour(src, job), Graph ? uint32_t(g * a) : uint32_t(a), Graph ? 16 : 8, job);
    }
};

// The body: the products on four pixels, byte 3 kept.
template <Rule R> struct BodyFor<Mode::Multiply, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Multiply, R>;
};

// ---- Modes 10 and 11: steps towards a target -------------------------------------------
// Both move every channel from d towards a target by p (with g and a as
// further weights) in the forms of the alpha blend, without its special
// parameters and short loops: mode 10 towards the inverted source, to which
// the bright colour then applies; mode 11 towards the mode-4 product.

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, bool Inverted> struct TowardOperation : PlainOperation {
    using Src = Source<F, K>;
    static void Targets(typename F::Pixel s, typename F::Pixel d, int t[3], const BlitJob &job)
    {
        for (int i = 0; i < 3; ++i) {
            if constexpr (Inverted) {
                const int v = ((1 << F::BITS[i]) - 1) - F::Channel(s, i);
                t[i] = Bright ? job.brightRow[i][v] : v;
            } else {
                t[i] = SourceChannel<F, Bright>(s, i, job) * F::Channel(d, i) >> F::BITS[i];
            }
        }
    }
    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        const typename F::Pixel d = F::Load(dst);
        int t[3];
        Targets(Src::Colour(src, job), d, t, job);
        if constexpr (Graph)
            F::Store(dst, StepTo<F, 16>(d, t, uint32_t(job.param * g)));
        else if constexpr (F::BYTES == 4)
            F::Store(dst, StepTo<F, 8>(d, t, uint32_t(job.param)));
        else
            F::Store(dst, DiffStepTo<F>(d, t, job));
    }
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        const typename F::Pixel s = Src::Colour(src, job), d = F::Load(dst);
        int t[3];
        Targets(s, d, t, job);
        if constexpr (Graph) {
            F::Store(dst, StepTo<F, 24>(d, t, uint32_t(job.param) * uint32_t(g) * uint32_t(a)));
        } else {
            typename F::Pixel v = StepTo<F, 16>(d, t, uint32_t(job.param * a));
            if constexpr (!Inverted && F::BYTES == 2 && !Bright) {
                // Mode 11's 16-bit green keeps five more fraction bits of
                // the product: (s d) / 2 against 32 d.
                const int64_t dg = F::Channel(d, 1), y = int64_t(F::Channel(s, 1)) * dg >> 1;
                const int64_t gn = ((dg << 21) + (y - 32 * dg) * job.param * a) >> 21;
                v = (v & ~0x07E0u) | uint32_t(gn) << 5;
            }
            F::Store(dst, v);
        }
    }
};

template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::Invert> : TowardOperation<F, K, Graph, Bright, L, true> {};
template <class F, SrcKind K, bool Graph, bool Bright, Loop L>
struct Operation<F, K, Graph, Bright, L, Mode::MultiplyFade> : TowardOperation<F, K, Graph, Bright, L, false> {};

// The body: mode 1's weighted step towards the inverted source or the
// product.
template <Mode M, Rule R>
    requires(M == Mode::Invert || M == Mode::MultiplyFade)
struct BodyFor<M, R> {
    static constexpr bool AVAILABLE = true;
    using Type = StepBody<M == Mode::Invert ? BlendTarget::Inverted : BlendTarget::Product, R, false>;
};

// ---- Blend graph and bright read from the job ------------------------------------------
// A loop with a blend graph or a bright colour is made once, and each
// pixel takes the operation of the blit's own pair from the job: three
// instantiations of every loop became one, at the price of a predictable
// branch per pixel on paths that are rare in a game. Every flag the loops
// read is the same for the three pairs (none of them has a short form or
// copies rows), so the loop decides as the pair's own instantiation would.
// The one vector form among them, the 16-bit spans with a bright colour
// alone, is chosen by the path of a blit without blend graph.
//
// A palette source's loop and the scaled loops of modes other than 0 draw
// the blits with neither too, where that pair has no loop of its own
// (PlainInToned): their pixels then take the plain operation, their path
// that of the plain variant.
//
// With a blend graph the operation with the bright colour serves both
// pairs: white's bright rows are the identity, and with a blend graph no
// operation takes a form of its own for an unlit source.
// The loops whose toned variant also draws the blits with neither blend
// graph nor bright colour (where the plain variant's mode and flags are the
// toned ones): a palette source's, and the scaled loops of every mode but
// 0, rare draws whose vector spans the toned loop reaches as well.
constexpr bool PlainInToned(SrcKind K, Loop L, Mode M)
{
    return K == SrcKind::Palette || (IsScaled(L) && M != Mode::Replace);
}


template <class F, SrcKind K, Loop L, Mode M> struct TonedOperation : Operation<F, K, true, true, L, M> {
    template <bool Graph, bool Bright> using Op = Operation<F, K, Graph, Bright, L, M>;
    static constexpr bool PLAIN = PlainInToned(K, L, M);
    static void Opaque(uint8_t *dst, const uint8_t *src, int g, const BlitJob &job)
    {
        if (PLAIN && job.graph == nullptr && !job.bright)
            Op<false, false>::Opaque(dst, src, g, job);
        else if (job.graph == nullptr)
            Op<false, true>::Opaque(dst, src, g, job);
        else
            Op<true, true>::Opaque(dst, src, g, job);
    }
    static void Translucent(uint8_t *dst, const uint8_t *src, int g, int a, const BlitJob &job)
    {
        if (PLAIN && job.graph == nullptr && !job.bright)
            Op<false, false>::Translucent(dst, src, g, a, job);
        else if (job.graph == nullptr)
            Op<false, true>::Translucent(dst, src, g, a, job);
        else
            Op<true, true>::Translucent(dst, src, g, a, job);
    }
};

// The operation a loop instantiation calls: Toned, the pair from the job
// (instantiated with Graph and Bright both set).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned>
using OperationOf = std::conditional_t<Toned, TonedOperation<F, K, L, M>, Operation<F, K, Graph, Bright, L, M>>;

} // namespace
} // namespace Quarn
