// Text into in-memory images: the glyph bits of the memory cache placed at
// the pen, the leading shift and the glyph offsets in 8-, 16- and 32-bit
// images, edges, upright vertical text, sizes and results, clips, grey fonts
// blended by coverage, the texture cache refused, the code buffer and the
// narrow conversion, bad images, and random texts inside guard bytes. GDI
// needs no display: the program runs without a window.

#include "QnFontTestSupport.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"

#include "Font/QnFont.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraphTestDevice.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";
// Left and right the margin is GUARD * bpp bytes of each row; above and below it is GUARD whole
// padded rows, so a stray write in any direction lands in guard bytes.
constexpr int GUARD = 8;   // guard pixels around every image
// Every byte outside the image area keeps this value unless something writes there, which is what
// GuardsIntact checks.
constexpr uint8_t GUARD_BYTE = 0xA7;

// An image of the given depth inside a frame of guard bytes: rows longer
// than the image and rows above and below it.
struct GuardedImage {
    // Describes only the inner area: pixels points into bytes and pitch spans the margins, so a
    // write past a row's end hits that row's right guard rather than the next row.
    BASEIMAGE image = {};
    // Owns the whole frame, guards included, so comparing two objects' bytes also compares their
    // guards.
    std::vector<uint8_t> bytes;
    // Bytes per pixel, bits / 8: 1, 2, 3 or 4 for 8, 16, 24 and 32 bits.
    int bpp;
    // bits picks the colour format, and any value other than 8, 16 or 24 gets ARGB 8. fill is
    // stored per pixel through Set, so only its low bpp bytes land.
    GuardedImage(int bits, int width, int height, uint32_t fill)
    {
        bpp = bits / 8;
        if (bits == 8) SetPaletteColorFormat(&image.format);
        else if (bits == 16) SetR5g6b5ColorFormat(&image.format);
        else if (bits == 24) SetRgb8ColorFormat(&image.format);
        else SetArgb8ColorFormat(&image.format);
        image.width = width;
        image.height = height;
        // Example: width 40 at 8 bits gives (40 + 16) * 1 = 56 bytes a row; at 32 bits it is 56 *
        // 4 = 224.
        image.pitch = (width + 2 * GUARD) * bpp;
        // The whole frame, height + 16 rows, starts as guard bytes; the next loop then overwrites
        // only the inner area.
        bytes.assign(static_cast<size_t>(image.pitch) * (height + 2 * GUARD), GUARD_BYTE);
        // Skip GUARD full rows, then GUARD pixels into the row.
        image.pixels = bytes.data() + static_cast<size_t>(image.pitch) * GUARD + GUARD * bpp;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, fill);
    }
    // No bounds check: callers keep x and y inside the image, or use it only for probes they have
    // already clipped.
    uint8_t *At(int x, int y) { return static_cast<uint8_t *>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch + x * bpp; }
    // Copies bpp bytes into the low bytes of a zeroed word, given the little-endian layout Windows
    // uses, so a 16-bit pixel reads back as 0x0000F81F and compares directly against a 16-bit
    // constant.
    uint32_t Get(int x, int y)
    {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), static_cast<size_t>(bpp));
        return v;
    }
    // Writes the value's low bpp bytes: 0xFF102030 set in a 16-bit image stores 0x2030.
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(bpp)); }
    // Walks every byte of the frame and fails at the first byte outside the inner rectangle that
    // no longer holds GUARD_BYTE; bytes inside are not looked at.
    bool GuardsIntact() const
    {
        const uint8_t *base = bytes.data();
        const size_t pitch = static_cast<size_t>(image.pitch);
        for (size_t row = 0; row < static_cast<size_t>(image.height + 2 * GUARD); ++row)
            for (size_t col = 0; col < pitch; ++col) {
                // Inside means rows GUARD to GUARD + height - 1 and byte columns GUARD * bpp up to
                // (GUARD + width) * bpp; for 8 bits and width 40 that is columns 8 to 47 of 56.
                const bool inside = row >= GUARD && row < GUARD + static_cast<size_t>(image.height) &&
                                    col >= static_cast<size_t>(GUARD * bpp) &&
                                    col < static_cast<size_t>((GUARD + image.width) * bpp);
                if (!inside && base[row * pitch + col] != GUARD_BYTE) return false;
            }
        return true;
    }
};

// Adds one memory-cache plain font, DejaVu Sans Mono 16, to the started font system. A new one is
// created for each test, and a positive handle counts as success.
class FontTextImageTest : public QnTest::FontSystemSuite {
protected:
    void SetUp() override
    {
        FontSystemSuite::SetUp();
        plain_ = CreateFontToHandleW(MonoFace, 16, -1, FONT_TYPE_PLAIN, 0);
        ASSERT_GT(plain_, 0);
    }
    int plain_ = -1;
};

// holder, x and y are outputs the helpers discard. Callers dereference the result, so the code
// asked for must be in the font.
const FontGlyphEntry *Glyph(int font, wchar_t code)
{
    FontRecord *holder = nullptr;
    int x = 0, y = 0;
    return FindFontGlyph(LookupFontRecord(font), code, &holder, &x, &y, 0, 0);
}

