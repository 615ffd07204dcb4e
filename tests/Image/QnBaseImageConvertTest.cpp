// The format-converting blit, the BASEIMAGE rectangle copies and blend, and
// DXT decoding: one table per rule of the converter's decision order, the
// clipping of the public copies, a randomised run that watches the bytes
// around the destination rectangle, and the block decoders.

#include "QnTestRandom.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

using FormatSetter = int (*)(COLORFORMAT *);

// Builds a zeroed COLORFORMAT and lets the setter fill it. The setter's return value is dropped,
// so a failing setter leaves whatever it wrote in the struct.
COLORFORMAT Format(FormatSetter set)
{
    COLORFORMAT f{};
    set(&f);
    return f;
}

// A format described by channel count and width rather than masks: all masks are passed as zero,
// with count channels of bits each and floatFlag selecting float channels. The grey, two-channel,
// 16-bit and float layouts below come from here.
COLORFORMAT Channels(int count, int bits, int floatFlag)
{
    COLORFORMAT f{};
    SetupColorFormat(&f, 0, 0, 0, 0, 0, count, bits, floatFlag);
    return f;
}

// Per the masks, the byte-reversed layouts put red in the low byte and blue in bits 16-23.
// A8B8G8R8 keeps alpha in the top byte, while X8B8G8R8 leaves the top byte outside every mask.
int SetA8b8g8r8(COLORFORMAT *f) { return SetupColorFormat(f, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); }
int SetX8b8g8r8(COLORFORMAT *f) { return SetupColorFormat(f, 32, 0xFF, 0xFF00, 0xFF0000, 0); }
int SetGray332(COLORFORMAT *f) { return SetRgb332PaletteColorFormat(f, 0); }

// An image of the given format holding raw pixel values (1-4 bytes each).
struct Image {
    // Owns the pixel buffer returned by CreateBaseImageOfFormat; the destructor hands it back to
    // FreeBaseImagePixels.
    BASEIMAGE b{};
    // The whole buffer is zeroed first, row padding included, so any pixel not named in values
    // reads as 0. Several tables below take a nonzero read as proof that a pixel was written.
    // values fills row-major: entry i lands at (i % w, i / w), so 5 values at w = 3 fill row 0 and
    // two pixels of row 1.
    Image(const COLORFORMAT &f, int w, int h, const std::vector<uint32_t> &values = {})
    {
        EXPECT_EQ(CreateBaseImageOfFormat(w, h, &f, &b), 0);
        std::memset(b.pixels, 0, size_t(b.pitch) * h);
        for (size_t i = 0; i < values.size(); ++i) set(int(i) % w, int(i) / w, values[i]);
    }
    // A copy would hold the same pixels pointer and free it a second time.
    Image(const Image &) = delete;
    ~Image() { FreeBaseImagePixels(&b); }
    // Byte address of pixel (x, y): rows step by pitch and columns by bytesPerPixel.
    uint8_t *at(int x, int y) const { return static_cast<uint8_t *>(b.pixels) + y * b.pitch + x * b.format.bytesPerPixel; }
    // Copies the first bytesPerPixel bytes of v's storage, capped at 4. Float formats with 8 or 16
    // bytes per pixel are therefore written and read only in their first 4 bytes.
    void set(int x, int y, uint32_t v) { std::memcpy(at(x, y), &v, std::min<int>(b.format.bytesPerPixel, 4)); }
    // Mirrors set. The unused high bytes stay zero, so a 16-bit pixel reads back as a value below
    // 0x10000.
    uint32_t get(int x, int y) const
    {
        uint32_t v = 0;
        std::memcpy(&v, at(x, y), std::min<int>(b.format.bytesPerPixel, 4));
        return v;
    }
};

// Parameters that convert all of src into dst at (0, 0). Left, top, destination offsets and every
// option flag stay zero from the value initialisation. The result holds raw pointers into both
// images, so it is only valid while they live.
IMAGECONVERTPARAM Whole(const Image &src, Image &dst)
{
    IMAGECONVERTPARAM p{};
    p.destPixels = dst.b.pixels;
    p.destPitch = dst.b.pitch;
    p.destFormat = &dst.b.format;
    p.srcPixels = src.b.pixels;
    p.srcPitch = src.b.pitch;
    p.srcFormat = &src.b.format;
    p.srcRight = src.b.width;
    p.srcBottom = src.b.height;
    return p;
}

// Converts one pixel value from src to dst with the given extra settings.
uint32_t ConvertOne(FormatSetter s, FormatSetter d, uint32_t value, int dither = 0, void (*tweak)(IMAGECONVERTPARAM &) = nullptr)
{
    // Both images are 1 x 1, and the destination starts at zero.
    Image src(Format(s), 1, 1, {value}), dst(Format(d), 1, 1);
    IMAGECONVERTPARAM p = Whole(src, dst);
    p.ditherMode = dither;
    // tweak runs after ditherMode is set, so it can override any default before the conversion.
    if (tweak != nullptr) tweak(p);
    // The converted pixel is returned even when the call fails; the EXPECT records the failure
    // without stopping.
    EXPECT_EQ(ConvertImagePixels(&p), 0);
    return dst.get(0, 0);
}

// ---- Fast pairings against the general path ------------------------------------------------

TEST(Convert, FastPairingsShiftWhereTheGeneralPathWidensExactly)
{
    // Each pairing is run twice. With dither 0 it takes the pairing's bit-shifting route; with
    // dither 1 it is forced onto the general path, which rescales each channel exactly. Example,
    // 565 to 888 with 0xF800: red is 31 of 5 bits; shifting gives 0xF8, while 31 x 255 / 31 gives
    // 0xFF. "8888 to X888" shows the shifting copy carrying the alpha byte into the spare byte,
    // whereas the general path sets it to 0xFF.
    struct Case {
        const char *name;
        FormatSetter src, dst;
        uint32_t value;
        uint32_t fast, general;   // dither 0 (fast pairing), dither 1 (general path)
    } cases[] = {
        {"565 to 888", SetR5g6b5ColorFormat, SetRgb8ColorFormat, 0xF800, 0xF80000, 0xFF0000},
        {"565 to X888", SetR5g6b5ColorFormat, SetXrgb8ColorFormat, 0xFFFF, 0x00F8FCF8, 0xFFFFFFFF},
        {"8888 to X888 keeps alpha", SetArgb8ColorFormat, SetXrgb8ColorFormat, 0x12345678, 0x12345678, 0xFF345678},
        {"8888 to ABGR", SetArgb8ColorFormat, SetA8b8g8r8, 0x80112233, 0x80332211, 0x80332211},
        {"888 to 565", SetRgb8ColorFormat, SetR5g6b5ColorFormat, 0xFFFFFF, 0xFFFF, 0xFFFF},
        {"888 to X555", SetRgb8ColorFormat, SetX1r5g5b5ColorFormat, 0x080808, 0x8421, 0x8421},
        {"888 to XBGR", SetRgb8ColorFormat, SetX8b8g8r8, 0x123456, 0xFF563412, 0xFF563412},
        {"888 to ABGR", SetRgb8ColorFormat, SetA8b8g8r8, 0x123456, 0xFF563412, 0xFF563412},
        {"X888 to 565", SetXrgb8ColorFormat, SetR5g6b5ColorFormat, 0x00FFFFFF, 0xFFFF, 0xFFFF},
        {"1555 to ABGR", SetA1r5g5b5ColorFormat, SetA8b8g8r8, 0xFC00, 0xFF0000F8, 0xFF0000FF},
        {"1555 to ABGR clear", SetA1r5g5b5ColorFormat, SetA8b8g8r8, 0x001F, 0x00F80000, 0x00FF0000},
        {"565 to X555", SetR5g6b5ColorFormat, SetX1r5g5b5ColorFormat, 0xFFFF, 0x7FFF, 0xFFFF},
        {"X555 to 565", SetX1r5g5b5ColorFormat, SetR5g6b5ColorFormat, 0x7FFF, 0xFFDF, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion is repeated inside the failure message only so the actual value is
        // printed in hex.
        EXPECT_EQ(ConvertOne(c.src, c.dst, c.value, 0), c.fast) << std::hex << ConvertOne(c.src, c.dst, c.value, 0);
        EXPECT_EQ(ConvertOne(c.src, c.dst, c.value, 1), c.general) << std::hex << ConvertOne(c.src, c.dst, c.value, 1);
    }
}

// A palette source on the fast pairings: each index is looked up and the palette word is packed
// straight into the destination.
TEST(Convert, PaletteAndChannelSourcesOnTheFastTable)
{
    // Palette entries 0x00FFFFFF (white) and 0x0000FF00 (green): truncated into
    // 16 bits, the whole word into X8R8G8B8.
    Image pal(Format(SetGray332), 2, 1, {0xFF, 0x38});
    // Green 0x0000FF00 cut to 565 keeps its top six green bits: 0x07E0. Into X1R5G5B5 the result
    // also carries bit 15 (0x83E0).
    struct Case {
        FormatSetter dst;
        uint32_t white, green;
    } cases[] = {
        {SetR5g6b5ColorFormat, 0xFFFF, 0x07E0},
        {SetX1r5g5b5ColorFormat, 0xFFFF, 0x83E0},
        {SetXrgb8ColorFormat, 0xFFFFFFFF, 0xFF00FF00},
    };
    for (const Case &c : cases) {
        Image dst(Format(c.dst), 2, 1);
        IMAGECONVERTPARAM p = Whole(pal, dst);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        EXPECT_EQ(dst.get(0, 0), c.white);
        EXPECT_EQ(dst.get(1, 0), c.green);
    }

    // One 8-bit channel into two, and into 32 bits of either order; two into 32.
    for (int width : {1, 3, 8, 9}) {
        // Grey values 10, 11, ... are distinct per column, so a pixel dropped or shifted shows up
        // at its own x.
        std::vector<uint32_t> values;
        for (int x = 0; x < width; ++x) values.push_back(uint32_t(10 + x));
        Image gray(Channels(1, 8, 0), width, 1, values);
        Image two(Channels(2, 8, 0), width, 1), argb(Format(SetArgb8ColorFormat), width, 1);
        IMAGECONVERTPARAM p = Whole(gray, two);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        p = Whole(gray, argb);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(10 + x);
            // One 8-bit channel is replicated: into two channels both bytes get v, and into
            // A8R8G8B8 all four. Example v = 10: 0x0A0A and 0x0A0A0A0A.
            EXPECT_EQ(two.get(x, 0), v | v << 8) << x;
            EXPECT_EQ(argb.get(x, 0), v * 0x01010101u) << x;
        }
        Image back(Format(SetXrgb8ColorFormat), width, 1);
        p = Whole(two, back);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        // The last column holds 10 + width - 1 = 9 + width. Going from two channels to X8R8G8B8
        // fills every byte with it; for width 3 that is 0x0C0C0C0C.
        EXPECT_EQ(back.get(width - 1, 0), (9u + width) * 0x01010101u);
    }
}

