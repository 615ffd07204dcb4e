// Drawing text with memory-image glyph caches: the glyph writer against a
// per-pixel reference over every depth, cache kind, transparent flag and
// orientation, with the anchors worked out by hand; the text core's layout
// and measuring; and the plain drawing functions on the real software
// screen of a started library, compared pixel for pixel with GDI drawing the
// same string with the font's own HFONT. Also the choice between direct
// drawing and the work images, the narrow conversion, the mask bracket, bad
// handles and a long run of random texts inside a guard frame.

#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnSoftwareScreen.h"
#include "QnTestRandom.h"

#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Image/QnMemImg.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// ---- The glyph writer ------------------------------------------------------------------------------

constexpr int CELL = 16;
// Four cells stacked down the cache: glyph n reads rows n*CELL to n*CELL+15, so the cache holds
// CELL*CELLS rows of memoryPitch bytes each.
constexpr int CELLS = 4;

// A font record with only what the writer reads: a memory cache of a few
// cells of random pixels and one glyph entry per cell.
struct SyntheticFont {
    // The record lives on the heap, so its address stays put when a SyntheticFont moves; codeTable
    // entries set by the grey-text test point at glyphs inside it.
    std::unique_ptr<FontRecord> font = std::make_unique<FontRecord>();
    // Backing store for memoryPixels; it is sized once in the constructor and never resized, so
    // the pointer taken from it stays valid.
    std::vector<uint8_t> pixels;

    // Type 0 packs one bit per pixel and the other types one byte per pixel. The pitch is 2 bytes
    // for type 0 ((16 + 7) / 8) and 16 for the others, which makes a 128-byte or 1024-byte cache.
    SyntheticFont(int type, uint64_t &rng)
    {
        FontRecord &f = *font;
        f.typeFlags = static_cast<uint32_t>(type);
        f.cellSize = CELL;
        f.height = 14;
        const int bits = type == 0 ? 1 : 8;
        f.memoryPitch = (bits * CELL + 7) / 8;
        pixels.resize(static_cast<size_t>(f.memoryPitch) * CELL * CELLS);
        for (uint8_t &p : pixels) {
            // Each cache byte draws the generator once, so which fonts and rounds a test sees
            // depends on the order in which objects draw from the same rng.
            const uint64_t r = QnTest::SplitMix(rng);
            // Byte caches: type 1 holds 0, 1 or an edge value; levels 0-15;
            // body and edge nibbles any.
            if (type == 0) p = static_cast<uint8_t>(r);
            else if (type == 1) p = static_cast<uint8_t>(r % 3 == 2 ? 2 + r % 200 : r % 3);
            else if (type == 2) p = static_cast<uint8_t>(r % 16);
            else p = static_cast<uint8_t>(r);
        }
        // Points into the vector, which must outlive every write made with this font.
        f.memoryPixels = pixels.data();
        // Glyph n sits in cache row n at column 0, so it reads exactly its own cell.
        for (int n = 0; n < CELLS; ++n) {
            FontGlyphEntry &g = f.glyphs[n];
            g.valid = 1;
            g.row = n;
            g.column = 0;
            // Width and height fall in 1..16, so a glyph never reads outside its cell.
            g.width = static_cast<uint16_t>(1 + QnTest::SplitMix(rng) % CELL);
            g.height = static_cast<uint16_t>(1 + QnTest::SplitMix(rng) % CELL);
            // xOffset falls in -2..4 and yOffset in -2..6, so some pixels land left of or above
            // the pen and the clip has to catch them.
            g.xOffset = static_cast<int16_t>(static_cast<int>(QnTest::SplitMix(rng) % 7) - 2);
            g.yOffset = static_cast<int16_t>(static_cast<int>(QnTest::SplitMix(rng) % 9) - 2);
        }
    }
};

// A target of the pixel size the writer stores at a depth.
struct Target {
    // Zeroed before setup, so the destructor's release always sees a defined image.
    MEMIMG image = {};
    int bytes = 0;
    // Depth 8 gives a single-channel 8-bit image, 16 a 16-bit colour image and anything else
    // 32-bit. The anti-aliased flag is passed only for depths other than 8.
    Target(int depth, bool antialiased, int width, int height)
    {
        const int type = depth == 8 ? MEMIMG_SINGLE_CHANNEL_8 : depth == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32;
        SetupMemImg(&image, width, height, -1, 0, type, 0, antialiased && depth != 8, 0, nullptr);
        // Bytes per pixel come from the store rather than from the depth: the anchor table expects
        // 4-byte pixels for anti-aliased targets at depth 16.
        bytes = MemImgBytesPerPixel(*image.store);
    }
    ~Target() { ReleaseMemImg(&image); }
    // Addresses a pixel from the store's pitch and the pixel size, with no bounds check; callers
    // keep x and y inside the image.
    uint8_t *at(int x, int y) const
    {
        return static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(y) * image.store->pitch +
               static_cast<size_t>(x) * bytes;
    }
    // Copies whole pitch rows, padding included, so a byte comparison also shows any write past a
    // row's last pixel.
    std::vector<uint8_t> bytesCopy() const
    {
        const uint8_t *p = static_cast<const uint8_t *>(image.pixels);
        return std::vector<uint8_t>(p, p + static_cast<size_t>(image.store->pitch) * image.height);
    }
};

// The screen depth the writer reads, for the length of a test.
struct DepthScope {
    // The saved depth is captured by the member initialiser before the constructor body overwrites
    // it.
    int saved = GraphicsState.colorBits;
    explicit DepthScope(int depth) { GraphicsState.colorBits = depth; }
    ~DepthScope() { GraphicsState.colorBits = saved; }
};

// Rounds toward minus infinity, where integer division truncates toward zero: -300 gives -2 here
// but -1 from -300 / 256. The mix below feeds it negative products.
int FloorDiv256(int v) { return static_cast<int>(std::floor(v / 256.0)); }

// The value written for glyph pixel (i, j), straight from the table of the
// writer's rules; false for an empty pixel.
bool ReferenceValue(const FontRecord &f, const FontGlyphEntry &g, int i, int j, int depth, uint32_t c, uint32_t e,
                    uint32_t *value)
{
    const int type = static_cast<int>(f.typeFlags);
    // The glyph's row j is cache row g.row * cellSize + j. The column field is not read; every
    // glyph built in this file has column 0.
    const uint8_t *row = f.memoryPixels + static_cast<size_t>(g.row * f.cellSize + j) * f.memoryPitch;
    // Colours are cut to the depth's width: at depth 16, 0x123456 becomes 0x3456; at depth 8 only
    // the low byte is kept.
    const uint32_t cw = depth == 8 ? c & 0xFF : depth == 16 ? c & 0xFFFF : c;
    // Left non-const because type 1 at depth 32 masks the edge colour further.
    uint32_t ew = depth == 8 ? e & 0xFF : depth == 16 ? e & 0xFFFF : e;
    // Type 0 is one bit per pixel, most significant bit first: pixel 9 is bit 6 of byte 1. A clear
    // bit is an empty pixel that still carries the text colour for the opaque case.
    if (type == 0) {
        *value = cw;
        return (row[i / 8] >> (7 - i % 8) & 1) != 0;
    }
    // In every byte cache, a zero byte is an empty pixel.
    const int s = row[i];
    if (s == 0) return false;
    // In type 1, byte 1 is the body colour and any other nonzero byte the edge colour. At depth 32
    // the edge colour loses its top byte: 0xAB654321 is written as 0x654321.
    if (type == 1) {
        if (depth == 32) ew &= 0xFFFFFF;
        *value = s == 1 ? cw : ew;
        return true;
    }
    // A level of 0..15 becomes the alpha level * 16: it is shifted to the top byte at depth 32, or
    // to byte 2 just above the 16-bit colour at depth 16. Level 1 with 0x00FF8040 gives
    // 0x10FF8040.
    if (type == 2) {
        *value = depth == 32 ? static_cast<uint32_t>(s) << 28 | cw : static_cast<uint32_t>(s) << 20 | cw;
        return true;
    }
    // Type 3 holds the body weight in the low nibble and the edge level in the high nibble.
    const int b = s & 15, edge = s >> 4;
    // A full body (b = 15) is the text colour at alpha 255, placed in the top byte at 32 bits or
    // byte 2 at 16 bits; edge-only pixels (b = 0) take alpha edge * 16 with the edge colour.
    if (b == 15) *value = depth == 32 ? cw | 0xFF000000u : cw | 0xFF0000u;
    else if (b == 0) *value = depth == 32 ? static_cast<uint32_t>(edge * 16) << 24 | ew : static_cast<uint32_t>(edge * 16) << 16 | ew;
    else {
        // The combined alpha. For 0xF8 (b = 8, edge = 15) it is 7 * 15 + 128 = 233, which is 0xE9.
        const int alpha = (15 - b) * edge + 16 * b;
        // The body's share of the colour, out of 256: alpha is at least 16 * b, so t never exceeds
        // 256. For 0xF8, t = 32768 / 233 = 140.
        const int t = b * 4096 / alpha;
        struct Field { int shift, mask; };
        // Channel layouts: 8-8-8 at 32 bits, 5-6-5 at 16 bits.
        const Field fields32[] = {{16, 0xFF}, {8, 0xFF}, {0, 0xFF}};
        const Field fields16[] = {{11, 0x1F}, {5, 0x3F}, {0, 0x1F}};
        uint32_t mixed = 0;
        for (const Field &fd : depth == 32 ? fields32 : fields16) {
            const int tc = static_cast<int>(cw >> fd.shift) & fd.mask, ec = static_cast<int>(ew >> fd.shift) & fd.mask;
            // Each channel moves from the edge value toward the text value by t/256, rounded down.
            // Black over white with t = 140 gives 255 + floor(-255 * 140 / 256) = 255 - 140 = 115,
            // which is 0x73 as in the anchor 0xE9737373.
            mixed |= static_cast<uint32_t>(ec + FloorDiv256((tc - ec) * t)) << fd.shift;
        }
        *value = mixed | static_cast<uint32_t>(alpha) << (depth == 32 ? 24 : 16);
    }
    return true;
}

