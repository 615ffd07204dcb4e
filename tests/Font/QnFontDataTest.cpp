// Font data files: the writer (on the pretend graph device, whose texture
// cache it reads), loading from disk and memory, at once and queued, the
// glyphs of a loaded file against GDI's and against the file's own bits,
// the grey image types, the edge given at load, codes above 0xFFFF, the
// device reset, and files cut short or mutated. Files the tests need beyond
// the writer's are built here with the archive LZ. No window is needed.

#include "Base/QnASyncLoadTestSupport.h"
#include "QnFontTestSupport.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"

#include "Font/QnFont.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraphTestDevice.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The face the writer is given; the tests compare it with the wide face name stored at offset 24
// of the header, and build the GDI font that loaded data is checked against from it.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";

// Reads the whole file. A missing file gives an empty vector, because the stream fails and the two
// iterators are equal from the start.
std::vector<uint8_t> ReadFile(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates any earlier content, so a cut file written over a longer one ends exactly at its own
// length.
void WriteFile(const std::wstring &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each wide character is cast to a char, which keeps ASCII paths such as the temporary folder's as
// they are; the writer takes a narrow path.
std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// memcpy reads four bytes in host order from any alignment, so record fields at odd offsets can be
// read without a misaligned cast.
uint32_t U32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The unpacked header of a file: its first 24 bytes and the LZ block.
std::vector<uint8_t> UnpackHeader(const std::vector<uint8_t> &file)
{
    // The LZ block begins with its own unpacked size, read here to size the buffer. Keeping the 24
    // head bytes in front makes offsets into the result match the layout BuildFontData writes: the
    // face at 24, the metrics at 280 and the records at 368.
    std::vector<uint8_t> header(24 + U32(file.data() + 24));
    std::memcpy(header.data(), file.data(), 24);
    // A decoder result other than exactly the stated size fails the test, but the header is still
    // returned so the caller's later checks still run.
    EXPECT_EQ(DecodeArchiveLzBounded(file.data() + 24, file.size() - 24, header.data() + 24, header.size() - 24),
              static_cast<int>(header.size() - 24));
    return header;
}

// ---- Files built by the tests ----------------------------------------------------------------------

struct ExpectedGlyph {
    // Written at record offset 0; a value above 0xFFFF is also counted in the head's wide-code
    // field.
    uint32_t code;
    // Stored at record offsets 6, 8 and 10.
    int16_t x, y, advance;
    uint16_t width, height;
    std::vector<uint8_t> rows;   // packed rows of the image type's pitch
    // The rows are LZ-packed in the file only when this is set and there are rows; an empty glyph
    // is always stored plain.
    bool compress;
};

// Type 0 packs eight pixels per byte (width 9 gives 2), type 1 two pixels per byte (width 5 gives
// 3), and any other type uses one byte per pixel.
uint32_t PitchOf(int imageType, int width) { return imageType == 0 ? (width + 7) / 8 : imageType == 1 ? (width + 1) / 2 : width; }

// A file as the writer lays it out, with the cell size and line height given.
std::vector<uint8_t> BuildFontData(int imageType, uint16_t cellSize, uint16_t height, const std::vector<ExpectedGlyph> &glyphs,
                                   uint16_t leadingExtra = 0)
{
    // 368 fixed bytes and a 32-byte record per glyph. The first 24 bytes stay zero and are not
    // packed: they stand for the file head, so the offsets match UnpackHeader's result.
    std::vector<uint8_t> header(368 + 32 * glyphs.size()), images;
    // decode ends as the largest unpacked size of any packed glyph, and wide as the number of
    // codes above 0xFFFF; the head stores them at 12 and 20.
    uint32_t decode = 0, wide = 0;
    const char face[] = "Test";
    // Writes the face as UTF-16 by setting only the low byte of each unit; the zeroed buffer
    // supplies the high bytes and the terminator.
    for (int i = 0; face[i]; ++i) header[24 + 2 * i] = static_cast<uint8_t>(face[i]);
    // Thickness and size at 280 and 282, then line height and extra leading.
    const uint16_t metrics[] = {6, 16, height, leadingExtra};
    std::memcpy(header.data() + 280, metrics, sizeof metrics);
    std::memcpy(header.data() + 290, &cellSize, 2);
    const uint16_t encoding = 1252;
    std::memcpy(header.data() + 294, &encoding, 2);
    // The height is written a second time here, after the cell size at 290 and the encoding at
    // 294.
    std::memcpy(header.data() + 296, &height, 2);
    header[300] = static_cast<uint8_t>(imageType);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const ExpectedGlyph &g = glyphs[i];
        uint8_t *r = header.data() + 368 + 32 * i;
        // The pitch goes into the record as given by the image type, whether or not the rows are
        // packed.
        const uint32_t pitch = PitchOf(imageType, g.width);
        std::vector<uint8_t> stored = g.rows;
        if (g.compress && !g.rows.empty()) {
            // Room of twice the input plus nine bytes is given to the encoder, and the vector is
            // then cut to the length it returns.
            stored.resize(2 * g.rows.size() + 9);
            stored.resize(static_cast<size_t>(EncodeArchiveLz(g.rows.data(), static_cast<int>(g.rows.size()), stored.data())));
            decode = std::max<uint32_t>(decode, static_cast<uint32_t>(g.rows.size()));
        }
        // Offsets count from the start of the images area, not the file: in MixedGlyphs 'A' gets 0
        // and 'B' gets 10, after A's ten one-byte rows.
        const uint32_t offset = static_cast<uint32_t>(images.size());
        images.insert(images.end(), stored.begin(), stored.end());
        std::memcpy(r, &g.code, 4);
        // The same test as above, so the flag and the packed bytes always agree.
        r[4] = g.compress && !g.rows.empty();
        std::memcpy(r + 6, &g.x, 2);
        std::memcpy(r + 8, &g.y, 2);
        std::memcpy(r + 10, &g.advance, 2);
        std::memcpy(r + 12, &g.width, 2);
        std::memcpy(r + 14, &g.height, 2);
        std::memcpy(r + 16, &offset, 4);
        std::memcpy(r + 20, &pitch, 4);
        if (g.code > 0xFFFF) ++wide;
    }
    // The block packs everything after the 24 head bytes, records included.
    std::vector<uint8_t> block(2 * header.size() + 9);
    block.resize(static_cast<size_t>(EncodeArchiveLz(header.data() + 24, static_cast<int>(header.size() - 24), block.data())));
    std::vector<uint8_t> file(24);
    std::memcpy(file.data(), "FNTF", 4);
    // The images follow the block at 24 plus its length. The glyph count is at 16; bytes 4 to 7
    // stay zero.
    const uint32_t head[] = {static_cast<uint32_t>(24 + block.size()), decode, static_cast<uint32_t>(glyphs.size()), wide};
    std::memcpy(file.data() + 8, head, sizeof head);
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), images.begin(), images.end());
    return file;
}

