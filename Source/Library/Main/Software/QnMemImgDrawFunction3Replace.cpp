// The replace mode's vector rows of the memory-image blits (declared in
// QnMemImgDrawReplace.h): the colour-key and copy rows of direct sources and
// the alpha rules of alpha sources, read forwards or mirrored. The loop
// template in QnMemImgDrawFunction3 calls them for blocks of rows when the
// MMX flag is set; they give its scalar loops' pixels bit for bit.
//
// The rows are written once, in QnMemImgDrawReplaceRows.h, over a vector
// type; this source gives the two vector types (SSE2, and AVX2 for the
// processors that have it, compiled for AVX2 alone), the pixel-by-pixel
// forms the rows end with, and the processor check that chooses the form
// of every vector row (QnMemImgDrawForms.h). The rows of direct sources
// and the alpha rows onto 16-bit pixels have a third form for processors
// with AVX-512, on 64-byte registers with masks; their translucent step is
// the other forms' (QnMemImgDrawBlendGroups.h).

#include "Software/QnMemImgDrawReplace.h"
#include "Software/QnMemImgDrawBlend.h"
#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawVector.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace Quarn {

namespace {

// The widest form the processor and the system support.
int32_t WidestRows()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return 0;
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") ? 2 : 1;
}

// The rows of a form: every entry from the widest form up to it that
// fills it.
MemImgRowForms RowsOfForm(int form)
{
    MemImgRowForms forms[MEMIMG_FORMS] = {};
    FillReplaceRowForms(forms);
    FillPackedRowForms(forms);
    FillBlendRowForms(forms);
    FillShapeSpanForms(forms);
    FillPlainBlitForms(forms);
    MemImgRowForms rows = {};
    auto take = [](auto &to, auto from) {
        if (from != nullptr) to = from;
    };
    for (int f = 0; f <= form; ++f) {
        const MemImgRowForms &of = forms[f];
        take(rows.plainBlit, of.plainBlit);
        take(rows.directRows32, of.directRows32);
        take(rows.directRows16, of.directRows16);
        take(rows.keyedRows32, of.keyedRows32);
        take(rows.keyedRows16, of.keyedRows16);
        take(rows.alphaRows32, of.alphaRows32);
        take(rows.alphaRows16, of.alphaRows16);
        take(rows.runRows32, of.runRows32);
        take(rows.runRows16, of.runRows16);
        take(rows.packedRows, of.packedRows);
        take(rows.maskedRunRows, of.maskedRunRows);
        take(rows.fastRows, of.fastRows);
        take(rows.blendRows, of.blendRows);
        take(rows.fillWords, of.fillWords);
        take(rows.addSpan32, of.addSpan32);
        take(rows.alphaSpan32, of.alphaSpan32);
    }
    return rows;
}

MemImgDrawFormsRecord StartForms()
{
    const int32_t widest = WidestRows();
    return {widest, widest, RowsOfForm(widest), {}, HasStringFill()};
}

} // namespace

MemImgDrawFormsRecord MemImgDrawForms = StartForms();

void SelectMemImgDrawForm(int form)
{
    MemImgDrawFormsRecord &state = MemImgDrawForms;
    state.form = std::clamp(form, 0, int(state.widest));
    state.rows = RowsOfForm(state.form);
}

