// The image module's tables and settings, sub-rectangle views, DIB
// conversions and desktop capture, premultiplied alpha, YUV frames, halving
// and scaling.

#include "Image/QnBaseImage.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// Keeps the module started for the tests that use its tables.
struct ModuleStarted {
    // Records whether this instance's own start succeeded, so the destructor ends only a start it
    // made; a second start is refused with -1, so an already running module is left running.
    bool started = InitBaseImageModule() == 0;
    ~ModuleStarted()
    {
        if (started) TermBaseImageModule();
    }
};

// Owns a base image for one test; `b` starts value-initialised and its pixels are freed when the
// test's scope ends.
struct Owned {
    BASEIMAGE b{};
    ~Owned() { FreeBaseImagePixels(&b); }
    uint32_t word(int x, int y) const
    {
        uint32_t v;
        // Reads the 4 bytes of pixel (x, y) through memcpy, so the pixel buffer needs no
        // particular alignment; only meaningful for 4-byte pixels. For example, (1, 2) reads bytes
        // 2 x pitch + 4 to 2 x pitch + 7.
        std::memcpy(&v, static_cast<const uint8_t *>(b.pixels) + y * b.pitch + x * 4, 4);
        return v;
    }
};

TEST(ImageModule, TablesLifecycleAndSettings)
{
    // Ending the module before any start fails with -1 and changes nothing.
    EXPECT_EQ(TermBaseImageModule(), -1);   // not started
    ASSERT_EQ(InitBaseImageModule(), 0);
    // The clamp table is offset by 512: entry i holds value i - 512 limited to 0..255, so index 0
    // is -512, index 1279 is 767 and index 612 is 100.
    const BaseImageTablesRecord &t = BaseImageTables;
    EXPECT_EQ(t.clamp[0], 0);          // -512
    EXPECT_EQ(t.clamp[767 + 512], 255);
    EXPECT_EQ(t.clamp[100 + 512], 100);
    EXPECT_EQ(t.clamp[-1 + 512], 0);
    // Each YUV row holds a factor times the sample's distance from a base: luma from 16 (16 gives
    // 0, 235 gives 219 steps), chroma from 128 (255 gives 127 steps, 0 gives 128, 129 gives one).
    EXPECT_EQ(t.yuvRows[YUV_LUMA][16], 0);
    EXPECT_EQ(t.yuvRows[YUV_LUMA][235], 19070 * 219);
    EXPECT_EQ(t.yuvRows[YUV_R_FROM_CR][255], 26148 * 127);
    EXPECT_EQ(t.yuvRows[YUV_G_FROM_CB][0], 6406 * 128);
    EXPECT_EQ(t.yuvRows[YUV_G_FROM_CR][128], 0);
    EXPECT_EQ(t.yuvRows[YUV_B_FROM_CB][129], 33062);
    // Premultiply is indexed [colour][alpha] and truncates: 200 x 128 / 255 = 100.39 gives 100.
    EXPECT_EQ(t.premultiply[200][128], 100);
    EXPECT_EQ(t.premultiply[255][255], 255);
    // Unpremultiply undoes it by colour x 255 / alpha, truncated: 100 x 255 / 128 = 199.2 gives
    // 199, while 200 x 255 / 100 = 510 exceeds the byte.
    EXPECT_EQ(t.unpremultiply[100][128], 199);
    EXPECT_EQ(t.unpremultiply[200][100], 255);   // capped
    // Alpha 0 has no colour to recover, so every entry of that column is 0.
    for (int c = 0; c < 256; ++c) ASSERT_EQ(t.unpremultiply[c][0], 0);

    // A second start is refused and keeps the tables as they are.
    BaseImageTables.clamp[600] = 7;
    EXPECT_EQ(InitBaseImageModule(), -1);
    EXPECT_EQ(BaseImageTables.clamp[600], 7);
    // Index 600 stands for 88, so this puts back the entry's correct value before the module ends.
    BaseImageTables.clamp[600] = 88;
    // Ending succeeds once; a second end is refused like the first one before any start.
    EXPECT_EQ(TermBaseImageModule(), 0);
    EXPECT_EQ(TermBaseImageModule(), -1);

    // Only 1 clears the flag; 0 and 2 both set it. These settings are module state that later
    // tests see, so each one is put back after it is checked.
    SetDibSixteenBitUse(1);
    EXPECT_EQ(BaseImageModuleState.dibNoSixteenBit, 0);
    SetDibSixteenBitUse(0);
    EXPECT_EQ(BaseImageModuleState.dibNoSixteenBit, 1);
    SetDibSixteenBitUse(2);
    EXPECT_EQ(BaseImageModuleState.dibNoSixteenBit, 1);
    SetDibSixteenBitUse(1);
    EXPECT_EQ(SetImageDitherMode(2), 0);
    EXPECT_EQ(GetImageDitherMode(), 2);
    SetImageDitherMode(0);
    SetImageLoadPremultiply(1);
    EXPECT_EQ(BaseImageModuleState.premultiplyOnLoad, 1);
    SetImageLoadPremultiply(0);
    SetBmpAlphaChannelUse(1);
    EXPECT_EQ(BaseImageModuleState.bmpAlphaChannel, 1);
    SetBmpAlphaChannelUse(0);
}

