// The frame every shape of the software renderer shares: the checks on the
// destination, the draw area kept inside it, the colour prepared through the
// bright colour, the blend-mode decision and the per-pixel blend of each
// (colour type, mode) pair. All of it is settled once per call; the shape
// then runs its walk once per pair through WithShapeBlend, so no pixel
// loop asks which mode it is in. Used by the shape sources
// (QnMemImgDrawFunction3Shape.cpp, ...Round.cpp, ...Flood.cpp).
#pragma once

#include "Image/QnMemImg.h"
#include "Base/QnRuntime.h"
#include "Quarn/QnMemImgShape.h"
#include "Software/QnMemImgDrawGuarded.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quarn {

// The tag of the shapes' own allocations, as the leak report shows it.
inline constexpr const char SHAPE_ALLOC_TAG[] = "Source\\Library\\Main\\QnMemImgDrawFunction3";

// A destination resolved for drawing. The draw area (x2, y2 exclusive) is the
// software renderer's clip rectangle, also kept inside the image, so no walk
// can address memory outside it whatever the clip rectangle holds.
struct ShapeTarget {
    uint8_t *pixels;
    ptrdiff_t pitch;
    int type;   // MEMIMG_COLOR_16 or MEMIMG_COLOR_32
    int width, height;
    int x1, y1, x2, y2;

