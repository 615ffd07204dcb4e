// The software renderer's memory-image blits, unscaled and scaled. The front end's
// software draws of graphs, glyph images of text and the mask screen's growth
// all end here. The frame refuses, clips, chooses the pixel loop (transparent
// run walk, colour-key test, no test) and the blend mode's operation; every
// decision is taken before the first pixel, by picking one instantiation of
// the loop template from a table indexed by (destination format, source
// kind, blend graph, bright, loop), and in it the drawing path, chosen in
// one place (ChoosePath) from the variant and the vector flag.
//
// The scaled blit (MemImageBlitScaled and its two thin entries) shares the
// frame's refusals and the operations; its loops step a nearest-pixel
// mapping with one error term per axis.
//
// Mode 0's whole-row vector forms (colour-key rows, own-width scaled rows,
// the run walk) live in QnMemImgDrawFunction3Replace.cpp; the loops below
// hand them whole blocks of rows, and so does the frame itself for the
// plainest draws (direct sources' copies and colour-key cells, own-size
// mirrors), which skip the job and the table.
//
// Blend modes 0 (replace), 1 (alpha blend), 2 (add), 3 (subtract), 4
// (multiply), 10 (blend towards the inverted source) and 11 (multiply faded
// by the parameter) draw; every other mode draws nothing.

#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawBlend.h"
#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawGuarded.h"
#include "Software/QnMemImgDrawPacked.h"
#include "Software/QnMemImgDrawPackedForms.h"
#include "Software/QnMemImgDrawReplace.h"
#include "Software/QnMemImgDrawRowBlock.h"
#include "Software/QnMemImgDrawVector.h"

#include "Base/QnRuntime.h"
#include "System/QnWindow.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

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

// The processor check's MMX flag: the vector forms of the loops, and the
// saturating fast loops of modes 2 and 3 on 32-bit pixels.
inline bool VectorFlag() { return WindowState.mmxUsable == 1; }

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

// ---- Mode 1: alpha blend ---------------------------------------------------------------
// Every channel steps from d towards s' by p / 255 in one of four forms,
// each rounding its own way: the weighted step W(w, k) = d + floor((s' - d)
// w / 2^k) with p the first factor of w; the difference-table step d +
// trunc(p (s' - d) / 255); the 6-bit table; the half sum. Which form a
// pixel takes depends on the loop, and the loops keep their own forms.

constexpr bool IsScaled(Loop L) { return L == Loop::ScaledKey || L == Loop::ScaledOpaque; }
constexpr bool IsKeyed(Loop L) { return L == Loop::Key || L == Loop::ScaledKey; }
// The loop that draws what a colour-key loop draws without the test.
constexpr Loop OpaqueTwin(Loop L) { return L == Loop::Key ? Loop::Opaque : L == Loop::ScaledKey ? Loop::ScaledOpaque : L; }
// The loops whose toned variant also draws the blits with neither blend
// graph nor bright colour (where the plain variant's mode and flags are the
// toned ones): a palette source's, and the scaled loops of every mode but
// 0, rare draws whose vector spans the toned loop reaches as well.
constexpr bool PlainInToned(SrcKind K, Loop L, Mode M)
{
    return K == SrcKind::Palette || (IsScaled(L) && M != Mode::Replace);
}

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

// ---- The loops -------------------------------------------------------------------------
// Unscaled: the transparent-run walk, the colour-key loop and the opaque
// loop. Scaled: the same two tests over a nearest-pixel mapping, stepped by
// an error term per axis. Every loop hands each drawn pixel to the mode's
// operation through Draw, which holds the transparency rule of a source
// pixel once for all loops.

// Draws the source pixel s into count destination pixels from d on: a
// skipped pixel is tested once however many pixels it covers. EitherKey:
// L is a colour-key loop that draws as its opaque twin where the job says
// the blit is not keyed (the operations of the two are the same).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey = false>
inline void Draw(uint8_t *d, int count, const uint8_t *s, int g, const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = OperationOf<F, K, Graph, Bright, L, M, Toned>;
    const bool keyed = EitherKey ? job.keyed : IsKeyed(L);
    if constexpr (K == SrcKind::Alpha) {
        const int a = Src::Alpha(s);
        if (keyed) {
            if (a == 0) return;
            if (a == 255) {
                for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
                return;
            }
        } else if constexpr (OpaqueTwin(L) == Loop::Opaque && Op::OPAQUE_LOOP_COPIES_ALPHA) {
            // The unscaled opaque loop shows the colours, the alpha ignored.
            for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
            return;
        }
        for (int i = 0; i < count; ++i) Op::Translucent(d + i * F::BYTES, s, g, a, job);
    } else {
        // The whole raw value is compared, so a key outside the format's
        // range never matches, except in mode 1's short forms, which compare
        // the key's low byte or low 16 bits.
        if (keyed && Src::Raw(s, job) == (Op::KEY_LOW_BITS ? job.keyLow : job.key)) return;
        for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
    }
}