// What the writer must leave in the target: every glyph pixel inside the
// clip and the image replaced by its value (or 0, or left alone).
void ApplyReference(const FontRecord &f, const FontGlyphEntry &g, int penX, int penY, int advance, int lineOffset,
                    bool vertical, const RECT &clip, bool transparent, int depth, uint32_t c, uint32_t e,
                    const Target &target, std::vector<uint8_t> &expected)
{
    // Types 2 and 3 have bit 2 set and count as anti-aliased.
    const bool antialiased = (f.typeFlags & 2) != 0;
    // The writer puts nothing into an 8-bit target for an anti-aliased font, so the expected image
    // stays the background.
    if (depth == 8 && antialiased) return;
    // The clip cut down to the image, so clips that start at negative coordinates or run past the
    // edges limit only to the pixels that exist.
    const RECT inside = {std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0),
                         std::min<LONG>(clip.right, target.image.width), std::min<LONG>(clip.bottom, target.image.height)};
    for (int j = 0; j < g.height; ++j)
        for (int i = 0; i < g.width; ++i) {
            int x, y;
            if (vertical) {
                const int r = penX - lineOffset + f.height - g.yOffset;
                x = r - 1 - j;
                y = penY + advance + g.xOffset + i;
            } else {
                // Horizontal text: the advance and xOffset move right, and the line offset and
                // yOffset move down from the pen.
                x = penX + advance + g.xOffset + i;
                y = penY + lineOffset + g.yOffset + j;
            }
            if (x < inside.left || x >= inside.right || y < inside.top || y >= inside.bottom) continue;
            uint32_t value = 0;
            const bool set = ReferenceValue(f, g, i, j, depth, c, e, &value);
            // Transparent drawing leaves empty pixels alone; opaque drawing writes 0 to them.
            if (!set && transparent) continue;
            if (!set) value = 0;
            // The expected image shares the target's pitch and pixel size, so the same offset
            // addresses both.
            uint8_t *p = expected.data() + static_cast<size_t>(y) * target.image.store->pitch +
                         static_cast<size_t>(x) * target.bytes;
            // Anti-aliased values at depth 16 leave the fourth byte alone;
            // an empty pixel clears all four.
            const int written = antialiased && depth == 16 && set ? 3 : target.bytes;
            // Copies the value's low bytes, which on the little-endian x86 targets Windows runs on
            // are the pixel's bytes in memory order.
            std::memcpy(p, &value, static_cast<size_t>(written));
        }
}