namespace {

using Block = ReplaceBlock;

// Calls rows(mirrored, keyed) with both as compile-time constants.
template <class Rows> void WithRule(int step, bool keyed, Rows rows)
{
    using Yes = std::true_type;
    using No = std::false_type;
    if (step < 0)
        keyed ? rows(Yes(), Yes()) : rows(Yes(), No());
    else
        keyed ? rows(No(), Yes()) : rows(No(), No());
}

template <bool Mirrored> const uint8_t *PixelAt(const uint8_t *src, int i, int bytes)
{
    return Mirrored ? src - ptrdiff_t(i) * bytes : src + ptrdiff_t(i) * bytes;
}

// ---- Pixel by pixel: the rows' last pixels ----------------------------------------------

template <int BYTES, bool Mirrored, bool Keyed> void DirectPixels(uint8_t *dst, const uint8_t *src, int n, uint32_t key)
{
    for (int i = 0; i < n; ++i) {
        const uint8_t *s = PixelAt<Mirrored>(src, i, BYTES);
        uint32_t v = 0;
        std::memcpy(&v, s, BYTES);
        if (!Keyed || v != key) std::memcpy(dst + ptrdiff_t(i) * BYTES, s, BYTES);
    }
}

// The 16-bit fields, blue first.
constexpr int FIELD_SHIFT[3] = {0, 5, 11};
constexpr int FIELD_MASK[3] = {31, 63, 31};

// Keyed: alpha 0 left, 255 drawn whole; otherwise every pixel, whatever
// its alpha, takes (d (256 - a) + s a) >> 8 per channel. A 16-bit source's
// pixels are 4 bytes, alpha in byte 2.
template <int BYTES, bool Mirrored, bool Keyed> void AlphaPixels(uint8_t *dst, const uint8_t *src, int n)
{
    for (int i = 0; i < n; ++i) {
        const uint8_t *s = PixelAt<Mirrored>(src, i, 4);
        uint8_t *to = dst + ptrdiff_t(i) * BYTES;
        const uint32_t a = s[BYTES == 4 ? 3 : 2];
        if (Keyed && a == 0) continue;
        if (Keyed && a == 255) {
            std::memcpy(to, s, BYTES);
            continue;
        }
        if constexpr (BYTES == 4) {
            for (int c = 0; c < 3; ++c) to[c] = uint8_t((to[c] * (256 - a) + s[c] * a) >> 8);
        } else {
            const uint32_t d = uint32_t(to[0]) | uint32_t(to[1]) << 8, colour = uint32_t(s[0]) | uint32_t(s[1]) << 8;
            uint32_t v = 0;
            for (int c = 0; c < 3; ++c) {
                const uint32_t df = d >> FIELD_SHIFT[c] & uint32_t(FIELD_MASK[c]);
                const uint32_t sf = colour >> FIELD_SHIFT[c] & uint32_t(FIELD_MASK[c]);
                v |= (df * (256 - a) + sf * a) >> 8 << FIELD_SHIFT[c];
            }
            to[0] = uint8_t(v);
            to[1] = uint8_t(v >> 8);
        }
    }
}

} // namespace

// ---- SSE2 ------------------------------------------------------------------------------

namespace Sse2 {
namespace {

struct V : VectorOps {
    // Two registers of 32-bit lanes to one of 16-bit lanes, in order.
    static Reg PackS32(Reg lo, Reg hi) { return _mm_packs_epi32(lo, hi); }
    static Reg Reverse32(Reg v) { return _mm_shuffle_epi32(v, 0x1B); }
    static Reg Reverse16(Reg v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E); }
};

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct V : VectorOps {
    static Reg PackS32(Reg lo, Reg hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
    static Reg Reverse32(Reg v) { return _mm256_permutevar8x32_epi32(v, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    static Reg Reverse16(Reg v)
    {
        const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8,
                                                 9, 6, 7, 4, 5, 2, 3, 0, 1);
        return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
    }
};

} // namespace
} // namespace Avx2

#pragma GCC pop_options

// ---- Both forms' rows --------------------------------------------------------------------
// The rows over each form's V above.

#define MEMIMG_FORM_ROWS "Software/QnMemImgDrawReplaceRows.h"
#include "Software/QnMemImgDrawEachForm.h"

// ---- AVX-512 ----------------------------------------------------------------------------
// 64-byte registers, with masks in place of blends and of the narrower
// forms: a row's last part group is loaded and stored through a mask of its
// pixels, so every row, however short, stays in this form. The rows of
// direct sources store the pixels that differ from the key (keyed) or all
// of them, nothing read from the destination. The alpha rows onto 16-bit
// pixels pick a group's colours and alphas out of its two source registers
// with one permute each (mirrored rows by reversed indices); keyed, they
// store the drawn pixels and blend two groups in one register where their
// translucent pixels do not share a lane.

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")

namespace Avx512 {
namespace {

// The translucent step of the alpha rows and the run walk is the weighted
// step of the blend rows (QnMemImgDrawBlendGroups.h) on 64-byte registers.
// Its compares and selects of whole registers, which only the steps these
// rows never take read, go through mask registers.
struct V : VectorOps {
    static Reg CmpEq32(Reg a, Reg b) { return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1); }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(mask, mask), no, yes); }
};

