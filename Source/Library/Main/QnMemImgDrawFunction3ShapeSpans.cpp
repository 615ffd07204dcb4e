// The vector forms of the shape blends' long spans (declared in
// QnMemImgDrawFunction3Shape.h): the replacing fill of 16- and 32-bit pixels,
// and the packed add and the alpha blend (modes 1 and 10) of 32-bit ones. Box fills, circle and ellipse rows and
// flood-fill runs reach them through their blends' Span.
//
// The spans are written once, in QnMemImgDrawShapeSpans.h, over a vector
// type; this source gives the three vector types (SSE2; AVX2 and AVX-512 for
// the processors that have them, compiled for those alone), the
// pixel-by-pixel forms the spans end with, and the processor checks that
// choose. Long fills go to the processor's string store where it has the
// enhanced one: it writes whole cache lines without reading them first,
// which no vector loop can ask for short of non-temporal stores, and those
// leave the image out of the cache the next draw reads it from.

#include "QnMemImgDrawFunction3Shape.h"

#include <immintrin.h>
#include <intrin.h>

#include <algorithm>

namespace Quarn {

namespace {

// The widest vector form the processor and the system support.
int32_t WidestShapeSpans()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return 0;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 2 : 1;
}

// Enhanced REP MOVSB/STOSB (leaf 7, EBX bit 9): the string stores run at
// full line width from any start.
bool HasStringFill()
{
    int regs[4] = {};
    __cpuid(regs, 0);
    if (regs[0] < 7) return false;
    __cpuidex(regs, 7, 0);
    return (unsigned(regs[1]) & (1u << 9)) != 0;
}

// From this size on the string store beats the vector loops; below it its
// start-up costs more than the lines it saves.
constexpr size_t STRING_FILL_BYTES = 16 * 1024;

} // namespace

MemImgShapeSpansRecord MemImgShapeSpans = {WidestShapeSpans(), HasStringFill()};

// ---- Pixel by pixel: the spans' ends ---------------------------------------------------

namespace Scalar {
namespace {

inline void FillWords(uint8_t *p, uint32_t pattern, size_t bytes) { MemFill32(p, pattern, bytes / 4); }

inline void AddSpan32(uint8_t *p, int n, uint32_t s)
{
    for (int i = 0; i < n; ++i) StoreShape32(p + i * 4, PackedAdd32(LoadShape32(p + i * 4), s));
}

inline void AlphaSpan32(uint8_t *p, int n, const AlphaWeights32 &weights)
{
    for (int i = 0; i < n; ++i) StoreShape32(p + i * 4, AlphaPixel32(LoadShape32(p + i * 4), weights));
}

} // namespace
} // namespace Scalar

// ---- SSE2 ------------------------------------------------------------------------------

