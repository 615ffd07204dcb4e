// The rows of modes 2, 3 and 4 written once over a vector type V:
// QnMemImgDrawFunction3Packed.cpp makes it in every form through the
// include driver QnMemImgDrawEachForm.h, with V over 16-byte registers
// (SSE2), 32-byte registers (AVX2), and 64-byte registers and mask
// registers (AVX-512). No include guard, for that reason.
// V gives the lane operations by name, its per-pixel flags (Mask), and the
// loads and stores of a row's last pixels, fewer than a register holds.
//
// Every group of pixels gives the scalar operation's pixels bit for bit:
// - The amount u of modes 2 and 3 is the high half of s times a weight on
//   16-bit lanes: translucent a p, exactly (s a p) >> 16; opaque 257 p + 1,
//   which gives floor(s p / 255) for every s and every p below 255, while
//   at p = 255 the amount is s itself.
// - Then the guarded addition or subtraction: green's and red's lowest
//   bits cleared in the operands to catch the carry or borrow of the
//   channel below, and the bytes that carried or borrowed saturated by the
//   byte-wise saturating operation beside the 32-bit one.
// - Mode 4: (s d) >> 8, and (s d a) >> 16 as the high half of s d times a,
//   where a weight of 256 gives the first; byte 3 kept.

#include "Software/QnMemImgDrawPackedGroups.h"

// n pixels through group(s, d, left), a register at a time, the last ones
// through the part loads and stores. SkipClear: groups whose alphas are
// all 0 are left without reading the destination (whole rows of an alpha
// source; a run walk's stretches hardly have them).
template <bool SkipClear, class G> inline void Span(uint8_t *dst, const uint8_t *src, int n, const G &group)
{
    int i = 0;
    for (; i + GROUP <= n; i += GROUP) {
        const Reg s = V::Load(src + ptrdiff_t(i) * 4);
        if (SkipClear && V::All(V::CmpEq32(V::Srli32(s, 24), V::Zero()))) continue;
        uint8_t *to = dst + ptrdiff_t(i) * 4;
        const Reg d = V::Load(to);
        Mask left;
        const Reg out = group(s, d, left);
        if (G::LEAVES)
            V::StoreKeeping(to, out, d, left);
        else
            V::Store(to, out);
    }
    if (i < n) {
        const int rest = n - i;
        uint8_t *to = dst + ptrdiff_t(i) * 4;
        const Reg d = V::LoadPart(to, rest);
        Mask left;
        const Reg out = group(V::LoadPart(src + ptrdiff_t(i) * 4, rest), d, left);
        if (G::LEAVES)
            V::StorePartKeeping(to, out, d, left, rest);
        else
            V::StorePart(to, out, rest);
    }
}

// Every row of a block through group: its stretches where it has a run
// table, else whole.
template <bool SkipClear, class G> inline void EachSpan(const RowBlock &b, const G &group)
{
    if (b.runs != nullptr) {
        RunStretches stretches(b.runs, b.runsEnd, b.width);
        for (int y = 0; y < b.height; ++y) {
            stretches.NextRow();
            int first, last;
            while (stretches.Next(first, last))
                Span<false>(b.dst + y * b.dstPitch + ptrdiff_t(first) * 4, b.src + y * b.srcPitch + ptrdiff_t(first) * 4,
                            last - first, group);
        }
    } else {
        uint8_t *dst = b.dst;
        const uint8_t *src = b.src;
        for (int y = 0; y < b.height; ++y, dst += b.dstPitch, src += b.srcPitch) Span<SkipClear>(dst, src, b.width, group);
    }
    V::Clean();
}

// The groups' functions are objects rather than lambdas: the compiler would
// take a lambda for code outside the vector options.
template <PackedOp O, PackedRule R> struct GroupOf {
    static constexpr bool LEAVES = R == PackedRule::Keyed || R == PackedRule::KeyTest;
    const Consts &k;
    bool full;
    Reg operator()(Reg s, Reg d, Mask &left) const { return Group<O, R>(s, d, left, k, full); }
};

// The block's operation and rule as compile-time choices; p = 255 (full)
// takes the source as the amount where the pixel is opaque.
template <PackedOp O, PackedRule R> void RowsAt(const RowBlock &b)
{
    const Consts k(b);
    EachSpan<R == PackedRule::Keyed>(b, GroupOf<O, R>{k, O != PackedOp::Multiply && b.param == 255});
}

template <PackedOp O> void RowsOf(const RowBlock &b, PackedRule rule)
{
    switch (rule) {
    case PackedRule::Opaque: RowsAt<O, PackedRule::Opaque>(b); break;
    case PackedRule::KeyTest: RowsAt<O, PackedRule::KeyTest>(b); break;
    case PackedRule::Translucent: RowsAt<O, PackedRule::Translucent>(b); break;
    case PackedRule::Keyed: RowsAt<O, PackedRule::Keyed>(b); break;
    }
}