// The 32-bit half sum of a row, two pixels per step: with the vector flag
// four at a time in SSE2 registers, else as one 64-bit word; an odd last
// pixel alone. Every form gives the pixel-by-pixel result.
void HalfSumRow32(uint8_t *dst, const uint8_t *src, int width, bool vector)
{
    using V = VectorOps;
    int i = 0;
    if (vector) {
        const V::Reg mask = V::Set32(0x007F7F7F);
        for (; i + 4 <= width; i += 4) {
            const V::Reg sum = V::Add32(V::And(V::Srli32(V::Load(src + i * 4), 1), mask),
                                        V::And(V::Srli32(V::Load(dst + i * 4), 1), mask));
            V::Store(dst + i * 4, sum);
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

// ---- Vector bodies ----------------------------------------------------------------------
// The 32-bit operations four pixels at a time in SSE2 registers, taken when
// the MMX flag is set; each gives the scalar result bit for bit. A body
// works on four source and destination pixels with their alphas; the span
// below loads, stores and tests the key around it. The bodies are the
// groups the vector rows of every form are built from (QnMemImgDrawBlendGroups.h,
// QnMemImgDrawPackedGroups.h) in their SSE2 form.

// Which formula the pixels of a span take: all the opaque one (no alpha),
// all the translucent one, or by alpha as the colour-key loops do (0 left,
// 255 opaque, others translucent).
enum class Rule { Opaque, Translucent, Keyed };

// floor(x / 255) = (x + 1 + (x >> 8)) >> 8 on 16-bit lanes, exact for every
// x up to 255 * 255.
inline VectorOps::Reg Div255(VectorOps::Reg x)
{
    using V = VectorOps;
    return V::Srli16(V::Add16(V::Add16(x, V::Set16(1)), V::Srli16(x, 8)), 8);
}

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

// The body of a mode and rule, where one exists.
template <Mode M, Rule R> struct BodyFor {
    static constexpr bool AVAILABLE = false;
    using Type = void;
};
template <Rule R> struct BodyFor<Mode::Replace, R> {
    static constexpr bool AVAILABLE = R != Rule::Opaque;
    using Type = StepBody<BlendTarget::Source, R, true>;
};
template <Mode M, Rule R>
    requires(IsBlendMode(M) || M == Mode::Invert || M == Mode::MultiplyFade)
struct BodyFor<M, R> {
    static constexpr bool AVAILABLE = true;
    using Type = StepBody<M == Mode::Invert ? BlendTarget::Inverted : M == Mode::MultiplyFade ? BlendTarget::Product : BlendTarget::Source,
                          R, false>;
};
template <Rule R> struct BodyFor<Mode::Add, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Add, R>;
};
template <Rule R> struct BodyFor<Mode::Sub, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Sub, R>;
};
template <Rule R> struct BodyFor<Mode::Multiply, R> {
    static constexpr bool AVAILABLE = true;
    using Type = PackedGroupBody<PackedOp::Multiply, R>;
};

// A span's last few pixels in and out of a register's worth of words, one
// pixel at a time: a copy of a variable length would be a library call per
// span, costlier than the pixels themselves.
template <class T> inline void CopyPixels(T *to, const uint8_t *from, int count)
{
    for (int k = 0; k < count; ++k) std::memcpy(&to[k], from + k * sizeof(T), sizeof(T));
}

template <class T> inline void StorePixels(uint8_t *to, const T *from, int count)
{
    for (int k = 0; k < count; ++k) std::memcpy(to + k * sizeof(T), &from[k], sizeof(T));
}

// Draws a span of n pixels and returns how many it drew. cols null: the
// source pixels are consecutive, else cols[i] is the source column of
// destination pixel i. With KeyTest a pixel equal to the key is left. The
// last n % 4 pixels go through a copy, or with tail false are left to the
// caller (cheaper for the run walk's short runs).
template <class Body, bool KeyTest>
int VectorSpan32(uint8_t *dst, const uint8_t *src, const int32_t *cols, int n, const BlitJob &job, bool tail = true)
{
    using V = VectorOps;
    const V::Reg zero = V::Zero();
    const V::Reg key = V::Set32(job.key);
    const V::Reg all255 = V::Set32(255);
    const auto &state = Body::Prepare(job);
    auto apply = [&](V::Reg s, V::Reg d) {
        const V::Reg a = V::Srli32(s, 24);
        const V::Reg out = Body::Apply(s, d, a, V::CmpEq32(a, all255), state);
        return KeyTest ? V::Select(V::CmpEq32(s, key), d, out) : out;
    };
    auto load = [&](int i, int count) {
        if (cols == nullptr) return V::LoadPart(src + i * 4, count);
        uint32_t v[4] = {};
        for (int k = 0; k < count; ++k) std::memcpy(&v[k], src + ptrdiff_t(cols[i + k]) * 4, 4);
        return _mm_set_epi32(int(v[3]), int(v[2]), int(v[1]), int(v[0]));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const V::Reg s = cols == nullptr ? V::Load(src + i * 4) : load(i, 4);
        if constexpr (Body::SKIPS_CLEAR) {
            // Whole groups of a = 0 are left, of a = 255 in mode 0 copied.
            const V::Reg a = V::Srli32(s, 24);
            if (V::All(V::CmpEq32(a, zero))) continue;
            if (Body::COPIES_OPAQUE && V::All(V::CmpEq32(a, all255))) {
                V::Store(dst + i * 4, s);
                continue;
            }
            if constexpr (!KeyTest && !std::is_void_v<typename Body::OpaqueForm>) {
                const V::Reg opaque = V::CmpEq32(a, all255);
                if (V::All(opaque)) {
                    V::Store(dst + i * 4, Body::OpaqueForm::Apply(s, V::Load(dst + i * 4), a, opaque, state));
                    continue;
                }
            }
        }
        V::Store(dst + i * 4, apply(s, V::Load(dst + i * 4)));
    }
    if (i < n && tail) {
        const int rest = n - i;
        V::StorePart(dst + i * 4, apply(load(i, rest), V::LoadPart(dst + i * 4, rest)), rest);
        i = n;
    }
    return i;
}

// The 16-bit mode-1 blend of an alpha source, eight pixels at a time with
// each field in 16-bit lanes: W(p a, 16) through StepLanes, and the
// difference-table step d + trunc(p (s' - d) / 255) and the bright step
// floor(b s / 255) through floor(x / 255) = (x + 1 + (x >> 8)) >> 8, exact
// for the products here (below 16,384).
enum class Form16 {
    Diff,    // the opaque formula T on every pixel
    Alpha,   // W(p a, 16) on every pixel
    Keyed,   // a = 0 left, a = 255 T, other a W(p a, 16)
};

// The same spans do modes 2 and 3: each field's amount (the alpha before the
// bright step, p last through the division by 255), then the guarded
// addition or subtraction on the packed pixels. A 16-bit lane loses the
// carry or borrow out of red, so it is found by an unsigned compare.
enum class Op16 { Step, Invert, Add, Sub };
// The operations of one span code: the guarded ones, or the steps (mode
// 10's on the inverted source).
constexpr bool IsGuarded(Op16 op) { return op == Op16::Add || op == Op16::Sub; }

inline VectorOps::Reg AddGuarded8(VectorOps::Reg u, VectorOps::Reg d)
{
    using V = VectorOps;
    const V::Reg bias = V::Set16(0x8000), keep = V::Set16(0xF7DF), guard = V::Set16(0x0820);
    const V::Reg x = V::And(u, keep), z = V::Add16(x, V::And(d, keep));
    const V::Reg carry = V::CmpGt16(V::Xor(x, bias), V::Xor(z, bias));
    const V::Reg h = V::And(z, guard);
    const V::Reg v = V::Or(z, V::Sub16(h, V::Srli16(h, 5)));
    return V::Or(V::Or(v, V::And(carry, V::Set16(0xF800))), V::And(V::Or(u, d), guard));
}

inline VectorOps::Reg SubGuarded8(VectorOps::Reg u, VectorOps::Reg d)
{
    using V = VectorOps;
    const V::Reg bias = V::Set16(0x8000), guard = V::Set16(0x0820);
    const V::Reg x = V::Or(d, guard), y = V::And(u, V::Set16(0xF7DF));
    const V::Reg z = V::Sub16(x, y);
    const V::Reg borrow = V::CmpGt16(V::Xor(y, bias), V::Xor(x, bias));
    const V::Reg h = V::And(z, guard);
    const V::Reg keep = V::Or(V::Sub16(h, V::Srli16(h, 5)), V::AndNot(borrow, V::Set16(0xF800)));
    return V::And(z, keep);
}

// Same contract as VectorSpan32, eight pixels per step.
// Direct: 2-byte pixels without alpha (FORM Diff), with keyTest a pixel
// equal to the key left. op: one of the guarded operations (Guarded) or
// of the steps. The bright colour, the operation and keyTest are read at
// run time: a few operations per eight pixels save more copies of every
// span.
template <Form16 FORM, bool Direct, bool Guarded>
int VectorSpan16(uint8_t *dst, const uint8_t *src, const int32_t *cols, int n, const BlitJob &job, Op16 op, bool keyTest,
                 bool tail = true)
{
    using V = VectorOps;
    const bool Bright = job.bright;
    constexpr int SHIFT[3] = {0, 5, 11}, MASK[3] = {31, 63, 31};
    const V::Reg zero = V::Zero();
    const V::Reg p = V::Set16(uint32_t(job.param));
    // A key beyond 16 bits never equals a pixel; without the key test no
    // pixel does.
    const V::Reg key = V::Set16(job.key);
    const V::Reg keyFits = keyTest && job.key <= 0xFFFF ? V::Set16(0xFFFF) : zero;
    // A field inverted is its mask minus it, which is the two XORed.
    const V::Reg flip = op == Op16::Invert ? V::Set16(0xFFFF) : zero;
    int i = 0;
    for (; i < n; i += 8) {
        const int count = std::min(8, n - i);
        if (count < 8 && !tail) break;
        uint32_t sv[8] = {};
        uint16_t dv[8] = {};
        if (cols == nullptr && count == 8) {
            std::memcpy(sv, src + i * (Direct ? 2 : 4), Direct ? 16 : 32);
            std::memcpy(dv, dst + i * 2, 16);
        } else {
            if constexpr (Direct) {
                uint16_t cv[8] = {};
                if (cols == nullptr)
                    CopyPixels(cv, src + i * 2, count);
                else
                    for (int k = 0; k < count; ++k) std::memcpy(&cv[k], src + ptrdiff_t(cols[i + k]) * 2, 2);
                std::memcpy(sv, cv, 16);
            } else {
                if (cols == nullptr)
                    CopyPixels(sv, src + i * 4, count);
                else
                    for (int k = 0; k < count; ++k) std::memcpy(&sv[k], src + ptrdiff_t(cols[i + k]) * 4, 4);
            }
            CopyPixels(dv, dst + i * 2, count);
        }
        const V::Reg lo = V::Load(reinterpret_cast<const uint8_t *>(sv));
        const V::Reg hi = V::Load(reinterpret_cast<const uint8_t *>(sv + 4));
        // Colour from bytes 0-1, alpha from byte 2 of each pixel.
        const V::Reg colour = Direct ? lo : V::PackS32(V::Srai32(V::Slli32(lo, 16), 16), V::Srai32(V::Slli32(hi, 16), 16));
        const V::Reg byteMask = V::Set32(0xFF);
        const V::Reg a = V::PackS32(V::And(V::Srli32(lo, 16), byteMask), V::And(V::Srli32(hi, 16), byteMask));
        const V::Reg d = V::Load(reinterpret_cast<const uint8_t *>(dv));
        const V::Reg w = V::Mullo16(a, p);
        const V::Reg opaque = V::CmpEq16(a, V::Set16(255));
        V::Reg out = zero;
        for (int c = 0; c < 3; ++c) {
            const V::Reg mask = V::Set16(uint32_t(MASK[c]));
            const V::Reg df = V::And(V::Srli16(d, SHIFT[c]), mask);
            V::Reg sf = V::And(V::Srli16(colour, SHIFT[c]), mask);
            if constexpr (Guarded) {
                const V::Reg bright = V::Set16(job.brightColor >> (8 * c) & 0xFF);
                auto scaled = [&](V::Reg x) {
                    if (Bright) x = Div255(V::Mullo16(x, bright));
                    return job.param == 255 ? x : Div255(V::Mullo16(x, p));
                };
                // Opaque pixels scale the field itself, the others the field
                // weighted by alpha; chosen before the one scaling.
                V::Reg v = FORM == Form16::Diff ? sf : V::Srli16(V::Mullo16(sf, a), 8);
                if constexpr (FORM == Form16::Keyed) v = V::Select(opaque, sf, v);
                out = V::Or(out, V::Slli16(scaled(v), SHIFT[c]));
                continue;
            }
            sf = V::Xor(sf, V::And(mask, flip));
            if (Bright) sf = Div255(V::Mullo16(sf, V::Set16(job.brightColor >> (8 * c) & 0xFF)));
            V::Reg field;
            if constexpr (FORM != Form16::Alpha) {
                const V::Reg k = V::Sub16(sf, df);
                const V::Reg sign = V::CmpGt16(zero, k);
                const V::Reg q = Div255(V::Mullo16(V::Sub16(V::Xor(k, sign), sign), p));
                field = V::Add16(df, V::Sub16(V::Xor(q, sign), sign));
            }
            if constexpr (FORM != Form16::Diff) {
                const V::Reg stepped = Sse2::Blend::StepLanes(df, sf, w);
                field = FORM == Form16::Alpha ? stepped : V::Select(opaque, field, stepped);
            }
            out = V::Or(out, V::Slli16(field, SHIFT[c]));
        }
        if constexpr (Guarded) {
            out = op == Op16::Add ? AddGuarded8(out, d) : SubGuarded8(out, d);
            if constexpr (FORM == Form16::Keyed) out = V::Select(V::CmpEq16(a, zero), d, out);
        }
        if constexpr (Direct) out = V::Select(V::And(V::CmpEq16(colour, key), keyFits), d, out);
        if (count == 8) {
            V::Store(dst + i * 2, out);
        } else {
            V::Store(reinterpret_cast<uint8_t *>(dv), out);
            StorePixels(dst + i * 2, dv, count);
        }
    }
    return std::min(i, n);
}

// Which loops have a vector body, and which one.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct VectorBody {
    // 32-bit: no blend graph, bright off, direct or alpha sources, not
    // where mode 0 copies or mode 1 takes the half sum.
    static constexpr Rule RULE = K != SrcKind::Alpha ? Rule::Opaque : IsKeyed(L) ? Rule::Keyed : Rule::Translucent;
    using Body = BodyFor<M, RULE>;
    static constexpr bool AVAILABLE = Body::AVAILABLE && F::BYTES == 4 && !Graph && !Bright && L != Loop::Runs &&
                                      K != SrcKind::Palette && !(M == Mode::Replace && L == Loop::Opaque) &&
                                      !(M == Mode::BlendHalf && Operation<F, K, Graph, Bright, L, M>::SHORT_FORMS);
    static constexpr bool KEY_TEST = K == SrcKind::Direct && IsKeyed(L);
    // The run walk's spans: its opaque runs, and its translucent runs (an
    // alpha source's; the others' are drawn opaque).
    using RunOpaque = BodyFor<M, Rule::Opaque>;
    using RunTranslucent = BodyFor<M, K == SrcKind::Alpha ? Rule::Translucent : Rule::Opaque>;
    static constexpr bool RUNS = F::BYTES == 4 && !Graph && !Bright && K != SrcKind::Palette;
    // 16-bit: modes 1, 2, 3 and 10 on direct and alpha sources, without
    // blend graph; a direct source where its opaque formula is the difference-table
    // step (not mode 1's 6-bit table and half sum).
    static constexpr bool FORMS16 = IsBlendMode(M) || M == Mode::Invert || M == Mode::Add || M == Mode::Sub;
    static constexpr Op16 OP16 = M == Mode::Add    ? Op16::Add
                                 : M == Mode::Sub    ? Op16::Sub
                                 : M == Mode::Invert ? Op16::Invert
                                                     : Op16::Step;
    static constexpr bool GUARDED16 = IsGuarded(OP16);
    static constexpr bool DIRECT16 = K == SrcKind::Direct;
    static constexpr bool RUNS16 = F::BYTES == 2 && K != SrcKind::Palette && !Graph && FORMS16;
    static constexpr bool AVAILABLE16 = RUNS16 && L != Loop::Runs && !(DIRECT16 && Operation<F, K, Graph, Bright, L, M>::SHORT_FORMS);
    static constexpr Form16 FORM = DIRECT16 ? Form16::Diff : IsKeyed(L) ? Form16::Keyed : Form16::Alpha;
    static constexpr bool ANY = AVAILABLE || AVAILABLE16;
    // The run walk of the blend modes draws each row's stretch of adjacent
    // drawn runs as one span under the colour-key rule, which gives every
    // pixel the formula its run's kind stands for (an alpha source's a = 255
    // opaque, other a translucent; a direct source opaque): one call and one
    // tail per stretch instead of per run.
    using RunKeyed = BodyFor<M, K == SrcKind::Alpha ? Rule::Keyed : Rule::Opaque>;
    static constexpr bool RUN_STRETCHES = M != Mode::Replace && ((RUNS && RunKeyed::AVAILABLE) || RUNS16);
    static void Stretch(uint8_t *dst, const uint8_t *src, int n, const BlitJob &job)
    {
        if constexpr (F::BYTES == 4)
            VectorSpan32<typename RunKeyed::Type, false>(dst, src, nullptr, n, job);
        else
            VectorSpan16<K == SrcKind::Alpha ? Form16::Keyed : Form16::Diff, DIRECT16, GUARDED16>(dst, src, nullptr, n, job,
                                                                                             OP16, false);
    }
    static void Span(uint8_t *dst, const uint8_t *src, const int32_t *cols, int n, const BlitJob &job)
    {
        if constexpr (AVAILABLE) VectorSpan32<typename Body::Type, KEY_TEST>(dst, src, cols, n, job);
        if constexpr (AVAILABLE16)
            VectorSpan16<FORM, DIRECT16, GUARDED16>(dst, src, cols, n, job, OP16, DIRECT16 && IsKeyed(L));
    }
};