// A checkerboard-like pattern of one glyph, distinct per seed.
std::vector<uint8_t> Pattern(int imageType, int width, int height, int seed)
{
    std::vector<uint8_t> rows(PitchOf(imageType, width) * height);
    // The index and the seed are mixed so that each glyph gets different bytes.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i * 37 + seed * 101) ^ (i >> 1));
    // Bits past the width stay clear.
    if (imageType == 0 && width % 8)
        for (int y = 0; y < height; ++y) rows[(y + 1) * PitchOf(0, width) - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    return rows;
}

// Plain and packed records, an empty space, one code above 0xFFFF and one code below it. Widths 7,
// 9, 11 and 15 are not multiples of eight, so each exercises the masking of trailing bits.
std::vector<ExpectedGlyph> MixedGlyphs()
{
    return {
        {'A', 1, 2, 9, 7, 10, Pattern(0, 7, 10, 1), false},
        {'B', 0, 3, 9, 9, 9, Pattern(0, 9, 9, 2), true},
        {' ', 0, 0, 8, 0, 0, {}, false},
        {0x1F600, 0, 1, 12, 11, 12, Pattern(0, 11, 12, 3), true},
        {0x3042, 2, 0, 16, 15, 15, Pattern(0, 15, 15, 4), false},
    };
}

class FontDataTest : public QnTest::FontSystemSuite {
protected:
    QnTest::TemporaryFolder folder_;
};

// Live font handles. Once a test's own fonts are gone, the default font leaves this at 1.
int FontCount() { return HandleTypeManagers[HANDLE_TYPE_FONT].count; }

// The x and y outputs are thrown away. When holder is given it receives the record FindFontGlyph
// reports, which the substitution test expects to be the substitute's.
FontGlyphEntry *Glyph(int font, uint32_t code, FontRecord **holder = nullptr)
{
    FontRecord *h = nullptr;
    int x = 0, y = 0;
    FontGlyphEntry *g = FindFontGlyph(LookupFontRecord(font), code, holder ? holder : &h, &x, &y, 0, 0);
    return g;
}

// The bits of a memory-cached glyph, row by row, as 0/1 bytes.
std::vector<uint8_t> CellBits(int font, uint32_t code)
{
    const FontRecord *f = LookupFontRecord(font);
    const FontGlyphEntry *g = Glyph(font, code);
    std::vector<uint8_t> bits;
    // An empty vector for a missing font or glyph, so the callers assert on the glyph first.
    if (f == nullptr || g == nullptr) return bits;
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            // A glyph's row of cells times the cell size, plus y, picks the byte row: cell row 2
            // of a 16-pixel cell at y 3 reads row 35.
            const uint8_t *row = f->memoryPixels + static_cast<size_t>(g->row * f->cellSize + y) * f->memoryPitch;
            // One-bit caches are read most significant bit first. Grey caches give the stored
            // level byte as it is, which is how the four-bit test sees 15.
            bits.push_back(f->memoryBits == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x]);
        }
    return bits;
}

