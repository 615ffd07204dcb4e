// The replace mode's vector rows: the memory-image blits' mode 0 without
// blend graph or bright colour, on direct and alpha sources, in SSE2,
// AVX2 or AVX-512.
// The loop template of QnMemImgDrawFunction3 calls them for its colour-key
// rows, for the scaled blit's rows that take one source pixel per
// destination pixel (mirrored or not), and for the run walk; the blits'
// frame calls them straight for the plainest draws, and inlines the rows
// of small cells below into its own form for each instruction set. Each
// gives its scalar loop's pixels bit for bit.
#pragma once

#include "Software/QnMemImgDrawVector.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quarn {

// Copies one opaque run of the transparent-run walk: a few bytes up to a
// row of 64 pixels, an even count. The C runtime's memcpy costs more in its
// call than in these moves; the last step overlaps the one before.
inline void CopyRunBytes(uint8_t *dst, const uint8_t *src, size_t bytes)
{
    if (bytes >= 16) {
        for (size_t i = 0; i + 16 < bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + bytes - 16)));
        return;
    }
    auto pair = [&](auto word) {
        decltype(word) first, last;
        std::memcpy(&first, src, sizeof first);
        std::memcpy(&last, src + bytes - sizeof last, sizeof last);
        std::memcpy(dst, &first, sizeof first);
        std::memcpy(dst + bytes - sizeof last, &last, sizeof last);
    };
    if (bytes >= 8)
        pair(uint64_t());
    else if (bytes >= 4)
        pair(uint32_t());
    else if (bytes >= 2)
        pair(uint16_t());
}

// Blocks of rows: destination rows dstPitch bytes apart, source rows
// srcPitch apart (negative where the scaled blit mirrors vertically); step
// +1 reads each source row forwards, -1 backwards from its first pixel
// (mirrored horizontally).

// Direct sources: with keyed, a pixel whose whole raw value equals the key
// is left (a 16-bit key above 0xFFFF never matches), every other pixel
// copied.
void ReplaceDirectRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step);
void ReplaceDirectRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step);

// The keyed rows above read forwards: the blits' frame's own entry, one
// call straight to the widest form's loop.
void ReplaceKeyedRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        uint32_t key);
void ReplaceKeyedRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        uint32_t key);

// Sources with alpha onto destBytes-byte pixels (a 16-bit source's pixels
// are 4 bytes, alpha in byte 2; a 32-bit one's alpha is byte 3). Keyed,
// the colour-key loops' rule: alpha 0 left, 255 drawn whole (16-bit: the
// colour; 32-bit: all four bytes). Otherwise, and for every other alpha,
// each colour channel (d (256 - a) + s a) >> 8, the destination's byte 3
// kept.
void ReplaceAlphaRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                      int destBytes, bool keyed, int step);

// The whole run walk of a block of rows, by the run table's pixel masks
// (masks: the first row's words): opaque runs copied (an alpha source's
// colour), an alpha source's translucent runs stepped by each pixel's alpha
// as above, clear runs left. False, with nothing drawn, where the processor
// has no form for it (before AVX-512); the loop template walks the runs
// itself then.
bool ReplaceRunRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                    const uint8_t *masks, int destBytes, bool alpha);

// One translucent run of the run walk (a few pixels, every one translucent),
// forwards, in SSE2 alone: the runs are mostly narrower than one AVX2
// register.
void ReplaceTranslucentRun(uint8_t *dst, const uint8_t *src, int n, int destBytes);

// ---- SSE2 and AVX2: the rows of small cells -----------------------------------------------
// Written once in QnMemImgDrawReplaceCells.h, for each form's register
// operations (QnMemImgDrawVector.h): SSE2's, and AVX2's compiled for AVX2.

#define MEMIMG_FORM_ROWS "Software/QnMemImgDrawReplaceCells.h"
#include "Software/QnMemImgDrawEachForm.h"

