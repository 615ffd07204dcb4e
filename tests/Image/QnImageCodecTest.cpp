// The JPEG, PNG and TIFF glue: each reader's result formats and pixels on
// files made here by the same libraries (JPEG pixels compared with the bare
// library's decode of the same file), the error and truncation paths, the
// Exif query, the PNG and JPEG writers read back, and the 64-bit helpers.

#include "QnImageCodecFixtures.h"
#include "System/QnUseCLib.h"   // the 64-bit helpers are the engine's own

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace Quarn;
using QnTest::Bytes;

namespace {

using Read = QnTest::ImageRead;
using QnTest::SavedFile;

// One built-in reader called directly on a memory stream.
int ReadWith(ImageReaderFn reader, const Bytes &file, BASEIMAGE *image, int headerOnly = 0)
{
    STREAMACCESS stream{*GetMemStreamOps(), MemStreamOpen(file.data(), int(file.size()))};
    *image = BASEIMAGE{};
    const int result = reader(&stream, image, headerOnly);
    MemStreamClose(stream.handle);
    return result;
}

bool SameFormat(const COLORFORMAT &a, void (*set)(COLORFORMAT *))
{
    COLORFORMAT b{};
    set(&b);
    return CompareColorFormats(&a, &b) == 1;
}
void Gray(COLORFORMAT *f) { SetGrayColorFormat(f); }
void Rgb8(COLORFORMAT *f) { SetRgb8ColorFormat(f); }
void Argb8(COLORFORMAT *f) { SetArgb8ColorFormat(f); }

// ---- PNG ----------------------------------------------------------------------------------------

TEST(PngReader, ColourTypesBecomeTheirFormats)
{
    {   // 16-bit RGBA keeps the high byte of each channel, as B, G, R, A.
        QnTest::PngSpec s;
        s.width = 3, s.height = 2, s.colorType = PNG_COLOR_TYPE_RGB_ALPHA, s.bitDepth = 16;
        for (int i = 0; i < 6; ++i)
            for (int c = 0; c < 4; ++c) s.rows.insert(s.rows.end(), {uint8_t(i * 40 + c * 9), uint8_t(0xA5 - i)});
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Argb8));
        EXPECT_EQ(r.image.pitch, 12);
        for (int i = 0; i < 6; ++i) {
            const uint8_t *p = r.row(i / 3) + (i % 3) * 4;
            const int hi[4] = {i * 40, i * 40 + 9, i * 40 + 18, i * 40 + 27};   // R, G, B, A
            EXPECT_EQ(p[0], hi[2]);
            EXPECT_EQ(p[1], hi[1]);
            EXPECT_EQ(p[2], hi[0]);
            EXPECT_EQ(p[3], hi[3]);
        }
    }
    {   // 1-bit palette: one index per byte, a row of 10 crossing its byte.
        QnTest::PngSpec s;
        s.width = 10, s.height = 2, s.colorType = PNG_COLOR_TYPE_PALETTE, s.bitDepth = 1;
        s.palette = {{10, 20, 30}, {200, 100, 50}};
        s.rows = {0xB4, 0x80, 0x01, 0x40};   // 1011010010, 0000000101
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.bytesPerPixel, 1);
        EXPECT_EQ(r.image.format.alphaWidth, 0);
        EXPECT_EQ(r.image.pitch, 10);
        const int bits[2][10] = {{1, 0, 1, 1, 0, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(r.row(y)[x], bits[y][x]) << x << "," << y;
        EXPECT_EQ(r.image.format.palette[0], 0x000A141Eu);
        EXPECT_EQ(r.image.format.palette[1], 0x00C86432u);
    }
    {   // Gray + alpha widens to B = G = R = gray.
        QnTest::PngSpec s;
        s.width = 2, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.rows = {7, 200, 99, 0};
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Argb8));
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 8), (Bytes{7, 7, 7, 200, 99, 99, 99, 0}));
    }
    {   // 4-bit gray widens to 8-bit gray values, the gray palette format.
        QnTest::PngSpec s;
        s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY, s.bitDepth = 4;
        s.rows = {0x0F, 0x80};
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Gray));
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 3), (Bytes{0, 255, 136}));
    }
}

