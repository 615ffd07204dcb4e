// Base images, colour formats and pixel access: the fixed formats field by
// field, the generic builder, create/free and the whole-image turns, colour
// packing and half floats, single pixels and palettes, fills with clipping,
// and the questions about formats and images.

#include "Quarn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// Says what each preset leaves in the 256 palette words. Kept means they still hold the 0x5A fill,
// so the setter never touched them. Gray is an i,i,i ramp. Ramp332 spreads the index bits over
// red, green and blue. Cleared sets every word to zero.
enum class PaletteRule { Kept, Gray, Ramp332, Cleared };

// One row per preset setter, holding the expected value of every COLORFORMAT field. The
// four-element arrays run red, green, blue, alpha, which is the order the check loop rebuilds from
// the record.
struct PresetCase {
    const char *name;
    int (*set)(COLORFORMAT *);
    int bytesPerPixel, colorBits;
    int widths[4], shifts[4];
    uint32_t masks[4];
    uint32_t spareMask;
    // The spare fields give the bits inside colorBits that no channel mask covers. For X1R5G5B5
    // that is the single top bit: mask 0x8000, shift 15, width 1.
    int spareShift, spareWidth, maxPaletteIndex;
    PaletteRule palette;
    // Only the two float rows set these three fields. They also expect colorBits and all masks to
    // be zero.
    int channelCount, channelBits, floatFlag;
};

// Adapt the two-argument 3-3-2 setter to the one-argument pointer type in the table. The flag-7
// row expects exactly the same fields as flag 0, so only flag 1 adds the alpha mask.
int Rgb332NoAlpha(COLORFORMAT *f) { return SetRgb332PaletteColorFormat(f, 0); }
int Rgb332Alpha(COLORFORMAT *f) { return SetRgb332PaletteColorFormat(f, 1); }
int Rgb332Other(COLORFORMAT *f) { return SetRgb332PaletteColorFormat(f, 7); }

const PresetCase kPresets[] = {
    {"ARGB8", SetArgb8ColorFormat, 4, 32, {8, 8, 8, 8}, {16, 8, 0, 24}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"XRGB8", SetXrgb8ColorFormat, 4, 32, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, 24, 8, 0, PaletteRule::Kept, 0, 0, 0},
    {"RGB8", SetRgb8ColorFormat, 3, 24, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"R5G6B5", SetR5g6b5ColorFormat, 2, 16, {5, 6, 5, 0}, {11, 5, 0, 0}, {0xF800, 0x07E0, 0x001F, 0}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"X1R5G5B5", SetX1r5g5b5ColorFormat, 2, 16, {5, 5, 5, 0}, {10, 5, 0, 0}, {0x7C00, 0x03E0, 0x001F, 0}, 0x8000, 15, 1, 0, PaletteRule::Kept, 0, 0, 0},
    {"A1R5G5B5", SetA1r5g5b5ColorFormat, 2, 16, {5, 5, 5, 1}, {10, 5, 0, 15}, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"A4R4G4B4", SetArgb4ColorFormat, 2, 16, {4, 4, 4, 4}, {8, 4, 0, 12}, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"R5G5B5A1", SetR5g5b5a1ColorFormat, 2, 16, {5, 5, 5, 1}, {11, 6, 1, 0}, {0xF800, 0x07C0, 0x003E, 0x0001}, 0, 0, 0, 0, PaletteRule::Kept, 0, 0, 0},
    {"Palette", SetPaletteColorFormat, 1, 8, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, 24, 8, 255, PaletteRule::Kept, 0, 0, 0},
    {"Gray", SetGrayColorFormat, 1, 8, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, 24, 8, 255, PaletteRule::Gray, 0, 0, 0},
    {"332", Rgb332NoAlpha, 1, 8, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, 24, 8, 255, PaletteRule::Ramp332, 0, 0, 0},
    {"332 other flag", Rgb332Other, 1, 8, {8, 8, 8, 0}, {16, 8, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0}, 0xFF000000, 24, 8, 255, PaletteRule::Ramp332, 0, 0, 0},
    {"332 alpha", Rgb332Alpha, 1, 8, {8, 8, 8, 8}, {16, 8, 0, 24}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 0, 0, 255, PaletteRule::Ramp332, 0, 0, 0},
    {"RGBA16F", SetRgba16fColorFormat, 8, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0, 0, PaletteRule::Cleared, 4, 16, 1},
    {"RGBA32F", SetRgba32fColorFormat, 16, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0, 0, PaletteRule::Cleared, 4, 32, 1},
};

// Fills each record with a byte pattern before calling the setter. Any field the setter skips
// therefore shows up as pattern bytes rather than passing by accident.
TEST(ColorFormat, PresetsFillEveryField)
{
    for (const PresetCase &c : kPresets) {
        SCOPED_TRACE(c.name);
        COLORFORMAT f;
        std::memset(&f, 0x5A, sizeof f);
        EXPECT_EQ(c.set(&f), 0);
        EXPECT_EQ(f.compressedCode, 0);
        EXPECT_EQ(f.channelCount, c.channelCount);
        EXPECT_EQ(f.channelBits, c.channelBits);
        EXPECT_EQ(f.floatFlag, c.floatFlag);
        EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(f.colorBits, c.colorBits);
        // Copies the per-channel fields into arrays so one loop can compare all four channels
        // against the table's arrays. The streamed index names the channel that fails.
        const uint8_t widths[4] = {f.redWidth, f.greenWidth, f.blueWidth, f.alphaWidth};
        const uint8_t shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
        const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(widths[i], c.widths[i]) << i;
            EXPECT_EQ(shifts[i], c.shifts[i]) << i;
            EXPECT_EQ(masks[i], c.masks[i]) << i;
        }
        EXPECT_EQ(f.spareMask, c.spareMask);
        EXPECT_EQ(f.spareShift, c.spareShift);
        EXPECT_EQ(f.spareWidth, c.spareWidth);
        EXPECT_EQ(f.maxPaletteIndex, c.maxPaletteIndex);
        for (uint32_t i = 0; i < 256; ++i) {
            // Default for Kept rows: the 0x5A pattern is still there, which proves the setter left
            // the palette alone.
            uint32_t expected = 0x5A5A5A5A;
            if (c.palette == PaletteRule::Gray) expected = i << 16 | i << 8 | i;
            if (c.palette == PaletteRule::Cleared) expected = 0;
            // Red comes from the low three index bits, green from the next three and blue from the
            // top two, each scaled to 0..255. Example, i = 0x20: red 0, green ((0x20>>3)&7) = 4,
            // so 4*255/7 = 145, and blue (0x20>>6)&3 = 0.
            if (c.palette == PaletteRule::Ramp332)
                expected = ((i & 7) * 255 / 7) << 16 | (((i >> 3) & 7) * 255 / 7) << 8 | ((i >> 6) & 3) * 85;
            // ASSERT stops the loop at the first bad entry instead of reporting up to 256 failures
            // per preset.
            ASSERT_EQ(f.palette[i], expected) << i;
        }
    }
    // Spot checks written as literals, independent of the formula above. Gray entry 200 is 0xC8 in
    // each colour byte with a zero top byte. Entry 0xFF in the 3-3-2 ramp has every field at its
    // maximum (7, 7, 3), so it is white.
    COLORFORMAT f;
    SetGrayColorFormat(&f);
    EXPECT_EQ(f.palette[200], 0x00C8C8C8u);
    SetRgb332PaletteColorFormat(&f, 0);
    EXPECT_EQ(f.palette[0xFF], 0x00FFFFFFu);
    EXPECT_EQ(f.palette[0x20], 0x00009100u);   // red 0, green 145, blue 0
}