// The alpha of a texture-cached glyph's pixels from its cell one pixel in.
std::vector<int> CellAlpha(int font, uint32_t code)
{
    FontRecord *f = LookupFontRecord(font);
    const FontGlyphEntry *g = Glyph(font, code);
    std::vector<int> alpha;
    if (f == nullptr || g == nullptr) return alpha;
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) {
            int r, gr, b, a;
            // The one-pixel offset skips the border of the cell, so the glyph's first pixel is at
            // column times cellSize plus 1.
            GetBaseImagePixelRgba(&f->cacheImage, g->column * f->cellSize + 1 + x, g->row * f->cellSize + 1 + y, &r, &gr,
                                  &b, &a);
            alpha.push_back(a);
        }
    return alpha;
}

// The text as the memory-image path draws it: the core writing into a
// 16-bit image.
std::vector<uint16_t> Rendered(int font, const wchar_t *text)
{
    // Colour depth and bright colour are global, so they are saved here and restored at the end,
    // leaving later drawing in the same test unchanged.
    const int saved = GraphicsState.colorBits;
    const uint32_t savedBright = GraphicsState.brightColor;
    GraphicsState.colorBits = 16;
    GraphicsState.brightColor = 0xFFFFFF;
    MEMIMG image = {};
    SetupMemImg(&image, 96, 40, -1, 0, MEMIMG_COLOR_16, 0, 0, 0, nullptr);
    // A zero background, which is what Lit counts against.
    FillMemImgRect(&image, nullptr, 0);
    const RECT clip = {0, 0, 96, 40};
    // Drawn at the same origin in white with a transparent background, so two fonts give equal
    // vectors only when they put identical pixels in identical places.
    RenderFontTextCore({.draw = 1,
                        .x = 4,
                        .y = 20,
                        .string = text,
                        .colour = 0xFFFF,
                        .target = &image,
                        .clip = &clip,
                        .transparent = 1,
                        .font = LookupFontRecord(font)});
    std::vector<uint16_t> pixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 96; ++x) pixels.push_back(static_cast<uint16_t>(GetMemImgPixel(&image, x, y)));
    // Released before the globals are restored, in the reverse order of setup.
    ReleaseMemImg(&image);
    GraphicsState.colorBits = saved;
    GraphicsState.brightColor = savedBright;
    return pixels;
}

size_t Lit(const std::vector<uint16_t> &pixels) { return pixels.size() - std::count(pixels.begin(), pixels.end(), 0); }

// ---- The writer ---------------------------------------------------------------------------------------

TEST_F(FontDataTest, WriterStoresEachCharacterOnceAndNeedsATextureCache)
{
    const std::wstring path = folder_.file(L"t.fntf");
    {
        // The scope destroys the pretend device before the file is read. The writer needs the
        // device's texture cache.
        QnTest::PretendGraphDevice device;
        ASSERT_EQ(CreateFontDataFile(Narrow(path).c_str(), "DejaVu Sans Mono", 16, 0, 6, 0, 0, "AAB"), 0);
        // Checked inside the scope: the writer deletes the font it drew with before it returns.
        EXPECT_EQ(FontCount(), 1) << "the writer's font is gone, the default font stays";
    }
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GT(file.size(), 24u);
    EXPECT_EQ(std::memcmp(file.data(), "FNTF\0\0\0\0", 8), 0);
    // "AAB" has two distinct characters, so there are two records.
    EXPECT_EQ(U32(file.data() + 16), 2u);
    EXPECT_EQ(U32(file.data() + 20), 0u);
    const std::vector<uint8_t> header = UnpackHeader(file);
    ASSERT_EQ(header.size(), 368u + 2 * 32);
    // The block's second word equals the block's length, so the images start right after the
    // block.
    EXPECT_EQ(U32(file.data() + 8), 24 + U32(file.data() + 28)) << "the images follow the header block";
    EXPECT_EQ(U16(header.data() + 280), 6) << "thickness";
    EXPECT_EQ(U16(header.data() + 282), 16) << "size";
    EXPECT_EQ(header[300], 0);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t *>(header.data() + 24)), MonoFace);
    // The duplicate 'A' has one record; 'B' is the second.
    EXPECT_EQ(U32(header.data() + 368), static_cast<uint32_t>('A'));
    EXPECT_EQ(U32(header.data() + 400), static_cast<uint32_t>('B'));

    // The software renderer has no texture cache to read: nothing written.
    const std::wstring refused = folder_.file(L"soft.fntf");
    // Outside the scope there is no pretend device, so the writer refuses: no file is created and
    // no handle is left behind.
    EXPECT_EQ(CreateFontDataFile(Narrow(refused).c_str(), "DejaVu Sans Mono", 16, 0, 6, 0, 0, "AB"), -1);
    EXPECT_EQ(GetFileAttributesW(refused.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FontCount(), 1);
}