void PackedRows(const RowBlock &b, PackedOp op, PackedRule rule)
{
    switch (op) {
    case PackedOp::Add: RowsOf<PackedOp::Add>(b, rule); break;
    case PackedOp::Sub: RowsOf<PackedOp::Sub>(b, rule); break;
    case PackedOp::Multiply: RowsOf<PackedOp::Multiply>(b, rule); break;
    }
}

// ---- The run walk of an alpha source by its table's pixel masks -------------------------
// Kind 0 pixels are left, kind 1 take the opaque amount and kind 2 the
// translucent one by their alpha, whatever alpha the pixel holds now: the
// masks follow the table, stale or not. Only the groups that hold drawn
// pixels are touched, and no run code is read.

constexpr uint64_t GROUP_BITS = (uint64_t(1) << GROUP) - 1;

// The high halves of s's bytes times w on 16-bit lanes, in place: blue and
// red as the low bytes of their lanes, green and byte 3 as the high bytes,
// whose products keep only their high byte (the product of c << 8 and w
// holds c w >> 16 in its high byte). w holds each pixel's weight in both
// its halves. Byte 3 of the result is left over from the alpha, which
// neither guarded operation reads. Where: only the translucent pixels,
// those of partial, are scaled; the others keep s.
inline Reg ScaleInPlace(Reg s, Reg w)
{
    const Reg even = V::MulhiU16(V::And(s, V::Set32(0x00FF00FFu)), w);
    const Reg odd = V::MulhiU16(V::And(s, V::Set32(0xFF00FF00u)), w);
    return V::Or(even, V::And(odd, V::Set32(0xFF00FF00u)));
}

inline Reg ScaleInPlaceWhere(Reg s, Reg w, Mask partial) { return V::Select(partial, ScaleInPlace(s, w), s); }

// The same amount as far as the guarded difference reads it, u &
// 0x00FEFEFF, with one operation less: green's product from s's green
// alone, and one bit select that takes green's upper seven bits from it and
// everything else from the even products. The bits that select leaves clear
// are clear there: the high byte of blue's and red's lanes (a product of
// a byte and a weight, over 65,536, stays below 255) and the lowest bit of
// the odd products' upper lanes (0 times w).
inline Reg ScaleKept(Reg s, Reg w)
{
    const Reg even = V::MulhiU16(V::And(s, V::Set32(0x00FF00FFu)), w);
    const Reg odd = V::MulhiU16(V::And(s, V::Set32(0x0000FF00u)), w);
    return V::BitSelect(V::Set32(0x0001FE00u), odd, even);
}

// Each pixel's alpha times p in both 16-bit halves.
inline Reg Weight(Reg s, const Consts &k) { return V::Mullo16(V::AlphaInHalves(s), k.p16); }

// What the guarded operation reads of an amount u, its operand: all of it
// for the sum, the kept bits for the difference; straight from the scaling
// of s by w; and the operation on it.
template <PackedOp O> inline Reg Operand(Reg u) { return O == PackedOp::Add ? u : V::And(u, V::Set32(0x00FEFEFFu)); }
template <PackedOp O> inline Reg ScaledOperand(Reg s, Reg w) { return O == PackedOp::Add ? ScaleInPlace(s, w) : ScaleKept(s, w); }
template <PackedOp O, class Where = Everywhere> inline Reg GuardedOperand(Reg x, Reg d, Where where = {})
{
    return O == PackedOp::Add ? AddGuarded<true>(x, d, where) : SubGuardedKept(x, d, where);
}

template <PackedOp O> inline Reg Guarded(Reg u, Reg d) { return GuardedOperand<O>(Operand<O>(u), d); }

// Mode 4's weight: a where the run is translucent (partial), else 256.
inline Reg ProductWeight(Reg s, Mask partial, const Consts &k) { return V::Select(partial, V::Srli32(s, 24), k.weight256); }

// The amount of a group whose translucent drawn pixels are those flagged
// in partial (partialBits by pixel), then the guarded operation. The other
// drawn pixels are opaque; what comes out for pixels not drawn is never
// stored. full: p = 255.
template <PackedOp O> inline Reg MaskGroup(Reg s, Reg d, unsigned partialBits, Mask partial, const Consts &k, bool full)
{
    if constexpr (O == PackedOp::Multiply) {
        return Product(s, d, ProductWeight(s, partial, k), partialBits != 0, k);
    }
    if (full)
        return Guarded<O>(partialBits != 0 ? ScaleInPlaceWhere(s, Weight(s, k), partial) : s, d);
    // Below 255 every pixel is scaled; the inside of a sprite by p alone.
    return GuardedOperand<O>(ScaledOperand<O>(s, partialBits != 0 ? V::Select(partial, Weight(s, k), k.byP16) : k.byP16), d);
}

