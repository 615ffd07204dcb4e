// The DDS reader and writer: DXT level sizes, cube maps and mip chains read
// from hand-built files, every numeric format code read, written and read
// back, the writer's header fields and refusals, and chains whose levels are
// not square or smaller than 8 bytes coming back intact.

#include "QnImageCodecFixtures.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::Bytes;

void Set32(Bytes &b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}
uint32_t Get32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct DdsSpec {
    int width = 4, height = 4;
    uint32_t pixelFlags = 0x40, fourCC = 0, bits = 32;
    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    uint32_t flags = 0x100F, mipCount = 0, caps = 0x1000, caps2 = 0;
    uint32_t pitch = 0;
    size_t dataBytes = 0;   // filled with a counting pattern
};

Bytes MakeDds(const DdsSpec &s)
{
    Bytes b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    Set32(b, 4, 124);
    Set32(b, 8, s.flags);
    Set32(b, 12, uint32_t(s.height));
    Set32(b, 16, uint32_t(s.width));
    Set32(b, 20, s.pitch);
    Set32(b, 28, s.mipCount);
    Set32(b, 76, 32);
    Set32(b, 80, s.pixelFlags);
    Set32(b, 84, s.fourCC);
    Set32(b, 88, s.bits);
    for (int i = 0; i < 4; ++i) Set32(b, size_t(92 + 4 * i), s.masks[i]);
    Set32(b, 108, s.caps);
    Set32(b, 112, s.caps2);
    for (size_t i = 0; i < s.dataBytes; ++i) b.push_back(uint8_t(i * 7 + 3));
    return b;
}

uint32_t FourCC(const char *t) { return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24; }

using Read = QnTest::ImageRead;
using SavedDds = QnTest::SavedFile;

// The file's pixel bytes after the 128-byte header.
Bytes Payload(const Bytes &file, size_t bytes) { return Bytes(file.begin() + 128, file.begin() + 128 + long(bytes)); }

TEST(DdsReader, DxtLevelSizes)
{
    struct Case {
        const char *fourCC;
        int width, height, mips;
        size_t bytes;
    };
    const Case cases[] = {
        {"DXT1", 5, 3, 0, 16},   // 2 x 1 blocks of 8
        {"DXT5", 5, 3, 0, 32},   // of 16
        {"DXT1", 6, 6, 3, 48},   // 8x8, 4x4, 2x2 after rounding: 4 + 1 + 1 blocks
        {"DXT3", 1, 8, 4, 80},   // 4x8 (2 blocks), 2x4, 1x2, 1x1 (1 each)
    };
    for (const Case &c : cases) {
        DdsSpec s;
        s.width = c.width, s.height = c.height, s.pixelFlags = 0x4, s.fourCC = FourCC(c.fourCC), s.dataBytes = c.bytes;
        if (c.mips != 0) s.flags |= 0x20000, s.mipCount = uint32_t(c.mips), s.caps |= 0x400008;
        const Bytes file = MakeDds(s);
        Read r(file);
        ASSERT_EQ(r.result, 0) << c.fourCC << " " << c.width;
        EXPECT_EQ(r.image.format.compressedCode, c.fourCC[3] - '0');
        EXPECT_EQ(r.image.format.colorBits, c.fourCC[3] == '1' ? 4 : 8);
        EXPECT_EQ(r.image.pitch, 0);
        EXPECT_EQ(r.image.mipCount, c.mips);
        EXPECT_EQ(r.data(c.bytes), Payload(file, c.bytes));
        Read shorter(Bytes(file.begin(), file.end() - 1));
        EXPECT_EQ(shorter.result, -1) << c.fourCC << " " << c.width;
    }
}

