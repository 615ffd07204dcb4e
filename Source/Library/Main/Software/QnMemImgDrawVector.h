// The register operations that the memory-image drawing's vector row
// templates share, once for each form: SSE2, AVX2 and AVX-512. The row
// sources (QnMemImgDrawFunction3Replace, ...Blend, ...Packed,
// ...ShapeSpans) derive their own vector type V from the form's VectorOps
// and add what only their rows need (part loads, masks, selects).
//
// The wider forms are compiled for their instruction sets alone, here as in
// the row sources, and are only reached when the start-up processor check
// chose them. The AVX-512 form asks for no more than AVX-512 F and BW, so
// that row sources compiled with more can inline it.

#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace Quarn {

namespace Sse2 {
namespace {

struct VectorOps {
    using Reg = __m128i;
    static constexpr int BYTES = 16;
    static Reg Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    // The first one to three 32-bit pixels at p, straight between memory and
    // the register: an array in between would stall the processor on a
    // store forwarded into a wider load.
    static Reg LoadPart(const uint8_t *p, int count)
    {
        auto one = [](const uint8_t *at) {
            int32_t v;
            std::memcpy(&v, at, 4);
            return _mm_cvtsi32_si128(v);
        };
        if (count == 1) return one(p);
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return count == 2 ? pair : _mm_unpacklo_epi64(pair, one(p + 8));
    }
    static void StorePart(uint8_t *p, Reg v, int count)
    {
        auto one = [](uint8_t *at, __m128i x) {
            const int32_t w = _mm_cvtsi128_si32(x);
            std::memcpy(at, &w, 4);
        };
        if (count == 1) {
            one(p, v);
            return;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        if (count == 3) one(p + 8, _mm_srli_si128(v, 8));
    }
    static Reg Zero() { return _mm_setzero_si128(); }
    static void Clean() {}
    static Reg Set16(uint32_t v) { return _mm_set1_epi16(short(v)); }
    static Reg Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static Reg Set64(uint64_t v) { return _mm_set1_epi64x(int64_t(v)); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg AndNot(Reg a, Reg b) { return _mm_andnot_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    static Reg AddsU8(Reg a, Reg b) { return _mm_adds_epu8(a, b); }
    static Reg SubsU8(Reg a, Reg b) { return _mm_subs_epu8(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    static Reg MulhiU16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
    static Reg MulhiS16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm_slli_epi16(a, n); }
    static Reg Srai16(Reg a, int n) { return _mm_srai_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm_slli_epi32(a, n); }
    static Reg Srai32(Reg a, int n) { return _mm_srai_epi32(a, n); }
    static Reg CmpEq16(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
    static Reg CmpGt16(Reg a, Reg b) { return _mm_cmpgt_epi16(a, b); }
    static bool All(Reg mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
    static Reg Unpack8Lo(Reg a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static Reg Unpack8Hi(Reg a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm_packus_epi16(lo, hi); }
    static Reg PackS32(Reg lo, Reg hi) { return _mm_packs_epi32(lo, hi); }
};

} // namespace
} // namespace Sse2

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct VectorOps {
    using Reg = __m256i;
    static constexpr int BYTES = 32;
    static Reg Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    // The first one to seven 32-bit pixels at p through a lane mask: the
    // lanes past count are neither read nor written.
    static Reg PartMask(int count) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    static Reg LoadPart(const uint8_t *p, int count)
    {
        return _mm256_maskload_epi32(reinterpret_cast<const int *>(p), PartMask(count));
    }
    static void StorePart(uint8_t *p, Reg v, int count) { _mm256_maskstore_epi32(reinterpret_cast<int *>(p), PartMask(count), v); }
    static Reg Zero() { return _mm256_setzero_si256(); }
    // Before SSE2 code runs: legacy SSE instructions after 256-bit ones
    // with the upper halves still set pay a transition on every one, and
    // the compiler does not always clear them at calls and returns.
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set16(uint32_t v) { return _mm256_set1_epi16(short(v)); }
    static Reg Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static Reg Set64(uint64_t v) { return _mm256_set1_epi64x(int64_t(v)); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg AndNot(Reg a, Reg b) { return _mm256_andnot_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
    static Reg AddsU8(Reg a, Reg b) { return _mm256_adds_epu8(a, b); }
    static Reg SubsU8(Reg a, Reg b) { return _mm256_subs_epu8(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg MulhiU16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
    static Reg MulhiS16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm256_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm256_slli_epi16(a, n); }
    static Reg Srai16(Reg a, int n) { return _mm256_srai_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm256_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm256_slli_epi32(a, n); }
    static Reg Srai32(Reg a, int n) { return _mm256_srai_epi32(a, n); }
    static Reg CmpEq16(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
    static Reg CmpGt16(Reg a, Reg b) { return _mm256_cmpgt_epi16(a, b); }
    static bool All(Reg mask) { return _mm256_movemask_epi8(mask) == -1; }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm256_blendv_epi8(no, yes, mask); }
    // Unpacking and packing work within each 16-byte half; the pairs undo
    // each other.
    static Reg Unpack8Lo(Reg a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    static Reg Unpack8Hi(Reg a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm256_packus_epi16(lo, hi); }
    static Reg PackS32(Reg lo, Reg hi) { return _mm256_packs_epi32(lo, hi); }
};

} // namespace
} // namespace Avx2

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")

namespace Avx512 {
namespace {

// Compares and selects work on mask registers here; each row source
// declares the ones it uses with its own mask type.
struct VectorOps {
    using Reg = __m512i;
    static constexpr int BYTES = 64;
    static Reg Load(const uint8_t *p) { return _mm512_loadu_si512(p); }
    static void Store(uint8_t *p, Reg v) { _mm512_storeu_si512(p, v); }
    static Reg Zero() { return _mm512_setzero_si512(); }
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set16(uint32_t v) { return _mm512_set1_epi16(short(v)); }
    static Reg Set32(uint32_t v) { return _mm512_set1_epi32(int(v)); }
    static Reg Set64(uint64_t v) { return _mm512_set1_epi64(int64_t(v)); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg AndNot(Reg a, Reg b) { return _mm512_andnot_si512(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm512_sub_epi16(a, b); }
    static Reg Add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm512_sub_epi32(a, b); }
    static Reg AddsU8(Reg a, Reg b) { return _mm512_adds_epu8(a, b); }
    static Reg SubsU8(Reg a, Reg b) { return _mm512_subs_epu8(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg MulhiU16(Reg a, Reg b) { return _mm512_mulhi_epu16(a, b); }
    static Reg MulhiS16(Reg a, Reg b) { return _mm512_mulhi_epi16(a, b); }
    // The shifts through an all-ones mask: the plain forms start from an
    // undefined register that the 32-bit compiler takes for an
    // uninitialised one.
    static Reg Srli16(Reg a, int n) { return _mm512_maskz_srli_epi16(__mmask32(0xFFFFFFFF), a, unsigned(n)); }
    static Reg Slli16(Reg a, int n) { return _mm512_maskz_slli_epi16(__mmask32(0xFFFFFFFF), a, n); }
    static Reg Srai16(Reg a, int n) { return _mm512_maskz_srai_epi16(__mmask32(0xFFFFFFFF), a, n); }
    static Reg Srli32(Reg a, int n) { return _mm512_maskz_srli_epi32(__mmask16(0xFFFF), a, unsigned(n)); }
    static Reg Slli32(Reg a, int n) { return _mm512_maskz_slli_epi32(__mmask16(0xFFFF), a, unsigned(n)); }
    // Within each 16-byte quarter, as in AVX2.
    static Reg Unpack8Lo(Reg a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
    static Reg Unpack8Hi(Reg a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm512_packus_epi16(lo, hi); }
};

} // namespace
} // namespace Avx512

#pragma GCC pop_options

} // namespace Quarn
