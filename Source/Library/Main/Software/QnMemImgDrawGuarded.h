// Blend modes 2 and 3 on one packed pixel: the guarded sum and the guarded
// difference, the scalar rule every software draw that adds or subtracts
// takes (the blits, the shapes, the triangle). Written once over the word
// type V: a uint32_t holding one pixel, or lanes of pixels with the same
// operators (the shapes' long spans). The vector forms of whole registers
// live beside the blit rows (QnMemImgDrawPackedGroups.h).
//
// Green's and red's lowest bits (and the bits above red) are cleared in the
// operands to catch the carry or borrow of the channel below, and a mask
// built from them saturates the channels that overflowed. Green and red
// thereby lose or gain one in their lowest bit.
#pragma once

#include <cstdint>

namespace Quarn {

// The masks of a pixel of 4 (X8R8G8B8) or 2 (R5G6B5) bytes.
template <int BYTES> struct GuardedMasks;
template <> struct GuardedMasks<4> {
    static constexpr uint32_t KEEP = 0x00FEFEFFu, GUARD = 0x01010100u, LOW = 0x00010100u, SUB_KEEP = 0xFEFEFEFFu;
    static constexpr int SHIFT = 8;
};
template <> struct GuardedMasks<2> {
    static constexpr uint32_t KEEP = 0xF7DEF7DFu, GUARD = 0x08210820u, LOW = 0x08210820u, SUB_KEEP = 0xF7DEF7DFu;
    static constexpr int SHIFT = 5;
};

// The saturating sum of amount u and destination d. LowBits: the term that
// keeps an odd operand's lowest green and red bit (every loop but the
// blits' fast ones at full strength).
template <int BYTES, bool LowBits = true, class V> inline V GuardedAdd(V u, V d)
{
    using M = GuardedMasks<BYTES>;
    const V z = (u & M::KEEP) + (d & M::KEEP);
    const V h = z & M::GUARD;
    V v = z | (h - (h >> M::SHIFT));
    if constexpr (LowBits) v = v | ((u | d) & M::LOW);
    if constexpr (BYTES == 4)
        return v;
    else
        return v & 0xFFFFu;
}

// The floor difference d - u: byte 3 of a 32-bit pixel becomes 0.
template <int BYTES, class V> inline V GuardedSub(V u, V d)
{
    using M = GuardedMasks<BYTES>;
    const V z = (d | M::GUARD) - (u & M::SUB_KEEP);
    const V h = z & M::GUARD;
    const V v = z & (h - (h >> M::SHIFT));
    if constexpr (BYTES == 4)
        return v;
    else
        return v & 0xFFFFu;
}

} // namespace Quarn
