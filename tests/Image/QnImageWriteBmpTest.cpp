// BMP files written byte by byte and read back by the engine's reader, the
// formats it refuses, DIB sections made in the requested formats (read back
// with GetDIBits), image files read into DIB sections with their "_a" files
// and over damaged files, and raw rows made into a DIB.

#include "Image/QnBaseImage.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Holds one engine image for the length of a scope; the destructor hands the pixels back through
// FreeBaseImagePixels, so every early ASSERT return still releases them.
struct Image {
    BASEIMAGE b{};
    ~Image() { FreeBaseImagePixels(&b); }
};

// Copies four bytes from offset at into a native integer. It reads the file's little-endian fields
// correctly only because Windows runs little-endian. The caller must supply at least at + 4 bytes.
uint32_t Le32(const std::string &f, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}
uint16_t Le16(const std::string &f, size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, f.data() + at, 2);
    return v;
}
// Each int is narrowed to one char, so 0xC0 becomes the single byte 0xC0. This lets expected file
// bytes be compared directly with substrings of the file.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// A path of the temporary folder (ASCII) in the narrow encoding.
std::string Ascii(const std::wstring &path) { return std::string(path.begin(), path.end()); }

// The file's pixels read back by the engine as 0xAARRGGBB.
std::vector<uint32_t> ReadBack(const std::string &file)
{
    // The holder frees the decoded pixels when the function returns, on every path.
    Image image;
    std::vector<uint32_t> pixels;
    // A decode failure returns an empty vector, so a comparison against expected pixels fails
    // instead of indexing a half-filled image.
    if (ReadImageMemoryToBaseImage(file.data(), int(file.size()), &image.b, 0) != 0) return pixels;
    for (int y = 0; y < image.b.height; ++y)
        for (int x = 0; x < image.b.width; ++x) {
            // Rows are pitch bytes apart, which can be more than width times the pixel size.
            const uint8_t *row = static_cast<const uint8_t *>(image.b.pixels) + y * image.b.pitch;
            // One-byte images hold palette indices, so the colour is looked up in the format's
            // palette. Every other layout goes through GetBaseImagePixelArgb.
            const uint32_t argb = image.b.format.bytesPerPixel == 1 ? image.b.format.palette[row[x]]
                                                                    : GetBaseImagePixelArgb(&image.b, x, y);
            // Alpha is masked off because a 24-bit file stores none. For example, 0x80102030 is
            // compared as 0x102030.
            pixels.push_back(argb & 0xFFFFFF);
        }
    return pixels;
}

// Gives each test its own temporary folder and a target path inside it.
class BmpWrite : public testing::Test {
protected:
    // Declared before path_ so it is constructed first, because path_'s initialiser calls
    // folder_.file.
    QnTest::TemporaryFolder folder_;
    std::wstring path_ = folder_.file(L"out.bmp");
};

