// Image reading: the reader dispatch (rewinds, closes, registered readers),
// the post-processing of a read (transparent colour, DIB output), the "_a"
// alpha names, the BMP, TGA and "BGRA" readers on fixtures built here, and the
// readers fed truncated and mutated files that end at a no-access page.

#include "Image/QnBaseImage.h"
#include "Base/QnLog.h"
#include "QnLogCapture.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes &b, int v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Pixel i of the fixtures as A8R8G8B8.
uint32_t FixturePixel(int i) { return 0xFF000000u | uint32_t(i * 40 + 7) << 16 | uint32_t(i * 3) << 8 | uint32_t(200 - i); }

// The value a pixel is stored as in a depth-bit TGA.
uint32_t TgaValue(uint32_t argb, int depth)
{
    if (depth == 32) return argb;
    if (depth == 24) return argb & 0xFFFFFF;
    return ((argb >> 19) & 31) << 10 | ((argb >> 11) & 31) << 5 | ((argb >> 3) & 31) | 0x8000;
}

// A w x h TGA of the given type whose pixel (x, y) on screen is FixturePixel(y * w + x).
Bytes MakeTga(int type, int depth, int w, int h, uint8_t descriptor, bool footer)
{
    const bool mapped = type == 1 || type == 9, rle = type >= 9;
    const int bpp = depth / 8;
    Bytes b = {3, uint8_t(mapped ? 1 : 0), uint8_t(type)};
    Put16(b, mapped ? 2 : 0);            // first entry
    Put16(b, mapped ? w * h : 0);        // length
    b.push_back(uint8_t(mapped ? depth : 0));
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(uint8_t(mapped ? 8 : depth));
    b.push_back(descriptor);
    b.insert(b.end(), {'i', 'd', '!'});
    if (mapped)
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < bpp; ++k) b.push_back(uint8_t(TgaValue(FixturePixel(i), depth) >> (8 * k)));
    // Stored order: rows bottom to top unless bit 5, pixels right to left with bit 4.
    std::vector<int> order;
    for (int r = 0; r < h; ++r) {
        const int y = (descriptor & 0x20) != 0 ? r : h - 1 - r;
        for (int c = 0; c < w; ++c) order.push_back(y * w + ((descriptor & 0x10) != 0 ? w - 1 - c : c));
    }
    auto value = [&](int i, Bytes &out) {
        if (mapped) {
            out.push_back(uint8_t(i + 2));
        } else {
            for (int k = 0; k < bpp; ++k) out.push_back(uint8_t(TgaValue(FixturePixel(i), depth) >> (8 * k)));
        }
    };
    if (!rle) {
        for (int i : order) value(i, b);
    } else {
        // A raw packet of the first pixel, then single-pixel run packets.
        for (size_t n = 0; n < order.size(); ++n) {
            b.push_back(n == 0 ? 0x00 : 0x80);
            value(order[n], b);
        }
    }
    if (footer) {
        Put32(b, 0);
        Put32(b, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        b.insert(b.end(), sig, sig + 18);
    }
    return b;
}

Bytes MakeBgra(int w, int h, uint32_t depths, int channel16 = 0x1234)
{
    Bytes b = {'B', 'G', 'R', 'A'};
    Put32(b, depths);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    for (int i = 0; i < w * h; ++i) {
        const uint32_t px = FixturePixel(i);
        for (int k = 0; k < 4; ++k) {
            if (depths == 0x10101010u) Put16(b, k == 0 && i == 0 ? channel16 : int((px >> (8 * k)) & 0xFF) << 8 | 0x5A);
            else b.push_back(uint8_t(px >> (8 * k)));
        }
    }
    return b;
}

struct Read {
    BASEIMAGE image{};
    int result;
    Read(const Bytes &file, int mirror = 0) { result = ReadImageMemoryToBaseImage(file.data(), int(file.size()), &image, mirror); }
    ~Read() { FreeBaseImagePixels(&image); }
    uint32_t argb(int x, int y) { return GetBaseImagePixelArgb(&image, x, y); }
};

// ---- Dispatch -------------------------------------------------------------------------------

struct CountingStream {
    static inline int seeksToZero = 0, closes = 0;
    static int Seek(intptr_t s, int low, int high, int origin)
    {
        if (low == 0 && high == 0 && origin == 0) ++seeksToZero;
        return MemStreamSeek(s, low, high, origin);
    }
    static int Close(intptr_t s)
    {
        ++closes;
        return GetMemStreamOps()->Close(s);
    }
};

int AcceptingReader(STREAMACCESS *, BASEIMAGE *image)
{
    CreateArgb8BaseImage(3, 2, image);
    return 0;
}
int RefusingReader(STREAMACCESS *, BASEIMAGE *) { return -1; }