#include "Software/QnMemImgDrawBlendGroups.h"

// Which lanes of a group of LANES pixels from pixel i on hold pixels i to
// i + count - 1: forwards the low ones; mirrored, the group is loaded from
// its last pixel's address (src - (i + LANES - 1) pixels) and its high
// lanes hold them, last pixel first.
template <int LANES, bool Mirrored> uint64_t GroupLanes(int count)
{
    const uint64_t low = (uint64_t(1) << count) - 1;
    return Mirrored ? low << (LANES - count) : low;
}

template <int LANES, bool Mirrored, int PIXEL> const uint8_t *GroupStart(const uint8_t *src, int i)
{
    return Mirrored ? src - ptrdiff_t(i + LANES - 1) * PIXEL : src + ptrdiff_t(i) * PIXEL;
}

// Word indices: k -> 2k + ODD over two registers, or mirrored 2 (31 - k) + ODD.
template <bool Mirrored, int ODD> __m512i PickWords()
{
    alignas(64) static constexpr auto INDICES = [] {
        std::array<uint16_t, 32> v{};
        for (int k = 0; k < 32; ++k) v[size_t(k)] = uint16_t(2 * (Mirrored ? 31 - k : k) + ODD);
        return v;
    }();
    return _mm512_load_si512(INDICES.data());
}

// The register of REG bytes.
template <int REG> struct RegisterOf {
    using Type = __m512i;
};
template <> struct RegisterOf<32> {
    using Type = __m256i;
};

// A group of a direct row in a register of REG bytes: the pixels from i
// on, the lanes `lanes` read, the pixels `pixels` of the group stored
// (keyed, those of them that differ from the key).
template <int REG, int BYTES, bool Mirrored, bool Keyed> struct DirectGroup {
    using Reg = typename RegisterOf<REG>::Type;
    static constexpr int LANES = REG / BYTES;
    static Reg Keys(uint32_t key)
    {
        if constexpr (REG == 64)
            return BYTES == 4 ? _mm512_set1_epi32(int(key)) : _mm512_set1_epi16(short(key));
        else
            return BYTES == 4 ? _mm256_set1_epi32(int(key)) : _mm256_set1_epi16(short(key));
    }
    static Reg Reverse()
    {
        using Lane = std::conditional_t<BYTES == 2, uint16_t, uint32_t>;
        alignas(64) static constexpr auto INDICES = [] {
            std::array<Lane, LANES> v{};
            for (size_t k = 0; k < v.size(); ++k) v[k] = Lane(v.size() - 1 - k);
            return v;
        }();
        if constexpr (REG == 64)
            return _mm512_load_si512(INDICES.data());
        else
            return _mm256_load_si256(reinterpret_cast<const __m256i *>(INDICES.data()));
    }
    // The 64-byte reversals go through the zero-masked permutes with every
    // lane set: the plain ones leave a lane "undefined" that the 32-bit
    // compiler warns of as uninitialised.
    static void Draw(uint8_t *dst, const uint8_t *src, int i, uint64_t lanes, uint64_t pixels, Reg keys, Reg reverse)
    {
        const uint8_t *from = Mirrored ? src - ptrdiff_t(i + LANES - 1) * BYTES : src + ptrdiff_t(i) * BYTES;
        uint8_t *to = dst + ptrdiff_t(i) * BYTES;
        if constexpr (REG == 64 && BYTES == 2) {
            __m512i s = _mm512_maskz_loadu_epi16(__mmask32(lanes), from);
            if (Mirrored) s = _mm512_maskz_permutexvar_epi16(__mmask32(0xFFFFFFFF), reverse, s);
            _mm512_mask_storeu_epi16(to, Keyed ? _mm512_mask_cmpneq_epi16_mask(__mmask32(pixels), s, keys) : __mmask32(pixels), s);
        } else if constexpr (REG == 64) {
            __m512i s = _mm512_maskz_loadu_epi32(__mmask16(lanes), from);
            if (Mirrored) s = _mm512_maskz_permutexvar_epi32(__mmask16(0xFFFF), reverse, s);
            _mm512_mask_storeu_epi32(to, Keyed ? _mm512_mask_cmpneq_epi32_mask(__mmask16(pixels), s, keys) : __mmask16(pixels), s);
        } else if constexpr (BYTES == 2) {
            __m256i s = _mm256_maskz_loadu_epi16(__mmask16(lanes), from);
            if (Mirrored) s = _mm256_permutexvar_epi16(reverse, s);
            _mm256_mask_storeu_epi16(to, Keyed ? _mm256_mask_cmpneq_epi16_mask(__mmask16(pixels), s, keys) : __mmask16(pixels), s);
        } else {
            __m256i s = _mm256_maskz_loadu_epi32(__mmask8(lanes), from);
            if (Mirrored) s = _mm256_permutexvar_epi32(reverse, s);
            _mm256_mask_storeu_epi32(to, Keyed ? _mm256_mask_cmpneq_epi32_mask(__mmask8(pixels), s, keys) : __mmask8(pixels), s);
        }
    }
};