// The image is 3 x 2. Each row is 3 x 3 = 9 bytes, padded to 12, and the stored rows run bottom
// row first.
TEST_F(BmpWrite, TrueColourImagesBecome24BitRowsBottomFirst)
{
    Image image;
    CreateArgb8BaseImage(3, 2, &image.b);
    // Row-major ARGB values: index i is pixel (i % 3, i / 3).
    const uint32_t pixels[6] = {0x80102030, 0xFF405060, 0x00708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};
    // Splits each 0xAARRGGBB value into the r, g, b, a arguments the setter takes.
    for (int i = 0; i < 6; ++i)
        SetBaseImagePixelRgba(&image.b, i % 3, i / 3, int(pixels[i] >> 16 & 0xFF), int(pixels[i] >> 8 & 0xFF),
                              int(pixels[i] & 0xFF), int(pixels[i] >> 24));
    ASSERT_EQ(SaveBaseImageAsBmp(path_.c_str(), &image.b), 0);
    const std::string f = QnTest::ReadFileBytes(path_);
    // 78 = 14-byte file header + 40-byte info header + 2 rows of 12 bytes.
    ASSERT_EQ(f.size(), 78u);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(Le32(f, 2), 78u);
    EXPECT_EQ(Le32(f, 6), 0u);
    // Pixel data starts straight after the two headers, at 14 + 40 = 54, because there is no
    // colour table.
    EXPECT_EQ(Le32(f, 10), 54u);
    EXPECT_EQ(Le32(f, 14), 40u);
    EXPECT_EQ(Le32(f, 18), 3u);
    // A positive height marks the rows as stored bottom-up.
    EXPECT_EQ(Le32(f, 22), 2u);
    EXPECT_EQ(Le16(f, 26), 1u);
    EXPECT_EQ(Le16(f, 28), 24u);
    // Compression, image size, resolution and colour counts are all zero, so the file is plain
    // BI_RGB.
    EXPECT_EQ(f.substr(30, 24), std::string(24, '\0'));
    // The first stored row is image row 1, written B, G, R per pixel. For example, 0xFFA0B0C0
    // becomes C0 B0 A0, followed by three zero padding bytes.
    EXPECT_EQ(f.substr(54, 12), Bytes({0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x03, 0x02, 0x01, 0, 0, 0}));
    EXPECT_EQ(f.substr(66, 12), Bytes({0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0, 0, 0}));
    // Pixel 0x00708090 has alpha 0, yet its colour is still written and read back.
    EXPECT_EQ(ReadBack(f), std::vector<uint32_t>({0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203}));

    // The other pixel layouts of one colour: byte-swapped 32-bit, 24-bit,
    // and 2-byte formats whose channels are not widened by replication.
    struct Case {
        const char *name;
        int (*make)(int, int, BASEIMAGE *);
        int r, g, b;
        // The three bytes expected at offset 54, in B, G, R order.
        std::string stored;
    } cases[] = {
        {"R8G8B8", CreateRgb8BaseImage, 0x12, 0x34, 0x56, Bytes({0x56, 0x34, 0x12})},
        {"X8R8G8B8", CreateXrgb8BaseImage, 0x12, 0x34, 0x56, Bytes({0x56, 0x34, 0x12})},
        {"R5G6B5 white", CreateR5g6b5BaseImage, 255, 255, 255, Bytes({0xF8, 0xFC, 0xF8})},
        {"X1R5G5B5 white", CreateX1r5g5b5BaseImage, 255, 255, 255, Bytes({0xF8, 0xF8, 0xF8})},
        {"A4R4G4B4", CreateArgb4BaseImage, 0xFF, 0x88, 0x11, Bytes({0x10, 0x80, 0xF0})},
    };
    // In the 2-byte cases the channel is shifted up with zero low bits. A 5-bit 31 becomes 0xF8
    // and a 6-bit 63 becomes 0xFC, not 0xFF. A 4-bit 0x8 becomes 0x80.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image one;
        ASSERT_EQ(c.make(1, 1, &one.b), 0);
        SetBaseImagePixelRgba(&one.b, 0, 0, c.r, c.g, c.b, 255);
        ASSERT_EQ(SaveBaseImageAsBmp(path_.c_str(), &one.b), 0);
        const std::string file = QnTest::ReadFileBytes(path_);
        // 58 = 54 header bytes + one 3-byte pixel padded to 4.
        ASSERT_EQ(file.size(), 58u);
        EXPECT_EQ(file.substr(54, 3), c.stored);
        // The padding byte after the single pixel is zero.
        EXPECT_EQ(file[57], 0);
    }
    Image swapped;
    COLORFORMAT abgr = {};
    // The red mask is the lowest byte, so the bytes 12 34 56 FF in memory read as R 0x12, G 0x34,
    // B 0x56. They must come out as 56 34 12 whatever the channel order.
    SetupColorFormat(&abgr, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    ASSERT_EQ(CreateBaseImageOfFormat(1, 1, &abgr, &swapped.b), 0);
    // Copies four bytes from the literal; its terminating zero is left behind.
    std::memcpy(swapped.b.pixels, "\x12\x34\x56\xFF", 4);
    ASSERT_EQ(SaveBaseImageAsBmp(path_.c_str(), &swapped.b), 0);
    EXPECT_EQ(QnTest::ReadFileBytes(path_).substr(54, 3), Bytes({0x56, 0x34, 0x12}));
}