TEST(ImageModule, DeriveViews)
{
    Owned source;
    ASSERT_EQ(CreateXrgb8BaseImage(64, 64, &source.b), 0);
    BASEIMAGE view;
    // The rectangle's second corner is exclusive: 20 - 10 gives width 10 and 30 - 10 gives height
    // 20.
    ASSERT_EQ(DeriveBaseImageRect(&source.b, 10, 10, 20, 30, &view), 0);
    EXPECT_EQ(view.width, 10);
    EXPECT_EQ(view.height, 20);
    EXPECT_EQ(view.pitch, source.b.pitch);
    // The view shares the source's memory: 10 rows of pitch down and 10 pixels of 4 bytes (40)
    // across, with the source's pitch kept.
    EXPECT_EQ(view.pixels, static_cast<uint8_t *>(source.b.pixels) + 10 * source.b.pitch + 40);
    struct Case {
        int x1, y1, x2, y2, result;
    } cases[] = {{0, 0, 64, 64, 0}, {0, 0, 65, 64, 1}, {0, 0, 64, 65, 1}, {-1, 0, 4, 4, 1},
                 {0, -1, 4, 4, 1},  {4, 0, 4, 4, 1},  {0, 4, 4, 4, 1},  {5, 0, 4, 4, 1}};
    // Rejected: any end past 64, a negative start, and a start equal to or past its end.
    for (const Case &c : cases)
        EXPECT_EQ(DeriveBaseImageRect(&source.b, c.x1, c.y1, c.x2, c.y2, &view), c.result ? -1 : 0) << c.x1 << "," << c.x2;
    // These copies share the source's pixels and only change header fields; they are never freed,
    // so `source` frees the memory once.
    BASEIMAGE mips = source.b;
    mips.mipCount = 2;
    EXPECT_EQ(DeriveBaseImageRect(&mips, 0, 0, 4, 4, &view), -1);
    BASEIMAGE dxt = source.b;
    dxt.format.compressedCode = 1;
    EXPECT_EQ(DeriveBaseImageRect(&dxt, 0, 0, 4, 4, &view), -1);
}

// ---- DIBs -----------------------------------------------------------------------------------

struct DibInfo {
    // The header is followed directly by 256 DWORDs, so the struct can be passed as a BITMAPINFO
    // whose masks or colour table follow the header; all start zeroed.
    BITMAPINFOHEADER header{};
    DWORD extra[256]{};   // masks or colour table
    DibInfo(int width, int height, int bits, DWORD compression = BI_RGB)
    {
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = WORD(bits);
        header.biCompression = compression;
    }
    BITMAPINFO *info() { return reinterpret_cast<BITMAPINFO *>(this); }
};

