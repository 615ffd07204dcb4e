// The groups of pixels of modes 2, 3 and 4 on 32-bit pixels, written once
// over a vector type V (QnMemImgDrawPackedForms.h): the amounts, the
// guarded addition and subtraction and the product on one register of
// pixels. QnMemImgDrawPackedRows.h builds the rows of every form from them,
// and the blit loops of QnMemImgDrawFunction3 the SSE2 bodies of their
// scaled loops, so that each formula has this one vector form beside its
// scalar one (QnMemImgDrawGuarded.h; QnMemImgDrawBlitRules.h, Amount and
// the multiply operation, each beside its body). No include guard: it is included once per
// form, inside that form's namespace.

using Reg = typename V::Reg;
using Mask = typename V::Mask;   // one flag per pixel
constexpr int GROUP = V::BYTES / 4;

// What a block's groups share, set once per block.
struct Consts {
    Reg p, p16, byP, byP16, all255, key, weight256, alphaByte;
    explicit Consts(const RowBlock &b)
        : p(V::Set32(uint32_t(b.param))), p16(V::Set16(uint32_t(b.param))), byP(V::Set32(uint32_t(257 * b.param + 1))),
          byP16(V::Set16(uint32_t(257 * b.param + 1))), all255(V::Set32(255)), key(V::Set32(b.key)),
          weight256(V::Set32(256)), alphaByte(V::Set32(0xFF000000u))
    {
    }
};

// The guarded sum with the general loops' term that keeps an odd operand's
// lowest green and red bit (LowBits), and the guarded difference. The
// operands' bytes 1 and 2 have their lowest bit cleared, and byte 3 all of
// it, so that the carry or borrow of the byte below lands there:
// - the sum is the bytes' saturating sum OR their 32-bit sum: a byte that
//   carried is 255 in the first; one that did not is the two operands'
//   even sum in the first and that sum plus the carry from below in the
//   second, which never carries on; byte 3 is red's carry;
// - the difference of x = d's bytes 0 to 2 with green's and red's lowest
//   bit set and u's kept bits is their saturating difference AND their
//   32-bit one: a byte that borrowed is 0 in the first or the second;
//   one that did not is an odd difference n in the first and n or n - 1
//   (the borrow from below) in the second, whose AND is the second; byte 3
//   is 0 in the first.
//
// Where: the pixels the operations draw. Everywhere, all of them; DrawnOf,
// only those flagged in drawn, d coming back whole elsewhere, folded into
// the operations' own instructions by the forms with mask registers (W is
// V, named by the template so that it is compiled only there): the sum's
// operand x is 0 there, which gives y twice, and its low-bit term gives d;
// the difference's last AND gives d.
struct Everywhere {
    static Reg Operand(Reg u, Reg keep) { return V::And(u, keep); }
    static Reg LowTerm(Reg u, Reg d, Reg low) { return V::OrAnd(u, d, low); }
    static Reg Last(Reg, Reg a, Reg b) { return V::And(a, b); }
};
template <class W> struct DrawnOf {
    typename W::Mask drawn;
    Reg Operand(Reg u, Reg keep) const { return W::MaskzAnd(drawn, u, keep); }
    Reg LowTerm(Reg u, Reg d, Reg low) const { return W::MaskOrAnd(d, drawn, u, low); }
    Reg Last(Reg d, Reg a, Reg b) const { return W::MaskAnd(d, drawn, a, b); }
};

template <bool LowBits, class Where = Everywhere> inline Reg AddGuarded(Reg u, Reg d, Where where = {})
{
    // Without the low-bit term nothing would give d back outside the drawn pixels.
    static_assert(LowBits || std::is_same_v<Where, Everywhere>);
    const Reg keep = V::Set32(0x00FEFEFFu);
    const Reg x = where.Operand(u, keep), y = V::And(d, keep);
    const Reg v = V::Or(V::AddsU8(x, y), V::Add32(x, y));
    return LowBits ? V::Or(v, where.LowTerm(u, d, V::Set32(0x00010100u))) : v;
}

// kept: u & 0x00FEFEFF.
template <class Where = Everywhere> inline Reg SubGuardedKept(Reg kept, Reg d, Where where = {})
{
    const Reg x = V::AndOr(d, V::Set32(0x00FFFFFFu), V::Set32(0x00010100u));
    return where.Last(d, V::SubsU8(x, kept), V::Sub32(x, kept));
}

