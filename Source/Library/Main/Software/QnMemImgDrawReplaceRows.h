// The replace rows written once over a vector type V:
// QnMemImgDrawFunction3Replace.cpp makes them in the SSE2 and AVX2 forms
// through the include driver QnMemImgDrawEachForm.h, with V over 16- and
// 32-byte registers. No include guard, for that reason. V gives the lane
// operations by name (Add16, CmpEq32, Select, ...) and the loads that
// reverse a register's pixels for the mirrored rows.
//
// Every row gives the scalar loops' pixels bit for bit; the parts of a row
// too short for a register go to the narrower form (the AVX2 rows to the
// SSE2 ones, those to the pixel-by-pixel helpers).
//
// The translucent step, d + floor((s - d) a / 256) per channel, is the
// blend rows' weighted step with the weight of alpha alone (p = 256), taken
// from the same groups for both pixel sizes, so that the rule has one
// vector form.

#include "Software/QnMemImgDrawBlendGroups.h"

// The register of PIXEL-byte source pixels for destination pixels i on:
// forwards from src, or mirrored, pixel i at src - i.
template <bool Mirrored, int PIXEL> inline typename V::Reg LoadPixels(const uint8_t *src, int i)
{
    constexpr int GROUP = V::BYTES / PIXEL;
    if constexpr (Mirrored) {
        const typename V::Reg v = V::Load(src - ptrdiff_t(i + GROUP - 1) * PIXEL);
        return PIXEL == 4 ? V::Reverse32(v) : V::Reverse16(v);
    } else {
        return V::Load(src + ptrdiff_t(i) * PIXEL);
    }
}

// Direct sources. A row's last part group is drawn as the group ending at
// the row's end, overlapping the one before: a pixel copied again from the
// same source pixel gets the same value, and a keyed one keeps its
// destination. Keyed pixels are blended back from the destination without
// a branch; only a wholly keyed group of 32-bit pixels is left (those
// groups are common; in the 16-bit rows the test costs more than it saves).
template <int BYTES, bool Mirrored, bool Keyed> void DirectRow(uint8_t *dst, const uint8_t *src, int n, uint32_t key)
{
    constexpr int GROUP = V::BYTES / BYTES;
    if (n < GROUP) {
        V::Clean();
        if constexpr (V::BYTES > 16)
            Sse2::DirectRow<BYTES, Mirrored, Keyed>(dst, src, n, key);
        else
            DirectPixels<BYTES, Mirrored, Keyed>(dst, src, n, key);
        return;
    }
    const typename V::Reg keys = BYTES == 4 ? V::Set32(key) : V::Set16(key);
    for (int i = 0;; i += GROUP) {
        if (i + GROUP > n) i = n - GROUP;
        typename V::Reg s = LoadPixels<Mirrored, BYTES>(src, i);
        uint8_t *to = dst + ptrdiff_t(i) * BYTES;
        bool store = true;
        if constexpr (Keyed) {
            const typename V::Reg keyed = BYTES == 4 ? V::CmpEq32(s, keys) : V::CmpEq16(s, keys);
            store = BYTES == 2 || !V::All(keyed);
            if (store) s = V::Select(keyed, V::Load(to), s);
        }
        if (store) V::Store(to, s);
        if (i + GROUP == n) return;
    }
}

// Sources with alpha onto BYTES-byte pixels. A group's colours and alphas
// come in the result's lane width: a 16-bit source's 4-byte pixels packed
// from two registers, a 32-bit source's pixels as they are. Keyed: groups
// wholly clear are left, wholly opaque drawn whole.
// The translucent step of 32-bit pixels is the weighted step of the blend
// rows; the alpha lane is weighted by 0, so the destination's byte 3 stays.
template <int BYTES, bool Mirrored, bool Keyed> void AlphaRow(uint8_t *dst, const uint8_t *src, int n)
{
    constexpr int PIXELS = V::BYTES / BYTES;
    const Consts weights = TranslucentWeights();
    int i = 0;
    for (; i + PIXELS <= n; i += PIXELS) {
        Reg colour, a, clear, opaque;
        if constexpr (BYTES == 2) {
            const Reg lo = LoadPixels<Mirrored, 4>(src, i), hi = LoadPixels<Mirrored, 4>(src, i + PIXELS / 2);
            const Reg byteMask = V::Set32(0xFF);
            a = V::PackS32(V::And(V::Srli32(lo, 16), byteMask), V::And(V::Srli32(hi, 16), byteMask));
            colour = V::PackS32(V::Srai32(V::Slli32(lo, 16), 16), V::Srai32(V::Slli32(hi, 16), 16));
            clear = V::CmpEq16(a, V::Zero());
            opaque = V::CmpEq16(a, V::Set16(255));
        } else {
            colour = LoadPixels<Mirrored, 4>(src, i);
            a = V::Srli32(colour, 24);
            clear = V::CmpEq32(a, V::Zero());
            opaque = V::CmpEq32(a, V::Set32(255));
        }
        if (Keyed && V::All(clear)) continue;
        uint8_t *to = dst + ptrdiff_t(i) * BYTES;
        if (Keyed && V::All(opaque)) {
            V::Store(to, colour);
            continue;
        }
        const Reg d = V::Load(to);
        Reg out = BYTES == 2 ? Blend16(d, colour, a) : Step<BlendTarget::Source, BlendRule::Translucent>(colour, d, weights);
        if (Keyed) out = V::Select(clear, d, V::Select(opaque, colour, out));
        V::Store(to, out);
    }
    if (i == n) return;
    V::Clean();
    if constexpr (V::BYTES > 16)
        Sse2::AlphaRow<BYTES, Mirrored, Keyed>(dst + ptrdiff_t(i) * BYTES, PixelAt<Mirrored>(src, i, 4), n - i);
    else
        AlphaPixels<BYTES, Mirrored, Keyed>(dst + ptrdiff_t(i) * BYTES, PixelAt<Mirrored>(src, i, 4), n - i);
}

// Every row of a block, the mirror and the rule chosen once.
template <class Row> void EachRow(const Block &b, Row row)
{
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    for (int y = 0; y < b.height; ++y, dst += b.dstPitch, src += b.srcPitch) row(dst, src);
    V::Clean();
}

template <int BYTES> void DirectRows(const Block &b, bool keyed, uint32_t key)
{
    WithRule(b.step, keyed, [&](auto mirrored, auto isKeyed) {
        EachRow(b, [&](uint8_t *d, const uint8_t *s) {
            DirectRow<BYTES, decltype(mirrored)::value, decltype(isKeyed)::value>(d, s, b.width, key);
        });
    });
}

template <int BYTES> void AlphaRows(const Block &b, bool keyed)
{
    WithRule(b.step, keyed, [&](auto mirrored, auto isKeyed) {
        EachRow(b, [&](uint8_t *d, const uint8_t *s) {
            AlphaRow<BYTES, decltype(mirrored)::value, decltype(isKeyed)::value>(d, s, b.width);
        });
    });
}