TEST(Convert, XrgbTopBytesAndAlpha)
{
    // The general path fills the spare byte; a source without alpha gives full alpha.
    EXPECT_EQ(ConvertOne(SetXrgb8ColorFormat, SetArgb8ColorFormat, 0x00123456), 0xFF123456u);
    // The source's spare byte 0x7F is ignored; alpha comes out full because X8R8G8B8 has no alpha.
    EXPECT_EQ(ConvertOne(SetXrgb8ColorFormat, SetArgb8ColorFormat, 0x7F123456), 0xFF123456u);
    // ARGB4444 0x0F00 has red F and alpha 0, yet the result is 0xFFFF0000. Red widens to 0xFF, and
    // the spare byte of the X8R8G8B8 destination is filled with 0xFF.
    EXPECT_EQ(ConvertOne(SetArgb4ColorFormat, SetXrgb8ColorFormat, 0x0F00), 0xFFFF0000u);
}

// Runs one conversion with the SIMD flag off into p's destination, then
// with it on into simdDest (same pitch and format).
void ConvertPlainAndSimd(IMAGECONVERTPARAM p, void *simdDest)
{
    // p is taken by value, so pointing destPixels at simdDest does not touch the caller's copy.
    // WindowState.mmxUsable is global state; every caller saves it and restores it. A failing
    // ASSERT here returns only from this helper.
    WindowState.mmxUsable = 0;
    ASSERT_EQ(ConvertImagePixels(&p), 0);
    p.destPixels = simdDest;
    WindowState.mmxUsable = 1;
    ASSERT_EQ(ConvertImagePixels(&p), 0);
}

TEST(Convert, SimdFormsEqualTheScalarOnes)
{
    struct Pair {
        FormatSetter src, dst;
    } pairs[] = {
        {SetR5g6b5ColorFormat, SetX1r5g5b5ColorFormat}, {SetX1r5g5b5ColorFormat, SetR5g6b5ColorFormat},
        {SetR5g6b5ColorFormat, SetXrgb8ColorFormat},    {SetXrgb8ColorFormat, SetR5g6b5ColorFormat},
        {SetR5g6b5ColorFormat, SetRgb8ColorFormat},
        // Row copies: identical formats and A8R8G8B8 to X8R8G8B8.
        {SetArgb8ColorFormat, SetArgb8ColorFormat},     {SetArgb8ColorFormat, SetXrgb8ColorFormat},
        {SetR5g6b5ColorFormat, SetR5g6b5ColorFormat},
    };
    // Restored at the end so later tests see the engine's own SIMD setting.
    const int saved = WindowState.mmxUsable;
    uint64_t rng = 0x51D;
    for (const Pair &pair : pairs) {
        for (int width : {1, 7, 8, 9, 23, 24, 41})
            for (int offset : {0, 1}) {   // source steps off their alignment
                // The source is offset columns wider, so the rectangle starting at srcLeft =
                // offset still holds width pixels. Random bytes cover every row's full pitch.
                Image src(Format(pair.src), width + offset, 3);
                for (int i = 0; i < src.b.pitch * 3; ++i) static_cast<uint8_t *>(src.b.pixels)[i] = uint8_t(QnTest::SplitMix(rng));
                Image scalar(Format(pair.dst), width, 3), simd(Format(pair.dst), width, 3);
                IMAGECONVERTPARAM p = Whole(src, scalar);
                p.srcLeft = offset;
                ConvertPlainAndSimd(p, simd.b.pixels);
                // The whole buffers are compared, padding included, so a wide store that overruns
                // a row also shows up.
                EXPECT_EQ(std::memcmp(scalar.b.pixels, simd.b.pixels, size_t(scalar.b.pitch) * 3), 0) << width << " " << offset;
            }
    }
    // A copy within one image, one pixel to the right: each row overlaps
    // its source and keeps the plain copy's order.
    for (int width : {5, 40}) {
        // results[0] holds the first row after the plain copy, results[1] after the SIMD copy.
        std::vector<uint8_t> results[2];
        for (int simd = 0; simd <= 1; ++simd) {
            Image image(Format(SetArgb8ColorFormat), width, 2);
            for (int x = 0; x < width; ++x) image.set(x, 0, 0x01010101u * uint32_t(x));
            WindowState.mmxUsable = simd;
            // Copies width - 1 pixels of row 0 from x = 0 to x = 1 inside the same image. A
            // front-to-back copy would spread pixel 0 along the whole row. The last pixel must
            // therefore hold the old value of pixel width - 2: for width 5, pixel 4 ends as
            // 0x03030303.
            ASSERT_EQ(CopyBaseImageRect(0, 0, width - 1, 1, 1, 0, &image.b, &image.b), 0);
            results[simd].assign(static_cast<uint8_t *>(image.b.pixels), static_cast<uint8_t *>(image.b.pixels) + image.b.pitch);
            EXPECT_EQ(image.get(width - 1, 0), 0x01010101u * uint32_t(width - 2));
        }
        EXPECT_EQ(results[0], results[1]) << width;
    }
    // The skip-transparent copy runs four pixels at a time as well.
    for (int width : {3, 4, 9}) {
        std::vector<uint32_t> values;
        // Every third pixel (x = 0, 3, 6) is 0x12FF00FF. Its low 24 bits equal the key but its top
        // byte does not, so these pixels show that the spare byte is left out of the compare; they
        // keep the 0x5A5A5A5A fill. Widths 3, 4 and 9 give no full group of four, exactly one
        // group, and two groups plus one pixel.
        for (int x = 0; x < width; ++x) values.push_back(x % 3 == 0 ? 0x12FF00FFu : 0x00010203u * uint32_t(x));
        Image src(Format(SetXrgb8ColorFormat), width, 1, values), dst(Format(SetArgb8ColorFormat), width, 1);
        for (int x = 0; x < width; ++x) dst.set(x, 0, 0x5A5A5A5A);
        IMAGECONVERTPARAM p = Whole(src, dst);
        p.skipTransparent = 1;
        p.key = 0x00FF00FF;
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(dst.get(x, 0), x % 3 == 0 ? 0x5A5A5A5Au : 0xFF000000u | 0x00010203u * uint32_t(x)) << x;
    }
    WindowState.mmxUsable = saved;
}