TEST(DdsReader, CubesChainsAndHeaders)
{
    DdsSpec cube;
    cube.width = 2, cube.height = 2, cube.caps2 = 0xFE00, cube.dataBytes = 6 * 16;
    Read six(MakeDds(cube));
    ASSERT_EQ(six.result, 0);
    EXPECT_EQ(six.image.faceCount, 6);
    EXPECT_EQ(six.data(96), Payload(MakeDds(cube), 96));

    cube.caps2 = 0x200 | 0xF800;   // one face bit missing: a single image
    Read one(MakeDds(cube));
    ASSERT_EQ(one.result, 0);
    EXPECT_EQ(one.image.faceCount, 0);
    EXPECT_EQ(one.image.pitch, 8);

    // Mip count 3 with the third level missing: two levels.
    DdsSpec chain;
    chain.width = 4, chain.height = 4, chain.flags |= 0x20000, chain.mipCount = 3, chain.caps |= 0x400008;
    chain.dataBytes = 64 + 16 + 3;
    Read two(MakeDds(chain));
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(two.image.mipCount, 2);
    // Without both complex and mip-map caps bits the count is not read; a
    // count beyond the halvings to 1 x 1 is cut to them.
    chain.caps = 0x1000 | 0x8;
    Read flat(MakeDds(chain));
    EXPECT_EQ(flat.image.mipCount, 0);
    chain.caps = 0x401008, chain.mipCount = 30, chain.dataBytes = 64 + 16 + 4;
    Read capped(MakeDds(chain));
    ASSERT_EQ(capped.result, 0);
    EXPECT_EQ(capped.image.mipCount, 3);

    // Any fourth magic byte; headers above 124 bytes skip their tail, below
    // 124 are refused; a stated pitch wider than the row is kept.
    DdsSpec plain;
    plain.width = 2, plain.height = 2, plain.dataBytes = 16;
    Bytes file = MakeDds(plain);
    file[3] = 'x';
    Read anyMagic(file);
    EXPECT_EQ(anyMagic.result, 0);
    Bytes longer = file;
    Set32(longer, 4, 132);
    longer.insert(longer.begin() + 128, 8, 0xEE);
    Read skipped(longer);
    ASSERT_EQ(skipped.result, 0);
    EXPECT_EQ(skipped.data(16), Payload(file, 16));
    Set32(file, 4, 120);
    Read tooShort(file);
    EXPECT_EQ(tooShort.result, -1);
    plain.flags |= 0x8, plain.pitch = 12, plain.dataBytes = 24;
    Read wide(MakeDds(plain));
    ASSERT_EQ(wide.result, 0);
    EXPECT_EQ(wide.image.pitch, 12);
    plain.pitch = 0;   // too narrow for the row: rows packed
    Read packed(MakeDds(plain));
    EXPECT_EQ(packed.image.pitch, 8);
    // Unknown FourCC and no usable flags are refused.
    DdsSpec unknown;
    unknown.pixelFlags = 0x4, unknown.fourCC = FourCC("ATI2"), unknown.dataBytes = 64;
    Read refused(MakeDds(unknown));
    EXPECT_EQ(refused.result, -1);
}