// Every case is drawn from one seeded generator, so a failing round can be reproduced from the
// trace and the round number.
TEST(FontGlyphWriter, MatchesTheReferenceForEveryKindDepthAndOrientation)
{
    uint64_t rng = 0x5eed0050;
    // 3 depths, 4 cache kinds, 2 transparency flags and 2 orientations make 48 combinations, each
    // run for 40 rounds.
    for (int depth : {8, 16, 32})
        for (int type : {0, 1, 2, 3})
            for (int transparent = 0; transparent < 2; ++transparent)
                for (int vertical = 0; vertical < 2; ++vertical) {
                    SCOPED_TRACE("depth " + std::to_string(depth) + " type " + std::to_string(type) +
                                 " transparent " + std::to_string(transparent) + " vertical " +
                                 std::to_string(vertical));
                    // The writer takes its depth from the graphics state, not from the target, so
                    // the state is set for each combination.
                    const DepthScope scope(depth);
                    SyntheticFont synthetic(type, rng);
                    const FontRecord &f = *synthetic.font;
                    // A 40 x 36 target, anti-aliased for types 2 and 3, matching the pixel size
                    // the writer stores for that kind.
                    Target target(depth, (type & 2) != 0, 40, 36);
                    for (int round = 0; round < 40; ++round) {
                        // The target is refilled with random bytes each round, so untouched
                        // pixels, transparent skips and three-byte writes all show as differences.
                        for (uint8_t *p = static_cast<uint8_t *>(target.image.pixels), *end = p + target.image.store->pitch * 36;
                             p < end; ++p)
                            *p = static_cast<uint8_t>(QnTest::SplitMix(rng));
                        const FontGlyphEntry &g = f.glyphs[QnTest::SplitMix(rng) % CELLS];
                        // Pens from -10 to 45 across and -10 to 41 down put glyphs outside every
                        // side of the 40 x 36 target as well as inside it.
                        const int penX = static_cast<int>(QnTest::SplitMix(rng) % 56) - 10;
                        const int penY = static_cast<int>(QnTest::SplitMix(rng) % 52) - 10;
                        // Whole advances and line offsets are given to the reference. The writer
                        // gets them plus 0.75 and 0.5, so it has to drop the fraction, rounding
                        // toward zero on these non-negative values, to land on the same pixels.
                        const int advance = static_cast<int>(QnTest::SplitMix(rng) % 6);
                        const int lineOffset = static_cast<int>(QnTest::SplitMix(rng) % 6);
                        // Clips inside, across and beyond the image.
                        const int cx = static_cast<int>(QnTest::SplitMix(rng) % 30) - 8;
                        const int cy = static_cast<int>(QnTest::SplitMix(rng) % 30) - 8;
                        // Clips start at -8..21 and span 4..53 pixels, so some cut the glyph and
                        // some reach past the image.
                        const RECT clip = {cx, cy, cx + 4 + static_cast<int>(QnTest::SplitMix(rng) % 50),
                                           cy + 4 + static_cast<int>(QnTest::SplitMix(rng) % 50)};
                        // Colours are masked to 16 or 24 bits. At depth 8 the reference keeps only
                        // the low byte of the 16-bit value.
                        const uint32_t c = static_cast<uint32_t>(QnTest::SplitMix(rng)) & (depth == 32 ? 0xFFFFFF : 0xFFFF);
                        const uint32_t e = static_cast<uint32_t>(QnTest::SplitMix(rng)) & (depth == 32 ? 0xFFFFFF : 0xFFFF);
                        // The expected image starts as this round's random background; only the
                        // reference's writes change it.
                        std::vector<uint8_t> expected = target.bytesCopy();
                        ApplyReference(f, g, penX, penY, advance, lineOffset, vertical != 0, clip, transparent != 0,
                                       depth, c, e, target, expected);
                        // The writer gets the same arguments as the reference, except for the
                        // fractional advance and line offset.
                        WriteFontGlyphToMemImg(&g, &f, penX, penY, advance + 0.75, lineOffset + 0.5, vertical, &target.image,
                                               &clip, transparent, c, e);
                        const std::vector<uint8_t> got = target.bytesCopy();
                        // Index of the first byte that differs, equal to the size when the images
                        // match. The message then gives every input needed to rebuild the case.
                        const size_t first = static_cast<size_t>(
                            std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
                        ASSERT_EQ(first, got.size()) << "round " << round << ": byte " << first << " is "
                                                     << int(got[first]) << ", not " << int(expected[first]) << "; pen " << penX << ", " << penY
                                                     << " advance " << advance << " line " << lineOffset << " clip "
                                                     << clip.left << "," << clip.top << "," << clip.right << ","
                                                     << clip.bottom << " glyph " << g.width << "x" << g.height << " at "
                                                     << g.xOffset << "," << g.yOffset;
                    }
                }
}

// One glyph of a hand-made cell at (0, 0) of a small target.
struct AnchorCase {
    // Label shown in the scoped trace.
    const char *name;
    // Screen depth, cache type and transparent flag for the write.
    int depth, type, transparent;
    std::vector<uint8_t> cell;   // one row of cache bytes
    // Text and edge colours, passed unmasked; the writer cuts them to the depth.
    uint32_t c, e;
    std::vector<uint32_t> written;   // the row of target pixels after the write
};

// Hand-worked values for each rule in the table, written at pen (0, 0) into an 8 x 2 target
// prefilled with 0x5A. For the edged case at 16 bits, 0x0F is 0x001F | 0xFF0000 with the untouched
// fourth byte 0x5A, giving 0x5AFF001F.
TEST(FontGlyphWriter, AnchorsOfTheValueTable)
{
    // Matches the 0x5A bytes the target is filled with, so expected values for untouched pixels
    // can be written as fill.
    const uint32_t fill = 0x5A5A5A5A;
    const AnchorCase cases[] = {
        {"type 1 writes 0, body and edge", 16, 1, 0, {0, 1, 2}, 0xF800, 0x07E0, {0, 0xF800, 0x07E0}},
        {"type 1 transparent leaves empty pixels", 16, 1, 1, {0, 1, 2}, 0xF800, 0x07E0, {0x5A5A, 0xF800, 0x07E0}},
        {"type 1 at 32 bits drops the edge's top byte", 32, 1, 0, {2}, 0x123456, 0xAB654321, {0x654321}},
        {"levels at 32 bits", 32, 2, 0, {0, 1, 15}, 0x00FF8040, 0, {0, 0x10FF8040, 0xF0FF8040}},
        {"levels at 16 bits keep the fourth byte", 16, 2, 1, {0, 1, 15}, 0xF81F, 0, {fill, 0x5A10F81F, 0x5AF0F81F}},
        {"full body is the text colour at alpha 255", 32, 3, 0, {0x7F}, 0x00112233, 0x00FFFFFF, {0xFF112233}},
        {"edge alone is the edge colour at alpha 240", 32, 3, 0, {0xF0}, 0x00112233, 0x00445566, {0xF0445566}},
        {"black body over white edge", 32, 3, 0, {0xF8}, 0, 0x00FFFFFF, {0xE9737373}},
        {"edged at 16 bits", 16, 3, 0, {0x00, 0x0F, 0xF0}, 0x001F, 0xF800, {0, 0x5AFF001F, 0x5AF0F800}},
    };
    // Each case builds its own font, cache and target, so no state carries from one case to the
    // next.
    for (const AnchorCase &k : cases) {
        SCOPED_TRACE(k.name);
        const DepthScope scope(k.depth);
        auto font = std::make_unique<FontRecord>();
        font->typeFlags = static_cast<uint32_t>(k.type);
        font->cellSize = CELL;
        font->height = 14;
        // One byte per cache pixel, as every type in the table uses a byte cache.
        font->memoryPitch = CELL;
        // Zero-filled beyond the case's bytes. The glyph is one row high, so only the start of row
        // 0 is read.
        std::vector<uint8_t> cache(CELL * CELL);
        std::copy(k.cell.begin(), k.cell.end(), cache.begin());
        font->memoryPixels = cache.data();
        // A zeroed entry: row 0, column 0, no offsets, so cache byte i maps to target pixel (i,
        // 0).
        FontGlyphEntry glyph = {};
        glyph.width = static_cast<uint16_t>(k.cell.size());
        glyph.height = 1;
        // Anti-aliased targets for types 2 and 3, in the pixel size the writer stores at this
        // depth.
        Target target(k.depth, (k.type & 2) != 0, 8, 2);
        std::memset(target.image.pixels, 0x5A, static_cast<size_t>(target.image.store->pitch) * 2);
        const RECT clip = {0, 0, 8, 2};
        // No advance, no line offset, horizontal, with the clip covering the whole target.
        WriteFontGlyphToMemImg(&glyph, font.get(), 0, 0, 0.0, 0.0, 0, &target.image, &clip, k.transparent, k.c, k.e);
        for (size_t i = 0; i < k.written.size(); ++i) {
            uint32_t got = 0;
            std::memcpy(&got, target.at(static_cast<int>(i), 0), static_cast<size_t>(target.bytes));
            // 16-bit targets compare only the low two bytes, so an expected 0x5A5A5A5A for an
            // untouched pixel reduces to 0x5A5A.
            const uint32_t mask = target.bytes == 2 ? 0xFFFF : 0xFFFFFFFF;
            EXPECT_EQ(got, k.written[i] & mask) << "pixel " << i;
        }
    }
}

// A 4 x 3 glyph whose cache bytes are all 1, so every glyph pixel is set and its placement can be
// read straight off the lit pixels.
TEST(FontGlyphWriter, PlacementClippingAndDepthsThatWriteNothing)
{
    auto font = std::make_unique<FontRecord>();
    font->typeFlags = FONT_TYPE_PLAIN_EDGE;
    font->cellSize = CELL;
    // The font height enters only the vertical placement (r = pen x - line offset + height -
    // yOffset).
    font->height = 10;
    font->memoryPitch = CELL;
    std::vector<uint8_t> cache(CELL * CELL, 1);
    font->memoryPixels = cache.data();
    FontGlyphEntry glyph = {};
    glyph.width = 4;
    glyph.height = 3;
    // A plain font at depth 16 writes 2-byte pixels, which lit() reads as one uint16_t.
    const DepthScope scope(16);
    Target target(16, false, 20, 20);
    const auto clear = [&] { std::memset(target.image.pixels, 0, static_cast<size_t>(target.image.store->pitch) * 20); };
    const auto lit = [&](int x, int y) { return *reinterpret_cast<uint16_t *>(target.at(x, y)) != 0; };
    const RECT whole = {0, 0, 20, 20};

    // Vertical: R = 10 - 0 + 10 - 0 = 20 would be the image's edge; with the
    // pen at x 5, R is 15: the glyph's first row is column 14, its first
    // column the top row 2.
    clear();
    // Vertical at pen (5, 2): the glyph's 3 rows fill columns 14, 13 and 12, and its 4 columns
    // fill rows 2 to 5, which is 12 pixels. Glyph pixel (3, 2) lands at (12, 5).
    WriteFontGlyphToMemImg(&glyph, font.get(), 5, 2, 0.0, 0.0, 1, &target.image, &whole, 1, 0xFFFF, 0);
    int count = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) count += lit(x, y);
    EXPECT_EQ(count, 12);
    EXPECT_TRUE(lit(14, 2));
    EXPECT_TRUE(lit(12, 5));
    EXPECT_FALSE(lit(15, 2));
    EXPECT_FALSE(lit(11, 2));

    // A glyph half outside the clip writes exactly its inside part.
    clear();
    // The clip starts at x 2, so of the glyph's columns 0..3 only 2 and 3 may be written.
    const RECT half = {2, 0, 20, 20};
    WriteFontGlyphToMemImg(&glyph, font.get(), 0, 0, 0.0, 0.0, 0, &target.image, &half, 0, 0xFFFF, 0);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(lit(x, 1), x == 2 || x == 3) << x;

    // Positions at the ends of the int range reach nothing.
    clear();
    // Pens at the int limits combined with advances of ±1e9 would overflow if added in int. The
    // writer has to keep them outside the target rather than wrap into it.
    WriteFontGlyphToMemImg(&glyph, font.get(), INT32_MAX, INT32_MIN, 1e9, -1e9, 0, &target.image, &whole, 0, 0xFFFF, 0);
    WriteFontGlyphToMemImg(&glyph, font.get(), INT32_MIN, INT32_MAX, 1e9, 1e9, 1, &target.image, &whole, 0, 0xFFFF, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_FALSE(lit(x, y));

    // Anti-aliased fonts at depth 8, other depths and a target of the wrong
    // pixel size get nothing.
    font->typeFlags = FONT_TYPE_ANTIALIAS;
    // An anti-aliased font at depth 8 and a depth of 24 both leave even a matching 8-bit target
    // untouched.
    for (int depth : {8, 24}) {
        const DepthScope other(depth);
        Target small(8, true, 20, 20);
        std::memset(small.image.pixels, 0, static_cast<size_t>(small.image.store->pitch) * 20);
        WriteFontGlyphToMemImg(&glyph, font.get(), 0, 0, 0.0, 0.0, 0, &small.image, &whole, 0, 0xFF, 0);
        EXPECT_EQ(*small.at(0, 0), 0) << depth;
    }
    // Back at depth 16 from the outer scope, with the anti-aliased font and the plain 2-byte
    // target, which is not the 4-byte size that kind needs at 16 bits.
    clear();
    WriteFontGlyphToMemImg(&glyph, font.get(), 0, 0, 0.0, 0.0, 0, &target.image, &whole, 0, 0xFFFF, 0);
    EXPECT_FALSE(lit(0, 0));
}

// ---- The started library ---------------------------------------------------------------------------

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;
// All 16 bits set, white in 5-6-5.
constexpr uint32_t WHITE16 = 0xFFFF;

// A 320 x 240 16-bit software screen in a window, started once for the
// suite; each test starts from a black screen, the whole draw area, blend
// mode none and a white bright colour.
class TextScreen : public testing::Test {
protected:
    // The default font is set before the screen starts so the started library uses it. Whether the
    // start succeeded is kept for SetUp to assert, so a failed start fails each test instead of
    // letting it draw into nothing.
    static void SetUpTestSuite()
    {
        SetDefaultFontName("DejaVu Sans Mono", 0);
        SetDefaultFontSize(16);
        started_ = QnTest::StartSoftwareScreen(SCREEN_W, SCREEN_H, 16);
    }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    // Tests change the default font, draw target, blend mode, bright colour, clip and mask flag,
    // so all of them are reset before each test.
    void SetUp() override
    {
        ASSERT_TRUE(started_);
        SetDefaultFontName("DejaVu Sans Mono", 0);
        SetDefaultFontSize(16);
        SetDefaultFontType(0);
        SelectDrawTarget(SCREEN_BACK);
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        ResetDrawClipRect();
        MaskScreenState.maskActive = 0;
        Fill(0);
    }
    // A draw that returned with the text-drawing flag still set would leave the library in
    // mid-text state for the next test.
    void TearDown() override
    {
        MaskScreenState.maskActive = 0;
        EXPECT_EQ(GraphicsState.textDrawing, 0);
    }

    // A null rectangle fills the whole screen image.
    static void Fill(uint32_t value) { FillMemImgRect(&GraphicsState.screenImage, nullptr, value); }
    static uint16_t Pixel(int x, int y)
    {
        return static_cast<uint16_t>(GetMemImgPixel(&GraphicsState.screenImage, x, y));
    }
    // The whole screen as 16-bit values, indexed y * SCREEN_W + x throughout this file.
    static std::vector<uint16_t> Screen() { return QnTest::ReadScreenPixels16(SCREEN_W, SCREEN_H); }
    // Counts pixels that differ from the background, black unless given.
    static size_t LitCount(const std::vector<uint16_t> &screen, uint16_t background = 0)
    {
        return static_cast<size_t>(std::count_if(screen.begin(), screen.end(), [&](uint16_t p) { return p != background; }));
    }

private:
    static inline bool started_ = false;
};

// GDI's drawing of the text with the font's own HFONT: white on black in a
// 32-bit DIB section of the screen's size, as 16-bit screen values.
std::vector<uint16_t> GdiText(HFONT font, int x, int y, const wchar_t *text)
{
    // A 32-bit DIB section the size of the screen, drawn with GDI's TextOutW.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = SCREEN_W;
    // A negative height makes the bitmap top-down, so row 0 is the top row as on the screen.
    info.bmiHeader.biHeight = -SCREEN_H;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, dib);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // Cleared to black before drawing, so only pixels GDI writes become non-zero.
    std::memset(bits, 0, static_cast<size_t>(SCREEN_W) * SCREEN_H * 4);
    // A transparent background mode keeps GDI from filling the text's cell behind the glyphs.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutW(dc, x, y, text, static_cast<int>(std::wcslen(text)));
    GdiFlush();
    std::vector<uint16_t> pixels(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    const uint32_t *p = static_cast<const uint32_t *>(bits);
    // Any non-black pixel counts as white, so only the shape is compared.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (p[i] & 0xFFFFFF) != 0 ? WHITE16 : 0;
    // The original objects are selected back before the bitmap and DC are deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(dib);
    DeleteDC(dc);
    return pixels;
}

// Tracked allocations of one size made while the call runs, from the log.
template <class Call> int AllocationsOfSize(int size, Call call)
{
    // The capture collects log entries only while it exists, that is, for the call below.
    QnTest::LogCapture log;
    // Sets the size of allocation to watch and keeps the previous setting, which is put back right
    // after the call.
    const int savedWatch = SetAllocationWatchSize(size);
    call();
    SetAllocationWatchSize(savedWatch);
    int count = 0;
    // Counted entries mention both the allocation and the text code, so allocations of the same
    // size made elsewhere are not counted.
    for (const std::wstring &entry : log.entries())
        if (entry.find(L"mem alloc") != std::wstring::npos && entry.find(L"FontText") != std::wstring::npos) ++count;
    return count;
}

// Runs the text core with no drawing outputs and returns its result, the width of the widest line.
// size, the line count and per-character records are filled only when given.
int Measure(FontRecord *font, const wchar_t *text, int vertical, int size[2], int *lines = nullptr,
            FontTextCharInfo *info = nullptr, int capacity = 0, int *chars = nullptr)
{
    return RenderFontTextCore({.string = text,
                               .transparent = 1,
                               .font = font,
                               .vertical = vertical,
                               .outSize = size,
                               .outLineCount = lines,
                               .charInfo = info,
                               .charInfoCapacity = capacity,
                               .outCharCount = chars});
}

// The advance the font's glyph lookup reports. -1000 marks a missing glyph, so expectations built
// on it fail visibly.
int AdvanceOf(FontRecord *font, wchar_t code)
{
    FontRecord *holder = nullptr;
    int x = 0, y = 0;
    const FontGlyphEntry *glyph = FindFontGlyph(font, code, &holder, &x, &y, 1, 0);
    return glyph != nullptr ? glyph->advance : -1000;
}

// ---- The core --------------------------------------------------------------------------------------

TEST_F(TextScreen, CoreLaysOutLinesAdvancesAndRecords)
{
    const int handle = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, 0, -1);
    ASSERT_GT(handle, 0);
    FontRecord *font = LookupFontRecord(handle);
    ASSERT_NE(font, nullptr);

    // Set to 7 so the test sees the core overwrite them.
    int size[2] = {7, 7}, lines = 7, chars = 7;
    // An empty string measures zero in both directions with no lines; a null string gives the same
    // below.
    EXPECT_EQ(Measure(font, L"", 0, size, &lines), 0);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    EXPECT_EQ(lines, 0);
    lines = 7;
    EXPECT_EQ(Measure(font, nullptr, 0, size, &lines), 0);
    EXPECT_EQ(lines, 0);

    const int a = AdvanceOf(font, L'A'), b = AdvanceOf(font, L'B');
    FontTextCharInfo info[8] = {};
    // AB is the widest line. The newline counts as a character (4 in all) and gets a zero-width
    // record, and D starts one font height lower.
    EXPECT_EQ(Measure(font, L"AB\nD", 0, size, &lines, info, 8, &chars), a + b);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(chars, 4);
    EXPECT_EQ(size[0], a + b);
    EXPECT_EQ(size[1], 2 * font->height);
    EXPECT_EQ(info[2].width, 0.0f);
    EXPECT_EQ(info[1].x - info[0].x, static_cast<float>(a));
    EXPECT_EQ(info[3].y - info[0].y, static_cast<float>(font->height));
    // Each record carries its character as UTF-8 bytes, one byte for D.
    EXPECT_STREQ(info[3].text, "D");
    EXPECT_EQ(info[3].byteCount, 1);

    // Vertical text swaps the sizes and the roles of x and y.
    int vertical[2] = {};
    FontTextCharInfo turned[8] = {};
    // Vertical layout puts the advance on y and the line height on x, so the two sizes swap.
    Measure(font, L"AB\nD", 1, vertical, nullptr, turned, 8);
    EXPECT_EQ(vertical[0], size[1]);
    EXPECT_EQ(vertical[1], size[0]);
    EXPECT_EQ(turned[1].y - turned[0].y, static_cast<float>(a));
    EXPECT_EQ(turned[3].x - turned[0].x, static_cast<float>(font->height));

    // The spacing counts after every character, the last one included.
    SetFontCharSpacing(2, handle);
    // Spacing 2 is added after both characters: 2a + 4.
    EXPECT_EQ(Measure(font, L"AA", 0, size), 2 * a + 4);
    SetFontCharSpacing(0, handle);

    // A memory-image cache neither scales nor rotates.
    EXPECT_EQ(RenderFontTextCore(
                  {.scaled = 1, .scaleX = 2.0, .string = L"A", .transparent = 1, .font = font, .outSize = size}),
              -1);
    // Scaling and rotation both return -1 for this font; the check that follows confirms neither
    // left the text-drawing flag set.
    EXPECT_EQ(RenderFontTextCore(
                  {.rotated = 1, .angle = 0.5, .string = L"A", .transparent = 1, .font = font, .outSize = size}),
              -1);
    EXPECT_EQ(GraphicsState.textDrawing, 0);
    DeleteFontHandle(handle);
}