TEST(PngReader, TransparencyChunk)
{
    {   // 8-bit gray keyed by value 50: low byte gray, high byte alpha.
        QnTest::PngSpec s;
        s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_GRAY, s.trnsColor = true;
        s.trns.gray = 50;
        s.rows = {49, 50, 51};
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.bytesPerPixel, 2);
        EXPECT_EQ(r.image.format.colorBits, 16);
        EXPECT_EQ(r.image.format.redMask, 0xFFu);
        EXPECT_EQ(r.image.format.alphaMask, 0xFF00u);
        EXPECT_EQ(r.image.format.alphaShift, 8);
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 6), (Bytes{49, 255, 50, 0, 51, 255}));
    }
    {   // Palette with fewer tRNS entries than colours: the rest are opaque.
        QnTest::PngSpec s;
        s.width = 3, s.height = 1, s.colorType = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        s.trnsAlpha = {0, 128};
        s.rows = {2, 1, 0};
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.alphaMask, 0xFF000000u);
        EXPECT_EQ(r.image.format.alphaWidth, 8);
        EXPECT_EQ(r.image.format.spareMask, 0u);
        EXPECT_EQ(r.image.format.palette[0], 0x00010203u);
        EXPECT_EQ(r.image.format.palette[1], 0x80040506u);
        EXPECT_EQ(r.image.format.palette[2], 0xFF070809u);
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 3), (Bytes{2, 1, 0}));
    }
    // RGB keyed by magenta: alpha 0 exactly there, in 8- and 16-bit files. In
    // the 16-bit file the key is compared at 8 bits, as the pixels are.
    for (int depth : {8, 16}) {
        QnTest::PngSpec s;
        s.width = 4, s.height = 1, s.colorType = PNG_COLOR_TYPE_RGB, s.bitDepth = depth, s.trnsColor = true;
        const int scale = depth == 16 ? 257 : 1;
        s.trns.red = uint16_t(255 * scale), s.trns.green = 0, s.trns.blue = uint16_t(255 * scale);
        const uint16_t pixels[4][3] = {{255, 0, 255}, {254, 0, 255}, {255, 1, 255}, {10, 20, 30}};
        for (const auto &p : pixels)
            for (uint16_t v : p) {
                const uint16_t wide = uint16_t(v * scale);
                if (depth == 16) s.rows.push_back(uint8_t(wide >> 8));
                s.rows.push_back(uint8_t(wide));
            }
        if (depth == 16) {   // high bytes of magenta with other low bytes: magenta at 8 bits
            s.rows[6] = 0xFF, s.rows[7] = 0x12, s.rows[8] = 0x00, s.rows[9] = 0x34;
        }
        Read r(QnTest::MakePng(s));
        ASSERT_EQ(r.result, 0) << depth;
        EXPECT_TRUE(SameFormat(r.image.format, Argb8));
        EXPECT_EQ(r.image.pitch, 16);
        const uint8_t alpha[4] = {0, uint8_t(depth == 16 ? 0 : 255), 255, 255};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(r.row(0)[x * 4 + 3], alpha[x]) << depth << " " << x;
        EXPECT_EQ(Bytes(r.row(0) + 12, r.row(0) + 16), (Bytes{30, 20, 10, 255}));
    }
}

TEST(PngReader, InterlacedTruncatedAndHeaderOnly)
{
    QnTest::PngSpec s;
    s.width = 9, s.height = 7, s.colorType = PNG_COLOR_TYPE_RGB;
    for (int i = 0; i < 9 * 7 * 3; ++i) s.rows.push_back(uint8_t(i * 37));
    const Bytes plain = QnTest::MakePng(s);
    s.interlaced = true;
    const Bytes interlaced = QnTest::MakePng(s);
    Read a(plain), b(interlaced);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_TRUE(SameFormat(a.image.format, Rgb8));
    for (int y = 0; y < 7; ++y) EXPECT_EQ(Bytes(a.row(y), a.row(y) + 27), Bytes(b.row(y), b.row(y) + 27));
    EXPECT_EQ(a.row(1)[0], uint8_t((27 + 2) * 37));   // blue of pixel (0, 1)

    // A file cut inside its image data, or before its end chunk, fails.
    for (size_t cut : {plain.size() / 2, plain.size() - 1}) {
        Read cutRead(Bytes(plain.begin(), plain.begin() + long(cut)));
        EXPECT_EQ(cutRead.result, -1) << cut;
    }
    BASEIMAGE header;
    EXPECT_EQ(ReadWith(ReadPngImage, interlaced, &header, 1), 0);
    EXPECT_EQ(header.width, 9);
    EXPECT_EQ(header.height, 7);
    EXPECT_EQ(header.pixels, nullptr);
    EXPECT_EQ(ReadWith(ReadPngImage, Bytes{0x89, 'P', 'N', 'G'}, &header), -1);
}

