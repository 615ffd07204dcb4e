// The register types of the memory-image blits' packed rows (modes 2, 3
// and 4 on 32-bit pixels), one per form: each form's VectorOps
// (QnMemImgDrawVector.h) with what those rows add: per-pixel flags (Mask),
// the stores that leave flagged pixels, the spreads of a pixel's weight.
// QnMemImgDrawFunction3Packed.cpp makes the rows over them in every form;
// the blit loops of QnMemImgDrawFunction3 take the SSE2 one for the groups
// of their spans (QnMemImgDrawPackedGroups.h).
#pragma once

#include "Software/QnMemImgDrawVector.h"

#include <immintrin.h>

#include <cstdint>

namespace Quarn {

namespace {

// The SSE2 lane masks of four pixels by their flags (pixel i's lane all
// ones where bit i is set): one load in place of a broadcast, an AND and a
// comparison.
struct LaneMaskTable {
    alignas(16) uint32_t lanes[16][4];
    constexpr LaneMaskTable() : lanes{}
    {
        for (int bits = 0; bits < 16; ++bits)
            for (int i = 0; i < 4; ++i) lanes[bits][i] = (bits >> i & 1) != 0 ? 0xFFFFFFFFu : 0u;
    }
};
constexpr LaneMaskTable LANE_MASKS;

} // namespace

// ---- SSE2 ------------------------------------------------------------------------------

namespace Sse2 {
namespace {

struct PackedV : VectorOps {
    using Mask = __m128i;   // all ones in a pixel's lane
    // The stores that leave the pixels of left as they were in d.
    static void StoreKeeping(uint8_t *p, Reg v, Reg d, Mask left) { Store(p, Select(left, d, v)); }
    static void StorePartKeeping(uint8_t *p, Reg v, Reg d, Mask left, int count) { StorePart(p, Select(left, d, v), count); }
    static Mask NoPixels() { return _mm_setzero_si128(); }
    static constexpr bool MASKED = false;
    // Byte 3 of each pixel in both its 16-bit halves.
    static Reg AlphaInHalves(Reg s)
    {
        const Reg a = Srli32(s, 24);
        return Or(a, Slli32(a, 16));
    }
    // Pixel i's lane set where bit i is.
    static Mask MaskOf(unsigned bits) { return _mm_load_si128(reinterpret_cast<const __m128i *>(LANE_MASKS.lanes[bits & 15])); }
    static Reg ZeroWhere(Mask m, Reg v) { return _mm_andnot_si128(m, v); }
    static Reg BitSelect(Reg mask, Reg yes, Reg no) { return Select(mask, yes, no); }
    // (a | b) & c, and (a & b) | c.
    static Reg OrAnd(Reg a, Reg b, Reg c) { return And(Or(a, b), c); }
    static Reg AndOr(Reg a, Reg b, Reg c) { return Or(And(a, b), c); }
    // The low 16 bits of each pixel's lane to all four 16-bit lanes of that
    // pixel as Unpack8Lo and Unpack8Hi lay them out.
    static Reg SpreadLo(Reg w) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi32(w, w), 0x00), 0x00); }
    static Reg SpreadHi(Reg w) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi32(w, w), 0x00), 0x00); }
};

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct PackedV : VectorOps {
    using Mask = __m256i;   // all ones in a pixel's lane
    static void StoreKeeping(uint8_t *p, Reg v, Reg d, Mask left) { Store(p, Select(left, d, v)); }
    static void StorePartKeeping(uint8_t *p, Reg v, Reg d, Mask left, int count) { StorePart(p, Select(left, d, v), count); }
    static Mask NoPixels() { return _mm256_setzero_si256(); }
    static constexpr bool MASKED = false;
    static Reg AlphaInHalves(Reg s)
    {
        constexpr char Z = char(0x80);
        return _mm256_shuffle_epi8(s, _mm256_setr_epi8(3, Z, 3, Z, 7, Z, 7, Z, 11, Z, 11, Z, 15, Z, 15, Z, 3, Z, 3, Z, 7, Z, 7, Z,
                                                       11, Z, 11, Z, 15, Z, 15, Z));
    }
    static Mask MaskOf(unsigned bits)
    {
        const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int(bits)), lane), lane);
    }
    static Reg ZeroWhere(Mask m, Reg v) { return _mm256_andnot_si256(m, v); }
    // Bit by bit: Select looks at the top bit of each byte alone, and some
    // of the masks here are not whole bytes.
    static Reg BitSelect(Reg mask, Reg yes, Reg no) { return Or(And(mask, yes), AndNot(mask, no)); }
    // (a | b) & c, and (a & b) | c.
    static Reg OrAnd(Reg a, Reg b, Reg c) { return And(Or(a, b), c); }
    static Reg AndOr(Reg a, Reg b, Reg c) { return Or(And(a, b), c); }
    static Reg SpreadLo(Reg w)
    {
        return _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4,
                                                       5, 4, 5, 4, 5, 4, 5));
    }
    static Reg SpreadHi(Reg w)
    {
        return _mm256_shuffle_epi8(w, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9,
                                                       8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
    }
};

} // namespace
} // namespace Avx2