TEST_F(FontDataTest, LoadedPlainFileDrawsTheGdiFontsPixels)
{
    const std::wstring path = folder_.file(L"t.fntf");
    {
        QnTest::PretendGraphDevice device;
        ASSERT_EQ(CreateFontDataFile(Narrow(path).c_str(), "DejaVu Sans Mono", 16, 0, 6, 0, 0, "ABgj"), 0);
    }
    // Loaded with no device alive, so the font uses the memory cache; this is why textureCache is
    // 0 and CellBits can read it.
    const int data = LoadFontDataFileW(path.c_str(), 0);
    ASSERT_GT(data, 0);
    // The same face, size and thickness as the writer used, so the data must match this font pixel
    // for pixel.
    const int gdi = CreateFontToHandleW(MonoFace, 16, 6, 0, 0);
    ASSERT_GT(gdi, 0);
    const FontRecord *d = LookupFontRecord(data), *g = LookupFontRecord(gdi);
    EXPECT_EQ(d->typeFlags, 0u);
    EXPECT_EQ(d->textureCache, 0);
    EXPECT_EQ(d->cellSize, g->cellSize);
    EXPECT_EQ(d->height, g->height);
    EXPECT_EQ(d->leadingExtra, g->leadingExtra);
    EXPECT_STREQ(QueryFontName(data), "DejaVu Sans Mono");
    for (const uint32_t code : {'A', 'B', 'g', 'j'}) {
        SCOPED_TRACE(static_cast<char>(code));
        const FontGlyphEntry *a = Glyph(data, code), *b = Glyph(gdi, code);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->xOffset, b->xOffset);
        EXPECT_EQ(a->yOffset, b->yOffset);
        EXPECT_EQ(a->advance, b->advance);
        EXPECT_EQ(CellBits(data, code), CellBits(gdi, code));
    }
    const std::vector<uint16_t> fromData = Rendered(data, L"ABgj"), fromGdi = Rendered(gdi, L"ABgj");
    // Guards against two empty drawings comparing equal.
    EXPECT_GT(Lit(fromGdi), 60u);
    EXPECT_EQ(fromData, fromGdi);
    // A character the file lacks is skipped.
    EXPECT_EQ(Glyph(data, 'Q'), nullptr);
}

