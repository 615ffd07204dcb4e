// DXT decoding: turns a DXT1-DXT5 BASEIMAGE, in place, into a plain A8R8G8B8
// image. Pixel access, the rectangle copies, texture uploads that need
// another format and the software renderer decode through here first.
//
// The whole block grid is decoded, partial blocks at the right and bottom
// edges included, with writes clipped to the image, and only the top level of
// each face is kept, so the mip count of the result is 0.
//
// Whole DXT1 and DXT5 blocks have SSE2 forms, chosen by the engine's SIMD
// flag, that give the table-driven results bit for bit; edge blocks and the
// other codes always take the tables.

#include "Image/QnBaseImage.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <emmintrin.h>

#include <cstring>

namespace Quarn {

namespace {

inline uint32_t Argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

// Exact widening floor(v * 255 / max) of 5- and 6-bit channels, as tables
// because the colour table is rebuilt for every block.
template <int Bits>
struct WidenTable {
    uint8_t value[1 << Bits];
    constexpr WidenTable() : value()
    {
        for (int v = 0; v < (1 << Bits); ++v) value[v] = uint8_t(v * 255 / ((1 << Bits) - 1));
    }
    constexpr uint32_t operator[](uint32_t v) const { return value[v]; }
};
constexpr WidenTable<5> kWiden5;
constexpr WidenTable<6> kWiden6;

// Exact quotients for the small sums the block tables divide (at most
// 3 x 255, 7 x 255 and 5 x 255): a multiply and a shift each, where a plain
// division by 7 costs several steps more. Every sum is checked when compiling.
constexpr uint32_t DivideBy3(uint32_t v) { return v * 683 >> 11; }
constexpr uint32_t DivideBy5(uint32_t v) { return v * 3277 >> 14; }
constexpr uint32_t DivideBy7(uint32_t v) { return v * 2341 >> 14; }

constexpr bool DividesExactly()
{
    for (uint32_t v = 0; v <= 7 * 255; ++v)
        if ((v <= 3 * 255 && DivideBy3(v) != v / 3) || (v <= 5 * 255 && DivideBy5(v) != v / 5) || DivideBy7(v) != v / 7)
            return false;
    return true;
}
static_assert(DividesExactly(), "the quotient shortcuts must be exact over the block sums");

// The block's four colours as A8R8G8B8 words; 5 and 6 bits widen exactly.
void ColourTable(const uint8_t *block, bool threeColourMode, uint32_t table[4])
{
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    const uint32_t r0 = kWiden5[c0 >> 11], g0 = kWiden6[(c0 >> 5) & 63], b0 = kWiden5[c0 & 31];
    const uint32_t r1 = kWiden5[c1 >> 11], g1 = kWiden6[(c1 >> 5) & 63], b1 = kWiden5[c1 & 31];
    table[0] = Argb(r0, g0, b0, 255);
    table[1] = Argb(r1, g1, b1, 255);
    // Both forms are computed and one is picked without a branch: which one
    // a block uses is as unpredictable as its endpoint order.
    const uint32_t third = Argb(DivideBy3(2 * r0 + r1), DivideBy3(2 * g0 + g1), DivideBy3(2 * b0 + b1), 255);
    const uint32_t twoThirds = Argb(DivideBy3(r0 + 2 * r1), DivideBy3(g0 + 2 * g1), DivideBy3(b0 + 2 * b1), 255);
    const uint32_t half = Argb((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
    const bool fourColours = !threeColourMode || c0 > c1;
    table[2] = fourColours ? third : half;
    table[3] = fourColours ? twoThirds : half & 0x00FFFFFFu;
}

void InterpolatedAlphaTable(uint32_t a0, uint32_t a1, uint32_t table[8])
{
    table[0] = a0;
    table[1] = a1;
    // Eight-step and six-step forms both computed, then picked branch-free.
    const bool eightSteps = a0 > a1;
    for (uint32_t i = 1; i <= 6; ++i) {
        const uint32_t seventh = DivideBy7((7 - i) * a0 + i * a1);
        const uint32_t fifth = i <= 4 ? DivideBy5((5 - i) * a0 + i * a1) : i == 5 ? 0 : 255;
        table[i + 1] = eightSteps ? seventh : fifth;
    }
}

uint64_t Read64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Decodes one block into its 4 x 4 pixels; cols and rows clip it at the
// image's right and bottom edges. Always inlined so that whole blocks, the
// common case, get constant bounds and fully unrolled loops.
template <int Code>
inline __attribute__((always_inline)) void DecodeBlockPixels(const uint8_t *block, uint8_t *out, ptrdiff_t pitch,
                                                             int cols, int rows)
{
    constexpr bool hasAlphaHalf = Code != 1;
    const uint8_t *colourHalf = hasAlphaHalf ? block + 8 : block;
    uint32_t colours[4];
    ColourTable(colourHalf, Code == 1, colours);
    const uint32_t indices = uint32_t(colourHalf[4]) | uint32_t(colourHalf[5]) << 8 | uint32_t(colourHalf[6]) << 16 |
                             uint32_t(colourHalf[7]) << 24;
    uint32_t alphaTable[8];
    uint64_t alphaBits = 0;
    if constexpr (Code == 2 || Code == 3) {
        alphaBits = Read64(block);
    } else if constexpr (Code == 4 || Code == 5) {
        InterpolatedAlphaTable(block[0], block[1], alphaTable);
        alphaBits = Read64(block) >> 16;   // two 24-bit groups of eight 3-bit indices
    }
    if constexpr (Code == 1) {
        if (cols == 4 && rows == 4) {
            // Whole blocks: two pixels per lookup from a
            // table of the sixteen colour pairs.
            uint64_t pairs[16];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) pairs[4 * j + i] = colours[i] | uint64_t(colours[j]) << 32;
            for (int y = 0; y < 4; ++y) {
                const uint32_t rowBits = indices >> (8 * y);
                std::memcpy(out + pitch * y, &pairs[rowBits & 15], 8);
                std::memcpy(out + pitch * y + 8, &pairs[rowBits >> 4 & 15], 8);
            }
            return;
        }
    }
#pragma GCC unroll 4
    for (int y = 0; y < rows; ++y) {
        uint8_t *row = out + pitch * y;
#pragma GCC unroll 4
        for (int x = 0; x < cols; ++x) {
            const int i = 4 * y + x;
            uint32_t px = colours[(indices >> (2 * i)) & 3];
            if constexpr (hasAlphaHalf) {
                uint32_t a;
                if constexpr (Code == 2 || Code == 3) a = uint32_t((alphaBits >> (4 * i)) & 15) * 17;
                else a = alphaTable[(alphaBits >> (3 * i)) & 7];
                px = (px & 0x00FFFFFFu) | a << 24;
                if constexpr (Code == 2 || Code == 4) {
                    // Premultiplied colour back to straight; only the low 8
                    // bits of the quotient are kept.
                    if (a != 0) {
                        const uint32_t r = ((px >> 16 & 0xFF) * 255 / a) & 0xFF;
                        const uint32_t g = ((px >> 8 & 0xFF) * 255 / a) & 0xFF;
                        const uint32_t b = ((px & 0xFF) * 255 / a) & 0xFF;
                        px = Argb(r, g, b, a);
                    }
                }
            }
            std::memcpy(row + 4 * x, &px, 4);
        }
    }
}

// ---- SSE2 forms of whole blocks -----------------------------------------------------

// The same exact quotients in 16-bit lanes: (v x k) >> 16 of each lane, and the
// 5- and 6-bit widenings as v x 8 + (v x 14799) >> 16 and v x 4 + (v x 3121) >> 16.
constexpr uint32_t HighHalf(uint32_t v, uint32_t k) { return v * k >> 16; }
constexpr bool LaneQuotientsExact()
{
    for (uint32_t v = 0; v <= 7 * 255; ++v)
        if ((v <= 3 * 255 && HighHalf(v, 21846) != v / 3) || (v <= 5 * 255 && HighHalf(v, 13108) != v / 5) ||
            HighHalf(v, 9363) != v / 7)
            return false;
    for (uint32_t v = 0; v < 64; ++v)
        if ((v < 32 && v * 8 + HighHalf(v, 14799) != kWiden5[v]) || v * 4 + HighHalf(v, 3121) != kWiden6[v])
            return false;
    return true;
}
static_assert(LaneQuotientsExact(), "the lane quotients must match the tables");

// The block's four colours as A8R8G8B8 lanes, alpha 0; fourColours, all
// ones or zero, zero giving DXT1's three-colour form (entries 2 and 3 the
// average). A mask rather than a flag: which form a block takes is as
// unpredictable as its endpoint order, so no branch may depend on it.
inline __m128i ColourLanes(const uint8_t *half, uint32_t fourColours)
{
    // 16-bit lanes B, G, R, 0 of colour 0, then of colour 1.
    __m128i c = _mm_cvtsi32_si128(int(uint32_t(half[0]) | uint32_t(half[1]) << 8 | uint32_t(half[2]) << 16 |
                                      uint32_t(half[3]) << 24));
    c = _mm_unpacklo_epi16(c, c);
    c = _mm_unpacklo_epi32(c, c);
    // Each channel to the top of its lane, then down to its own width.
    c = _mm_mullo_epi16(c, _mm_setr_epi16(2048, 32, 1, 0, 2048, 32, 1, 0));
    c = _mm_mulhi_epu16(c, _mm_setr_epi16(32, 64, 32, 0, 32, 64, 32, 0));
    const __m128i wide = _mm_add_epi16(_mm_mullo_epi16(c, _mm_setr_epi16(8, 4, 8, 0, 8, 4, 8, 0)),
                                       _mm_mulhi_epu16(c, _mm_setr_epi16(14799, 3121, 14799, 0, 14799, 3121, 14799, 0)));
    const __m128i swapped = _mm_shuffle_epi32(wide, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i thirds = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(wide, wide), swapped), _mm_set1_epi16(21846));
    const __m128i half2 = _mm_srli_epi16(_mm_add_epi16(wide, swapped), 1);
    const __m128i pick = _mm_set1_epi32(int(fourColours));
    const __m128i upper = _mm_or_si128(_mm_and_si128(pick, thirds), _mm_andnot_si128(pick, half2));
    return _mm_packus_epi16(wide, upper);
}

// The eight alpha values of one 24-bit index group (two block rows) as
// 16-bit lanes. An entry is (base + j x step) / n with base = n x a0 and
// step = a1 - a0; n, the divisor and the six-step specials come from the
// block's table form.
struct AlphaBlockLanes {
    __m128i n, divisor, aboveFive, seven;   // from kAlphaForms
    __m128i base, step;
};

// Per table form (eight steps, six steps): n, the high-half divisor, the
// index above which the six-step specials start (never for eight steps),
// and the index that is 255.
alignas(16) constexpr int16_t kAlphaForms[2][4][8] = {
    {{7, 7, 7, 7, 7, 7, 7, 7}, {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}, {7, 7, 7, 7, 7, 7, 7, 7}, {8, 8, 8, 8, 8, 8, 8, 8}},
    {{5, 5, 5, 5, 5, 5, 5, 5}, {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108}, {5, 5, 5, 5, 5, 5, 5, 5}, {7, 7, 7, 7, 7, 7, 7, 7}},
};

inline __m128i AlphaGroup(uint32_t group, const AlphaBlockLanes &b)
{
    // Lanes 0-4 read the group's low 16 bits, lanes 5-7 the bits from 8 on;
    // each index is moved to the top three bits of its lane.
    const uint32_t lowHigh = (group & 0xFFFF) | (group >> 8) << 16;
    __m128i v = _mm_set1_epi32(int(lowHigh));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 0));
    const __m128i index = _mm_srli_epi16(_mm_mullo_epi16(v, _mm_setr_epi16(1 << 13, 1 << 10, 1 << 7, 1 << 4, 1 << 1, 1 << 6, 1 << 3, 1)), 13);
    // Table entry i as weight j of a1: i 0 -> 0, i 1 -> n, i >= 2 -> i - 1.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i j = _mm_add_epi16(_mm_subs_epu16(index, one), _mm_and_si128(_mm_cmpeq_epi16(index, one), b.n));
    const __m128i a = _mm_mulhi_epu16(_mm_add_epi16(b.base, _mm_mullo_epi16(j, b.step)), b.divisor);
    // Six-step blocks: index 6 is 0 and 7 is 255.
    const __m128i special = _mm_cmpgt_epi16(index, b.aboveFive);
    return _mm_or_si128(_mm_andnot_si128(special, a), _mm_and_si128(_mm_cmpeq_epi16(index, b.seven), _mm_set1_epi16(255)));
}