// ---- AVX-512: the rows of small cells ---------------------------------------------------
// Rows of up to 64 bytes (a tile map's or sprite sheet's cell: 32 pixels of
// 16 bits, 16 of 32 bits), read forwards, copied or keyed as
// ReplaceDirectRows: one load (masked unless the row fills the register),
// (keyed) compare and store a row, nothing set up but the width's mask and
// the key. Drawn many times a
// frame, such cells cost more in their set-up than in their pixels, so the
// blits' frame inlines these into its own AVX-512 form, and the keyed rows
// of QnMemImgDrawFunction3Replace.cpp end here for narrow blocks too. Only
// reached where the start-up check chose the AVX-512 rows; a keyed 16-bit
// row's key must be at most 0xFFFF.

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")

namespace Avx512 {

// The operations of a row register of REG bytes (32 or 64) on pixels of
// BYTES bytes, each under a mask of the pixels or unmasked for a whole
// register.
template <int REG, int BYTES> struct NarrowRegister;

template <int BYTES> struct NarrowRegister<32, BYTES> {
    using Reg = __m256i;
    using Mask = std::conditional_t<BYTES == 4, __mmask8, __mmask16>;
    [[gnu::always_inline]] static Reg Keys(uint32_t key) { return BYTES == 4 ? _mm256_set1_epi32(int(key)) : _mm256_set1_epi16(short(key)); }
    [[gnu::always_inline]] static Reg Load(const uint8_t *s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)); }
    [[gnu::always_inline]] static Reg Load(Mask m, const uint8_t *s) { return BYTES == 4 ? _mm256_maskz_loadu_epi32(m, s) : _mm256_maskz_loadu_epi16(m, s); }
    [[gnu::always_inline]] static Mask NotKey(Reg v, Reg keys) { return BYTES == 4 ? _mm256_cmpneq_epi32_mask(v, keys) : _mm256_cmpneq_epi16_mask(v, keys); }
    [[gnu::always_inline]] static Mask NotKey(Mask m, Reg v, Reg keys)
    {
        return BYTES == 4 ? _mm256_mask_cmpneq_epi32_mask(m, v, keys) : _mm256_mask_cmpneq_epi16_mask(m, v, keys);
    }
    [[gnu::always_inline]] static void Store(uint8_t *d, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), v); }
    [[gnu::always_inline]] static void Store(uint8_t *d, Mask m, Reg v)
    {
        if constexpr (BYTES == 4)
            _mm256_mask_storeu_epi32(d, m, v);
        else
            _mm256_mask_storeu_epi16(d, m, v);
    }
};

template <int BYTES> struct NarrowRegister<64, BYTES> {
    using Reg = __m512i;
    using Mask = std::conditional_t<BYTES == 4, __mmask16, __mmask32>;
    [[gnu::always_inline]] static Reg Keys(uint32_t key) { return BYTES == 4 ? _mm512_set1_epi32(int(key)) : _mm512_set1_epi16(short(key)); }
    [[gnu::always_inline]] static Reg Load(const uint8_t *s) { return _mm512_loadu_si512(s); }
    [[gnu::always_inline]] static Reg Load(Mask m, const uint8_t *s) { return BYTES == 4 ? _mm512_maskz_loadu_epi32(m, s) : _mm512_maskz_loadu_epi16(m, s); }
    [[gnu::always_inline]] static Mask NotKey(Reg v, Reg keys) { return BYTES == 4 ? _mm512_cmpneq_epi32_mask(v, keys) : _mm512_cmpneq_epi16_mask(v, keys); }
    [[gnu::always_inline]] static Mask NotKey(Mask m, Reg v, Reg keys)
    {
        return BYTES == 4 ? _mm512_mask_cmpneq_epi32_mask(m, v, keys) : _mm512_mask_cmpneq_epi16_mask(m, v, keys);
    }
    [[gnu::always_inline]] static void Store(uint8_t *d, Reg v) { _mm512_storeu_si512(d, v); }
    [[gnu::always_inline]] static void Store(uint8_t *d, Mask m, Reg v)
    {
        if constexpr (BYTES == 4)
            _mm512_mask_storeu_epi32(d, m, v);
        else
            _mm512_mask_storeu_epi16(d, m, v);
    }
};

