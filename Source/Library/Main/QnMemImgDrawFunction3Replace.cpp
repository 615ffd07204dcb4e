// The replace mode's vector rows of the memory-image blits (declared in
// QnMemImgDrawReplace.h): the colour-key and copy rows of direct sources and
// the alpha rule of 16-bit alpha sources, read forwards or mirrored. The
// loop template in QnMemImgDrawFunction3 calls them for blocks of rows when
// the MMX flag is set; they give its scalar loops' pixels bit for bit. Each
// row has an SSE2 form and, for processors with AVX2, a form twice as wide,
// compiled for AVX2 alone and chosen by MemImgReplaceRows.

#include "QnMemImgDrawReplace.h"

#include <immintrin.h>

// The AVX2 forms: only these functions may hold AVX2 instructions.
#define QN_AVX2 __attribute__((target("avx2")))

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

// Source pixels i on for destination pixels i on: forwards from src, or
// mirrored, pixel i at src - i.
template <bool Mirrored> __m128i Load4x32(const uint8_t *src, int i)
{
    if constexpr (Mirrored)
        return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src - ptrdiff_t(i + 3) * 4)), 0x1B);
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ptrdiff_t(i) * 4));
}

template <bool Mirrored> __m128i Load8x16(const uint8_t *src, int i)
{
    if constexpr (Mirrored) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src - ptrdiff_t(i + 7) * 2));
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
    } else {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ptrdiff_t(i) * 2));
    }
}

template <bool Mirrored> const uint8_t *PixelAt(const uint8_t *src, int i, int bytes)
{
    return Mirrored ? src - ptrdiff_t(i) * bytes : src + ptrdiff_t(i) * bytes;
}

// Whole groups of 16 bytes, a keyed pixel blended back from the
// destination without a branch; a row's last part group is drawn as the group
// ending at the row's end, overlapping the one before: a pixel copied again
// from the same source pixel gets the same value, and a keyed one keeps
// its destination. Rows shorter than a group go pixel by pixel.
template <int BYTES, bool Mirrored, bool Keyed> void DirectRow(uint8_t *dst, const uint8_t *src, int n, uint32_t key)
{
    constexpr int GROUP = 16 / BYTES;
    const __m128i keys = BYTES == 4 ? _mm_set1_epi32(int(key)) : _mm_set1_epi16(short(key));
    auto group = [&](int i) {
        __m128i s = BYTES == 4 ? Load4x32<Mirrored>(src, i) : Load8x16<Mirrored>(src, i);
        __m128i *to = reinterpret_cast<__m128i *>(dst + ptrdiff_t(i) * BYTES);
        if constexpr (Keyed) {
            const __m128i keyed = BYTES == 4 ? _mm_cmpeq_epi32(s, keys) : _mm_cmpeq_epi16(s, keys);
            // A wholly keyed group is left where groups are four pixels wide
            // (whole keyed groups are common there); the eight-pixel groups
            // of 16-bit rows are faster without the test.
            if (BYTES == 4 && _mm_movemask_epi8(keyed) == 0xFFFF) return;
            s = _mm_or_si128(_mm_and_si128(keyed, _mm_loadu_si128(to)), _mm_andnot_si128(keyed, s));
        }
        _mm_storeu_si128(to, s);
    };
    int i = 0;
    for (; i + GROUP <= n; i += GROUP) group(i);
    if (i == n) return;
    if (n >= GROUP) {
        group(n - GROUP);
        return;
    }
    for (; i < n; ++i) {
        const uint8_t *s = PixelAt<Mirrored>(src, i, BYTES);
        uint32_t v = 0;
        std::memcpy(&v, s, BYTES);
        if (!Keyed || v != key) std::memcpy(dst + ptrdiff_t(i) * BYTES, s, BYTES);
    }
}

template <int BYTES, bool Keyed> struct DirectRowOf {
    template <bool Mirrored> struct Row {
        static void Draw(uint8_t *dst, const uint8_t *src, int n, uint32_t key) { DirectRow<BYTES, Mirrored, Keyed>(dst, src, n, key); }
    };
};

// The 16-bit fields, blue first.
constexpr int FIELD_SHIFT[3] = {0, 5, 11};
constexpr int FIELD_MASK[3] = {31, 63, 31};

// Eight pixels at a time with each field in 16-bit lanes, where d (256 - a)
// + s a stays below 2^14; groups wholly clear are left, wholly opaque
// copied. The last n % 8 pixels go one by one (their result depends on the
// destination, so no group may draw a pixel twice).
template <bool Mirrored> struct AlphaRow16 {
    static void Draw(uint8_t *dst, const uint8_t *src, int n);
};