// The spans a loop's span path draws: the 16-bit ones read the bright colour
// from the job (a direct source's mode 1 has them only with one, without
// it the short forms draw); the 32-bit ones exist only without one, and a
// toned loop reaches them for the blits it draws as the plain variant.
template <class F, SrcKind K, bool Bright, Loop L, Mode M>
using SpanBody = VectorBody<F, K, false, F::BYTES == 2 && Bright, L, M>;

// The 16-bit half sum of a direct source's row: with the vector flag eight
// pixels at a time, a pixel equal to the key's low 16 bits left as it is;
// else pixel by pixel. Both give the pairwise result.
template <bool Keyed> void HalfSumRow16(uint8_t *dst, const uint8_t *src, int width, const BlitJob &job)
{
    using V = VectorOps;
    int i = 0;
    if (job.vector) {
        const V::Reg mask = V::Set16(0x7BEF);
        const V::Reg key = V::Set16(job.keyLow);
        for (; i + 8 <= width; i += 8) {
            const V::Reg s = V::Load(src + i * 2), d = V::Load(dst + i * 2);
            V::Reg sum = V::Add16(V::And(V::Srli16(s, 1), mask), V::And(V::Srli16(d, 1), mask));
            if constexpr (Keyed) sum = V::Select(V::CmpEq16(s, key), d, sum);
            V::Store(dst + i * 2, sum);
        }
    }
    for (; i < width; ++i) {
        const uint32_t s = Format16::Load(src + i * 2);
        if (!Keyed || s != job.keyLow) Format16::Store(dst + i * 2, Format16::HalfSum(s, Format16::Load(dst + i * 2)));
    }
}

// The two operations of those loops on four pixels, with a keyed pixel
// keeping its destination: the saturating one adds or subtracts 0 there.
template <bool Subtract> struct SaturatingOp {
    using V = VectorOps;
    static V::Reg Plain(V::Reg s, V::Reg d) { return Subtract ? V::SubsU8(d, s) : V::AddsU8(d, s); }
    static V::Reg Keyed(V::Reg keyed, V::Reg s, V::Reg d) { return Plain(V::AndNot(keyed, s), d); }
};
template <bool Subtract> struct GuardedOp {
    using V = VectorOps;
    static V::Reg Plain(V::Reg s, V::Reg d)
    {
        return Subtract ? Sse2::Packed::SubGuarded(s, d) : Sse2::Packed::AddGuarded<false>(s, d);
    }
    static V::Reg Keyed(V::Reg keyed, V::Reg s, V::Reg d) { return V::Select(keyed, d, Plain(s, d)); }
};

// The fast loops of modes 2 and 3 at p = 255 over one row of a direct or
// palette source. 32-bit: four pixels at a time in SSE2 registers (palette
// entries gathered first), byte-wise saturating with the MMX flag, else the
// guarded forms; a keyed pixel keeps its destination. 16-bit: pairs from the row's first pixel in one 32-bit word; a
// pair with one keyed pixel does the other alone, an odd last pixel goes
// alone. The pairing is part of the result: it changes the right pixel's
// blue.
template <class F, SrcKind K, bool Keyed, bool Subtract>
void FastRow(uint8_t *dst, const uint8_t *src, int width, const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = PackedOperation<F, K, false, false, Keyed ? Loop::Key : Loop::Opaque, Subtract, true>;
    auto single = [&](int i) {
        const uint8_t *s = src + i * Src::BYTES;
        if (!Keyed || Src::Raw(s, job) != job.key) Op::Opaque(dst + i * F::BYTES, s, 0, job);
    };
    int i = 0;
    if constexpr (F::BYTES == 4) {
        // Four pixels at a time under both flags: the guarded forms on SSE2
        // lanes are bit for bit the scalar ones. A keyed pixel is written
        // back unchanged: a test for groups wholly keyed would cost more in
        // mispredicted branches at a sprite's edges than it saves.
        using V = VectorOps;
        const V::Reg key = V::Set32(job.key);
        auto groups = [&](auto op) {
            for (; i + 4 <= width; i += 4) {
                V::Reg s, raw;
                if constexpr (K == SrcKind::Palette) {
                    const uint8_t *at = src + i;
                    raw = _mm_set_epi32(at[3], at[2], at[1], at[0]);
                    s = _mm_set_epi32(int(F::PaletteEntry(job.palette, at[3])), int(F::PaletteEntry(job.palette, at[2])),
                                      int(F::PaletteEntry(job.palette, at[1])), int(F::PaletteEntry(job.palette, at[0])));
                } else {
                    s = raw = V::Load(src + i * 4);
                }
                uint8_t *to = dst + i * 4;
                if constexpr (Keyed)
                    V::Store(to, op.Keyed(V::CmpEq32(raw, key), s, V::Load(to)));
                else
                    V::Store(to, op.Plain(s, V::Load(to)));
            }
        };
        if (job.vector)
            groups(SaturatingOp<Subtract>());
        else
            groups(GuardedOp<Subtract>());
        for (; i < width; ++i) single(i);
    } else {
        for (; i + 2 <= width; i += 2) {
            const uint8_t *s = src + i * Src::BYTES;
            if constexpr (Keyed) {
                const bool left = Src::Raw(s, job) == job.key, right = Src::Raw(s + Src::BYTES, job) == job.key;
                if (left || right) {
                    if (!left) single(i);
                    if (!right) single(i + 1);
                    continue;
                }
            }
            uint32_t d;
            std::memcpy(&d, dst + i * 2, 4);
            const uint32_t pair = Src::Colour(s, job) | Src::Colour(s + Src::BYTES, job) << 16;
            d = Subtract ? SubPair16(pair, d) : AddPair16(pair, d);
            std::memcpy(dst + i * 2, &d, 4);
        }
        if (i < width) single(i);
    }
}