TEST(ImageReadDispatch, RewindsClosesAndRegisteredReaders)
{
    IMAGELOADPARAM param{};
    InitImageLoadParam(&param, 0);
    param.memStreamOps.Seek = CountingStream::Seek;
    param.memStreamOps.Close = CountingStream::Close;
    const Bytes junk(64, 0x77);
    BASEIMAGE image{};
    EXPECT_EQ(ReadImageWithParam(&param, nullptr, junk.data(), int(junk.size()), 1, 0, 0, &image, nullptr, nullptr), -1);
    // One before each of the 7 built-in readers, and the JPEG, PNG and TIFF
    // readers each seek back to 0 themselves after their first look.
    EXPECT_EQ(CountingStream::seeksToZero, 10);
    EXPECT_EQ(CountingStream::closes, 1);
    EXPECT_EQ(image.pixels, nullptr);

    // A registered reader that takes the stream wins, header-only reads too.
    ASSERT_EQ(AddUserImageReader(RefusingReader), 0);
    ASSERT_EQ(AddUserImageReader(AcceptingReader), 0);
    EXPECT_EQ(AddUserImageReader(AcceptingReader), -1);
    InitImageLoadParam(&param, 1);
    EXPECT_EQ(param.readerCount, 2);
    EXPECT_EQ(ReadImageWithParam(&param, nullptr, junk.data(), int(junk.size()), 1, 0, 0, &image, nullptr, nullptr), 0);
    EXPECT_EQ(image.width, 3);
    FreeBaseImagePixels(&image);
    int w = 0, h = 0;
    EXPECT_EQ(GetImageMemorySize(junk.data(), int(junk.size()), &w, &h), 0);
    EXPECT_EQ(h, 2);

    // Ten slots at most.
    using Fn = int (*)(STREAMACCESS *, BASEIMAGE *);
    static const Fn more[] = {
        [](STREAMACCESS *, BASEIMAGE *) { return 1; }, [](STREAMACCESS *, BASEIMAGE *) { return 2; },
        [](STREAMACCESS *, BASEIMAGE *) { return 3; }, [](STREAMACCESS *, BASEIMAGE *) { return 4; },
        [](STREAMACCESS *, BASEIMAGE *) { return 5; }, [](STREAMACCESS *, BASEIMAGE *) { return 6; },
        [](STREAMACCESS *, BASEIMAGE *) { return 7; }, [](STREAMACCESS *, BASEIMAGE *) { return 8; },
        [](STREAMACCESS *, BASEIMAGE *) { return 9; },
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(AddUserImageReader(more[i]), 0) << i;
    EXPECT_EQ(AddUserImageReader(more[8]), -1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(RemoveUserImageReader(more[i]), 0);
    EXPECT_EQ(RemoveUserImageReader(AcceptingReader), 0);
    EXPECT_EQ(RemoveUserImageReader(AcceptingReader), -1);
    EXPECT_EQ(RemoveUserImageReader(RefusingReader), 0);
    EXPECT_EQ(BaseImageModuleState.userReaderCount, 0);
}

struct RecordingFiles {
    static inline std::vector<std::wstring> opened;
    static inline const Bytes *colour = nullptr;
    static intptr_t Open(const wchar_t *path, int, int, int)
    {
        opened.push_back(path);
        return opened.size() == 1 ? MemStreamOpen(colour->data(), int(colour->size())) : 0;
    }
};

TEST(ImageReadDispatch, AlphaNames)
{
    const Bytes tga = MakeTga(2, 24, 2, 2, 0x20, false);
    RecordingFiles::colour = &tga;
    struct Case {
        std::wstring path, alpha;
    } cases[] = {
        {L"img/face.png", L"img/face_a.png"},
        {L"old.set/face", L"old_a.set/face"},
        {L"face", L"face_a"},
        {std::wstring(1535, L'x'), std::wstring(1535, L'x')},   // cut to the 1,536-unit buffer
        {std::wstring(1534, L'x') + L".", std::wstring(1534, L'x') + L"_"},
    };
    for (const Case &c : cases) {
        IMAGELOADPARAM param{};
        InitImageLoadParam(&param, 0);
        param.fileAccess.Open = RecordingFiles::Open;
        param.fileStreamOps = *GetMemStreamOps();
        RecordingFiles::opened.clear();
        BASEIMAGE colour, alpha;
        EXPECT_EQ(ReadColorAndAlphaImagesWithParam(&param, c.path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, &alpha, 0), 1);
        ASSERT_EQ(RecordingFiles::opened.size(), 2u);
        EXPECT_EQ(RecordingFiles::opened[1], c.alpha);
        FreeBaseImagePixels(&colour);
        RecordingFiles::opened.clear();
        EXPECT_EQ(ReadColorAndAlphaImagesWithParam(&param, c.path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, nullptr, 0), 1);
        FreeBaseImagePixels(&colour);
    }
    // Both read: the alpha image from memory.
    IMAGELOADPARAM param{};
    InitImageLoadParam(&param, 0);
    BASEIMAGE colour, alpha;
    EXPECT_EQ(ReadColorAndAlphaImagesWithParam(&param, nullptr, tga.data(), int(tga.size()), 1, tga.data(),
                                               int(tga.size()), 1, &colour, &alpha, 0), 0);
    EXPECT_EQ(alpha.width, 2);
    FreeBaseImagePixels(&colour);
    FreeBaseImagePixels(&alpha);
}

TEST(ImageReadDispatch, TransparentColourAndDibOutput)
{
    // A 24-bit TGA with magenta at (1, 0).
    Bytes tga = MakeTga(2, 24, 2, 2, 0x20, false);
    const size_t pixel1 = 18 + 3 + 3;
    tga[pixel1] = 0xFF;
    tga[pixel1 + 1] = 0x00;
    tga[pixel1 + 2] = 0xFF;
    for (int flag : {1, 2}) {
        IMAGELOADPARAM param{};
        InitImageLoadParam(&param, 0);
        param.premultiply = 1;
        param.transparentToAlpha = flag;
        param.transparentColor = 0xFF00FF;
        BASEIMAGE image;
        ASSERT_EQ(ReadImageWithParam(&param, nullptr, tga.data(), int(tga.size()), 1, 0, 0, &image, nullptr, nullptr), 0);
        if (flag == 1) {
            EXPECT_EQ(image.format.bytesPerPixel, 4);
            EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
            EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 0), 0u);
            EXPECT_EQ(GetBaseImagePixelArgb(&image, 0, 0), FixturePixel(0));
            EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 1) >> 24, 0xFFu);
        } else {
            EXPECT_EQ(image.format.bytesPerPixel, 3);
            EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 0), 0x00FF00FFu);
        }
        FreeBaseImagePixels(&image);
    }

    // DIB output: a 32-bit image becomes 24-bit rows of (w x 3 + 3) / 4 x 4 bytes.
    const Bytes tga32 = MakeTga(2, 32, 3, 2, 0x20, false);
    BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    ASSERT_EQ(ReadImageWithDefaultParam(nullptr, tga32.data(), int(tga32.size()), 1, 1, 0, nullptr, &info, &bits), 0);
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(info->bmiHeader.biHeight, -2);
    const auto *row1 = static_cast<const uint8_t *>(bits) + 12;
    EXPECT_EQ(row1[2], uint8_t(FixturePixel(3) >> 16));
    QN_FREE(bits);
    QN_FREE(info);

    // Missing files: -1, outputs untouched; header-only reads allocate no pixels.
    int w = -7, h = -8;
    EXPECT_EQ(GetImageFileSize(L"no such folder/none.tga", &w, &h), -1);
    EXPECT_EQ(GetImageFileSizeA("no such folder/none.tga", &w, &h), -1);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -8);
    const int before = GetAllocationCount();
    EXPECT_EQ(GetImageMemorySize(tga32.data(), int(tga32.size()), &w, &h), 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(GetAllocationCount(), before);
}