// ---- JPEG ---------------------------------------------------------------------------------------

Bytes Gradient(int w, int h, int components)
{
    Bytes p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c) p.push_back(uint8_t((x * 255 / std::max(w - 1, 1) + y * 3 + c * 60) & 0xFF));
    return p;
}

TEST(JpegReader, ComponentsBecomeTheirFormats)
{
    {   // Width 5, RGB: pitch 15 and the library's pixels as B, G, R.
        QnTest::JpegSpec s;
        s.width = 5, s.height = 4, s.pixels = Gradient(5, 4, 3);
        const Bytes file = QnTest::MakeJpeg(s);
        int components = 0;
        const Bytes bare = QnTest::DecodeJpegBare(file, JCS_EXT_BGR, &components);
        Read r(file);
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Rgb8));
        EXPECT_EQ(r.image.pitch, 15);
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 60), bare);
    }
    {   // Gray: the gray palette format, pitch = width.
        QnTest::JpegSpec s;
        s.width = 7, s.height = 3, s.components = 1, s.space = JCS_GRAYSCALE, s.pixels = Gradient(7, 3, 1);
        const Bytes file = QnTest::MakeJpeg(s);
        int components = 0;
        const Bytes bare = QnTest::DecodeJpegBare(file, JCS_GRAYSCALE, &components);
        Read r(file);
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Gray));
        EXPECT_EQ(r.image.pitch, 7);
        EXPECT_EQ(Bytes(r.row(0), r.row(0) + 21), bare);
    }
    {   // CMYK: blue = K x Y / 255, green = K x M / 255, red = K x C / 255.
        QnTest::JpegSpec s;
        s.width = 6, s.height = 2, s.components = 4, s.space = JCS_CMYK, s.pixels = Gradient(6, 2, 4);
        const Bytes file = QnTest::MakeJpeg(s);
        int components = 0;
        const Bytes cmyk = QnTest::DecodeJpegBare(file, JCS_CMYK, &components);
        ASSERT_EQ(components, 4);
        Read r(file);
        ASSERT_EQ(r.result, 0);
        EXPECT_TRUE(SameFormat(r.image.format, Rgb8));
        EXPECT_EQ(r.image.pitch, 18);
        for (int i = 0; i < 12; ++i) {
            const uint8_t *in = &cmyk[size_t(i) * 4];
            const uint8_t *out = r.row(i / 6) + (i % 6) * 3;
            EXPECT_EQ(out[0], in[3] * in[2] / 255);
            EXPECT_EQ(out[1], in[3] * in[1] / 255);
            EXPECT_EQ(out[2], in[3] * in[0] / 255);
        }
    }
}

TEST(JpegReader, NotJpegEmptyAndTruncated)
{
    // A file that opens with 0xFF but is no JPEG goes back to the dispatch at
    // offset 0: a TGA whose identification field is 255 bytes long.
    Bytes tga = {255, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20};
    tga.resize(18 + 255, 'x');
    tga.insert(tga.end(), {0x11, 0x22, 0x33});
    BASEIMAGE refused;
    EXPECT_EQ(ReadWith(ReadJpegImage, tga, &refused), -1);
    Read viaDispatch(tga);
    ASSERT_EQ(viaDispatch.result, 0);
    EXPECT_EQ(Bytes(viaDispatch.row(0), viaDispatch.row(0) + 3), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(ReadWith(ReadJpegImage, Bytes{0xFF}, &refused), -1);
    EXPECT_EQ(ReadWith(ReadJpegImage, Bytes{0xFF, 0xD8}, &refused), -1);

    // Cut in its scan data, the file reads: the whole size, the rows decoded
    // before the cut as in the full file.
    QnTest::JpegSpec s;
    s.width = 16, s.height = 64, s.pixels = Gradient(16, 64, 3);
    const Bytes file = QnTest::MakeJpeg(s);
    Read full(file), cut(Bytes(file.begin(), file.begin() + long(file.size() * 7 / 10)));
    ASSERT_EQ(cut.result, 0);
    EXPECT_EQ(cut.image.width, 16);
    EXPECT_EQ(cut.image.height, 64);
    ASSERT_NE(cut.image.pixels, nullptr);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(Bytes(cut.row(y), cut.row(y) + 48), Bytes(full.row(y), full.row(y) + 48));

    // The progressive form of the same image reads to the same size.
    s.progressive = true;
    Read progressive(QnTest::MakeJpeg(s));
    ASSERT_EQ(progressive.result, 0);
    EXPECT_EQ(progressive.image.pitch, 48);
}

TEST(JpegExif, LengthCopyAndRefusals)
{
    QnTest::JpegSpec s;
    s.pixels = Gradient(8, 8, 3);
    s.app1 = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 1, 2, 3};
    const Bytes file = QnTest::MakeJpeg(s);
    const int length = int(s.app1.size());
    EXPECT_EQ(GetJpegExifData(nullptr, file.data(), int(file.size()), nullptr, 0), length);
    Bytes buffer(size_t(length), 0);
    EXPECT_EQ(GetJpegExifData(nullptr, file.data(), int(file.size()), buffer.data(), length), length);
    EXPECT_EQ(buffer, s.app1);
    EXPECT_EQ(GetJpegExifData(nullptr, file.data(), int(file.size()), buffer.data(), length - 1), -1);

    // From a file, through the narrow path too.
    const QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"exif.jpg");
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr);
    CloseHandle(h);
    EXPECT_EQ(GetJpegExifData(path.c_str(), nullptr, 0, nullptr, 0), length);
    const std::string narrow(path.begin(), path.end());
    EXPECT_EQ(GetJpegExifDataA(narrow.c_str(), nullptr, 0), length);

    s.app1.clear();   // no APP1 at all
    const Bytes plain = QnTest::MakeJpeg(s);
    EXPECT_EQ(GetJpegExifData(nullptr, plain.data(), int(plain.size()), nullptr, 0), -1);
    s.app1 = {'E', 'x', 'i', 'f', 1, 0, 9};   // APP1 that is not an Exif block
    const Bytes other = QnTest::MakeJpeg(s);
    EXPECT_EQ(GetJpegExifData(nullptr, other.data(), int(other.size()), nullptr, 0), -1);
}