TEST_F(BmpWrite, EightBitImagesKeepTheirPalette)
{
    Image gray;
    COLORFORMAT format = {};
    // The gray format's palette has entry i = (i, i, i), as the table check below expects.
    SetGrayColorFormat(&format);
    ASSERT_EQ(CreateBaseImageOfFormat(3, 2, &format, &gray.b), 0);
    const uint8_t indices[2][3] = {{0, 128, 255}, {7, 8, 9}};
    // Rows are copied one at a time because the pitch can exceed 3 bytes.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t *>(gray.b.pixels) + y * gray.b.pitch, indices[y], 3);
    ASSERT_EQ(SaveBaseImageAsBmp(path_.c_str(), &gray.b), 0);
    const std::string f = QnTest::ReadFileBytes(path_);
    // 1078 = 54 header bytes + 256 palette entries of 4 bytes. Each 3-byte row is padded to 4.
    ASSERT_EQ(f.size(), 1078u + 4 * 2);
    EXPECT_EQ(Le32(f, 2), 1086u);
    EXPECT_EQ(Le32(f, 10), 1078u);
    EXPECT_EQ(Le16(f, 28), 8u);
    // Palette entries are stored B, G, R, then a zero byte.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.substr(54 + size_t(i) * 4, 4), Bytes({i, i, i, 0})) << i;
    // Bottom row first: the indices 7, 8, 9 of row 1 come before row 0.
    EXPECT_EQ(f.substr(1078, 4), Bytes({7, 8, 9, 0}));
    EXPECT_EQ(f.substr(1082, 4), Bytes({0, 128, 255, 0}));
    EXPECT_EQ(ReadBack(f), std::vector<uint32_t>({0, 0x808080, 0xFFFFFF, 0x070707, 0x080808, 0x090909}));
}