// The cache byte (or bit, as 0/1) of glyph pixel (i, j).
int CacheValue(int font, const FontGlyphEntry *g, int i, int j)
{
    // Only g->row is used, so a glyph's pixels start at byte 0 of its band of cellSize rows in the
    // memory cache.
    const FontRecord *f = LookupFontRecord(font);
    const uint8_t *row = f->memoryPixels + static_cast<size_t>(g->row * f->cellSize + j) * f->memoryPitch;
    // At 1 bit, eight pixels share a byte, most significant bit first: i = 10 reads byte 1, bit 7
    // - 2 = 5. Otherwise there is one byte per pixel.
    return f->memoryBits == 1 ? (row[i >> 3] >> (7 - (i & 7))) & 1 : row[i];
}

// The plain font's text as its cache bits say it lands: value where a bit
// is set, background elsewhere, horizontal, one line.
void ExpectPlainText(GuardedImage &img, int font, int x, int y, const wchar_t *text, uint32_t value, uint32_t background)
{
    // The expected picture: every pixel background, then overwritten wherever a cache bit is set.
    std::vector<uint32_t> expected(static_cast<size_t>(img.image.width) * img.image.height, background);
    const FontRecord *f = LookupFontRecord(font);
    // The pen moves by advance alone, with no character spacing and no line breaks, so this only
    // fits single-line text.
    int pen = x;
    for (const wchar_t *c = text; *c; ++c) {
        const FontGlyphEntry *g = Glyph(font, *c);
        for (int j = 0; j < g->height; ++j)
            for (int i = 0; i < g->width; ++i) {
                // Each glyph is lifted by half the extra leading, rounded toward zero:
                // leadingExtra 3 moves it up 1 row. Pixels off the image are dropped, as the
                // drawing is expected to clip.
                const int px = pen + g->xOffset + i, py = y - f->leadingExtra / 2 + g->yOffset + j;
                if (CacheValue(font, g, i, j) && px >= 0 && py >= 0 && px < img.image.width && py < img.image.height)
                    expected[static_cast<size_t>(py) * img.image.width + px] = value;
            }
        pen += g->advance;
    }
    int wrong = 0;
    // Counts every mismatch but reports only the first five. wrong++ runs only when a pixel
    // differs.
    for (int py = 0; py < img.image.height; ++py)
        for (int px = 0; px < img.image.width; ++px)
            if (img.Get(px, py) != expected[static_cast<size_t>(py) * img.image.width + px] && wrong++ < 5)
                ADD_FAILURE() << "pixel " << px << ", " << py << ": " << std::hex << img.Get(px, py) << " not "
                              << expected[static_cast<size_t>(py) * img.image.width + px];
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(img.GuardsIntact());
}


// ---- Placement and values ------------------------------------------------------------------------

TEST_F(FontTextImageTest, PlainGlyphBitsLandAtThePenInEveryDepth)
{
    // For one line the result and size[0] should both be the sum of the two advances.
    const int a = Glyph(plain_, 'A')->advance, b = Glyph(plain_, 'B')->advance;
    struct Case {
        int bits;
        uint32_t colour, expected, background;
    };
    // 8 bits stores the colour as given, 16 bits is expected to keep only the colour's low 16 bits
    // (0xFF10F81F gives 0xF81F), and 32 bits the whole value.
    for (const Case c : {Case{8, 255, 255, 0x55}, Case{16, 0xFF10F81F, 0xF81F, 0x1234},
                         Case{32, 0xFF102030, 0xFF102030, 0x01020304}}) {
        SCOPED_TRACE(c.bits);
        GuardedImage img(c.bits, 40, 30, c.background);
        int size[2] = {-1, -1};
        EXPECT_EQ(DrawFontTextToMemImageW(2, 3, L"AB", c.colour, c.colour, &img.image, nullptr, plain_, 0, size), a + b);
        EXPECT_EQ(size[0], a + b);
        ExpectPlainText(img, plain_, 2, 3, L"AB", c.expected, c.background);
    }
    // The default font is -2, the narrow twin converts.
    GuardedImage viaDefault(8, 40, 30, 0), viaNarrow(8, 40, 30, 0);
    // FontSystemSuite made the default font the same face and size, so the default handle's output
    // is checked against plain_'s cache bits.
    DrawFontTextToMemImageW(2, 3, L"AB", 255, 255, &viaDefault.image, nullptr, FONT_DEFAULT_HANDLE, 0, nullptr);
    EXPECT_EQ(DrawFontTextToMemImage(2, 3, "AB", 255, 255, &viaNarrow.image, nullptr, FONT_DEFAULT_HANDLE, 0, nullptr),
              a + b);
    // Narrow "AB" is converted to the same wide text, so the two frames must match byte for byte,
    // guards included.
    EXPECT_EQ(viaDefault.bytes, viaNarrow.bytes);
    ExpectPlainText(viaDefault, plain_, 2, 3, L"AB", 255, 0);
}