    int Bytes() const { return type == MEMIMG_COLOR_32 ? 4 : 2; }
    bool Empty() const { return x1 >= x2 || y1 >= y2; }
    bool Inside(int64_t x, int64_t y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
    uint8_t *At(int64_t x, int64_t y) const { return pixels + y * pitch + x * Bytes(); }
};

// False when nothing may be drawn on dest: not set up, a colour type other
// than 0 and 1, a pixel size that does not match the colour type, or (with
// refuseFlagged) a palette or alpha image.
bool ResolveShapeTarget(const MEMIMG *dest, bool refuseFlagged, ShapeTarget *target);

// The colour and blend mode of one call, after the decision: mode is one of
// 0, 1, 2, 3, 4, 10, 11 and param lies in 0..255.
struct ShapePaint {
    uint32_t color;   // through the bright colour; 16 bits for colour type 0
    int mode;
    int param;
};

// False when the mode decision draws nothing.
bool PrepareShapePaint(uint32_t color, int type, ShapePaint *paint);

// ---- Per-pixel blends ------------------------------------------------------------
// Each blend precomputes what does not depend on the destination pixel.
// Pixel() blends one pixel; Span() a row of n pixels.

inline uint32_t LoadShape32(const uint8_t *p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void StoreShape32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t LoadShape16(const uint8_t *p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline void StoreShape16(uint8_t *p, uint32_t v) { const uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); }

template <class Self, int Bytes> struct ShapeSpanByPixel {
    static constexpr int BYTES = Bytes;
    void Span(uint8_t *p, int n) const
    {
        for (int i = 0; i < n; ++i) static_cast<const Self *>(this)->Pixel(p + i * Bytes);
    }
};

template <int Type, int Mode> struct ShapeBlend;

// Channel c (0 blue, 1 green, 2 red) of a pixel or colour.
inline int Channel32(uint32_t v, int c) { return int(v >> (8 * c) & 0xFF); }
inline constexpr int SHIFT16[3] = {0, 5, 11};
inline constexpr int MASK16[3] = {31, 63, 31};
inline constexpr int BITS16[3] = {5, 6, 5};
inline int Channel16(uint32_t v, int c) { return int(v >> SHIFT16[c]) & MASK16[c]; }

// S' of the packed add and subtract: the colour scaled by p / 255 per channel.
inline uint32_t ScaledColor32(uint32_t s, const int32_t *mul)
{
    return uint32_t(mul[Channel32(s, 2)]) << 16 | uint32_t(mul[Channel32(s, 1)]) << 8 | uint32_t(mul[Channel32(s, 0)]);
}
inline uint32_t ScaledColor16(uint32_t s, const int32_t *mul)
{
    return uint32_t(mul[Channel16(s, 2)]) << 11 | uint32_t(mul[Channel16(s, 1)]) << 5 | uint32_t(mul[Channel16(s, 0)]);
}

// Four 32-bit lanes with the operators the packed formulas use
// (QnMemImgDrawGuarded.h), so that the same template runs on one pixel and
// on a vector of them.
struct ShapeLanes32 {
    __m128i v;
    friend ShapeLanes32 operator&(ShapeLanes32 a, uint32_t m) { return {_mm_and_si128(a.v, _mm_set1_epi32(int(m)))}; }
    friend ShapeLanes32 operator|(ShapeLanes32 a, uint32_t m) { return {_mm_or_si128(a.v, _mm_set1_epi32(int(m)))}; }
    friend ShapeLanes32 operator&(ShapeLanes32 a, ShapeLanes32 b) { return {_mm_and_si128(a.v, b.v)}; }
    friend ShapeLanes32 operator|(ShapeLanes32 a, ShapeLanes32 b) { return {_mm_or_si128(a.v, b.v)}; }
    friend ShapeLanes32 operator+(ShapeLanes32 a, ShapeLanes32 b) { return {_mm_add_epi32(a.v, b.v)}; }
    friend ShapeLanes32 operator-(ShapeLanes32 a, ShapeLanes32 b) { return {_mm_sub_epi32(a.v, b.v)}; }
    friend ShapeLanes32 operator>>(ShapeLanes32 a, int n) { return {_mm_srli_epi32(a.v, n)}; }
};

// Modes 1 and 10 on 32-bit pixels, c = (d (256 - p) + s p) >> 8 per
// channel, the top byte kept. Both terms fit 16 bits, so red and blue go
// through one multiplication in the two halves of a word; the vector forms
// do the same in 16-bit lanes, with weight 256 and no source for the top
// byte.
struct AlphaWeights32 {
    uint32_t w, sRB, sG;   // 256 - p; red and blue times p; green times p
    AlphaWeights32(uint32_t s, int p)
        : w(256 - uint32_t(p)), sRB((s & 0x00FF00FFu) * uint32_t(p)), sG((s & 0x0000FF00u) * uint32_t(p)) {}
};
inline uint32_t AlphaPixel32(uint32_t d, const AlphaWeights32 &a)
{
    const uint32_t rb = (((d & 0x00FF00FFu) * a.w + a.sRB) >> 8) & 0x00FF00FFu;
    const uint32_t g = (((d & 0x0000FF00u) * a.w + a.sG) >> 8) & 0x0000FF00u;
    return (d & 0xFF000000u) | rb | g;
}

// Fills count 32-bit words from p with the pattern.
void ShapeFillWords(uint8_t *p, uint32_t pattern, size_t count);
// GuardedAdd of s (top byte 0) on n 32-bit pixels from p.
void ShapeAddSpan32(uint8_t *p, int n, uint32_t s);
// AlphaPixel32 on n pixels from p.
void ShapeAlphaSpan32(uint8_t *p, int n, const AlphaWeights32 &weights);

// Runs a packed formula over a row: vectors of pixels, then the rest one by
// one. 32-bit pixels go through `lanes` (four at a time, two vectors per
// step); 16-bit pixels are widened to 32-bit lanes (the formulas need bits
// above 16) and narrowed again through a sign extension, which keeps
// _mm_packs_epi32 from saturating.
template <int Bytes, class L, class F> void PackedSpan(uint8_t *p, int n, uint32_t s, L lanes, F formula)
{
    int i = 0;
    if constexpr (Bytes == 4) {
        for (; i + 8 <= n; i += 8) {
            __m128i *q = reinterpret_cast<__m128i *>(p + i * 4);
            const __m128i d0 = _mm_loadu_si128(q), d1 = _mm_loadu_si128(q + 1);
            _mm_storeu_si128(q, lanes(d0));
            _mm_storeu_si128(q + 1, lanes(d1));
        }
        for (; i + 4 <= n; i += 4) {
            __m128i *q = reinterpret_cast<__m128i *>(p + i * 4);
            _mm_storeu_si128(q, lanes(_mm_loadu_si128(q)));
        }
        for (; i < n; ++i) StoreShape32(p + i * 4, formula(LoadShape32(p + i * 4), s));
    } else {
        const ShapeLanes32 sv = {_mm_set1_epi32(int(s))};
        const __m128i zero = _mm_setzero_si128();
        auto narrow = [](__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16); };
        for (; i + 8 <= n; i += 8) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i * 2));
            const ShapeLanes32 lo = formula(ShapeLanes32{_mm_unpacklo_epi16(d, zero)}, sv);
            const ShapeLanes32 hi = formula(ShapeLanes32{_mm_unpackhi_epi16(d, zero)}, sv);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i * 2), _mm_packs_epi32(narrow(lo.v), narrow(hi.v)));
        }
        for (; i < n; ++i) StoreShape16(p + i * 2, formula(LoadShape16(p + i * 2), s));
    }
}