TEST_F(TextScreen, CoreAllocatesOnlyBeyondItsFixedLists)
{
    FontRecord *font = LookupFontRecord(FONT_DEFAULT_HANDLE);
    ASSERT_NE(font, nullptr);
    // 1024 codes fit the core's fixed lists; 1025 does not. Each code is 4 bytes, so the larger
    // lists are 1025 * 4 bytes.
    const std::wstring fixed(1024, L'A'), longer(1025, L'A');
    int size[2] = {};
    // Caches the glyph first, so fetching it makes no allocations during the counted calls.
    Measure(font, L"A", 0, size);   // the glyph is cached before counting
    EXPECT_EQ(AllocationsOfSize(1024 * 4, [&] { Measure(font, fixed.c_str(), 0, size); }), 0);
    // The core's code list and the new-code list of the batch.
    EXPECT_EQ(AllocationsOfSize(1025 * 4, [&] { Measure(font, longer.c_str(), 0, size); }), 2);
    // The width confirms that every one of the 1025 codes was laid out.
    EXPECT_EQ(size[0], 1025 * AdvanceOf(font, L'A'));
}

TEST_F(TextScreen, CoreCachesMoreCodesThanCellsInOneBatchThenOneByOne)
{
    const int savedCount = QueryFontCacheCharCount();
    // The cell count is fixed when the font is created, so it is set to 20 just for this creation
    // and restored at once.
    SetFontCacheCharCount(20);
    const int handle = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, 0, -1);
    SetFontCacheCharCount(savedCount);
    FontRecord *font = LookupFontRecord(handle);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->cellCount, 20);
    std::wstring text;
    for (wchar_t c = L'a'; c < L'a' + 26; ++c) text += c;
    uint32_t codes[32] = {};
    int count = 0;
    // A length of -1 takes the string up to its terminator; all 26 codes come back even though
    // only 20 cells exist.
    ASSERT_EQ(PrepareFontTextCodes(font, text.c_str(), -1, codes, &count), 0);
    EXPECT_EQ(count, 26);
    EXPECT_EQ(codes[25], static_cast<uint32_t>(L'z'));
    int cached = 0;
    for (wchar_t c = L'a'; c < L'a' + 26; ++c) cached += font->codeTable[c].present;
    EXPECT_EQ(cached, 20);
    // 't' is the twentieth letter, so it is the last one that fits in the cells, and 'u' is the
    // first left out.
    EXPECT_EQ(font->codeTable[L't'].present, 1);
    EXPECT_EQ(font->codeTable[L'u'].present, 0);
    // Drawing fetches the rest as it meets them.
    DrawFontTextW(0, 0, text.c_str(), WHITE16, handle);
    EXPECT_EQ(font->codeTable[L'z'].present, 1);
    DeleteFontHandle(handle);
}

// ---- Real output -----------------------------------------------------------------------------------