TEST(ColorFormat, SetupDerivesWidthsShiftsAndSpareBits)
{
    COLORFORMAT f;
    // The 0x77 fill makes the palette[17] == 0 check below prove that the builder clears the
    // palette too.
    std::memset(&f, 0x77, sizeof f);
    // The arguments are the bit count followed by the red, green, blue and alpha masks. Widths and
    // shifts come from each mask, e.g. 0x7C00 is five ones starting at bit 10. The spare mask is
    // whatever the 16 bits leave uncovered: here 0x8000.
    SetupColorFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0);
    EXPECT_EQ(f.redWidth, 5);
    EXPECT_EQ(f.greenWidth, 5);
    EXPECT_EQ(f.blueWidth, 5);
    EXPECT_EQ(f.alphaWidth, 0);
    EXPECT_EQ(f.redShift, 10);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.blueShift, 0);
    EXPECT_EQ(f.spareMask, 0x8000u);
    EXPECT_EQ(f.spareShift, 15);
    EXPECT_EQ(f.spareWidth, 1);
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.palette[17], 0u);   // the builder clears the whole record

    // All 32 bits are covered by the four masks, so there are no spare bits.
    SetupColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(f.spareMask, 0u);

    // The trailing channel count, channel bits and float flag switch to per-channel storage. The
    // masks passed in are dropped (redMask and redWidth read 0) and colorBits is 0, but
    // bytesPerPixel still comes out 4.
    SetupColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 2, 16, 1);
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.colorBits, 0);
    EXPECT_EQ(f.redMask, 0u);
    EXPECT_EQ(f.redWidth, 0);
    EXPECT_EQ(f.channelCount, 2);
    EXPECT_EQ(f.floatFlag, 1);

    // A mask with a gap counts only the run from the lowest bit.
    SetupColorFormat(&f, 16, 0x0F0F, 0, 0, 0);
    // With 0x0F0F the lowest set bit is 0 and the run of ones there is four long. The upper 0x0F00
    // is not counted. A zero mask gives width 0 and shift 0.
    EXPECT_EQ(f.redShift, 0);
    EXPECT_EQ(f.redWidth, 4);
    EXPECT_EQ(f.greenWidth, 0);
    EXPECT_EQ(f.greenShift, 0);
}

// ---- Create, free, turn ---------------------------------------------------------

TEST(BaseImage, CreatePitchAndRelease)
{
    // Each case holds a creator, a width and the pitch expected for that width. The pitches show
    // rows rounded up to a multiple of 4 bytes: RGB8 3*3 = 9 → 12, R5G6B5 1*2 = 2 → 4, RGBA32F
    // 3*16 = 48 stays.
    struct Case {
        int (*create)(int, int, BASEIMAGE *);
        int width, pitch;
    } cases[] = {
        {CreateRgb8BaseImage, 3, 12},   {CreateR5g6b5BaseImage, 1, 4}, {CreateArgb8BaseImage, 3, 12},
        {CreateRgba16fBaseImage, 1, 8}, {CreateRgba32fBaseImage, 3, 48},
    };
    for (const Case &c : cases) {
        BASEIMAGE image;
        // The 0x33 fill means the zero mip and face counts can only come from the creator itself.
        std::memset(&image, 0x33, sizeof image);
        ASSERT_EQ(c.create(c.width, 2, &image), 0);
        EXPECT_EQ(image.pitch, c.pitch);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.mipCount, 0);
        EXPECT_EQ(image.faceCount, 0);
        EXPECT_NE(image.pixels, nullptr);
        // Freeing returns 0 and resets both pixels and width, so a second free or a size check
        // sees an empty image.
        EXPECT_EQ(FreeBaseImagePixels(&image), 0);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0);
    }
    BASEIMAGE palette;
    // Five 1-byte pixels give a pitch of 8 by the same 4-byte rounding. Flag 1 gives the alpha
    // mask seen in the 332 alpha preset.
    ASSERT_EQ(CreateRgb332PaletteBaseImage(5, 1, &palette, 1), 0);
    EXPECT_EQ(palette.pitch, 8);
    EXPECT_EQ(palette.format.alphaMask, 0xFF000000u);
    DiscardBaseImage(&palette);

    COLORFORMAT gray;
    SetGrayColorFormat(&gray);
    BASEIMAGE copy;
    // CreateBaseImageOfFormat copies the entire format record, palette included, since memcmp
    // spans the whole struct.
    ASSERT_EQ(CreateBaseImageOfFormat(2, 2, &gray, &copy), 0);
    EXPECT_EQ(std::memcmp(&copy.format, &gray, sizeof gray), 0);
    FreeBaseImagePixels(&copy);

    // Bad sizes: no block, -1.
    BASEIMAGE bad;
    // Zero and negative sizes fail, and so do sizes whose byte count passes the int range:
    // 65536*65536*4 is 2^34 bytes.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {INT_MAX, 2}, {65536, 65536}}) {
        EXPECT_EQ(CreateArgb8BaseImage(w, h, &bad), -1) << w << "x" << h;
        // bad is never initialised, so a null here shows the creator clears pixels on failure.
        EXPECT_EQ(bad.pixels, nullptr);
    }

    // Freeing an all-zero image succeeds and leaves it all-zero.
    BASEIMAGE cleared{};
    EXPECT_EQ(FreeBaseImagePixels(&cleared), 0);
    BASEIMAGE zero{};
    EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof zero), 0);
}