// Mode 0 without blend graph or bright colour, with the MMX flag, draws
// whole rows through the replace rows of QnMemImgDrawReplace.h, direct and
// alpha sources: keyed, the colour-key loops' rule (unscaled colour-key
// loop, scaled colour-key loop); not keyed, a direct source copied and an
// alpha source's every pixel translucent (scaled opaque loop; the run
// walk's translucent runs take the short form). Scaled they serve the rows that take one
// source pixel per destination pixel.
template <class F, SrcKind K, bool Graph, bool Bright, Mode M> struct ReplaceRow {
    static constexpr bool AVAILABLE = M == Mode::Replace && !Graph && !Bright && K != SrcKind::Palette;
    // Rows of n pixels from src on, srcPitch apart; step -1: mirrored, src
    // is the source pixel of the row's first pixel.
    static void Rows(uint8_t *dst, const uint8_t *src, ptrdiff_t srcPitch, int n, int rows, int step, bool keyed,
                     const BlitJob &job)
    {
        if constexpr (K == SrcKind::Alpha)
            ReplaceAlphaRows(dst, job.dstPitch, src, srcPitch, n, rows, F::BYTES, keyed, step);
        else if constexpr (F::BYTES == 4)
            ReplaceDirectRows32(dst, job.dstPitch, src, srcPitch, n, rows, keyed, job.key, step);
        else
            ReplaceDirectRows16(dst, job.dstPitch, src, srcPitch, n, rows, keyed, job.key, step);
    }
};

// One row of a plain copy. Sprite rows are short, where the C runtime's
// memcpy costs more in its call and size dispatch than in moving the bytes,
// so rows up to a few cache lines are moved here, 32 bytes a loop step (a
// step of one move runs at the mercy of where the loop lands in the code),
// then 16; the last step overlaps the one before rather than going byte by
// byte.
inline void CopyRow(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    using V = VectorOps;
    if (bytes < 16 || bytes > 1024) {
        std::memcpy(dst, src, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const V::Reg a = V::Load(src + i), b = V::Load(src + i + 16);
        V::Store(dst + i, a);
        V::Store(dst + i + 16, b);
    }
    if (i + 16 <= bytes) {
        V::Store(dst + i, V::Load(src + i));
        i += 16;
    }
    if (i < bytes) V::Store(dst + bytes - 16, V::Load(src + bytes - 16));
}

// Modes 2, 3 and 4 on 32-bit direct and alpha sources without blend graph
// or bright colour: the unscaled loops hand whole blocks to the packed rows
// of QnMemImgDrawPacked.h when the MMX flag is set, and so do the fast
// loops of modes 2 and 3 on a direct source under both flags.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct PackedRowsOf {
    static constexpr bool FAST = (M == Mode::AddFast || M == Mode::SubFast) && F::BYTES == 4 && K == SrcKind::Direct;
    static constexpr bool GENERAL = (M == Mode::Add || M == Mode::Sub || M == Mode::Multiply) && F::BYTES == 4 &&
                                    K != SrcKind::Palette && !Graph && !Bright && !IsScaled(L);
    // A direct source's pixels are opaque (the run walk's runs hold no
    // keyed pixel); an alpha source's go by alpha, except in the opaque
    // loop, where every pixel is translucent.
    static constexpr PackedRule RULE = K == SrcKind::Direct ? (L == Loop::Key ? PackedRule::KeyTest : PackedRule::Opaque)
                                       : L == Loop::Opaque  ? PackedRule::Translucent
                                                            : PackedRule::Keyed;
    // The run walk of an alpha source in modes 2 and 3 reads the table's
    // pixel masks (the whole store is drawn, so the frame's width and
    // height are the table's).
    static constexpr bool MASKED_RUNS = GENERAL && K == SrcKind::Alpha && L == Loop::Runs;
    static constexpr PackedOp OP = M == Mode::Add ? PackedOp::Add : M == Mode::Sub ? PackedOp::Sub : PackedOp::Multiply;
    static RowBlock Block(const BlitJob &job)
    {
        return {job.dst, job.dstPitch, job.src, job.srcPitch, job.width, job.height, job.runs, job.runsEnd, job.key, job.param};
    }
};

// Modes 1, 10 and 11 on 32-bit direct and alpha sources without blend
// graph or bright colour: with the MMX flag the unscaled loops hand the
// whole block to the blend rows of QnMemImgDrawBlend.h (mode 1's half sum
// keeps its own rows).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M> struct BlendRowsOf {
    static constexpr bool AVAILABLE = (M == Mode::Blend || M == Mode::Invert || M == Mode::MultiplyFade) &&
                                      F::BYTES == 4 && K != SrcKind::Palette && !Graph && !Bright && !IsScaled(L);
    // A direct source's pixels are opaque (the run walk's stretches hold no
    // keyed pixel); an alpha source's go by alpha, except in the opaque
    // loop, where every pixel is translucent.
    static constexpr BlendRule RULE = K == SrcKind::Direct ? (L == Loop::Key ? BlendRule::KeyTest : BlendRule::Opaque)
                                      : L == Loop::Opaque  ? BlendRule::Translucent
                                                           : BlendRule::Keyed;
    static constexpr BlendTarget TARGET = M == Mode::Invert         ? BlendTarget::Inverted
                                          : M == Mode::MultiplyFade ? BlendTarget::Product
                                                                    : BlendTarget::Source;
    static void Draw(const BlitJob &job)
    {
        using Op = Operation<F, K, Graph, Bright, L, M>;
        const RowBlock block = {job.dst,    job.dstPitch, job.src,
                                  job.srcPitch, job.width,  job.height,
                                  job.runs,   job.runsEnd,  Op::KEY_LOW_BITS ? job.keyLow : job.key,
                                  job.param};
        BlendRows32(block, TARGET, RULE);
    }
};

// ---- The path of a loop instantiation ---------------------------------------------------
// Which code draws a blit is chosen here alone, from the loop's compile-time
// variant and five facts of the draw: the vector flag, a scaled blit's
// step of one source pixel per destination pixel across, the chosen form's
// having run rows of mode 0, in a toned loop the blit's having no blend
// graph (a bright colour alone), where the loop draws as the variant
// without blend graph would, in a loop made for either transparent flag
// (EitherKey) the blit's being keyed: without it the loop draws as its
// opaque twin, and in a toned loop that also draws the plain blits
// (PlainInToned) the blit's having neither blend graph nor bright colour,
// where it draws as the plain variant would. The first path whose
// condition holds draws; the loops below switch on the answer.

