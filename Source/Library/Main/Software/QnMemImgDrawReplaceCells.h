// The rows of small cells before AVX-512, written once over the register
// operations of a form: QnMemImgDrawReplace.h makes it in the SSE2 and
// AVX2 forms through the include driver QnMemImgDrawEachForm.h. No include
// guard, for that reason. The blits' frame inlines CellRows into its own
// form for the rows of a tile map's or sprite sheet's cell.
//
// Rows read forwards, copied or keyed as ReplaceDirectRows: each row one
// group of V::BYTES, or two, the second ending at the row's end (a pixel
// drawn twice gets the same value, a keyed one keeps its destination),
// keyed pixels blended back from the destination. The register is picked
// once per call from the row's bytes, so that a cell's rows have no
// dispatch of their own.

template <class V, int BYTES, bool Keyed>
[[gnu::always_inline]] inline void CellGroup(uint8_t *d, const uint8_t *s, typename V::Reg keys)
{
    const typename V::Reg v = V::Load(s);
    if constexpr (Keyed)
        V::Store(d, V::Select(BYTES == 4 ? V::CmpEq32(v, keys) : V::CmpEq16(v, keys), V::Load(d), v));
    else
        V::Store(d, v);
}

template <class V, int BYTES, bool Keyed>
[[gnu::always_inline]] inline void CellGroupRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                 int width, int height, uint32_t key)
{
    const typename V::Reg keys = BYTES == 4 ? V::Set32(key) : V::Set16(key);
    const ptrdiff_t last = ptrdiff_t(width) * BYTES - V::BYTES;
    if (last == 0) {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) CellGroup<V, BYTES, Keyed>(dst, src, keys);
    } else {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
            CellGroup<V, BYTES, Keyed>(dst, src, keys);
            CellGroup<V, BYTES, Keyed>(dst + last, src + last, keys);
        }
    }
}

// Rows of 16 to 2 x Wide::BYTES bytes of bytes-byte pixels (2 or 4) in one
// or two registers of Narrow (16 bytes) or Wide; false, with nothing drawn,
// for other rows and for keyed 16-bit rows with a key above 0xFFFF (which
// the rows' entry copies whole).
template <class Narrow, class Wide>
[[gnu::always_inline]] inline bool CellRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                            int width, int height, int bytes, bool keyed, uint32_t key)
{
    if ((bytes != 2 && bytes != 4) || width > 64 || (keyed && bytes == 2 && key > 0xFFFF)) return false;
    const int rowBytes = width * bytes;
    if (rowBytes < Narrow::BYTES || rowBytes > 2 * Wide::BYTES) return false;
    auto rows = [&](auto isKeyed) {
        constexpr bool KEYED = decltype(isKeyed)::value;
        if (rowBytes >= Wide::BYTES) {
            if (bytes == 4)
                CellGroupRows<Wide, 4, KEYED>(dst, dstPitch, src, srcPitch, width, height, key);
            else
                CellGroupRows<Wide, 2, KEYED>(dst, dstPitch, src, srcPitch, width, height, key);
            Wide::Clean();
        } else if (bytes == 4) {
            CellGroupRows<Narrow, 4, KEYED>(dst, dstPitch, src, srcPitch, width, height, key);
        } else {
            CellGroupRows<Narrow, 2, KEYED>(dst, dstPitch, src, srcPitch, width, height, key);
        }
    };
    if (keyed)
        rows(std::true_type());
    else
        rows(std::false_type());
    return true;
}