namespace Sse2 {
namespace {

namespace Narrower = Scalar;

struct V {
    using Reg = __m128i;
    static constexpr int BYTES = 16;
    static constexpr int UNROLL = 2;
    static Reg LoadU(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void StoreU(uint8_t *p, Reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
    static void StoreA(uint8_t *p, Reg v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }
    static void Clean() {}
    static Reg Set32(uint32_t v) { return _mm_set1_epi32(int(v)); }
    static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm_or_si128(_mm_or_si128(a, b), c); }
    static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    // The byte-saturating sum of d's three colour bytes and add's; top byte 0.
    static Reg AddsChannels(Reg d, Reg add) { return _mm_adds_epu8(_mm_and_si128(d, Set32(0x00FFFFFF)), add); }
    static Reg Set64(uint64_t v) { return _mm_set1_epi64x(int64_t(v)); }
    static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm_srli_epi16(a, n); }
    static Reg Unpack8Lo(Reg a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
    static Reg Unpack8Hi(Reg a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm_packus_epi16(lo, hi); }
};

#include "QnMemImgDrawShapeSpans.h"

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

namespace Narrower = Sse2;

struct V {
    using Reg = __m256i;
    static constexpr int BYTES = 32;
    static constexpr int UNROLL = 4;
    static Reg LoadU(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void StoreU(uint8_t *p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
    static void StoreA(uint8_t *p, Reg v) { _mm256_store_si256(reinterpret_cast<__m256i *>(p), v); }
    // Before SSE2 code runs: legacy SSE instructions after 256-bit ones
    // with the upper halves still set pay a transition on every one.
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set32(uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm256_or_si256(_mm256_or_si256(a, b), c); }
    static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg AddsChannels(Reg d, Reg add) { return _mm256_adds_epu8(_mm256_and_si256(d, Set32(0x00FFFFFF)), add); }
    static Reg Set64(uint64_t v) { return _mm256_set1_epi64x(int64_t(v)); }
    static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm256_srli_epi16(a, n); }
    // Unpacking and packing work within each 16-byte half; the pairs undo
    // each other.
    static Reg Unpack8Lo(Reg a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
    static Reg Unpack8Hi(Reg a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm256_packus_epi16(lo, hi); }
};

#include "QnMemImgDrawShapeSpans.h"

} // namespace
} // namespace Avx2

#pragma GCC pop_options

// ---- AVX-512 ---------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")

namespace Avx512 {
namespace {

namespace Narrower = Avx2;

struct V {
    using Reg = __m512i;
    static constexpr int BYTES = 64;
    static constexpr int UNROLL = 2;
    static Reg LoadU(const uint8_t *p) { return _mm512_loadu_si512(p); }
    static void StoreU(uint8_t *p, Reg v) { _mm512_storeu_si512(p, v); }
    static void StoreA(uint8_t *p, Reg v) { _mm512_store_si512(p, v); }
    static void Clean() { _mm256_zeroupper(); }
    static Reg Set32(uint32_t v) { return _mm512_set1_epi32(int(v)); }
    static Reg And(Reg a, Reg b) { return _mm512_and_si512(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm512_or_si512(a, b); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
    // The byte mask leaves the top bytes 0 without an AND.
    static Reg AddsChannels(Reg d, Reg add) { return _mm512_maskz_adds_epu8(0x7777777777777777ull, d, add); }
    static Reg Add32(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
    static Reg Set64(uint64_t v) { return _mm512_set1_epi64(int64_t(v)); }
    static Reg Add16(Reg a, Reg b) { return _mm512_add_epi16(a, b); }
    static Reg Mullo16(Reg a, Reg b) { return _mm512_mullo_epi16(a, b); }
    static Reg Srli16(Reg a, int n) { return _mm512_srli_epi16(a, unsigned(n)); }
    // Within each 16-byte quarter, as in AVX2.
    static Reg Unpack8Lo(Reg a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
    static Reg Unpack8Hi(Reg a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
    static Reg PackUs16(Reg lo, Reg hi) { return _mm512_packus_epi16(lo, hi); }
};

#include "QnMemImgDrawShapeSpans.h"

} // namespace
} // namespace Avx512

#pragma GCC pop_options

// ---- The forms chosen ------------------------------------------------------------------

void ShapeFillWords(uint8_t *p, uint32_t pattern, size_t count)
{
    const size_t bytes = count * 4;
    if (MemImgShapeSpans.stringFill && bytes >= STRING_FILL_BYTES && (reinterpret_cast<uintptr_t>(p) & 3) == 0) {
        __stosd(reinterpret_cast<unsigned long *>(p), pattern, count);
        return;
    }
    switch (MemImgShapeSpans.wide) {
    case 0: Sse2::FillWords(p, pattern, bytes); break;
    case 1: Avx2::FillWords(p, pattern, bytes); break;
    default: Avx512::FillWords(p, pattern, bytes); break;
    }
}

void ShapeAddSpan32(uint8_t *p, int n, uint32_t s)
{
    switch (MemImgShapeSpans.wide) {
    case 0: Sse2::AddSpan32(p, n, s); break;
    case 1: Avx2::AddSpan32(p, n, s); break;
    default: Avx512::AddSpan32(p, n, s); break;
    }
}

void ShapeAlphaSpan32(uint8_t *p, int n, const AlphaWeights32 &weights)
{
    switch (MemImgShapeSpans.wide) {
    case 0: Sse2::AlphaSpan32(p, n, weights); break;
    case 1: Avx2::AlphaSpan32(p, n, weights); break;
    default: Avx512::AlphaSpan32(p, n, weights); break;
    }
}

} // namespace Quarn
