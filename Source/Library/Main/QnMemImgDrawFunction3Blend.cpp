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
#include "QnMemImgDrawVector.h"
#include "QnMemImgDrawReplace.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

// ---- SSE2 ------------------------------------------------------------------------------

namespace Sse2 {
namespace {

struct V : VectorOps {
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
};

#include "QnMemImgDrawBlendRows.h"

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

struct V : VectorOps {
    // One to seven pixels through a lane mask: the lanes past count are
    // neither read nor written.
    static Reg TailMask(int count) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)); }
    static Reg LoadTail(const uint8_t *p, int count)
    {
        return _mm256_maskload_epi32(reinterpret_cast<const int *>(p), TailMask(count));
    }
    static void StoreTail(uint8_t *p, Reg v, int count) { _mm256_maskstore_epi32(reinterpret_cast<int *>(p), TailMask(count), v); }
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
