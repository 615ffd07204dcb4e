// The steps by p of modes 1, 10 and 11 on 32-bit pixels, written once over
// a vector type V: QnMemImgDrawFunction3Blend.cpp makes it in the SSE2
// and AVX2 forms through the include driver QnMemImgDrawEachForm.h, with V
// over 16- and 32-byte registers. No include guard, for that reason. V gives the lane operations by name and the loads and stores
// of a row's last pixels, fewer than a register holds.
//
// Every formula is one weighted step c = d + floor((t - d) w / 65536) per
// channel: the opaque W(p, 8), (d (256 - p) + t p) >> 8, is the step with
// w = 256 p, the translucent W(p a, 16) the step with w = p a, and a pixel
// left is the step with w = 0. So the colour-key rule is w = p (a + [a =
// 255]) on every pixel, with no branch. The channels sit in 16-bit lanes
// without unpacking: blue and red as the even bytes, green and byte 3 as
// the odd bytes shifted down; byte 3 is weighted by 0 and so keeps the
// destination's. The signed high product of t - d and w read as signed is
// floor((t - d) (w - 65536) / 65536) where w >= 32768, which is t - d short
// of the step: adding t - d back in those lanes makes it exact.

#include "Software/QnMemImgDrawBlendGroups.h"

// One row of n pixels: whole registers, then the last few pixels through
// a register loaded and stored lane by lane.
// Inlined into the row loops, which keep the constants in registers across
// a block's many short stretches.
template <BlendTarget T, BlendRule R> [[gnu::always_inline]] inline void Row(uint8_t *dst, const uint8_t *src, int n, const Consts &k)
{
    int i = 0;
    for (; i + GROUP <= n; i += GROUP) {
        uint8_t *to = dst + ptrdiff_t(i) * 4;
        V::Store(to, Step<T, R>(V::Load(src + ptrdiff_t(i) * 4), V::Load(to), k));
    }
    if (i < n) {
        const int rest = n - i;
        uint8_t *to = dst + ptrdiff_t(i) * 4;
        V::StorePart(to, Step<T, R>(V::LoadPart(src + ptrdiff_t(i) * 4, rest), V::LoadPart(to, rest), k), rest);
    }
}

// Modes 1 and 10 share their rows: the target is the source XOR k.invert,
// which mode 1 (inverted false) sets to 0, one operation a register for a
// second copy of every row.
template <BlendTarget T, BlendRule R> void Rows(const RowBlock &b, bool inverted)
{
    Consts k(b);
    if (T == BlendTarget::Inverted && !inverted) k.invert = V::Zero();
    uint8_t *dst = b.dst;
    const uint8_t *src = b.src;
    if (b.runs == nullptr) {
        for (int row = 0; row < b.height; ++row, dst += b.dstPitch, src += b.srcPitch) Row<T, R>(dst, src, b.width, k);
        V::Clean();
        return;
    }
    RunStretches stretches(b.runs, b.runsEnd, b.width);
    for (int row = 0; row < b.height; ++row, dst += b.dstPitch, src += b.srcPitch) {
        stretches.NextRow();
        int first, last;
        while (stretches.Next(first, last))
            Row<T, R>(dst + ptrdiff_t(first) * 4, src + ptrdiff_t(first) * 4, last - first, k);
    }
    V::Clean();
}

template <BlendTarget T> void RowsOfRule(const RowBlock &b, BlendRule rule, bool inverted)
{
    switch (rule) {
    case BlendRule::Opaque: Rows<T, BlendRule::Opaque>(b, inverted); break;
    case BlendRule::KeyTest: Rows<T, BlendRule::KeyTest>(b, inverted); break;
    case BlendRule::Translucent: Rows<T, BlendRule::Translucent>(b, inverted); break;
    case BlendRule::Keyed: Rows<T, BlendRule::Keyed>(b, inverted); break;
    }
}

void BlendRows(const RowBlock &b, BlendTarget target, BlendRule rule)
{
    if (target == BlendTarget::Product)
        RowsOfRule<BlendTarget::Product>(b, rule, false);
    else
        RowsOfRule<BlendTarget::Inverted>(b, rule, target == BlendTarget::Inverted);
}