// ---- TGA and BGRA -----------------------------------------------------------------------------

TEST(ImageReadTga, TypesDepthsOrientationAndFooter)
{
    for (int type : {1, 2, 9, 10}) {
        for (int depth : {16, 24, 32}) {
            for (uint8_t descriptor : {uint8_t(0x00), uint8_t(0x20), uint8_t(0x10), uint8_t(0x30)}) {
                for (bool footer : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " depth " << depth << " desc " << int(descriptor) << " footer " << footer);
                    Read r(MakeTga(type, depth, 3, 2, descriptor, footer));
                    ASSERT_EQ(r.result, 0);
                    EXPECT_EQ(r.image.width, 3);
                    EXPECT_EQ(r.image.pitch, 3 * depth / 8);
                    EXPECT_EQ(r.image.format.colorBits, depth);
                    for (int i = 0; i < 6; ++i) {
                        const uint32_t stored = TgaValue(FixturePixel(i), depth);
                        uint32_t got = 0;
                        std::memcpy(&got, static_cast<uint8_t *>(r.image.pixels) + (i / 3) * r.image.pitch + (i % 3) * depth / 8, size_t(depth / 8));
                        EXPECT_EQ(got, stored) << i;
                    }
                }
            }
        }
    }
    Read x555(MakeTga(2, 16, 3, 2, 0x20, false));
    EXPECT_EQ(x555.image.format.alphaWidth, 0);
    EXPECT_EQ(x555.image.format.spareMask, 0x8000u);
}

TEST(ImageReadTga, RefusedHeaders)
{
    struct Case {
        const char *name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"type 3", 2, {3}},          {"type 0", 2, {0}},         {"type 11", 2, {11}},
        {"x origin", 8, {1, 0}},     {"y origin", 10, {0, 1}},   {"width 8193", 12, {0x01, 0x20}},
        {"height 8193", 14, {0x01, 0x20}}, {"width 0", 12, {0, 0}}, {"depth 8", 16, {8}},
        {"8-bit map entries", 7, {8}}, {"map beyond 256", 3, {0xFF, 0}},
    };
    for (const Case &c : cases) {
        Bytes tga = MakeTga(c.name[0] == '8' || c.name[0] == 'm' ? 1 : 2, 24, 3, 2, 0x20, false);
        std::copy(c.bytes.begin(), c.bytes.end(), tga.begin() + long(c.offset));
        Read r(tga);
        EXPECT_EQ(r.result, -1) << c.name;
    }
}

TEST(ImageReadBgra, Forms)
{
    Read eight(MakeBgra(3, 2, 0x08080808));
    ASSERT_EQ(eight.result, 0);
    EXPECT_EQ(eight.image.pitch, 12);
    EXPECT_EQ(eight.argb(2, 1), FixturePixel(5));
    Read sixteen(MakeBgra(3, 2, 0x10101010, 0x1234));
    ASSERT_EQ(sixteen.result, 0);
    EXPECT_EQ(eight.argb(1, 1), sixteen.argb(1, 1));
    EXPECT_EQ(static_cast<uint8_t *>(sixteen.image.pixels)[0], 0x12);
    for (uint32_t depths : {0x08080810u, 0u, 0x10101008u}) {
        Read bad(MakeBgra(3, 2, depths));
        EXPECT_EQ(bad.result, -1);
    }
    Read mirrored(MakeBgra(3, 2, 0x08080808), 1);
    EXPECT_EQ(mirrored.argb(0, 1), FixturePixel(5));
}