// One row in a register of REG bytes (32 or 64): a row that fills it is
// loaded whole, a shorter one under the mask of its pixels; keyed, only
// the pixels unequal to the key are stored.
template <int BYTES, int REG, bool Keyed, bool Whole>
[[gnu::always_inline]] inline void NarrowRow(uint8_t *d, const uint8_t *s, uint64_t pixels, uint32_t key)
{
    using R = NarrowRegister<REG, BYTES>;
    using Mask = typename R::Mask;
    const Mask m = Whole ? Mask(~Mask(0)) : Mask(pixels);
    const typename R::Reg v = Whole ? R::Load(s) : R::Load(m, s);
    if constexpr (!Keyed && Whole)
        R::Store(d, v);
    else if constexpr (Keyed)
        R::Store(d, Whole ? R::NotKey(v, R::Keys(key)) : R::NotKey(m, v, R::Keys(key)), v);
    else
        R::Store(d, m, v);
}

// Rows in registers of REG bytes, each row at most that long and, with
// Whole, exactly that long; the caller clears the upper halves. Four rows
// a step, then a last pair and a last row: a loop step per row costs as
// much in counting and pointers as a 16-row cell's pixels, and the four
// rows' addresses need only the pitch and its triple.
template <int BYTES, bool Keyed, int REG, bool Whole>
[[gnu::always_inline]] inline void RegisterRowsOf(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                  uint64_t pixels, int height, uint32_t key)
{
    const ptrdiff_t dstPitch3 = 3 * dstPitch, srcPitch3 = 3 * srcPitch;
    for (int quads = height >> 2; quads > 0; --quads, dst += 4 * dstPitch, src += 4 * srcPitch) {
        NarrowRow<BYTES, REG, Keyed, Whole>(dst, src, pixels, key);
        NarrowRow<BYTES, REG, Keyed, Whole>(dst + dstPitch, src + srcPitch, pixels, key);
        NarrowRow<BYTES, REG, Keyed, Whole>(dst + 2 * dstPitch, src + 2 * srcPitch, pixels, key);
        NarrowRow<BYTES, REG, Keyed, Whole>(dst + dstPitch3, src + srcPitch3, pixels, key);
    }
    if (height & 2) {
        NarrowRow<BYTES, REG, Keyed, Whole>(dst, src, pixels, key);
        NarrowRow<BYTES, REG, Keyed, Whole>(dst + dstPitch, src + srcPitch, pixels, key);
        dst += 2 * dstPitch;
        src += 2 * srcPitch;
    }
    if (height & 1) NarrowRow<BYTES, REG, Keyed, Whole>(dst, src, pixels, key);
}

template <int BYTES, bool Keyed, int REG>
[[gnu::always_inline]] inline void RegisterRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                int width, int height, uint32_t key)
{
    const uint64_t pixels = (uint64_t(1) << width) - 1;
    if (width == REG / BYTES)
        RegisterRowsOf<BYTES, Keyed, REG, true>(dst, dstPitch, src, srcPitch, pixels, height, key);
    else
        RegisterRowsOf<BYTES, Keyed, REG, false>(dst, dstPitch, src, srcPitch, pixels, height, key);
}

template <int BYTES, bool Keyed>
[[gnu::always_inline]] inline void NarrowRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                              int width, int height, uint32_t key)
{
    if (width <= 32 / BYTES)
        RegisterRows<BYTES, Keyed, 32>(dst, dstPitch, src, srcPitch, width, height, key);
    else
        RegisterRows<BYTES, Keyed, 64>(dst, dstPitch, src, srcPitch, width, height, key);
    _mm256_zeroupper();
}

} // namespace Avx512

#pragma GCC pop_options

} // namespace Quarn