// Inlined into the face loop, with every loop unrolled by hand, so that the
// colour lanes stay in registers: a block is too little work to pay for a
// call and a pass through the stack.
template <int Code>
inline __attribute__((always_inline)) void DecodeWholeBlockSimd(const uint8_t *block, uint8_t *out, ptrdiff_t pitch)
{
    const uint8_t *colourHalf = Code == 1 ? block : block + 8;
    const uint32_t c0 = uint32_t(colourHalf[0]) | uint32_t(colourHalf[1]) << 8;
    const uint32_t c1 = uint32_t(colourHalf[2]) | uint32_t(colourHalf[3]) << 8;
    // All ones when c0 > c1 (the sign of c1 - c0), else zero.
    const uint32_t fourColours = Code != 1 ? ~0u : uint32_t(int32_t(c1 - c0) >> 31);
    __m128i table = ColourLanes(colourHalf, fourColours);
    if constexpr (Code == 1) {
        // Alpha 255, but 0 for entry 3 of a three-colour block.
        table = _mm_or_si128(table, _mm_setr_epi32(int(0xFF000000u), int(0xFF000000u), int(0xFF000000u),
                                                   int(fourColours & 0xFF000000u)));
    }
    // Each row picked without a table: two lane masks per row (bit 0 and bit 1
    // of each pixel's index) choose among the four colours by xor-blending.
    const __m128i e0 = _mm_shuffle_epi32(table, 0x00);
    const __m128i d01 = _mm_xor_si128(e0, _mm_shuffle_epi32(table, 0x55));
    const __m128i d02 = _mm_xor_si128(e0, _mm_shuffle_epi32(table, 0xAA));
    const __m128i d0123 = _mm_xor_si128(d01, _mm_xor_si128(d02, _mm_xor_si128(e0, _mm_shuffle_epi32(table, 0xFF))));
    const uint32_t indices = uint32_t(colourHalf[4]) | uint32_t(colourHalf[5]) << 8 | uint32_t(colourHalf[6]) << 16 |
                             uint32_t(colourHalf[7]) << 24;
    const __m128i bits = _mm_set1_epi32(int(indices));
    const __m128i lowBit = _mm_setr_epi32(1, 4, 16, 64), highBit = _mm_setr_epi32(2, 8, 32, 128);
    const auto row = [&](int y) {
        const __m128i r = _mm_srli_epi32(bits, 8 * y);
        const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(r, lowBit), lowBit);
        const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(r, highBit), highBit);
        const __m128i low = _mm_xor_si128(e0, _mm_and_si128(m0, d01));   // colour 0 or 1
        const __m128i toHigh = _mm_xor_si128(d02, _mm_and_si128(m0, d0123));   // low xor (colour 2 or 3)
        return _mm_xor_si128(low, _mm_and_si128(m1, toHigh));
    };
    if constexpr (Code == 1) {
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + pitch * y), row(y));
    } else {
        const uint32_t a0 = block[0], a1 = block[1];
        const int form = a0 > a1 ? 0 : 1, n = a0 > a1 ? 7 : 5;
        const __m128i *forms = reinterpret_cast<const __m128i *>(kAlphaForms[form]);
        AlphaBlockLanes b;
        b.n = _mm_load_si128(forms);
        b.divisor = _mm_load_si128(forms + 1);
        b.aboveFive = _mm_load_si128(forms + 2);
        b.seven = _mm_load_si128(forms + 3);
        b.base = _mm_set1_epi16(short(n * int(a0)));
        b.step = _mm_set1_epi16(short(int(a1) - int(a0)));
        const uint64_t bits = Read64(block) >> 16;
        const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_slli_epi16(AlphaGroup(uint32_t(bits >> (24 * half)) & 0xFFFFFF, b), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + pitch * (2 * half)),
                             _mm_or_si128(row(2 * half), _mm_unpacklo_epi16(zero, a)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + pitch * (2 * half + 1)),
                             _mm_or_si128(row(2 * half + 1), _mm_unpackhi_epi16(zero, a)));
        }
    }
}