// Modes 2 and 3 on either pixel size: the packed add or subtract of the
// colour scaled by p / 255.
template <int Type, int Mode> struct ShapePackedBlend {
    static constexpr int BYTES = Type == MEMIMG_COLOR_32 ? 4 : 2;
    uint32_t s;
    explicit ShapePackedBlend(const ShapePaint &paint)
        : s(Type == MEMIMG_COLOR_32 ? ScaledColor32(paint.color, MemImgBlendTables.mul[paint.param])
                                    : ScaledColor16(paint.color, MemImgBlendTables.mul[paint.param])) {}
    template <class V> static V Formula(V d, V v)
    {
        return Mode == 2 ? GuardedAdd<BYTES>(v, d) : GuardedSub<BYTES>(v, d);
    }
    void Pixel(uint8_t *p) const
    {
        if constexpr (BYTES == 4) StoreShape32(p, Formula(LoadShape32(p), s));
        else StoreShape16(p, Formula(LoadShape16(p), s));
    }
    void Span(uint8_t *p, int n) const
    {
        if constexpr (Type == MEMIMG_COLOR_32 && Mode == 2) {
            ShapeAddSpan32(p, n, s);
        } else {
            const auto formula = [](auto d, auto v) { return Formula(d, v); };
            const ShapeLanes32 sv = {_mm_set1_epi32(int(s))};
            PackedSpan<BYTES>(p, n, s, [sv](__m128i d) { return Formula(ShapeLanes32{d}, sv).v; }, formula);
        }
    }
};
template <> struct ShapeBlend<1, 2> : ShapePackedBlend<1, 2> { using ShapePackedBlend::ShapePackedBlend; };
template <> struct ShapeBlend<1, 3> : ShapePackedBlend<1, 3> { using ShapePackedBlend::ShapePackedBlend; };
template <> struct ShapeBlend<0, 2> : ShapePackedBlend<0, 2> { using ShapePackedBlend::ShapePackedBlend; };
template <> struct ShapeBlend<0, 3> : ShapePackedBlend<0, 3> { using ShapePackedBlend::ShapePackedBlend; };

// ---- 32-bit pixels ----

template <> struct ShapeBlend<1, 0> {
    static constexpr int BYTES = 4;
    uint32_t c;
    explicit ShapeBlend(const ShapePaint &paint) : c(paint.color) {}
    void Pixel(uint8_t *p) const { StoreShape32(p, c); }
    void Span(uint8_t *p, int n) const { ShapeFillWords(p, c, size_t(n)); }
};