constexpr int FACT_VECTOR = 1, FACT_OWN_WIDTH = 2, FACT_RUN_ROWS = 4, FACT_NO_GRAPH = 8, FACT_KEYED = 16, FACT_PLAIN = 32,
              FACT_COMBINATIONS = 64;

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool EitherKey = false>
constexpr MemImgBlitPath ChoosePath(int facts)
{
    using P = MemImgBlitPath;
    using Op = Operation<F, K, Graph, Bright, L, M>;
    using VEC = VectorBody<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    using PACKED = PackedRowsOf<F, K, Graph, Bright, L, M>;
    if constexpr (EitherKey)
        return (facts & FACT_KEYED) != 0 ? ChoosePath<F, K, Graph, Bright, L, M>(facts & ~FACT_KEYED)
                                         : ChoosePath<F, K, Graph, Bright, OpaqueTwin(L), M>(facts & ~FACT_KEYED);
    if (PlainInToned(K, L, M) && Graph && Bright && (facts & FACT_PLAIN) != 0)
        return ChoosePath<F, K, false, false, L, M>(facts & ~(FACT_PLAIN | FACT_NO_GRAPH));
    if (Graph && (facts & FACT_NO_GRAPH) != 0) return ChoosePath<F, K, false, Bright, L, M>(facts & ~FACT_NO_GRAPH);
    const bool vector = (facts & FACT_VECTOR) != 0;
    if (BlendRowsOf<F, K, Graph, Bright, L, M>::AVAILABLE && vector) return P::BlendRows;
    if (PACKED::FAST && !IsScaled(L)) return P::FastRows;
    if (PACKED::MASKED_RUNS && vector) return P::MaskedRuns;
    if (PACKED::GENERAL && vector) return P::PackedRows;
    if (L == Loop::Runs) {
        if (VEC::RUN_STRETCHES && vector) return P::RunStretches;
        if (ROW::AVAILABLE && vector && (facts & FACT_RUN_ROWS) != 0) return P::ReplaceRuns;
        return P::RunWalk;
    }
    // Unscaled: the colour-key rows; scaled: the rows of the own width.
    if (ROW::AVAILABLE && vector && (L == Loop::Key || (IsScaled(L) && (facts & FACT_OWN_WIDTH) != 0))) return P::ReplaceRows;
    if (L == Loop::Opaque && Op::COPIES_ROWS && Source<F, K>::BYTES == F::BYTES) return P::CopyRows;
    // Rows that read the same source row draw the same pixels, unless the
    // result depends on the destination or on a transparency test.
    if (L == Loop::ScaledOpaque && K != SrcKind::Alpha && Op::DESTINATION_FREE) return P::RepeatRows;
    if (K == SrcKind::Direct && M == Mode::BlendHalf && ((L == Loop::Opaque && F::BYTES == 4) || (F::BYTES == 2 && Op::SHORT_FORMS)))
        return P::HalfSum;
    if ((M == Mode::AddFast || M == Mode::SubFast) && !IsScaled(L)) return P::FastRow;
    if (VEC::ANY && vector) return P::Span;
    return P::Scalar;
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool EitherKey = false> struct PathsOf {
    // Only a toned loop that draws the plain blits reads FACT_PLAIN, and
    // only a loop made for either transparent flag FACT_KEYED.
    static constexpr int COMBINATIONS = PlainInToned(K, L, M) && Graph && Bright ? FACT_COMBINATIONS
                                        : EitherKey                              ? FACT_PLAIN
                                                                                 : FACT_KEYED;
    static constexpr std::array<MemImgBlitPath, COMBINATIONS> PATHS = [] {
        std::array<MemImgBlitPath, COMBINATIONS> paths{};
        for (int facts = 0; facts < COMBINATIONS; ++facts)
            paths[size_t(facts)] = ChoosePath<F, K, Graph, Bright, L, M, EitherKey>(facts);
        return paths;
    }();
    // Whether some draw of the variant takes the path: the code of the
    // others is not made.
    static constexpr bool Reaches(MemImgBlitPath path)
    {
        for (MemImgBlitPath p : PATHS)
            if (p == path) return true;
        return false;
    }
    // Whether only blits without the vector flag take the path: every
    // processor the engine runs on has it, so those are the tests' scalar
    // draws, and the path is built for size.
    static constexpr bool OnlyWithoutVector(MemImgBlitPath path)
    {
        for (size_t facts = 0; facts < PATHS.size(); ++facts)
            if (PATHS[facts] == path && (facts & FACT_VECTOR) != 0) return false;
        return Reaches(path);
    }
};

// The run walk, run by run. The whole source is visible here, so a run
// never leaves the image; a run longer than the rest of its row is cut at
// the row end. Its runs take the vector spans where they exist.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned> void RunWalk(const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = OperationOf<F, K, Graph, Bright, L, M, Toned>;
    using VEC = VectorBody<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    uint8_t *dst = job.dst;
    const uint8_t *src = job.src;
    const uint8_t *graph = job.graph;
    // A toned loop may have no blend graph.
    const bool graphed = Graph && graph != nullptr;
    auto weight = [&](int i) { return Graph && graphed ? int(job.graphTable[graph[i]]) : 0; };
    const uint8_t *run = job.runs;
    for (int row = 0; row < job.height; ++row) {
        int x = 0;
        while (run < job.runsEnd) {
            const uint8_t code = *run++;
            if (code >= 0xC0) break;
            const int n = std::min((code & 63) + 1, job.width - x);
            const int kind = code >> 6;
            if (kind == 1 || (kind == 2 && K != SrcKind::Alpha)) {
                int i = x;
                if constexpr (M == Mode::Replace && Op::COPIES_ROWS && Src::BYTES == F::BYTES) {
                    CopyRunBytes(dst + i * F::BYTES, src + i * F::BYTES, size_t(n) * F::BYTES);
                    i += n;
                }
                if constexpr (VEC::RUNS && VEC::RunOpaque::AVAILABLE)
                    if (job.vector)
                        i += VectorSpan32<typename VEC::RunOpaque::Type, false>(dst + i * 4, src + i * Src::BYTES, nullptr, n,
                                                                                job, false);
                if constexpr (VEC::RUNS16)
                    if (job.vector)
                        i += VectorSpan16<Form16::Diff, VEC::DIRECT16, VEC::GUARDED16>(
                            dst + i * 2, src + i * Src::BYTES, nullptr, n, job, VEC::OP16, false, false);
                for (; i < x + n; ++i) Op::Opaque(dst + i * F::BYTES, src + i * Src::BYTES, weight(i), job);
            } else if (kind == 2) {
                int i = x;
                if constexpr (ROW::AVAILABLE && K == SrcKind::Alpha)
                    if (job.vector) {
                        ReplaceTranslucentRun(dst + i * F::BYTES, src + i * 4, n, F::BYTES);
                        i += n;
                    }
                if constexpr (VEC::RUNS && VEC::RunTranslucent::AVAILABLE && !ROW::AVAILABLE)
                    if (job.vector)
                        i += VectorSpan32<typename VEC::RunTranslucent::Type, false>(dst + i * 4, src + i * 4, nullptr, n, job,
                                                                                     false);
                if constexpr (VEC::RUNS16 && K == SrcKind::Alpha)
                    if (job.vector)
                        i += VectorSpan16<Form16::Alpha, false, VEC::GUARDED16>(dst + i * 2, src + i * 4, nullptr, n, job,
                                                                               VEC::OP16, false, false);
                for (; i < x + n; ++i)
                    Op::Translucent(dst + i * F::BYTES, src + i * Src::BYTES, weight(i), Src::Alpha(src + i * Src::BYTES), job);
            }
            x += n;
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph && graphed) graph += job.graphPitch;
    }
}