TEST_F(FontTextImageTest, EdgesSurroundTheBodyInTheirOwnValue)
{
    // The same face as plain_ with the edged plain type; the trailing 1 is passed as shown.
    const int edged = CreateFontToHandleW(MonoFace, 16, -1, FONT_TYPE_PLAIN_EDGE, 0, 1);
    ASSERT_GT(edged, 0);
    struct Case {
        int bits;
        uint32_t colour, edge, body, edgeValue;
    };
    // At 32 bits the body keeps its whole colour, while the edge is expected with its top byte
    // cleared: 0xFF405060 becomes 0x00405060. At 16 bits both keep their low halves.
    for (const Case c : {Case{8, 200, 100, 200, 100}, Case{16, 0xABCD1234, 0x9876F00F, 0x1234, 0xF00F},
                         Case{32, 0xFF102030, 0xFF405060, 0xFF102030, 0x00405060}}) {
        SCOPED_TRACE(c.bits);
        GuardedImage img(c.bits, 48, 32, 0);
        ASSERT_GT(DrawFontTextToMemImageW(2, 6, L"AB", c.colour, c.edge, &img.image, nullptr, edged, 0, nullptr), 0);
        int body = 0, edge = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                const uint32_t v = img.Get(x, y);
                // The background is 0, and no case uses 0 as a body or edge value, so any non-zero
                // pixel was written by the call.
                if (v == 0) continue;
                ASSERT_TRUE(v == c.body || v == c.edgeValue) << std::hex << v;
                if (v == c.body) {
                    ++body;
                    continue;
                }
                ++edge;
                // An edge pixel passes if any of its eight neighbours, kept inside the image,
                // holds the body value.
                bool nearBody = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        nearBody |= x + dx >= 0 && y + dy >= 0 && x + dx < 48 && y + dy < 32 && img.Get(x + dx, y + dy) == c.body;
                ASSERT_TRUE(nearBody) << "edge at " << x << ", " << y << " touches no body";
            }
        // Both counts must be well above zero, so each kind was really drawn and not just allowed.
        EXPECT_GT(body, 20);
        EXPECT_GT(edge, 20);
        EXPECT_TRUE(img.GuardsIntact());
    }
}

// The lit box of a region: the glyph pixels of one character.
std::vector<uint32_t> Region(GuardedImage &img, int x, int y, int w, int h)
{
    std::vector<uint32_t> v;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) v.push_back(x + i >= 0 && y + j >= 0 && x + i < img.image.width && y + j < img.image.height ? img.Get(x + i, y + j) : 0);
    return v;
}

TEST_F(FontTextImageTest, VerticalTextStaysUprightInColumnsToTheLeft)
{
    const FontRecord *f = LookupFontRecord(plain_);
    const FontGlyphEntry *a = Glyph(plain_, 'A'), *b = Glyph(plain_, 'B');
    // In vertical text the leading shift moves to x, and a new line steps left by the font's
    // height.
    const int shift = f->leadingExtra / 2, step = f->height;
    // One character: the glyph of horizontal text, the leading shift taken
    // from x instead of y.
    GuardedImage flat(8, 80, 80, 0), turned(8, 80, 80, 0);
    DrawFontTextToMemImageW(40, 10, L"A", 255, 255, &flat.image, nullptr, plain_, 0, nullptr);
    DrawFontTextToMemImageW(40, 10, L"A", 255, 255, &turned.image, nullptr, plain_, 1, nullptr);
    // The upright glyph sits at the same offsets as in flat text; only the half-leading is taken
    // from x instead of y.
    EXPECT_EQ(Region(turned, 40 - shift + a->xOffset, 10 + a->yOffset, a->width, a->height),
              Region(flat, 40 + a->xOffset, 10 - shift + a->yOffset, a->width, a->height));
    // Two lines: B one advance below A, C one line step to the left at the
    // starting y, as the three drawn one by one.
    GuardedImage upright(8, 80, 80, 0), apart(8, 80, 80, 0);
    int size[2] = {};
    // The result is the length of the last line or column, here C alone.
    EXPECT_EQ(DrawFontTextToMemImageW(40, 10, L"AB\nC", 255, 255, &upright.image, nullptr, plain_, 1, size),
              Glyph(plain_, 'C')->advance);
    DrawFontTextToMemImageW(40, 10, L"A", 255, 255, &apart.image, nullptr, plain_, 1, nullptr);
    DrawFontTextToMemImageW(40, 10 + a->advance, L"B", 255, 255, &apart.image, nullptr, plain_, 1, nullptr);
    DrawFontTextToMemImageW(40 - step, 10, L"C", 255, 255, &apart.image, nullptr, plain_, 1, nullptr);
    EXPECT_EQ(upright.bytes, apart.bytes);
    // Drawn one by one, each call draws one character, and the frames must match the
    // three-character call exactly.
    EXPECT_EQ(size[1], a->advance + b->advance) << "the longest column";
}