#pragma GCC pop_options

// ---- AVX-512 ---------------------------------------------------------------------------
// Sixteen pixels a register; the per-pixel flags in mask registers, which
// also leave a stretch's last pixels and the pixels kept whole out of the
// loads and stores.

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")

namespace Avx512 {
namespace {

struct PackedV : VectorOps {
    using Mask = __mmask16;
    static Mask Part(int count) { return Mask((1u << count) - 1); }
    static Reg LoadPart(const uint8_t *p, int count) { return _mm512_maskz_loadu_epi32(Part(count), p); }
    static void StorePart(uint8_t *p, Reg v, int count) { _mm512_mask_storeu_epi32(p, Part(count), v); }
    static void StoreKeeping(uint8_t *p, Reg v, Reg, Mask left) { _mm512_mask_storeu_epi32(p, Mask(~left), v); }
    static void StorePartKeeping(uint8_t *p, Reg v, Reg, Mask left, int count)
    {
        _mm512_mask_storeu_epi32(p, Mask(Part(count) & ~left), v);
    }
    static Mask NoPixels() { return 0; }
    // Loads and stores of the pixels whose flag is set, the others neither
    // read nor written.
    static constexpr bool MASKED = true;
    static Mask MaskOf(unsigned bits) { return Mask(bits); }
    // The pattern written out four times, as for SpreadLo.
    static Reg AlphaInHalves(Reg s)
    {
        constexpr int L = int(0x80038003), M = int(0x80078007), H = int(0x800B800B), T = int(0x800F800F);
        return _mm512_shuffle_epi8(s, _mm512_setr_epi32(L, M, H, T, L, M, H, T, L, M, H, T, L, M, H, T));
    }
    static Reg LoadMasked(const uint8_t *p, Mask m) { return _mm512_maskz_loadu_epi32(m, p); }
    static void StoreMasked(uint8_t *p, Reg v, Mask m) { _mm512_mask_storeu_epi32(p, m, v); }
    // Sixteen flags from memory straight into a mask register.
    static Mask LoadFlags(const uint8_t *p) { return _load_mask16(reinterpret_cast<Mask *>(const_cast<uint8_t *>(p))); }
    static Reg ZeroWhere(Mask m, Reg v) { return _mm512_maskz_mov_epi32(Mask(~m), v); }
    static Mask CmpEq32(Reg a, Reg b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static bool All(Mask mask) { return mask == 0xFFFF; }
    static Reg Select(Mask mask, Reg yes, Reg no) { return _mm512_mask_blend_epi32(mask, no, yes); }
    // Three-operand logic in one instruction each: (a | b) & c, (a & b) | c,
    // a | b | c.
    static Reg OrAnd(Reg a, Reg b, Reg c) { return _mm512_ternarylogic_epi32(a, b, c, 0xA8); }
    static Reg AndOr(Reg a, Reg b, Reg c) { return _mm512_ternarylogic_epi32(a, b, c, 0xEA); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
    // Bit by bit: yes where mask has ones (no first, as the instruction
    // overwrites its first operand and no is the one most often dead).
    static Reg BitSelect(Reg mask, Reg yes, Reg no) { return _mm512_ternarylogic_epi32(no, yes, mask, 0xD8); }
    // The operations that keep d's pixels outside m in the same
    // instruction: a & b inside m and 0 outside; a & b inside and d
    // outside; (d | u) & c inside and d outside.
    static Reg MaskzAnd(Mask m, Reg a, Reg b) { return _mm512_maskz_and_epi32(m, a, b); }
    static Reg MaskAnd(Reg d, Mask m, Reg a, Reg b) { return _mm512_mask_and_epi32(d, m, a, b); }
    static Reg MaskOrAnd(Reg d, Mask m, Reg u, Reg c) { return _mm512_mask_ternarylogic_epi32(d, m, u, c, 0xA8); }
    // Keeps v in a register of its own: the compiler would otherwise read a
    // loaded group again from memory for every instruction that uses it.
    static Reg InRegister(Reg v)
    {
        asm("" : "+v"(v));
        return v;
    }
    // The byte patterns written out four times: the broadcast and the
    // plain shifts start from an undefined register that this compiler
    // takes for an uninitialised one.
    static Reg SpreadLo(Reg w)
    {
        constexpr int L = 0x01000100, H = 0x05040504;
        return _mm512_shuffle_epi8(w, _mm512_setr_epi32(L, L, H, H, L, L, H, H, L, L, H, H, L, L, H, H));
    }
    static Reg SpreadHi(Reg w)
    {
        constexpr int L = 0x09080908, H = 0x0D0C0D0C;
        return _mm512_shuffle_epi8(w, _mm512_setr_epi32(L, L, H, H, L, L, H, H, L, L, H, H, L, L, H, H));
    }
};

} // namespace
} // namespace Avx512

#pragma GCC pop_options

} // namespace Quarn