// ---- TIFF ---------------------------------------------------------------------------------------

void ExpectTiffPixels(const Read &r, const Bytes &rgb, int w, int h)
{
    ASSERT_EQ(r.result, 0);
    EXPECT_TRUE(SameFormat(r.image.format, Argb8));
    ASSERT_EQ(r.image.width, w);
    ASSERT_EQ(r.image.height, h);
    EXPECT_EQ(r.image.pitch, w * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *in = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const uint8_t *out = r.row(y) + x * 4;
            ASSERT_EQ(Bytes(out, out + 4), (Bytes{in[2], in[1], in[0], 255})) << x << "," << y;
        }
}

TEST(TiffReader, StripsInOrder)
{
    // Height 5 in strips of 2: the last strip holds one row.
    const Bytes rgb = Gradient(5, 5, 3);
    for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
        QnTest::TiffSpec s;
        s.compression = compression;
        s.rgb = rgb;
        SCOPED_TRACE(compression);
        Read r(QnTest::MakeTiff(s));
        ExpectTiffPixels(r, rgb, 5, 5);
    }
    // Without RowsPerStrip, or with more rows than the image, the strip is
    // the whole image. A RowsPerStrip of 0 the library refuses when it opens
    // the file.
    const Bytes rgb3 = Gradient(4, 3, 3);
    Read zero(QnTest::MakeTiffByHand(4, 3, 0, rgb3));
    EXPECT_EQ(zero.result, -1);
    for (int rowsPerStrip : {-1, 3, 1000}) {
        SCOPED_TRACE(rowsPerStrip);
        Read r(QnTest::MakeTiffByHand(4, 3, rowsPerStrip, rgb3));
        ExpectTiffPixels(r, rgb3, 4, 3);
    }
}

TEST(TiffReader, Refusals)
{
    QnTest::TiffSpec s;
    s.width = 20, s.height = 20, s.tileSide = 16, s.rgb = Gradient(20, 20, 3);
    BASEIMAGE image;
    EXPECT_EQ(ReadWith(ReadTiffImage, QnTest::MakeTiff(s), &image), -1);
    EXPECT_EQ(ReadWith(ReadTiffImage, Bytes{'I', 'M', 42, 0}, &image), -1);
    EXPECT_EQ(ReadWith(ReadTiffImage, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, &image), -1);
    Bytes cut = QnTest::MakeTiffByHand(4, 3, 3, Gradient(4, 3, 3));
    cut.resize(cut.size() - 5);
    Read r(cut);
    EXPECT_EQ(r.result, -1);
}

// ---- Writers --------------------------------------------------------------------------------