// Blocks cut by the image's edge, few and out of the way of the whole ones.
template <int Code>
__attribute__((noinline)) void DecodeEdgeBlock(const uint8_t *block, uint8_t *out, ptrdiff_t pitch, int cols, int rows)
{
    DecodeBlockPixels<Code>(block, out, pitch, cols, rows);
}

// Inlined into the face loop like the block forms it picks: a call per block
// would cost as much as the block.
template <int Code, bool Simd>
inline __attribute__((always_inline)) void DecodeBlock(const uint8_t *block, uint8_t *out, ptrdiff_t pitch, int cols,
                                                       int rows)
{
    if (cols == 4 && rows == 4) {
        if constexpr (Simd) DecodeWholeBlockSimd<Code>(block, out, pitch);
        else DecodeBlockPixels<Code>(block, out, pitch, 4, 4);
    } else {
        DecodeEdgeBlock<Code>(block, out, pitch, cols, rows);
    }
}

template <int Code, bool Simd = false>
void DecodeFace(const uint8_t *blocks, uint8_t *out, int width, int height)
{
    constexpr int blockBytes = Code == 1 ? 8 : 16;
    const int gridW = (width + 3) / 4, gridH = (height + 3) / 4;
    const ptrdiff_t pitch = ptrdiff_t(width) * 4;
    for (int by = 0; by < gridH; ++by) {
        const int rows = height - 4 * by < 4 ? height - 4 * by : 4;
        for (int bx = 0; bx < gridW; ++bx) {
            const int cols = width - 4 * bx < 4 ? width - 4 * bx : 4;
            DecodeBlock<Code, Simd>(blocks, out + pitch * 4 * by + 16 * bx, pitch, cols, rows);
            blocks += blockBytes;
        }
    }
}