TEST_F(FontTextImageTest, SizesAndResultsOfLines)
{
    const int w = Glyph(plain_, 'W')->advance;
    GuardedImage img(8, 100, 60, 0);
    int size[2] = {-1, -1};
    EXPECT_EQ(DrawFontTextToMemImageW(0, 10, L"WWWW\nW", 255, 255, &img.image, nullptr, plain_, 0, size), w);
    EXPECT_EQ(size[0], 4 * w);
    EXPECT_GT(size[1], LookupFontRecord(plain_)->height);
    // Both the null pointer and the empty string return 0 and leave size unwritten.
    for (const wchar_t *empty : {static_cast<const wchar_t *>(nullptr), L""}) {
        int untouched[2] = {-7, -7};
        EXPECT_EQ(DrawFontTextToMemImageW(0, 10, empty, 255, 255, &img.image, nullptr, plain_, 0, untouched), 0);
        EXPECT_EQ(untouched[0], -7);
    }
    // Spaces and full-width spaces advance without writing.
    GuardedImage spaced(8, 100, 60, 0), shifted(8, 100, 60, 0);
    // A leading space writes nothing, so " A" drawn at 0 must equal "A" drawn at the space's
    // advance.
    const int space = Glyph(plain_, ' ')->advance;
    DrawFontTextToMemImageW(0, 10, L" A", 255, 255, &spaced.image, nullptr, plain_, 0, nullptr);
    DrawFontTextToMemImageW(space, 10, L"A", 255, 255, &shifted.image, nullptr, plain_, 0, nullptr);
    EXPECT_EQ(spaced.bytes, shifted.bytes);
    // A code no font can supply fails; what came before stays written.
    GuardedImage partial(8, 100, 60, 0);
    int kept[2] = {-7, -7};
    const int noGlyph = CreateFontToHandleW(MonoFace, 16, -1, FONT_TYPE_PLAIN, 0);
    // Clearing cellCount in the record leaves the cache unable to hold any glyph, so "A" cannot be
    // supplied.
    LookupFontRecord(noGlyph)->cellCount = 0;   // its cache takes no glyph
    EXPECT_EQ(DrawFontTextToMemImageW(0, 10, L"A", 255, 255, &partial.image, nullptr, noGlyph, 0, kept), -1);
    // On -1 the size array is left unwritten too.
    EXPECT_EQ(kept[0], -7);
}

TEST_F(FontTextImageTest, ClipsWriteOnlyInsideTheImage)
{
    GuardedImage whole(8, 40, 30, 0), nullClip(8, 40, 30, 0), cut(8, 40, 30, 0), huge(8, 40, 30, 0);
    // Win32 RECT is left, top, right, bottom, and the checks below treat right and bottom as
    // exclusive: part covers x 5 to 11 and y 0 to 11.
    const RECT all = {0, 0, 40, 30}, part = {5, 0, 12, 12}, beyond = {-50, -50, 5000, 5000};
    DrawFontTextToMemImageW(2, 3, L"AB", 255, 255, &whole.image, &all, plain_, 0, nullptr);
    DrawFontTextToMemImageW(2, 3, L"AB", 255, 255, &nullClip.image, nullptr, plain_, 0, nullptr);
    EXPECT_EQ(whole.bytes, nullClip.bytes);
    DrawFontTextToMemImageW(2, 3, L"AB", 255, 255, &cut.image, &part, plain_, 0, nullptr);
    int inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool in = x >= 5 && x < 12 && y < 12;
            // Outside the clip pixels stay 0, and inside they equal the unclipped drawing.
            ASSERT_EQ(cut.Get(x, y), in ? whole.Get(x, y) : 0u) << x << ", " << y;
            inside += in && cut.Get(x, y) != 0;
        }
    EXPECT_GT(inside, 3);
    // Text at the corners, with a clip far larger than the image.
    for (const POINT p : {POINT{-6, -8}, POINT{35, 25}, POINT{-3, 25}}) {
        DrawFontTextToMemImageW(p.x, p.y, L"WMW\nQ", 255, 255, &huge.image, &beyond, plain_, 0, nullptr);
        DrawFontTextToMemImageW(p.x, p.y, L"WMW\nQ", 255, 255, &huge.image, &beyond, plain_, 1, nullptr);
    }
    EXPECT_TRUE(huge.GuardsIntact());
}

// ---- Grey fonts ---------------------------------------------------------------------------------------

