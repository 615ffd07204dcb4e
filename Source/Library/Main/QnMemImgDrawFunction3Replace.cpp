// The replace mode's vector rows of the memory-image blits (declared in
// QnMemImgDrawReplace.h): the colour-key and copy rows of direct sources and
// the alpha rule of 16-bit alpha sources, read forwards or mirrored. The
// loop template in QnMemImgDrawFunction3 calls one per row when the MMX flag
// is set; the rows give its scalar loops' pixels bit for bit.

#include "QnMemImgDrawReplace.h"

namespace Quarn {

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

// Each row drawn by Row(dst, src, width); the mirror is chosen once.
template <template <bool> class Row, class... Args>
void EachRow(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height, int step,
             Args... args)
{
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        if (step < 0)
            Row<true>::Draw(dst, src, width, args...);
        else
            Row<false>::Draw(dst, src, width, args...);
    }
}

template <int BYTES, bool Keyed> struct DirectRowOf {
    template <bool Mirrored> struct Row {
        static void Draw(uint8_t *dst, const uint8_t *src, int n, uint32_t key) { DirectRow<BYTES, Mirrored, Keyed>(dst, src, n, key); }
    };
};

template <int BYTES>
void DirectRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height, bool keyed,
                uint32_t key, int step)
{
    if (keyed)
        EachRow<DirectRowOf<BYTES, true>::template Row>(dst, dstPitch, src, srcPitch, width, height, step, key);
    else
        EachRow<DirectRowOf<BYTES, false>::template Row>(dst, dstPitch, src, srcPitch, width, height, step, key);
}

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

} // namespace

void ReplaceDirectRows32(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    DirectRows<4>(dst, dstPitch, src, srcPitch, width, height, keyed, key, step);
}

void ReplaceDirectRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                         bool keyed, uint32_t key, int step)
{
    DirectRows<2>(dst, dstPitch, src, srcPitch, width, height, keyed && key <= 0xFFFF, key, step);
}

void ReplaceAlphaRows16(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, int width, int height,
                        int step)
{
    EachRow<AlphaRow16>(dst, dstPitch, src, srcPitch, width, height, step);
}

} // namespace Quarn
