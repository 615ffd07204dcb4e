// The replace mode's vector rows of the memory-image blits (declared in
// QnMemImgDrawReplace.h): the colour-key and copy rows of direct sources and
// the alpha rules of alpha sources, read forwards or mirrored. The loop
// template in QnMemImgDrawFunction3 calls them for blocks of rows when the
// MMX flag is set; they give its scalar loops' pixels bit for bit.
//
// The rows are written once, in QnMemImgDrawReplaceRows.h, over a vector
// type; this source gives the two vector types (SSE2, and AVX2 for the
// processors that have it, compiled for AVX2 alone), the pixel-by-pixel
// forms the rows end with, and the processor check that chooses.

#include "QnMemImgDrawReplace.h"

#include <immintrin.h>

#include <type_traits>

namespace Quarn {

namespace {

bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

MemImgReplaceRowsRecord MemImgReplaceRows = {ProcessorHasAvx2() ? 1 : 0};

namespace {

struct Block {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height, step;
};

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

struct V {
    using Reg = __m128i;
    static constexpr int BYTES = 16;
    static Reg Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static Reg Zero() { return _mm_setzero_si128(); }
    static void Clean() {}
    static Reg Set16(uint32_t v) { return _mm_set1_epi16(short(v)); }
    static Reg Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static Reg Set64(uint64_t v) { return _mm_set1_epi64x(int64_t(v)); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm_slli_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm_slli_epi32(a, n); }
    static Reg Srai32(Reg a, int n) { return _mm_srai_epi32(a, n); }
    static Reg CmpEq16(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
    static bool All(Reg mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
    static Reg Unpack8Lo(Reg a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static Reg Unpack8Hi(Reg a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm_packus_epi16(lo, hi); }
    // Two registers of 32-bit lanes to one of 16-bit lanes, in order.
    static Reg PackS32(Reg lo, Reg hi) { return _mm_packs_epi32(lo, hi); }
    // Word 3 of each 64-bit half into all four words.
    static Reg BroadcastWord3(Reg a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
    static Reg Reverse32(Reg v) { return _mm_shuffle_epi32(v, 0x1B); }
    static Reg Reverse16(Reg v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E); }
};

#include "QnMemImgDrawReplaceRows.h"

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct V {
    using Reg = __m256i;
    static constexpr int BYTES = 32;
    static Reg Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static Reg Zero() { return _mm256_setzero_si256(); }
    // Before SSE2 code runs: legacy SSE instructions after 256-bit ones
    // with the upper halves still set pay a transition on every one, and
    // the compiler does not always clear them at calls and returns here.
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set16(uint32_t v) { return _mm256_set1_epi16(short(v)); }
    static Reg Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static Reg Set64(uint64_t v) { return _mm256_set1_epi64x(int64_t(v)); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm256_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm256_slli_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm256_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm256_slli_epi32(a, n); }
    static Reg Srai32(Reg a, int n) { return _mm256_srai_epi32(a, n); }
    static Reg CmpEq16(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
    static bool All(Reg mask) { return _mm256_movemask_epi8(mask) == -1; }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm256_blendv_epi8(no, yes, mask); }
    // Unpacking and packing work within each 16-byte half; the pairs undo
    // each other.
    static Reg Unpack8Lo(Reg a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    static Reg Unpack8Hi(Reg a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm256_packus_epi16(lo, hi); }
    static Reg PackS32(Reg lo, Reg hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
    static Reg BroadcastWord3(Reg a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF); }
    static Reg Reverse32(Reg v) { return _mm256_permutevar8x32_epi32(v, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    static Reg Reverse16(Reg v)
    {
        const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8,
                                                 9, 6, 7, 4, 5, 2, 3, 0, 1);
        return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
    }
};

#include "QnMemImgDrawReplaceRows.h"

} // namespace
} // namespace Avx2

#pragma GCC pop_options

void ReplaceDirectRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, step};
    MemImgReplaceRows.wide ? Avx2::DirectRows<4>(b, keyed, key) : Sse2::DirectRows<4>(b, keyed, key);
}

void ReplaceDirectRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, step};
    keyed = keyed && key <= 0xFFFF;
    MemImgReplaceRows.wide ? Avx2::DirectRows<2>(b, keyed, key) : Sse2::DirectRows<2>(b, keyed, key);
}

void ReplaceAlphaRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                      int destBytes, bool keyed, int step)
{
    const Block b = {dst, dstPitch, src, srcPitch, width, height, step};
    if (destBytes == 4)
        MemImgReplaceRows.wide ? Avx2::AlphaRows<4>(b, keyed) : Sse2::AlphaRows<4>(b, keyed);
    else
        MemImgReplaceRows.wide ? Avx2::AlphaRows<2>(b, keyed) : Sse2::AlphaRows<2>(b, keyed);
}

} // namespace Quarn