TEST_F(FontTextImageTest, GreyFontsBlendIntoDeepImagesAndSkipEightBits)
{
    const int grey = CreateFontToHandleW(MonoFace, 16, -1, FONT_TYPE_ANTIALIAS, 0);
    ASSERT_GT(grey, 0);
    GuardedImage eight(8, 40, 30, 0x33);
    int size[2] = {};
    // An 8-bit image gets no grey pixels, yet the result and size[0] still report the measured
    // width.
    EXPECT_EQ(DrawFontTextToMemImageW(2, 3, L"AB", 255, 255, &eight.image, nullptr, grey, 0, size),
              MeasureFontTextWidthW(L"AB", -1, grey));
    EXPECT_EQ(size[0], MeasureFontTextWidthW(L"AB", -1, grey));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(eight.Get(x, y), 0x33u);

    const uint32_t background = 0xFF204060, colour = 0xFFE0C0A0;
    GuardedImage deep(32, 40, 30, background);
    // Edge colour 0 is passed; this type has no edge.
    DrawFontTextToMemImageW(2, 3, L"A", colour, 0, &deep.image, nullptr, grey, 0, nullptr);
    const FontRecord *f = LookupFontRecord(grey);
    const FontGlyphEntry *a = Glyph(grey, 'A');
    int full = 0, partial = 0;
    for (int j = 0; j < a->height; ++j)
        for (int i = 0; i < a->width; ++i) {
            // Cache values for this font run up to 15; 0 leaves the background exactly.
            const int s = CacheValue(grey, a, i, j);
            const uint32_t got = deep.Get(2 + a->xOffset + i, 3 - f->leadingExtra / 2 + a->yOffset + j);
            if (s == 0) {
                ASSERT_EQ(got, background);
                continue;
            }
            // Coverage (s + 1) * 16 out of 256 per channel. Example, s = 7 on the channel at bit
            // 16: 0x20 + (0xE0 - 0x20) * 128 / 256 = 0x80, with 1 of slack. s = 15 gives 256, the
            // colour itself.
            const int coverage = (s + 1) * 16;
            for (int shiftBits = 0; shiftBits < 32; shiftBits += 8) {
                const int t = background >> shiftBits & 0xFF, c = colour >> shiftBits & 0xFF;
                ASSERT_NEAR(static_cast<int>(got >> shiftBits & 0xFF), t + (c - t) * coverage / 256, 1) << i << ", " << j;
            }
            // Both alpha bytes are 0xFF, so full coverage must reproduce colour exactly.
            full += s == 15 && got == colour;
            partial += s == 7;
        }
    EXPECT_GT(full, 5) << "full coverage gives the colour";
    EXPECT_GT(partial + full, 5);
    EXPECT_TRUE(deep.GuardsIntact());
}

// ---- Refusals, buffers and bad input --------------------------------------------------------------------

TEST_F(FontTextImageTest, RefusesWhatItCannotWrite)
{
    GuardedImage img(8, 20, 20, 0x11);
    const std::vector<uint8_t> before = img.bytes;
    // Each refusal returns -1 and writes nothing: an unknown handle, no image, no pixels, zero
    // width, negative height, and a pitch of 19 bytes below the 20 one row needs.
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &img.image, nullptr, 12345, 0, nullptr), -1);
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, nullptr, nullptr, plain_, 0, nullptr), -1);
    BASEIMAGE bad = img.image;
    bad.pixels = nullptr;
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &bad, nullptr, plain_, 0, nullptr), -1);
    bad = img.image;
    bad.width = 0;
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &bad, nullptr, plain_, 0, nullptr), -1);
    bad = img.image;
    bad.height = -3;
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &bad, nullptr, plain_, 0, nullptr), -1);
    bad = img.image;
    bad.pitch = 19;
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &bad, nullptr, plain_, 0, nullptr), -1);
    EXPECT_EQ(img.bytes, before);
    // 24 bits: laid out, nothing written.
    GuardedImage rgb(24, 20, 20, 0x11);
    const std::vector<uint8_t> rgbBefore = rgb.bytes;
    // At 24 bits the text is still laid out, giving a positive result, but no pixel is written.
    EXPECT_GT(DrawFontTextToMemImageW(0, 10, L"A", 0xFFFFFF, 0, &rgb.image, nullptr, plain_, 0, nullptr), 0);
    EXPECT_EQ(rgb.bytes, rgbBefore);
    // A texture cache has no pixels to copy.
    QnTest::PretendGraphDevice device;
    const int texture = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    ASSERT_EQ(LookupFontRecord(texture)->textureCache, 1);
    EXPECT_EQ(DrawFontTextToMemImageW(0, 0, L"A", 255, 255, &img.image, nullptr, texture, 0, nullptr), -1);
    EXPECT_EQ(img.bytes, before);
    // Deleted here so the texture font is gone before the device's destructor runs at the end of
    // the scope.
    DeleteFontHandle(texture);
}