// A w x h image whose pixel (x, y) holds a distinct value in every byte; the
// row padding holds 0xEE so a test sees whether it was touched.
BASEIMAGE NumberedImage(int (*create)(int, int, BASEIMAGE *), int w, int h)
{
    // Pixel n = y*w+x gets byte k = n*8+k+1. The bytes are distinct, never 0, and up to 8 fit per
    // pixel. The largest size used (3x3 at 4 bytes) reaches 9*8 at most, so nothing wraps past 255
    // or collides with the 0xEE padding.
    BASEIMAGE image;
    EXPECT_EQ(create(w, h, &image), 0);
    auto *base = static_cast<uint8_t *>(image.pixels);
    std::memset(base, 0xEE, size_t(image.pitch) * h);
    const int bpp = image.format.bytesPerPixel;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bpp; ++k) base[y * image.pitch + x * bpp + k] = uint8_t((y * w + x) * 8 + k + 1);
    return image;
}

// Reverses NumberedImage. It returns -1 unless each byte equals the first plus its offset, which
// catches pixels split or byte-reversed by a turn. Example: first byte 41 gives (41-1)/8 = pixel
// 5.
int PixelNumber(const BASEIMAGE &image, int x, int y)
{
    const auto *p = static_cast<const uint8_t *>(image.pixels) + y * image.pitch + x * image.format.bytesPerPixel;
    for (int k = 1; k < image.format.bytesPerPixel; ++k)
        if (p[k] != uint8_t(p[0] + k)) return -1;   // a pixel's bytes must move together
    return (p[0] - 1) / 8;
}