TEST_F(FontDataTest, GreyImageTypesKeepTheirLevels)
{
    const std::wstring eight = folder_.file(L"8.fntf"), four = folder_.file(L"4.fntf");
    // The device stays alive for the whole test, so every font here, the loaded ones included, is
    // cached in textures and read through CellAlpha.
    QnTest::PretendGraphDevice device;
    // Image type 2 keeps a byte per pixel and type 1 a nibble; the load maps them to the 8x8 and
    // 4x4 antialias flags.
    ASSERT_EQ(CreateFontDataFile(Narrow(eight).c_str(), "DejaVu Sans Mono", 20, 2, 6, 0, 0, "Ag"), 0);
    ASSERT_EQ(CreateFontDataFile(Narrow(four).c_str(), "DejaVu Sans Mono", 20, 1, 6, 0, 0, "Ag"), 0);
    const int original = CreateFontToHandleW(MonoFace, 20, 6, FONT_TYPE_ANTIALIAS_8X8, 0, 0);
    const int data8 = LoadFontDataFileW(eight.c_str(), 0);
    const int data4 = LoadFontDataFileW(four.c_str(), 0);
    ASSERT_GT(original, 0);
    ASSERT_GT(data8, 0);
    ASSERT_GT(data4, 0);
    EXPECT_EQ(LookupFontRecord(data8)->typeFlags, static_cast<uint32_t>(FONT_TYPE_ANTIALIAS_8X8));
    EXPECT_EQ(LookupFontRecord(data4)->typeFlags, static_cast<uint32_t>(FONT_TYPE_ANTIALIAS_4X4));
    for (const uint32_t code : {'A', 'g'}) {
        SCOPED_TRACE(static_cast<char>(code));
        const std::vector<int> levels = CellAlpha(original, code);
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(CellAlpha(data8, code), levels) << "8 bits keep every level";
        const std::vector<int> nibbles = CellAlpha(data4, code);
        ASSERT_EQ(nibbles.size(), levels.size());
        for (size_t i = 0; i < levels.size(); ++i) {
            // Four bits keep the top of each level; the top one is full, 64
            // of 64 levels, stored as alpha 252.
            const int level = levels[i] >> 4;
            // A nibble is non-zero exactly when the top four bits of the 8-bit alpha are: alpha 15
            // gives level 0 and must vanish.
            EXPECT_EQ(nibbles[i] != 0, level != 0) << i;
            // Only the top level has a fixed expected value; the others are checked for zero
            // versus non-zero only.
            if (level == 15) {
                EXPECT_EQ(nibbles[i], 252) << i;
            }
        }
    }
    // Deleting the fonts lets the fixture see only the default font left.
    DeleteFontHandle(original);
    DeleteFontHandle(data8);
    DeleteFontHandle(data4);
}

TEST_F(FontDataTest, FourBitLevelFifteenIsFullInEitherCache)
{
    // One glyph of two pixels: level 15 and level 0.
    const std::vector<uint8_t> file = BuildFontData(1, 16, 16, {{'A', 0, 0, 4, 2, 1, {0xF0}, false}});
    // Loaded before any device exists, so this copy uses the memory cache. Pitch (2+1)/2 is one
    // byte, whose high nibble 0xF is the first pixel and low nibble 0 the second.
    const int memory = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
    ASSERT_GT(memory, 0);
    EXPECT_EQ(CellBits(memory, 'A'), (std::vector<uint8_t>{15, 0})) << "level 16 of 16, kept as 15";
    QnTest::PretendGraphDevice device;
    // The same bytes loaded again with the device alive go to a 32-bit texture cache.
    const int texture = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
    ASSERT_GT(texture, 0);
    ASSERT_EQ(LookupFontRecord(texture)->cacheBits, 32);
    EXPECT_EQ(CellAlpha(texture, 'A'), (std::vector<int>{252, 0})) << "level 64 of 64";
    DeleteFontHandle(texture);
    DeleteFontHandle(memory);
}

TEST_F(FontDataTest, WriterSharesIdenticalImages)
{
    // Latin A and Greek Alpha are one outline in the face.
    const std::wstring path = folder_.file(L"shared.fntf");
    QnTest::PretendGraphDevice device;
    // With the UTF-8 charset the two bytes after 'A' form a single character, the one checked as
    // 0x391.
    ASSERT_EQ(CreateFontDataFile(Narrow(path).c_str(), "DejaVu Sans Mono", 16, 0, 6, 0, FONT_CHARSET_UTF8,
                                 "A\xCE\x91" "B"),
              0);
    const std::vector<uint8_t> header = UnpackHeader(ReadFile(path));
    // Offset 16 of the unpacked header is still the head's glyph count.
    ASSERT_EQ(U32(header.data() + 16), 3u);
    // Records follow the order of the text, not code order: Alpha is second even though 'B' has a
    // lower code.
    const uint8_t *alpha = header.data() + 368 + 32;
    EXPECT_EQ(U32(alpha), 0x391u);
    EXPECT_EQ(U32(alpha + 16), U32(header.data() + 368 + 16)) << "one image for both";
    // The third record, B, keeps an image of its own.
    EXPECT_NE(U32(alpha + 32 + 16), U32(header.data() + 368 + 16));
}

// ---- Loading -----------------------------------------------------------------------------------------