// The walk of the forms without masked loads: from the first group with a
// drawn pixel to the last, each group through the part loads and stores
// where it is not drawn whole.
template <PackedOp O> void MaskRows(const RowBlock &b, const uint8_t *masks, bool full)
{
    const Consts k(b);
    const int chunks = (b.width + 63) / 64;
    for (int y = 0; y < b.height; ++y) {
        uint8_t *const dstRow = b.dst + y * b.dstPitch;
        const uint8_t *const srcRow = b.src + y * b.srcPitch;
        for (int c = 0; c < chunks; ++c, masks += 16) {
            uint64_t drawn, partial;
            std::memcpy(&drawn, masks, 8);
            if (drawn == 0) continue;
            // From the first group with a drawn pixel to the last: the
            // groups of a sprite's edge rows that lie wholly outside it cost
            // nothing.
            const int first = __builtin_ctzll(drawn) & -GROUP, last = (63 - __builtin_clzll(drawn)) & -GROUP;
            std::memcpy(&partial, masks + 8, 8);
            for (int at = first; at <= last; at += GROUP) {
                const unsigned bits = unsigned(drawn >> at & GROUP_BITS), partialBits = unsigned(partial >> at & GROUP_BITS);
                if (bits == 0) continue;
                const ptrdiff_t offset = ptrdiff_t(c * 64 + at) * 4;
                uint8_t *to = dstRow + offset;
                const uint8_t *from = srcRow + offset;
                const Mask partialMask = V::MaskOf(partialBits), left = V::MaskOf(~bits & unsigned(GROUP_BITS));
                const int rest = b.width - (c * 64 + at);
                if (bits == GROUP_BITS) {
                    // Drawn whole (and so inside the row).
                    V::Store(to, MaskGroup<O>(V::Load(from), V::Load(to), partialBits, partialMask, k, full));
                } else if (rest >= GROUP) {
                    const Reg d = V::Load(to);
                    V::StoreKeeping(to, MaskGroup<O>(V::Load(from), d, partialBits, partialMask, k, full), d, left);
                } else {
                    const Reg d = V::LoadPart(to, rest);
                    V::StorePartKeeping(to, MaskGroup<O>(V::LoadPart(from, rest), d, partialBits, partialMask, k, full), d, left,
                                        rest);
                }
            }
        }
    }
    V::Clean();
}

// One chunk of 64 pixels of the walk below, its four groups in one straight
// run of code. Whole: the chunk lies inside the row, and its groups are
// loaded and stored whole, the guarded operations keeping the pixels not
// drawn; else the masked loads and stores leave them, and the pixels past
// the row's end, untouched.
template <PackedOp O, bool Full, bool Pairs, bool Whole, class W>
[[gnu::always_inline]] inline void MaskChunk(uint8_t *to, const uint8_t *from, const uint8_t *masks, const Consts &k)
{
    // Group g's flags straight from the table, and its pixels at p.
    auto drawnFlags = [&](int g) { return W::LoadFlags(masks + 2 * g); };
    auto partialFlags = [&](int g) { return W::LoadFlags(masks + 8 + 2 * g); };
    auto load = [&](const uint8_t *p, int g) {
        if constexpr (Whole)
            return W::InRegister(W::Load(p + 64 * g));
        else
            return W::LoadMasked(p + 64 * g, drawnFlags(g));
    };
    auto store = [&](int g, Reg v) {
        if constexpr (Whole)
            W::Store(to + 64 * g, v);
        else
            W::StoreMasked(to + 64 * g, v, drawnFlags(g));
    };
    // The operation of group g on its operand x.
    auto finish = [&](int g, Reg x) {
        const Reg d = load(to, g);
        if constexpr (!Whole)
            store(g, GuardedOperand<O>(x, d));
        else
            store(g, GuardedOperand<O>(x, d, DrawnOf<W>{drawnFlags(g)}));
    };
    if constexpr (O == PackedOp::Multiply) {
        auto multiply = [&](int g) {
            const Reg s = load(from, g), d = load(to, g);
            store(g, Product(s, d, ProductWeight(s, partialFlags(g), k), true, k));
        };
        multiply(0);
        multiply(1);
        multiply(2);
        multiply(3);
    } else if constexpr (Full && Pairs) {
        // Groups g and g + 1, their translucent lanes apart: one scaling
        // for both.
        auto pair = [&](int g) __attribute__((always_inline)) {
            const Reg s0 = load(from, g), s1 = load(from, g + 1);
            const Reg gathered = W::Select(partialFlags(g + 1), s1, s0);
            const Reg scaled = ScaleInPlace(gathered, Weight(gathered, k));
            finish(g, Operand<O>(W::Select(partialFlags(g), scaled, s0)));
            finish(g + 1, Operand<O>(W::Select(partialFlags(g + 1), scaled, s1)));
        };
        pair(0);
        pair(2);
    } else {
        auto group = [&](int g) {
            const Reg s = load(from, g);
            if constexpr (Full)
                finish(g, Operand<O>(ScaleInPlaceWhere(s, Weight(s, k), partialFlags(g))));
            else
                finish(g, ScaledOperand<O>(s, W::Select(partialFlags(g), Weight(s, k), k.byP16)));
        };
        group(0);
        group(1);
        group(2);
        group(3);
    }
}