TEST(ImageDib, TopDownDibsAreTakenDirectly)
{
    // Three 16-bit pixels take 6 bytes, rounded up to a 4-byte row of 8, so the fourth word of
    // each row is padding.
    std::vector<uint16_t> bits = {0x7C00, 0x03E0, 0x001F, 0, 0x0001, 0x0002, 0x0003, 0};   // 3 x 2, pitch 8
    // A negative height marks rows stored top-down.
    DibInfo dib(3, -2, 16);
    BASEIMAGE view;
    // With the last argument 0 no copy is made: the result is 0 and the view points into the
    // caller's bits, which must outlive it.
    ASSERT_EQ(ConvertDibToBaseImage(dib.info(), bits.data(), &view, 0), 0);
    EXPECT_EQ(view.pixels, bits.data());
    EXPECT_EQ(view.format.redMask, 0x7C00u);
    // Plain 16-bit is five bits per colour, leaving the top bit spare.
    EXPECT_EQ(view.format.spareMask, 0x8000u);
    EXPECT_EQ(view.pitch, 8);
    EXPECT_EQ(view.height, 2);

    Owned copy;
    // Asking for a copy returns 1 and new memory; 16 bytes are the two padded rows.
    ASSERT_EQ(ConvertDibToBaseImage(dib.info(), bits.data(), &copy.b, 1), 1);
    EXPECT_NE(copy.b.pixels, bits.data());
    EXPECT_EQ(std::memcmp(copy.b.pixels, bits.data(), 16), 0);

    // With BI_BITFIELDS the masks come from the three DWORDs after the header; these give 5-6-5,
    // so green is 6 wide, red starts at bit 11 and no bits are spare.
    DibInfo fields(3, -2, 16, BI_BITFIELDS);
    fields.extra[0] = 0xF800;
    fields.extra[1] = 0x07E0;
    fields.extra[2] = 0x001F;
    ASSERT_EQ(ConvertDibToBaseImage(fields.info(), bits.data(), &view, 0), 0);
    EXPECT_EQ(view.format.greenMask, 0x07E0u);
    EXPECT_EQ(view.format.greenWidth, 6);
    EXPECT_EQ(view.format.redShift, 11);
    EXPECT_EQ(view.format.spareMask, 0u);

    // Plain 32-bit leaves the top byte spare and pixels are read as stored.
    DibInfo rgb32(2, -1, 32);
    uint32_t words[2] = {0x00112233, 0x00445566};
    ASSERT_EQ(ConvertDibToBaseImage(rgb32.info(), words, &view, 0), 0);
    EXPECT_EQ(view.format.spareMask, 0xFF000000u);
    EXPECT_EQ(GetBaseImagePixelArgb(&view, 1, 0), 0x00445566u);
}