// ---- BMP ------------------------------------------------------------------------------------

// A BMP of the given header fields, colour table or masks, and pixel data.
Bytes MakeBmp(int bits, uint32_t compression, int w, int h, const Bytes &table, const Bytes &data, uint32_t infoSize = 40)
{
    Bytes b = {'B', 'M'};
    Put32(b, uint32_t(14 + infoSize + table.size() + data.size()));
    Put32(b, 0);
    Put32(b, uint32_t(14 + infoSize + table.size()));
    Put32(b, infoSize);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    Put32(b, uint32_t(data.size()));
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    b.resize(14 + std::max<uint32_t>(infoSize, 40), 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The colour table entry i of the palette fixtures, as blue, green, red, reserved.
uint32_t PaletteColour(int i) { return uint32_t(i * 17 & 0xFF) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 5); }
Bytes BmpPalette(int entries)
{
    Bytes t;
    for (int i = 0; i < entries; ++i) Put32(t, PaletteColour(i) | 0xAB000000u);   // the reserved byte is dropped
    return t;
}
Bytes Masks(uint32_t r, uint32_t g, uint32_t b)
{
    Bytes t;
    Put32(t, r);
    Put32(t, g);
    Put32(t, b);
    return t;
}

// Stored rows of a w x h image whose pixel (x, y) on screen has the value
// value(x, y) of the given bits; bottom-up unless topDown.
template <typename Value>
Bytes StoredRows(int bits, int w, int h, bool topDown, Value value)
{
    const size_t rowBytes = size_t((bits * w + 7) / 8 + 3) / 4 * 4;
    Bytes data;
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        Bytes row(rowBytes, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            if (bits < 8) {
                row[size_t(x * bits / 8)] |= uint8_t(v << (8 - bits - (x * bits) % 8));
            } else {
                for (int k = 0; k < bits / 8; ++k) row[size_t(x * bits / 8 + k)] = uint8_t(v >> (8 * k));
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

uint8_t PixelByte(const BASEIMAGE &image, int x, int y) { return static_cast<const uint8_t *>(image.pixels)[y * image.pitch + x]; }

TEST(ImageReadBmp, StoredForms)
{
    auto index = [](int modulo) { return [modulo](int x, int y) { return uint32_t((x + 3 * y) % modulo); }; };
    auto rgb = [](int x, int y) { return FixturePixel(y * 3 + x) & 0xFFFFFF; };

    // 24 bits, bottom-up, width 3: pitch 12 and row 0 is the file's last row.
    for (bool topDown : {false, true}) {
        Read r(MakeBmp(24, 0, 3, topDown ? -2 : 2, {}, StoredRows(24, 3, 2, topDown, rgb)));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.pitch, 12);
        EXPECT_EQ(r.image.height, 2);
        EXPECT_EQ(r.image.format.bytesPerPixel, 3);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.argb(i % 3, i / 3) & 0xFFFFFF, FixturePixel(i) & 0xFFFFFF) << topDown << i;
    }

    // Palette forms: one index per byte, with the file's palette.
    struct PaletteCase {
        int bits, width, pitch, maxIndex;
    } palettes[] = {{1, 10, 12, 15}, {4, 5, 8, 15}, {8, 5, 8, 255}, {8, 3, 4, 255}};
    for (const PaletteCase &c : palettes) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        const int colours = 1 << c.bits;
        Read r(MakeBmp(c.bits, 0, c.width, 2, BmpPalette(colours), StoredRows(c.bits, c.width, 2, false, index(colours))));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.bytesPerPixel, 1);
        EXPECT_EQ(r.image.pitch, c.pitch);
        EXPECT_EQ(r.image.format.maxPaletteIndex, c.maxIndex);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(PixelByte(r.image, x, y), (x + 3 * y) % colours) << x << "," << y;
        EXPECT_EQ(r.image.format.palette[1], PaletteColour(1));
        EXPECT_EQ(r.image.format.palette[colours - 1], PaletteColour(colours - 1));
    }

    // 16 bits: X1R5G5B5 unless the fields are exactly 5-6-5.
    const Bytes rows16 = StoredRows(16, 3, 2, false, [](int x, int y) { return uint32_t(0x1234 + x * 0x111 + y * 0x2001); });
    Read x555(MakeBmp(16, 0, 3, 2, {}, rows16));
    Read r565(MakeBmp(16, 3, 3, 2, Masks(0xF800, 0x07E0, 0x001F), rows16));
    Read other16(MakeBmp(16, 3, 3, 2, Masks(0x7C00, 0x03E0, 0x001F), rows16));
    for (Read *r : {&x555, &r565, &other16}) {
        ASSERT_EQ(r->result, 0);
        EXPECT_EQ(r->image.pitch, 8);
        EXPECT_EQ(static_cast<const uint16_t *>(r->image.pixels)[1], 0x1234 + 0x111);   // (1, 0)
    }
    EXPECT_EQ(x555.image.format.redMask, 0x7C00u);
    EXPECT_EQ(r565.image.format.redMask, 0xF800u);
    EXPECT_EQ(r565.image.format.greenMask, 0x07E0u);
    EXPECT_EQ(other16.image.format.redMask, 0x7C00u);

    // 32 bits: zero alpha bytes stay A8R8G8B8 unless the BMP alpha flag is set.
    const Bytes zeroAlpha = StoredRows(32, 3, 2, false, rgb);
    const Bytes someAlpha = StoredRows(32, 3, 2, false, [&](int x, int y) { return rgb(x, y) | (x == 2 && y == 0 ? 0x80000000u : 0); });
    struct AlphaCase {
        int flag;
        const Bytes *rows;
        uint32_t alphaMask;
    } alphaCases[] = {{0, &zeroAlpha, 0xFF000000u}, {1, &zeroAlpha, 0}, {1, &someAlpha, 0xFF000000u}};
    for (const AlphaCase &c : alphaCases) {
        const int saved = SetBmpAlphaChannelUse(c.flag);
        Read r(MakeBmp(32, 0, 3, 2, {}, *c.rows));
        SetBmpAlphaChannelUse(saved);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.alphaMask, c.alphaMask) << c.flag;
        EXPECT_EQ(r.image.format.redMask, 0x00FF0000u);
        EXPECT_EQ(r.argb(1, 1) & 0xFFFFFF, FixturePixel(4) & 0xFFFFFF);
    }
    // A header-only read reports A8R8G8B8 without looking at the pixels.
    {
        const int saved = SetBmpAlphaChannelUse(1);
        const Bytes file = MakeBmp(32, 0, 3, 2, {}, zeroAlpha);
        int w = 0, h = 0;
        const int before = GetAllocationCount();
        EXPECT_EQ(GetImageMemorySize(file.data(), int(file.size()), &w, &h), 0);
        EXPECT_EQ(GetAllocationCount(), before);
        EXPECT_EQ(w * 10 + h, 32);
        SetBmpAlphaChannelUse(saved);
    }

    // 32-bit bit fields: the byte-shifted fields keep their special layout;
    // the usual 00FF0000 / FF00 / FF fields read as X8R8G8B8 pixels.
    Read shifted(MakeBmp(32, 3, 3, 2, Masks(0xFF000000u, 0xFF0000, 0xFF00), StoredRows(32, 3, 2, false, [&](int x, int y) { return rgb(x, y) << 8 | 0x5A; })));
    ASSERT_EQ(shifted.result, 0);
    EXPECT_EQ(shifted.image.format.redMask, 0xFF000000u);
    EXPECT_EQ(shifted.image.format.redShift, 24);
    EXPECT_EQ(shifted.image.format.spareMask, 0xFFu);
    EXPECT_EQ(shifted.image.format.alphaWidth, 0);
    EXPECT_EQ(shifted.argb(2, 1) & 0xFFFFFF, FixturePixel(5) & 0xFFFFFF);
    Read usual(MakeBmp(32, 3, 3, 2, Masks(0xFF0000, 0xFF00, 0xFF), zeroAlpha));
    ASSERT_EQ(usual.result, 0);
    EXPECT_EQ(usual.image.format.bytesPerPixel, 4);
    EXPECT_EQ(usual.image.format.colorBits, 32);
    EXPECT_EQ(usual.image.format.redMask, 0xFF0000u);
    EXPECT_EQ(usual.image.format.alphaMask, 0u);
    EXPECT_EQ(usual.argb(2, 1) & 0xFFFFFF, FixturePixel(5) & 0xFFFFFF);
}