// The walk of the form with masked loads (W is V, named by the template so
// that it is compiled only there). A sprite's rows change from row to row
// in which of their groups are drawn, opaque or translucent, and a branch
// on any of that costs more in the processor's wrong guesses than the work
// it saves: so every chunk of 64 pixels takes all four of its groups the
// same way, and every group takes the translucent formula by its flags,
// whether or not it has translucent pixels. Only whether the chunk lies
// inside the row (all but the last chunk of a row whose width is not a
// multiple of 64) picks the chunk's code. At p = 255, gathering the
// translucent pixels of two groups into one register, to scale them once,
// needs their lanes apart: a branch on that in every chunk was slower than
// the work it saved, so Pairs takes it from the run table's quarters word
// for the whole block.
// The loop starts on a cache line of its own: its speed then does not
// depend on where the rest of the program puts it.
template <PackedOp O, bool Full, bool Pairs, class W = V>
[[gnu::optimize("align-loops=64")]] void MaskRowsMasked(const RowBlock &b, const uint8_t *masks)
{
    const Consts k(b);
    const int chunks = (b.width + 63) / 64;
    // Mode 4 has no operation that keeps the destination: its chunks all
    // take the masked form.
    const int inside = O == PackedOp::Multiply ? 0 : b.width / 64;
    uint8_t *dstRow = b.dst;
    const uint8_t *srcRow = b.src;
    const ptrdiff_t dstPitch = b.dstPitch, srcPitch = b.srcPitch;
    for (int y = b.height; y > 0; --y, dstRow += dstPitch, srcRow += srcPitch)
        for (int c = 0; c < chunks; ++c, masks += 16) {
            uint64_t drawn;
            std::memcpy(&drawn, masks, 8);
            if (drawn == 0) continue;
            if (c < inside)
                MaskChunk<O, Full, Pairs, true, W>(dstRow + c * 256, srcRow + c * 256, masks, k);
            else
                MaskChunk<O, Full, Pairs, false, W>(dstRow + c * 256, srcRow + c * 256, masks, k);
        }
    V::Clean();
}

// The masked walk takes p = 255 (Full) at compile time, its chunks being
// straight code without a branch; the other walk tests it per group.
template <PackedOp O, bool Full> void MaskRowsOf(const RowBlock &b, const uint8_t *masks, bool pairs)
{
    if constexpr (V::MASKED) {
        if (Full && pairs) return MaskRowsMasked<O, true, true>(b, masks);
        MaskRowsMasked<O, Full, false>(b, masks);
    } else {
        MaskRows<O>(b, masks, Full);
    }
}

void MaskedRunRows(const RowBlock &b, const uint8_t *masks, bool pairs, PackedOp op)
{
    const bool full = b.param == 255;
    switch (op) {
    case PackedOp::Add:
        full ? MaskRowsOf<PackedOp::Add, true>(b, masks, pairs) : MaskRowsOf<PackedOp::Add, false>(b, masks, pairs);
        break;
    case PackedOp::Sub:
        full ? MaskRowsOf<PackedOp::Sub, true>(b, masks, pairs) : MaskRowsOf<PackedOp::Sub, false>(b, masks, pairs);
        break;
    // Mode 4 has no amount to scale.
    case PackedOp::Multiply: MaskRowsOf<PackedOp::Multiply, false>(b, masks, pairs); break;
    }
}

void FastRows(const RowBlock &b, bool subtract, bool saturating, bool keyed)
{
    if (subtract)
        EachSpan<false>(b, FastGroup<true>{V::Set32(b.key), keyed, saturating});
    else
        EachSpan<false>(b, FastGroup<false>{V::Set32(b.key), keyed, saturating});
}
