// The vector forms of the shape blends' long spans (declared in
// QnMemImgDrawFunction3Shape.h): the replacing fill of 16- and 32-bit
// pixels, and the packed add and the alpha blend (modes 1 and 10) of 32-bit
// ones. Box fills, circle and ellipse rows and flood-fill runs reach them
// through their blends' Span.
//
// The spans are written once, in QnMemImgDrawShapeSpans.h, over a vector
// type; this source gives the three vector types (SSE2; AVX2 and AVX-512 for
// the processors that have them, compiled for those alone), the
// pixel-by-pixel forms the spans end with, and each form's entries in the
// record of the blits' forms (QnMemImgDrawForms.h), whose start-up check
// chooses them. Long fills go to the processor's string store where it has
// the enhanced one: it writes whole cache lines without reading them first,
// which no vector loop can ask for short of non-temporal stores, and those
// leave the image out of the cache the next draw reads it from.

#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawFunction3Shape.h"
#include "Software/QnMemImgDrawVector.h"

#include <immintrin.h>
#include <intrin.h>

#include <algorithm>

namespace Quarn {

namespace {

// From this size on the string store beats the vector loops; below it its
// start-up costs more than the lines it saves.
constexpr size_t STRING_FILL_BYTES = 16 * 1024;

} // namespace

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

// ---- Pixel by pixel: the spans' ends ---------------------------------------------------

namespace Scalar {
namespace {

inline void FillWords(uint8_t *p, uint32_t pattern, size_t bytes) { MemFill32(p, pattern, bytes / 4); }

inline void AddSpan32(uint8_t *p, int n, uint32_t s)
{
    for (int i = 0; i < n; ++i) StoreShape32(p + i * 4, GuardedAdd<4>(s, LoadShape32(p + i * 4)));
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

struct V : VectorOps {
    static constexpr int UNROLL = 2;
    static void StoreA(uint8_t *p, Reg v) { _mm_store_si128(reinterpret_cast<__m128i *>(p), v); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm_or_si128(_mm_or_si128(a, b), c); }
    // The byte-saturating sum of d's three colour bytes and add's; top byte 0.
    static Reg AddsChannels(Reg d, Reg add) { return _mm_adds_epu8(_mm_and_si128(d, Set32(0x00FFFFFF)), add); }
};

} // namespace
} // namespace Sse2

// ---- AVX2 ------------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {

namespace Narrower = Sse2;

struct V : VectorOps {
    static constexpr int UNROLL = 4;
    static void StoreA(uint8_t *p, Reg v) { _mm256_store_si256(reinterpret_cast<__m256i *>(p), v); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm256_or_si256(_mm256_or_si256(a, b), c); }
    static Reg AddsChannels(Reg d, Reg add) { return _mm256_adds_epu8(_mm256_and_si256(d, Set32(0x00FFFFFF)), add); }
};

} // namespace
} // namespace Avx2

#pragma GCC pop_options

// ---- AVX-512 ---------------------------------------------------------------------------

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")

namespace Avx512 {
namespace {

namespace Narrower = Avx2;

struct V : VectorOps {
    static constexpr int UNROLL = 2;
    static void StoreA(uint8_t *p, Reg v) { _mm512_store_si512(p, v); }
    static Reg Or3(Reg a, Reg b, Reg c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
    // The byte mask leaves the top bytes 0 without an AND.
    static Reg AddsChannels(Reg d, Reg add) { return _mm512_maskz_adds_epu8(0x7777777777777777ull, d, add); }
};

} // namespace
} // namespace Avx512

#pragma GCC pop_options

// ---- Every form's rows ----------------------------------------------------------------
// The spans over each form's V above.

#define MEMIMG_FORM_ROWS "Software/QnMemImgDrawShapeSpans.h"
#define MEMIMG_FORM_ROWS_AVX512 "avx2,avx512f,avx512bw"
#include "Software/QnMemImgDrawEachForm.h"

// ---- The forms chosen ------------------------------------------------------------------

void FillShapeSpanForms(MemImgRowForms (&forms)[MEMIMG_FORMS])
{
    SetEachForm(forms, &MemImgRowForms::fillWords, Sse2::FillWords, Avx2::FillWords, Avx512::FillWords);
    SetEachForm(forms, &MemImgRowForms::addSpan32, Sse2::AddSpan32, Avx2::AddSpan32, Avx512::AddSpan32);
    SetEachForm(forms, &MemImgRowForms::alphaSpan32, Sse2::AlphaSpan32, Avx2::AlphaSpan32, Avx512::AlphaSpan32);
}

void ShapeFillWords(uint8_t *p, uint32_t pattern, size_t count)
{
    const size_t bytes = count * 4;
    if (MemImgDrawForms.stringFill != 0 && bytes >= STRING_FILL_BYTES && (reinterpret_cast<uintptr_t>(p) & 3) == 0) {
        __stosd(reinterpret_cast<unsigned long *>(p), pattern, count);
        return;
    }
    MemImgDrawForms.rows.fillWords(p, pattern, bytes);
}

void ShapeAddSpan32(uint8_t *p, int n, uint32_t s) { MemImgDrawForms.rows.addSpan32(p, n, s); }

void ShapeAlphaSpan32(uint8_t *p, int n, const AlphaWeights32 &weights) { MemImgDrawForms.rows.alphaSpan32(p, n, weights); }

} // namespace Quarn