TEST_F(FontDataTest, EdgeAtLoadMakesTheEdgedTwin)
{
    // One packed four-bit glyph, 5 by 5 with advance 6.
    const std::vector<uint8_t> file = BuildFontData(1, 16, 16, {{'A', 0, 0, 6, 5, 5, Pattern(1, 5, 5, 1), true}});
    struct Case {
        int edge;
        uint32_t type;
        int cellSize;
    };
    // Zero and negative edges give the same type and cell size. Edges 2 and 5 switch the type to
    // 0x13 and enlarge the cell to 24 and 32.
    for (const Case c : {Case{0, 0x12, 16}, Case{-3, 0x12, 16}, Case{2, 0x13, 24}, Case{5, 0x13, 32}}) {
        SCOPED_TRACE(c.edge);
        const int font = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), c.edge);
        ASSERT_GT(font, 0);
        EXPECT_EQ(LookupFontRecord(font)->typeFlags, c.type);
        EXPECT_EQ(LookupFontRecord(font)->cellSize, c.cellSize);
        const FontGlyphEntry *g = Glyph(font, 'A');
        ASSERT_NE(g, nullptr);
        // A negative edge counts as none. Edge 2 gives a width of 5 + 4 = 9 and an advance of 10.
        const int edge = c.edge > 0 ? c.edge : 0;
        EXPECT_EQ(g->width, 5 + 2 * edge);
        EXPECT_EQ(g->advance, 6 + 2 * edge);
        DeleteFontHandle(font);
    }
}

TEST_F(FontDataTest, CodesComeFromTheTableTheListOrASubstitute)
{
    const std::vector<ExpectedGlyph> glyphs = MixedGlyphs();
    const std::vector<uint8_t> file = BuildFontData(0, 16, 16, glyphs);
    const int font = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
    ASSERT_GT(font, 0);
    for (const ExpectedGlyph &glyph : glyphs) {
        SCOPED_TRACE(glyph.code);
        const FontGlyphEntry *g = Glyph(font, glyph.code);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, glyph.width);
        EXPECT_EQ(g->height, glyph.height);
        EXPECT_EQ(g->xOffset, glyph.x);
        EXPECT_EQ(g->yOffset, glyph.y);
        EXPECT_EQ(g->advance, glyph.advance);
        std::vector<uint8_t> bits;
        // Expected bits are unpacked from the source rows most significant bit first. The space
        // has no rows and expects an empty vector.
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x) bits.push_back((glyph.rows[y * PitchOf(0, glyph.width) + x / 8] >> (7 - x % 8)) & 1);
        EXPECT_EQ(CellBits(font, glyph.code), bits);
    }
    // Only 0x1F600 is above 0xFFFF.
    EXPECT_EQ(LookupFontRecord(font)->wideCodeCount, 1);
    // A code the file lacks comes from a substitution font.
    const int other = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    // Checked before the substitute is added, so the later hit must come from the substitute.
    EXPECT_EQ(Glyph(font, 'Z'), nullptr);
    ASSERT_EQ(AddSubstitutionFont(font, other, 0, 0), 0);
    FontRecord *holder = nullptr;
    EXPECT_NE(Glyph(font, 'Z', &holder), nullptr);
    // The glyph's holder is the substitute's record, not the data font's.
    EXPECT_EQ(holder, LookupFontRecord(other));
}

TEST_F(FontDataTest, QueuedLoadAndDeviceResetKeepTheGlyphs)
{
    const std::vector<uint8_t> file = BuildFontData(0, 16, 16, MixedGlyphs());
    const std::wstring path = folder_.file(L"m.fntf");
    WriteFile(path, file);
    // -1 stays if a load fails before the handles are checked.
    int queued[2] = {-1, -1};
    {
        QnTest::AsyncWorkers workers;
        ASSERT_TRUE(workers.started());
        // Asynchronous loading is on only around the two calls, so later loads in the test are
        // immediate again.
        SetAsyncLoadEnabled(1);
        queued[0] = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
        queued[1] = LoadFontDataFileW(path.c_str(), 0);
        SetAsyncLoadEnabled(0);
        for (const int font : queued) {
            ASSERT_GT(font, 0);
            // Until its load ends a handle is refused. The load may end
            // between two calls: a handle still loading after the lookup was
            // loading during it.
            const FontRecord *recordWhileLoading = LookupFontRecord(font);
            if (IsHandleLoading(font) == 1) {
                EXPECT_EQ(recordWhileLoading, nullptr);
            }
            // The workers are still alive here, and the scope must not end before both loads
            // finish.
            ASSERT_TRUE(QnTest::ServeUntil([&] { return IsHandleLoading(font) == 0; }));
        }
    }
    // The string holds every glyph in the file, the empty space and the wide code included.
    const std::vector<uint16_t> before = Rendered(queued[0], L"AB \U0001F600\u3042");
    EXPECT_GT(Lit(before), 100u);
    // Memory and disk loads of the same bytes must draw the same.
    EXPECT_EQ(Rendered(queued[1], L"AB \U0001F600\u3042"), before);
    // Spacing set before the re-creation, to check that it survives.
    SetFontCharSpacing(3, queued[0]);
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    ASSERT_NE(LookupFontRecord(queued[0]), nullptr);
    // The re-created record still comes from the data file rather than a GDI face.
    EXPECT_EQ(LookupFontRecord(queued[0])->fromDataFile, 1);
    EXPECT_EQ(QueryFontCharSpacing(queued[0]), 3);
    // Spacing back to zero so the drawing can be compared with before.
    SetFontCharSpacing(0, queued[0]);
    EXPECT_EQ(Rendered(queued[0], L"AB \U0001F600\u3042"), before);
}