// Bytes of one face's whole mip chain: every level's grid rounded up.
uint64_t FaceChainBytes(int width, int height, int levels, int blockBytes)
{
    uint64_t total = 0;
    uint64_t w = uint64_t(width), h = uint64_t(height);
    for (int level = 0; level < levels; ++level) {
        total += ((w + 3) / 4) * ((h + 3) / 4) * uint64_t(blockBytes);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

} // namespace

int DecompressDxtBaseImage(BASEIMAGE *image, int freeOld)
{
    const int code = image->format.compressedCode;
    if (code == 0) return 0;
    if (code < 1 || code > 5 || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
    const int faces = image->faceCount == 6 ? 6 : 1;
    const int levels = image->mipCount > 1 ? image->mipCount : 1;
    const int blockBytes = code == 1 ? 8 : 16;
    if (levels > 32) return -1;
    const uint64_t chain = FaceChainBytes(image->width, image->height, levels, blockBytes);
    const uint64_t faceBytes = uint64_t(image->width) * 4 * uint64_t(image->height);
    if (chain * faces > 0x7FFFFFFFu || faceBytes * faces > 0x7FFFFFFFu) return -1;

    auto *out = static_cast<uint8_t *>(QN_ALLOC(size_t(faceBytes * faces)));
    if (out == nullptr) return -1;
    const auto *blocks = static_cast<const uint8_t *>(image->pixels);
    const bool simd = GetMmxUsableFlag() != 0;
    for (int face = 0; face < faces; ++face) {
        const uint8_t *src = blocks + chain * face;
        uint8_t *dst = out + faceBytes * face;
        switch (code) {
        case 1:
            if (simd) DecodeFace<1, true>(src, dst, image->width, image->height);
            else DecodeFace<1>(src, dst, image->width, image->height);
            break;
        case 2: DecodeFace<2>(src, dst, image->width, image->height); break;
        case 3: DecodeFace<3>(src, dst, image->width, image->height); break;
        case 4: DecodeFace<4>(src, dst, image->width, image->height); break;
        default:
            if (simd) DecodeFace<5, true>(src, dst, image->width, image->height);
            else DecodeFace<5>(src, dst, image->width, image->height);
            break;
        }
    }
    if (freeOld != 0) QN_FREE(image->pixels);
    SetArgb8ColorFormat(&image->format);
    image->pitch = image->width * 4;
    image->pixels = out;
    image->mipCount = 0;
    return 0;
}

} // namespace Quarn