TEST(ImageReadBmp, RefusedAndShortFiles)
{
    const Bytes rows = StoredRows(24, 3, 2, false, [](int, int) { return 0x123456u; });
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"signature", [&] { Bytes f = MakeBmp(24, 0, 3, 2, {}, rows); f[1] = 'X'; return f; }()},
        {"width 0", MakeBmp(24, 0, 0, 2, {}, rows)},
        {"width -3", MakeBmp(24, 0, -3, 2, {}, rows)},
        {"height 0", MakeBmp(24, 0, 3, 0, {}, rows)},
        {"pitch x height beyond int32", MakeBmp(24, 0, 0x10000, 0x8000, {}, rows)},
        {"rows missing", MakeBmp(24, 0, 3, 3, {}, rows)},
        {"colour table cut", MakeBmp(8, 0, 3, 2, BmpPalette(10), {})},
        {"run-length data promising too much", MakeBmp(8, 1, 0x4000, 0x4000, {}, Bytes(4, 0))},
    };
    for (const Case &c : cases) {
        Read r(c.file);
        EXPECT_EQ(r.result, -1) << c.name;
        EXPECT_EQ(r.image.pixels, nullptr) << c.name;
    }
}

TEST(ImageReadBmp, RunLengthForms)
{
    struct Case {
        const char *name;
        int bits, width, height;
        Bytes codes;
        std::vector<uint8_t> expected;   // top-down, width bytes per row
    } cases[] = {
        // Bottom-up: the first coded row is the image's last.
        {"rle8 runs and literals", 8, 4, 2, {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 2, 9, 0, 1}, {4, 9, 9, 0, 7, 7, 1, 2}},
        // Delta (0, 2, 3, 1): 3 right, 1 row on in file order; the skipped pixels stay 0.
        {"rle8 delta", 8, 5, 3, {1, 5, 0, 2, 3, 1, 1, 6, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 0, 0, 0, 0}},
        {"rle4 literal padded to even bytes", 4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0xEE, 1, 0x70, 0, 1}, {1, 2, 3, 4, 5, 7}},
        // Runs alternate high and low nibble; literals take nibbles high first.
        {"rle4 nibbles", 4, 5, 1, {3, 0x12, 0, 3, 0x45, 0x60, 0, 1}, {1, 2, 1, 4, 5}},
        {"rle4 odd literal at row end", 4, 4, 2, {0, 3, 0xAB, 0xC0, 0, 0, 4, 0x34, 0, 1}, {3, 4, 3, 4, 10, 11, 12, 0}},
        // Runs, literals and deltas past the row or the image are clipped.
        {"rle8 run past row", 8, 3, 1, {5, 8, 0, 1}, {8, 8, 8}},
        {"rle8 literal past row", 8, 2, 2, {0, 4, 1, 2, 3, 4, 0, 0, 1, 9, 0, 1}, {9, 0, 1, 2}},
        {"rle8 delta past image", 8, 2, 2, {0, 2, 200, 200, 1, 7, 0, 1}, {0, 0, 0, 0}},
        // Data ending early (no end-of-bitmap code, a cut literal) leaves the rest 0.
        {"rle8 ends early", 8, 3, 2, {2, 4, 0, 0, 0, 3, 5}, {5, 0, 0, 4, 4, 0}},
        {"rle4 ends early", 4, 3, 1, {1, 0xF0}, {15, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Read r(MakeBmp(c.bits, c.bits == 8 ? 1 : 2, c.width, c.height, BmpPalette(1 << c.bits), c.codes));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.pitch, (c.width + 3) / 4 * 4);
        EXPECT_EQ(r.image.format.maxPaletteIndex, 255);
        EXPECT_EQ(r.image.format.palette[3], PaletteColour(3));
        std::vector<uint8_t> got;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) got.push_back(PixelByte(r.image, x, y));
        EXPECT_EQ(got, c.expected);
    }
    // A top-down run-length file fills from the top.
    Read top(MakeBmp(8, 1, 2, -2, BmpPalette(256), {2, 1, 0, 0, 2, 2, 0, 1}));
    ASSERT_EQ(top.result, 0);
    EXPECT_EQ(PixelByte(top.image, 1, 0), 1);
    EXPECT_EQ(PixelByte(top.image, 1, 1), 2);
}