TEST(Convert, GeneralPathSimdEqualsThePlainLoop)
{
    // Pairs that take the general path. The SIMD form serves dither modes 0
    // and 1 where every channel narrows or keeps its width; the rest (mode 2,
    // widening channels, 24-bit destinations) stay on the plain loop. Odd
    // widths and offsets put the four-pixel steps at every alignment and
    // leave tails of every length; five rows use every matrix row.
    auto a2r10g10b10 = [](COLORFORMAT *f) { return SetupColorFormat(f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000); };
    // Two alpha bits (24-25) above 8-bit colour, leaving bits 26-31 outside every mask.
    auto a2r8g8b8 = [](COLORFORMAT *f) { return SetupColorFormat(f, 32, 0xFF0000, 0xFF00, 0xFF, 0x03000000); };
    const FormatSetter sources[] = {SetArgb8ColorFormat, SetXrgb8ColorFormat, SetA8b8g8r8, SetR5g6b5ColorFormat,
                                    SetA1r5g5b5ColorFormat, SetArgb4ColorFormat, SetGray332, a2r10g10b10};
    const FormatSetter dests[] = {SetArgb4ColorFormat,    SetR5g6b5ColorFormat, SetX1r5g5b5ColorFormat,
                                  SetA1r5g5b5ColorFormat, SetR5g5b5a1ColorFormat, SetArgb8ColorFormat,
                                  SetXrgb8ColorFormat,    SetA8b8g8r8,          a2r10g10b10,
                                  a2r8g8b8,               SetRgb8ColorFormat};
    const int saved = WindowState.mmxUsable;
    uint64_t rng = 0x6E4E;
    // Five rows, matching the existing note that every matrix row is used.
    constexpr int kW = 40, kH = 5;
    for (FormatSetter sf : sources) {
        Image src(Format(sf), kW, kH);
        for (int i = 0; i < src.b.pitch * kH; ++i) static_cast<uint8_t *>(src.b.pixels)[i] = uint8_t(QnTest::SplitMix(rng));
        for (FormatSetter df : dests) {
            Image plain(Format(df), kW, kH), simd(Format(df), kW, kH);
            for (int dither = 0; dither <= 2; ++dither)
                for (int width : {4, 7, 13, 33})
                    for (int offset : {0, 3}) {
                        SCOPED_TRACE(testing::Message() << "dither " << dither << " width " << width << " offset " << offset);
                        const size_t bytes = size_t(plain.b.pitch) * kH;
                        // The destination starts as random bytes and the SIMD buffer as an
                        // identical copy. Bytes the conversion leaves alone must therefore match
                        // as well.
                        for (size_t i = 0; i < bytes; ++i) static_cast<uint8_t *>(plain.b.pixels)[i] = uint8_t(QnTest::SplitMix(rng));
                        std::memcpy(simd.b.pixels, plain.b.pixels, bytes);
                        IMAGECONVERTPARAM p = Whole(src, plain);
                        // With offset 3, width 33 covers source columns 3-35 and lands at destX 1,
                        // ending at column 34 of 40. Source and destination thus start at
                        // different alignments.
                        p.srcLeft = offset;
                        p.srcRight = offset + width;
                        p.destX = offset / 2;
                        p.ditherMode = dither;
                        ConvertPlainAndSimd(p, simd.b.pixels);
                        ASSERT_EQ(std::memcmp(plain.b.pixels, simd.b.pixels, bytes), 0)
                            << Format(sf).colorBits << "-bit source to " << Format(df).colorBits << "-bit";
                    }
        }
    }
    WindowState.mmxUsable = saved;
}

// ---- Skip-transparent and colour key --------------------------------------------------------