template <bool Mirrored> void AlphaRow16<Mirrored>::Draw(uint8_t *dst, const uint8_t *src, int n)
{
    const __m128i zero = _mm_setzero_si128(), byteMask = _mm_set1_epi32(0xFF);
    const __m128i all255 = _mm_set1_epi16(255), full = _mm_set1_epi16(256);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i lo = Load4x32<Mirrored>(src, i), hi = Load4x32<Mirrored>(src, i + 4);
        const __m128i a = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byteMask),
                                          _mm_and_si128(_mm_srli_epi32(hi, 16), byteMask));
        const __m128i clear = _mm_cmpeq_epi16(a, zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF) continue;
        const __m128i colour = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        const __m128i opaque = _mm_cmpeq_epi16(a, all255);
        __m128i *to = reinterpret_cast<__m128i *>(dst + ptrdiff_t(i) * 2);
        if (_mm_movemask_epi8(opaque) == 0xFFFF) {
            _mm_storeu_si128(to, colour);
            continue;
        }
        const __m128i d = _mm_loadu_si128(to), inverse = _mm_sub_epi16(full, a);
        __m128i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128i mask = _mm_set1_epi16(short(FIELD_MASK[c]));
            const __m128i df = _mm_and_si128(_mm_srli_epi16(d, FIELD_SHIFT[c]), mask);
            const __m128i sf = _mm_and_si128(_mm_srli_epi16(colour, FIELD_SHIFT[c]), mask);
            const __m128i field = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(df, inverse), _mm_mullo_epi16(sf, a)), 8);
            out = _mm_or_si128(out, _mm_slli_epi16(field, FIELD_SHIFT[c]));
        }
        out = _mm_or_si128(_mm_and_si128(opaque, colour), _mm_andnot_si128(opaque, out));
        out = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, out));
        _mm_storeu_si128(to, out);
    }
    for (; i < n; ++i) {
        const uint8_t *s = PixelAt<Mirrored>(src, i, 4);
        const uint32_t a = s[2];
        if (a == 0) continue;
        const uint32_t colour = uint32_t(s[0]) | uint32_t(s[1]) << 8;
        uint8_t *to = dst + ptrdiff_t(i) * 2;
        uint32_t v = colour;
        if (a != 255) {
            const uint32_t d = uint32_t(to[0]) | uint32_t(to[1]) << 8;
            v = 0;
            for (int c = 0; c < 3; ++c) {
                const uint32_t df = d >> FIELD_SHIFT[c] & uint32_t(FIELD_MASK[c]);
                const uint32_t sf = colour >> FIELD_SHIFT[c] & uint32_t(FIELD_MASK[c]);
                v |= (df * (256 - a) + sf * a) >> 8 << FIELD_SHIFT[c];
            }
        }
        to[0] = uint8_t(v);
        to[1] = uint8_t(v >> 8);
    }
}

// ---- AVX2 forms ------------------------------------------------------------------
// The same rows 32 bytes at a time; a row's part group at the end is left
// to the SSE2 forms.

template <bool Mirrored> QN_AVX2 __m256i Load8x32Wide(const uint8_t *src, int i)
{
    if constexpr (Mirrored)
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src - ptrdiff_t(i + 7) * 4)),
                                           _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    else
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + ptrdiff_t(i) * 4));
}

template <bool Mirrored> QN_AVX2 __m256i Load16x16Wide(const uint8_t *src, int i)
{
    if constexpr (Mirrored) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src - ptrdiff_t(i + 15) * 2));
        const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11,
                                                 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
        return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + ptrdiff_t(i) * 2));
    }
}

template <int BYTES, bool Mirrored, bool Keyed> QN_AVX2 void DirectRowWide(uint8_t *dst, const uint8_t *src, int n, uint32_t key)
{
    constexpr int GROUP = 32 / BYTES;
    if (n < GROUP) {
        DirectRow<BYTES, Mirrored, Keyed>(dst, src, n, key);
        return;
    }
    const __m256i keys = BYTES == 4 ? _mm256_set1_epi32(int(key)) : _mm256_set1_epi16(short(key));
    for (int i = 0;; i += GROUP) {
        // The last group ends at the row's end, as in DirectRow.
        if (i + GROUP > n) i = n - GROUP;
        __m256i s = BYTES == 4 ? Load8x32Wide<Mirrored>(src, i) : Load16x16Wide<Mirrored>(src, i);
        __m256i *to = reinterpret_cast<__m256i *>(dst + ptrdiff_t(i) * BYTES);
        bool store = true;
        if constexpr (Keyed) {
            const __m256i keyed = BYTES == 4 ? _mm256_cmpeq_epi32(s, keys) : _mm256_cmpeq_epi16(s, keys);
            store = BYTES == 2 || _mm256_movemask_epi8(keyed) != -1;
            if (store) s = _mm256_blendv_epi8(s, _mm256_loadu_si256(to), keyed);
        }
        if (store) _mm256_storeu_si256(to, s);
        if (i + GROUP == n) return;
    }
}