// A whole group of a mirrored row (a turned sprite's): read with a plain
// load into the reversing permute, and, keyed, not stored at all where no
// pixel is left to draw (a sprite's clear top and bottom rows): these rows
// are bound by their stores. from is the group's lowest source pixel.
template <int BYTES, bool Keyed>
[[gnu::always_inline]] inline void MirroredWholeGroup(uint8_t *to, const uint8_t *from, __m512i keys, __m512i reverse)
{
    if constexpr (BYTES == 2) {
        const __mmask32 every = __mmask32(0xFFFFFFFF);
        const __m512i v = _mm512_maskz_permutexvar_epi16(every, reverse, _mm512_loadu_si512(from));
        const __mmask32 drawn = Keyed ? _mm512_cmpneq_epi16_mask(v, keys) : every;
        if (drawn != 0) _mm512_mask_storeu_epi16(to, drawn, v);
    } else {
        const __m512i v = _mm512_maskz_permutexvar_epi32(__mmask16(0xFFFF), reverse, _mm512_loadu_si512(from));
        const __mmask16 drawn = Keyed ? _mm512_cmpneq_epi32_mask(v, keys) : __mmask16(0xFFFF);
        if (drawn != 0) _mm512_mask_storeu_epi32(to, drawn, v);
    }
}

// Whole 64-byte groups, then the rest of the row in one group of 64 or, when
// it fits, 32 bytes: a row of a small cell (16 pixels of 16 bits) is a
// single 32-byte group, in a loop of its own.
template <int BYTES, bool Mirrored, bool Keyed> void DirectRowsIn(const Block &b, uint32_t key)
{
    using Z = DirectGroup<64, BYTES, Mirrored, Keyed>;
    using Y = DirectGroup<32, BYTES, Mirrored, Keyed>;
    const int width = b.width, height = b.height, full = width / Z::LANES * Z::LANES, rest = width - full;
    const ptrdiff_t dstPitch = b.dstPitch, srcPitch = b.srcPitch;
    const bool narrow = rest <= Y::LANES;
    const uint64_t pixels = (uint64_t(1) << rest) - 1;
    const uint64_t lanes = Mirrored ? pixels << ((narrow ? Y::LANES : Z::LANES) - rest) : pixels;
    const __m512i keys = Z::Keys(key), reverse = Z::Reverse();
    const __m256i keysY = Y::Keys(key), reverseY = Y::Reverse();
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    if (full == 0 && narrow) {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) Y::Draw(dst, src, 0, lanes, pixels, keysY, reverseY);
        _mm256_zeroupper();
        return;
    }
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        for (int i = 0; i < full; i += Z::LANES) {
            if constexpr (Mirrored)
                MirroredWholeGroup<BYTES, Keyed>(dst + ptrdiff_t(i) * BYTES, src - ptrdiff_t(i + Z::LANES - 1) * BYTES, keys,
                                                 reverse);
            else
                Z::Draw(dst, src, i, ~uint64_t(0), ~uint64_t(0), keys, reverse);
        }
        if (rest == 0) continue;
        if (narrow)
            Y::Draw(dst, src, full, lanes, pixels, keysY, reverseY);
        else
            Z::Draw(dst, src, full, lanes, pixels, keys, reverse);
    }
    _mm256_zeroupper();
}