// The unscaled colour-key and opaque loops row by row, each row drawn the
// path's way.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void UnscaledRows(const BlitJob &job)
{
    using P = MemImgBlitPath;
    using Src = Source<F, K>;
    uint8_t *dst = job.dst;
    const uint8_t *src = job.src;
    const uint8_t *graph = job.graph;
    const bool graphed = Graph && graph != nullptr;
    for (int row = 0; row < job.height; ++row) {
        if constexpr (PATH == P::CopyRows) {
            CopyRow(dst, src, size_t(job.width) * F::BYTES);
        } else if constexpr (PATH == P::HalfSum) {
            if constexpr (F::BYTES == 4)
                HalfSumRow32(dst, src, job.width, job.vector);
            else
                HalfSumRow16<L == Loop::Key>(dst, src, job.width, job);
        } else if constexpr (PATH == P::FastRow) {
            FastRow<F, K, L == Loop::Key, M == Mode::SubFast>(dst, src, job.width, job);
        } else if constexpr (PATH == P::Span) {
            SpanBody<F, K, Bright, L, M>::Span(dst, src, nullptr, job.width, job);
        } else {
            for (int i = 0; i < job.width; ++i) {
                const int g = Graph && graphed ? int(job.graphTable[graph[i]]) : 0;
                Draw<F, K, Graph, Bright, L, M, Toned, EitherKey>(dst + i * F::BYTES, 1, src + i * Src::BYTES, g, job);
            }
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph && graphed) graph += job.graphPitch;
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

// One row of a scaled loop: pixels destination pixels from dst, supplied
// by the source row src (and blend-graph row graph) through the column runs
// and, where the row's way reads them, one column per pixel.
struct ScaledRow {
    uint8_t *dst;
    const uint8_t *src;
    const uint8_t *graph;
    const ColumnRun *runs;
    int count;
    const int32_t *cols;
    int pixels;
};
using ScaledRowFn = void (*)(const ScaledRow &row, const BlitJob &job);

// The scaled loops' walk, the same for every variant of a pixel size: the
// column mapping stepped per slice, the rows stepped by the error term, each
// row drawn by drawRow (ROW where given at compile time), or copied from
// the one above where REPEAT_ROWS says that rows reading the same source
// row draw the same pixels. direct: one source pixel per destination pixel
// across, no mapping to step; columns: drawRow reads one column per pixel.
// The walk starts on a cache line: the speed of its inner loops moved by a
// third with where they fell against the processor's 32-byte fetch blocks,
// that is, with unrelated code added before it.
template <int BYTES, bool REPEAT_ROWS, ScaledRowFn ROW = nullptr>
[[gnu::noinline, gnu::aligned(64)]] void ScaledRows(const BlitJob &job, ScaledRowFn drawRow, bool direct, bool columns)
{
    constexpr int bytes = BYTES;
    constexpr bool repeatRows = REPEAT_ROWS;
    ColumnRun runs[SCALED_SLICE];
    int32_t cols[SCALED_SLICE];
    int64_t e = job.ex0;
    int column = 0;
    for (int done = 0; done < job.width;) {
        const int limit = direct ? job.width : std::min(SCALED_SLICE, job.width - done);
        int count = 0, pixels = direct ? limit : 0;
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
        if (columns) {
            int at = 0;
            for (int r = 0; r < count; ++r)
                for (int k = 0; k < runs[r].count; ++k) cols[at++] = runs[r].column;
        }

        ScaledRow row = {job.dst + ptrdiff_t(done) * bytes, job.src, job.graph, runs, count, cols, pixels};
        int64_t ey = job.ey0;
        bool repeat = false;
        for (int y = 0;; ++y) {
            if (repeatRows && repeat)
                CopyRow(row.dst, row.dst - job.dstPitch, size_t(pixels) * size_t(bytes));
            else if constexpr (ROW != nullptr)
                ROW(row, job);
            else
                drawRow(row, job);
            if (y + 1 == job.height) break;
            row.dst += job.dstPitch;
            ey -= 65536;
            repeat = true;
            while (ey <= 0) {
                ey += job.ystep;
                row.src += job.srcPitch;
                if (row.graph != nullptr) row.graph += job.graphPitch;
                repeat = false;
            }
        }
        done += pixels;
    }
}

// A scaled row drawn the path's way: the replace rows (own width), the
// first of the rows that read one source row, the spans, or pixel by pixel.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void ScaledRowOf(const ScaledRow &row, const BlitJob &job)
{
    using P = MemImgBlitPath;
    using Src = Source<F, K>;
    // The row's fields in locals: every pixel store may alias the record.
    uint8_t *const dst = row.dst;
    const uint8_t *const src = row.src;
    const int pixels = row.pixels;
    if constexpr (PATH == P::ReplaceRows) {
        ReplaceRow<F, K, Graph, Bright, M>::Rows(dst, src, 0, pixels, 1, job.xdir, IsKeyed(L), job);
    } else if constexpr (PATH == P::RepeatRows) {
        const int32_t *const cols = row.cols;
        for (int i = 0; i < pixels; ++i)
            OperationOf<F, K, Graph, Bright, L, M, Toned>::Opaque(dst + i * F::BYTES, src + ptrdiff_t(cols[i]) * Src::BYTES, 0, job);
    } else if constexpr (PATH == P::Span) {
        SpanBody<F, K, Bright, L, M>::Span(dst, src, row.cols, pixels, job);
    } else {
        const ColumnRun *const runs = row.runs;
        const uint8_t *const graph = row.graph;
        const int count = row.count;
        uint8_t *d = dst;
        for (int r = 0; r < count; ++r) {
            const int c = runs[r].column, n = runs[r].count;
            const int g = Graph && graph != nullptr ? int(job.graphTable[graph[c]]) : 0;
            Draw<F, K, Graph, Bright, L, M, Toned, EitherKey>(d, n, src + ptrdiff_t(c) * Src::BYTES, g, job);
            d += ptrdiff_t(n) * F::BYTES;
        }
    }
}

// The rows of the rare scaled loops (palette sources, toned, the scalar
// draws' paths), built for size as their loops are.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
[[gnu::cold]] void RareScaledRowOf(const ScaledRow &row, const BlitJob &job)
{
    ScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(row, job);
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void ScaledLoop(const BlitJob &job)
{
    using P = MemImgBlitPath;
    // The own size both ways never comes here: the frame draws it. Rows of
    // the rare loops and of the paths only the scalar draws take are built
    // for size.
    constexpr bool RARE =
        K == SrcKind::Palette || Toned || PathsOf<F, K, Graph, Bright, L, M, EitherKey>::OnlyWithoutVector(PATH);
    constexpr ScaledRowFn ROW = RARE ? &RareScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>
                                    : &ScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>;
    // A loop made for either flag draws only pixel by pixel here, which
    // its opaque twin does only where the repeated rows are not taken.
    constexpr bool REPEAT_ROWS = !EitherKey && PathsOf<F, K, Graph, Bright, L, M>::Reaches(P::RepeatRows);
    // The copied rows (a picture stretched in mode 0) keep their row drawing
    // inline: the walk is theirs alone.
    ScaledRows<F::BYTES, REPEAT_ROWS, PATH == P::RepeatRows ? ROW : nullptr>(job, ROW, PATH == P::ReplaceRows,
                                                                             PATH == P::RepeatRows || PATH == P::Span);
}

// Draws the block the path's way. A loop made for either transparent flag
// draws pixel by pixel itself, testing the flag per pixel; every other
// path is its keyed or opaque twin's own.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void DrawPath(const BlitJob &job)
{
    using P = MemImgBlitPath;
    using PACKED = PackedRowsOf<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    if constexpr (EitherKey && PATH != P::Scalar) {
        if (job.keyed) {
            if constexpr (PathsOf<F, K, Graph, Bright, L, M>::Reaches(PATH))
                DrawPath<F, K, Graph, Bright, L, M, Toned, false, PATH>(job);
        } else {
            if constexpr (PathsOf<F, K, Graph, Bright, OpaqueTwin(L), M>::Reaches(PATH))
                DrawPath<F, K, Graph, Bright, OpaqueTwin(L), M, Toned, false, PATH>(job);
        }
    } else if constexpr (PATH == P::BlendRows) {
        BlendRowsOf<F, K, Graph, Bright, L, M>::Draw(job);
    } else if constexpr (PATH == P::FastRows) {
        FastRows32(PACKED::Block(job), M == Mode::SubFast, job.vector, L == Loop::Key);
    } else if constexpr (PATH == P::MaskedRuns) {
        MaskedRunRows32(PACKED::Block(job), job.runs + MemImgRunMaskOffset(job.width, job.height),
                        job.runs[MemImgRunQuartersOffset(job.width, job.height)] != 0, PACKED::OP);
    } else if constexpr (PATH == P::PackedRows) {
        PackedRows32(PACKED::Block(job), PACKED::OP, PACKED::RULE);
    } else if constexpr (PATH == P::RunStretches) {
        ForEachStretch(job.runs, job.runsEnd, job.width, job.height, [&](int row, int from, int n) {
            VectorBody<F, K, false, Bright, L, M>::Stretch(job.dst + row * job.dstPitch + from * F::BYTES,
                                                           job.src + row * job.srcPitch + from * Source<F, K>::BYTES, n, job);
        });
    } else if constexpr (PATH == P::ReplaceRuns) {
        ReplaceRunRows(job.dst, job.dstPitch, job.src, job.srcPitch, job.width, job.height,
                       job.runs + MemImgRunMaskOffset(job.width, job.height), F::BYTES, K == SrcKind::Alpha);
    } else if constexpr (PATH == P::RunWalk) {
        RunWalk<F, K, Graph, Bright, L, M, Toned>(job);
    } else if constexpr (IsScaled(L)) {
        ScaledLoop<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
    } else if constexpr (PATH == P::ReplaceRows) {
        ROW::Rows(job.dst, job.src, job.srcPitch, job.width, job.height, 1, true, job);
    } else {
        UnscaledRows<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
    }
}

// A path that only blits without the vector flag take, built for size.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
[[gnu::cold, gnu::noinline]] void ScalarOnlyPath(const BlitJob &job)
{
    DrawPath<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
}

// A colour-key loop is made for either transparent flag and reads it from
// the job: its opaque twin has no loop of its own (the two share every
// operation; only the pixel-by-pixel path tests the flag per pixel).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned = false> void BlitLoop(const BlitJob &job)
{
    static_assert(L == Loop::Runs || IsKeyed(L));
    constexpr bool EitherKey = IsKeyed(L);
    using P = MemImgBlitPath;
    using PATHS = PathsOf<F, K, Graph, Bright, L, M, EitherKey>;
    int facts = job.vector ? FACT_VECTOR : 0;
    if constexpr (EitherKey)
        if (job.keyed) facts |= FACT_KEYED;
    if constexpr (PlainInToned(K, L, M) && Toned)
        if (job.graph == nullptr && !job.bright) facts |= FACT_PLAIN;
    if constexpr (IsScaled(L))
        if (job.xstep == 65536) facts |= FACT_OWN_WIDTH;
    if constexpr (L == Loop::Runs)
        if ((F::BYTES == 4 ? MemImgDrawForms.rows.runRows32 : MemImgDrawForms.rows.runRows16) != nullptr) facts |= FACT_RUN_ROWS;
    if constexpr (Graph)
        if (job.graph == nullptr) facts |= FACT_NO_GRAPH;
    const P path = PATHS::PATHS[size_t(facts)];
    ++MemImgDrawForms.pathCounts[size_t(path)];
    switch (path) {
#define QN_BLIT_PATH(name)                                                                                             \
    case P::name:                                                                                                      \
        if constexpr (PATHS::OnlyWithoutVector(P::name))                                                               \
            ScalarOnlyPath<F, K, Graph, Bright, L, M, Toned, EitherKey, P::name>(job);                                 \
        else if constexpr (PATHS::Reaches(P::name))                                                                    \
            DrawPath<F, K, Graph, Bright, L, M, Toned, EitherKey, P::name>(job);                                       \
        break;
        QN_BLIT_PATH(BlendRows)
        QN_BLIT_PATH(FastRows)
        QN_BLIT_PATH(MaskedRuns)
        QN_BLIT_PATH(PackedRows)
        QN_BLIT_PATH(RunStretches)
        QN_BLIT_PATH(ReplaceRuns)
        QN_BLIT_PATH(RunWalk)
        QN_BLIT_PATH(ReplaceRows)
        QN_BLIT_PATH(CopyRows)
        QN_BLIT_PATH(RepeatRows)
        QN_BLIT_PATH(HalfSum)
        QN_BLIT_PATH(FastRow)
        QN_BLIT_PATH(Span)
        QN_BLIT_PATH(Scalar)
#undef QN_BLIT_PATH
    default: break;
    }
}

// The loops of rare draws, built for size rather than speed: palette
// sources', and the toned ones but the unscaled 32-bit loops of direct and
// alpha sources: a bright colour on 32-bit sprites is a common fade, and
// only the 16-bit spans take it in a vector form.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned>
[[gnu::cold]] void RareLoop(const BlitJob &job)
{
    BlitLoop<F, K, Graph, Bright, L, M, Toned>(job);
}

using BlitFn = void (*)(const BlitJob &);

// The loop a mode's special parameter really gets: the half sum exists only
// where mode 1's short forms do, and the fast loops of modes 2 and 3 only
// without blend graph, bright colour and alpha, in the unscaled colour-key
// and opaque loops (32-bit subtraction also in the scaled ones). Elsewhere
// the parameter is an ordinary one.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L> constexpr Mode Resolve(Mode given)
{
    const bool plain = !Graph && !Bright && K != SrcKind::Alpha;
    const bool unscaledRows = L == Loop::Key || L == Loop::Opaque;
    if (given == Mode::BlendHalf && !Operation<F, K, Graph, Bright, L, Mode::BlendHalf>::SHORT_FORMS) return Mode::Blend;
    if (given == Mode::AddFast && !(plain && unscaledRows)) return Mode::Add;
    if (given == Mode::SubFast && !(plain && (unscaledRows || (F::BYTES == 4 && IsScaled(L))))) return Mode::Sub;
    return given;
}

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
    constexpr Mode mode = Resolve<F, kind, graph, bright, loop>(given);
    // Blend graph or bright colour: the toned loop. No vector form takes a
    // blend graph; the 16-bit spans that take a bright colour alone are
    // chosen in it when the blit has no blend graph.
    constexpr bool toned = graph || bright;
    static_assert(!toned || mode == Resolve<F, kind, true, true, loop>(given));
    // The opaque loops are drawn by their colour-key twins: the mode
    // resolves alike for both.
    constexpr Loop keyedLoop = loop == Loop::Opaque ? Loop::Key : loop == Loop::ScaledOpaque ? Loop::ScaledKey : loop;
    static_assert(mode == Resolve<F, kind, graph, bright, keyedLoop>(given));
    // A palette source or scaled loop without either takes the toned loop
    // where its mode and its operation's flags are the toned ones (not mode
    // 1's short forms or modes 2 and 3 at full strength).
    constexpr bool plainIsToned = PlainInToned(kind, keyedLoop, mode) && mode == Resolve<F, kind, true, true, loop>(given) &&
                                  !Operation<F, kind, false, false, keyedLoop, mode>::SHORT_FORMS;
    if constexpr (plainIsToned)
        return &RareLoop<F, kind, true, true, keyedLoop, mode, true>;
    else if constexpr (kind == SrcKind::Palette || (toned && (IsScaled(loop) || !is32)))
        return &RareLoop<F, kind, toned || graph, toned || bright, keyedLoop, mode, toned>;
    else
        return &BlitLoop<F, kind, toned || graph, toned || bright, keyedLoop, mode, toned>;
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
    // The parameter selects table rows, so one outside 0-255 draws nothing
    // in the modes that read it.
    switch (state.blendMode) {
    case 0:
    case 4: break;
    case 1:
    case 2:
    case 3:
    case 10:
    case 11:
        if (state.blendParam < 0 || state.blendParam > 255) return true;
        break;
    default: return true;
    }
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

// A job for width x height pixels from dst and src, every other field 0:
// field by field, as the compiler makes a string store of clearing the
// whole record at once, and the loads that read it back then wait for it.
void StartJob(BlitJob &job, uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width, int height)
{
    job.dst = dst;
    job.src = src;
    job.graph = nullptr;
    job.runs = job.runsEnd = nullptr;
    job.dstPitch = dstPitch;
    job.srcPitch = srcPitch;
    job.graphPitch = 0;
    job.width = width;
    job.height = height;
    job.key = job.keyLow = 0;
    job.palette = job.graphTable = nullptr;
    job.brightRow[0] = job.brightRow[1] = job.brightRow[2] = nullptr;
    job.xstep = job.ystep = job.ex0 = job.ey0 = 0;
    job.xdir = 0;
    job.param = 0;
    job.diffRow = nullptr;
    job.plane = nullptr;
    job.vector = false;
    job.keyed = false;
    job.bright = false;
    job.brightColor = 0;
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
    job.vector = VectorFlag();
    job.brightColor = state.brightColor;
    job.bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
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

void RunJob(BlitJob &job, const MEMIMGSTORE &ss, SrcKind kind, bool graph, Loop loop)
{
    job.keyed = IsKeyed(loop);
    const MemImgDrawStateRecord &state = MemImgDrawState;
    const int p = state.blendParam;
    Mode mode = Mode::Replace;
    switch (state.blendMode) {
    case 1:
        // At full strength mode 0 bit for bit; at 0 nothing.
        if (p == 0) return;
        mode = p == 255 ? Mode::Replace : p == 128 ? Mode::BlendHalf : Mode::Blend;
        break;
    case 2:
        if (p == 0) return;
        mode = p == 255 ? Mode::AddFast : Mode::Add;
        break;
    case 3:
        // A palette source still runs at 0, where only the guards act.
        if (p == 0 && kind != SrcKind::Palette) return;
        mode = p == 255 ? Mode::SubFast : Mode::Sub;
        break;
    case 4: mode = Mode::Multiply; break;
    case 10: mode = Mode::Invert; break;
    case 11: mode = Mode::MultiplyFade; break;
    default: break;
    }
    const bool bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
    const int index =
        (((((int(mode) * 2 + ss.colorType) * SRC_KINDS + int(kind)) * 2 + graph) * 2 + bright) * LOOPS) + int(loop);
    VARIANTS[size_t(index)](job);
}

// Mode 0 without bright colour, as RunJob resolves it (mode 1 at full
// strength is mode 0 bit for bit).
bool PlainReplace()
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    return (state.blendMode == 0 || (state.blendMode == 1 && state.blendParam == 255)) &&
           (state.brightColor & 0xFFFFFF) == 0xFFFFFF;
}

// The rows of a plain copy, out of line: the frame that calls it keeps its
// registers for its checks.
[[gnu::noinline]] void CopyRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, size_t bytes, int height)
{
    for (int row = 0; row < height; ++row, dst += dstPitch, src += srcPitch) CopyRow(dst, src, bytes);
}

// The rows of an own-size mirror in mode 0 (a direct or alpha source, no
// blend graph, no bright colour, the MMX flag set): width x height pixels
// from dst on, the source pixel of the first at src, source rows srcPitch
// apart (negative when flipped vertically), xdir -1 when flipped
// horizontally.
[[gnu::always_inline]] inline void DrawMirrorRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                  int width, int height, const MEMIMGSTORE &ss, int db, bool keyed, int xdir)
{
    if (ss.alphaFlag)
        ReplaceAlphaRows(dst, dstPitch, src, srcPitch, width, height, db, keyed, xdir);
    else if (db == 4)
        ReplaceDirectRows32(dst, dstPitch, src, srcPitch, width, height, keyed, ss.transparentColor, xdir);
    else
        ReplaceDirectRows16(dst, dstPitch, src, srcPitch, width, height, keyed, ss.transparentColor, xdir);
}

// A turned sprite (MemImageBlitFlipped with a flip) in mode 0: only where
// the scaled blit would refuse nothing, step one pixel a column and end in
// DrawMirrorRows, its clip and hand-over for that case alone. A game turns
// many small sprites a frame, where the general frame costs as much as a
// tenth of the pixels. False, with nothing drawn, where MemImageBlitScaled
// takes the draw instead.
bool DrawTurnedSprite(MEMIMG *dest, const MEMIMG *source, bool flipX, bool flipY, int x, int y, int transparent,
                      const MEMIMG *blendGraph)
{
    if (blendGraph != nullptr || !VectorFlag() || !PlainReplace() || !IsDrawable(dest)) return false;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (ss.paletteFlag || ss.colorType != ds.colorType || ds.paletteFlag || ds.alphaFlag ||
        (ss.colorType != MEMIMG_COLOR_16 && ss.colorType != MEMIMG_COLOR_32))
        return false;
    // The far corners stay in the int range (MemImageBlitFlipped would clamp
    // them), and the 16.16 steps hold the size.
    const int64_t w = source->width, h = source->height;
    if (w >= 65536 || h >= 65536 || x + w > INT_MAX || y + h > INT_MAX) return false;
    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max<int64_t>(x, clip.x1), y1 = std::max<int64_t>(y, clip.y1);
    const int64_t x2 = std::min(x + w, clip.x2), y2 = std::min(y + h, clip.y2);
    if (x2 <= x1 || y2 <= y1) return true;
    const int sx0 = int(x1 - x), sy0 = int(y1 - y);
    const int column = flipX ? int(w) - 1 - sx0 : sx0, row = flipY ? int(h) - 1 - sy0 : sy0;
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);
    uint8_t *const dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    const uint8_t *const src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(row) * ss.pitch + ptrdiff_t(column) * sb;
    DrawMirrorRows(dst, ds.pitch, src, (flipY ? -1 : 1) * ptrdiff_t(ss.pitch), int(x2 - x1), int(y2 - y1), ss, db,
                   transparent != 0 && ss.transparentEnable, flipX ? -1 : 1);
    return true;
}