TEST_F(TextScreen, DefaultFontTextEqualsGdiPixelForPixel)
{
    struct Case {
        const char *name;
        const wchar_t *face;
        int charSet;
        const wchar_t *text;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", L"DejaVu Sans Mono", 0, L"Hello, World!"},
        {"IPAGothic", L"IPAGothic", 1, L"\u30B9\u30B3\u30A2 012"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both faces are set with their character set. The Japanese text only exists as UTF-16, so
        // it goes through the W function.
        SetDefaultFontNameW(c.face, c.charSet);
        SetDefaultFontSize(16);
        Fill(0);
        if (c.charSet == 0) EXPECT_EQ(DrawDefaultFontText(10, 20, "Hello, World!", WHITE16, 0), 0);
        else EXPECT_EQ(DrawDefaultFontTextW(10, 20, c.text, WHITE16, 0), 0);
        const FontRecord *font = LookupFontRecord(FONT_DEFAULT_HANDLE);
        ASSERT_NE(font, nullptr);
        // GDI draws at y minus half the leading, with integer halving; that is where the library
        // places the text's cell.
        const std::vector<uint16_t> expected = GdiText(font->gdi->font, 10, 20 - font->leadingExtra / 2, c.text);
        const std::vector<uint16_t> got = Screen();
        // GDI must have drawn a fair number of pixels, so the comparison is not between two blank
        // screens.
        EXPECT_GT(LitCount(expected), 50u);
        int mismatches = 0;
        // Reports at most five mismatching pixels but counts all of them.
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && mismatches++ < 5)
                ADD_FAILURE() << "pixel (" << i % SCREEN_W << ", " << i / SCREEN_W << "): " << got[i] << " vs GDI "
                              << expected[i];
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(TextScreen, NarrowTextConvertsOnTheStackUpTo504UnitsAndIsNeverCut)
{
    std::string text504;
    // 504 letters cycling A..Z.
    for (int i = 0; i < 504; ++i) text504 += static_cast<char>('A' + i % 26);
    const std::string text505 = text504 + "Q";
    std::vector<uint16_t> short504, long505;
    // The watched size is two bytes per unit plus 32. The count is none at 504 units and one at
    // 505.
    EXPECT_EQ(AllocationsOfSize(504 * 2 + 32, [&] { DrawDefaultFontText(10, 20, text504.c_str(), WHITE16, 0); }), 0);
    short504 = Screen();
    Fill(0);
    EXPECT_EQ(AllocationsOfSize(505 * 2 + 32, [&] { DrawDefaultFontText(10, 20, text505.c_str(), WHITE16, 0); }), 1);
    long505 = Screen();
    EXPECT_GT(LitCount(short504), 100u);
    // Both texts run far past the right edge, so the extra Q is off screen and the two screens
    // must match; the allocated conversion draws exactly what the stack one does.
    EXPECT_EQ(short504, long505);

    // Narrow text in UTF-32: characters beyond 0xFFFF take two UTF-16 units
    // each, more than a buffer of two bytes per unit holds. The text's end
    // is drawn at the screen's right edge, where a cut would show.
    const int handle = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, 0, -1);
    ASSERT_GT(handle, 0);
    // Narrow calls with this handle read their bytes as UTF-32LE.
    SetFontTextEncoding(ENCODING_UTF32LE, handle);
    // U+1D400 lies outside the Basic Multilingual Plane, so it takes a surrogate pair in UTF-16.
    // The wide string is built with that same pair.
    std::vector<uint32_t> utf32(300, 0x1D400);
    std::wstring wide;
    for (int i = 0; i < 300; ++i) wide += L"\xD835\xDC00";
    for (wchar_t c : std::wstring(L"AB")) {
        utf32.push_back(c);
        wide += c;
    }
    utf32.push_back(0);
    int size[2] = {};
    // The text is measured from its UTF-16 form and placed so that it ends at column 300, inside
    // the screen.
    const int width = Measure(LookupFontRecord(handle), wide.c_str(), 0, size);
    const int x = 300 - width;
    Fill(0);
    ASSERT_EQ(DrawFontTextW(x, 50, wide.c_str(), WHITE16, handle), 0);
    const std::vector<uint16_t> fromWide = Screen();
    Fill(0);
    // The UTF-32 form must give the same screen, including the last characters.
    ASSERT_EQ(DrawFontText(x, 50, reinterpret_cast<const char *>(utf32.data()), WHITE16, handle), 0);
    EXPECT_EQ(Screen(), fromWide);
    int litAtTheEnd = 0;
    for (int y = 40; y < 80; ++y)
        for (int px = 300 - 2 * AdvanceOf(LookupFontRecord(handle), L'A'); px < 300; ++px) litAtTheEnd += Pixel(px, y) != 0;
    EXPECT_GT(litAtTheEnd, 10);
    DeleteFontHandle(handle);
}

TEST_F(TextScreen, MaskBracketCoversTheTextsRectangle)
{
    const int handle = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, 0, -1);
    FontRecord *font = LookupFontRecord(handle);
    ASSERT_NE(font, nullptr);
    // Leading 6 moves the text's top up by 3: 20 - 3 = 17. The rectangle runs to the draw area's
    // right edge.
    font->leadingExtra = 6;
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    EXPECT_EQ(DrawFontTextW(10, 20, L"A", WHITE16, handle), 0);
    EXPECT_EQ(probe.Calls(), "before 10,17,320,36;after 10,17,320,36;");

    probe.Arm();
    // The trailing 1 selects vertical text, where the half-leading moves x instead: 10 + 3 = 13,
    // with y 20 and the area's bottom edge 240.
    EXPECT_EQ(DrawFontTextW(10, 20, L"A", WHITE16, handle, 0, 1), 0);
    EXPECT_EQ(probe.Calls(), "before 13,20,32,240;after 13,20,32,240;");

    // The float worker halves the leading as a float: top trunc(20 - 2.5).
    font->leadingExtra = 5;
    probe.Arm();
    // Truncating 17.5 gives the same rectangle as the integer call with leading 6.
    EXPECT_EQ(DrawFontTextFW(10.0f, 20.0f, L"A", WHITE16, handle), 0);
    EXPECT_EQ(probe.Calls(), "before 10,17,320,36;after 10,17,320,36;");

    // Clamped into the draw area; nothing at or right of its right edge.
    font->leadingExtra = 6;
    // The rectangle is clamped into this area: left 20, top 30, right 200. The bottom stays at 36
    // because it is already inside 100.
    SetDrawClipRect(20, 30, 200, 100);
    probe.Arm();
    EXPECT_EQ(DrawFontTextW(10, 20, L"A", WHITE16, handle), 0);
    EXPECT_EQ(probe.Calls(), "before 20,30,200,36;after 20,30,200,36;");
    probe.Arm();
    // x equal to the area's right edge leaves nothing to draw, and the bracket is not opened.
    EXPECT_EQ(DrawFontTextW(200, 40, L"A", WHITE16, handle), 0);
    EXPECT_EQ(probe.Calls(), "");

    // Without mask drawing the text goes straight to the target.
    ResetDrawClipRect();
    // With mask drawing off, the probe records no calls.
    EXPECT_EQ(EnableMaskDraw(0), 0);
    probe.Arm();
    DrawFontTextW(10, 40, L"A", WHITE16, handle);
    EXPECT_EQ(probe.Calls(), "");
    DeleteFontHandle(handle);
}

// The one-pixel result of the engine's blit of a colour over a background in
// the current blend mode and a white bright colour.
uint16_t BlitOnePixel(uint16_t colour, uint16_t background)
{
    // Two 1 x 1 16-bit images: the colour to blit and the background.
    MEMIMG source = {}, dest = {};
    SetupMemImg(&source, 1, 1, -1, 0, MEMIMG_COLOR_16, 0, 0, 0, nullptr);
    SetupMemImg(&dest, 1, 1, -1, 0, MEMIMG_COLOR_16, 0, 0, 0, nullptr);
    FillMemImgRect(&source, nullptr, colour);
    FillMemImgRect(&dest, nullptr, background);
    // The clip and bright colour are set to one pixel and white for the blit, then put back, so
    // the caller's state is unchanged.
    const RECT savedClip = MemImgDrawState.clipRect;
    const uint32_t savedBright = MemImgDrawState.brightColor;
    const RECT one = {0, 0, 1, 1};
    SetMemImgDrawArea(&one);
    SetMemImgDrawBright(0xFFFFFF);
    // Blits in whatever blend mode the caller has selected.
    MemImageBlit(&dest, &source, 0, 0, 0, nullptr);
    SetMemImgDrawArea(&savedClip);
    SetMemImgDrawBright(savedBright);
    const uint16_t result = static_cast<uint16_t>(GetMemImgPixel(&dest, 0, 0));
    ReleaseMemImg(&source);
    ReleaseMemImg(&dest);
    return result;
}