TEST_F(FontTextImageTest, LongTextsAllocateOnlyPastTheFixedBuffers)
{
    // Wide texts are watched for allocations of 4 bytes per code unit from sources named FontText:
    // 1023 units allocate none of that size, 1024 allocate exactly one.
    const std::wstring w1023(1023, L'A'), w1024(1024, L'A');
    GuardedImage a(8, 30, 20, 0), b(8, 30, 20, 0);
    DrawFontTextToMemImageW(0, 10, L"A", 255, 255, &a.image, nullptr, plain_, 0, nullptr);   // cached first
    EXPECT_EQ(QnTest::AllocationsOfSize(1023 * 4, L"FontText", [&] {
                  DrawFontTextToMemImageW(0, 10, w1023.c_str(), 255, 255, &a.image, nullptr, plain_, 0, nullptr);
              }),
              0);
    EXPECT_EQ(QnTest::AllocationsOfSize(1024 * 4, L"FontText", [&] {
                  DrawFontTextToMemImageW(0, 10, w1024.c_str(), 255, 255, &b.image, nullptr, plain_, 0, nullptr);
              }),
              1);
    // Both images are only 30 wide, so each shows the same few A's whichever buffer path was
    // taken.
    EXPECT_EQ(a.bytes, b.bytes);
    // For narrow text the watched size is 2 bytes per character plus 32: 504 characters need no
    // allocation of that size, 505 need one.
    const std::string n504(504, 'A'), n505(505, 'A');
    GuardedImage c(8, 30, 20, 0), d(8, 30, 20, 0);
    EXPECT_EQ(QnTest::AllocationsOfSize(504 * 2 + 32, L"FontText", [&] {
                  DrawFontTextToMemImage(0, 10, n504.c_str(), 255, 255, &c.image, nullptr, plain_, 0, nullptr);
              }),
              0);
    EXPECT_EQ(QnTest::AllocationsOfSize(505 * 2 + 32, L"FontText", [&] {
                  DrawFontTextToMemImage(0, 10, n505.c_str(), 255, 255, &d.image, nullptr, plain_, 0, nullptr);
              }),
              1);
    EXPECT_EQ(c.bytes, d.bytes);
}

TEST_F(FontTextImageTest, RandomTextsStayInsideTheirImages)
{
    const int edged = CreateFontToHandleW(MonoFace, 12, -1, FONT_TYPE_PLAIN_EDGE, 0, 1);
    const int grey = CreateFontToHandleW(L"IPAGothic", 14, -1, FONT_TYPE_ANTIALIAS_EDGE, FONT_CHARSET_SHIFTJIS, 1);
    ASSERT_GT(edged, 0);
    ASSERT_GT(grey, 0);
    // grey is added as a substitute for plain_, so Japanese and other codes plain_ lacks can be
    // drawn; 1 and -2 are passed as shown.
    ASSERT_EQ(AddSubstitutionFont(plain_, grey, 1, -2), 0);
    const int fonts[] = {plain_, edged, grey};
    // A fixed seed makes every round repeat exactly, so a failing round number can be replayed.
    uint64_t seed = 0x7E47;
    std::wstring text;
    for (int round = 0; round < 10000; ++round) {
        const uint64_t r = QnTest::SplitMix(seed);
        const int bits = (r % 3 == 0) ? 8 : (r % 3 == 1) ? 16 : 32;
        GuardedImage img(bits, 1 + static_cast<int>(QnTest::SplitMix(seed) % 40), 1 + static_cast<int>(QnTest::SplitMix(seed) % 30), 0);
        // About one round in 64 gets up to 2999 code units, enough to pass the fixed buffers; the
        // rest get up to 23.
        const size_t units = r % 64 == 0 ? QnTest::SplitMix(seed) % 3000 : QnTest::SplitMix(seed) % 24;
        text.clear();
        for (size_t i = 0; i < units; ++i) {
            const uint64_t k = QnTest::SplitMix(seed);
            // Per unit: one in seven a line break, one in seven a lone surrogate from D800 to
            // DFFF, one in seven a code from 0x3000 to 0x30FF, the rest printable ASCII 0x20 to
            // 0x7E.
            switch (k % 7) {
            case 0: text += L'\n'; break;
            case 1: text += static_cast<wchar_t>(0xD800 + k % 0x800); break;
            case 2: text += static_cast<wchar_t>(0x3000 + (k >> 8) % 0x100); break;
            default: text += static_cast<wchar_t>(0x20 + (k >> 8) % 0x5F); break;
            }
        }
        const auto coordinate = [&](int side) {
            const uint64_t k = QnTest::SplitMix(seed);
            // One draw in five is any 32-bit int from -2147483648 to 2147483647; otherwise the
            // value runs from -20 to side + 19, just around the image.
            return k % 5 == 0 ? static_cast<int>(static_cast<int64_t>(k >> 8) % 4294967296LL - 2147483648LL)
                              : static_cast<int>(k % static_cast<uint64_t>(side + 40)) - 20;
        };
        // Each side is drawn on its own, so the clip may be inverted or empty.
        const RECT clip = {coordinate(40), coordinate(30), coordinate(40), coordinate(30)};
        const bool withClip = (r >> 8) % 2 != 0;
        int size[2];
        // Bits 9 and 10 of r pick the font, bit 11 the direction, and the low and high halves of r
        // give the colour and edge colour.
        DrawFontTextToMemImageW(coordinate(40), coordinate(30), text.c_str(), static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32),
                                &img.image, withClip ? &clip : nullptr, fonts[(r >> 9) % 3], static_cast<int>((r >> 11) & 1), size);
        ASSERT_TRUE(img.GuardsIntact()) << "round " << round;
    }
}

} // namespace

// ---- Text into base images ---------------------------------------------------------------------------