TEST(DdsWriter, EveryNumericCodeRoundTrips)
{
    const uint32_t codes[] = {20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34, 35, 36,
                              81, 111, 112, 113, 114, 115, 116};
    SavedDds saved;
    for (uint32_t code : codes) {
        DdsSpec s;
        s.width = 3, s.height = 2, s.pixelFlags = 0x4, s.fourCC = code, s.dataBytes = 3 * 2 * 16;
        Read first(MakeDds(s));
        ASSERT_EQ(first.result, 0) << code;
        const int bpp = first.image.format.bytesPerPixel;
        ASSERT_GT(bpp, 0) << code;
        ASSERT_EQ(SaveBaseImageAsDds(saved.path.c_str(), &first.image, 0, 0), 0) << code;
        const Bytes file = saved.bytes();
        ASSERT_EQ(file.size(), 128u + size_t(6 * bpp)) << code;
        Read again(file);
        ASSERT_EQ(again.result, 0) << code;
        EXPECT_EQ(CompareColorFormats(&again.image.format, &first.image.format), 1) << code;
        EXPECT_EQ(again.data(size_t(6 * bpp)), first.data(size_t(6 * bpp))) << code;
    }
    // Some codes against the engine's own fixed formats.
    const std::pair<uint32_t, int (*)(COLORFORMAT *)> fixed[] = {
        {20, SetRgb8ColorFormat}, {21, SetArgb8ColorFormat}, {22, SetXrgb8ColorFormat}, {23, SetR5g6b5ColorFormat},
        {24, SetX1r5g5b5ColorFormat}, {25, SetA1r5g5b5ColorFormat}, {26, SetArgb4ColorFormat},
        {113, SetRgba16fColorFormat}, {116, SetRgba32fColorFormat}};
    for (const auto &[code, set] : fixed) {
        DdsSpec s;
        s.width = 1, s.height = 1, s.pixelFlags = 0x4, s.fourCC = code, s.dataBytes = 16;
        Read r(MakeDds(s));
        COLORFORMAT expected{};
        set(&expected);
        EXPECT_EQ(CompareColorFormats(&r.image.format, &expected), 1) << code;
    }
    // Numeric codes count only with the pixel-format flags exactly 0x4.
    DdsSpec mixed;
    mixed.pixelFlags = 0x44, mixed.fourCC = 21, mixed.bits = 16, mixed.masks[0] = 0xF800, mixed.masks[1] = 0x07E0;
    mixed.masks[2] = 0x1F, mixed.masks[3] = 0, mixed.dataBytes = 32;
    Read masks(MakeDds(mixed));
    ASSERT_EQ(masks.result, 0);
    EXPECT_EQ(masks.image.format.bytesPerPixel, 2);
}

TEST(DdsWriter, HeaderFieldsAndRefusals)
{
    SavedDds saved;
    BASEIMAGE gray{};
    COLORFORMAT r32f{};
    SetupColorFormat(&r32f, 0, 0, 0, 0, 0, 1, 32, 1);
    ASSERT_EQ(CreateBaseImageOfFormat(3, 2, &r32f, &gray), 0);
    ASSERT_EQ(SaveBaseImageAsDds(saved.path.c_str(), &gray, 0, 0), 0);
    Bytes file = saved.bytes();
    EXPECT_EQ(Get32(file, 80), 0x4u);
    EXPECT_EQ(Get32(file, 84), 114u);
    EXPECT_EQ(Get32(file, 20), 12u);
    EXPECT_EQ(Get32(file, 8), 0x100Fu);
    EXPECT_EQ(Get32(file, 108), 0x1000u);
    FreeBaseImagePixels(&gray);

    BASEIMAGE argb4{};
    ASSERT_EQ(CreateArgb4BaseImage(2, 2, &argb4), 0);
    const std::string narrow(saved.path.begin(), saved.path.end());
    ASSERT_EQ(SaveBaseImageAsDdsA(narrow.c_str(), &argb4), 0);
    file = saved.bytes();
    EXPECT_EQ(Get32(file, 80), 0x41u);
    EXPECT_EQ(Get32(file, 88), 16u);
    EXPECT_EQ(Get32(file, 104), 0xF000u);
    EXPECT_EQ(Get32(file, 108), 0x1002u);
    FreeBaseImagePixels(&argb4);

    struct Refusal {
        int channels, bits, floatFlag;
        const wchar_t *message;
    };
    const Refusal refusals[] = {
        {3, 32, 1, L"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です"},
        {2, 8, 1, L"ＤＤＳセーブエラー：非対応のfloat型ビット数です"},
        {3, 16, 0, L"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です"},
    };
    for (const Refusal &r : refusals) {
        QnTest::LogCapture log;
        BASEIMAGE image{};
        SetupColorFormat(&image.format, 0, 0, 0, 0, 0, r.channels, r.bits, r.floatFlag);
        image.width = 2, image.height = 2, image.pitch = 2 * image.format.bytesPerPixel;
        Bytes pixels(64);
        image.pixels = pixels.data();
        DeleteFileW(saved.path.c_str());
        EXPECT_EQ(SaveBaseImageAsDds(saved.path.c_str(), &image, 0, 0), -1);
        EXPECT_EQ(log.count(r.message), 1);
        EXPECT_EQ(GetFileAttributesW(saved.path.c_str()), INVALID_FILE_ATTRIBUTES);
    }

    // DXT images are refused before any file is made.
    DdsSpec dxt;
    dxt.pixelFlags = 0x4, dxt.fourCC = FourCC("DXT1"), dxt.dataBytes = 8;
    Read blocks(MakeDds(dxt));
    ASSERT_EQ(blocks.result, 0);
    DeleteFileW(saved.path.c_str());
    EXPECT_EQ(SaveBaseImageAsDds(saved.path.c_str(), &blocks.image, 0, 0), -1);
    EXPECT_EQ(GetFileAttributesW(saved.path.c_str()), INVALID_FILE_ATTRIBUTES);

    // A folder that does not exist.
    QnTest::LogCapture log;
    BASEIMAGE small{};
    ASSERT_EQ(CreateArgb8BaseImage(1, 1, &small), 0);
    EXPECT_EQ(SaveBaseImageAsDds(saved.folder.file(L"none\\x.dds").c_str(), &small, 0, 0), -1);
    EXPECT_EQ(log.count(L"ＤＤＳセーブ用ファイルのオープンに失敗しました"), 1);
    FreeBaseImagePixels(&small);
}