// Modes 1 and 10: c = (d 256 + (s - d) p) >> 8 = (d (256 - p) + s p) >> 8.
// The rows go to ShapeAlphaSpan32 (AlphaWeights32 and AlphaPixel32 sit
// with the other span declarations above).
template <int Mode> struct ShapeAlphaBlend32 {
    static constexpr int BYTES = 4;
    AlphaWeights32 weights;
    explicit ShapeAlphaBlend32(const ShapePaint &paint)
        : weights(Mode == 10 ? ~paint.color & 0x00FFFFFFu : paint.color, paint.param) {}
    void Pixel(uint8_t *p) const { StoreShape32(p, AlphaPixel32(LoadShape32(p), weights)); }
    void Span(uint8_t *p, int n) const { ShapeAlphaSpan32(p, n, weights); }
};
template <> struct ShapeBlend<1, 1> : ShapeAlphaBlend32<1> { using ShapeAlphaBlend32::ShapeAlphaBlend32; };
template <> struct ShapeBlend<1, 10> : ShapeAlphaBlend32<10> { using ShapeAlphaBlend32::ShapeAlphaBlend32; };

// Modes 4 and 11 multiply by the source per channel; 11 then moves the
// destination towards that product by p / 256.
template <int Mode> struct ShapeMulBlend32 : ShapeSpanByPixel<ShapeMulBlend32<Mode>, 4> {
    int s[3];
    int p;
    explicit ShapeMulBlend32(const ShapePaint &paint) : p(paint.param)
    {
        for (int c = 0; c < 3; ++c) s[c] = Channel32(paint.color, c);
    }
    void Pixel(uint8_t *q) const
    {
        const uint32_t d = LoadShape32(q);
        uint32_t out = d & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const int dc = Channel32(d, c);
            const int m = (dc * s[c]) >> 8;
            const int v = Mode == 4 ? m : (dc * 256 + (m - dc) * p) >> 8;
            out |= uint32_t(v) << (8 * c);
        }
        StoreShape32(q, out);
    }
};
template <> struct ShapeBlend<1, 4> : ShapeMulBlend32<4> { using ShapeMulBlend32::ShapeMulBlend32; };
template <> struct ShapeBlend<1, 11> : ShapeMulBlend32<11> { using ShapeMulBlend32::ShapeMulBlend32; };

// ---- 16-bit pixels ----

template <> struct ShapeBlend<0, 0> {
    static constexpr int BYTES = 2;
    uint32_t c;
    explicit ShapeBlend(const ShapePaint &paint) : c(paint.color & 0xFFFFu) {}
    void Pixel(uint8_t *p) const { StoreShape16(p, c); }
    // Pairs of pixels as one 32-bit store; an odd last pixel alone.
    void Span(uint8_t *p, int n) const
    {
        ShapeFillWords(p, c | c << 16, size_t(n / 2));
        if (n & 1) StoreShape16(p + (n - 1) * 2, c);
    }
};