TEST(BaseImage, TurnMirrorFlipMoveWholePixels)
{
    struct Op {
        const char *name;
        int (*run)(BASEIMAGE *);
        // Gives the pixel number that should land at (x, y) after the operation. For a 180° turn
        // of a 3x3 image, (0,0) must hold pixel 8.
        int (*source)(int x, int y, int w, int h);   // where pixel (x, y) came from, as a number
    } ops[] = {
        {"turn", TurnBaseImage180, [](int x, int y, int w, int h) { return (h - 1 - y) * w + (w - 1 - x); }},
        {"mirror", MirrorBaseImage, [](int x, int y, int w, int) { return y * w + (w - 1 - x); }},
        {"mirror h", MirrorBaseImageHorizontally, [](int x, int y, int w, int) { return y * w + (w - 1 - x); }},
        {"flip", FlipBaseImageVertically, [](int x, int y, int w, int h) { return (h - 1 - y) * w + x; }},
    };
    // Covers 2-, 3-, 4- and 1-byte pixels. The lambda fixes the palette creator's flag at 0 so it
    // fits the same pointer type.
    int (*creates[])(int, int, BASEIMAGE *) = {CreateR5g6b5BaseImage, CreateRgb8BaseImage, CreateArgb8BaseImage,
                                               [](int w, int h, BASEIMAGE *i) { return CreateRgb332PaletteBaseImage(w, h, i, 0); }};
    for (const Op &op : ops) {
        for (auto create : creates) {
            // Square, tall and single-row sizes. The 3-wide RGB8 rows carry 3 padding bytes and
            // the 5x1 R5G6B5 row carries 2, so padding is always exercised.
            for (auto [w, h] : {std::pair{3, 3}, {2, 4}, {5, 1}}) {
                SCOPED_TRACE(op.name);
                BASEIMAGE image = NumberedImage(create, w, h);
                ASSERT_EQ(op.run(&image), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(PixelNumber(image, x, y), op.source(x, y, w, h)) << x << "," << y << " bpp "
                                                                                  << int(image.format.bytesPerPixel);
                // Every byte past w*bytesPerPixel in each row must still be 0xEE; the operations
                // may move only visible pixels.
                const int rowBytes = w * image.format.bytesPerPixel;
                for (int y = 0; y < h; ++y)
                    for (int k = rowBytes; k < image.pitch; ++k)
                        ASSERT_EQ(static_cast<uint8_t *>(image.pixels)[y * image.pitch + k], 0xEE);
                FreeBaseImagePixels(&image);
            }
        }
    }
}

TEST(BaseImage, WholeImageOpsRefuseCompressedAndOddSizes)
{
    // A non-zero compressedCode makes every whole-image operation return -1. The distinct block
    // bytes then show that nothing was moved.
    uint8_t blocks[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    BASEIMAGE dxt{};
    SetArgb8ColorFormat(&dxt.format);
    dxt.format.compressedCode = 1;
    dxt.width = 4;
    dxt.height = 4;
    dxt.pixels = blocks;
    for (auto op : {TurnBaseImage180, MirrorBaseImage, FlipBaseImageVertically, MirrorBaseImageHorizontally})
        EXPECT_EQ(op(&dxt), -1);
    EXPECT_EQ(blocks[0], 1);
    EXPECT_EQ(blocks[15], 16);

    // Pixels of other sizes are left alone with success.
    BASEIMAGE wide;
    ASSERT_EQ(CreateRgba16fBaseImage(2, 1, &wide), 0);
    std::memset(wide.pixels, 0x11, 8);
    static_cast<uint8_t *>(wide.pixels)[8] = 0x22;
    EXPECT_EQ(MirrorBaseImage(&wide), 0);
    EXPECT_EQ(static_cast<uint8_t *>(wide.pixels)[8], 0x22);
    FreeBaseImagePixels(&wide);

    // With no pixels and a zero size, the operations return -1 rather than succeeding trivially.
    BASEIMAGE empty{};
    SetArgb8ColorFormat(&empty.format);
    EXPECT_EQ(MirrorBaseImageHorizontally(&empty), -1);
    EXPECT_EQ(TurnBaseImage180(&empty), -1);
}

// ---- Colour packing ------------------------------------------------------------------

COLORFORMAT Format(int (*set)(COLORFORMAT *))
{
    // Returned by value, so each case works on its own record and can modify it without affecting
    // others.
    COLORFORMAT f;
    set(&f);
    return f;
}

TEST(ColorPacking, PackTruncatesAndSetsSpareBits)
{
    // Packing keeps each channel's top bits and always sets spare bits, whatever alpha says.
    // Example for A4R4G4B4: 0xFF>>4 = F red at bit 8, 0x10>>4 = 1 green at bit 4, 0x0F>>4 = 0
    // blue, 0x88>>4 = 8 alpha at bit 12, giving 0x8F10.
    struct Case {
        int (*set)(COLORFORMAT *);
        int r, g, b, a;
        uint32_t expected;
    } cases[] = {
        {SetX1r5g5b5ColorFormat, 255, 255, 255, 0, 0xFFFF},
        {SetX1r5g5b5ColorFormat, 0, 0, 0, 255, 0x8000},
        {SetR5g6b5ColorFormat, 0x0F, 0x0F, 0x0F, 0, 0x0861},   // 1, 3, 1 after truncation
        {SetArgb4ColorFormat, 0xFF, 0x10, 0x0F, 0x88, 0x8F10},
        {SetXrgb8ColorFormat, 1, 2, 3, 4, 0xFF010203},
        {SetArgb8ColorFormat, 1, 2, 3, 4, 0x04010203},
        {SetRgb8ColorFormat, 1, 2, 3, 4, 0x010203},
        {SetR5g5b5a1ColorFormat, 255, 0, 0, 255, 0xF801},
    };
    for (const Case &c : cases) {
        const COLORFORMAT f = Format(c.set);
        EXPECT_EQ(PackFormatColor(&f, c.r, c.g, c.b, c.a), c.expected) << std::hex << c.expected;
    }
}

// The search compares against all 256 entries regardless of maxPaletteIndex, and on equal distance
// keeps the lowest index. The all-equal palette therefore yields 0, and an exact match at 7 beats
// the one at 255.
TEST(ColorPacking, PaletteSearchTakesNearestLowestOnTies)
{
    COLORFORMAT f;
    SetPaletteColorFormat(&f);
    for (uint32_t &e : f.palette) e = 0x00808080;   // all equally distant from anything
    EXPECT_EQ(PackFormatColor(&f, 10, 20, 30, 255), 0u);
    f.palette[255] = 0x000A141E;   // exact match beyond any "highest index in use"
    f.maxPaletteIndex = 3;
    EXPECT_EQ(PackFormatColor(&f, 10, 20, 30, 0), 255u);
    f.palette[7] = 0x000A141E;     // an equal one earlier wins
    EXPECT_EQ(PackFormatColor(&f, 10, 20, 30, 0), 7u);
    SetGrayColorFormat(&f);
    // On the gray ramp, (100, 101, 99) is closest to entry 100.
    EXPECT_EQ(PackFormatColor(&f, 100, 101, 99, 0), 100u);
}

// Unpacking scales each field by 255/(2^width-1) and truncates. Example, R5G6B5 0x8410: red 16
// gives 16*255/31 = 131, green 32 gives 32*255/63 = 129. A4R4G4B4 alpha 8 gives 136. Formats
// without alpha report 0.
TEST(ColorPacking, UnpackWidensExactly)
{
    struct Case {
        int (*set)(COLORFORMAT *);
        uint32_t value;
        int r, g, b, a;
    } cases[] = {
        {SetR5g6b5ColorFormat, 0xFFFF, 255, 255, 255, 0},
        {SetR5g6b5ColorFormat, 0x8410, 131, 129, 131, 0},
        {SetXrgb8ColorFormat, 0xFF112233, 0x11, 0x22, 0x33, 0},
        {SetArgb8ColorFormat, 0x80112233, 0x11, 0x22, 0x33, 0x80},
        {SetArgb4ColorFormat, 0x8F00, 255, 0, 0, 136},
        {SetA1r5g5b5ColorFormat, 0x8000, 0, 0, 0, 255},
        {SetRgb8ColorFormat, 0x0A0B0C, 10, 11, 12, 0},
    };
    for (const Case &c : cases) {
        const COLORFORMAT f = Format(c.set);
        int r = -1, g = -1, b = -1, a = -1;
        EXPECT_EQ(UnpackFormatColor(&f, c.value, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(a, c.a) << std::hex << c.value;
    }
    const COLORFORMAT f = Format(SetR5g6b5ColorFormat);
    // Null output pointers are accepted and the call still returns 0.
    EXPECT_EQ(UnpackFormatColor(&f, 0xFFFF, nullptr, nullptr, nullptr, nullptr), 0);
}

// Conversion shifts bits rather than rescaling and sets destination alpha or spare bits to all
// ones when the source has no alpha. R5G6B5 0xFFFF becomes F8/FC/F8 with alpha FF. ARGB8 alpha
// 0x7F shifts down to A1 bit 0. The X1R5G5B5 spare bit is not read as alpha.
TEST(ColorPacking, ConvertColorValueShiftsAndFillsAlpha)
{
    struct Case {
        int (*dst)(COLORFORMAT *);
        int (*src)(COLORFORMAT *);
        uint32_t value, expected;
    } cases[] = {
        {SetArgb8ColorFormat, SetR5g6b5ColorFormat, 0xFFFF, 0xFFF8FCF8},
        {SetR5g6b5ColorFormat, SetArgb8ColorFormat, 0x80FFFFFF, 0xFFFF},
        {SetXrgb8ColorFormat, SetXrgb8ColorFormat, 0x00123456, 0xFF123456},   // same layout: spare bits set
        {SetA1r5g5b5ColorFormat, SetArgb8ColorFormat, 0x7FFF0000, 0x7C00},    // alpha narrowed to 0
        {SetArgb4ColorFormat, SetX1r5g5b5ColorFormat, 0x7FFF, 0xFFFF},
        {SetX1r5g5b5ColorFormat, SetR5g6b5ColorFormat, 0x07E0, 0x83E0},
    };
    for (const Case &c : cases) {
        const COLORFORMAT d = Format(c.dst), s = Format(c.src);
        EXPECT_EQ(ConvertColorValue(&d, &s, c.value), c.expected) << std::hex << c.value;
    }
}

TEST(ColorPacking, SmallHelpers)
{
    // Only the low byte of each argument is kept, so 0x112 packs as 0x12. The result is ordered
    // alpha, red, green, blue from the top byte down.
    EXPECT_EQ(PackArgbBytes(0x12, 0x34, 0x56, 0x78), 0x78123456u);
    EXPECT_EQ(PackArgbBytes(0x112, 0x134, 0x156, 0x78), 0x78123456u);
    FLOAT4COLOR c;
    // SetFloat4Color returns the pointer it filled, so calls can be chained.
    EXPECT_EQ(SetFloat4Color(&c, 0.25f, 0.5f, 0.75f, 1.0f), &c);
    EXPECT_EQ(c.g, 0.5f);
    EXPECT_EQ(c.a, 1.0f);
}

TEST(HalfFloat, Conversions)
{
    // Values too small for a normal half flush to +0 whatever their sign, including -0.0. 65504 is
    // the largest finite half (0x7BFF); anything beyond clamps to signed infinity, 0x7C00 or
    // 0xFC00. 1+2^-10 is exactly 0x3C01.
    struct ToHalf {
        float value;
        uint16_t half;
    } toHalf[] = {
        {1.0f, 0x3C00},      {1e-6f, 0},        {65504.0f, 0x7BFF}, {1e10f, 0x7C00}, {-1e10f, 0xFC00},
        {65536.0f, 0x7C00},  {-2.0f, 0xC000},   {0.0f, 0},          {-0.0f, 0},      {-1e-6f, 0},
        {0.5f, 0x3800},      {1.0009765625f, 0x3C01},               {1.0004f, 0x3C00},   // mantissa truncated
    };
    for (const ToHalf &c : toHalf) EXPECT_EQ(FloatToHalfFloat(c.value), c.half) << c.value;
    struct ToFloat {
        uint16_t half;
        float value;
    } toFloat[] = {{0x3C00, 1.0f}, {0, 0.0f}, {0xC000, -2.0f}, {0x7BFF, 65504.0f}, {0x3555, 0.333251953125f}};
    for (const ToFloat &c : toFloat) EXPECT_EQ(HalfFloatToFloat(c.half), c.value) << c.half;
}

// ---- Pixels and palettes ------------------------------------------------------------------

TEST(Pixels, RoundTripsAcrossKinds)
{
    // Each row gives the values written and the values expected back. Packed formats lose low
    // bits: R5G6B5 green 128 → 32 of 63 → 129, blue 8 → 1 of 31 → 8. ARGB4 alpha 8 → 0. In half
    // floats 51/255 comes back as 50.
    struct Case {
        const char *name;
        int (*create)(int, int, BASEIMAGE *);
        int r, g, b, a;      // written
        int er, eg, eb, ea;  // read back
    } cases[] = {
        {"ARGB8", CreateArgb8BaseImage, 10, 20, 30, 40, 10, 20, 30, 40},
        {"XRGB8", CreateXrgb8BaseImage, 10, 20, 30, 40, 10, 20, 30, 0},
        {"RGB8", CreateRgb8BaseImage, 10, 20, 30, 40, 10, 20, 30, 0},
        {"R5G6B5", CreateR5g6b5BaseImage, 255, 128, 8, 0, 255, 129, 8, 0},
        {"A4R4G4B4", CreateArgb4BaseImage, 255, 0, 17, 8, 255, 0, 17, 0},
        {"RGBA16F", CreateRgba16fBaseImage, 255, 0, 51, 128, 255, 0, 50, 127},   // half floats truncate
        {"RGBA32F", CreateRgba32fBaseImage, 255, 0, 51, 128, 255, 0, 51, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image;
        ASSERT_EQ(c.create(3, 2, &image), 0);
        // Zeroing first makes the (0,0) read show the write reached only pixel (2,1).
        std::memset(image.pixels, 0, size_t(image.pitch) * 2);
        ASSERT_EQ(SetBaseImagePixelRgba(&image, 2, 1, c.r, c.g, c.b, c.a), 0);
        int r = -1, g = -1, b = -1, a = -1;
        ASSERT_EQ(GetBaseImagePixelRgba(&image, 2, 1, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, c.er);
        EXPECT_EQ(g, c.eg);
        EXPECT_EQ(b, c.eb);
        EXPECT_EQ(a, c.ea);
        ASSERT_EQ(GetBaseImagePixelRgba(&image, 0, 0, &r, &g, &b, &a), 0);
        EXPECT_EQ(r, 0);
        // Outside the image: -1 and nothing written.
        for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT_MIN, 0}}) {
            EXPECT_EQ(SetBaseImagePixelRgba(&image, x, y, 1, 1, 1, 1), -1);
            EXPECT_EQ(GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a), -1);
            EXPECT_EQ(SetBaseImagePixelF(&image, x, y, 1, 1, 1, 1), -1);
        }
        FreeBaseImagePixels(&image);
    }
}

TEST(Pixels, FloatImagesReadUnclampedAndPackedSetsClamp)
{
    BASEIMAGE image;
    ASSERT_EQ(CreateRgba32fBaseImage(1, 1, &image), 0);
    ASSERT_EQ(SetBaseImagePixelF(&image, 0, 0, 2.0f, -0.5f, 0.5f, 1.0f), 0);
    int r, g, b, a;
    ASSERT_EQ(GetBaseImagePixelRgba(&image, 0, 0, &r, &g, &b, &a), 0);
    // A float image stores 2.0 and -0.5 unclamped. The integer read is value*255 truncated toward
    // zero: 510, -127.5 → -127, 127.5 → 127.
    EXPECT_EQ(r, 510);
    EXPECT_EQ(g, -127);
    EXPECT_EQ(b, 127);
    EXPECT_EQ(a, 255);
    float fr, fg, fb, fa;
    ASSERT_EQ(GetBaseImagePixelF(&image, 0, 0, &fr, &fg, &fb, &fa), 0);
    EXPECT_EQ(fr, 2.0f);
    FreeBaseImagePixels(&image);

    ASSERT_EQ(CreateArgb8BaseImage(1, 1, &image), 0);
    ASSERT_EQ(SetBaseImagePixelF(&image, 0, 0, 2.0f, -0.5f, 0.5f, 1.0f), 0);
    // A packed image clamps instead: 2.0 → FF, -0.5 → 00, 0.5 → 0x7F, alpha 1.0 → FF. Reading back
    // as a float gives the byte divided by 255.
    EXPECT_EQ(*static_cast<uint32_t *>(image.pixels), 0xFFFF007Fu);
    ASSERT_EQ(GetBaseImagePixelF(&image, 0, 0, &fr, &fg, &fb, &fa), 0);
    EXPECT_FLOAT_EQ(fb, 127.0f / 255.0f);
    EXPECT_EQ(fr, 1.0f);
    FreeBaseImagePixels(&image);

    // Two half-float channels: the others are neither read nor written.
    COLORFORMAT two;
    // Only two half-float channels exist, so Get leaves b and a at their preset 77 and Set ignores
    // the last two arguments.
    SetupColorFormat(&two, 0, 0, 0, 0, 0, 2, 16, 1);
    ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &two, &image), 0);
    ASSERT_EQ(SetBaseImagePixelRgba(&image, 0, 0, 255, 0, 9, 9), 0);
    b = a = 77;
    ASSERT_EQ(GetBaseImagePixelRgba(&image, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(b, 77);
    EXPECT_EQ(a, 77);
    FreeBaseImagePixels(&image);

    // 16-bit integer channels: read value >> 8, written v x 257.
    COLORFORMAT ints;
    SetupColorFormat(&ints, 0, 0, 0, 0, 0, 4, 16, 0);
    ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &ints, &image), 0);
    ASSERT_EQ(SetBaseImagePixelRgba(&image, 0, 0, 255, 1, 0, 128), 0);
    const auto *words = static_cast<const uint16_t *>(image.pixels);
    // 255*257 = 65535 and 1*257 = 257. Reading shifts right by 8, so 128*257 = 32896 reads back as
    // 128.
    EXPECT_EQ(words[0], 65535);
    EXPECT_EQ(words[1], 257);
    EXPECT_EQ(words[3], 128 * 257);
    ASSERT_EQ(GetBaseImagePixelRgba(&image, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(a, 128);
    FreeBaseImagePixels(&image);

    // Other float widths are refused.
    COLORFORMAT odd;
    SetupColorFormat(&odd, 0, 0, 0, 0, 0, 4, 8, 1);
    ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &odd, &image), 0);
    // The image can be created with 8-bit float channels, but both pixel accessors return -1 for
    // it.
    EXPECT_EQ(GetBaseImagePixelRgba(&image, 0, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(SetBaseImagePixelRgba(&image, 0, 0, 1, 2, 3, 4), -1);
    FreeBaseImagePixels(&image);
}

TEST(Pixels, PalettesAndIndices)
{
    BASEIMAGE image;
    ASSERT_EQ(CreateRgb332PaletteBaseImage(2, 2, &image, 1), 0);
    std::memset(image.pixels, 0, size_t(image.pitch) * 2);
    ASSERT_EQ(SetBaseImagePaletteEntry(&image, 9, 1, 2, 3, 4), 0);
    // A palette entry is stored as alpha, red, green, blue from the top byte down. Indices outside
    // 0..255 are refused in both directions.
    EXPECT_EQ(image.format.palette[9], 0x04010203u);
    EXPECT_EQ(SetBaseImagePaletteEntry(&image, 256, 1, 2, 3, 4), -1);
    EXPECT_EQ(SetBaseImagePaletteEntry(&image, -1, 1, 2, 3, 4), -1);
    int r, g, b, a;
    EXPECT_EQ(GetBaseImagePaletteEntry(&image, 256, &r, &g, &b, &a), -1);
    ASSERT_EQ(GetBaseImagePaletteEntry(&image, 9, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(a, 4);

    ASSERT_EQ(SetBaseImagePixelIndex(&image, 1, 1, 9), 0);
    EXPECT_EQ(GetBaseImagePixelIndex(&image, 1, 1), 9);
    EXPECT_EQ(GetBaseImagePixelIndex(&image, 2, 1), -1);
    // An RGBA read of an indexed pixel goes through its palette entry, so index 9 yields entry 9's
    // colours and alpha.
    ASSERT_EQ(GetBaseImagePixelRgba(&image, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(a, 4);
    // A set on a palette image picks the nearest entry.
    ASSERT_EQ(SetBaseImagePixelRgba(&image, 0, 0, 255, 255, 255, 0), 0);
    EXPECT_EQ(GetBaseImagePixelIndex(&image, 0, 0), 0xFF);
    FreeBaseImagePixels(&image);

    ASSERT_EQ(CreateR5g6b5BaseImage(2, 2, &image), 0);
    // Images without a palette refuse both index accessors with -1.
    EXPECT_EQ(GetBaseImagePixelIndex(&image, 0, 0), -1);
    EXPECT_EQ(SetBaseImagePixelIndex(&image, 0, 0, 1), -1);
    FreeBaseImagePixels(&image);
}

TEST(Pixels, ArgbLeftAlignsChannels)
{
    // ARGB reads move each channel's top bit to bit 7 of its byte and leave the low bits zero.
    // Example, A4R4G4B4 0xF12F: alpha F → F0, red 1 → 10, green 2 → 20, blue F → F0, giving
    // 0xF01020F0. Formats without alpha read 0 there.
    struct Case {
        int (*create)(int, int, BASEIMAGE *);
        uint32_t raw, argb;
    } cases[] = {
        {CreateR5g6b5BaseImage, 0xFFFF, 0x00F8FCF8},
        {CreateA1r5g5b5BaseImage, 0x8000, 0x80000000},
        {CreateArgb4BaseImage, 0xF12F, 0xF01020F0},
        {CreateArgb8BaseImage, 0x12345678, 0x12345678},
        {CreateXrgb8BaseImage, 0x12345678, 0x00345678},
        {CreateRgb8BaseImage, 0x345678, 0x00345678},
    };
    for (const Case &c : cases) {
        BASEIMAGE image;
        ASSERT_EQ(c.create(1, 1, &image), 0);
        // Copies only as many bytes of raw as one pixel holds.
        std::memcpy(image.pixels, &c.raw, image.format.bytesPerPixel);
        EXPECT_EQ(GetBaseImagePixelArgb(&image, 0, 0), c.argb) << std::hex << c.raw;
        EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 0), 0u);
        FreeBaseImagePixels(&image);
    }
    BASEIMAGE gray;
    ASSERT_EQ(CreateRgb332PaletteBaseImage(1, 1, &gray, 0), 0);
    // The 1-byte palette image reads 0 even though its pixel byte was never written.
    EXPECT_EQ(GetBaseImagePixelArgb(&gray, 0, 0), 0u);
    FreeBaseImagePixels(&gray);
}

TEST(Pixels, CompressedImagesRefuseIndicesAndFills)
{
    uint8_t blocks[8] = {};
    BASEIMAGE dxt{};
    SetArgb8ColorFormat(&dxt.format);
    dxt.format.compressedCode = 1;
    dxt.width = dxt.height = 4;
    dxt.pixels = blocks;
    // Compressed data is refused by every per-pixel and fill call; ARGB reads give 0 instead of
    // -1. The all-zero blocks confirm nothing was written.
    EXPECT_EQ(GetBaseImagePixelIndex(&dxt, 0, 0), -1);
    EXPECT_EQ(SetBaseImagePixelIndex(&dxt, 0, 0, 1), -1);
    EXPECT_EQ(GetBaseImagePixelArgb(&dxt, 0, 0), 0u);
    EXPECT_EQ(FillBaseImage(&dxt, 1, 2, 3, 4), -1);
    for (uint8_t v : blocks) EXPECT_EQ(v, 0);
}

// ---- Fills -------------------------------------------------------------------------------

// A 4 x 3 ARGB8 image with a guard row around it; returns the pixel words of
// the image rows only.
struct GuardedImage {
    // 20 words: row 0 and row 4 are guards, rows 1–3 are the 4x3 image. The 16-byte pitch equals
    // the row width, so there is no padding.
    std::vector<uint32_t> words = std::vector<uint32_t>(4 * 5, 0xDEADBEEF);
    BASEIMAGE image{};
    GuardedImage()
    {
        SetArgb8ColorFormat(&image.format);
        image.width = 4;
        image.height = 3;
        image.pitch = 16;
        // pixels points one guard row in; the image words start at 0 before each case.
        image.pixels = words.data() + 4;
        for (int i = 4; i < 16; ++i) words[size_t(i)] = 0;
    }
    // Maps an image pixel to its word, skipping the top guard row.
    uint32_t at(int x, int y) const { return words[size_t(4 + y * 4 + x)]; }
    bool guardsIntact() const
    {
        for (int i = 0; i < 4; ++i)
            if (words[size_t(i)] != 0xDEADBEEF || words[size_t(16 + i)] != 0xDEADBEEF) return false;
        return true;
    }
};

TEST(Fills, RectanglesClipAndRefuseEmpty)
{
    // Clipping rules. {-2,0,5,1} covers x 0..2. {2,-1,100,100} clips to x 2..3, all rows.
    // Rectangles entirely outside, empty, or whose clipped span is empty (e.g. -INT_MAX plus
    // INT_MAX ends at 0) return -1 and write nothing. {-1,-1,INT_MAX,INT_MAX} covers everything
    // despite the huge sums.
    struct Case {
        int x, y, w, h, result;
        int x0, x1, y0, y1;   // filled span, exclusive ends
    } cases[] = {
        {-5, 0, 3, 1, -1, 0, 0, 0, 0},          {-2, 0, 5, 1, 0, 0, 3, 0, 1},
        {1, 1, 2, 1, 0, 1, 3, 1, 2},            {2, -1, 100, 100, 0, 2, 4, 0, 3},
        {0, 0, 0, 1, -1, 0, 0, 0, 0},           {0, 0, 1, -1, -1, 0, 0, 0, 0},
        {4, 0, 1, 1, -1, 0, 0, 0, 0},           {0, 3, 1, 1, -1, 0, 0, 0, 0},
        {INT_MAX, 0, INT_MAX, 1, -1, 0, 0, 0, 0}, {-INT_MAX, 0, INT_MAX, 1, -1, 0, 0, 0, 0},
        {1, 0, INT_MAX, INT_MAX, 0, 1, 4, 0, 3}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1, 0, 0, 0, 0},
        {-1, -1, INT_MAX, INT_MAX, 0, 0, 4, 0, 3},
    };
    for (const Case &c : cases) {
        for (bool zero : {false, true}) {
            GuardedImage g;
            // The zero variant pre-fills the image with 0x11111111 so cleared words stand out. The
            // fill variant starts from 0.
            if (zero) std::fill(g.words.begin() + 4, g.words.begin() + 16, 0x11111111u);
            const int result = zero ? ZeroBaseImageRect(&g.image, c.x, c.y, c.w, c.h)
                                    : FillBaseImageRect(&g.image, c.x, c.y, c.w, c.h, 1, 2, 3, 4);
            EXPECT_EQ(result, c.result) << c.x << "," << c.y << " " << c.w << "x" << c.h;
            // ARGB8 fill of (1,2,3,4) packs to 0x04010203. Words outside the clipped span must
            // keep their starting value.
            const uint32_t filled = zero ? 0 : 0x04010203u, untouched = zero ? 0x11111111u : 0u;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) {
                    const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                    EXPECT_EQ(g.at(x, y), inside ? filled : untouched) << x << "," << y;
                }
            EXPECT_TRUE(g.guardsIntact());
        }
    }
}

TEST(Fills, WholeImageByKind)
{
    BASEIMAGE image;
    ASSERT_EQ(CreateRgb8BaseImage(3, 2, &image), 0);
    std::memset(image.pixels, 0xEE, size_t(image.pitch) * 2);
    ASSERT_EQ(FillBaseImage(&image, 1, 2, 3, 4), 0);
    const auto *bytes = static_cast<const uint8_t *>(image.pixels);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // RGB8 stores blue in the first byte and red in the third, so r=1 lands at +2 and b=3
            // at +0.
            EXPECT_EQ(bytes[y * 12 + x * 3 + 0], 3);
            EXPECT_EQ(bytes[y * 12 + x * 3 + 2], 1);
        }
        for (int k = 9; k < 12; ++k) EXPECT_EQ(bytes[y * 12 + k], 0xEE);   // padding untouched
    }
    FreeBaseImagePixels(&image);

    // A 1-byte image takes r as the raw index.
    ASSERT_EQ(CreateRgb332PaletteBaseImage(3, 1, &image, 0), 0);
    // No palette lookup happens here; r is stored as the byte itself.
    ASSERT_EQ(FillBaseImage(&image, 200, 0, 0, 0), 0);
    EXPECT_EQ(GetBaseImagePixelIndex(&image, 2, 0), 200);
    FreeBaseImagePixels(&image);

    ASSERT_EQ(CreateRgba16fBaseImage(2, 1, &image), 0);
    ASSERT_EQ(FillBaseImage(&image, 255, 0, 0, 255), 0);
    const auto *halves = static_cast<const uint16_t *>(image.pixels);
    // halves[4..7] hold the second pixel. 255 fills as 1.0 (0x3C00) and 0 as zero half.
    EXPECT_EQ(halves[4], 0x3C00);
    EXPECT_EQ(halves[5], 0);
    EXPECT_EQ(halves[7], 0x3C00);
    FreeBaseImagePixels(&image);

    BASEIMAGE none{};
    SetArgb8ColorFormat(&none.format);
    none.width = none.height = 4;
    // A size with no pixel block refuses the fill.
    EXPECT_EQ(FillBaseImage(&none, 1, 2, 3, 4), -1);
}