template <int BYTES> void DirectRows(const Block &b, bool keyed, uint32_t key)
{
    WithRule(b.step, keyed, [&](auto mirrored, auto isKeyed) {
        DirectRowsIn<BYTES, decltype(mirrored)::value, decltype(isKeyed)::value>(b, key);
    });
}

// Colour-key rows read forwards, as the blits' frame hands them over: rows
// of up to 64 bytes in their own loop (QnMemImgDrawReplace.h).
template <int BYTES>
void KeyedRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height, uint32_t key)
{
    if (width <= 64 / BYTES)
        NarrowRows<BYTES, true>(dst, dstPitch, src, srcPitch, width, height, key);
    else
        DirectRowsIn<BYTES, false, true>(Block{dst, dstPitch, src, srcPitch, width, height, 1}, key);
}

// Alpha rows onto 16-bit pixels without the transparent flag: every pixel
// blended.
template <bool Mirrored> void AlphaRows16In(const Block &b)
{
    const __m512i colourAt = PickWords<Mirrored, 0>(), alphaAt = PickWords<Mirrored, 1>();
    const __m512i byteMask = _mm512_set1_epi16(0xFF);
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    for (int y = 0; y < b.height; ++y, dst += b.dstPitch, src += b.srcPitch)
        for (int i = 0; i < b.width; i += 32) {
            const int count = std::min(32, b.width - i);
            const uint64_t lanes = GroupLanes<32, Mirrored>(count);
            const __mmask32 pixels = __mmask32((uint64_t(1) << count) - 1);
            const uint8_t *from = GroupStart<32, Mirrored, 4>(src, i);
            const __m512i lo = _mm512_maskz_loadu_epi32(__mmask16(lanes), from);
            const __m512i hi = _mm512_maskz_loadu_epi32(__mmask16(lanes >> 16), from + 64);
            const __m512i colour = _mm512_permutex2var_epi16(lo, colourAt, hi);
            const __m512i a = _mm512_and_si512(_mm512_permutex2var_epi16(lo, alphaAt, hi), byteMask);
            uint8_t *to = dst + ptrdiff_t(i) * 2;
            const __m512i d = _mm512_maskz_loadu_epi16(pixels, to);
            _mm512_mask_storeu_epi16(to, pixels, Blend16(d, colour, a));
        }
    _mm256_zeroupper();
}

// Word indices for one register of 16 source pixels: its colours in the
// low half and alphas in the high half, or (SWAP) the other way round; the
// pixels reversed when mirrored.
template <bool Mirrored, bool SWAP> __m512i SplitWords()
{
    alignas(64) static constexpr auto INDICES = [] {
        std::array<uint16_t, 32> v{};
        for (int k = 0; k < 32; ++k) {
            const int half = k / 16, j = k % 16, pixel = Mirrored ? 15 - j : j;
            const int odd = (half == 1) != SWAP;
            v[size_t(k)] = uint16_t(2 * pixel + odd);
        }
        return v;
    }();
    return _mm512_load_si512(INDICES.data());
}

// A group of up to 32 pixels of a keyed alpha row onto 16-bit pixels: its
// colours and alphas in 16-bit lanes, its drawn, opaque and translucent
// pixels as bits (none past count).
struct AlphaGroup16 {
    __m512i colour, a;
    __mmask32 drawn, opaque, translucent;
};

