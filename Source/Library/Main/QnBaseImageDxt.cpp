// DXT decoding: turns a DXT1-DXT5 BASEIMAGE, in place, into a plain A8R8G8B8
// image. Pixel access, the rectangle copies, texture uploads that need
// another format and the software renderer decode through here first.
//
// The whole block grid is decoded, partial blocks at the right and bottom
// edges included, with writes clipped to the image, and only the top level of
// each face is kept, so the mip count of the result is 0.

#include "QnBaseImage.h"
#include "QnMemory.h"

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

template <int Code>
void DecodeBlock(const uint8_t *block, uint8_t *out, ptrdiff_t pitch, int cols, int rows)
{
    if (cols == 4 && rows == 4) DecodeBlockPixels<Code>(block, out, pitch, 4, 4);
    else DecodeBlockPixels<Code>(block, out, pitch, cols, rows);
}

template <int Code>
void DecodeFace(const uint8_t *blocks, uint8_t *out, int width, int height)
{
    constexpr int blockBytes = Code == 1 ? 8 : 16;
    const int gridW = (width + 3) / 4, gridH = (height + 3) / 4;
    const ptrdiff_t pitch = ptrdiff_t(width) * 4;
    for (int by = 0; by < gridH; ++by) {
        const int rows = height - 4 * by < 4 ? height - 4 * by : 4;
        for (int bx = 0; bx < gridW; ++bx) {
            const int cols = width - 4 * bx < 4 ? width - 4 * bx : 4;
            DecodeBlock<Code>(blocks, out + pitch * 4 * by + 16 * bx, pitch, cols, rows);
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
    for (int face = 0; face < faces; ++face) {
        const uint8_t *src = blocks + chain * face;
        uint8_t *dst = out + faceBytes * face;
        switch (code) {
        case 1: DecodeFace<1>(src, dst, image->width, image->height); break;
        case 2: DecodeFace<2>(src, dst, image->width, image->height); break;
        case 3: DecodeFace<3>(src, dst, image->width, image->height); break;
        case 4: DecodeFace<4>(src, dst, image->width, image->height); break;
        default: DecodeFace<5>(src, dst, image->width, image->height); break;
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