namespace {

// The cache pixel of glyph pixel (i, j) as r, g, b, a; the edge half with
// edge set.
void CachePixel(int font, const FontGlyphEntry *g, int i, int j, bool edge, int rgba[4])
{
    FontRecord *f = LookupFontRecord(font);
    // Each glyph sits in a cell of cellSize pixels, one pixel in from the cell's corner; the edge
    // half of the cache image is its right half, width / 2 further along.
    const int x = g->column * f->cellSize + 1 + i + (edge ? f->cacheImage.width / 2 : 0);
    GetBaseImagePixelRgba(&f->cacheImage, x, g->row * f->cellSize + 1 + j, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
}

class BaseImageText : public FontTextImageTest {
protected:
    void SetUp() override
    {
        FontTextImageTest::SetUp();
        // The device must exist before font_ is created, so the font gets a texture cache, as the
        // next asserts check.
        device_ = std::make_unique<QnTest::PretendGraphDevice>();
        font_ = CreateFontToHandleW(MonoFace, 16, -1, FONT_TYPE_ANTIALIAS_EDGE, 0, 1);
        ASSERT_GT(font_, 0);
        ASSERT_EQ(LookupFontRecord(font_)->textureCache, 1);
    }
    void TearDown() override
    {
        ShutdownFontSystem();   // the texture fonts go while the device stands
        device_.reset();
        // Started again so the inherited TearDown has a running system to shut down and can check
        // the heaps.
        SetupFontSystem();
        FontTextImageTest::TearDown();
    }
    std::unique_ptr<QnTest::PretendGraphDevice> device_;
    int font_ = -1;
};

TEST_F(BaseImageText, GlyphCellsAreCopiedConvertedToThePen)
{
    const FontRecord *f = LookupFontRecord(font_);
    const FontGlyphEntry *a = Glyph(font_, 'A'), *b = Glyph(font_, 'B');
    GuardedImage argb(32, 48, 32, 0), edge(32, 48, 32, 0), rgb565(16, 48, 32, 0);
    // Success is 0 here, not the text width. The second image receives the edge half of each cell.
    ASSERT_EQ(DrawFontTextToBaseImageW(2, 3, L"AB", &argb.image, &edge.image, font_, 0), 0);
    ASSERT_EQ(DrawFontTextToBaseImageW(2, 3, L"AB", &rgb565.image, nullptr, font_, 0), 0);
    int compared = 0;
    // Unlike the memory-cache text, the pen moves by the advance plus the font's charSpacing.
    for (const auto &[g, pen] : {std::pair{a, 2}, std::pair{b, 2 + a->advance + f->charSpacing}})
        for (int j = 0; j < g->height; ++j)
            for (int i = 0; i < g->width; ++i) {
                const int x = pen + g->xOffset + i, y = 3 - f->leadingExtra / 2 + g->yOffset + j;
                if (x < 0 || y < 0 || x >= 48 || y >= 32) continue;
                int body[4], rim[4], got[4];
                CachePixel(font_, g, i, j, false, body);
                CachePixel(font_, g, i, j, true, rim);
                GetBaseImagePixelRgba(&argb.image, x, y, &got[0], &got[1], &got[2], &got[3]);
                ASSERT_EQ(std::vector<int>(got, got + 4), std::vector<int>(body, body + 4)) << i << ", " << j;
                GetBaseImagePixelRgba(&edge.image, x, y, &got[0], &got[1], &got[2], &got[3]);
                ASSERT_EQ(std::vector<int>(got, got + 4), std::vector<int>(rim, rim + 4)) << i << ", " << j;
                // Body colour packed as 5-6-5: r, g, b = 255, 128, 64 gives 31 << 11 | 32 << 5 | 8
                // = 0xFC08.
                const uint32_t packed = static_cast<uint32_t>(body[0] >> 3 << 11 | body[1] >> 2 << 5 | body[2] >> 3);
                ASSERT_EQ(rgb565.Get(x, y), packed) << i << ", " << j;
                ++compared;
            }
    EXPECT_GT(compared, 100);
    EXPECT_TRUE(argb.GuardsIntact());
    EXPECT_TRUE(edge.GuardsIntact());
    EXPECT_TRUE(rgb565.GuardsIntact());
}

TEST_F(BaseImageText, PenMovesOverCutGlyphsSpacesAndLines)
{
    const FontRecord *f = LookupFontRecord(font_);
    const int advance = Glyph(font_, 'A')->advance, step = f->height;
    const auto drawn = [&](int x, int y, const wchar_t *text, int vertical) {
        GuardedImage img(32, 64, 64, 0);
        EXPECT_EQ(DrawFontTextToBaseImageW(x, y, text, &img.image, nullptr, font_, vertical), 0);
        EXPECT_TRUE(img.GuardsIntact());
        // Returns a copy of the frame's bytes, guards included, so whole frames can be compared.
        return img.bytes;
    };
    const auto together = [&](std::initializer_list<std::tuple<int, int, const wchar_t *>> parts, int vertical) {
        GuardedImage img(32, 64, 64, 0);
        for (const auto &[x, y, text] : parts) DrawFontTextToBaseImageW(x, y, text, &img.image, nullptr, font_, vertical);
        return img.bytes;
    };
    // A glyph cut at the left edge keeps its right part.
    const std::vector<uint8_t> cut = drawn(-5, 20, L"A", 0), whole = drawn(0, 20, L"A", 0);
    GuardedImage probe(32, 64, 64, 0);
    const size_t pitch = static_cast<size_t>(probe.image.pitch);
    // The row stride is the same for every 64-by-64 32-bit frame, so it is read from a blank
    // probe.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x + 5 < 64; ++x)
            ASSERT_EQ(std::memcmp(&cut[(GUARD + y) * pitch + (GUARD + x) * 4], &whole[(GUARD + y) * pitch + (GUARD + x + 5) * 4], 4), 0);
    // A glyph wholly outside is skipped and the pen still moves.
    EXPECT_EQ(drawn(-advance - 20, 20, L"WA", 0), drawn(-advance - 20 + Glyph(font_, 'W')->advance, 20, L"A", 0));
    EXPECT_EQ(drawn(4, 20, L" A", 0), drawn(4 + Glyph(font_, ' ')->advance, 20, L"A", 0));
    // Flat text puts the next line one font height down; vertical text puts it one height to the
    // left, and within a column moves down by A's advance.
    EXPECT_EQ(drawn(4, 10, L"A\nB", 0), together({{4, 10, L"A"}, {4, 10 + step, L"B"}}, 0));
    EXPECT_EQ(drawn(40, 10, L"A\nB", 1), together({{40, 10, L"A"}, {40 - step, 10, L"B"}}, 1));
    EXPECT_EQ(drawn(40, 10, L"AB", 1), together({{40, 10, L"A"}, {40, 10 + advance, L"B"}}, 1));
    // The full-width space of a Japanese face advances alone.
    const int gothic = CreateFontToHandleW(L"IPAGothic", 16, -1, FONT_TYPE_ANTIALIAS, FONT_CHARSET_SHIFTJIS);
    ASSERT_GT(gothic, 0);
    GuardedImage spaced(32, 64, 64, 0), plain(32, 64, 64, 0);
    DrawFontTextToBaseImageW(4, 20, L"\u3000A", &spaced.image, nullptr, gothic, 0);
    DrawFontTextToBaseImageW(4 + Glyph(gothic, 0x3000)->advance, 20, L"A", &plain.image, nullptr, gothic, 0);
    EXPECT_EQ(spaced.bytes, plain.bytes);
    // The frame differs from a blank one, so the space's advance is compared with real drawing
    // present.
    EXPECT_NE(spaced.bytes, GuardedImage(32, 64, 64, 0).bytes);
}

TEST_F(BaseImageText, RefusesMemoryFontsMismatchedAndBadImages)
{
    GuardedImage img(32, 20, 20, 0x11223344), narrower(32, 19, 20, 0);
    const std::vector<uint8_t> before = img.bytes;
    // An edge image narrower than the main one, a memory-cache font, an unknown handle, no pixels,
    // zero width, and a pitch of 79 below the 80 bytes a row needs all return -1 and write
    // nothing.
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &img.image, &narrower.image, font_, 0), -1);
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &img.image, nullptr, plain_, 0), -1) << "a memory cache";
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &img.image, nullptr, 12345, 0), -1);
    BASEIMAGE bad = img.image;
    bad.pixels = nullptr;
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &bad, nullptr, font_, 0), -1);
    bad = img.image;
    bad.width = 0;
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &bad, nullptr, font_, 0), -1);
    bad = img.image;
    bad.pitch = 20 * 4 - 1;
    EXPECT_EQ(DrawFontTextToBaseImageW(0, 10, L"A", &bad, nullptr, font_, 0), -1);
    EXPECT_EQ(img.bytes, before);
    // Extreme and far-off pens still return 0, whether nothing lands or only a part does. Odd x
    // picks vertical: INT_MAX and 19 run vertical, INT_MIN and -100000 flat. Only the guards are
    // checked.
    for (const int x : {INT_MIN, INT_MAX, -100000, 19})
        for (const int y : {INT_MIN, INT_MAX, 5})
            EXPECT_EQ(DrawFontTextToBaseImageW(x, y, L"AB\nW\u3042", &img.image, nullptr, font_, (x & 1)), 0);
    EXPECT_TRUE(img.GuardsIntact());
    // The narrow and default-font members forward.
    GuardedImage narrow(32, 40, 30, 0), wide(32, 40, 30, 0);
    // The default font is given font_'s type before the narrow default-font call and the wide call
    // with the default handle are compared.
    SetDefaultFontType(FONT_TYPE_ANTIALIAS_EDGE);
    EXPECT_EQ(DrawDefaultFontTextToBaseImage(2, 8, "Ab", &narrow.image, nullptr, 0), 0);
    EXPECT_EQ(DrawFontTextToBaseImageW(2, 8, L"Ab", &wide.image, nullptr, FONT_DEFAULT_HANDLE, 0), 0);
    EXPECT_EQ(narrow.bytes, wide.bytes);
    // The frame must differ from a blank one, so a match of two empty results cannot pass.
    EXPECT_NE(narrow.bytes, GuardedImage(32, 40, 30, 0).bytes);
}

} // namespace