// The frame's own draw of the plainest blits: mode 0 (or 1 at full
// strength) of a direct source without blend graph or bright colour, in the
// opaque loop or, with the MMX flag, the colour-key loop, drawn with no job
// to prepare and no table to look up. Small cells drawn many times a frame,
// a tile map's or a sprite sheet's, cost more in the frame than in their
// pixels, so each field is read once and the usual case falls straight
// through. The checks (a draw the general frame refuses fails them, or is
// clipped away by the drawing) and the drawing, which draws a small cell's
// rows inline, go in the form (SSE2, AVX2, AVX-512) the start-up check
// chose for the replace rows: with AVX-512 one function makes both, where
// a cell's every instruction counts; before it the checks hand over to a
// drawing of the form keyed or not.

void RunBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int64_t x1, int64_t y1, int w, int h, Loop loop,
             const MEMIMG *blendGraph);

// The checks: true where DrawPlainRows draws the blit.
[[gnu::always_inline]] inline bool IsPlain(const MEMIMG *dest, const MEMIMG *source, int &transparent)
{
    if (dest == nullptr || source == nullptr || dest->initCheck != MEMIMG_INIT_CHECK ||
        source->initCheck != MEMIMG_INIT_CHECK)
        return false;
    const MEMIMGSTORE *const ds = dest->store, *const ss = source->store;
    if (ds == nullptr || ss == nullptr) return false;
    const MemImgDrawStateRecord &state = MemImgDrawState;
    const int mode = state.blendMode;
    // Equal direct colour types, 16- or 32-bit; mode 0 without bright.
    if (ss->colorType != ds->colorType || unsigned(ss->colorType) > unsigned(MEMIMG_COLOR_32) ||
        (ds->paletteFlag | ds->alphaFlag | ss->paletteFlag | ss->alphaFlag) != 0 ||
        (mode != 0 && (mode != 1 || state.blendParam != 255)) || (~state.brightColor & 0xFFFFFF) != 0)
        return false;
    if (dest->pixels == nullptr || source->pixels == nullptr || ds->colorFormat == nullptr || ss->colorFormat == nullptr)
        return false;
    transparent = transparent != 0 && ss->transparentEnable != 0;
    return !transparent || VectorFlag();
}

// The rows a blit that passed the checks draws.
struct PlainBlock {
    uint8_t *dst;
    const uint8_t *src;
    ptrdiff_t dstPitch, srcPitch;
    int width, height, bytes;
    uint32_t key;
};

// The run walk of a whole source at (x, y), out of the way of the drawing's
// registers.
[[gnu::noinline]] void RunWholeSource(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    RunBlit(dest, source, x, y, x, y, source->width, source->height, Loop::Runs, nullptr);
}