TEST(Convert, SkipTransparentKeys)
{
    // Magenta as a 32-bit word. Each case below shows how its pairing compares this key.
    const uint32_t key = 0x00FF00FF;
    // "X888 to 8888" skips 0xABFF00FF, so that compare ignores the spare byte. The
    // identical-format copies compare the raw value: X888 writes 0xABFF00FF, and 565 skips 0x00FF
    // (the key's low half) while writing 565 magenta 0xF81F. On the general path both sides are
    // masked with the source channels. In "X555 to 8888", 0x80FF & 0x7FFF gives 0x00FF, the key's
    // low 16 bits, so that pixel is skipped.
    struct Case {
        const char *name;
        FormatSetter src, dst;
        std::vector<uint32_t> pixels;
        std::vector<bool> written;
        uint32_t firstWritten;   // value of the first written pixel
    } cases[] = {
        {"X888 to 8888", SetXrgb8ColorFormat, SetArgb8ColorFormat, {0x00FF00FF, 0xABFF00FF, 0x00123456}, {false, false, true}, 0xFF123456},
        {"X888 to X888", SetXrgb8ColorFormat, SetXrgb8ColorFormat, {0x00FF00FF, 0xABFF00FF, 0x00123456}, {false, true, true}, 0xABFF00FF},
        {"565 to 565", SetR5g6b5ColorFormat, SetR5g6b5ColorFormat, {0x00FF, 0xF81F, 0x1234}, {false, true, true}, 0xF81F},
        // Any other pairing takes the general path: the key narrowed to the
        // source depth and masked with its channels.
        {"X888 to 565", SetXrgb8ColorFormat, SetR5g6b5ColorFormat, {0x00FF00FF, 0x77FF00FF, 0xFFFFFFFF}, {false, false, true}, 0xFFFF},
        {"X555 to 8888", SetX1r5g5b5ColorFormat, SetArgb8ColorFormat, {0x00FF, 0x80FF, 0x7FFF}, {false, false, true}, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0x5A5A marks untouched pixels. For 32-bit destinations it reads as 0x00005A5A, which no
        // written pixel in these cases equals.
        Image src(Format(c.src), 3, 1, c.pixels), dst(Format(c.dst), 3, 1, {0x5A5A, 0x5A5A, 0x5A5A});
        IMAGECONVERTPARAM p = Whole(src, dst);
        p.skipTransparent = 1;
        p.key = key;
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        bool first = true;
        for (int x = 0; x < 3; ++x) {
            // A pixel counts as written exactly when it no longer holds the marker. Only the first
            // written pixel's value is checked.
            EXPECT_EQ(dst.get(x, 0) != 0x5A5A, c.written[size_t(x)]) << x;
            if (c.written[size_t(x)] && first) {
                EXPECT_EQ(dst.get(x, 0), c.firstWritten);
                first = false;
            }
        }
    }

    // Palette sources compare the index itself.
    Image pal(Format(SetGray332), 3, 1, {5, 0xFF, 7});
    Image dst(Format(SetXrgb8ColorFormat), 3, 1);
    IMAGECONVERTPARAM p = Whole(pal, dst);
    p.skipTransparent = 1;
    // Only index 7, the key's low byte, is skipped; the rest of the key word plays no part for
    // palette sources.
    p.key = 0x12345607;
    ASSERT_EQ(ConvertImagePixels(&p), 0);
    EXPECT_NE(dst.get(0, 0), 0u);
    EXPECT_EQ(dst.get(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(dst.get(2, 0), 0u);
}

TEST(Convert, KeyToAlpha)
{
    // Every row converts magenta and one near colour. The key pixel gets zero alpha with its
    // colour kept; the other gets full alpha.
    const uint32_t key = 0xFF00FF;   // magenta
    // Traced examples. 565 to 1555: 0xF81F (magenta) becomes 0x7C1F with the alpha bit clear,
    // while 0xF81E becomes 0xFC1E with it set. In 5551, alpha is bit 0, so the key gives 0xF83E
    // and black gives 0x0001. "X555 to 8888" treats 0xFC1F as the key despite its top bit and
    // widens by shifting to 0x00F800F8. On the general path the key is narrowed to 31, 0, 31 per
    // channel before the compare.
    struct Case {
        const char *name;
        FormatSetter src, dst;
        uint32_t keyPixel, otherPixel;
        uint32_t keyOut, otherOut;
        bool alphaImage;
    } cases[] = {
        {"565 to 1555", SetR5g6b5ColorFormat, SetA1r5g5b5ColorFormat, 0xF81F, 0xF81E, 0x7C1F, 0xFC1E, false},
        {"565 to 5551", SetR5g6b5ColorFormat, SetR5g5b5a1ColorFormat, 0xF81F, 0x0000, 0xF83E, 0x0001, false},
        {"888 to 8888", SetRgb8ColorFormat, SetArgb8ColorFormat, 0xFF00FF, 0xFF00FE, 0x00FF00FF, 0xFFFF00FE, false},
        {"X888 to ABGR", SetXrgb8ColorFormat, SetA8b8g8r8, 0x00FF00FF, 0x00010203, 0x00FF00FF, 0xFF030201, false},
        {"X555 to 8888", SetX1r5g5b5ColorFormat, SetArgb8ColorFormat, 0xFC1F, 0x0000, 0x00F800F8, 0xFF000000, false},
        // General path (4444 has no keyed pairing): channels compared in source units.
        {"565 to 4444", SetR5g6b5ColorFormat, SetArgb4ColorFormat, 0xF81F, 0x07E0, 0x0F0F, 0xF0F0, false},
        // Same colour layout (rule 8): the alpha bits cleared on the key.
        {"X888 to 8888 keyed", SetXrgb8ColorFormat, SetArgb8ColorFormat, 0x00FF00FF, 0x00FF00FE, 0x00FF00FF, 0xFFFF00FE, false},
        // Source alpha or an alpha image: the key is ignored.
        {"8888 to 1555", SetArgb8ColorFormat, SetA1r5g5b5ColorFormat, 0xFFFF00FF, 0x00FF00FF, 0xFC1F, 0x7C1F, false},
        {"888 with alpha image", SetRgb8ColorFormat, SetArgb8ColorFormat, 0xFF00FF, 0x000000, 0x80FF00FF, 0x80000000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image src(Format(c.src), 2, 1, {c.keyPixel, c.otherPixel}), dst(Format(c.dst), 2, 1);
        // Per the last case's results, this image's 0x80 byte becomes the alpha of both pixels.
        Image alpha(Format(SetXrgb8ColorFormat), 2, 1, {0x00800000, 0x00800000});
        IMAGECONVERTPARAM p = Whole(src, dst);
        p.keyToAlpha = 1;
        p.key = key;
        if (c.alphaImage) {
            p.alphaPixels = alpha.b.pixels;
            p.alphaPitch = alpha.b.pitch;
            p.alphaFormat = &alpha.b.format;
        }
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        EXPECT_EQ(dst.get(0, 0), c.keyOut) << std::hex << dst.get(0, 0);
        EXPECT_EQ(dst.get(1, 0), c.otherOut) << std::hex << dst.get(1, 0);
    }
}

// ---- Dithering ------------------------------------------------------------------------------

TEST(Convert, DitherModes)
{
    // Every source pixel is 0xFF080000: red 8 out of 255 lies below one 4-bit step (17). Without
    // dithering it truncates to 0 everywhere. Mode 1 raises some positions to 1 by matrix position
    // across both rows. Mode 2 carries its remainder from pixel to pixel through the whole call,
    // so the pattern runs on across the row break.
    struct Case {
        int mode, width;
        std::vector<uint32_t> reds;   // 4-bit red of each pixel, row by row
    } cases[] = {
        {1, 4, {1, 0, 1, 0, 0, 1, 0, 1}},   // matrix rows 0, 8, 2, 10 and 12, 4, 14, 6 against 8
        {2, 3, {0, 1, 0, 1, 0, 1}},         // one accumulator for the whole call
        {0, 3, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<uint32_t> px(size_t(c.width) * 2, 0xFF080000);
        Image src(Format(SetArgb8ColorFormat), c.width, 2, px), dst(Format(SetArgb4ColorFormat), c.width, 2);
        IMAGECONVERTPARAM p = Whole(src, dst);
        p.ditherMode = c.mode;
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        for (int i = 0; i < c.width * 2; ++i)
            EXPECT_EQ((dst.get(i % c.width, i / c.width) >> 8) & 15, c.reds[size_t(i)]) << i;
    }
    // No rescaling, no dithering; a rounded-up channel is clamped at its maximum.
    EXPECT_EQ(ConvertOne(SetArgb8ColorFormat, SetA8b8g8r8, 0x80FF0102, 1), 0x800201FFu);
    EXPECT_EQ(ConvertOne(SetArgb8ColorFormat, SetArgb4ColorFormat, 0xFFFFFFFF, 2), 0xFFFFu);
}

// ---- Mirror, palettes, channels, 4-bit --------------------------------------------------------

TEST(Convert, MirrorPalettesChannelsAndNibbles)
{
    {   // mirrored rows land right to left, by the identical-format copy and the general path
        // One row through two routes: an identical-format copy into X8R8G8B8, and the general path
        // into ARGB4444.
        for (FormatSetter d : {SetXrgb8ColorFormat, SetArgb4ColorFormat}) {
            Image src(Format(SetXrgb8ColorFormat), 3, 1, {0xFF000011, 0xFF000022, 0xFF000033});
            Image dst(Format(d), 5, 1);
            IMAGECONVERTPARAM p = Whole(src, dst);
            p.mirror = 1;
            // destX 1 puts the three pixels in columns 1-3; columns 0 and 4 must stay zero. With
            // mirror set, source pixel 2 (blue 0x33) lands at column 1 and pixel 0 at column 3.
            p.destX = 1;
            ASSERT_EQ(ConvertImagePixels(&p), 0);
            const COLORFORMAT &f = dst.b.format;
            EXPECT_EQ(dst.get(0, 0), 0u);
            // Expectations are packed through the destination format, so the same checks hold
            // after ARGB4444 narrows 0x33.
            EXPECT_EQ(dst.get(1, 0), PackFormatColor(&f, 0, 0, 0x33, 255));
            EXPECT_EQ(dst.get(3, 0), PackFormatColor(&f, 0, 0, 0x11, 255));
            EXPECT_EQ(dst.get(4, 0), 0u);
        }
    }
    {   // equal palettes: the highest index copied
        // Between equal palettes the return value is the highest index copied: 0 for an all-zero
        // image.
        Image zero(Format(SetGray332), 3, 2), dst(Format(SetGray332), 3, 2);
        IMAGECONVERTPARAM p = Whole(zero, dst);
        EXPECT_EQ(ConvertImagePixels(&p), 0);
        Image some(Format(SetGray332), 3, 2, {4, 200, 9, 17, 0, 3});
        p = Whole(some, dst);
        // The largest of 4, 200, 9, 17, 0 and 3 is returned.
        EXPECT_EQ(ConvertImagePixels(&p), 200);
        EXPECT_EQ(dst.get(1, 0), 200u);
        // Different palettes with remapping: the nearest entry of the destination.
        Image gray(Format(SetGrayColorFormat), 3, 2);
        p = Whole(some, gray);
        // paletteRemap lets different palettes map each index to the nearest destination entry.
        p.paletteRemap = 1;
        EXPECT_EQ(ConvertImagePixels(&p), 0);
        EXPECT_EQ(gray.get(1, 0), 97u);   // entry 200 of 3-3-2 is (0, 36, 255): grey 97 is nearest
    }
    {   // 16-bit channels of odd width: every pixel of every row
        std::vector<uint32_t> values;
        for (int i = 0; i < 15; ++i) values.push_back(uint32_t(1000 + i));
        // Five 16-bit pixels make 10-byte rows, an odd pixel count per row.
        Image src(Channels(1, 16, 0), 5, 3, values), dst(Channels(1, 16, 0), 5, 3);
        IMAGECONVERTPARAM p = Whole(src, dst);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(dst.get(i % 5, i / 5), uint32_t(1000 + i));
        // Into float channels and back out to a packed format.
        Image half(Format(SetRgba16fColorFormat), 5, 3);
        p = Whole(src, half);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        float r, g, b, a;
        ASSERT_EQ(GetBaseImagePixelF(&half.b, 0, 0, &r, &g, &b, &a), 0);
        // 1000 / 65535 is about 0.01526.
        EXPECT_NEAR(r, 1000.0 / 65535, 1e-4);
        EXPECT_EQ(g, 1.0f);   // missing channels read as full
        Image argb(Format(SetArgb8ColorFormat), 5, 3);
        p = Whole(half, argb);
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        EXPECT_EQ(argb.get(0, 0), 0xFF03FFFFu);   // 0.01526 x 255 truncated
    }
    {   // 4-bit destinations: first pixel in the low nibble, even x only
        // A 4-bit palette format built by hand. bytesPerPixel is 0 because two pixels share a
        // byte, which the Image helper cannot address. A raw buffer is used instead, with 0xEE
        // guard bytes on either side.
        COLORFORMAT four{};
        SetPaletteColorFormat(&four);
        four.colorBits = 4;
        four.bytesPerPixel = 0;
        uint8_t nibbles[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        Image src(Format(SetGray332), 3, 1, {1, 2, 3});
        IMAGECONVERTPARAM p{};
        p.destPixels = nibbles;
        p.destPitch = 4;
        p.destFormat = &four;
        p.srcPixels = src.b.pixels;
        p.srcPitch = src.b.pitch;
        p.srcFormat = &src.b.format;
        p.srcRight = 3;
        p.srcBottom = 1;
        // destX 2 starts at byte 1. Indices 1 and 2 fill byte 1 low-then-high (0x21); index 3 goes
        // into byte 2's low nibble, and that byte's high nibble comes out cleared (0x03).
        p.destX = 2;
        ASSERT_EQ(ConvertImagePixels(&p), 0);
        EXPECT_EQ(nibbles[0], 0xEE);
        EXPECT_EQ(nibbles[1], 0x21);
        EXPECT_EQ(nibbles[2], 0x03);
        EXPECT_EQ(nibbles[3], 0xEE);
        // An odd destX, which would start mid-byte, is refused with -1.
        p.destX = 1;
        EXPECT_EQ(ConvertImagePixels(&p), -1);
        // A 16-bit source into the 4-bit destination is refused too.
        Image wide(Format(SetR5g6b5ColorFormat), 3, 1);
        p.srcFormat = &wide.b.format;
        p.destX = 0;
        EXPECT_EQ(ConvertImagePixels(&p), -1);
    }
    {   // empty rectangles
        Image src(Format(SetArgb8ColorFormat), 2, 2), dst(Format(SetArgb8ColorFormat), 2, 2);
        IMAGECONVERTPARAM p = Whole(src, dst);
        // A zero-width rectangle (right equal to left) and, below, a zero-height one both return
        // -1.
        p.srcRight = 0;
        EXPECT_EQ(ConvertImagePixels(&p), -1);
        p = Whole(src, dst);
        p.srcBottom = p.srcTop;
        EXPECT_EQ(ConvertImagePixels(&p), -1);
    }
}

TEST(Convert, ZeroColourAndAlphaFromRed)
{
    auto zero = [](IMAGECONVERTPARAM &p) { p.zeroColor = 1; };
    auto fromRed = [](IMAGECONVERTPARAM &p) { p.alphaFromRed = 1; };
    // zeroColor clears the colour and keeps the source alpha.
    EXPECT_EQ(ConvertOne(SetArgb8ColorFormat, SetArgb8ColorFormat, 0x80123456, 0, zero), 0x80000000u);
    // alphaFromRed copies red 0xC0 into alpha, even though an X8R8G8B8 source has none.
    EXPECT_EQ(ConvertOne(SetXrgb8ColorFormat, SetArgb8ColorFormat, 0x00C03456, 0, fromRed), 0xC0C03456u);
    // Into ARGB4444, red 0xF0 gives alpha F and red F, green 0x34 gives 3 and blue 0x56 gives 5:
    // 0xFF35.
    EXPECT_EQ(ConvertOne(SetXrgb8ColorFormat, SetArgb4ColorFormat, 0x00F03456, 0, fromRed), 0xFF35u);
}

// ---- Public copies ---------------------------------------------------------------------------

TEST(CopyBaseImage, ClipsAgainstBothImages)
{
    // columns x rows is the count of destination pixels expected to change. Rows 2-5: sy -2 drops
    // two rows and leaves 2 at dy 2. dx -1 drops one column, so 3 pixels from source x 3 land at x
    // 0. A 100 x 100 request at (10, 5) keeps 6 x 3 inside 16 x 8. sx 12 leaves 4 source columns.
    struct Case {
        int sx, sy, w, h, dx, dy;
        int columns, rows, firstDestX, firstDestY, firstSrcX, firstSrcY;
    } cases[] = {
        {-3, 0, 10, 1, 2, 0, 7, 1, 5, 0, 0, 0},     // 7 columns at dx + 3
        {0, -2, 1, 4, 0, 0, 1, 2, 0, 2, 0, 0},
        {2, 0, 4, 1, -1, 0, 3, 1, 0, 0, 3, 0},
        {0, 0, 100, 100, 10, 5, 6, 3, 10, 5, 0, 0},   // cut at the destination's edges
        {12, 0, 8, 1, 0, 0, 4, 1, 0, 0, 12, 0},     // and at the source's
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> values;
        // Each source pixel has alpha 0xFF, so every copied pixel reads nonzero against the zeroed
        // destination.
        for (int i = 0; i < 16 * 8; ++i) values.push_back(0xFF000000u | uint32_t(i));
        Image src(Format(SetArgb8ColorFormat), 16, 8, values), dst(Format(SetArgb8ColorFormat), 16, 8);
        ASSERT_EQ(CopyBaseImageRect(c.sx, c.sy, c.w, c.h, c.dx, c.dy, &src.b, &dst.b), 0);
        int written = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) written += dst.get(x, y) != 0;
        EXPECT_EQ(written, c.columns * c.rows) << c.sx << "," << c.sy;
        EXPECT_EQ(dst.get(c.firstDestX, c.firstDestY), src.get(c.firstSrcX, c.firstSrcY));
    }
    Image a(Format(SetArgb8ColorFormat), 4, 4), b(Format(SetArgb8ColorFormat), 4, 4);
    // dx 4 lies past the 4-wide destination: nothing overlaps, and the call still returns 0.
    EXPECT_EQ(CopyBaseImageRect(0, 0, 4, 4, 4, 0, &a.b, &b.b), 0);   // nothing left: success, nothing copied
    // Sizes of INT32_MAX with an offset of -INT32_MAX still clip to nothing and return 0.
    EXPECT_EQ(CopyBaseImageRect(0, 0, INT32_MAX, INT32_MAX, -INT32_MAX, 0, &a.b, &b.b), 0);
}

TEST(CopyBaseImage, WholeAndKeyed)
{
    Image src(Format(SetXrgb8ColorFormat), 2, 1, {0x00FF00FF, 0x00010203});
    Image dst(Format(SetArgb8ColorFormat), 3, 1);
    // The whole 2 x 1 source lands at x 1-2 with no key, so magenta is copied, gaining alpha 0xFF.
    ASSERT_EQ(CopyBaseImageWhole(1, 0, &src.b, &dst.b), 0);
    EXPECT_EQ(dst.get(1, 0), 0xFFFF00FFu);
    Image keyed(Format(SetArgb8ColorFormat), 2, 1);
    // The key is given as separate r, g, b values, which are clamped before use.
    ASSERT_EQ(CopyBaseImageRectKeyed(0, 0, 2, 1, 0, 0, &src.b, &keyed.b, 300, -4, 255, 0), 0);
    EXPECT_EQ(keyed.get(0, 0), 0u);   // r clamped to 255, g to 0: magenta skipped
    EXPECT_EQ(keyed.get(1, 0), 0xFF010203u);
}

// ---- Blend ----------------------------------------------------------------------------------

TEST(BlendBaseImage, CompositesOverArgb)
{
    // The destination is always A8R8G8B8. Zero opacity or a zero-alpha source leaves it unchanged.
    // A transparent destination takes the source colour and alpha as they are. Over opaque black,
    // 0x80 red adds 0x7F of red, and opacity 128 on opaque red gives 0x7E. X8R8G8B8 and 565
    // sources count as opaque, and an A8B8G8R8 source is read by its own masks.
    struct Case {
        const char *name;
        FormatSetter src;
        uint32_t source, dest;
        int opacity;
        uint32_t expected;
    } cases[] = {
        {"opacity 0", SetArgb8ColorFormat, 0xFFFFFFFF, 0x80102030, 0, 0x80102030},
        {"transparent source", SetArgb8ColorFormat, 0x00FFFFFF, 0x80102030, 255, 0x80102030},
        {"over transparent black", SetArgb8ColorFormat, 0x80FF0000, 0x00000000, 255, 0x80FF0000},
        {"over opaque black", SetArgb8ColorFormat, 0x80FF0000, 0xFF000000, 255, 0xFF7F0000},
        {"opaque copy", SetArgb8ColorFormat, 0xFF123456, 0x00000000, 255, 0xFF123456},
        {"half opacity", SetArgb8ColorFormat, 0xFFFF0000, 0xFF000000, 128, 0xFF7E0000},
        {"xrgb opaque", SetXrgb8ColorFormat, 0x00123456, 0x00000000, 255, 0xFF123456},
        {"xrgb half", SetXrgb8ColorFormat, 0x00FF0000, 0xFF000000, 128, 0xFF7F0000},
        {"565 source", SetR5g6b5ColorFormat, 0xF800, 0xFF000000, 255, 0xFFF80000},
        {"abgr source", SetA8b8g8r8, 0x800000FF, 0xFF000000, 255, 0xFF7F0000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image src(Format(c.src), 1, 1, {c.source}), dst(Format(SetArgb8ColorFormat), 1, 1, {c.dest});
        ASSERT_EQ(BlendBaseImageRect(0, 0, 1, 1, 0, 0, &src.b, &dst.b, c.opacity), 0);
        EXPECT_EQ(dst.get(0, 0), c.expected) << std::hex << dst.get(0, 0);
    }
    Image src(Format(SetArgb8ColorFormat), 1, 1), notArgb(Format(SetXrgb8ColorFormat), 1, 1);
    // Any destination other than A8R8G8B8 is refused with -1.
    EXPECT_EQ(BlendBaseImageRect(0, 0, 1, 1, 0, 0, &src.b, &notArgb.b, 255), -1);
}

// ---- No byte outside the destination rectangle ------------------------------------------------

TEST(Convert, RandomisedRunStaysInsideTheRectangle)
{
    // Twenty formats, converted every one to every one, six random rectangles per pair.
    std::vector<COLORFORMAT> formats = {
        Format(SetArgb8ColorFormat),  Format(SetXrgb8ColorFormat),   Format(SetRgb8ColorFormat),
        Format(SetR5g6b5ColorFormat), Format(SetX1r5g5b5ColorFormat), Format(SetA1r5g5b5ColorFormat),
        Format(SetArgb4ColorFormat),  Format(SetR5g5b5a1ColorFormat), Format(SetGray332),
        Format(SetGrayColorFormat),   Format(SetRgba16fColorFormat),  Format(SetRgba32fColorFormat),
        Format(SetA8b8g8r8),          Format(SetX8b8g8r8),            Channels(1, 8, 0),
        Channels(2, 8, 0),            Channels(1, 16, 0),             Channels(4, 16, 0),
        Channels(2, 16, 1),           Channels(1, 32, 1),
    };
    uint64_t rng = 0xC0FFEE;
    // Multiplies the top 32 random bits by n and keeps the high half, giving a value in [0, n).
    auto below = [&](uint32_t n) { return uint32_t(((QnTest::SplitMix(rng) >> 32) * n) >> 32); };
    // All-zero 9 x 7 image, shared as the optional alpha source by every round that sets flag bit
    // 6.
    const Image alpha(Format(SetArgb8ColorFormat), 9, 7);
    const int saved = WindowState.mmxUsable;
    for (int simd = 0; simd <= 1; ++simd) {
    WindowState.mmxUsable = simd;
    for (size_t si = 0; si < formats.size(); ++si) {
        for (size_t di = 0; di < formats.size(); ++di) {
            for (int round = 0; round < 6; ++round) {
                // Width is odd (1, 3, 5 or 7) and height is 1 to 7, both within the 9 x 7 source.
                const int sw = 1 + 2 * int(below(4)), sh = 1 + int(below(7));
                Image src(formats[si], 9, 7);
                for (int i = 0; i < src.b.pitch * 7; ++i) static_cast<uint8_t *>(src.b.pixels)[i] = uint8_t(QnTest::SplitMix(rng));
                // The destination is 11 x 9 and starts as 0xA5 everywhere, so any byte the
                // conversion touches outside the rectangle is caught.
                Image dst(formats[di], 11, 9);
                const size_t bytes = size_t(dst.b.pitch) * 9;
                auto *d = static_cast<uint8_t *>(dst.b.pixels);
                std::memset(d, 0xA5, bytes);
                IMAGECONVERTPARAM p{};
                p.destPixels = d;
                p.destPitch = dst.b.pitch;
                p.destFormat = &dst.b.format;
                p.srcPixels = src.b.pixels;
                p.srcPitch = src.b.pitch;
                p.srcFormat = &src.b.format;
                // below(10 - sw) lies in [0, 9 - sw], so the rectangle always ends inside 9
                // columns; the other three ranges follow the same pattern.
                p.srcLeft = int(below(uint32_t(10 - sw)));
                p.srcTop = int(below(uint32_t(8 - sh)));
                p.srcRight = p.srcLeft + sw;
                p.srcBottom = p.srcTop + sh;
                p.destX = int(below(uint32_t(12 - sw)));
                p.destY = int(below(uint32_t(10 - sh)));
                // Bits 0-5 switch the six options and bit 6 attaches the alpha image.
                const uint32_t flags = below(256);
                p.mirror = flags & 1;
                p.keyToAlpha = (flags >> 1) & 1;
                p.zeroColor = (flags >> 2) & 1;
                p.alphaFromRed = (flags >> 3) & 1;
                p.skipTransparent = (flags >> 4) & 1;
                p.paletteRemap = (flags >> 5) & 1;
                p.ditherMode = int(below(3));
                p.key = uint32_t(QnTest::SplitMix(rng));
                if ((flags >> 6) & 1) {
                    p.alphaPixels = alpha.b.pixels;
                    p.alphaPitch = alpha.b.pitch;
                    p.alphaFormat = &alpha.b.format;
                }
                // Only a negative result counts as failure, since palette copies return their
                // highest index.
                ASSERT_GE(ConvertImagePixels(&p), 0) << si << "->" << di;
                const int bpp = dst.b.format.bytesPerPixel;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < dst.b.pitch; ++x) {
                        // The rectangle is measured in bytes: columns destX x bpp up to (destX +
                        // sw) x bpp on rows destY to destY + sh - 1. Row padding past the image
                        // width must also keep 0xA5.
                        const bool inside = y >= p.destY && y < p.destY + sh && x >= p.destX * bpp && x < (p.destX + sw) * bpp;
                        if (!inside) {
                            ASSERT_EQ(d[y * dst.b.pitch + x], 0xA5) << si << "->" << di << " at " << x << "," << y;
                        }
                    }
            }
        }
    }
    }
    WindowState.mmxUsable = saved;
}

// ---- DXT ------------------------------------------------------------------------------------

// A compressed image over caller-owned blocks.
BASEIMAGE DxtImage(int code, int w, int h, std::vector<uint8_t> &blocks, int mips = 0, int faces = 0)
{
    // Starts from A8R8G8B8 and marks it compressed. colorBits is 4 for code 1 (8 bytes per 16
    // pixels) and 8 otherwise. pitch stays 0 and pixels points into the caller's vector. The tests
    // later free the decoded pixels while the vector still owns its storage, so they rely on
    // decoding installing a new buffer.
    BASEIMAGE image{};
    SetArgb8ColorFormat(&image.format);
    image.format.compressedCode = uint8_t(code);
    image.format.colorBits = uint8_t(code == 1 ? 4 : 8);
    image.width = w;
    image.height = h;
    image.pixels = blocks.data();
    image.mipCount = mips;
    image.faceCount = faces;
    return image;
}

uint32_t Pixel(const BASEIMAGE &image, int x, int y)
{
    // Reads a 32-bit pixel, so it only serves decoded images, whose pitch is set by the decoder.
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(image.pixels) + y * image.pitch + 4 * x, 4);
    return v;
}

std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices)
{
    // A DXT1 block in little-endian order: c0, c1, then 32 bits of 2-bit indices, pixel i using
    // bits 2i and 2i + 1.
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

TEST(Dxt, ColourBlocks)
{
    // 0xF800 is red 255 and 0x001F blue 255. With every index 2, red is (2 x 255 + 0) / 3 = 170
    // and blue 85: 0xFFAA0055. Equal endpoints 0x1234 widen to 16, 68 and 164, and index 3 gives
    // that colour at alpha 0: 0x001044A4. With c0 < c1, index 2 is the average, (0 + 255) / 2 =
    // 127.
    struct Case {
        uint16_t c0, c1;
        uint32_t indices;
        uint32_t pixel0;
    } cases[] = {
        {0xF800, 0x001F, 0xAAAAAAAA, 0xFFAA0055},   // index 2: (2 c0 + c1) / 3
        {0xF800, 0x001F, 0xFFFFFFFF, 0xFF5500AA},
        {0x1234, 0x1234, 0xFFFFFFFF, 0x001044A4},   // c0 <= c1, index 3: transparent average
        {0x001F, 0xF800, 0xAAAAAAAA, 0xFF7F007F},   // index 2: the average
        {0xFFFF, 0x0000, 0x00000000, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> blocks = Dxt1Block(c.c0, c.c1, c.indices);
        BASEIMAGE image = DxtImage(1, 4, 4, blocks);
        ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
        EXPECT_EQ(image.format.compressedCode, 0);
        EXPECT_EQ(image.format.bytesPerPixel, 4);
        EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
        // After decoding the image is A8R8G8B8 with 4 pixels x 4 bytes per row.
        EXPECT_EQ(image.pitch, 16);
        EXPECT_EQ(Pixel(image, 0, 0), c.pixel0) << std::hex << Pixel(image, 0, 0);
        // Every index in the block is equal, so the opposite corner must match pixel 0.
        EXPECT_EQ(Pixel(image, 3, 3), c.pixel0);
        FreeBaseImagePixels(&image);
    }
}

TEST(Dxt, AlphaBlocks)
{
    // DXT3: 4-bit alpha values v x 17.
    std::vector<uint8_t> dxt3 = {0x8F, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> white = Dxt1Block(0xFFFF, 0xFFFF, 0);
    dxt3.insert(dxt3.end(), white.begin(), white.end());
    BASEIMAGE image = DxtImage(3, 4, 4, dxt3);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
    // Byte 0x8F holds pixel 0's nibble F (x 17 = 255) and pixel 1's nibble 8 (136). The zero bytes
    // after it give alpha 0.
    EXPECT_EQ(Pixel(image, 0, 0) >> 24, 255u);
    EXPECT_EQ(Pixel(image, 1, 0) >> 24, 136u);
    EXPECT_EQ(Pixel(image, 2, 0) >> 24, 0u);
    FreeBaseImagePixels(&image);

    // DXT5: both interpolation tables; pixel i takes index i (0-7).
    struct Case {
        uint8_t a0, a1;
        uint32_t table[8];
    } cases[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    };
    for (const Case &c : cases) {
        uint64_t bits = 0;
        // Places 3-bit index i at bit 3i, so pixel i uses alpha index i. The six bytes follow the
        // two endpoint bytes. For a0 > a1, index 2 is (6 x 255 + 0) / 7 = 218. For a0 <= a1, index
        // 2 is (4 x 0 + 255) / 5 = 51, with 6 and 7 fixed at 0 and 255.
        for (uint64_t i = 0; i < 8; ++i) bits |= i << (3 * i);
        std::vector<uint8_t> dxt5 = {c.a0, c.a1};
        for (int k = 0; k < 6; ++k) dxt5.push_back(uint8_t(bits >> (8 * k)));
        dxt5.insert(dxt5.end(), white.begin(), white.end());
        image = DxtImage(5, 4, 4, dxt5);
        ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Pixel(image, i % 4, i / 4) >> 24, c.table[i]) << i;
        FreeBaseImagePixels(&image);
    }

    // DXT2: premultiplied colour back to straight. Colour 0x4208 gives
    // 65 / 64 / 65 at alpha 8 x 17 = 136: 65 x 255 / 136 = 121, 64 -> 120.
    std::vector<uint8_t> dxt2 = {0x08, 0, 0, 0, 0, 0, 0, 0};
    // Red 8, green 16 and blue 8, which widen to 65, 64 and 65.
    const std::vector<uint8_t> grey = Dxt1Block(0x4208, 0x4208, 0);
    dxt2.insert(dxt2.end(), grey.begin(), grey.end());
    image = DxtImage(2, 4, 4, dxt2);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
    EXPECT_EQ(Pixel(image, 0, 0), 0x88797879u);
    EXPECT_EQ(Pixel(image, 1, 0), 0x00414041u);   // alpha 0 keeps its colour
    FreeBaseImagePixels(&image);

    // DXT4 at alpha 128 (a0 = a1 = 128) and channel 64: 64 x 255 / 128 = 127.
    std::vector<uint8_t> dxt4 = {128, 128, 0, 0, 0, 0, 0, 0};
    // Colour with red 8, green 16 and blue 8 in 565 units. At alpha 128, red and blue become 65 x
    // 255 / 128 = 129 (0x81).
    const std::vector<uint8_t> c64 = Dxt1Block(uint16_t(8 << 11 | 16 << 5 | 8), uint16_t(8 << 11 | 16 << 5 | 8), 0);
    dxt4.insert(dxt4.end(), c64.begin(), c64.end());
    image = DxtImage(4, 4, 4, dxt4);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
    EXPECT_EQ(Pixel(image, 0, 0), 0x80817F81u);   // green 16 widens to 64; red and blue 8 to 65
    FreeBaseImagePixels(&image);
}

TEST(Dxt, PartialBlocksCubesAndBadInput)
{
    // 6 x 6 DXT1: a 2 x 2 grid, every pixel written, mip count 0.
    std::vector<uint8_t> blocks;
    // Each block is solid c0, since c1 is 0 and all indices are 0: red, green, blue, then white.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint16_t c : colours) {
        const std::vector<uint8_t> b = Dxt1Block(c, 0, 0);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    // A 6 x 6 image needs a 2 x 2 block grid read row-major, so the green block covers x 4-5 and
    // the blue one y 4-5. The mip count of 3 passed in is reset to 0 by decoding.
    BASEIMAGE image = DxtImage(1, 6, 6, blocks, 3);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
    EXPECT_EQ(image.mipCount, 0);
    EXPECT_EQ(image.pitch, 24);
    EXPECT_EQ(Pixel(image, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(image, 5, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(image, 0, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(image, 5, 5), 0xFFFFFFFFu);
    FreeBaseImagePixels(&image);

    // A cube of 4 x 4 faces with 3 levels: each face's chain is 3 blocks
    // (1 + 1 + 1), face k starts at block 3k.
    std::vector<uint8_t> cube;
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) {
            // Face k's top level is red k in 5-bit units; the smaller levels are green. The 2 x 2
            // and 1 x 1 levels each still take a whole block.
            const std::vector<uint8_t> b = Dxt1Block(level == 0 ? uint16_t(face << 11) : uint16_t(0x07E0), 0, 0);
            cube.insert(cube.end(), b.begin(), b.end());
        }
    image = DxtImage(1, 4, 4, cube, 3, 6);
    ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
    for (int face = 0; face < 6; ++face) {
        uint32_t v;
        // Decoded faces sit 64 bytes apart (16 pixels x 4), and byte 60 is pixel (3, 3). Red k
        // widens to k x 255 / 31.
        std::memcpy(&v, static_cast<const uint8_t *>(image.pixels) + face * 64 + 60, 4);
        EXPECT_EQ(v, 0xFF000000u | uint32_t(face * 255 / 31) << 16) << face;
    }
    EXPECT_EQ(image.faceCount, 6);
    FreeBaseImagePixels(&image);

    // Uncompressed: nothing to do.
    Image plain(Format(SetArgb8ColorFormat), 2, 2);
    void *before = plain.b.pixels;
    // Succeeds without touching an uncompressed image, and pixels stays the same buffer.
    EXPECT_EQ(DecompressDxtBaseImage(&plain.b, 1), 0);
    EXPECT_EQ(plain.b.pixels, before);

    // Bad input leaves the image as it was.
    std::vector<uint8_t> one = Dxt1Block(1, 2, 3);
    struct Bad {
        int code, w, h;
        bool nullPixels;
    } bad[] = {{1, 4, 4, true}, {7, 4, 4, false}, {1, 0, 4, false}, {5, 65536, 65536, false}, {1, -4, 4, false}};
    for (const Bad &b : bad) {
        BASEIMAGE broken = DxtImage(b.code, b.w, b.h, one);
        if (b.nullPixels) broken.pixels = nullptr;
        const BASEIMAGE copy = broken;
        EXPECT_EQ(DecompressDxtBaseImage(&broken, 1), -1);
        EXPECT_EQ(std::memcmp(&copy, &broken, sizeof copy), 0);
    }
}

// Pixel (x, y) of a block grid decoded one pixel at a time by the format's
// rules, with plain divisions: the model the block decoder is checked against.
uint32_t ModelDxtPixel(int code, const uint8_t *blocks, int width, int x, int y)
{
    // Codes 2-5 hold an 8-byte alpha half before the 8-byte colour half, hence 16-byte blocks.
    const int blockBytes = code == 1 ? 8 : 16;
    // Blocks run row-major, (width + 3) / 4 per row. Width 13 gives 4 per row, so pixel (5, 6) is
    // in block 1 x 4 + 1 = 5.
    const uint8_t *block = blocks + size_t((y / 4) * ((width + 3) / 4) + x / 4) * blockBytes;
    const int i = 4 * (y % 4) + x % 4;
    const uint8_t *colour = code == 1 ? block : block + 8;
    const uint32_t c[2] = {uint32_t(colour[0] | colour[1] << 8), uint32_t(colour[2] | colour[3] << 8)};
    uint32_t ch[2][3];
    for (int k = 0; k < 2; ++k) {
        // Endpoints are widened by exact division, e.g. red 31 gives 255 and green 16 gives 64.
        ch[k][0] = (c[k] >> 11) * 255 / 31;
        ch[k][1] = (c[k] >> 5 & 63) * 255 / 63;
        ch[k][2] = (c[k] & 31) * 255 / 31;
    }
    // Gathers the four index bytes into one word and takes pixel i's 2-bit field.
    const uint32_t index = (uint32_t(colour[4] | colour[5] << 8 | colour[6] << 16) | uint32_t(colour[7]) << 24) >> (2 * i) & 3;
    uint32_t rgb[3], a = 255;
    for (int k = 0; k < 3; ++k) {
        if (index < 2) rgb[k] = ch[index][k];
        else if (code != 1 || c[0] > c[1]) rgb[k] = index == 2 ? (2 * ch[0][k] + ch[1][k]) / 3 : (ch[0][k] + 2 * ch[1][k]) / 3;
        else rgb[k] = (ch[0][k] + ch[1][k]) / 2;
    }
    // Only DXT1 with c0 <= c1 makes index 3 transparent; every other case keeps alpha 255 unless
    // an alpha half sets it.
    if (code == 1 && c[0] <= c[1] && index == 3) a = 0;
    uint64_t bits = 0;
    // The first 8 bytes as a little-endian word: the alpha half for codes 2-5.
    for (int k = 7; k >= 0; --k) bits = bits << 8 | block[k];
    if (code == 2 || code == 3) a = uint32_t(bits >> (4 * i) & 15) * 17;
    if (code == 4 || code == 5) {
        // After the two endpoint bytes come 16 pixels of 3-bit indices, pixel i at bit 16 + 3i.
        const uint32_t a0 = block[0], a1 = block[1], ai = uint32_t(bits >> (16 + 3 * i) & 7);
        if (ai < 2) a = ai == 0 ? a0 : a1;
        else if (a0 > a1) a = ((8 - ai) * a0 + (ai - 1) * a1) / 7;
        else if (ai < 6) a = ((6 - ai) * a0 + (ai - 1) * a1) / 5;
        else a = ai == 6 ? 0 : 255;
    }
    // Codes 2 and 4 are divided back from premultiplied colour. The & 0xFF keeps only the low byte
    // when the quotient exceeds 255: v 200 at a 100 gives 510, stored as 254.
    if ((code == 2 || code == 4) && a != 0)
        for (uint32_t &v : rgb) v = (v * 255 / a) & 0xFF;
    return a << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

TEST(Dxt, RandomBlocksMatchThePerPixelModel)
{
    // Whole blocks take the decoder's table-driven or SIMD paths (by the
    // engine's SIMD flag), edge blocks the clipped one; random endpoints
    // cover both orders, and every fourth block repeats its endpoints so the
    // equal case is common too.
    const int saved = WindowState.mmxUsable;
    uint64_t rng = 0xD7C0DE;
    // 13 x 7, 3 x 9 and the other sizes that are not multiples of 4 leave edge blocks that are
    // only partly inside the image.
    const int sizes[][2] = {{16, 12}, {13, 7}, {4, 4}, {3, 9}, {64, 32}};
    for (int simd = 0; simd <= 1; ++simd) {
        WindowState.mmxUsable = simd;
        for (int code = 1; code <= 5; ++code)
            for (const auto &size : sizes) {
                const int w = size[0], h = size[1], blockBytes = code == 1 ? 8 : 16;
                std::vector<uint8_t> blocks(size_t((w + 3) / 4) * ((h + 3) / 4) * blockBytes);
                for (uint8_t &b : blocks) b = uint8_t(QnTest::SplitMix(rng));
                // Every fourth block gets c1 = c0, and for codes 4 and 5 a1 = a0. This makes the
                // equal-endpoint branches of the model common.
                for (size_t at = 0; at < blocks.size(); at += size_t(4 * blockBytes)) {
                    uint8_t *colour = &blocks[at] + (code == 1 ? 0 : 8);
                    colour[2] = colour[0];
                    colour[3] = colour[1];
                    if (code >= 4) blocks[at + 1] = blocks[at];
                }
                BASEIMAGE image = DxtImage(code, w, h, blocks);
                ASSERT_EQ(DecompressDxtBaseImage(&image, 0), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(Pixel(image, x, y), ModelDxtPixel(code, blocks.data(), w, x, y))
                            << "DXT" << code << " " << w << "x" << h << " at " << x << "," << y;
                FreeBaseImagePixels(&image);
            }
    }
    WindowState.mmxUsable = saved;
}

TEST(Dxt, PixelAccessAndCopiesDecodeFirst)
{
    // The block is copied into memory from QN_ALLOC, so the image owns what FreeBaseImagePixels
    // releases. dummy only feeds DxtImage and is unused once pixels is replaced.
    auto makeOwned = [](BASEIMAGE &image) {
        std::vector<uint8_t> block = Dxt1Block(0xF800, 0xF800, 0);
        auto *owned = static_cast<uint8_t *>(QN_ALLOC(8));
        std::memcpy(owned, block.data(), 8);
        std::vector<uint8_t> dummy(8);
        image = DxtImage(1, 4, 4, dummy);
        image.pixels = owned;
    };
    BASEIMAGE image;
    makeOwned(image);
    int r, g, b, a;
    // Reading a pixel of a compressed image decodes it first, which leaves compressedCode 0.
    ASSERT_EQ(GetBaseImagePixelRgba(&image, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(image.format.compressedCode, 0);
    FreeBaseImagePixels(&image);

    makeOwned(image);
    ASSERT_EQ(SetBaseImagePixelRgba(&image, 0, 0, 1, 2, 3, 4), 0);
    // The write lands in the decoded A8R8G8B8 buffer as alpha 4 over 1, 2, 3.
    EXPECT_EQ(Pixel(image, 0, 0), 0x04010203u);
    FreeBaseImagePixels(&image);

    makeOwned(image);
    Image dst(Format(SetXrgb8ColorFormat), 4, 4);
    // The compressed source is decoded before the copy, so solid red arrives as 0xFFFF0000.
    ASSERT_EQ(CopyBaseImageWhole(0, 0, &image, &dst.b), 0);
    EXPECT_EQ(dst.get(3, 3), 0xFFFF0000u);
    FreeBaseImagePixels(&image);
}

} // namespace