TEST(ImageReadBmp, ConvertedByGdi)
{
    // 24-bit bit fields are not read directly: GDI draws them into 24-bit
    // rows. Whether GDI draws this form at all is its own affair, so only the
    // result's layout is checked.
    const Bytes rows = StoredRows(24, 3, 2, false, [](int x, int y) { return FixturePixel(y * 3 + x) & 0xFFFFFF; });
    Read r(MakeBmp(24, 3, 3, 2, Masks(0xFF0000, 0xFF00, 0xFF), rows));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.image.format.bytesPerPixel, 3);
    EXPECT_EQ(r.image.format.redMask, 0xFF0000u);
    EXPECT_EQ(r.image.pitch, 12);
    EXPECT_EQ(r.image.height, 2);
    const Bytes file = MakeBmp(24, 3, 3, 2, Masks(0xFF0000, 0xFF00, 0xFF), rows);
    int w = 0, h = 0;
    EXPECT_EQ(GetImageMemorySize(file.data(), int(file.size()), &w, &h), 0);
    EXPECT_EQ(w * 10 + h, 32);

    // A larger info header is handed over whole; a size field below 40 or
    // beyond the file is refused.
    Bytes v5File = MakeBmp(24, 3, 3, 2, {}, rows, 124);
    const Bytes masks = Masks(0xFF0000, 0xFF00, 0xFF);
    std::copy(masks.begin(), masks.end(), v5File.begin() + 14 + 40);
    Read v5(v5File);
    EXPECT_EQ(v5.result, 0);
    for (uint32_t size : {12u, 0x7FFFFFF0u}) {
        Bytes bad = MakeBmp(24, 3, 3, 2, Masks(0xFF0000, 0xFF00, 0xFF), rows);
        for (int k = 0; k < 4; ++k) bad[size_t(14 + k)] = uint8_t(size >> (8 * k));
        Read refused(bad);
        EXPECT_EQ(refused.result, -1) << size;
    }
}