TEST_F(BmpWrite, RefusedImagesLeaveNoFile)
{
    // A hand-built compressed image: the writer must turn it down before touching its pixels.
    Image dxt;
    dxt.b.width = dxt.b.height = 4;
    dxt.b.pitch = 8;
    dxt.b.format.compressedCode = 1;
    dxt.b.format.colorBits = 4;
    // Static, so it is not a heap block of the engine's allocator.
    static uint8_t block[8];
    dxt.b.pixels = block;
    Image floats;
    CreateRgba32fBaseImage(2, 2, &floats.b);
    // Each refusal must log exactly one entry and must not leave even an empty file at the path.
    for (BASEIMAGE *image : {&dxt.b, &floats.b}) {
        QnTest::LogCapture log;
        EXPECT_EQ(SaveBaseImageAsBmp(path_.c_str(), image), -1);
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The static block was never allocated by the engine, so it is unhooked before the destructor
    // calls FreeBaseImagePixels.
    dxt.b.pixels = nullptr;

    Image fine;
    CreateXrgb8BaseImage(2, 2, &fine.b);
    QnTest::LogCapture log;
    // The parent folder does not exist, so opening the file fails and the save returns -1.
    EXPECT_EQ(SaveBaseImageAsBmp(folder_.file(L"missing\\out.bmp").c_str(), &fine.b), -1);
    EXPECT_TRUE(log.contains(L"ＢＭＰセーブ用ファイルのオープンに失敗しました"));
    EXPECT_EQ(SaveBaseImageAsBmp(nullptr, &fine.b), -1);
    EXPECT_EQ(SaveBaseImageAsBmp(path_.c_str(), nullptr), -1);
    // An existing file is replaced, not appended to.
    ASSERT_EQ(SaveBaseImageAsBmp(path_.c_str(), &fine.b), 0);
    // The narrow-path variant writes over the same file. The size proves a replacement: 54 + 2
    // rows of 8 bytes (2 x 3 padded) = 70, where appending would give 140.
    ASSERT_EQ(SaveBaseImageAsBmpA(Ascii(path_).c_str(), &fine.b), 0);
    EXPECT_EQ(QnTest::ReadFileBytes(path_).size(), 54u + 8 * 2);
}

// ---- DIB sections -----------------------------------------------------------------------------------------

struct DibSource {
    // A header with no colour table, which is enough for a 24-bit source.
    BITMAPINFO info = {};
    std::vector<uint8_t> bits;
    // A top-down 24-bit DIB whose pixel (x, y) is B = x, G = y, R = 0x80.
    DibSource(int width, int height)
    {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height marks the rows as top-down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        // The row size is rounded up to a multiple of 4. Width 5 gives 15 bytes, padded to 16.
        const int pitch = (width * 3 + 3) / 4 * 4;
        bits.assign(size_t(pitch) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The bytes are in B, G, R order, so B = x and G = y identify each pixel.
                uint8_t *p = &bits[size_t(y) * pitch + size_t(x) * 3];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 0x80;
            }
    }
};

// A DIB section's header and its bits as GetDIBits gives them in its own format.
struct DibRead {
    // The header is followed by room for 256 colours. A palette fits, and so do the three
    // bit-field masks of a 16-bit section.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info = {};
    std::vector<uint8_t> bits;
    explicit DibRead(HBITMAP bitmap)
    {
        DIBSECTION section = {};
        // GetObjectW fills a full DIBSECTION only for DIB sections. On any other result info stays
        // zeroed and bits stays empty.
        if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return;
        info.header = section.dsBmih;
        // Places the three dsBitfields masks at the start of colors, where the 16-bit case reads
        // them back.
        std::memcpy(info.colors, section.dsBitfields, sizeof section.dsBitfields);
        // Top-down sections have a negative height, so the row count is its absolute value.
        const int height = std::abs(section.dsBmih.biHeight);
        bits.assign(size_t(section.dsBm.bmWidthBytes) * height, 0);
        // Copies the section's own memory, padding bytes included.
        std::memcpy(bits.data(), section.dsBm.bmBits, bits.size());
    }
};

TEST(DibCreation, FormatsFollowTheRequest)
{
    // 5 x 3 source with a row pitch of 16 bytes.
    const DibSource source(5, 3);
    // No request: a 24-bit copy, rows top-down.
    HBITMAP plain = CreateDIBGraph(&source.info, source.bits.data(), 0, nullptr);
    ASSERT_NE(plain, nullptr);
    DibRead read(plain);
    EXPECT_EQ(read.info.header.biBitCount, 24);
    // A whole-buffer comparison, so the padding bytes must match too.
    EXPECT_EQ(read.bits, source.bits) << "rows top-down, as the source's";
    DeleteObject(plain);

    // Mirrored: the first pixel is the last of row 0.
    HBITMAP mirrored = CreateDIBGraph(&source.info, source.bits.data(), 1, nullptr);
    ASSERT_NE(mirrored, nullptr);
    const DibRead flipped(mirrored);
    // Byte 0 holds B = 4, G = 0: the source pixel (4, 0).
    EXPECT_EQ(Bytes({flipped.bits[0], flipped.bits[1], flipped.bits[2]}), Bytes({4, 0, 0x80}));
    // Offset 12 is pixel 4 of row 0, which now holds source pixel (0, 0).
    EXPECT_EQ(Bytes({flipped.bits[12], flipped.bits[13], flipped.bits[14]}), Bytes({0, 0, 0x80}));
    DeleteObject(mirrored);

    // Requests against a 24-bit source: the section made, and the request
    // as it reads afterwards.
    const struct {
        const char *name;
        int (*request)(COLORFORMAT *);
        // sixteenBitUse is set before the call. sectionBits is the expected biBitCount. formatBits
        // is what the request holds after the call, which writes back the format it used.
        int sixteenBitUse, sectionBits, formatBits;
    } cases[] = {
        {"32 bits: a 24-bit section, told back", SetXrgb8ColorFormat, 1, 24, 24},
        {"16 bits with dithering off: bit fields", SetR5g6b5ColorFormat, 1, 16, 16},
        {"16 bits with 16-bit sections off: 24 bits", SetR5g6b5ColorFormat, 0, 24, 24},
        {"8 bits on a source without a table: a full gray table", SetGrayColorFormat, 1, 8, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        COLORFORMAT format = {};
        c.request(&format);
        // Reset to 1 right after the call, before the ASSERT below can return early and leave the
        // global switched off for later tests.
        SetDibSixteenBitUse(c.sixteenBitUse);
        HBITMAP bitmap = CreateDIBGraph(&source.info, source.bits.data(), 0, &format);
        SetDibSixteenBitUse(1);
        ASSERT_NE(bitmap, nullptr);
        const DibRead made(bitmap);
        EXPECT_EQ(made.info.header.biBitCount, c.sectionBits);
        EXPECT_EQ(format.colorBits, c.formatBits);
        // A 16-bit section must be BI_BITFIELDS with the 5-6-5 masks.
        if (c.sectionBits == 16) {
            EXPECT_EQ(made.info.header.biCompression, DWORD(BI_BITFIELDS));
            const DWORD *masks = reinterpret_cast<const DWORD *>(made.info.colors);
            EXPECT_EQ(std::vector<DWORD>(masks, masks + 3), std::vector<DWORD>({0xF800, 0x07E0, 0x001F}));
        }
        DeleteObject(bitmap);
    }
}

TEST(DibCreation, BadHeadersGiveNothing)
{
    const DibSource source(2, 2);
    // Each case starts from the good header and breaks exactly one field.
    BITMAPINFO info = source.info;
    info.bmiHeader.biSize = 39;
    EXPECT_EQ(CreateDIBGraph(&info, source.bits.data(), 0, nullptr), nullptr);
    info = source.info;
    info.bmiHeader.biHeight = 0;
    EXPECT_EQ(CreateDIBGraph(&info, source.bits.data(), 0, nullptr), nullptr);
    info = source.info;
    info.bmiHeader.biWidth = -2;
    EXPECT_EQ(CreateDIBGraph(&info, source.bits.data(), 0, nullptr), nullptr);
    EXPECT_EQ(CreateDIBGraph(nullptr, source.bits.data(), 0, nullptr), nullptr);
    EXPECT_EQ(CreateDIBGraph(&source.info, nullptr, 0, nullptr), nullptr);
}

TEST(DibCreation, RawRowsAsA24BitDib)
{
    // Two tightly packed rows of three 3-byte pixels.
    const uint8_t rows[2][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}};
    BITMAPINFO info;
    // Filled with 0xCC so every header field checked below must have been written by the call.
    std::memset(&info, 0xCC, sizeof info);
    void *bits = nullptr;
    // A source pitch of 0 means rows follow each other tightly, at width x 3 bytes.
    ASSERT_EQ(MakeRgb24Dib(&info, 3, 2, 0, rows, &bits), 0);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(info.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.bmiHeader.biWidth, 3);
    EXPECT_EQ(info.bmiHeader.biHeight, -2);
    EXPECT_EQ(info.bmiHeader.biPlanes, 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(info.bmiHeader.biCompression, DWORD(BI_RGB));
    // 24 bytes = 2 destination rows, each 9 bytes padded to 12.
    const std::string block(static_cast<const char *>(bits), 24);
    EXPECT_EQ(block.substr(0, 12), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
    EXPECT_EQ(block.substr(12, 12), Bytes({11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}));
    // The bits are released through the engine's tracked allocator.
    TrackedFree(bits);
    // A source pitch of 10 skips a byte per row.
    const uint8_t padded[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 11, 12, 13, 14, 15, 16, 17, 18, 19, 99};
    ASSERT_EQ(MakeRgb24Dib(&info, 3, 2, 10, padded, &bits), 0);
    // The second destination row still starts at 12: the 99 padding byte of each source row is
    // dropped.
    EXPECT_EQ(std::string(static_cast<const char *>(bits) + 12, 12), Bytes({11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}));
    TrackedFree(bits);
    // Refused: zero width or height; pitch 8, which is less than the 9 row bytes; pitch -1; and
    // width 0x30000000, whose 3-byte rows (0x90000000 bytes) exceed the int range.
    const struct {
        int width, height, pitch;
    } refused[] = {{0, 2, 0}, {3, 0, 0}, {3, 2, 8}, {3, 2, -1}, {0x30000000, 2, 0}};
    for (const auto &c : refused)
        EXPECT_EQ(MakeRgb24Dib(&info, c.width, c.height, c.pitch, padded, &bits), -1) << c.width << " x " << c.height;
}

// ---- Files read into DIB sections -------------------------------------------------------------------------

TEST(DibRead, FilesWithAndWithoutAlphaTwins)
{
    QnTest::TemporaryFolder folder;
    Image picture;
    CreateXrgb8BaseImage(4, 2, &picture.b);
    FillBaseImage(&picture.b, 0x20, 0x40, 0x60, 255);
    const std::wstring path = folder.file(L"p.png");
    ASSERT_EQ(SaveBaseImageAsPng(path.c_str(), &picture.b, 6), 0);
    // alpha starts as a non-null value, so the check below proves the call writes nullptr when no
    // "_a" file exists.
    HBITMAP color = nullptr, alpha = reinterpret_cast<HBITMAP>(1);
    ASSERT_EQ(ReadImageFileToDibWithAlpha(path.c_str(), &color, &alpha, 0, nullptr), 0);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(alpha, nullptr);
    const DibRead read(color);
    EXPECT_EQ(read.info.header.biWidth, 4);
    // The first pixel's bytes come back as B, G, R of the fill colour (0x20, 0x40, 0x60).
    EXPECT_EQ(Bytes({read.bits[0], read.bits[1], read.bits[2]}), Bytes({0x60, 0x40, 0x20}));
    DeleteObject(color);

    // The twin is named after the file with "_a" before the extension.
    ASSERT_EQ(SaveBaseImageAsPng(folder.file(L"p_a.png").c_str(), &picture.b, 6), 0);
    ASSERT_EQ(ReadImageFileToDibWithAlphaA(Ascii(path).c_str(), &color, &alpha, 0, nullptr), 0);
    EXPECT_NE(color, nullptr);
    EXPECT_NE(alpha, nullptr);
    DeleteObject(color);
    DeleteObject(alpha);

    // From memory, and the kinds that are neither.
    const std::string bytes = QnTest::ReadFileBytes(path);
    // The same bytes are given as both the colour and the alpha image.
    ASSERT_EQ(ReadImageToDibWithAlpha(nullptr, bytes.data(), int(bytes.size()), bytes.data(), int(bytes.size()), 1,
                                      &color, &alpha, 0, nullptr),
              0);
    EXPECT_NE(color, nullptr);
    EXPECT_NE(alpha, nullptr);
    DeleteObject(color);
    DeleteObject(alpha);
    // The value 2 after the sizes, with no alpha buffer, gives -1.
    EXPECT_EQ(ReadImageToDibWithAlpha(nullptr, bytes.data(), int(bytes.size()), nullptr, 0, 2, &color, &alpha, 0,
                                      nullptr),
              -1);
    EXPECT_EQ(ReadImageFileToDibWithAlpha(folder.file(L"none.png").c_str(), &color, &alpha, 0, nullptr), -1);
}

TEST(DibRead, DamagedFilesGiveNothing)
{
    QnTest::TemporaryFolder folder;
    Image picture;
    // The same 5 x 3 picture is saved both as PNG and as BMP, and each file is damaged in turn.
    CreateArgb8BaseImage(5, 3, &picture.b);
    FillBaseImage(&picture.b, 1, 2, 3, 200);
    const std::wstring png = folder.file(L"p.png"), bmp = folder.file(L"p.bmp");
    ASSERT_EQ(SaveBaseImageAsPng(png.c_str(), &picture.b, 6), 0);
    ASSERT_EQ(SaveBaseImageAsBmp(bmp.c_str(), &picture.b), 0);
    // Baseline allocation count: no damaged read may leave a block behind (checked at the end).
    const int blocks = GetAllocationCount();
    uint64_t rng = 0xD1B;
    for (const std::wstring &path : {png, bmp}) {
        const std::string file = QnTest::ReadFileBytes(path);
        // Either outcome is acceptable here. A bitmap that does come back is deleted, so only
        // crashes and leaks can fail.
        auto tryRead = [&](const std::string &bytes) {
            HBITMAP bitmap = ReadImageToDib(nullptr, bytes.data(), int(bytes.size()), 1, 0, nullptr);
            if (bitmap != nullptr) DeleteObject(bitmap);
        };
        // Prefixes shorter than 54 bytes, the size of the BMP headers, must always be refused.
        for (size_t cut = 0; cut < 54; ++cut) {
            const std::string bytes = file.substr(0, cut);
            EXPECT_EQ(ReadImageToDib(nullptr, bytes.data(), int(bytes.size()), 1, 0, nullptr), nullptr) << cut;
        }
        for (size_t cut = 54; cut < file.size(); ++cut) tryRead(file.substr(0, cut));
        // 300 rounds, each overwriting 3 bytes at random positions with random values. The
        // generator state carries on from one file to the next.
        for (int round = 0; round < 300; ++round) {
            std::string bytes = file;
            for (int e = 0; e < 3; ++e) bytes[QnTest::SplitMix(rng) % bytes.size()] = char(QnTest::SplitMix(rng));
            tryRead(bytes);
        }
    }
    EXPECT_EQ(GetAllocationCount(), blocks);
}

} // namespace