TEST(ImageWriters, PngRoundTrips)
{
    BASEIMAGE argb{};
    ASSERT_EQ(CreateArgb8BaseImage(7, 5, &argb), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) SetBaseImagePixelRgba(&argb, x, y, x * 30, y * 50, x * y * 7, 255 - x * 20 - y);
    SavedFile png;
    ASSERT_EQ(SaveBaseImageAsPng(png.path.c_str(), &argb, 6), 0);
    EXPECT_EQ(png.bytes().at(25), 6);   // colour type RGBA
    Read back(png.bytes());
    ASSERT_EQ(back.result, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(GetBaseImagePixelArgb(&back.image, x, y), GetBaseImagePixelArgb(&argb, x, y));

    BASEIMAGE rgb565{};
    ASSERT_EQ(CreateR5g6b5BaseImage(3, 2, &rgb565), 0);
    for (int i = 0; i < 6; ++i) SetBaseImagePixelRgba(&rgb565, i % 3, i / 3, i * 50, 255 - i * 40, i * 9, 255);
    const std::string narrow(png.path.begin(), png.path.end());
    ASSERT_EQ(SaveBaseImageAsPngA(narrow.c_str(), &rgb565, 9), 0);
    EXPECT_EQ(png.bytes().at(25), 2);   // colour type RGB
    Read back565(png.bytes());
    ASSERT_EQ(back565.result, 0);
    for (int i = 0; i < 6; ++i) {
        int r, g, b, a;
        GetBaseImagePixelRgba(&rgb565, i % 3, i / 3, &r, &g, &b, &a);
        EXPECT_EQ(GetBaseImagePixelArgb(&back565.image, i % 3, i / 3) & 0xFFFFFF, uint32_t(r << 16 | g << 8 | b));
    }
    FreeBaseImagePixels(&argb);
    FreeBaseImagePixels(&rgb565);
}

TEST(ImageWriters, JpegQualityAndFailures)
{
    BASEIMAGE image{};
    ASSERT_EQ(CreateXrgb8BaseImage(64, 48, &image), 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) SetBaseImagePixelRgba(&image, x, y, x * 4, y * 5, (x + y) * 2, 255);
    SavedFile jpg;
    ASSERT_EQ(SaveBaseImageAsJpeg(jpg.path.c_str(), &image, 95, 0), 0);
    Read back(jpg.bytes());
    ASSERT_EQ(back.result, 0);
    ASSERT_EQ(back.image.width, 64);
    double error = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t a = GetBaseImagePixelArgb(&image, x, y), b = GetBaseImagePixelArgb(&back.image, x, y);
            for (int shift : {0, 8, 16}) error += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        }
    EXPECT_LT(error / (64 * 48 * 3), 3.0);
    const std::string narrow(jpg.path.begin(), jpg.path.end());
    EXPECT_EQ(SaveBaseImageAsJpegA(narrow.c_str(), &image, 50, 0), 0);

    // A path in a folder that does not exist cannot be created.
    const std::wstring bad = jpg.folder.file(L"missing\\x.img");
    const std::string badNarrow(bad.begin(), bad.end());
    EXPECT_EQ(SaveBaseImageAsJpeg(bad.c_str(), &image, 90, 0), -1);
    EXPECT_EQ(SaveBaseImageAsPng(bad.c_str(), &image, 6), -1);
    EXPECT_EQ(SaveJpegFile(nullptr, badNarrow.c_str(), &image, 90, 0), -1);
    // An image the library refuses (no rows) fails without leaking.
    BASEIMAGE empty{};
    SetArgb8ColorFormat(&empty.format);
    EXPECT_EQ(SaveBaseImageAsJpeg(jpg.path.c_str(), &empty, 90, 0), -1);
    EXPECT_EQ(SaveBaseImageAsPng(jpg.path.c_str(), &empty, 6), -1);
    FreeBaseImagePixels(&image);
}

TEST(Arithmetic64, DivideAndRemainder)
{
    EXPECT_EQ(DivideI64(-7000000000LL, 3), -2333333333LL);
    EXPECT_EQ(RemainderI64(-7000000000LL, 3), -1);
    EXPECT_EQ(DivideU64(0xFFFFFFFFFFFFFFFFull, 0x10000u), 0xFFFFFFFFFFFFull);
    EXPECT_EQ(RemainderU64(0xFFFFFFFFFFFFFFFFull, 10u), 5u);
    // Divisors that would trap: 0, and -1 of the smallest value.
    EXPECT_EQ(DivideI64(5, 0), 0);
    EXPECT_EQ(RemainderU64(5, 0), 0u);
    EXPECT_EQ(DivideI64(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(RemainderI64(INT64_MIN, -1), 0);
}

} // namespace
