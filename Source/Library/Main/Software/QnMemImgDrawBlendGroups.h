// The weighted step of modes 1, 10 and 11 (and, with the weight of alpha
// alone, mode 0's translucent step) on one register of 32-bit pixels, and
// the same step on each field of R5G6B5 pixels, written once over a vector
// type V. QnMemImgDrawBlendRows.h builds the rows of every form from it,
// the replace rows (QnMemImgDrawReplaceRows.h, and the AVX-512 rows of
// QnMemImgDrawFunction3Replace.cpp) the translucent step of mode 0's alpha
// rows and run walk, and the blit loops of QnMemImgDrawFunction3 the SSE2
// bodies of their scaled loops and run walks, so that each formula has this
// one vector form beside its scalar one (QnMemImgDrawBlitRules.h, StepTo
// and the bodies of modes 0, 1, 10 and 11). No include guard: it is included once per form, inside that
// form's namespace. The formulas are set out in QnMemImgDrawBlendRows.h.

using Reg = typename V::Reg;
constexpr int GROUP = V::BYTES / 4;

// What a block's groups share, set once per block.
struct Consts {
    Reg p, opaqueEven, opaqueOdd, all255, key, evenBytes, invert;
    explicit Consts(const RowBlock &b)
        : p(V::Set32(uint32_t(b.param))), opaqueEven(V::Set32(uint32_t(b.param) * 256u * 0x10001u)),
          opaqueOdd(V::Set32(uint32_t(b.param) * 256u)), all255(V::Set32(255)), key(V::Set32(b.key)),
          evenBytes(V::Set32(0x00FF00FFu)), invert(V::Set32(0x00FFFFFFu))
    {
    }
};

// d + floor((t - d) w / 65536) on 16-bit lanes.
inline Reg StepLanes(Reg d, Reg t, Reg w)
{
    const Reg k = V::Sub16(t, d);
    return V::Add16(V::Add16(d, V::MulhiS16(k, w)), V::And(k, V::Srai16(w, 15)));
}

template <BlendTarget T, BlendRule R> inline Reg Step(Reg s, Reg d, const Consts &k)
{
    // The weights of the even lanes (blue, red) and the odd ones (green;
    // byte 3 gets 0).
    Reg wEven = k.opaqueEven, wOdd = k.opaqueOdd;
    if constexpr (R == BlendRule::Translucent || R == BlendRule::Keyed) {
        Reg a = V::Srli32(s, 24);
        if constexpr (R == BlendRule::Keyed) a = V::Sub32(a, V::CmpEq32(a, k.all255));
        // a (at most 256) times p in each pixel's low 16 bits; the high 16
        // bits stay 0.
        wOdd = V::Mullo16(a, k.p);
        wEven = V::Or(wOdd, V::Slli32(wOdd, 16));
    }
    const Reg t = T == BlendTarget::Inverted ? V::Xor(s, k.invert) : s;
    const Reg dEven = V::And(d, k.evenBytes), dOdd = V::Srli16(d, 8);
    Reg tEven = V::And(t, k.evenBytes), tOdd = V::Srli16(t, 8);
    if constexpr (T == BlendTarget::Product) {
        tEven = V::Srli16(V::Mullo16(tEven, dEven), 8);
        tOdd = V::Srli16(V::Mullo16(tOdd, dOdd), 8);
    }
    Reg out = V::Or(StepLanes(dEven, tEven, wEven), V::Slli16(StepLanes(dOdd, tOdd, wOdd), 8));
    if constexpr (R == BlendRule::KeyTest) out = V::Select(V::CmpEq32(s, k.key), d, out);
    return out;
}

// The weights of mode 0's translucent step: a (at most 255) times p = 256.
inline Consts TranslucentWeights()
{
    RowBlock b = {};
    b.param = 256;
    return Consts(b);
}

// Mode 0's translucent step of R5G6B5 pixels, d + floor((s - d) a / 256)
// per field, which is the weighted step by w = 256 a taken where each
// field lies: blue and red from their differences times a (at most
// 31 * 255 in size), green from its difference in place (32 times larger)
// as the high half of the product with 8 a. Each field's result stays in
// its field, so the sums carry nothing into the next.
inline Reg Blend16(Reg d, Reg colour, Reg a)
{
    const Reg blue = V::Set16(0x001F), green = V::Set16(0x07E0);
    const Reg kb = V::Sub16(V::And(colour, blue), V::And(d, blue));
    const Reg kg = V::Sub16(V::And(colour, green), V::And(d, green));
    const Reg kr = V::Sub16(V::Srli16(colour, 11), V::Srli16(d, 11));
    const Reg tb = V::Srai16(V::Mullo16(kb, a), 8);
    const Reg tg = V::Slli16(V::MulhiS16(kg, V::Slli16(a, 3)), 5);
    // floor(x / 256) << 11 is x << 3 with the low 11 bits cleared.
    const Reg tr = V::And(V::Slli16(V::Mullo16(kr, a), 3), V::Set16(0xF800));
    return V::Add16(V::Add16(d, tb), V::Add16(tg, tr));
}