TEST_F(TextScreen, BlendedTextGoesThroughTheWorkImageOnce)
{
    // Pure blue, so blended pixels differ from both the background and white.
    const uint16_t background = 0x001F;
    // Drawn in blend mode none on black; its lit pixels are the text's shape for every case below.
    DrawDefaultFontText(10, 20, "Blend 42", WHITE16, 0);
    const std::vector<uint16_t> shape = Screen();
    ASSERT_GT(LitCount(shape), 50u);

    struct Case {
        const char *name;
        int param;
        int bright;
        bool throughWorkImage;
    };
    const Case cases[] = {
        {"alpha 128", 128, 255, true},
        {"alpha 255 is direct", 255, 255, false},
        {"alpha 128 with half-grey bright", 128, 128, true},
        {"alpha 64 with half-grey bright", 64, 128, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fill(background);
        // A sentinel in the work image: pixel (0, 0) changing is taken as the sign that the
        // drawing went through it.
        FillMemImgRect(&GraphicsState.fontWorkImage, nullptr, 0x1234);
        SetBrightColor(c.bright, c.bright, c.bright);
        SelectBlendMode(BLEND_ALPHA, c.param);
        ASSERT_EQ(DrawDefaultFontText(10, 20, "Blend 42", WHITE16, 0), 0);
        // The colour is modulated once, by the core, and blended once.
        const uint16_t text = static_cast<uint16_t>(PrepareFontTextColors(WHITE16, 0).pixel);
        // What one blit of that colour over the background gives. Modulating twice, or blending
        // twice, would give a different value.
        const uint16_t blended = BlitOnePixel(text, background);
        // The state is reset before reading so the screen read sees no blend.
        SelectBlendMode(BLEND_NONE, 255);
        SetBrightColor(255, 255, 255);
        const std::vector<uint16_t> got = Screen();
        int wrong = 0;
        // Every pixel must be the blended colour where the shape is lit and the untouched
        // background elsewhere.
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != (shape[i] != 0 ? blended : background);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(GetMemImgPixel(&GraphicsState.fontWorkImage, 0, 0) != 0x1234, c.throughWorkImage);
    }
    // An anti-aliased font blends: in mode 0 straight onto the screen with
    // the alpha work image's result (see the tests below), in mode 1 through
    // the image even at 255.
    SetDefaultFontType(FONT_TYPE_ANTIALIAS);
    // A grey font at 255: mode none must leave the alpha work image's sentinel, and mode alpha
    // must write over it.
    for (const int mode : {BLEND_NONE, BLEND_ALPHA}) {
        SCOPED_TRACE(mode);
        Fill(0);
        // The sentinel is written to the alpha work image, the one grey fonts use.
        FillMemImgRect(&GraphicsState.fontWorkAlphaImage, nullptr, 0x00123456);
        SelectBlendMode(mode, 255);
        ASSERT_EQ(DrawDefaultFontText(10, 20, "Blend 42", WHITE16, 0), 0);
        EXPECT_EQ(GetMemImgPixel(&GraphicsState.fontWorkAlphaImage, 0, 0) != 0x00123456u, mode == BLEND_ALPHA);
        EXPECT_GT(LitCount(Screen()), 50u);
    }
    SelectBlendMode(BLEND_NONE, 255);
}

// ---- Grey text blended straight onto the target ---------------------------------------------------

// The software target and the alpha work image of a screen format, for the
// length of a test: the started screen's own at 16 bits, images of the same
// size at 32.
class ScreenFormatScope {
public:
    // At depth 16 the started screen's own target and work image are used, and nothing is saved
    // back. Other depths get a fresh 32-bit target and a fresh anti-aliased 32-bit work image of
    // the screen's size.
    explicit ScreenFormatScope(int depth)
        : savedBits_(GraphicsState.colorBits), savedTarget_(GraphicsState.softDrawImage),
          savedWork_(GraphicsState.fontWorkAlphaImage)
    {
        if (depth == 16) return;
        GraphicsState.colorBits = depth;
        SetupMemImg(&target_, SCREEN_W, SCREEN_H, -1, 0, MEMIMG_COLOR_32, 0, 0, 0, nullptr);
        // Cleared before setup; the original image is kept in savedWork_ and restored by the
        // destructor.
        GraphicsState.fontWorkAlphaImage = {};
        SetupMemImg(&GraphicsState.fontWorkAlphaImage, SCREEN_W, SCREEN_H, -1, 0, MEMIMG_COLOR_32, 0, 1, 0, nullptr);
        // Text drawing now goes to the scope's own target instead of the screen.
        GraphicsState.softDrawImage = &target_;
        own_ = true;
    }
    ~ScreenFormatScope()
    {
        if (!own_) return;
        // Only images this scope created are released, and the originals are restored after them.
        ReleaseMemImg(&GraphicsState.fontWorkAlphaImage);
        ReleaseMemImg(&target_);
        GraphicsState.fontWorkAlphaImage = savedWork_;
        GraphicsState.softDrawImage = savedTarget_;
        GraphicsState.colorBits = savedBits_;
    }
    // A copy would release the same images twice.
    ScreenFormatScope(const ScreenFormatScope &) = delete;
    ScreenFormatScope &operator=(const ScreenFormatScope &) = delete;

    // Whichever target is current, the scope's own or the started screen's.
    static MEMIMG &Target() { return *GraphicsState.softDrawImage; }
    // Whole pitch rows, padding included.
    static size_t Bytes() { return static_cast<size_t>(Target().store->pitch) * Target().height; }
    static uint8_t *Pixels() { return static_cast<uint8_t *>(Target().pixels); }

private:
    int savedBits_;
    MEMIMG *savedTarget_;
    MEMIMG savedWork_;
    MEMIMG target_ = {};
    bool own_ = false;
};

// Draws with the memory path, then with the work image on the same
// background; true when both targets are equal byte for byte. direct tells
// whether the memory path left the work image alone, that is, blended
// straight onto the target.
bool SameAsWorkImage(uint64_t &rng, int x, int y, const wchar_t *text, uint32_t colour, FontRecord *font,
                     uint32_t edgeColour, int vertical, bool *direct)
{
    uint8_t *pixels = ScreenFormatScope::Pixels();
    const size_t bytes = ScreenFormatScope::Bytes();
    // A random background shows every blend difference, whatever the colour.
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(QnTest::SplitMix(rng));
    const std::vector<uint8_t> background(pixels, pixels + bytes);
    MEMIMG *work = &GraphicsState.fontWorkAlphaImage;
    const uint32_t sentinel = 0xA5A5A5A5;
    FillMemImgRect(work, nullptr, sentinel);
    // The sentinel is checked right after this call: if it is untouched, the memory path blended
    // straight onto the target.
    EXPECT_EQ(DrawFontTextMemoryPath(x, y, text, colour, font, edgeColour, vertical), 0);
    *direct = GetMemImgPixel(work, 0, 0) == sentinel;
    const std::vector<uint8_t> got(pixels, pixels + bytes);
    // The second path draws on the identical background, so the two results can be compared byte
    // for byte.
    std::copy(background.begin(), background.end(), pixels);
    EXPECT_EQ(DrawFontTextThroughWorkImage(x, y, text, colour, font, edgeColour, vertical), 0);
    // Compares what the memory path left (got) with what the work-image path left in the target.
    const size_t first = static_cast<size_t>(std::mismatch(got.begin(), got.end(), pixels).first - got.begin());
    if (first == bytes) return true;
    // The pitch turns the byte index into a row and byte for the message.
    const size_t pitch = static_cast<size_t>(ScreenFormatScope::Target().store->pitch);
    ADD_FAILURE() << "row " << first / pitch << " byte " << first % pitch << " is " << int(got[first]) << ", not "
                  << int(pixels[first]) << "; direct " << *direct << ", text at " << x << ", " << y << " vertical "
                  << vertical;
    return false;
}

// Random texts of a synthetic grey font (random cache bytes: every level,
// every body and edge pair) at random places, draw areas, colours and bright
// colours, both orientations, at both screen formats: the direct blend
// equals the work image's blit everywhere, and glyphs that share pixels (the
// offsets and spacing make some) fall back to the work image.
TEST_F(TextScreen, GreyTextBlendedDirectlyEqualsTheWorkImagePath)
{
    uint64_t rng = 0x6e3e0050;
    // Four glyphs twice over and one newline, so about one unit in nine starts a new line.
    const wchar_t alphabet[] = {L'a', L'b', L'c', L'd', L'a', L'b', L'c', L'd', L'\n'};
    for (int depth : {16, 32})
        for (int type : {FONT_TYPE_ANTIALIAS, FONT_TYPE_ANTIALIAS_EDGE}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " type " + std::to_string(type));
            const ScreenFormatScope scope(depth);
            SyntheticFont synthetic(type, rng);
            FontRecord &f = *synthetic.font;
            // Entering the synthetic glyphs in the code table lets lookup find them with no real
            // font behind them.
            for (int n = 0; n < CELLS; ++n) {
                FontGlyphEntry &g = f.glyphs[n];
                g.code = static_cast<uint32_t>(L'a' + n);
                // The advance is xOffset + width - 2..+1, never below 0. It can be shorter than
                // the glyph, so neighbours overlap and the drawing must fall back.
                g.advance = static_cast<int16_t>(std::max(0, g.xOffset + g.width + static_cast<int>(QnTest::SplitMix(rng) % 4) - 2));
                f.codeTable[g.code] = {1, &g};
            }
            int direct = 0, fellBack = 0;
            for (int round = 0; round < 300; ++round) {
                std::wstring text;
                // 1 to 14 units per text.
                for (size_t n = 1 + QnTest::SplitMix(rng) % 14; n > 0; --n)
                    text += alphabet[QnTest::SplitMix(rng) % (sizeof alphabet / sizeof alphabet[0])];
                f.italic = static_cast<uint8_t>(QnTest::SplitMix(rng) % 4 == 0);
                f.leadingExtra = static_cast<uint16_t>(QnTest::SplitMix(rng) % 5);
                // Spacing of -1 pulls glyphs together; up to 2 pushes them apart.
                f.charSpacing = static_cast<int>(QnTest::SplitMix(rng) % 4) - 1;
                // From -30 to span + 29, so text and areas cross every edge of the screen.
                const auto around = [&](int span) { return static_cast<int>(QnTest::SplitMix(rng) % (span + 60)) - 30; };
                RECT area = {around(SCREEN_W), around(SCREEN_H), 0, 0};
                // Areas are 0..359 wide and 0..279 tall, so some are empty and some reach past the
                // screen.
                area.right = area.left + static_cast<int>(QnTest::SplitMix(rng) % (SCREEN_W + 40));
                area.bottom = area.top + static_cast<int>(QnTest::SplitMix(rng) % (SCREEN_H + 40));
                SetFontTextDrawArea(area);
                // Half the time the bright colour is full white, otherwise a random grey. Green
                // gets 255 - grey / 2, so the channels differ.
                const int grey = QnTest::SplitMix(rng) % 2 ? 255 : static_cast<int>(QnTest::SplitMix(rng) % 256);
                SetBrightColor(grey, 255 - grey / 2, grey);
                const uint32_t colour = static_cast<uint32_t>(QnTest::SplitMix(rng));
                const uint32_t edge = static_cast<uint32_t>(QnTest::SplitMix(rng));
                const int vertical = static_cast<int>(QnTest::SplitMix(rng) % 2);
                bool wasDirect = false;
                ASSERT_TRUE(SameAsWorkImage(rng, around(SCREEN_W), around(SCREEN_H), text.c_str(), colour, &f, edge,
                                            vertical, &wasDirect))
                    << "round " << round << " text length " << text.size();
                (wasDirect ? direct : fellBack) += 1;
            }
            // Both paths must come up often enough for the equality to cover each one.
            EXPECT_GT(direct, 100);
            EXPECT_GT(fellBack, 4);
        }
    // The bright colour and clip were changed on every round.
    SetBrightColor(255, 255, 255);
    ResetDrawClipRect();
}

