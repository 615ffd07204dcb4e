// The spans and rows the memory-image blits' loops draw with: the vector
// spans that run a mode's body (QnMemImgDrawBlitRules.h) over a run of
// 32-bit pixels, or every field of 16-bit ones; the half sums and the fast
// rows of modes 2 and 3; the plain row copy; and the bridges that hand a
// block of rows to the row forms of QnMemImgDrawReplace.h,
// QnMemImgDrawPacked.h and QnMemImgDrawBlend.h. Each says for which loop
// variants it exists, so that the path choice of QnMemImgDrawFunction3.cpp
// asks it.
//
// Included by QnMemImgDrawFunction3.cpp alone, in its unnamed namespace,
// as the rules are.
#pragma once

#include "Software/QnMemImgDrawBlitRules.h"
#include "Software/QnMemImgDrawReplace.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Quarn {
namespace {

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

// floor(x / 255) = (x + 1 + (x >> 8)) >> 8 on 16-bit lanes, exact for every
// x up to 255 * 255.
inline VectorOps::Reg Div255(VectorOps::Reg x)
{
    using V = VectorOps;
    return V::Srli16(V::Add16(V::Add16(x, V::Set16(1)), V::Srli16(x, 8)), 8);
}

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
} // namespace
} // namespace Quarn