// Modes 1, 10 and 11 step each channel by p / 255 of its distance to the
// source (11: to the product of destination and source), through the signed
// table: trunc(p k / 255). The vector form computes the same quotient in
// 16-bit lanes: for 0 <= x < 65535, x / 255 = (x + 1 + (x >> 8)) >> 8.
template <int Mode> struct ShapeStepBlend16 {
    static constexpr int BYTES = 2;
    int s[3];
    const int32_t *step;   // S[p] at k = 0
    __m128i laneParam, laneSource[3];
    explicit ShapeStepBlend16(const ShapePaint &paint) : step(&MemImgBlendTables.diff[paint.param][255])
    {
        const uint32_t src = Mode == 10 ? ~paint.color & 0xFFFFu : paint.color;
        for (int c = 0; c < 3; ++c) {
            s[c] = Channel16(src, c);
            laneSource[c] = _mm_set1_epi16(short(s[c]));
        }
        laneParam = _mm_set1_epi16(short(paint.param));
    }
    void Pixel(uint8_t *q) const
    {
        const uint32_t d = LoadShape16(q);
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            const int dc = Channel16(d, c);
            const int target = Mode == 11 ? (dc * s[c]) >> BITS16[c] : s[c];
            out |= uint32_t(dc + step[target - dc]) << SHIFT16[c];
        }
        StoreShape16(q, out);
    }
    // One channel of eight pixels: d + sign(k) (p |k| / 255), k = target - d.
    __m128i Lanes(__m128i d, int c) const
    {
        const __m128i target =
            Mode == 11 ? _mm_srli_epi16(_mm_mullo_epi16(d, laneSource[c]), BITS16[c]) : laneSource[c];
        const __m128i k = _mm_sub_epi16(target, d);
        const __m128i sign = _mm_srai_epi16(k, 15);
        const __m128i x = _mm_mullo_epi16(_mm_sub_epi16(_mm_xor_si128(k, sign), sign), laneParam);
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
        return _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
    }
    void Span(uint8_t *p, int n) const
    {
        const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i * 2));
            const __m128i b = Lanes(_mm_and_si128(v, m5), 0);
            const __m128i g = Lanes(_mm_and_si128(_mm_srli_epi16(v, 5), m6), 1);
            const __m128i r = Lanes(_mm_srli_epi16(v, 11), 2);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i * 2),
                             _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b));
        }
        for (; i < n; ++i) Pixel(p + i * 2);
    }
};
template <> struct ShapeBlend<0, 1> : ShapeStepBlend16<1> { using ShapeStepBlend16::ShapeStepBlend16; };
template <> struct ShapeBlend<0, 10> : ShapeStepBlend16<10> { using ShapeStepBlend16::ShapeStepBlend16; };
template <> struct ShapeBlend<0, 11> : ShapeStepBlend16<11> { using ShapeStepBlend16::ShapeStepBlend16; };

template <> struct ShapeBlend<0, 4> : ShapeSpanByPixel<ShapeBlend<0, 4>, 2> {
    int s[3];
    explicit ShapeBlend(const ShapePaint &paint)
    {
        for (int c = 0; c < 3; ++c) s[c] = Channel16(paint.color, c);
    }
    void Pixel(uint8_t *q) const
    {
        const uint32_t d = LoadShape16(q);
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) out |= uint32_t((Channel16(d, c) * s[c]) >> BITS16[c]) << SHIFT16[c];
        StoreShape16(q, out);
    }
};

// Calls fn(blend) with the blend of the target's colour type and the
// paint's mode: one instantiation of the caller's walk per pair.
template <int Type, class Fn> void WithShapeBlendOfType(const ShapePaint &paint, Fn &&fn)
{
    switch (paint.mode) {
    case 0: fn(ShapeBlend<Type, 0>(paint)); break;
    case 1: fn(ShapeBlend<Type, 1>(paint)); break;
    case 2: fn(ShapeBlend<Type, 2>(paint)); break;
    case 3: fn(ShapeBlend<Type, 3>(paint)); break;
    case 4: fn(ShapeBlend<Type, 4>(paint)); break;
    case 10: fn(ShapeBlend<Type, 10>(paint)); break;
    case 11: fn(ShapeBlend<Type, 11>(paint)); break;
    default: break;
    }
}

template <class Fn> void WithShapeBlend(const ShapeTarget &target, const ShapePaint &paint, Fn &&fn)
{
    if (target.type == MEMIMG_COLOR_32)
        WithShapeBlendOfType<MEMIMG_COLOR_32>(paint, fn);
    else
        WithShapeBlendOfType<MEMIMG_COLOR_16>(paint, fn);
}

// Resolves, prepares and runs fn(blend) in one step; false when the call
// draws nothing.
template <class Fn> bool DrawShape(const ShapeTarget &target, uint32_t color, Fn &&fn)
{
    ShapePaint paint;
    if (!PrepareShapePaint(color, target.type, &paint)) return false;
    WithShapeBlend(target, paint, fn);
    return true;
}

} // namespace Quarn