// The clip and the block of a blit that passed the checks: false where the
// clip leaves nothing, or where the whole source takes the run walk, handed
// over here; true where b's rows are to be drawn.
[[gnu::always_inline]] inline bool PlanPlain(MEMIMG *dest, const MEMIMG *source, int x, int y, bool keyed, PlainBlock &b)
{
    const MEMIMGSTORE &ds = *dest->store, &ss = *source->store;
    // The clip as DestinationClip's, the far edges in 64 bits. Where it
    // leaves nothing the general frame draws nothing either, refused or
    // not; where it leaves something both images have a size.
    const RECT &c = MemImgDrawState.clipRect;
    const int x1 = std::max<int>(x, std::max<int>(c.left, 0)), y1 = std::max<int>(y, std::max<int>(c.top, 0));
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, std::min<int>(c.right, dest->width));
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, std::min<int>(c.bottom, dest->height));
    if (x2 <= x1 || y2 <= y1) return false;
    b.width = int(x2 - x1);
    b.height = int(y2 - y1);
    // The whole store with a fresh run table takes the run walk.
    if (keyed && b.width == source->width && b.height == source->height && ss.runTableValid && ss.runTable != nullptr &&
        source->width == ss.width && source->height == ss.height && source->pixels == ss.pixels) {
        RunWholeSource(dest, source, x, y);
        return false;
    }
    b.bytes = MemImgBytesPerPixel(ds);
    b.dstPitch = ds.pitch;
    b.srcPitch = ss.pitch;
    b.dst = static_cast<uint8_t *>(dest->pixels) + ptrdiff_t(y1) * b.dstPitch + ptrdiff_t(x1) * b.bytes;
    b.src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(y1 - y) * b.srcPitch +
            ptrdiff_t(x1 - x) * MemImgBytesPerPixel(ss);
    b.key = ss.transparentColor;
    return true;
}

[[gnu::always_inline]] inline void DrawPlainBlock(const PlainBlock &b, bool keyed)
{
    if (!keyed)
        CopyRows(b.dst, b.dstPitch, b.src, b.srcPitch, size_t(b.width) * size_t(b.bytes), b.height);
    else if (b.bytes == 4)
        ReplaceKeyedRows32(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        ReplaceKeyedRows16(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
}

// The drawing of a blit that passed the checks, keyed (the colour-key
// loop) or not, each its own function so that the flag costs no argument
// on the stack and no test in the rows, with SSE2 rows.
template <bool Keyed> [[gnu::noinline]] void DrawPlainRows(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, Keyed, b)) return;
    // A small cell's rows inline, one or two registers a row.
    if (!Sse2::CellRows<Sse2::VectorOps, Sse2::VectorOps>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.bytes,
                                                           Keyed, b.key))
        DrawPlainBlock(b, Keyed);
}

// The same where the start-up check chose the AVX2 rows.
#pragma GCC push_options
#pragma GCC target("avx2")

template <bool Keyed> [[gnu::noinline]] void DrawPlainRowsAvx2(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, Keyed, b)) return;
    if (!Avx2::CellRows<Sse2::VectorOps, Avx2::VectorOps>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.bytes,
                                                           Keyed, b.key))
        DrawPlainBlock(b, Keyed);
}

#pragma GCC pop_options

// The blit where the start-up check chose the AVX-512 rows, checks and
// drawing in one function of this form: rows of up to 32 bytes (a tile's 16
// pixels of 16 bits, 8 of 32) inline, wider rows and the rest in a function
// of their own, so that the cells' path keeps few registers to save, and
// every other blit to the general frame.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
// Pairs of scalar fields are no work for vector registers here.
#pragma GCC optimize("no-tree-slp-vectorize")

[[gnu::noinline]] void DrawWidePlainBlockAvx512(const PlainBlock &b, bool keyed)
{
    if ((b.bytes != 2 && b.bytes != 4) || b.width * b.bytes > 64 || (keyed && b.bytes == 2 && b.key > 0xFFFF))
        DrawPlainBlock(b, keyed);
    else if (keyed)
        b.bytes == 4 ? Avx512::NarrowRows<4, true>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::NarrowRows<2, true>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        b.bytes == 4 ? Avx512::NarrowRows<4, false>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::NarrowRows<2, false>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
}

void DrawGeneral(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph);

[[gnu::noinline]] void BlitAvx512(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                  const MEMIMG *blendGraph)
{
    if (blendGraph != nullptr || !IsPlain(dest, source, transparent)) {
        DrawGeneral(dest, source, x, y, transparent, blendGraph);
        return;
    }
    const bool keyed = transparent != 0;
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, keyed, b)) return;
    if (b.width * b.bytes > 32 || (b.bytes != 2 && b.bytes != 4) || (keyed && b.bytes == 2 && b.key > 0xFFFF)) {
        const PlainBlock wide = b;   // in memory on this way only
        DrawWidePlainBlockAvx512(wide, keyed);
        return;
    }
    if (keyed)
        b.bytes == 4 ? Avx512::RegisterRows<4, true, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::RegisterRows<2, true, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        b.bytes == 4 ? Avx512::RegisterRows<4, false, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::RegisterRows<2, false, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    // The compiler clears the upper halves on the way out.
}

#pragma GCC pop_options

// The job of a blit that is drawn, clipped to w x h from (x1, y1) of the
// destination, prepared for the loop variant.
[[gnu::noinline]] void RunBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int64_t x1, int64_t y1, int w, int h,
                               Loop loop, const MEMIMG *blendGraph)
{
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    const int sx = int(x1 - x), sy = int(y1 - y);
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);

    BlitJob job;
    StartJob(job, static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db,
             static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(sy) * ss.pitch + ptrdiff_t(sx) * sb, ds.pitch, ss.pitch, w, h);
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

// Every other unscaled blit: refusals, the clip, the loop and mode chosen,
// the job prepared for the loop variant.
[[gnu::noinline]] void DrawGeneral(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                   const MEMIMG *blendGraph)
{
    if (Refuses(dest, source, blendGraph)) return;
    const MEMIMGSTORE &ss = *source->store;
    if (!ss.transparentEnable) transparent = 0;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max<int64_t>(x, clip.x1), y1 = std::max<int64_t>(y, clip.y1);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, clip.x2);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;
    const int w = int(x2 - x1), h = int(y2 - y1);

    const bool wholeSource = w == source->width && h == source->height && source->width == ss.width &&
                             source->height == ss.height && source->pixels == ss.pixels;
    const Loop loop = !transparent ? Loop::Opaque
                      : (ss.runTableValid && ss.runTable != nullptr && wholeSource) ? Loop::Runs
                                                                                    : Loop::Key;
    RunBlit(dest, source, x, y, x1, y1, w, h, loop, blendGraph);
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

namespace {

// The blit before AVX-512: the checks, then the plain draw in the SSE2 or
// AVX2 form, or the general frame.
[[gnu::noinline]] void BlitBelowAvx512(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                       const MEMIMG *blendGraph)
{
    if (blendGraph == nullptr && IsPlain(dest, source, transparent))
        transparent ? (MemImgDrawForms.form == MEMIMG_FORM_AVX2 ? DrawPlainRowsAvx2<true>(dest, source, x, y)
                                                   : DrawPlainRows<true>(dest, source, x, y))
                    : (MemImgDrawForms.form == MEMIMG_FORM_AVX2 ? DrawPlainRowsAvx2<false>(dest, source, x, y)
                                                   : DrawPlainRows<false>(dest, source, x, y));
    else
        DrawGeneral(dest, source, x, y, transparent, blendGraph);
}

} // namespace

// Straight on to the form the start-up check chose, with nothing saved on
// the way.
void MemImageBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph)
{
    MarkMemImgPixelsChanged(dest);
    if (MemImgDrawForms.form == MEMIMG_FORM_AVX512)
        BlitAvx512(dest, source, x, y, transparent, blendGraph);
    else
        BlitBelowAvx512(dest, source, x, y, transparent, blendGraph);
}

void MemImageBlitScaled(MEMIMG *dest, const MEMIMG *source, const RECT *rect, int transparent,
                        const MEMIMG *blendGraph)
{
    if (rect == nullptr || !IsDrawable(source)) return;
    MarkMemImgPixelsChanged(dest);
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
    // The own size (mirrored: MemImageBlitFlipped) steps by exactly one
    // pixel, without the divisions.
    auto stepOf = [](int64_t extent, int size) {
        return extent == size ? 65536u : uint32_t(extent * 65536) / uint32_t(size);
    };
    const uint32_t xstep = stepOf(ax.extent(), source->width), ystep = stepOf(ay.extent(), source->height);
    if (xstep == 0 || ystep == 0) return;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max(ax.low, clip.x1), y1 = std::max(ay.low, clip.y1);
    const int64_t x2 = std::min(ax.high, clip.x2), y2 = std::min(ay.high, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;

    // Sampling starts where the clipped-off margin ends: the closed form
    // column floor(i * 65536 / step) of destination column i, counted from
    // the unclipped edge, with the error term that steps on from there.
    const int64_t ox = (x1 - ax.low) * 65536, oy = (y1 - ay.low) * 65536;
    const int sx0 = xstep == 65536 ? int(x1 - ax.low) : int(ox / xstep);
    const int sy0 = ystep == 65536 ? int(y1 - ay.low) : int(oy / ystep);
    const MEMIMGSTORE &ds = *dest->store;
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);
    const int column = ax.dir > 0 ? sx0 : source->width - 1 - sx0;
    const int row = ay.dir > 0 ? sy0 : source->height - 1 - sy0;

    uint8_t *const dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    const uint8_t *const src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(row) * ss.pitch + ptrdiff_t(column) * sb;
    const ptrdiff_t srcPitch = ay.dir * ptrdiff_t(ss.pitch);
    const int width = int(x2 - x1), height = int(y2 - y1);
    // The own size mirrored in mode 0 is whole rows read backwards or in
    // reverse order: the replace rows straight from here, as the scaled
    // loop would hand them over.
    if (xstep == 65536 && ystep == 65536 && kind != SrcKind::Palette && blendGraph == nullptr &&
        VectorFlag() && PlainReplace()) {
        DrawMirrorRows(dst, ds.pitch, src, srcPitch, width, height, ss, db, transparent != 0, ax.dir);
        return;
    }

    BlitJob job;
    StartJob(job, dst, src, ds.pitch, srcPitch, width, height);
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
    MarkMemImgPixelsChanged(dest);
    if ((flipX || flipY) && DrawTurnedSprite(dest, source, flipX != 0, flipY != 0, x, y, transparent, blendGraph)) return;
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