// Levels (and faces) made here, saved as one file and read back in order.
// In a chain, a level of fewer than 8 bytes takes 8 in the file, zero-padded,
// also when more levels or faces follow it.
TEST(DdsWriter, ChainsAndCubesRoundTrip)
{
    struct Case {
        int width, height, levels;
        bool cube;
        bool argb;   // else R5G6B5
    };
    const Case cases[] = {{1, 8, 4, false, true}, {2, 2, 2, true, false}, {5, 3, 3, false, false},
                          {2, 2, 2, false, false}, {4, 1, 3, false, false}};
    const int saved = SetHeapCheckEveryCall(1);
    SavedDds file;
    uint64_t rng = 0xDD5;
    for (const Case &c : cases) {
        const int faces = c.cube ? 6 : 1;
        std::vector<BASEIMAGE> images(size_t(faces * c.levels));
        Bytes expected;
        Bytes written;   // the data as the file holds it
        for (int face = 0; face < faces; ++face)
            for (int level = 0; level < c.levels; ++level) {
                BASEIMAGE &image = images[size_t(face * c.levels + level)];
                const int w = std::max(1, c.width >> level), h = std::max(1, c.height >> level);
                ASSERT_EQ(c.argb ? CreateArgb8BaseImage(w, h, &image) : CreateR5g6b5BaseImage(w, h, &image), 0);
                for (int y = 0; y < h; ++y) {
                    auto *row = static_cast<uint8_t *>(image.pixels) + size_t(y) * size_t(image.pitch);
                    for (int x = 0; x < w * image.format.bytesPerPixel; ++x) {
                        row[x] = uint8_t(QnTest::SplitMix(rng));
                        expected.push_back(row[x]);
                        written.push_back(row[x]);
                    }
                }
                for (int pad = w * h * image.format.bytesPerPixel; pad < 8; ++pad) written.push_back(0);
            }
        ASSERT_EQ(SaveBaseImageAsDds(file.path.c_str(), images.data(), c.cube ? 1 : 0, c.levels), 0);
        Read back(file.bytes());
        ASSERT_EQ(back.result, 0) << c.width << "x" << c.height;
        EXPECT_EQ(back.image.mipCount, c.levels);
        EXPECT_EQ(back.image.faceCount, c.cube ? 6 : 0);
        const Bytes bytes = file.bytes();
        ASSERT_EQ(bytes.size(), 128 + written.size()) << c.width << "x" << c.height;
        EXPECT_EQ(Bytes(bytes.begin() + 128, bytes.end()), written);
        EXPECT_EQ(back.data(expected.size()), expected) << c.width << "x" << c.height;
        for (BASEIMAGE &image : images) FreeBaseImagePixels(&image);
    }
    SetHeapCheckEveryCall(saved);
}

} // namespace