// Without memory for the copy of its file image a data font is not re-created
// but left as it was, still drawing; the fonts after it are re-created.
TEST_F(FontDataTest, AFontWhoseImageCannotBeCopiedIsLeftAsItWas)
{
    const std::vector<uint8_t> file = BuildFontData(0, 16, 16, MixedGlyphs());
    const int kept = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
    const int remade = LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0);
    ASSERT_GT(kept, 0);
    ASSERT_GT(remade, 0);
    // The single injected failure must land on kept, so kept has to be re-created first.
    ASSERT_LT(kept & HANDLE_SLOT_BITS, remade & HANDLE_SLOT_BITS) << "the kept font must come first";
    int keptLost = 0, remadeLost = 0;
    // The flag rises for a font that is re-created: here remade's becomes 1 and kept's stays 0.
    AttachFontLostFlag(kept, &keptLost);
    AttachFontLostFlag(remade, &remadeLost);
    SetFontCharSpacing(2, kept);
    const std::vector<uint16_t> before = Rendered(kept, L"AB");
    // Taken before the failure, to show the failed copy leaves no block allocated.
    const int blocks = GetAllocationCount();

    QnTest::LogCapture log;
    // One failure is injected; the re-creation uses it up, as the next check shows.
    FontSystem.imageCopyFailuresForTest = 1;
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(FontSystem.imageCopyFailuresForTest, 0);
    // Exactly one message logged for the failed copy.
    EXPECT_EQ(log.count(L"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました"), 1);
    EXPECT_EQ(keptLost, 0) << "the font was deleted";
    EXPECT_EQ(remadeLost, 1) << "the next font was not re-created";
    EXPECT_EQ(GetAllocationCount(), blocks);
    ASSERT_NE(LookupFontRecord(kept), nullptr);
    EXPECT_EQ(QueryFontCharSpacing(kept), 2);
    EXPECT_EQ(Rendered(kept, L"AB"), before);
    // Glyphs it had not drawn yet still come from its data.
    SetFontCharSpacing(0, kept);
    // Spacing is zero again, so the wider text is compared with remade under equal settings.
    const std::vector<uint16_t> more = Rendered(kept, L"AB \U0001F600\u3042");
    EXPECT_GT(Lit(more), Lit(before));
    EXPECT_EQ(more, Rendered(remade, L"AB \U0001F600\u3042"));
}

// ---- Bad files ---------------------------------------------------------------------------------------

TEST_F(FontDataTest, MissingFilesAndWrongMagic)
{
    QnTest::LogCapture log;
    const std::wstring missing = folder_.file(L"none.fntf");
    // A missing file is refused and its path is logged with the open error.
    EXPECT_EQ(LoadFontDataFileW(missing.c_str(), 0), -1);
    bool logged = false;
    for (const std::wstring &e : log.entries())
        logged |= e.find(L"Font Data File Open Error : " + missing) != std::wstring::npos;
    EXPECT_TRUE(logged);
    log.clear();
    std::vector<uint8_t> file = BuildFontData(0, 16, 16, MixedGlyphs());
    // Changing the fourth magic byte breaks the magic.
    file[3] = 'G';
    EXPECT_EQ(LoadFontDataFromMemory(file.data(), static_cast<int>(file.size()), 0), -1);
    // A wrong magic is refused without a log line.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(FontCount(), 1) << "no handle left behind";
}

// Bytes placed so that the last one ends a readable area and the page after
// it may not be touched: a read past them faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uint8_t> &bytes)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        // The data rounded up to whole pages, plus one page for the guard. With 4096-byte pages,
        // 5000 bytes give 8192 + 4096 = 12288.
        span_ = (bytes.size() + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        // The last page has no access, so any read one byte past the data faults.
        VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &previous);
        // The data ends exactly where the guard begins: in the example above it starts at 3192 and
        // ends at 8192. With no bytes, data points at the guard page itself.
        data_ = base_ + span_ - page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    // Releasing the base frees the whole reservation, guard page included.
    ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
    // Not copyable, since a copy would free the same region twice.
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    const uint8_t *data() const { return data_; }