// WHOLE: all 32 pixels inside the row, read with plain loads (the masked
// ones cost more) and none of the bits cut at count.
template <bool Mirrored, bool WHOLE>
AlphaGroup16 LoadAlphaGroup16(const uint8_t *src, int i, int count, __m512i split, __m512i splitSwapped)
{
    const uint8_t *from = GroupStart<32, Mirrored, 4>(src, i);
    __m512i lo, hi;
    if constexpr (WHOLE) {
        lo = _mm512_loadu_si512(from);
        hi = _mm512_loadu_si512(from + 64);
    } else {
        const uint64_t lanes = GroupLanes<32, Mirrored>(count);
        lo = _mm512_maskz_loadu_epi32(__mmask16(lanes), from);
        hi = _mm512_maskz_loadu_epi32(__mmask16(lanes >> 16), from + 64);
    }
    // Each source register split into colours and alphas by one permute,
    // the halves then put together: cheaper than a two-register permute for
    // each.
    AlphaGroup16 g;
    const __mmask32 every = __mmask32(0xFFFFFFFF);
    const __m512i x0 = _mm512_maskz_permutexvar_epi16(every, split, Mirrored ? hi : lo);
    const __m512i x1 = _mm512_maskz_permutexvar_epi16(every, splitSwapped, Mirrored ? lo : hi);
    g.colour = _mm512_mask_blend_epi16(__mmask32(0xFFFF0000), x0, x1);
    g.a = _mm512_and_si512(_mm512_maskz_shuffle_i64x2(__mmask8(0xFF), x0, x1, 0x4E), _mm512_set1_epi16(0xFF));
    const __mmask32 pixels = WHOLE ? __mmask32(0xFFFFFFFF) : __mmask32((uint64_t(1) << count) - 1);
    g.drawn = _mm512_mask_test_epi16_mask(pixels, g.a, g.a);
    g.opaque = _mm512_mask_cmpeq_epi16_mask(pixels, g.a, _mm512_set1_epi16(255));
    g.translucent = __mmask32(g.drawn & ~g.opaque);
    return g;
}

inline void Blend16Group(const AlphaGroup16 &g, uint8_t *to)
{
    const __m512i d = _mm512_maskz_loadu_epi16(g.translucent, to);
    _mm512_mask_storeu_epi16(to, g.drawn, _mm512_mask_mov_epi16(g.colour, g.translucent, Blend16(d, g.colour, g.a)));
}

// Keyed alpha rows onto 16-bit pixels, two groups of 32 at a time. A
// sprite's rows hold a translucent edge at each end with opaque or clear
// pixels between, so the two groups' translucent pixels seldom share a
// lane: then one blend serves both, each group's translucent lanes put in
// one register, and each group stores its own lanes of the result.
template <bool Mirrored> void KeyedAlphaRows16In(const Block &b)
{
    const __m512i split = SplitWords<Mirrored, false>(), splitSwapped = SplitWords<Mirrored, true>();
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    const int width = b.width;
    // Groups A and B from pixel i on, count pixels in all.
    auto pair = [&](auto whole, uint8_t *to, const uint8_t *from, int i, int count) {
        constexpr bool WHOLE = decltype(whole)::value;
        const AlphaGroup16 ga = LoadAlphaGroup16<Mirrored, WHOLE>(from, i, std::min(count, 32), split, splitSwapped);
        const AlphaGroup16 gb = LoadAlphaGroup16<Mirrored, WHOLE>(from, i + 32, std::max(count - 32, 0), split, splitSwapped);
        uint8_t *toA = to + ptrdiff_t(i) * 2, *toB = toA + 64;
        if ((ga.translucent & gb.translucent) == 0) {
            const __m512i colour = _mm512_mask_mov_epi16(ga.colour, gb.translucent, gb.colour);
            const __m512i a = _mm512_mask_mov_epi16(ga.a, gb.translucent, gb.a);
            const __m512i d = _mm512_mask_loadu_epi16(_mm512_maskz_loadu_epi16(ga.translucent, toA), gb.translucent, toB);
            const __m512i out = Blend16(d, colour, a);
            _mm512_mask_storeu_epi16(toA, ga.drawn, _mm512_mask_mov_epi16(ga.colour, ga.translucent, out));
            _mm512_mask_storeu_epi16(toB, gb.drawn, _mm512_mask_mov_epi16(gb.colour, gb.translucent, out));
            return;
        }
        Blend16Group(ga, toA);
        Blend16Group(gb, toB);
    };
    const int whole = width / 64 * 64;
    for (int y = 0; y < b.height; ++y, dst += b.dstPitch, src += b.srcPitch) {
        for (int i = 0; i < whole; i += 64) pair(std::true_type(), dst, src, i, 64);
        if (whole < width) pair(std::false_type(), dst, src, whole, width - whole);
    }
    _mm256_zeroupper();
}

void AlphaRows16(const Block &b, bool keyed)
{
    WithRule(b.step, keyed, [&](auto mirrored, auto isKeyed) {
        if constexpr (decltype(isKeyed)::value)
            KeyedAlphaRows16In<decltype(mirrored)::value>(b);
        else
            AlphaRows16In<decltype(mirrored)::value>(b);
    });
}