// ---- Questions ------------------------------------------------------------------------------

TEST(FormatQuestions, CompareAndSpareBits)
{
    COLORFORMAT a = Format(SetXrgb8ColorFormat), b = Format(SetArgb8ColorFormat);
    // Returns 1 for equal layouts and 0 otherwise. Gray and Palette differ only in their palette
    // words, so palettes are not compared. Channel bits, compressedCode and packed-versus-float
    // all count.
    EXPECT_EQ(CompareColorFormats(&a, &a), 1);
    EXPECT_EQ(CompareColorFormats(&a, &b), 0);
    COLORFORMAT gray = Format(SetGrayColorFormat), pal = Format(SetPaletteColorFormat);
    EXPECT_EQ(CompareColorFormats(&gray, &pal), 1);   // palettes do not count
    COLORFORMAT h = Format(SetRgba16fColorFormat), f32 = Format(SetRgba32fColorFormat);
    EXPECT_EQ(CompareColorFormats(&h, &f32), 0);
    EXPECT_EQ(CompareColorFormats(&h, &a), 0);
    COLORFORMAT h2 = h;
    h2.palette[3] = 9;
    EXPECT_EQ(CompareColorFormats(&h, &h2), 1);
    COLORFORMAT dxt = b;
    dxt.compressedCode = 5;
    EXPECT_EQ(CompareColorFormats(&dxt, &b), 0);

    COLORFORMAT x = Format(SetX1r5g5b5ColorFormat);
    x.spareMask = 0;
    // Recomputes spareMask from colorBits and the four masks. 16 bits minus 0x7FFF leaves 0x8000.
    // Full ARGB8 leaves 0, overwriting the stale 0x1234.
    UpdateColorFormatUnusedBits(&x);
    EXPECT_EQ(x.spareMask, 0x8000u);
    COLORFORMAT full = Format(SetArgb8ColorFormat);
    full.spareMask = 0x1234;
    UpdateColorFormatUnusedBits(&full);
    EXPECT_EQ(full.spareMask, 0u);
    COLORFORMAT x8 = Format(SetXrgb8ColorFormat);
    x8.spareMask = 0;
    UpdateColorFormatUnusedBits(&x8);
    EXPECT_EQ(x8.spareMask, 0xFF000000u);
}