// Real grey fonts, plain and edged, take the direct blend for the game's
// kind of line and give the work image's pixels, clipped or not.
TEST_F(TextScreen, RealGreyFontsBlendDirectlyWithTheWorkImagesPixels)
{
    const int fonts[] = {CreateFontToHandleW(L"IPAGothic", 16, 6, FONT_TYPE_ANTIALIAS, 1),
                         CreateFontToHandleW(L"DejaVu Sans Mono", 13, -1, FONT_TYPE_ANTIALIAS_EDGE, -1)};
    uint64_t rng = 0x6e3e0051;
    // At depth 16 the real screen's own target and work image are used.
    const ScreenFormatScope scope(16);
    for (const int handle : fonts) {
        FontRecord *font = LookupFontRecord(handle);
        ASSERT_NE(font, nullptr);
        struct Case {
            int x, y;
            RECT area;
            int vertical;
        };
        // The cases are a line at the top left, a line partly off the top and left, a line near
        // the bottom inside a smaller area, vertical text at the right edge, and an area only six
        // rows tall that cuts the line.
        const Case cases[] = {
            {2, 16, {0, 0, SCREEN_W, SCREEN_H}, 0},
            {-7, -5, {0, 0, SCREEN_W, SCREEN_H}, 0},
            {150, 230, {10, 10, 300, 236}, 0},
            {300, 3, {0, 0, SCREEN_W, SCREEN_H}, 1},
            {40, 100, {45, 104, 200, 110}, 0},
        };
        int direct = 0;
        for (const Case &c : cases) {
            SetFontTextDrawArea(c.area);
            bool wasDirect = false;
            // The same mixed ASCII and Japanese line for each font and case, with an edge colour
            // of pure blue.
            EXPECT_TRUE(SameAsWorkImage(rng, c.x, c.y, L"HP 100/100 \u30B9\u30B3\u30A2 012345 \u6B8B\u308A3", 0xFFFF,
                                        font, 0x001F, c.vertical, &wasDirect));
            direct += wasDirect;
        }
        // At least three of the five cases must take the direct blend.
        EXPECT_GE(direct, 3) << handle;
        DeleteFontHandle(handle);
    }
    ResetDrawClipRect();
}

TEST_F(TextScreen, WorkImageKeyMovesPastBothColours)
{
    SelectBlendMode(BLEND_ALPHA, 200);
    // Starting with the key equal to the text colour forces the drawing to pick a new one.
    GraphicsState.fontWorkImage.store->transparentColor = WHITE16;
    ASSERT_EQ(DrawDefaultFontText(10, 20, "Key", WHITE16, 0), 0);
    EXPECT_EQ(GraphicsState.fontWorkImage.store->transparentColor, 1u);   // past 0xFFFF and the edge colour 0
    EXPECT_GT(LitCount(Screen()), 20u);
}

TEST_F(TextScreen, VerticalTextThroughTheWorkImageKeepsEveryColumn)
{
    DrawDefaultFontTextVertical(200, 20, "AB\nCD", WHITE16, 0);
    const std::vector<uint16_t> direct = Screen();
    ASSERT_GT(LitCount(direct), 50u);
    Fill(0);
    // Alpha 254 goes through the work image; 255 would draw directly, as the blend test shows.
    SelectBlendMode(BLEND_ALPHA, 254);
    DrawDefaultFontTextVertical(200, 20, "AB\nCD", WHITE16, 0);
    SelectBlendMode(BLEND_NONE, 255);
    const std::vector<uint16_t> blended = Screen();
    // Lit at the same places as the direct drawing; the second column lies
    // left of the first.
    size_t same = 0;
    // Each pixel must be lit or unlit in both drawings alike.
    for (size_t i = 0; i < direct.size(); ++i) same += (direct[i] != 0) == (blended[i] != 0);
    EXPECT_EQ(same, direct.size());
    int leftOfPen = 0;
    // Columns left of the pen x 200 hold the second vertical line.
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < 200; ++x) leftOfPen += direct[static_cast<size_t>(y) * SCREEN_W + x] != 0;
    EXPECT_GT(leftOfPen, 20);
}