// A register of pixels a stretch reads: whole, when all of the stretch's
// 64 pixels lie inside the row, with a plain load; otherwise only the named
// pixels, through a masked one, which is slower.
inline __m512i LoadStretch16(bool whole, __mmask32 m, const uint8_t *p)
{
    return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi16(m, p);
}

inline __m512i LoadStretch32(bool whole, __mmask16 m, const uint8_t *p)
{
    return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(m, p);
}

// 64 pixels of a row from the run walk's bits: the opaque ones copied (an
// alpha source's colour), the translucent ones stepped by their alpha.
// Only the pixels the bits name are written.
template <int BYTES, bool Alpha>
void DrawStretch(uint8_t *dst, const uint8_t *src, uint64_t opaque, uint64_t translucent, bool whole, const Consts &weights)
{
    if constexpr (!Alpha) {
        constexpr int LANES = 64 / BYTES;
        for (int k = 0; k < 64 / LANES; ++k, opaque >>= LANES) {
            const uint64_t m = LANES == 64 ? opaque : opaque & ((uint64_t(1) << LANES) - 1);
            if (m == 0) continue;
            uint8_t *to = dst + k * 64;
            const uint8_t *from = src + k * 64;
            if constexpr (BYTES == 2)
                _mm512_mask_storeu_epi16(to, __mmask32(m), LoadStretch16(whole, __mmask32(m), from));
            else
                _mm512_mask_storeu_epi32(to, __mmask16(m), LoadStretch32(whole, __mmask16(m), from));
        }
    } else if constexpr (BYTES == 4) {
        for (int k = 0; k < 4; ++k, opaque >>= 16, translucent >>= 16) {
            const __mmask16 o = __mmask16(opaque), t = __mmask16(translucent);
            if ((o | t) == 0) continue;
            uint8_t *to = dst + k * 64;
            const __m512i s = LoadStretch32(whole, __mmask16(o | t), src + k * 64);
            if (t == 0) {
                _mm512_mask_storeu_epi32(to, o, s);
                continue;
            }
            const __m512i d = LoadStretch32(whole, t, to);
            _mm512_mask_storeu_epi32(to, __mmask16(o | t), _mm512_mask_mov_epi32(Step<BlendTarget::Source, BlendRule::Translucent>(s, d, weights), o, s));
        }
    } else {
        const __m512i colourAt = PickWords<false, 0>(), alphaAt = PickWords<false, 1>();
        for (int k = 0; k < 2; ++k, opaque >>= 32, translucent >>= 32) {
            const __mmask32 o = __mmask32(opaque), t = __mmask32(translucent), drawn = __mmask32(o | t);
            if (drawn == 0) continue;
            uint8_t *to = dst + k * 64;
            const uint8_t *from = src + k * 128;
            const __m512i lo = LoadStretch32(whole, __mmask16(drawn), from);
            const __m512i hi = LoadStretch32(whole, __mmask16(drawn >> 16), from + 64);
            const __m512i colour = _mm512_permutex2var_epi16(lo, colourAt, hi);
            if (t == 0) {
                _mm512_mask_storeu_epi16(to, o, colour);
                continue;
            }
            const __m512i a = _mm512_and_si512(_mm512_permutex2var_epi16(lo, alphaAt, hi), _mm512_set1_epi16(0xFF));
            const __m512i d = LoadStretch16(whole, t, to);
            _mm512_mask_storeu_epi16(to, drawn, _mm512_mask_mov_epi16(Blend16(d, colour, a), o, colour));
        }
    }
}

// The run walk by the table's pixel masks (QnMemImg.h), which say for each
// 64-pixel stretch of a row which pixels its runs draw and which of them
// are translucent: each stretch drawn at once, straight from its two words.
// A direct source's runs are all opaque.
template <int BYTES, bool Alpha> void MaskRowsIn(const Block &b, const uint8_t *masks)
{
    constexpr int SOURCE = Alpha ? 4 : BYTES;
    const int chunks = (b.width + 63) / 64;
    const Consts weights = TranslucentWeights();
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    for (int y = 0; y < b.height; ++y, dst += b.dstPitch, src += b.srcPitch)
        for (int c = 0; c < chunks; ++c, masks += 16) {
            uint64_t drawn, translucent = 0;
            std::memcpy(&drawn, masks, 8);
            if (drawn == 0) continue;
            if constexpr (Alpha) std::memcpy(&translucent, masks + 8, 8);
            DrawStretch<BYTES, Alpha>(dst + ptrdiff_t(c) * 64 * BYTES, src + ptrdiff_t(c) * 64 * SOURCE, drawn & ~translucent,
                                      translucent, (c + 1) * 64 <= b.width, weights);
        }
    _mm256_zeroupper();
}

} // namespace
} // namespace Avx512