TEST(ImageDib, OtherDibsAreRedrawnByGdi)
{
    // Bottom-up 24-bit, 2 x 2: the file's last row is the picture's top.
    const uint8_t bits[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,    // bottom row
                              0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0};   // top row
    DibInfo dib(2, 2, 24);
    Owned image;
    // Bottom-up rows cannot be viewed in place, so a flipped copy is made and 1 returned; 6 bytes
    // per row round up to a pitch of 8.
    ASSERT_EQ(ConvertDibToBaseImage(dib.info(), bits, &image.b, 0), 1);
    EXPECT_EQ(image.b.format.colorBits, 24);
    EXPECT_EQ(image.b.pitch, 8);
    const auto *p = static_cast<const uint8_t *>(image.b.pixels);
    // The file's last row comes first: bytes 0 and 5 are the top row's ends, byte 8 starts the
    // bottom row.
    EXPECT_EQ(p[0], 0x11);
    EXPECT_EQ(p[5], 0x16);
    EXPECT_EQ(p[8], 0x01);

    // An 8-bit palette DIB comes back as 24-bit colours.
    DibInfo pal(2, -1, 8);
    // Table entries are blue, green, red, reserved bytes in memory, so entry 0 is red and entry 1
    // is blue; pixel 0 uses index 1 (blue), pixel 1 index 0 (red).
    pal.extra[0] = 0x00FF0000;
    pal.extra[1] = 0x000000FF;
    // Two index bytes padded to a 4-byte row.
    const uint8_t indices[4] = {1, 0, 0, 0};
    Owned redrawn;
    ASSERT_EQ(ConvertDibToBaseImage(pal.info(), indices, &redrawn.b, 0), 1);
    int r, g, b, a;
    ASSERT_EQ(GetBaseImagePixelRgba(&redrawn.b, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(b, 255);
    ASSERT_EQ(GetBaseImagePixelRgba(&redrawn.b, 1, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 255);

    // Rejected: zero or negative width, zero height, and a bit count of 13.
    struct Bad {
        int width, height, bits;
    } bad[] = {{0, 2, 24}, {-2, 2, 24}, {2, 0, 24}, {2, 2, 13}};
    for (const Bad &c : bad) {
        DibInfo broken(c.width, c.height, c.bits);
        BASEIMAGE none;
        EXPECT_EQ(ConvertDibToBaseImage(broken.info(), bits, &none, 1), -1) << c.width << " " << c.height << " " << c.bits;
        // Even though `none` starts uninitialised, a failed conversion leaves its pixels null.
        EXPECT_EQ(none.pixels, nullptr);
    }
}

TEST(ImageDib, BaseImagesBecomeDibs)
{
    // One header is reused; each conversion rewrites it for the image given.
    DibInfo info(0, 0, 0);
    void *bits = nullptr;

    Owned gray;
    ASSERT_EQ(CreateRgb332PaletteBaseImage(4, 2, &gray.b, 0), 0);
    std::memset(gray.b.pixels, 9, 8);
    // A 4-wide 8-bit image already has the DIB's 4-byte rows, so the DIB uses the image's pixels,
    // returns 0 and gets a negative (top-down) height and the palette as its colour table.
    ASSERT_EQ(ConvertBaseImageToDib(&gray.b, info.info(), &bits, 0, 0), 0);   // same pitch: in place
    EXPECT_EQ(bits, gray.b.pixels);
    EXPECT_EQ(info.header.biBitCount, 8);
    EXPECT_EQ(info.header.biHeight, -2);
    EXPECT_EQ(info.extra[0xFF], gray.b.format.palette[0xFF]);
    // Asking for a copy gives a separate buffer, returned as 1 and freed with QN_FREE; byte 7 is
    // the last of the 8 set bytes.
    ASSERT_EQ(ConvertBaseImageToDib(&gray.b, info.info(), &bits, 1, 0), 1);
    EXPECT_NE(bits, gray.b.pixels);
    EXPECT_EQ(static_cast<uint8_t *>(bits)[7], 9);
    QN_FREE(bits);

    Owned r565;
    ASSERT_EQ(CreateR5g6b5BaseImage(3, 1, &r565.b), 0);
    static_cast<uint16_t *>(r565.b.pixels)[2] = 0xF800;
    // 16-bit R5G6B5 has no DIB form here, so a 24-bit copy is made: pixel 2 starts at byte 6 and
    // its red field, 31, shifted left 3 gives 0xF8.
    ASSERT_EQ(ConvertBaseImageToDib(&r565.b, info.info(), &bits, 0, 0), 1);
    EXPECT_EQ(info.header.biBitCount, 24);
    EXPECT_EQ(static_cast<uint8_t *>(bits)[8], 0xF8);   // shifted, R in the third byte
    QN_FREE(bits);

    Owned rgb;
    // Three 3-byte pixels round to a 12-byte row like the DIB's, so this one is used in place.
    ASSERT_EQ(CreateRgb8BaseImage(3, 2, &rgb.b), 0);
    ASSERT_EQ(ConvertBaseImageToDib(&rgb.b, info.info(), &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.b.pixels);
    rgb.b.pitch = 16;   // a reader's wider rows: copied to the DIB's 12
    rgb.b.height = 1;
    ASSERT_EQ(ConvertBaseImageToDib(&rgb.b, info.info(), &bits, 0, 0), 1);
    QN_FREE(bits);
    // Puts back the fields changed above before `rgb` frees its image.
    rgb.b.pitch = 12;
    rgb.b.height = 2;

    Owned wide;
    ASSERT_EQ(CreateArgb8BaseImage(5, 1, &wide.b), 0);
    // A 4-byte alpha image also becomes a 24-bit copy.
    ASSERT_EQ(ConvertBaseImageToDib(&wide.b, info.info(), &bits, 0, 0), 1);
    EXPECT_EQ(info.header.biBitCount, 24);
    QN_FREE(bits);
    // The last argument forces 24-bit output even for the palette image that could be used in
    // place.
    ASSERT_EQ(ConvertBaseImageToDib(&gray.b, info.info(), &bits, 0, 1), 1);   // 24-bit forced
    EXPECT_EQ(info.header.biBitCount, 24);
    QN_FREE(bits);
}

TEST(ImageDib, DesktopCapture)
{
    Owned image;
    ASSERT_EQ(CreateArgb8BaseImage(16, 4, &image.b), 0);
    for (int i = 0; i < 16 * 4; ++i) static_cast<uint32_t *>(image.b.pixels)[i] = 0x12345678;
    // Refused: an empty width, a start below its end in y, and a rectangle the test expects to lie
    // off the desktop.
    EXPECT_EQ(CaptureDesktopToBaseImage(10, 0, 10, 4, &image.b, 0, 0), -1);
    EXPECT_EQ(CaptureDesktopToBaseImage(0, 5, 10, 4, &image.b, 0, 0), -1);
    EXPECT_EQ(CaptureDesktopToBaseImage(-100, -100, -50, -50, &image.b, 0, 0), -1);
    // Refused captures leave the image untouched.
    EXPECT_EQ(image.word(0, 0), 0x12345678u);
    // Starting 5 left of the desktop: the destination point moves right by 5.
    ASSERT_EQ(CaptureDesktopToBaseImage(-5, 0, 10, 4, &image.b, 0, 0), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.word(x, y), 0x12345678u) << x;
        // Captured pixels get alpha 0xFF; columns 0 to 4 and 15 keep the fill because 15 desktop
        // columns were asked for and only 10 exist from x = 0.
        for (int x = 5; x < 15; ++x) EXPECT_EQ(image.word(x, y) >> 24, 0xFFu) << x;   // captured, opaque
        EXPECT_EQ(image.word(15, y), 0x12345678u);
    }
}

// ---- Premultiplied alpha --------------------------------------------------------------------

TEST(ImageAlpha, PremultiplyAndBack)
{
    ModuleStarted module;
    Owned image;
    ASSERT_EQ(CreateArgb8BaseImage(2, 1, &image.b), 0);
    static_cast<uint32_t *>(image.b.pixels)[0] = 0x803264C8;   // B 200, G 100, R 50, A 128
    static_cast<uint32_t *>(image.b.pixels)[1] = 0x00FFFFFF;
    // Each colour is taken through the premultiply table: 200 x 128 / 255 gives 100, 100 gives 50
    // and 50 gives 25; alpha 0 clears the whole pixel.
    ASSERT_EQ(PremultiplyBaseImageAlpha(&image.b), 0);
    EXPECT_EQ(image.word(0, 0), 0x80193264u);   // 100, 50, 25
    EXPECT_EQ(image.word(1, 0), 0u);
    // Undoing truncates again, so each channel comes back one short: 100 x 255 / 128 = 199.2 gives
    // 199.
    ASSERT_EQ(UnpremultiplyBaseImageAlpha(&image.b), 0);
    EXPECT_EQ(image.word(0, 0), 0x803163C7u);   // 199, 99, 49
    static_cast<uint32_t *>(image.b.pixels)[1] = 0x00FFFFFF;
    ASSERT_EQ(UnpremultiplyBaseImageAlpha(&image.b), 0);
    EXPECT_EQ(image.word(1, 0), 0u);   // alpha 0: colour 0

    // Another alpha layout is made A8R8G8B8 first.
    Owned four;
    ASSERT_EQ(CreateArgb4BaseImage(1, 1, &four.b), 0);
    // A4R4G4B4 with alpha 8 and red 15: each nibble becomes a byte (8 to 136, 15 to 255), and the
    // image is rewritten as 4-byte A8R8G8B8 before premultiplying.
    static_cast<uint16_t *>(four.b.pixels)[0] = 0x8F00;
    ASSERT_EQ(PremultiplyBaseImageAlpha(&four.b), 0);
    EXPECT_EQ(four.b.format.bytesPerPixel, 4);
    EXPECT_EQ(four.b.format.alphaMask, 0xFF000000u);
    EXPECT_EQ(four.word(0, 0), 0x88880000u);   // 255 x 136 / 255

    // No alpha channel: nothing happens.
    Owned plain;
    ASSERT_EQ(CreateXrgb8BaseImage(1, 1, &plain.b), 0);
    // The spare top byte is not alpha, so it stays 0x10 through both calls.
    static_cast<uint32_t *>(plain.b.pixels)[0] = 0x10FFFFFF;
    EXPECT_EQ(PremultiplyBaseImageAlpha(&plain.b), 0);
    EXPECT_EQ(UnpremultiplyBaseImageAlpha(&plain.b), 0);
    EXPECT_EQ(plain.word(0, 0), 0x10FFFFFFu);
    EXPECT_EQ(plain.b.format.alphaMask, 0u);
}

// ---- YUV frames -----------------------------------------------------------------------------

uint32_t Bgrx(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

TEST(ImageYuv, ColourRule)
{
    struct Case {
        uint8_t y, u, v;
        uint32_t out;
    } cases[] = {
        {255, 128, 128, Bgrx(255, 255, 255)},
        {0, 128, 128, Bgrx(0, 0, 0)},
        {128, 128, 255, Bgrx(255, 37, 128)},
        {128, 255, 128, Bgrx(128, 84, 255)},
        {0, 0, 0, Bgrx(0, 135, 0)},
    };
    for (const Case &c : cases) {
        // One YUY2 group is Y0 U Y1 V; both lumas are equal so both pixels must match.
        const uint8_t frame[4] = {c.y, c.u, c.y, c.v};   // YUY2
        Owned dest;
        ASSERT_EQ(CreateXrgb8BaseImage(2, 1, &dest.b), 0);
        ASSERT_EQ(UnpackYuy2FrameToXrgb32(frame, 2, 1, &dest.b), 0);
        EXPECT_EQ(dest.word(0, 0), c.out) << int(c.y) << "," << int(c.u) << "," << int(c.v) << std::hex << " " << dest.word(0, 0);
        EXPECT_EQ(dest.word(1, 0), c.out);
    }
}

// Frames of every layout with Y = 128, U = 255 and V = 0: blue high, red low;
// a layout that swapped U and V would show red.
TEST(ImageYuv, LayoutsPutUAndVInTheirChannelsAndWriteWholeGroupsOnly)
{
    // Built from the tables for Y 128, U 255, V 0; outputs outside the frame's whole groups must
    // keep the fill value.
    const uint32_t expected = Bgrx(0, 175, 255);
    struct Case {
        const char *name;
        int (*unpack)(const void *, int, int, BASEIMAGE *);
        int width, height;
        std::vector<uint8_t> frame;
        int groupW, groupH;
    };
    const int w = 5, h = 3;
    // w x h luma bytes of 128, then the chroma: interleaved pairs starting with U (255), or two
    // planes with V's zeros first when vFirst is set.
    auto planar = [&](int uvBytes, bool interleaved, bool vFirst) {
        std::vector<uint8_t> f(size_t(w) * h, 128);
        for (int i = 0; i < uvBytes; ++i) {
            if (interleaved) f.push_back(i % 2 == 0 ? 255 : 0);
        }
        if (!interleaved) {
            const int plane = uvBytes / 2;
            for (int i = 0; i < plane; ++i) f.push_back(vFirst ? 0 : 255);
            for (int i = 0; i < plane; ++i) f.push_back(vFirst ? 255 : 0);
        }
        return f;
    };
    // yA, yB, u and v give each sample's byte within a 4-byte group; with w = 5 a row of three
    // groups (12 bytes) is cut to 10.
    auto packed = [&](int yA, int yB, int u, int v) {
        // Rows of 2w bytes: whole groups of 4, the last one cut.
        std::vector<uint8_t> f;
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row;
            while (row.size() < size_t(w) * 2) {
                uint8_t g[4];
                g[yA] = 128;
                g[yB] = 128;
                g[u] = 255;
                g[v] = 0;
                row.insert(row.end(), g, g + 4);
            }
            f.insert(f.end(), row.begin(), row.begin() + w * 2);
        }
        return f;
    };
    Case cases[] = {
        {"NV12", UnpackNv12FrameToXrgb32, w, h, planar(w * (h / 2), true, false), 2, 2},
        {"NV11", UnpackNv11FrameToXrgb32, w, h, planar((w / 2) * h, true, false), 4, 1},
        {"YV12", UnpackYv12FrameToXrgb32, w, h, planar(2 * (w / 2) * (h / 2), false, true), 2, 2},
        {"UYVY", UnpackUyvyFrameToXrgb32, w, h, packed(1, 3, 0, 2), 2, 1},
        {"YUY2", UnpackYuy2FrameToXrgb32, w, h, packed(0, 2, 1, 3), 2, 1},
        {"YVYU", UnpackYvyuFrameToXrgb32, w, h, packed(0, 2, 3, 1), 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owned dest;
        ASSERT_EQ(CreateXrgb8BaseImage(w, h, &dest.b), 0);
        for (int i = 0; i < w * h; ++i) static_cast<uint32_t *>(dest.b.pixels)[i] = 0x5EAF00D5;
        ASSERT_EQ(c.unpack(c.frame.data(), w, h, &dest.b), 0);
        // For NV12 with 2 x 2 groups: 5 / 2 x 2 gives 4 columns and 3 / 2 x 2 gives 2 rows
        // written.
        const int coveredW = w / c.groupW * c.groupW, coveredH = h / c.groupH * c.groupH;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(dest.word(x, y), x < coveredW && y < coveredH ? expected : 0x5EAF00D5u) << x << "," << y;
    }
}

TEST(ImageYuv, SplitsPutUFirst)
{
    const int w = 4, h = 2;
    struct Case {
        const char *name;
        int (*split)(const void *, int, int, void *, void *);
        std::vector<uint8_t> frame;
        std::vector<uint8_t> y, uv;
    } cases[] = {
        {"NV12", SplitNv12FrameToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 20, 30, 21, 31}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31}},
        {"NV11", SplitNv11FrameToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 20, 30, 21, 31}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31}},
        {"YV12", SplitYv12FrameToPlanes, {1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 20, 21}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31}},
        {"UYVY", SplitUyvyFrameToPlanes, {20, 1, 30, 2, 21, 3, 31, 4, 22, 5, 32, 6, 23, 7, 33, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31, 22, 32, 23, 33}},
        {"YUY2", SplitYuy2FrameToPlanes, {1, 20, 2, 30, 3, 21, 4, 31, 5, 22, 6, 32, 7, 23, 8, 33}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31, 22, 32, 23, 33}},
        {"YVYU", SplitYvyuFrameToPlanes, {1, 30, 2, 20, 3, 31, 4, 21, 5, 32, 6, 22, 7, 33, 8, 23}, {1, 2, 3, 4, 5, 6, 7, 8}, {20, 30, 21, 31, 22, 32, 23, 33}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each buffer has 4 spare bytes of 0xEE; the byte after each expected length staying 0xEE
        // shows nothing is written past the plane.
        std::vector<uint8_t> y(size_t(w) * h + 4, 0xEE), uv(c.uv.size() + 4, 0xEE);
        ASSERT_EQ(c.split(c.frame.data(), w, h, y.data(), uv.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(y.begin(), y.begin() + w * h), c.y);
        // Every layout splits into one luma plane and one plane of U, V pairs starting with U;
        // YV12's separate V and U planes are interleaved into that order.
        EXPECT_EQ(std::vector<uint8_t>(uv.begin(), uv.begin() + long(c.uv.size())), c.uv);
        EXPECT_EQ(y[size_t(w) * h], 0xEE);
        EXPECT_EQ(uv[c.uv.size()], 0xEE);
    }
}

