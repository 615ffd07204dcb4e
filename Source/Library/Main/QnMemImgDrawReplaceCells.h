// The colour-key rows of small cells before AVX-512, written once over the
// register operations of a form: QnMemImgDrawReplace.h includes this file
// inside namespace Sse2 and, compiled for AVX2, inside namespace Avx2. No
// include guard, for that reason. The blits' frame inlines KeyedCellRows
// into its own form for the rows of a tile map's or sprite sheet's cell.
//
// Rows read forwards, keyed as ReplaceDirectRows: each row one group of
// V::BYTES, or two, the second ending at the row's end (a pixel drawn twice
// gets the same value, a keyed one keeps its destination), keyed pixels
// blended back from the destination. The register is picked once per call
// from the row's bytes, so that a cell's rows have no dispatch of their own.

template <class V, int BYTES>
[[gnu::always_inline]] inline void KeyedGroup(uint8_t *d, const uint8_t *s, typename V::Reg keys)
{
    const typename V::Reg v = V::Load(s);
    V::Store(d, V::Select(BYTES == 4 ? V::CmpEq32(v, keys) : V::CmpEq16(v, keys), V::Load(d), v));
}

template <class V, int BYTES>
[[gnu::always_inline]] inline void KeyedGroupRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                  int width, int height, uint32_t key)
{
    const typename V::Reg keys = BYTES == 4 ? V::Set32(key) : V::Set16(key);
    const ptrdiff_t last = ptrdiff_t(width) * BYTES - V::BYTES;
    if (last == 0) {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) KeyedGroup<V, BYTES>(dst, src, keys);
    } else {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
            KeyedGroup<V, BYTES>(dst, src, keys);
            KeyedGroup<V, BYTES>(dst + last, src + last, keys);
        }
    }
}

// Rows of 16 to 2 x Wide::BYTES bytes of bytes-byte pixels (2 or 4) in one
// or two registers of Narrow (16 bytes) or Wide; false, with nothing drawn,
// for other rows. A 16-bit key must be at most 0xFFFF.
template <class Narrow, class Wide>
[[gnu::always_inline]] inline bool KeyedCellRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                 int width, int height, int bytes, uint32_t key)
{
    if (width > 64) return false;
    const int rowBytes = width * bytes;
    if (rowBytes < Narrow::BYTES || rowBytes > 2 * Wide::BYTES) return false;
    if (rowBytes >= Wide::BYTES) {
        if (bytes == 4)
            KeyedGroupRows<Wide, 4>(dst, dstPitch, src, srcPitch, width, height, key);
        else
            KeyedGroupRows<Wide, 2>(dst, dstPitch, src, srcPitch, width, height, key);
        Wide::Clean();
    } else if (bytes == 4) {
        KeyedGroupRows<Narrow, 4>(dst, dstPitch, src, srcPitch, width, height, key);
    } else {
        KeyedGroupRows<Narrow, 2>(dst, dstPitch, src, srcPitch, width, height, key);
    }
    return true;
}