TEST_F(TextScreen, TextRendersIntoTheWorkImageForTheTransformingPaths)
{
    FontRecord *font = LookupFontRecord(FONT_DEFAULT_HANDLE);
    ASSERT_NE(font, nullptr);
    // A clip from (5, 6), so both the direct drawing and the work image see it.
    SetDrawClipRect(5, 6, 300, 200);
    // A half-grey bright colour, so the saved and working bright values differ.
    SetBrightColor(128, 128, 128);
    DrawDefaultFontText(0, 0, "AB", WHITE16, 0);   // the direct drawing, for the shape
    const std::vector<uint16_t> direct = Screen();
    MEMIMG *image = nullptr;
    int size[2] = {};
    RECT textRect = {}, savedArea = {};
    uint32_t savedBright = 0;
    // Renders into the work image and reports the image, the text's size and rectangle, and the
    // draw area and bright colour it replaced.
    ASSERT_EQ(RenderFontTextToWorkImage(font, L"AB", WHITE16, 0, 0, &image, size, &textRect, &savedArea, &savedBright), 0);
    EXPECT_EQ(image, &GraphicsState.fontWorkImage);
    EXPECT_EQ(size[0], 2 * AdvanceOf(font, L'A'));
    EXPECT_EQ(size[1], font->height);
    EXPECT_EQ(textRect.right, size[0]);
    EXPECT_EQ(textRect.bottom, size[1]);
    // The saved area is the clip set above.
    EXPECT_EQ(savedArea.left, 5);
    EXPECT_EQ(savedArea.bottom, 200);
    EXPECT_EQ(savedBright, 0x808080u);
    // The bright colour is white while the text is in the work image, so a later blit does not
    // modulate a colour that the core has already modulated.
    EXPECT_EQ(MemImgDrawState.brightColor & 0xFFFFFF, 0xFFFFFFu);
    // The same pixels as direct drawing at (0, 0), in the once-modulated
    // colour, on the transparent colour.
    const uint32_t key = image->store->transparentColor;
    const uint32_t text = PrepareFontTextColors(WHITE16, 0).pixel;
    int wrong = 0;
    // Starts at the clip's corner, because the direct drawing left nothing above or left of it.
    for (int y = 6; y < textRect.bottom; ++y)
        for (int x = 5; x < textRect.right; ++x) {
            const uint32_t want = direct[static_cast<size_t>(y) * SCREEN_W + x] != 0 ? text : key;
            wrong += GetMemImgPixel(image, x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    // Puts back the state the call left for its caller.
    SetDrawClipRect(savedArea.left, savedArea.top, savedArea.right, savedArea.bottom);
    SetMemImgDrawBright(savedBright);
}

TEST_F(TextScreen, FormattedMembersDrawEdgesAsTheirRowSays)
{
    // An edged plain font, so edge pixels appear next to the text.
    SetDefaultFontType(FONT_TYPE_PLAIN_EDGE);
    // A mid-grey background, so black edge pixels can be told from it.
    const uint16_t grey = 0x8410;
    struct Case {
        const char *name;
        bool vertical;
        bool blackEdge;
    };
    for (const Case &c : {Case{"horizontal: edge in 0", false, true}, Case{"vertical: edge in the text colour", true, false}}) {
        SCOPED_TRACE(c.name);
        Fill(grey);
        // Both calls format 42 followed by "x".
        const int result = c.vertical ? DrawDefaultFontTextVerticalFormat(150, 20, WHITE16, "%d%s", 42, "x")
                                      : DrawDefaultFontTextFormat(10, 20, WHITE16, "%d%s", 42, "x");
        EXPECT_EQ(result, 0);
        const std::vector<uint16_t> got = Screen();
        // The text colour must appear on more than 20 pixels.
        EXPECT_GT(std::count(got.begin(), got.end(), WHITE16), 20);
        // Black shows only when the edge is drawn in 0.
        EXPECT_EQ(std::count(got.begin(), got.end(), 0) > 20, c.blackEdge);
    }
    // The UTF-16 and float members format the same text.
    Fill(0);
    DrawDefaultFontTextFormat(10, 20, WHITE16, "%d%s", 42, "x");
    const std::vector<uint16_t> narrow = Screen();
    Fill(0);
    // Fractional coordinates 10.9 and 20.9 must land on the same pixels as the integer call at 10
    // and 20.
    DrawDefaultFontTextFormatFW(10.9f, 20.9f, WHITE16, L"%d%s", 42, L"x");
    EXPECT_EQ(Screen(), narrow);
}

TEST_F(TextScreen, NothingToDrawAndBadHandles)
{
    // Empty and null strings both return 0 and draw nothing.
    EXPECT_EQ(DrawDefaultFontText(10, 20, "", WHITE16), 0);
    EXPECT_EQ(DrawDefaultFontText(10, 20, nullptr, WHITE16), 0);
    EXPECT_EQ(DrawDefaultFontTextW(10, 20, nullptr, WHITE16), 0);
    // A zero-width area (left equals right): drawing into it succeeds and lights nothing.
    SetDrawClipRect(10, 10, 10, 50);
    EXPECT_EQ(DrawDefaultFontText(10, 20, "A", WHITE16), 0);
    ResetDrawClipRect();
    EXPECT_EQ(LitCount(Screen()), 0u);

    QnTest::LogCapture log;
    // A bad handle gives -1 and one log entry per call, from both the integer and float functions.
    EXPECT_EQ(DrawFontTextW(10, 20, L"A", WHITE16, 12345), -1);
    EXPECT_EQ(DrawFontTextFW(10.0f, 20.0f, L"A", WHITE16, 12345), -1);
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The first entry must contain this message text.
    EXPECT_NE(entries[0].find(L"\u30D5\u30A9\u30F3\u30C8\u30CF\u30F3\u30C9\u30EB\u5024\u304C\u7570\u5E38\u3067\u3059"),
              std::wstring::npos);
    log.clear();
    // The narrow and formatted functions also return -1 for a bad handle, but add nothing to the
    // log.
    EXPECT_EQ(DrawFontText(10, 20, "A", WHITE16, 12345), -1);
    EXPECT_EQ(DrawFontTextVerticalFormat(10, 20, WHITE16, 12345, "%d", 1), -1);
    EXPECT_TRUE(log.entries().empty());
}

// The width of the longest line, as the core lays it out; the length counts
// units, and anything outside 0 .. the text's length takes all of it.
TEST_F(TextScreen, MeasuringWidthTakesTheLengthInUnitsAndTheLongestLine)
{
    // Widths of "abc" and "ab" are the baselines for the table below.
    const int abc = MeasureFontTextWidthW(L"abc", -1, FONT_DEFAULT_HANDLE);
    const int ab = MeasureFontTextWidthW(L"ab", -1, FONT_DEFAULT_HANDLE);
    ASSERT_GT(ab, 0);
    ASSERT_GT(abc, ab);
    int size[2] = {};
    // The measuring function must agree with the core's own width.
    EXPECT_EQ(abc, Measure(LookupFontRecord(FONT_DEFAULT_HANDLE), L"abc", 0, size));
    struct Case {
        const wchar_t *text;
        int length;
        int width;
    };
    // Length 5 of "abc\nab" covers "abc\na", whose widest line is still abc; length 0 measures
    // nothing.
    const Case cases[] = {
        {L"abc", 99, abc}, {L"abc", 3, abc}, {L"abc", 2, ab}, {L"abc", 0, 0},
        {L"ab\nabc", -1, abc}, {L"abc\nab", 5, abc}, {L"", -1, 0}, {nullptr, -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeasureFontTextWidthW(c.text, c.length, FONT_DEFAULT_HANDLE), c.width)
            << testing::PrintToString(std::wstring(c.text != nullptr ? c.text : L"(null)")) << " length " << c.length;
    // The extra argument of 1 must still give a positive width.
    EXPECT_GT(MeasureFontTextWidthW(L"abc", -1, FONT_DEFAULT_HANDLE, 1), 0);

    QnTest::LogCapture log;
    // A bad handle gives -1 for any text, null included.
    EXPECT_EQ(MeasureFontTextWidthW(L"abc", -1, 12345), -1);
    EXPECT_EQ(MeasureFontTextWidthW(nullptr, -1, 12345), -1);
    EXPECT_TRUE(log.entries().empty()) << "measuring logs no bad handle";
}

// Random UTF-16 at random places, in both directions, through the direct
// path and both work images, inside a guard frame: nothing outside the draw
// area changes and nothing crashes.
TEST_F(TextScreen, RandomTextsStayInsideTheDrawArea)
{
    // The default font's handle, read from its record.
    const int plain = LookupFontRecord(FONT_DEFAULT_HANDLE)->header.handle;
    const int smooth = CreateFontToHandleW(L"DejaVu Sans Mono", 12, -1, FONT_TYPE_ANTIALIAS_EDGE, -1);
    const int edged = CreateFontToHandleW(L"IPAGothic", 14, -1, FONT_TYPE_PLAIN_EDGE, 1);
    ASSERT_GT(smooth, 0);
    ASSERT_GT(edged, 0);
    const int fonts[] = {plain, smooth, edged};
    // A small alphabet keeps the glyph fetches few; the bad units are there.
    const wchar_t alphabet[] = {L'A', L'g', L'W', L'1', L' ', L'\n', L'\n', 0x3000, 0x30B9, 0x6B8B,
                                0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF, 0xFFFE, 0x00E9, L'~'};
    // The area is inset from every screen edge, so there is a frame of guard pixels on all four
    // sides.
    const RECT area = {16, 12, 300, 226};
    // A mid-grey background, so drawing that changes a pixel in any way is visible.
    Fill(0x7777);
    const std::vector<uint16_t> before = Screen();
    uint64_t rng = 0x7e77;
    const int rounds = 10000;
    for (int round = 0; round < rounds; ++round) {
        // Texts of 1 to 3000 units.
        const size_t length = 1 + QnTest::SplitMix(rng) % 3000;
        std::wstring text;
        while (text.size() < length) {
            const wchar_t unit = alphabet[QnTest::SplitMix(rng) % (sizeof alphabet / sizeof alphabet[0])];
            // Newlines come in runs of 1 to 8, so lines stack far down or, in vertical text, far
            // left.
            const size_t run = unit == L'\n' ? 1 + QnTest::SplitMix(rng) % 8 : 1;
            text.append(std::min(run, length - text.size()), unit);
        }
        // Two rounds in three place the text within 100 pixels of the screen; the rest use any
        // 32-bit int coordinate.
        const bool nearby = QnTest::SplitMix(rng) % 3 != 0;
        const auto coordinate = [&](int span) {
            return nearby ? static_cast<int>(QnTest::SplitMix(rng) % (span + 200)) - 100
                        : static_cast<int>(static_cast<uint32_t>(QnTest::SplitMix(rng)));
        };
        const int x = coordinate(SCREEN_W), y = coordinate(SCREEN_H);
        // Mode none, alpha at 255 and alpha at 128 spread the rounds over the direct path and both
        // work images.
        const int modes[][2] = {{BLEND_NONE, 255}, {BLEND_ALPHA, 255}, {BLEND_ALPHA, 128}};
        const int *mode = modes[QnTest::SplitMix(rng) % 3];
        SelectBlendMode(mode[0], mode[1]);
        // The clip is set again each round, in case a drawing call changed it.
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
        const int font = fonts[QnTest::SplitMix(rng) % 3];
        const int vertical = static_cast<int>(QnTest::SplitMix(rng) % 2);
        // The integer and float functions are chosen at random, with the same colours and
        // orientation.
        const int result = QnTest::SplitMix(rng) % 2 ? DrawFontTextW(x, y, text.c_str(), 0xFFFF, font, 0xF800, vertical)
                                                     : DrawFontTextFW(static_cast<float>(x), static_cast<float>(y),
                                                                      text.c_str(), 0xFFFF, font, 0xF800, vertical);
        ASSERT_EQ(result, 0) << "round " << round;
        // The text-drawing flag must be clear after every call, not only at the end.
        ASSERT_EQ(GraphicsState.textDrawing, 0);
    }
    SelectBlendMode(BLEND_NONE, 255);
    ResetDrawClipRect();
    const std::vector<uint16_t> after = Screen();
    int outsideChanged = 0;
    // Only pixels outside the area are compared; those inside are meant to change.
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            const size_t i = static_cast<size_t>(y) * SCREEN_W + x;
            if (!inside) outsideChanged += after[i] != before[i];
        }
    EXPECT_EQ(outsideChanged, 0);
    // More than 1000 pixels inside must have changed, so the run is not passing by drawing
    // nothing.
    EXPECT_GT(LitCount(after, 0x7777), 1000u);
    DeleteFontHandle(smooth);
    DeleteFontHandle(edged);
}

// Last in the program: output written after the screenshot program has run
// does not always reach the test log.
TEST_F(TextScreen, ScreenshotOfTheWindowShowsTheText)
{
    // The default font's text at (10, 20), as in the GDI comparison above.
    ASSERT_EQ(DrawDefaultFontText(10, 20, "Hello, World!", WHITE16, 0), 0);
    const FontRecord *font = LookupFontRecord(FONT_DEFAULT_HANDLE);
    ASSERT_NE(font, nullptr);
    const std::vector<uint16_t> expected = GdiText(font->gdi->font, 10, 20 - font->leadingExtra / 2, L"Hello, World!");
    // The presented window must show white exactly where GDI lit a pixel and black elsewhere.
    QnTest::ExpectPresentedScreen(SCREEN_W, SCREEN_H, [&](int x, int y) -> uint32_t {
        return expected[static_cast<size_t>(y) * SCREEN_W + x] != 0 ? 0xFFFFFF : 0;
    });
}

} // namespace