// ---- Halving and scaling ------------------------------------------------------------------------

TEST(ImageHalve, BoxFilter)
{
    COLORFORMAT argb{}, gray{};
    SetArgb8ColorFormat(&argb);
    SetGrayColorFormat(&gray);
    uint32_t src[8] = {0x10203040, 0x30405061, 0x00000000, 0xFFFFFFFF, 0x01010101, 0x03030303, 0x02020202, 0x02020202};
    uint32_t dst[4] = {};
    // An odd width or height other than 1 cannot be halved and is refused.
    EXPECT_EQ(HalveImagePixels(&argb, dst, 16, src, 12, 0, 0, 0, 0, 3, 2), -1);
    EXPECT_EQ(HalveImagePixels(&argb, dst, 16, src, 8, 0, 0, 0, 0, 2, 3), -1);
    // 1 x 4 (pitch 4): two vertical averages.
    ASSERT_EQ(HalveImagePixels(&argb, dst, 4, src, 4, 0, 0, 0, 0, 1, 4), 0);
    // Each byte is averaged and truncated: 0x40 and 0x61 give 0xA1 / 2 = 0x50; the second pair, 0
    // and 0xFF, gives 0x7F.
    EXPECT_EQ(dst[0], 0x20304050u);
    EXPECT_EQ(dst[1], 0x7F7F7F7Fu);
    // 4 x 1: horizontal pairs.
    ASSERT_EQ(HalveImagePixels(&argb, dst, 16, src + 4, 16, 0, 0, 0, 0, 4, 1), 0);
    // Horizontal pairs 1 and 3 give 2; 2 and 2 give 2.
    EXPECT_EQ(dst[0], 0x02020202u);
    EXPECT_EQ(dst[1], 0x02020202u);
    // 2 x 2 (pitch 8): the sum shifted right by 2, written at (1, 0).
    uint32_t block[4] = {0x00000001, 0x00000002, 0x00000003, 0x00000003};
    dst[1] = 0xDEAD;
    ASSERT_EQ(HalveImagePixels(&argb, dst, 16, block, 8, 1, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(dst[1], 0x00000002u);   // 9 >> 2
    // 1 x 1 copies; another depth: 0 without writing for 1 x 1, else -1.
    ASSERT_EQ(HalveImagePixels(&argb, dst, 16, src, 4, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(dst[0], src[0]);
    uint8_t bytes[4] = {1, 2, 3, 4}, out = 0xEE;
    // For 1-byte gray a 1 x 1 call succeeds without writing, while 2 x 2 is refused.
    EXPECT_EQ(HalveImagePixels(&gray, &out, 1, bytes, 2, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(out, 0xEE);
    EXPECT_EQ(HalveImagePixels(&gray, &out, 1, bytes, 2, 0, 0, 0, 0, 2, 2), -1);
    // 16 bits: X1R5G5B5 keeps its spare bit set.
    COLORFORMAT x555{};
    SetX1r5g5b5ColorFormat(&x555);
    uint16_t s16[2] = {0x001F, 0x0001}, d16 = 0;
    ASSERT_EQ(HalveImagePixels(&x555, &d16, 2, s16, 4, 0, 0, 0, 0, 2, 1), 0);
    // Blue 31 and 1 average to 16 (0x10) and the spare bit 0x8000 is set in the result.
    EXPECT_EQ(d16, 0x8010);
}

TEST(ImageScale, NearestBilinearAndValidation)
{
    // Kept started for the whole test, as the table-using tests require.
    ModuleStarted module;
    Owned src;
    ASSERT_EQ(CreateArgb8BaseImage(4, 2, &src.b), 0);
    // Red runs 10, 40, ... 220 across both rows, with alpha 0xFF.
    for (int i = 0; i < 8; ++i) static_cast<uint32_t *>(src.b.pixels)[i] = 0xFF000000u | uint32_t(i * 30 + 10) << 16;

    // Equal sizes: exactly CopyBaseImageRect.
    Owned a, b;
    ASSERT_EQ(CreateXrgb8BaseImage(5, 3, &a.b), 0);
    ASSERT_EQ(CreateXrgb8BaseImage(5, 3, &b.b), 0);
    // All 60 bytes (5 x 3 x 4) are zeroed so pixels neither call writes also compare equal.
    std::memset(a.b.pixels, 0, 60);
    std::memset(b.b.pixels, 0, 60);
    // Equal source and destination sizes (3 x 2) make scaling match a plain copy to (2, 1), even
    // with the filter flag set.
    ASSERT_EQ(ScaleBaseImageRect(1, 0, 4, 2, &src.b, 2, 1, 5, 3, &a.b, 1), 0);
    ASSERT_EQ(CopyBaseImageRect(1, 0, 3, 2, 2, 1, &src.b, &b.b), 0);
    EXPECT_EQ(std::memcmp(a.b.pixels, b.b.pixels, 60), 0);

    // 2 -> 4 nearest: every column twice.
    Owned wide;
    ASSERT_EQ(CreateArgb8BaseImage(4, 1, &wide.b), 0);
    // The last argument 0 picks nearest sampling, so each source column fills two destination
    // columns.
    ASSERT_EQ(ScaleBaseImageRect(0, 0, 2, 1, &src.b, 0, 0, 4, 1, &wide.b, 0), 0);
    EXPECT_EQ(wide.word(0, 0), src.word(0, 0));
    EXPECT_EQ(wide.word(1, 0), src.word(0, 0));
    EXPECT_EQ(wide.word(2, 0), src.word(1, 0));
    EXPECT_EQ(wide.word(3, 0), src.word(1, 0));

    // Bilinear: an exact 255 sample gives 254; the last column repeats the edge.
    Owned edge, out;
    ASSERT_EQ(CreateArgb8BaseImage(2, 1, &edge.b), 0);
    static_cast<uint32_t *>(edge.b.pixels)[0] = 0xFFFF0064;   // R 255, B 100
    static_cast<uint32_t *>(edge.b.pixels)[1] = 0xFF0000C8;   // B 200
    ASSERT_EQ(CreateArgb8BaseImage(4, 1, &out.b), 0);
    ASSERT_EQ(ScaleBaseImageRect(0, 0, 2, 1, &edge.b, 0, 0, 4, 1, &out.b, 1), 0);
    EXPECT_EQ((out.word(0, 0) >> 16) & 0xFF, 254u);
    EXPECT_EQ(out.word(3, 0) & 0xFF, 199u);   // half of 200 and half of the repeated 200
    // The second column mixes 100 and 200 and lands on 149, one below the midpoint.
    EXPECT_EQ(out.word(1, 0) & 0xFF, 149u);

    struct Bad {
        int sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2;
    } bad[] = {
        {2, 0, 2, 1, 0, 0, 4, 1}, {0, 1, 2, 1, 0, 0, 4, 1}, {-1, 0, 2, 1, 0, 0, 4, 1}, {0, -1, 2, 1, 0, 0, 4, 1},
        {0, 0, 5, 1, 0, 0, 4, 1}, {0, 0, 2, 3, 0, 0, 4, 1}, {4, 0, 5, 1, 0, 0, 4, 1}, {0, 0, 2, 1, 0, 0, 5, 1},
        {0, 0, 2, 1, 3, 0, 2, 1}, {0, 0, 2, 1, 0, 1, 4, 2}, {0, 0, 2, 1, -1, 0, 4, 1},
    };
    // Refused: empty or reversed source or destination ranges, negative starts, and ends past
    // either image's size.
    for (const Bad &c : bad)
        EXPECT_EQ(ScaleBaseImageRect(c.sx1, c.sy1, c.sx2, c.sy2, &src.b, c.dx1, c.dy1, c.dx2, c.dy2, &out.b, 0), -1)
            << c.sx1 << "," << c.sy1 << "," << c.sx2 << "," << c.sy2 << " -> " << c.dx1 << "," << c.dy1 << "," << c.dx2 << "," << c.dy2;
}

} // namespace
