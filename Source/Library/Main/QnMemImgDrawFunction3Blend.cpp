// The vector rows of the memory-image blits' steps by p on 32-bit pixels
// (modes 1, 10 and 11, declared in QnMemImgDrawBlend.h). The loop template
// in QnMemImgDrawFunction3 calls them for blocks of rows of its unscaled
// loops; they give its scalar loops' pixels bit for bit.
//
// The rows are written once, in QnMemImgDrawBlendRows.h, over a vector
// type; this source gives the two vector types (SSE2, and AVX2 for the
// processors that have it, compiled for AVX2 alone) and the choice between
// them, made by the replace rows' record (QnMemImgDrawReplace.h), which the
// processor check at start-up fills and the tests lower.

#include "QnMemImgDrawBlend.h"
#include "QnMemImgDrawReplace.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

// ---- SSE2 ------------------------------------------------------------------------------

namespace Sse2 {
namespace {

struct V {
    using Reg = __m128i;
    static constexpr int BYTES = 16;
    static Reg Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    // One to three pixels straight between memory and the register: an
    // array in between would stall on a store forwarded into a wider load.
    static Reg LoadTail(const uint8_t *p, int count)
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
    static void StoreTail(uint8_t *p, Reg v, int count)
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
    static void Clean() {}
    static Reg Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    static Reg MulhiS16(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm_slli_epi16(a, n); }
    static Reg Srai16(Reg a, int n) { return _mm_srai_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm_slli_epi32(a, n); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
};

#include "QnMemImgDrawBlendRows.h"

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct V {
    using Reg = __m256i;
    static constexpr int BYTES = 32;
    static Reg Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void Store(uint8_t *p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    // One to seven pixels through a lane mask: the lanes past count are
    // neither read nor written.
    static Reg TailMask(int count) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    static Reg LoadTail(const uint8_t *p, int count)
    {
        return _mm256_maskload_epi32(reinterpret_cast<const int *>(p), TailMask(count));
    }
    static void StoreTail(uint8_t *p, Reg v, int count) { _mm256_maskstore_epi32(reinterpret_cast<int *>(p), TailMask(count), v); }
    // Before SSE2 code runs: legacy SSE instructions after 256-bit ones
    // with the upper halves still set pay a transition on every one.
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg MulhiS16(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm256_srli_epi16(a, n); }
    static Reg Slli16(Reg a, int n) { return _mm256_slli_epi16(a, n); }
    static Reg Srai16(Reg a, int n) { return _mm256_srai_epi16(a, n); }
    static Reg Srli32(Reg a, int n) { return _mm256_srli_epi32(a, n); }
    static Reg Slli32(Reg a, int n) { return _mm256_slli_epi32(a, n); }
    static Reg CmpEq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
    static Reg Select(Reg mask, Reg yes, Reg no) { return _mm256_blendv_epi8(no, yes, mask); }
};

#include "QnMemImgDrawBlendRows.h"

} // namespace
} // namespace Avx2

#pragma GCC pop_options

void BlendRows32(const BlendBlock &block, BlendTarget target, BlendRule rule)
{
    if (MemImgReplaceRows.wide >= 1)
        Avx2::BlendRows(block, target, rule);
    else
        Sse2::BlendRows(block, target, rule);
}

} // namespace Quarn