template <int BYTES, bool Keyed> struct DirectRowWideOf {
    template <bool Mirrored> struct Row {
        QN_AVX2 static void Draw(uint8_t *dst, const uint8_t *src, int n, uint32_t key)
        {
            DirectRowWide<BYTES, Mirrored, Keyed>(dst, src, n, key);
        }
    };
};

// Sixteen pixels at a time; the colours and alphas packed from two groups
// of eight 4-byte pixels come out lane by lane and are put back in order.
template <bool Mirrored> struct AlphaRow16Wide {
    QN_AVX2 static void Draw(uint8_t *dst, const uint8_t *src, int n);
};

template <bool Mirrored> QN_AVX2 void AlphaRow16Wide<Mirrored>::Draw(uint8_t *dst, const uint8_t *src, int n)
{
    const __m256i zero = _mm256_setzero_si256(), byteMask = _mm256_set1_epi32(0xFF);
    const __m256i all255 = _mm256_set1_epi16(255), full = _mm256_set1_epi16(256);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i lo = Load8x32Wide<Mirrored>(src, i), hi = Load8x32Wide<Mirrored>(src, i + 8);
        const __m256i a = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, 16), byteMask),
                                                                      _mm256_and_si256(_mm256_srli_epi32(hi, 16), byteMask)),
                                                   0xD8);
        const __m256i clear = _mm256_cmpeq_epi16(a, zero);
        if (_mm256_movemask_epi8(clear) == -1) continue;
        const __m256i colour = _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16),
                                                                           _mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16)),
                                                        0xD8);
        const __m256i opaque = _mm256_cmpeq_epi16(a, all255);
        __m256i *to = reinterpret_cast<__m256i *>(dst + ptrdiff_t(i) * 2);
        if (_mm256_movemask_epi8(opaque) == -1) {
            _mm256_storeu_si256(to, colour);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(to), inverse = _mm256_sub_epi16(full, a);
        __m256i out = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256i mask = _mm256_set1_epi16(short(FIELD_MASK[c]));
            const __m256i df = _mm256_and_si256(_mm256_srli_epi16(d, FIELD_SHIFT[c]), mask);
            const __m256i sf = _mm256_and_si256(_mm256_srli_epi16(colour, FIELD_SHIFT[c]), mask);
            const __m256i field =
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(df, inverse), _mm256_mullo_epi16(sf, a)), 8);
            out = _mm256_or_si256(out, _mm256_slli_epi16(field, FIELD_SHIFT[c]));
        }
        out = _mm256_blendv_epi8(_mm256_blendv_epi8(out, colour, opaque), d, clear);
        _mm256_storeu_si256(to, out);
    }
    if (i < n) AlphaRow16<Mirrored>::Draw(dst + ptrdiff_t(i) * 2, PixelAt<Mirrored>(src, i, 4), n - i);
}

// ---- Blocks of rows -------------------------------------------------------------------

struct Block {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height, step;
};

// Every row of a block through Row<mirrored>::Draw(dst, src, width, ...),
// the mirror chosen once; the AVX2 twin lets the AVX2 rows inline.
template <template <bool> class Row, class... Args> void EachRow(Block b, Args... args)
{
    for (int y = 0; y < b.height; ++y, b.dst += b.dstPitch, b.src += b.srcPitch)
        b.step < 0 ? Row<true>::Draw(b.dst, b.src, b.width, args...) : Row<false>::Draw(b.dst, b.src, b.width, args...);
}

template <template <bool> class Row, class... Args> QN_AVX2 void EachRowWide(Block b, Args... args)
{
    for (int y = 0; y < b.height; ++y, b.dst += b.dstPitch, b.src += b.srcPitch)
        b.step < 0 ? Row<true>::Draw(b.dst, b.src, b.width, args...) : Row<false>::Draw(b.dst, b.src, b.width, args...);
}

template <int BYTES> void DirectRows(const Block &b, bool keyed, uint32_t key)
{
    if (MemImgReplaceRows.wide)
        keyed ? EachRowWide<DirectRowWideOf<BYTES, true>::template Row>(b, key)
              : EachRowWide<DirectRowWideOf<BYTES, false>::template Row>(b, key);
    else
        keyed ? EachRow<DirectRowOf<BYTES, true>::template Row>(b, key) : EachRow<DirectRowOf<BYTES, false>::template Row>(b, key);
}

} // namespace

void ReplaceDirectRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    DirectRows<4>({dst, dstPitch, src, srcPitch, width, height, step}, keyed, key);
}

void ReplaceDirectRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    DirectRows<2>({dst, dstPitch, src, srcPitch, width, height, step}, keyed && key <= 0xFFFF, key);
}

void ReplaceAlphaRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        int step)
{
    const Block block = {dst, dstPitch, src, srcPitch, width, height, step};
    if (MemImgReplaceRows.wide)
        EachRowWide<AlphaRow16Wide>(block);
    else
        EachRow<AlphaRow16>(block);
}

} // namespace Quarn
