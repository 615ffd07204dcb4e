// The limited-range YUV rule both movie decoders draw their XRGB frames
// with (the Theora frames of Movie/QnUseCLibOggTheora.cpp and the movie
// renderer's YUV samples in Windows/Movie/QnMovieWinRenderer.cpp): one pixel
// from the image module's 2.14 fixed-point tables, and eight pixels of a
// row with their four interleaved (U, V) pairs at once in SSE2, bit for bit
// the same.
#pragma once

#include "Image/QnBaseImage.h"

#include <cstdint>

#include <emmintrin.h>

namespace Quarn {

// One pixel, bytes B, G, R, 255.
inline uint32_t LimitedYuvPixel(uint8_t y, uint8_t u, uint8_t v)
{
    const BaseImageTablesRecord &t = BaseImageTables;
    const uint8_t *clamp = t.clamp + 512;
    const int l = t.yuvRows[YUV_LUMA][y];
    return 0xFF000000u | static_cast<uint32_t>(clamp[(l + t.yuvRows[YUV_B_FROM_CB][u]) >> 14]) |
           static_cast<uint32_t>(clamp[(l + t.yuvRows[YUV_G_FROM_CB][u] + t.yuvRows[YUV_G_FROM_CR][v]) >> 14]) << 8 |
           static_cast<uint32_t>(clamp[(l + t.yuvRows[YUV_R_FROM_CR][v]) >> 14]) << 16;
}

// Eight pixels of one row, bytes B, G, R, 255: luma y[0..7], their four
// (U, V) pairs uv[0..7], one pair to each two pixels. The table formula exactly, in 32-bit lanes: each
// pair of terms is one 16-bit multiply-add (33,062 x (U - 128) taken as
// 16,531 x 2(U - 128), whose operands fit), the sums shift right by 14 and
// the saturating packs clamp to 0..255.
inline void ConvertEightLimitedPixels(const uint8_t *y, const uint8_t *uv, uint32_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i luma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(y)), zero),
                                       _mm_set1_epi16(16));
    // Each 32-bit lane holds one pair, U low; spread U and V to both pixels.
    const __m128i pairs = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(uv)), zero),
                                        _mm_set1_epi16(128));
    const __m128i uHigh = _mm_slli_epi32(pairs, 16), vLow = _mm_srli_epi32(pairs, 16);
    const __m128i u = _mm_or_si128(uHigh, _mm_srli_epi32(uHigh, 16));
    const __m128i v = _mm_or_si128(vLow, _mm_slli_epi32(vLow, 16));
    auto factors = [](int lumaFactor, int chromaFactor) {
        return _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(chromaFactor) << 16 |
                                               (static_cast<uint32_t>(lumaFactor) & 0xFFFFu)));
    };
    auto bytes = [&](__m128i lo, __m128i hi) {
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
        return _mm_packus_epi16(words, words);
    };
    const __m128i fb = factors(19070, 16531), fr = factors(19070, 26148);
    const __m128i fg = factors(19070, -6406), fgv = factors(-13320, 0);
    const __m128i u2 = _mm_add_epi16(u, u);
    const __m128i b = bytes(_mm_madd_epi16(_mm_unpacklo_epi16(luma, u2), fb), _mm_madd_epi16(_mm_unpackhi_epi16(luma, u2), fb));
    const __m128i r = bytes(_mm_madd_epi16(_mm_unpacklo_epi16(luma, v), fr), _mm_madd_epi16(_mm_unpackhi_epi16(luma, v), fr));
    const __m128i g = bytes(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(luma, u), fg),
                                          _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), fgv)),
                            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(luma, u), fg),
                                          _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), fgv)));
    const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(bg, ra));
}

} // namespace Quarn