private:
    uint8_t *base_ = nullptr, *data_ = nullptr;
    size_t span_ = 0;
};

// Loads the image from guarded memory (edged, so that every glyph also
// goes through the edge brush) and draws every glyph of a font that loaded.
int LoadAndDraw(const std::vector<uint8_t> &file)
{
    const GuardedBytes bytes(file);
    // Edge 1 sends every glyph through the edge brush as well.
    const int font = LoadFontDataFromMemory(bytes.data(), static_cast<int>(file.size()), 1);
    if (font == -1) return -1;
    // 'Z' is not in the file, so drawing also takes the missing-glyph path.
    Rendered(font, L"AB \U0001F600\u3042Z");
    DeleteFontHandle(font);
    return 0;
}

TEST_F(FontDataTest, CutAndMutatedFilesAreRefusedOrStayInside)
{
    const std::vector<uint8_t> file = BuildFontData(0, 16, 16, MixedGlyphs());
    // The intact file must load, or the refusals below would prove nothing.
    ASSERT_EQ(LoadAndDraw(file), 0);
    // Every shorter prefix, the empty one included, must be refused.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
        ASSERT_EQ(LoadAndDraw(part), -1) << "cut at " << cut;
    }
    // From disk too.
    const std::wstring path = folder_.file(L"cut.fntf");
    // Cuts inside the head, inside the block, in the middle and one byte short.
    for (const size_t cut : {size_t(0), size_t(23), size_t(40), file.size() / 2, file.size() - 1}) {
        WriteFile(path, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut)));
        EXPECT_EQ(LoadFontDataFileW(path.c_str(), 0), -1) << cut;
    }

    // Mutations of the fixed head, of the records (packed again, so that the
    // parser meets them) and of the bytes of the LZ blocks.
    std::vector<uint8_t> header = UnpackHeader(file);
    // A fixed seed makes every run try the same mutations.
    uint64_t seed = 0xF17F;
    int loaded = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> mutated = file;
        const uint64_t r = QnTest::SplitMix(seed);
        // One to four changes, and r % 3 chooses where they go.
        const int changes = 1 + static_cast<int>(r % 4);
        if (r % 3 == 0) {
            for (int c = 0; c < changes; ++c) {
                const uint64_t k = QnTest::SplitMix(seed);
                // Head bytes are overwritten: magic, offsets, counts and sizes.
                mutated[k % 24] = static_cast<uint8_t>(k >> 8);
            }
        } else if (r % 3 == 1) {
            std::vector<uint8_t> h = header;
            for (int c = 0; c < changes; ++c) {
                const uint64_t k = QnTest::SplitMix(seed);
                // Only the records are changed. Three in four changes nudge a byte by -2 to +2, so
                // fields stay near valid values and the parser reaches deeper checks.
                const size_t at = 368 + k % (h.size() - 368);
                h[at] = (k >> 8) % 4 == 0 ? static_cast<uint8_t>(k >> 16) : static_cast<uint8_t>(h[at] + (k >> 16) % 5 - 2);
            }
            // One round in three also overwrites the low byte of the cell size at 290.
            h[290] = static_cast<uint8_t>(QnTest::SplitMix(seed) % 3 == 0 ? QnTest::SplitMix(seed) : h[290]);
            std::vector<uint8_t> block(2 * h.size() + 9);
            block.resize(static_cast<size_t>(EncodeArchiveLz(h.data() + 24, static_cast<int>(h.size() - 24), block.data())));
            // The images keep their original bytes; their offset is taken from the original file.
            const uint32_t imageOffset = U32(file.data() + 8);
            mutated.assign(file.begin(), file.begin() + 24);
            const uint32_t newOffset = static_cast<uint32_t>(24 + block.size());
            // The head's image offset is moved to follow the new block, whose length can differ.
            std::memcpy(mutated.data() + 8, &newOffset, 4);
            mutated.insert(mutated.end(), block.begin(), block.end());
            mutated.insert(mutated.end(), file.begin() + imageOffset, file.end());
        } else {
            for (int c = 0; c < changes; ++c) {
                const uint64_t k = QnTest::SplitMix(seed);
                // XOR with a non-zero value changes every chosen byte, in the block or in the
                // images.
                mutated[24 + k % (mutated.size() - 24)] ^= static_cast<uint8_t>(1 + (k >> 8) % 255);
            }
        }
        if (LoadAndDraw(mutated) == 0) ++loaded;
    }
    EXPECT_GT(loaded, 100) << "some mutations stay valid files";
    // No handle is left behind by any refused or loaded file.
    EXPECT_EQ(FontCount(), 1);
}

} // namespace