TEST(ImageQuestions, DataSize)
{
    struct Case {
        // mipCount counts levels, with 0 or 1 meaning one. Code 1 counts 8 bytes per whole 4x4
        // block: 8x8 → 32, and 2x2 rounds down to 0 blocks. Codes 3 and 5 count 16 bytes per
        // block: 256² + 128² + 64² levels give 65536 + 16384 + 4096 = 86016. Uncompressed size is
        // pitch*height and each further level is a quarter: 132 + 33. Unknown codes and int
        // overflow give -1.
        int code, width, height, pitch, mips, expected;
    } cases[] = {
        {1, 2, 2, 0, 0, 0},          {5, 256, 256, 0, 3, 86016}, {1, 8, 8, 0, 0, 32},
        {1, 4, 4, 0, 3, 24},          // 8, then levels floored at 8 bytes
        {3, 7, 5, 0, 1, 16},         {0, 10, 3, 44, 0, 132},     {0, 10, 3, 44, 2, 165},
        {6, 4, 4, 0, 0, -1},         {0, 65536, 65536, 262144, 0, -1},
    };
    for (const Case &c : cases) {
        BASEIMAGE image{};
        SetArgb8ColorFormat(&image.format);
        image.format.compressedCode = uint8_t(c.code);
        image.width = c.width;
        image.height = c.height;
        image.pitch = c.pitch;
        image.mipCount = c.mips;
        EXPECT_EQ(GetBaseImageDataSize(&image), c.expected) << c.code << " " << c.width << "x" << c.height;
    }
}