// Files as converters and paint programs write them: V4 and V5 headers put
// the colour table after the whole header, and 16-bit masks of any layout.
TEST(ImageReadBmp, LargerHeadersAndOtherMasks)
{
    auto index = [](int x, int y) { return uint32_t((x * 5 + y * 3) % 256); };
    const Bytes rows8 = StoredRows(8, 5, 3, false, index);
    for (uint32_t infoSize : {40u, 108u, 124u}) {
        SCOPED_TRACE(infoSize);
        Read r(MakeBmp(8, 0, 5, 3, BmpPalette(256), rows8, infoSize));
        ASSERT_EQ(r.result, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(r.image.format.palette[PixelByte(r.image, x, y)] & 0xFFFFFF, PaletteColour(int(index(x, y))));
    }
    // A table of fewer entries (colours used) and one running into the pixels.
    Bytes few = MakeBmp(8, 0, 5, 3, BmpPalette(16), StoredRows(8, 5, 3, false, [](int x, int) { return uint32_t(x); }), 108);
    few[14 + 32] = 16;
    {
        Read r(few);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.image.format.palette[PixelByte(r.image, 4, 0)] & 0xFFFFFF, PaletteColour(4));
        EXPECT_EQ(r.image.format.palette[16], 0u) << "entries past the colours used stay empty";
    }
    few[14 + 32] = 0;
    EXPECT_EQ(Read(few).result, -1) << "256 entries do not fit before the pixels";

    // One picture in three 16-bit layouts, each within its own precision.
    auto colour = [](int x, int y) { return std::array<int, 3>{x * 60, y * 120, 255 - x * 50}; };
    struct Layout {
        uint32_t r, g, b, a;
        int rBits, gBits, bBits;
    } layouts[] = {{0xF800, 0x07E0, 0x001F, 0, 5, 6, 5}, {0x7C00, 0x03E0, 0x001F, 0, 5, 5, 5}, {0x0F00, 0x00F0, 0x000F, 0xF000, 4, 4, 4}};
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.r);
        auto pack = [&](int x, int y) {
            const auto c = colour(x, y);
            auto field = [](int v, uint32_t mask, int width) {
                int shift = 0;
                while (((mask >> shift) & 1) == 0) ++shift;
                return uint32_t(v >> (8 - width)) << shift;
            };
            return field(c[0], l.r, l.rBits) | field(c[1], l.g, l.gBits) | field(c[2], l.b, l.bBits) | (l.a & 0xA000);
        };
        Bytes masks = Masks(l.r, l.g, l.b);
        Put32(masks, l.a);
        // The alpha mask needs a header that holds it: 56 bytes and up.
        Bytes file = MakeBmp(16, 3, 4, 2, {}, StoredRows(16, 4, 2, false, pack), 56);
        std::copy(masks.begin(), masks.end(), file.begin() + 14 + 40);
        Read r(file);
        ASSERT_EQ(r.result, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const auto c = colour(x, y);
                const uint32_t got = r.argb(x, y);
                const int tolerance = 256 >> std::min({l.rBits, l.gBits, l.bBits});
                EXPECT_NEAR(int(got >> 16 & 0xFF), c[0], tolerance) << x << "," << y;
                EXPECT_NEAR(int(got >> 8 & 0xFF), c[1], tolerance) << x << "," << y;
                EXPECT_NEAR(int(got & 0xFF), c[2], tolerance) << x << "," << y;
                if (l.a != 0) {
                    EXPECT_EQ(got >> 28, 0xAu);
                }
            }
    }
    // Masks that are missing, overlap, leave the pixel or have gaps are refused.
    for (const Bytes &bad : {Masks(0, 0x07E0, 0x001F), Masks(0xF800, 0x0FE0, 0x001F), Masks(0x1F800, 0x07E0, 0x001F),
                             Masks(0xF000, 0x0A00, 0x001F)})
        EXPECT_EQ(Read(MakeBmp(16, 3, 4, 2, bad, Bytes(16, 0))).result, -1);
    // A header size past the end of the file, or below 40.
    Bytes longHeader = MakeBmp(24, 0, 1, 1, {}, Bytes(4, 0));
    longHeader[14] = 0xF0;
    EXPECT_EQ(Read(longHeader).result, -1);
    longHeader[14] = 12;
    EXPECT_EQ(Read(longHeader).result, -1);
}

// ---- Truncated and mutated files ----------------------------------------------------------------