#pragma GCC pop_options

void FillReplaceRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS])
{
    MemImgRowForms &sse2 = forms[MEMIMG_FORM_SSE2], &avx2 = forms[MEMIMG_FORM_AVX2], &avx512 = forms[MEMIMG_FORM_AVX512];
    SetEachForm(forms, &MemImgRowForms::directRows32, Sse2::DirectRows<4>, Avx2::DirectRows<4>, Avx512::DirectRows<4>);
    SetEachForm(forms, &MemImgRowForms::directRows16, Sse2::DirectRows<2>, Avx2::DirectRows<2>, Avx512::DirectRows<2>);
    // AVX-512 has no 32-bit alpha rows of its own: the AVX2 ones serve.
    sse2.alphaRows32 = Sse2::AlphaRows<4>;
    avx2.alphaRows32 = Avx2::AlphaRows<4>;
    SetEachForm(forms, &MemImgRowForms::alphaRows16, Sse2::AlphaRows<2>, Avx2::AlphaRows<2>, Avx512::AlphaRows16);
    avx512.keyedRows32 = [](const Block &b, uint32_t key) {
        Avx512::KeyedRows<4>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, key);
    };
    avx512.keyedRows16 = [](const Block &b, uint32_t key) {
        Avx512::KeyedRows<2>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, key);
    };
    avx512.runRows32 = [](const Block &b, const uint8_t *masks, bool alpha) {
        alpha ? Avx512::MaskRowsIn<4, true>(b, masks) : Avx512::MaskRowsIn<4, false>(b, masks);
    };
    avx512.runRows16 = [](const Block &b, const uint8_t *masks, bool alpha) {
        alpha ? Avx512::MaskRowsIn<2, true>(b, masks) : Avx512::MaskRowsIn<2, false>(b, masks);
    };
}

void ReplaceDirectRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    MemImgDrawForms.rows.directRows32(Block{dst, dstPitch, src, srcPitch, width, height, step}, keyed, key);
}

void ReplaceDirectRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    MemImgDrawForms.rows.directRows16(Block{dst, dstPitch, src, srcPitch, width, height, step}, keyed && key <= 0xFFFF, key);
}

void ReplaceKeyedRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        uint32_t key)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, 1};
    const MemImgRowForms &rows = MemImgDrawForms.rows;
    rows.keyedRows32 != nullptr ? rows.keyedRows32(b, key) : rows.directRows32(b, true, key);
}

void ReplaceKeyedRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        uint32_t key)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, 1};
    const MemImgRowForms &rows = MemImgDrawForms.rows;
    rows.keyedRows16 != nullptr && key <= 0xFFFF ? rows.keyedRows16(b, key) : rows.directRows16(b, key <= 0xFFFF, key);
}

void ReplaceAlphaRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                      int destBytes, bool keyed, int step)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, step};
    (destBytes == 4 ? MemImgDrawForms.rows.alphaRows32 : MemImgDrawForms.rows.alphaRows16)(b, keyed);
}

bool ReplaceRunRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                    const uint8_t *masks, int destBytes, bool alpha)
{
    const auto rows = destBytes == 4 ? MemImgDrawForms.rows.runRows32 : MemImgDrawForms.rows.runRows16;
    if (rows == nullptr) return false;
    rows(Block{dst, dstPitch, src, srcPitch, width, height, 1}, masks, alpha);
    return true;
}

void ReplaceTranslucentRun(uint8_t *dst, const uint8_t *src, int n, int destBytes)
{
    if (destBytes == 4)
        Sse2::AlphaRow<4, false, false>(dst, src, n);
    else
        Sse2::AlphaRow<2, false, false>(dst, src, n);
}

} // namespace Quarn