TEST(ImageQuestions, MaxPaletteIndex)
{
    BASEIMAGE image;
    ASSERT_EQ(CreateRgb332PaletteBaseImage(3, 2, &image, 0), 0);
    // Pitch is 4 for three 1-byte pixels, so each row's fourth byte is padding. It holds 0xFF and
    // must be ignored.
    std::memset(image.pixels, 0xFF, size_t(image.pitch) * 2);   // padding must not count
    auto *p = static_cast<uint8_t *>(image.pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) p[y * image.pitch + x] = uint8_t(x + y);
    // Pixel values are x+y, so the largest is 1+2 = 3. p[4] is pixel (0,1), the first byte of the
    // second row.
    EXPECT_EQ(FindMaxPaletteIndex(&image), 3);
    p[4] = 255;
    EXPECT_EQ(FindMaxPaletteIndex(&image), 255);
    FreeBaseImagePixels(&image);
    ASSERT_EQ(CreateArgb8BaseImage(1, 1, &image), 0);
    // Non-palette images return -1.
    EXPECT_EQ(FindMaxPaletteIndex(&image), -1);
    FreeBaseImagePixels(&image);
}

TEST(ImageQuestions, ClassifyAlpha)
{
    // Expected results: 1 means every alpha is 255, 2 means only 0 and 255 appear, 3 means some
    // value in between. The "in between first" case checks that an early 0x01 is not overridden by
    // a later 0.
    struct Case {
        const char *name;
        std::vector<uint32_t> pixels;   // ARGB8 words
        int expected;
    } cases[] = {
        {"opaque", {0xFF000000, 0xFFFFFFFF, 0xFF123456}, 1},
        {"zero and opaque", {0xFF000000, 0x00FFFFFF, 0xFF123456}, 2},
        {"in between", {0x00000000, 0x80FFFFFF, 0xFF123456}, 3},
        {"in between first", {0x01000000, 0x00FFFFFF, 0xFF123456}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image{};
        SetArgb8ColorFormat(&image.format);
        image.width = 3;
        image.height = 1;
        image.pitch = 12;
        std::vector<uint32_t> pixels = c.pixels;
        image.pixels = pixels.data();
        EXPECT_EQ(ClassifyBaseImageAlpha(&image), c.expected);

        // The same alpha values through a palette's alpha bytes.
        BASEIMAGE palette;
        ASSERT_EQ(CreateRgb332PaletteBaseImage(3, 1, &palette, 1), 0);
        // Palette indices 10–12 map the three pixels to entries holding the same ARGB words. The
        // palette result must match the direct one, so alpha is taken from the entries the pixels
        // use.
        for (int i = 0; i < 3; ++i) {
            palette.format.palette[10 + i] = c.pixels[size_t(i)];
            static_cast<uint8_t *>(palette.pixels)[i] = uint8_t(10 + i);
        }
        EXPECT_EQ(ClassifyBaseImageAlpha(&palette), c.expected);
        FreeBaseImagePixels(&palette);
    }
    BASEIMAGE noAlpha;
    ASSERT_EQ(CreateXrgb8BaseImage(1, 1, &noAlpha), 0);
    *static_cast<uint32_t *>(noAlpha.pixels) = 0x80000000;
    // XRGB8 has no alpha channel, so even a set top byte classifies as 0.
    EXPECT_EQ(ClassifyBaseImageAlpha(&noAlpha), 0);
    FreeBaseImagePixels(&noAlpha);

    BASEIMAGE a1;
    ASSERT_EQ(CreateA1r5g5b5BaseImage(2, 1, &a1), 0);
    static_cast<uint16_t *>(a1.pixels)[0] = 0x8000;
    static_cast<uint16_t *>(a1.pixels)[1] = 0x7FFF;
    // A one-bit alpha holding both 0 and 1 counts as 2. Marking the format compressed makes the
    // call return -1. The code is reset before freeing.
    EXPECT_EQ(ClassifyBaseImageAlpha(&a1), 2);
    a1.format.compressedCode = 3;
    EXPECT_EQ(ClassifyBaseImageAlpha(&a1), -1);
    a1.format.compressedCode = 0;
    FreeBaseImagePixels(&a1);
}

} // namespace