inline Reg SubGuarded(Reg u, Reg d) { return SubGuardedKept(V::And(u, V::Set32(0x00FEFEFFu)), d); }

// Mode 4 on a group: each channel's product s d, weighted (s d w) >> 16 as
// the high half of s d times w, or else (s d) >> 8, which is the same at
// w = 256; the destination keeps byte 3.
[[gnu::always_inline]] inline Reg Product(Reg s, Reg d, Reg w, bool weighted, const Consts &k)
{
    const Reg pl = V::Mullo16(V::Unpack8Lo(s), V::Unpack8Lo(d)), ph = V::Mullo16(V::Unpack8Hi(s), V::Unpack8Hi(d));
    const Reg product = weighted ? V::PackUs16(V::MulhiU16(pl, V::SpreadLo(w)), V::MulhiU16(ph, V::SpreadHi(w)))
                                 : V::PackUs16(V::Srli16(pl, 8), V::Srli16(ph, 8));
    return V::BitSelect(k.alphaByte, d, product);
}

// One group of pixels: source s over destination d. The pixels that keep
// their destination whole come back in left (a = 0 in the colour-key
// rule, the key in the key test), for the store to leave. full: p = 255,
// where an opaque pixel's amount is the source itself; a test the
// processor always guesses right, which saves a second copy of every row.
template <PackedOp O, PackedRule R> inline Reg Group(Reg s, Reg d, Mask &left, const Consts &k, bool full)
{
    constexpr bool ALPHA = R == PackedRule::Translucent || R == PackedRule::Keyed;
    const Reg a = ALPHA ? V::Srli32(s, 24) : V::Zero();
    const Mask opaque = R == PackedRule::Keyed ? V::CmpEq32(a, k.all255) : V::NoPixels();
    left = R == PackedRule::Keyed ? V::CmpEq32(a, V::Zero()) : R == PackedRule::KeyTest ? V::CmpEq32(s, k.key) : V::NoPixels();
    if constexpr (O == PackedOp::Multiply) {
        Reg w = a;
        if constexpr (R == PackedRule::Keyed) w = V::Select(opaque, k.weight256, a);
        // A group of opaque pixels (the inside of a sprite) takes the plain
        // product alone.
        return Product(s, d, w, ALPHA && !(R == PackedRule::Keyed && V::All(opaque)), k);
    } else {
        Reg u = s;
        if constexpr (!ALPHA) {
            if (!full)
                u = V::PackUs16(V::MulhiU16(V::Unpack8Lo(s), k.byP16), V::MulhiU16(V::Unpack8Hi(s), k.byP16));
        } else if (R == PackedRule::Keyed && V::All(opaque)) {
            // The inside of a sprite: every pixel opaque, the amount by p alone.
            if (!full)
                u = V::PackUs16(V::MulhiU16(V::Unpack8Lo(s), k.byP16), V::MulhiU16(V::Unpack8Hi(s), k.byP16));
        } else {
            Reg w = V::Mullo16(a, k.p);
            if (R == PackedRule::Keyed && !full) w = V::Select(opaque, k.byP, w);
            u = V::PackUs16(V::MulhiU16(V::Unpack8Lo(s), V::SpreadLo(w)), V::MulhiU16(V::Unpack8Hi(s), V::SpreadHi(w)));
            if (R == PackedRule::Keyed && full) u = V::Select(opaque, s, u);
        }
        return O == PackedOp::Add ? AddGuarded<true>(u, d) : SubGuarded(u, d);
    }
}

// The fast loops: a keyed pixel keeps its destination (which the
// saturating forms' adding or subtracting 0 there gives as well); the
// byte-wise saturating form or the guarded one. keyed and saturating are
// read at run time, tests the processor always guesses right.
template <bool Subtract> struct FastGroup {
    static constexpr bool LEAVES = true;
    Reg key;
    bool keyed, saturating;
    Reg operator()(Reg s, Reg d, Mask &left) const
    {
        left = keyed ? V::CmpEq32(s, key) : V::NoPixels();
        if (saturating) return Subtract ? V::SubsU8(d, s) : V::AddsU8(d, s);
        return Subtract ? SubGuarded(s, d) : AddGuarded<false>(s, d);
    }
};