TEST(ImageReadRobustness, TruncatedAndMutatedFiles)
{
    std::vector<Bytes> fixtures;
    for (int type : {1, 2, 9, 10})
        for (int depth : {16, 24, 32}) fixtures.push_back(MakeTga(type, depth, 5, 3, uint8_t(type * 8), type % 2 == 0));
    fixtures.push_back(MakeBgra(4, 3, 0x08080808));
    fixtures.push_back(MakeBgra(4, 3, 0x10101010));
    for (int bits : {1, 4, 8, 16, 24, 32})
        fixtures.push_back(MakeBmp(bits, 0, 5, bits == 8 ? -3 : 3, bits <= 8 ? BmpPalette(1 << bits) : Bytes{},
                                   StoredRows(bits, 5, 3, bits == 8, [](int x, int y) { return uint32_t(x * 77 + y * 13); })));
    for (int bits : {16, 32}) fixtures.push_back(MakeBmp(bits, 3, 4, 3, Masks(0xF800, 0x07E0, 0x001F), StoredRows(bits, 4, 3, false, [](int x, int) { return uint32_t(x * 999); })));
    fixtures.push_back(MakeBmp(8, 1, 5, 3, BmpPalette(256), {2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 0, 0, 3, 9, 0, 1}));
    fixtures.push_back(MakeBmp(4, 2, 5, 3, BmpPalette(16), {3, 0x12, 0, 3, 0x45, 0x60, 0, 2, 1, 1, 0, 0, 4, 0x9A, 0, 1}));
    fixtures.push_back(MakeBmp(24, 3, 3, 2, Masks(0xFF0000, 0xFF00, 0xFF), Bytes(12 * 2, 0x5C)));
    // V4 and V5 headers: the table after the whole header, masks inside it.
    for (uint32_t infoSize : {108u, 124u}) {
        fixtures.push_back(MakeBmp(8, 0, 5, 3, BmpPalette(256), StoredRows(8, 5, 3, false, [](int x, int y) { return uint32_t(x * 7 + y); }), infoSize));
        Bytes masked = MakeBmp(16, 3, 4, 3, {}, StoredRows(16, 4, 3, false, [](int x, int y) { return uint32_t(x * 4097 + y); }), infoSize);
        const Bytes masks = Masks(0x0F00, 0x00F0, 0x000F);
        std::copy(masks.begin(), masks.end(), masked.begin() + 14 + 40);
        masked[14 + 52 + 1] = 0xF0;   // alpha mask 0xF000
        fixtures.push_back(masked);
    }
    const int saved = SetHeapCheckEveryCall(1);
    QnTest::BytesBeforeGuardPage fence(1 << 16);
    double largest = 0;   // the largest pixel block per input byte
    // Every allocation of the readers is logged after a line naming the
    // input's size, so that failed reads count too: the truncations and the
    // first mutations (logging every read would slow the loop tenfold).
    constexpr int LoggedRounds = 1000;
    QnTest::LogCapture log;
    const int savedWatch = SetAllocationWatchSize(-1);
    bool logging = true;
    auto tryRead = [&](const Bytes &file) {
        const uint8_t *at = fence.Put(file);
        if (logging) WriteLogTextWide((L"read of " + std::to_wstring(file.size()) + L" bytes\n").c_str());
        BASEIMAGE image;
        const int result = ReadImageMemoryToBaseImage(at, int(file.size()), &image, 0);
        if (result == 0) {
            EXPECT_GT(image.width, 0);
            EXPECT_NE(image.pixels, nullptr);
            // The pixel block stays within what the file can hold: stored
            // data is all present, run-length data promises at most 16,384
            // pixels (BMP) or 64 pixels of 4 bytes (TGA) per byte.
            largest = std::max(largest, double(image.pitch) * image.height / double(std::max<size_t>(file.size(), 1)));
            FreeBaseImagePixels(&image);
        }
    };
    for (const Bytes &f : fixtures)
        for (size_t cut = 0; cut <= f.size(); ++cut) tryRead(Bytes(f.begin(), f.begin() + long(cut)));

    uint64_t rng = 0xF022;
    // CI runs the short form; QUARN_FUZZ_ROUNDS asks for a longer one.
    char env[16] = {};
    const int rounds = GetEnvironmentVariableA("QUARN_FUZZ_ROUNDS", env, sizeof env) > 0 ? std::atoi(env) : 10000;
    const int32_t fields[] = {0, -1, 0x7FFFFFFF};
    for (int round = 0; round < rounds; ++round) {
        if (round == LoggedRounds) {
            SetAllocationWatchSize(savedWatch);
            logging = false;
        }
        Bytes f = fixtures[QnTest::SplitMix(rng) % fixtures.size()];
        const int edits = 1 + int(QnTest::SplitMix(rng) % 4);
        for (int e = 0; e < edits && !f.empty(); ++e) {
            const size_t at = size_t(QnTest::SplitMix(rng) % f.size());
            switch (QnTest::SplitMix(rng) % 5) {
            case 0: f[at] ^= uint8_t(1u << (QnTest::SplitMix(rng) % 8)); break;
            case 1: f.insert(f.begin() + long(at), uint8_t(QnTest::SplitMix(rng))); break;
            case 2: f.erase(f.begin() + long(at)); break;
            default: {   // a header field set to 0, -1 or the largest int
                const size_t field = size_t(QnTest::SplitMix(rng) % 56) & ~size_t(1);
                const int32_t v = fields[QnTest::SplitMix(rng) % 3];
                for (size_t k = 0; k < 4 && field + k < f.size(); ++k) f[field + k] = uint8_t(uint32_t(v) >> (8 * k));
            }
            }
        }
        tryRead(f);
    }
    EXPECT_LE(largest, 4.0 * 16384);   // a pixel takes at most 4 bytes of a row, padding included
    if (logging) SetAllocationWatchSize(savedWatch);
    SetHeapCheckEveryCall(saved);

    // No allocation of any read, failed ones included, outgrows that bound.
    // An allocation's entry says "mem alloc" (or "realloc"); its block's line, with the
    // user size, may be an entry of its own.
    double largestAllocation = 0;
    size_t inputSize = 1, allocations = 0;
    bool allocating = false;
    for (const std::wstring &entry : log.entries()) {
        if (entry.rfind(L"read of ", 0) == 0) {
            inputSize = std::max<size_t>(std::wcstoul(entry.c_str() + 8, nullptr, 10), 1);
            continue;
        }
        if (entry.find(L"mem alloc") != std::wstring::npos || entry.find(L"mem realloc") != std::wstring::npos)
            allocating = true;
        if (entry.find(L"mem free") != std::wstring::npos) allocating = false;
        const size_t userSize = entry.find(L"user size:");
        if (!allocating || userSize == std::wstring::npos) continue;
        allocating = false;
        ++allocations;
        const double bytes = double(std::wcstoul(entry.c_str() + userSize + 10, nullptr, 10));
        largestAllocation = std::max(largestAllocation, bytes / double(inputSize));
    }
    EXPECT_GT(allocations, size_t(std::min(rounds, LoggedRounds) / 10)) << "the allocations were logged";
    EXPECT_LE(largestAllocation, 4.0 * 16384);
    std::printf("%d mutations, %zu allocations logged: the largest pixel block %.0f and the largest allocation "
                "%.0f bytes per input byte\n", rounds, allocations, largest, largestAllocation);
}

} // namespace
