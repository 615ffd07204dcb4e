// "Mask" handles on a started 320 x 240 software screen: masks read from BMP,
// TGA, PNG and DXT1 DDS files and memory (the blue byte of each pixel), tiles
// and their refusals, synchronous and asynchronous; the combine, tile and raw
// byte writes into the mask screen against a per-byte model, with the draw
// area larger than the mask screen and canaries around the buffer; masks from
// DIB sections and from the mask screen; refused handles; the text forms
// against the stand-in font drawing; the texture refresh on the hardware
// path; damaged image files through both memory readers. Last, a screenshot
// of drawing through a mask tiled from a PNG.

#include "Base/QnASyncLoad.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Image/QnImageCodecFixtures.h"
#include "QnLogCapture.h"
#include "Filter/QnMask.h"
#include "Image/QnMemImg.h"
#include "QnSoftwareScreen.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"
#include "Font/QnFont.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

// The screen every test starts in SetUp. The mask screen takes this size even when a larger graph
// is the draw target, as RandomRectanglesStayInsideTheMaskScreen asserts.
constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;

// ---- Image files ----------------------------------------------------------------------------------

struct Rgb {
    // Channel bytes in red, green, blue order. Each file writer below reorders them to its
    // format's own byte order, for example blue first for BMP and TGA.
    uint8_t r, g, b;
};

// The fixtures' pixels: (0, 0) is blue 0x40 under full red and green; the
// rest have blue bytes that differ from their neighbours.
Rgb FixtureRgb(int x, int y)
{
    // Every other pixel gets a blue of x * 37 + y * 11 + 3, cut to a byte. For example, (1, 0)
    // gives 40, (2, 1) gives 88 and (4, 2) gives 173. Red is 7x + 1 and green is 200 - y, so the
    // three channels differ and a reader that took the wrong one would show.
    if (x == 0 && y == 0) return {0xFF, 0xFF, 0x40};
    return {static_cast<uint8_t>(x * 7 + 1), static_cast<uint8_t>(200 - y), static_cast<uint8_t>(x * 37 + y * 11 + 3)};
}

// Little-endian: the low byte goes first. Put32 writes the low half and then the high half, so
// 0x12345678 appends 78 56 34 12.
void Put16(Bytes &b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes &b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// A BMP of 24 bits (bottom-up rows) or 8 bits with a palette whose entry i
// is FixtureRgb(i, 1).
Bytes MakeBmp(int bits, int w, int h, const std::function<Rgb(int, int)> &pixel)
{
    // Each BMP row is padded up to a multiple of 4 bytes. A 5-wide 24-bit row is 15 bytes and
    // becomes 16; a 7-wide one is 21 and becomes 24; a 5-wide 8-bit row is 5 and becomes 8.
    const int pitch = (w * bits / 8 + 3) & ~3;
    // Only the 8-bit form carries a palette: 256 entries of 4 bytes each.
    const int table = bits == 8 ? 256 * 4 : 0;
    Bytes b = {'B', 'M'};
    // The file size is the 14-byte file header plus the 40-byte info header (54), plus the
    // palette, plus the rows. For 24 bits at 5 x 3 that is 54 + 16 * 3 = 102.
    Put32(b, uint32_t(54 + table + pitch * h));
    // The two reserved 16-bit fields, both zero.
    Put32(b, 0);
    // The offset of the first pixel row, which comes just after the headers and the palette.
    Put32(b, uint32_t(54 + table));
    // The info header size, then the width and a positive height. A positive height makes the rows
    // bottom-up, which is why the loop below writes the last row first.
    Put32(b, 40), Put32(b, uint32_t(w)), Put32(b, uint32_t(h));
    Put16(b, 1), Put16(b, uint16_t(bits));
    // No compression, then the pixel data size, then the two resolution fields.
    Put32(b, 0), Put32(b, uint32_t(pitch * h)), Put32(b, 2835), Put32(b, 2835);
    // The number of palette colours used (256 for 8 bits), then the important-colours count.
    Put32(b, bits == 8 ? 256 : 0), Put32(b, 0);
    for (int i = 0; i < table / 4; ++i) {
        const Rgb c = FixtureRgb(i, 1);
        // Each palette entry is stored blue, green, red, reserved.
        b.push_back(c.b), b.push_back(c.g), b.push_back(c.r), b.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = b.size();
        for (int x = 0; x < w; ++x) {
            if (bits == 8) {
                // An 8-bit pixel is its palette index x + y * w, cut to a byte. The pixel callback
                // is never called for this depth, which is why the bmp8 case expects FixtureRgb(x
                // + y * 5, 1).b.
                b.push_back(uint8_t(x + y * w));
                continue;
            }
            const Rgb c = pixel(x, y);
            b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
        }
        while (b.size() - start < size_t(pitch)) b.push_back(0);
    }
    return b;
}

// An uncompressed 24-bit TGA, rows top first.
Bytes MakeTga(int w, int h)
{
    // The 18-byte TGA header starts with no ID field and no colour map. Byte 2 holds image type 2,
    // uncompressed true colour, and the origin fields are zero.
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, uint16_t(w)), Put16(b, uint16_t(h));
    // 24 bits per pixel. The descriptor bit 0x20 puts the origin at the top left, so rows are
    // written top first with no flipping.
    b.push_back(24), b.push_back(0x20);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = FixtureRgb(x, y);
            // TGA stores each pixel blue, green, red.
            b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
        }
    return b;
}

Bytes MakePngOf(int w, int h, int colorType, const std::function<Rgb(int, int)> &pixel)
{
    QnTest::PngSpec s;
    // rows is one flat byte vector holding every row back to back; MakePng takes the widths from
    // width and colorType.
    s.width = w, s.height = h, s.colorType = colorType;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = pixel(x, y);
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                // A grey PNG keeps only the fixture's blue as its sample. The mask reader then
                // yields that same byte, so fixtureBlue serves as the expected value here too.
                s.rows.push_back(c.b);
                continue;
            }
            s.rows.push_back(c.r), s.rows.push_back(c.g), s.rows.push_back(c.b);
            // Alpha varies by column (0, 50, 100, ...). The expected mask ignores it, which shows
            // the reader takes blue alone.
            if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) s.rows.push_back(uint8_t(x * 50));
        }
    return QnTest::MakePng(s);
}

// A 4 x 4 DXT1 DDS of one block: colour 0 magenta (blue 31), colour 1 black,
// the four indices 0-3 along each row.
Bytes MakeDxt1Dds()
{
    // The DDS magic, followed by a 124-byte header. That header is seven words, eleven reserved
    // words, the 32-byte pixel format, then the caps word and four more zero words.
    Bytes b = {'D', 'D', 'S', ' '};
    // The header size, flags, height 4, width 4, linear size 8 (one DXT1 block is 8 bytes), depth
    // 0 and mip count 0.
    Put32(b, 124), Put32(b, 0x81007), Put32(b, 4), Put32(b, 4), Put32(b, 8), Put32(b, 0), Put32(b, 0);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    // The pixel format's size, flags and four-character code. The five zeros that follow are the
    // bit count and the four channel masks.
    Put32(b, 32), Put32(b, 0x4), Put32(b, 0x31545844);
    for (int i = 0; i < 5; ++i) Put32(b, 0);
    Put32(b, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    // The two RGB565 endpoints. Because colour 0 is larger than colour 1, the block is in
    // four-colour mode, so indices 2 and 3 are blends of the two.
    Put16(b, 0xF81F), Put16(b, 0x0000);
    // Each row byte packs four 2-bit indices, lowest bits first. 0xE4 is binary 11 10 01 00, so
    // the columns read 0, 1, 2, 3.
    for (int row = 0; row < 4; ++row) b.push_back(0xE4);   // indices 0, 1, 2, 3
    return b;
}

void WriteFileBytes(const std::wstring &path, const Bytes &bytes)
{
    // Share mode 0 with CREATE_ALWAYS creates the file or truncates an old one. The ASSERT returns
    // from this void helper on failure, so nothing is written then.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Maps each wide unit to one char by plain conversion. This is how the temporary folder's paths
// are handed to the narrow-path readers.
std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// ---- Masks and the mask screen ------------------------------------------------------------------

const MASKIMAGE *Mask(int handle) { return ReadyHandleRecord<MASKIMAGE>(handle, HANDLE_TYPE_MASK); }

// The live mask count kept by the handle-type manager. The tests check it to prove that refused
// reads and frees leave nothing behind.
int MaskCount() { return HandleTypeManagers[HANDLE_TYPE_MASK].count; }

// The mask's bytes row after row, or "" for an invalid handle.
std::vector<uint8_t> MaskBytes(int handle)
{
    // Mask gives nullptr for a handle that is invalid or still loading, and the result is then
    // empty. Rows are read by pitch and the padding is dropped: a 5-wide mask with pitch 8 yields
    // 15 bytes for 3 rows.
    const MASKIMAGE *mask = Mask(handle);
    std::vector<uint8_t> bytes;
    if (mask == nullptr) return bytes;
    for (int y = 0; y < mask->height; ++y)
        for (int x = 0; x < mask->width; ++x) bytes.push_back(mask->bytes[size_t(mask->pitch) * y + x]);
    return bytes;
}

int WaitUntilLoaded(int handle)
{
    // Polls for up to about 20,000 one-millisecond sleeps while the handle reports loading (1).
    // Main-thread requests are serviced on each pass so that queued work can finish. The final
    // state is returned: 0 once loaded, and -1 as the tests expect for a failed or deleted load.
    for (int i = 0; i < 20000 && IsHandleLoading(handle) == 1; ++i) {
        ServiceMainThreadRequests();
        Sleep(1);
    }
    return IsHandleLoading(handle);
}

// A reference into the mask screen's buffer, addressed by its pitch. It is only meaningful after
// OpenMaskScreen.
uint8_t &ScreenByte(int x, int y) { return MaskScreenState.buffer[size_t(MaskScreenState.pitch) * y + x]; }

// Draws seeded bytes into the mask screen, through the public byte block.
void FillScreenRandomly(uint64_t seed)
{
    // One byte per mask-screen pixel, packed with no pitch. MASK_BYTES_ALL writes zero bytes too,
    // so every visible byte is replaced. Each SplitMix call advances the local seed copy, so the
    // same seed always gives the same screen.
    std::vector<uint8_t> bytes(size_t(MaskScreenState.width) * MaskScreenState.height);
    for (uint8_t &b : bytes) b = uint8_t(QnTest::SplitMix(seed));
    ASSERT_EQ(PutBytesOnScreen(0, 0, MaskScreenState.width, MaskScreenState.height, bytes.data(), MASK_BYTES_ALL), 0);
}

std::vector<uint8_t> ScreenSnapshot()
{
    // Unlike MaskScreenBytes, this keeps each row's pitch padding. Comparing snapshots therefore
    // also catches writes past a row's visible width.
    const MaskScreenStateRecord &m = MaskScreenState;
    return std::vector<uint8_t>(m.buffer, m.buffer + size_t(m.pitch) * m.height);
}

int NewMaskWith(int w, int h, uint64_t seed)
{
    // Uses EXPECT rather than ASSERT, so the handle is returned even if the write fails. The same
    // seed always gives the same mask bytes.
    const int mask = NewBlankMask(w, h);
    std::vector<uint8_t> bytes(size_t(w) * h);
    for (uint8_t &b : bytes) b = uint8_t(QnTest::SplitMix(seed));
    EXPECT_EQ(WriteMaskBytes(w, h, bytes.data(), mask), 0);
    return mask;
}

class MaskHandles : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with a 320 x 240, 32-bit software screen and draws to its back buffer.
        ASSERT_TRUE(QnTest::StartSoftwareScreen(SCREEN_W, SCREEN_H, 32));
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        // Async loading is switched off before the screen ends. The count must then be zero even
        // where a test leaves a mask live, as RawBytesScreenRectsAndTiledBytes does, so ending the
        // screen must release masks.
        SetAsyncLoadEnabled(0);
        QnTest::EndSoftwareScreen();
        EXPECT_EQ(MaskCount(), 0);
    }
};

// ---- Reading masks from images ----------------------------------------------------------------------

TEST_F(MaskHandles, ImageFilesGiveTheirBlueBytes)
{
    const auto fixture = [](int x, int y) { return FixtureRgb(x, y); };
    struct File {
        const char *name;
        Bytes bytes;
        std::function<uint8_t(int, int)> blue;
    };
    // The expected mask byte at (x, y) for most files is just the fixture's blue.
    const auto fixtureBlue = [](int x, int y) { return FixtureRgb(x, y).b; };
    // bmp8 is the exception: its pixel is palette index x + y * 5, and palette entry i is
    // FixtureRgb(i, 1).
    const std::vector<File> files = {
        {"bmp24", MakeBmp(24, 5, 3, fixture), fixtureBlue},
        {"bmp8", MakeBmp(8, 5, 3, fixture), [](int x, int y) { return FixtureRgb(x + y * 5, 1).b; }},
        {"tga24", MakeTga(5, 3), fixtureBlue},
        {"png24", MakePngOf(5, 3, PNG_COLOR_TYPE_RGB, fixture), fixtureBlue},
        {"png32", MakePngOf(5, 3, PNG_COLOR_TYPE_RGB_ALPHA, fixture), fixtureBlue},
        {"pngGray", MakePngOf(5, 3, PNG_COLOR_TYPE_GRAY, fixture), fixtureBlue},
    };
    QnTest::TemporaryFolder folder;
    for (const File &file : files) {
        std::vector<uint8_t> expected;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) expected.push_back(file.blue(x, y));
        const std::string name = file.name;
        // The extension is the name's first three letters, so "bmp24" is written as bmp24.bmp and
        // "pngGray" as pngGray.png.
        const std::wstring path = folder.file(std::wstring(name.begin(), name.end()) + L"." +
                                              std::wstring(name.begin(), name.begin() + 3));
        WriteFileBytes(path, file.bytes);
        // All three readers, from memory, wide path and narrow path, must give the same size,
        // pitch and bytes.
        const int fromMemory = ReadMaskMemory(file.bytes.data(), int(file.bytes.size()));
        const int fromFile = ReadMaskFileW(path.c_str());
        const int fromNarrow = ReadMaskFile(Narrow(path).c_str());
        for (const int mask : {fromMemory, fromFile, fromNarrow}) {
            ASSERT_NE(mask, -1) << file.name;
            int w = 0, h = 0;
            EXPECT_EQ(QueryMaskSize(&w, &h, mask), 0);
            EXPECT_EQ(w, 5);
            EXPECT_EQ(h, 3);
            // A 5-wide mask's rows sit 8 bytes apart, so MaskBytes must skip 3 padding bytes per
            // row.
            EXPECT_EQ(Mask(mask)->pitch, 8);
            EXPECT_EQ(MaskBytes(mask), expected) << file.name;
            EXPECT_EQ(FreeMask(mask), 0);
        }
    }
    EXPECT_EQ(MaskCount(), 0);

    // The file form decodes DXT images: the bytes are the decoded blue bytes.
    const Bytes dds = MakeDxt1Dds();
    BASEIMAGE decoded;
    // The expected DDS bytes come from the library's own decoder, not from a hand-made table. The
    // image is read as is, then DXT-decompressed into 4-byte pixels.
    ASSERT_EQ(ReadImageMemoryToBaseImage(dds.data(), int(dds.size()), &decoded, 0), 0);
    ASSERT_EQ(DecompressDxtBaseImage(&decoded, 1), 0);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected.push_back(static_cast<const uint8_t *>(decoded.pixels)[size_t(decoded.pitch) * y + x * 4]);
    // The decoder's pixels are released once their bytes have been copied.
    FreeBaseImagePixels(&decoded);
    EXPECT_EQ(expected[0], 0xFF);   // colour 0
    EXPECT_EQ(expected[1], 0x00);   // colour 1
    const std::wstring ddsPath = folder.file(L"block.dds");
    WriteFileBytes(ddsPath, dds);
    const int fromDds = ReadMaskFileW(ddsPath.c_str());
    ASSERT_NE(fromDds, -1);
    EXPECT_EQ(MaskBytes(fromDds), expected);

    // Nothing readable: -1 and no handle left.
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Junk bytes, null data, zero size, a missing file and null paths must all be refused without
    // making a handle.
    EXPECT_EQ(ReadMaskMemory(junk.data(), int(junk.size())), -1);
    EXPECT_EQ(ReadMaskMemory(nullptr, 10), -1);
    EXPECT_EQ(ReadMaskMemory(dds.data(), 0), -1);
    EXPECT_EQ(ReadMaskFileW(folder.file(L"missing.png").c_str()), -1);
    EXPECT_EQ(ReadMaskFileW(nullptr), -1);
    EXPECT_EQ(ReadMaskFile(nullptr), -1);
    // The one live handle is fromDds, which was never freed. None of the refused reads added one.
    EXPECT_EQ(MaskCount(), 1);
    EXPECT_EQ(FreeAllMasks(), 0);
    EXPECT_EQ(MaskCount(), 0);
}

// A 6 x 4 image whose blue byte is x + 16 y.
Bytes TileSheet()
{
    // The blue byte is x + 16y, so a byte's high nibble is its row and its low nibble its column.
    // For example, (5, 3) holds 53.
    return MakePngOf(6, 4, PNG_COLOR_TYPE_RGB, [](int x, int y) { return Rgb{9, 9, uint8_t(x + 16 * y)}; });
}

std::vector<uint8_t> TileBytes(int column, int row, int w, int h)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bytes.push_back(uint8_t(column * w + x + 16 * (row * h + y)));
    return bytes;
}

TEST_F(MaskHandles, TilesAreRowMajorAndRefusedWhenTheyDoNotFit)
{
    const Bytes sheet = TileSheet();
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"sheet.png");
    WriteFileBytes(path, sheet);
    for (int form = 0; form < 2; ++form) {
        // -7 marks the entries the reader must leave untouched.
        int handles[6] = {-7, -7, -7, -7, -7, -7};
        // Five tiles from a 3 x 2 grid of 2 x 2 tiles; the grid covers the 6 x 4 sheet exactly.
        // Tiles are numbered row-major, so i = 3 is column 0, row 1.
        const int result = form == 0 ? ReadMaskMemoryTiles(sheet.data(), int(sheet.size()), 5, 3, 2, 2, 2, handles)
                                     : ReadMaskFileTilesW(path.c_str(), 5, 3, 2, 2, 2, handles);
        ASSERT_EQ(result, 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(MaskBytes(handles[i]), TileBytes(i % 3, i / 3, 2, 2)) << i;
        EXPECT_EQ(handles[5], -7) << "only count entries are touched";
        EXPECT_EQ(FreeAllMasks(), 0);
    }
    int narrow[1] = {};
    // One tile that spans the whole 6 x 4 sheet.
    ASSERT_EQ(ReadMaskFileTiles(Narrow(path).c_str(), 1, 1, 1, 6, 4, narrow), 0);
    EXPECT_EQ(MaskBytes(narrow[0]), TileBytes(0, 0, 6, 4));
    FreeMask(narrow[0]);

    // Refused layouts: -1, the array cleared, no handle left.
    struct Layout {
        int count, columns, rows, tileWidth, tileHeight;
    };
    // Seven 1-pixel columns need 7 pixels from a 6-wide sheet. Five 1-pixel rows need 5 from a
    // 4-tall one. A 2 x 2 grid holds only 4 tiles, not 5. 0x10000 squared is 2^32.
    const Layout refused[] = {
        {3, 7, 1, 1, 1},                // one pixel too wide
        {2, 1, 5, 1, 1},                // one pixel too tall
        {0, 1, 1, 1, 1},         {1, 0, 1, 1, 1},          {1, 1, 0, 1, 1},
        {1, 1, 1, 0, 1},         {1, 1, 1, 1, 0},          {1, 1, 1, -2, 1},
        {5, 2, 2, 1, 1},                // more tiles than the grid
        {1, 0x10000, 0x10000, 1, 1},    // a grid product past 32 bits
        {1, 0x10000, 1, 0x10000, 1},    // a width product past 32 bits
        {-1, 1, 1, 1, 1},
    };
    for (const Layout &l : refused) {
        int handles[8] = {5, 5, 5, 5, 5, 5, 5, 5};
        EXPECT_EQ(ReadMaskMemoryTiles(sheet.data(), int(sheet.size()), l.count, l.columns, l.rows, l.tileWidth,
                                      l.tileHeight, handles),
                  -1)
            << l.count << " " << l.columns << "x" << l.rows << " of " << l.tileWidth << "x" << l.tileHeight;
        // The cleared array is only checked for the over-wide layout; the other refusals are
        // checked by their result and the handle count.
        if (l.count > 0 && l.count <= 8 && l.columns * l.tileWidth == 7) {
            // The 5s written above must be zeroed for each of the count entries.
            for (int i = 0; i < l.count; ++i) EXPECT_EQ(handles[i], 0);
        }
        EXPECT_EQ(MaskCount(), 0);
    }
    int handles[2];
    // A null handle array and null data are refused.
    EXPECT_EQ(ReadMaskMemoryTiles(sheet.data(), int(sheet.size()), 1, 1, 1, 1, 1, nullptr), -1);
    EXPECT_EQ(ReadMaskMemoryTiles(nullptr, 100, 1, 1, 1, 1, 1, handles), -1);
    EXPECT_EQ(ReadMaskFileTilesW(folder.file(L"missing.png").c_str(), 2, 2, 1, 1, 1, handles), -1);
    // The refused file read set handles[0] to 0 even though the array started uninitialised.
    EXPECT_EQ(handles[0], 0);
    EXPECT_EQ(MaskCount(), 0);
}

TEST_F(MaskHandles, AsynchronousReadsReturnAtOnceAndFailedOnesLeaveNoHandle)
{
    const Bytes sheet = TileSheet();
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"sheet.png");
    WriteFileBytes(path, sheet);
    // From here on, reads return handles at once and decode on a worker.
    SetAsyncLoadEnabled(1);

    int tiles[3] = {};
    // Three 2 x 4 tiles across the top: tile i covers x from 2i to 2i + 1.
    ASSERT_EQ(ReadMaskFileTilesW(path.c_str(), 3, 3, 1, 2, 4, tiles), 0);
    int wide[3] = {};
    // This layout is refused when loading synchronously, but with async on it returns 0 and live
    // handles. The misfit only shows once the worker has the image, and the worker then deletes
    // the tiles.
    ASSERT_EQ(ReadMaskMemoryTiles(sheet.data(), int(sheet.size()), 3, 7, 1, 1, 4, wide), 0);   // one pixel too wide
    for (const int h : wide) EXPECT_NE(h, 0);
    const int file = ReadMaskFileW(path.c_str());
    const int memory = ReadMaskMemory(sheet.data(), int(sheet.size()));
    // A blank mask also goes through the load state and must end as zeros.
    const int blank = NewBlankMask(3, 2);
    // A missing file and junk bytes still get handles now; their failure only appears as -1 when
    // the load ends.
    const int missing = ReadMaskFileW(folder.file(L"missing.png").c_str());
    const int junk = ReadMaskMemory("junk", 4);
    for (const int h : {file, memory, blank, missing, junk}) ASSERT_NE(h, -1);

    for (const int h : tiles) EXPECT_EQ(WaitUntilLoaded(h), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MaskBytes(tiles[i]), TileBytes(i, 0, 2, 4)) << i;
    for (const int h : wide) EXPECT_EQ(WaitUntilLoaded(h), -1) << "the worker deleted the tiles";
    EXPECT_EQ(WaitUntilLoaded(file), 0);
    EXPECT_EQ(MaskBytes(file), TileBytes(0, 0, 6, 4));
    EXPECT_EQ(WaitUntilLoaded(memory), 0);
    EXPECT_EQ(MaskBytes(memory), TileBytes(0, 0, 6, 4));
    EXPECT_EQ(WaitUntilLoaded(blank), 0);
    EXPECT_EQ(MaskBytes(blank), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(WaitUntilLoaded(missing), -1);
    EXPECT_EQ(WaitUntilLoaded(junk), -1);
    // Six handles remain: the three tiles, file, memory and blank. The wide tiles, missing and
    // junk are gone.
    EXPECT_EQ(MaskCount(), 6);

    // Freeing while loads are queued waits for or cancels them.
    for (int i = 0; i < 10; ++i) {
        int more[4] = {};
        ASSERT_EQ(ReadMaskMemoryTiles(sheet.data(), int(sheet.size()), 4, 2, 2, 3, 2, more), 0);
        ASSERT_NE(ReadMaskMemory(sheet.data(), int(sheet.size())), -1);
    }
    EXPECT_EQ(FreeAllMasks(), 0);
    EXPECT_EQ(MaskCount(), 0);
}

// ---- Drawing into the mask screen ------------------------------------------------------------------

TEST_F(MaskHandles, PutCombinesExactlyForEveryWidthAndOffset)
{
    // The drawing calls below need an open mask screen.
    ASSERT_EQ(OpenMaskScreen(), 0);
    // Every width from 1 to 9 at each start column 0 to 3. Modes 5, -1 and 3 are outside the three
    // combine modes and must leave the screen alone.
    for (int width = 1; width <= 9; ++width)
        for (int x = 0; x <= 3; ++x)
            for (const int mode : {MASK_COMBINE_AND, MASK_COMBINE_OR, MASK_COMBINE_COPY, 5, -1, 3}) {
                // Each combination gets its own seed. For example, width 3, x 2, mode 1 gives 300
                // + 20 + 1 + 1 = 322; mode values -1 to 5 add 0 to 6 and never reach the tens.
                const uint64_t seed = uint64_t(width * 100 + x * 10 + mode + 1);
                FillScreenRandomly(seed);
                const int mask = NewMaskWith(width, 3, seed * 7);
                const std::vector<uint8_t> source = MaskBytes(mask);
                std::vector<uint8_t> expected = ScreenSnapshot();
                const int pitch = MaskScreenState.pitch;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < width; ++i) {
                        // The mask is put at (x, 1), so mask row j lands on screen row 1 + j.
                        uint8_t &to = expected[size_t(pitch) * (1 + j) + x + i];
                        const uint8_t from = source[size_t(width) * j + i];
                        // The model compares the mode with 0, 1 and 2, so MASK_COMBINE_AND, OR and
                        // COPY must have those values. Any other mode keeps the screen byte.
                        to = mode == 0 ? uint8_t(to & from) : mode == 1 ? uint8_t(to | from) : mode == 2 ? from : to;
                    }
                EXPECT_EQ(PutMaskOnScreen(x, 1, mask, mode), 0);
                EXPECT_EQ(ScreenSnapshot(), expected) << "width " << width << " at x " << x << " mode " << mode;
                FreeMask(mask);
            }
}

TEST_F(MaskHandles, TilesStartAtThePhaseOfTheClippedCorner)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    const int stripes = NewBlankMask(4, 1);
    const uint8_t columns[4] = {10, 11, 12, 13};
    ASSERT_EQ(WriteMaskBytes(4, 1, columns, stripes), 0);
    // Tiling starts at x = -3. Screen x = 0 is pattern column (0 + 3) % 4 = 3, giving 13, then 10,
    // 11, 12, and so on. x = 9 is past x2 and keeps the fresh screen's 0. Row 2 is past y2.
    ASSERT_EQ(TileMaskOnScreen(-3, 0, 9, 2, stripes), 0);
    const uint8_t row[] = {13, 10, 11, 12, 13, 10, 11, 12, 13, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(ScreenByte(x, 0), row[x]) << x;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(ScreenByte(x, 1), row[x]) << x;
    EXPECT_EQ(ScreenByte(0, 2), 0);

    // Patterns of every small size, origins off every side, a draw area
    // that cuts the rectangle: each byte against its pattern position.
    struct Case {
        int w, h, x1, y1, x2, y2;
        RECT area;
    };
    // In the third case, screen x = 0 is pattern column 100000 % 16 = 0, and y = 0 is row 99999 %
    // 16 = 15. The fourth cuts the rectangle to a smaller draw area, and the fifth runs past the
    // screen's bottom-right corner.
    const Case cases[] = {
        {1, 1, 5, 5, 9, 9, {0, 0, SCREEN_W, SCREEN_H}},
        {3, 5, -7, -11, 40, 30, {0, 0, SCREEN_W, SCREEN_H}},
        {16, 16, -100000, -99999, 330, 250, {0, 0, SCREEN_W, SCREEN_H}},
        {5, 7, 2, 3, 60, 50, {13, 17, 41, 29}},
        {7, 2, 300, 230, 400, 300, {0, 0, SCREEN_W, SCREEN_H}},
        {2, 3, 50, 50, 10, 10, {0, 0, SCREEN_W, SCREEN_H}},   // reversed: nothing
    };
    for (const Case &c : cases) {
        FillScreenRandomly(uint64_t(c.w * 31 + c.h));
        const int pattern = NewMaskWith(c.w, c.h, uint64_t(c.x1 + 1000));
        const std::vector<uint8_t> source = MaskBytes(pattern);
        std::vector<uint8_t> expected = ScreenSnapshot();
        // The expected bytes cover the rectangle cut to the draw area. The phase is measured from
        // the unclipped origin in 64 bits, because x - x1 reaches 100,000 and more.
        for (int y = std::max<int>(c.y1, c.area.top); y < std::min<int>(c.y2, c.area.bottom); ++y)
            for (int x = std::max<int>(c.x1, c.area.left); x < std::min<int>(c.x2, c.area.right); ++x)
                expected[size_t(MaskScreenState.pitch) * y + x] =
                    source[size_t(c.w) * ((int64_t(y) - c.y1) % c.h) + (int64_t(x) - c.x1) % c.w];
        // The clip is reset after each case so that later cases and tests see the whole screen.
        ASSERT_EQ(SetDrawClipRect(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
        EXPECT_EQ(TileMaskOnScreen(c.x1, c.y1, c.x2, c.y2, pattern), 0);
        ResetDrawClipRect();
        EXPECT_EQ(ScreenSnapshot(), expected) << c.w << "x" << c.h << " from " << c.x1 << "," << c.y1;
        FreeMask(pattern);
    }
}

TEST_F(MaskHandles, RawBytesScreenRectsAndTiledBytes)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    // Mode 0 keeps the screen where the block holds 0; mode 2 copies all;
    // other modes and a null block write nothing. A block cut on the left
    // and top starts at the matching byte.
    const uint8_t block[3 * 4] = {0, 1, 2, 0, 3, 0, 0, 4, 5, 6, 0, 7};
    struct Case {
        int x, y, mode;
        bool writes;
    };
    // At (-1, -2), the screen's (0, 0) gets block byte (1, 2), which is 6. At (318, 238) only the
    // block's top-left 2 x 2 lands. Modes 1, 3 and -1 write nothing.
    for (const Case c : {Case{10, 20, MASK_BYTES_NON_ZERO, true}, Case{10, 20, MASK_BYTES_ALL, true},
                         Case{-1, -2, MASK_BYTES_ALL, true}, Case{318, 238, MASK_BYTES_NON_ZERO, true},
                         Case{10, 20, 1, false}, Case{10, 20, 3, false}, Case{10, 20, -1, false}}) {
        FillScreenRandomly(77);
        std::vector<uint8_t> expected = ScreenSnapshot();
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const int x = c.x + i, y = c.y + j;
                const uint8_t from = block[j * 4 + i];
                if (!c.writes || x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) continue;
                // In non-zero mode a 0 in the block keeps the screen byte; in all-bytes mode zeros
                // are copied too.
                if (c.mode == MASK_BYTES_ALL || from != 0) expected[size_t(MaskScreenState.pitch) * y + x] = from;
            }
        EXPECT_EQ(PutBytesOnScreen(c.x, c.y, 4, 3, block, c.mode), 0);
        EXPECT_EQ(ScreenSnapshot(), expected) << c.x << "," << c.y << " mode " << c.mode;
    }
    const std::vector<uint8_t> before = ScreenSnapshot();
    // A null block or a negative width still returns 0 but changes nothing.
    EXPECT_EQ(PutBytesOnScreen(0, 0, 4, 3, nullptr, MASK_BYTES_ALL), 0);
    EXPECT_EQ(PutBytesOnScreen(0, 0, -4, 3, block, MASK_BYTES_ALL), 0);
    EXPECT_EQ(ScreenSnapshot(), before);

    // WriteMaskBytes takes exactly the mask's size.
    const int mask = NewBlankMask(4, 3);
    EXPECT_EQ(WriteMaskBytes(4, 3, block, mask), 0);
    EXPECT_EQ(MaskBytes(mask), std::vector<uint8_t>(block, block + 12));
    // The size must equal the mask's exactly: 3 x 4 holds the same 12 bytes but is refused. A null
    // source returns 0 and keeps the bytes.
    EXPECT_EQ(WriteMaskBytes(3, 4, block, mask), -1);
    EXPECT_EQ(WriteMaskBytes(4, 2, block, mask), -1);
    EXPECT_EQ(WriteMaskBytes(0, 3, block, mask), -1);
    EXPECT_EQ(WriteMaskBytes(4, 3, nullptr, mask), 0);
    EXPECT_EQ(MaskBytes(mask), std::vector<uint8_t>(block, block + 12));

    // The mask screen back: a rectangle of the mask's size copies, any other
    // size (after clipping to the screen) is refused.
    FillScreenRandomly(78);
    // Right and bottom are exclusive, so (100, 50)-(104, 53) is 4 x 3, the mask's size.
    EXPECT_EQ(ReadMaskScreenRect(100, 50, 104, 53, mask), 0);
    std::vector<uint8_t> expected;
    for (int y = 50; y < 53; ++y)
        for (int x = 100; x < 104; ++x) expected.push_back(ScreenByte(x, y));
    EXPECT_EQ(MaskBytes(mask), expected);
    // Five wide and a reversed rectangle are refused. (318..322) clips to 2 wide and is refused.
    // (-2, -3)-(4, 3) clips to (0, 0)-(4, 3), which is 4 x 3, and is accepted.
    EXPECT_EQ(ReadMaskScreenRect(100, 50, 105, 53, mask), -1);
    EXPECT_EQ(ReadMaskScreenRect(104, 53, 100, 50, mask), -1);
    EXPECT_EQ(ReadMaskScreenRect(318, 0, 322, 3, mask), -1);
    EXPECT_EQ(ReadMaskScreenRect(-2, -3, 4, 3, mask), 0) << "the part inside is the mask's size";
    expected.clear();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) expected.push_back(ScreenByte(x, y));
    EXPECT_EQ(MaskBytes(mask), expected);

    // TileBytesOnScreen tiles the block like a mask would, with
    // asynchronous loading on too, and leaves no handle.
    for (const int async : {0, 1}) {
        // The reference comes from tiling a mask that holds the same block. The screen is then
        // refilled with the same seed, so both calls start from equal bytes.
        FillScreenRandomly(79);
        const int pattern = NewBlankMask(4, 3);
        ASSERT_EQ(WriteMaskBytes(4, 3, block, pattern), 0);
        ASSERT_EQ(TileMaskOnScreen(-5, 7, 200, 100, pattern), 0);
        FreeMask(pattern);
        expected = ScreenSnapshot();
        FillScreenRandomly(79);
        SetAsyncLoadEnabled(async);
        EXPECT_EQ(TileBytesOnScreen(-5, 7, 200, 100, 4, 3, block), 0);
        SetAsyncLoadEnabled(0);
        EXPECT_EQ(ScreenSnapshot(), expected) << "async " << async;
        // The one handle is mask, still live. TileBytesOnScreen leaves no handle of its own, even
        // with async loading on.
        EXPECT_EQ(MaskCount(), 1);
    }
    // A zero or negative block side is refused. 100000 x 100000 is 10^10 bytes, past a 32-bit
    // count.
    EXPECT_EQ(TileBytesOnScreen(0, 0, 10, 10, 0, 3, block), -1);
    EXPECT_EQ(TileBytesOnScreen(0, 0, 10, 10, 4, -3, block), -1);
    EXPECT_EQ(NewBlankMask(0, 5), -1);
    EXPECT_EQ(NewBlankMask(5, -1), -1);
    EXPECT_EQ(NewBlankMask(100000, 100000), -1) << "more than the mask bytes may hold";
    EXPECT_EQ(MaskCount(), 1);
}

TEST_F(MaskHandles, WithoutAMaskScreenDrawingDoesNothing)
{
    // No OpenMaskScreen in this test: the byte and mask draws return 0 and do nothing, while the
    // text forms return -1.
    const int mask = NewMaskWith(4, 4, 5);
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(PutMaskOnScreen(0, 0, mask, MASK_COMBINE_COPY), 0);
    EXPECT_EQ(TileMaskOnScreen(0, 0, 10, 10, mask), 0);
    EXPECT_EQ(PutBytesOnScreen(0, 0, 2, 2, block, MASK_BYTES_ALL), 0);
    EXPECT_EQ(TileBytesOnScreen(0, 0, 10, 10, 2, 2, block), 0);
    EXPECT_EQ(ReadMaskScreenRect(0, 0, 4, 4, mask), 0);
    EXPECT_EQ(DrawMaskTextW(0, 0, 1, L"x"), -1);
    EXPECT_EQ(DrawMaskTextFormat(0, 0, 1, "%d", 5), -1);
    // ReadMaskScreenRect returned 0, yet the mask keeps its 16 bytes.
    EXPECT_EQ(MaskBytes(mask).size(), 16u);
    EXPECT_EQ(MaskCount(), 1);
    FreeMask(mask);
}

// ---- Masks from bitmaps ---------------------------------------------------------------------------------

TEST_F(MaskHandles, DibSectionsOfTwentyFourBitsFillMasksInMemoryOrder)
{
    // Builds a 5-wide DIB section of the given depth. A negative height makes it top-down and a
    // positive one bottom-up.
    const auto section = [](int bits, int height, void **pixels) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 5;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = WORD(bits);
        info.bmiHeader.biCompression = BI_RGB;
        return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pixels, nullptr, 0);
    };
    const int mask = NewBlankMask(3, 2);
    // Both row orders must give the same mask bytes, because rows are taken in memory order, not
    // in image order.
    for (const int height : {-4, 4}) {
        void *pixels = nullptr;
        const HBITMAP bitmap = section(24, height, &pixels);
        ASSERT_NE(bitmap, nullptr);
        const int pitch = 16;   // 5 x 3 bytes raised to a multiple of 4
        // Each byte holds its own offset, so every mask byte shows which byte it was read from.
        for (int i = 0; i < pitch * 4; ++i) static_cast<uint8_t *>(pixels)[i] = uint8_t(i);
        EXPECT_EQ(ReadMaskFromBitmap(bitmap, 1, 2, mask), 0) << height;
        std::vector<uint8_t> expected;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) expected.push_back(uint8_t(pitch * (2 + j) + 3 * (1 + i)));
        EXPECT_EQ(MaskBytes(mask), expected) << height;
        // The mask must fit inside the bitmap from (x, y).
        for (const POINT at : {POINT{3, 0}, POINT{0, 3}, POINT{-1, 0}, POINT{0, -1}, POINT{INT_MAX, 0}})
            EXPECT_EQ(ReadMaskFromBitmap(bitmap, at.x, at.y, mask), -1) << at.x << "," << at.y;
        EXPECT_EQ(ReadMaskFromBitmap(bitmap, 2, 2, mask), 0);
        DeleteObject(bitmap);
    }
    for (const int bits : {8, 32}) {
        void *pixels = nullptr;
        const HBITMAP bitmap = section(bits, 4, &pixels);
        ASSERT_NE(bitmap, nullptr);
        // Only 24-bit sections are read; 8 and 32 bits are refused.
        EXPECT_EQ(ReadMaskFromBitmap(bitmap, 0, 0, mask), -1) << bits;
        DeleteObject(bitmap);
    }
    const HDC screen = GetDC(nullptr);
    // A screen-compatible bitmap has no bits in memory, so it is refused.
    const HBITMAP device = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(ReadMaskFromBitmap(device, 0, 0, mask), -1) << "a device bitmap has no bits to read";
    DeleteObject(device);
    EXPECT_EQ(ReadMaskFromBitmap(nullptr, 0, 0, mask), -1);
    FreeMask(mask);
}

// ---- Handles that are refused ---------------------------------------------------------------------------

TEST_F(MaskHandles, StaleLoadingAndForeignHandlesAreRefused)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    const uint8_t block[4] = {1, 2, 3, 4};
    // Every operation on a handle, -1 for a refused one.
    const std::vector<std::pair<const char *, std::function<int(int)>>> operations = {
        {"PutMaskOnScreen", [](int h) { return PutMaskOnScreen(0, 0, h, 0); }},
        {"TileMaskOnScreen", [](int h) { return TileMaskOnScreen(0, 0, 8, 8, h); }},
        {"WriteMaskBytes", [&](int h) { return WriteMaskBytes(2, 2, block, h); }},
        {"ReadMaskScreenRect", [](int h) { return ReadMaskScreenRect(0, 0, 2, 2, h); }},
        {"QueryMaskSize", [](int h) { return QueryMaskSize(nullptr, nullptr, h); }},
        {"ReadMaskFromBitmap", [](int h) {
             void *pixels = nullptr;
             BITMAPINFO info = {};
             // A 4 x 4, 24-bit, bottom-up section, large enough for the live 2 x 2 mask.
             info.bmiHeader = {sizeof info.bmiHeader, 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
             const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
             const int result = ReadMaskFromBitmap(bitmap, 0, 0, h);
             DeleteObject(bitmap);
             return result;
         }},
    };
    const int live = NewBlankMask(2, 2);
    // Each operation must succeed on a live, loaded mask before the refusals below mean anything.
    for (const auto &[name, run] : operations) EXPECT_EQ(run(live), 0) << name;

    const int stale = NewBlankMask(2, 2);
    ASSERT_EQ(FreeMask(stale), 0);
    const int graph = CreateScreenGraph(8, 8, 0);
    ASSERT_GE(graph, 0);
    // A freed handle, a graph handle of another type, -1, 0, the largest int and live + 1 must
    // each be refused by every operation and by FreeMask.
    for (const int handle : {stale, graph, -1, 0, 0x7FFFFFFF, live + 1}) {
        for (const auto &[name, run] : operations) EXPECT_EQ(run(handle), -1) << name << " " << handle;
        EXPECT_EQ(FreeMask(handle), -1) << handle;
    }
    int w = 0;
    // FreeMask refused the graph handle and left the graph valid.
    EXPECT_EQ(QueryGraphSize(graph, &w, nullptr), 0) << "FreeMask left the graph alone";

    // A mask still loading is refused until its load ends.
    ASSERT_EQ(BeginHandleAsyncLoad(live, -1), 0);
    for (const auto &[name, run] : operations) EXPECT_EQ(run(live), -1) << name << " while loading";
    ASSERT_EQ(EndHandleAsyncLoad(live), 0);
    for (const auto &[name, run] : operations) EXPECT_EQ(run(live), 0) << name;

    // Outside the module everything is refused.
    ASSERT_EQ(TermMaskModule(), 0);
    EXPECT_EQ(NewBlankMask(2, 2), -1);
    EXPECT_EQ(ReadMaskMemory(block, 4), -1);
    int tiles[1];
    EXPECT_EQ(ReadMaskMemoryTiles(block, 4, 1, 1, 1, 1, 1, tiles), -1);
    EXPECT_EQ(PutBytesOnScreen(0, 0, 2, 2, block, MASK_BYTES_ALL), -1);
    EXPECT_EQ(TileBytesOnScreen(0, 0, 2, 2, 2, 2, block), -1);
    EXPECT_EQ(DrawMaskTextW(0, 0, 1, L"x"), -1);
    EXPECT_EQ(FreeAllMasks(), -1);
    for (const auto &[name, run] : operations) EXPECT_EQ(run(live), -1) << name << " after the end";
    EXPECT_EQ(FreeMask(live), -1);
    // Restarts the module for TearDown, which still expects a count of zero, so ending the module
    // dropped live.
    ASSERT_EQ(InitMaskModule(), 0);
}

// ---- Text ---------------------------------------------------------------------------------------------

// An 8-bit image of the mask screen's size over the bytes given.
BASEIMAGE MaskSizedImage(uint8_t *pixels, int pitch)
{
    BASEIMAGE image = {};
    // One byte per pixel, the mask screen's size, over the caller's bytes and pitch. It serves as
    // the target for the font drawing that models the expected text.
    SetPaletteColorFormat(&image.format);
    image.width = SCREEN_W;
    image.height = SCREEN_H;
    image.pitch = pitch;
    image.pixels = pixels;
    return image;
}

// The mask screen's bytes, row by row.
std::vector<uint8_t> MaskScreenBytes()
{
    const MaskScreenStateRecord &m = MaskScreenState;
    std::vector<uint8_t> bytes;
    for (int y = 0; y < SCREEN_H; ++y)
        bytes.insert(bytes.end(), m.buffer + static_cast<size_t>(y) * m.pitch, m.buffer + static_cast<size_t>(y) * m.pitch + SCREEN_W);
    return bytes;
}

void FillMaskScreen(uint8_t value)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    for (int y = 0; y < SCREEN_H; ++y) std::memset(m.buffer + static_cast<size_t>(y) * m.pitch, value, SCREEN_W);
}

// The bytes the text writes into a mask screen filled with `background`:
// the font's glyphs in the value, clipped to the clip.
std::vector<uint8_t> ExpectedMaskText(int x, int y, const wchar_t *text, int font, uint8_t value, uint8_t background,
                                      const RECT &clip)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(SCREEN_W) * SCREEN_H, background);
    // The same text, font and position drawn into a plain memory image, with value as both colours
    // so the edge matches the body. The mask text forms must reproduce this exactly.
    const BASEIMAGE image = MaskSizedImage(bytes.data(), SCREEN_W);
    DrawFontTextToMemImageW(x, y, text, value, value, &image, &clip, font, 0, nullptr);
    return bytes;
}

TEST_F(MaskHandles, TextFormsWriteTheirValueUnderTheTextWithinTheDrawArea)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    const int font = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, FONT_TYPE_PLAIN_EDGE, 0, 1);
    ASSERT_GT(font, 0);
    const RECT whole = {0, 0, SCREEN_W, SCREEN_H};

    // The glyph bits become 0xFF, edge included, clipped to the draw area.
    ASSERT_EQ(SetDrawClipRect(5, 6, 40, 30), 0);
    FillMaskScreen(0);
    // The text starts at (7, 8) inside the clip (5, 6)-(40, 30). Its return value is the measured
    // width.
    const int width = DrawMaskTextFontW(7, 8, 1, font, L"mask");
    EXPECT_EQ(width, MeasureFontTextWidthW(L"mask", -1, font));
    const std::vector<uint8_t> drawn = MaskScreenBytes();
    EXPECT_EQ(drawn, ExpectedMaskText(7, 8, L"mask", font, 0xFF, 0, RECT{5, 6, 40, 30}));
    int lit = 0, outside = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            const uint8_t b = drawn[static_cast<size_t>(y) * SCREEN_W + x];
            // Every byte is 0 or 0xFF, so the edge is written at full value. More than 40 bytes
            // are lit, and none fall outside the clip.
            ASSERT_TRUE(b == 0 || b == 0xFF);
            lit += b != 0;
            outside += b != 0 && (x < 5 || x >= 40 || y < 6 || y >= 30);
        }
    EXPECT_GT(lit, 40);
    EXPECT_EQ(outside, 0);
    ResetDrawClipRect();

    // Every form: its text, font and value (flag 0 clears to 0).
    struct Case {
        const char *form;
        std::function<int()> draw;
        int font;
        uint8_t value;
        const wchar_t *text;
    };
    // The forms without a font use handle -2 in the model. A flag of 0 writes 0; flags 1 and 5
    // write 0xFF.
    const Case cases[] = {
        {"W", [] { return DrawMaskTextW(1, 2, 0, L"wide"); }, -2, 0, L"wide"},
        {"Font", [&] { return DrawMaskTextFont(1, 2, 5, font, "narrow"); }, font, 0xFF, L"narrow"},
        {"plain", [] { return DrawMaskText(1, 2, 1, "abc"); }, -2, 0xFF, L"abc"},
        {"FormatFontW", [&] { return DrawMaskTextFormatFontW(1, 2, 1, font, L"%d-%s", 12, L"x"); }, font, 0xFF, L"12-x"},
        {"FormatW", [] { return DrawMaskTextFormatW(1, 2, 0, L"%03d", 7); }, -2, 0, L"007"},
        {"FormatFont", [&] { return DrawMaskTextFormatFont(1, 2, 1, font, "%s!", "hi"); }, font, 0xFF, L"hi!"},
        {"Format", [] { return DrawMaskTextFormat(1, 2, 1, "%x", 255); }, -2, 0xFF, L"ff"},
    };
    for (const Case &c : cases) {
        // Value-0 text is drawn over 0x80, so cleared bytes show. The next check makes sure each
        // text changed something.
        const uint8_t background = c.value == 0 ? 0x80 : 0;
        FillMaskScreen(background);
        EXPECT_EQ(c.draw(), MeasureFontTextWidthW(c.text, -1, c.font)) << c.form;
        const std::vector<uint8_t> expected = ExpectedMaskText(1, 2, c.text, c.font, c.value, background, whole);
        EXPECT_EQ(MaskScreenBytes(), expected) << c.form;
        EXPECT_NE(expected, std::vector<uint8_t>(expected.size(), background)) << c.form;
    }
    // A bad font writes nothing.
    FillMaskScreen(0);
    // An unknown font handle returns -1 and leaves every byte at 0.
    EXPECT_EQ(DrawMaskTextFontW(1, 2, 1, 12345, L"x"), -1);
    EXPECT_EQ(MaskScreenBytes(), std::vector<uint8_t>(static_cast<size_t>(SCREEN_W) * SCREEN_H, 0));

    // Formatted text is cut at the buffers: 1,024 units without a font,
    // 2,048 with one, 2,048 bytes for narrow text. The text is one line, so
    // the result is its width.
    const std::wstring longWide(3000, L'w');
    const std::string longNarrow(3000, 'n');
    const auto widthOf = [](wchar_t c, int units, int f) {
        return MeasureFontTextWidthW(std::wstring(static_cast<size_t>(units), c).c_str(), -1, f);
    };
    // 1,024 units leave room for 1,023 characters plus the terminator, and 2,048 for 2,047. Each
    // width is that of the cut text.
    EXPECT_EQ(DrawMaskTextFormatW(0, 0, 1, L"%s", longWide.c_str()), widthOf(L'w', 1023, -2));
    EXPECT_EQ(DrawMaskTextFormatFontW(0, 0, 1, font, L"%s", longWide.c_str()), widthOf(L'w', 2047, font));
    EXPECT_EQ(DrawMaskTextFormat(0, 0, 1, "%s", longNarrow.c_str()), widthOf(L'n', 2047, -2));
    EXPECT_EQ(DrawMaskTextFormatFont(0, 0, 1, font, "%s", longNarrow.c_str()), widthOf(L'n', 2047, font));

    // Narrow text past the stack buffer is converted whole and leaves nothing.
    const std::string text600(600, 'q');
    // 600 narrow characters go past the stack buffer. The allocation count must return to where it
    // was, so the heap copy is released.
    const int blocks = GetAllocationCount();
    EXPECT_EQ(DrawMaskText(0, 0, 1, text600.c_str()), widthOf(L'q', 600, -2));
    EXPECT_EQ(GetAllocationCount(), blocks);
    DeleteFontHandle(font);
}

// ---- The hardware path ---------------------------------------------------------------------------------

TEST_F(MaskHandles, EachDrawRefreshesTheChangedRectangleOnce)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    const int mask = NewMaskWith(10, 6, 3);
    const auto draws = std::vector<std::pair<std::string, std::function<void()>>>{
        {"Put", [&] { PutMaskOnScreen(-4, 236, mask, MASK_COMBINE_OR); }},
        {"Tile", [&] { TileMaskOnScreen(300, -10, 400, 10, mask); }},
        {"PutBytes", [&] { PutBytesOnScreen(317, 5, 3, 2, block, MASK_BYTES_NON_ZERO); }},
        {"TileBytes", [&] { TileBytesOnScreen(20, 30, 25, 31, 3, 2, block); }},
        {"Put outside", [&] { PutMaskOnScreen(400, 0, mask, MASK_COMBINE_COPY); }},
        {"Put mode 5", [&] { PutMaskOnScreen(0, 0, mask, 5); }},
        {"Text", [&] { DrawMaskTextW(0, 0, 1, L"t"); }},
    };
    // The text's rectangle: from its origin by the size the font drawing reports.
    std::vector<uint8_t> scratch(static_cast<size_t>(SCREEN_W) * SCREEN_H);
    const BASEIMAGE image = MaskSizedImage(scratch.data(), SCREEN_W);
    int size[2] = {};
    // The font drawing writes the text's width and height into size, which gives the rectangle the
    // text draw must refresh.
    ASSERT_GE(DrawFontTextToMemImageW(0, 0, L"t", 0xFF, 0xFF, &image, nullptr, FONT_DEFAULT_HANDLE, 0, size), 0);
    const std::string text = "0,0," + std::to_string(size[0]) + "," + std::to_string(size[1]);
    // Put at (-4, 236) with a 10 x 6 mask clips to (0, 236)-(6, 240). Tile (300, -10)-(400, 10)
    // clips to (300, 0)-(320, 10). Bytes 3 x 2 at (317, 5) clip to (317, 5)-(320, 7). The
    // off-screen put and mode 5 change nothing and must not refresh.
    const std::string expected[] = {"0,236,6,240", "300,0,320,10", "317,5,320,7", "20,30,25,31", "", "", text};
    // Both back-end kinds are recorded, each with hardware on for the draws and switched off
    // afterwards.
    for (int kind : {1, 2}) {
        QnTest::ScopedRecordingBackEnds backEnds(true, true);
        GraphicsPlatformState.backEnd = kind;
        GraphicsState.hardware = 1;
        for (size_t i = 0; i < draws.size(); ++i) {
            // The log is cleared before each draw so that only that draw's texture updates are
            // counted.
            QnTest::RecordingState().calls.clear();
            draws[i].second();
            std::string rects;
            int updates = 0;
            for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
                if (call.op != "MaskUpdateTexture") continue;
                ++updates;
                EXPECT_EQ(call.kind, kind);
                // Rectangles are joined with no separator, so matching the expected string means
                // exactly one rectangle was sent.
                for (const RECT &r : call.rects)
                    rects += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                             "," + std::to_string(r.bottom);
            }
            EXPECT_EQ(updates, expected[i].empty() ? 0 : 1) << draws[i].first;
            EXPECT_EQ(rects, expected[i]) << draws[i].first << " kind " << kind;
        }
        GraphicsState.hardware = 0;
    }
    FreeMask(mask);
}

// ---- Bad input ---------------------------------------------------------------------------------------

// A draw target larger than the mask screen (selected before it was made):
// random writes and reads with coordinates up to +-100,000 change exactly
// the bytes a plain model changes, inside the mask screen, and never the
// canaries around its buffer.
TEST_F(MaskHandles, RandomRectanglesStayInsideTheMaskScreen)
{
    // A 400 x 300 graph is selected before the mask screen opens. The mask screen stays 320 x 240
    // while the draw area is 400 wide, so every write must be clipped to the mask screen, not to
    // the draw area.
    const int graph = CreateScreenGraph(400, 300, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(OpenMaskScreen(), 0);
    MaskScreenStateRecord &m = MaskScreenState;
    ASSERT_EQ(m.width, SCREEN_W);
    ASSERT_EQ(GraphicsState.drawArea.right, 400);

    // The mask screen's buffer is swapped for one with 4,096 canary bytes of 0xA5 on each side.
    // The middle starts at 0, like the model.
    constexpr size_t GUARD = 4096;
    const size_t size = size_t(m.pitch) * m.height;
    std::vector<uint8_t> area(GUARD, 0xA5);
    area.resize(GUARD + size, 0);
    area.resize(GUARD + size + GUARD, 0xA5);
    // The real buffer is kept so it can be put back before the masks and target are released.
    uint8_t *const own = m.buffer;
    m.buffer = area.data() + GUARD;
    std::vector<uint8_t> model(size, 0);
    const int pitch = m.pitch;
    const auto inside = [](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < SCREEN_W && y < SCREEN_H; };

    uint64_t seed = 4501;
    // Mostly on the screen or across its far edge (the mask screen's, inside
    // the larger draw area), some far away or at the ends of the int range.
    const auto coordinate = [&seed](int side) {
        const uint64_t r = QnTest::SplitMix(seed);
        switch (r % 5) {
        case 0: return int(QnTest::SplitMix(seed) % 200001) - 100000;
        case 1: return r % 10 == 1 ? INT_MAX : r % 10 == 6 ? INT_MIN : int(QnTest::SplitMix(seed) % 100) + 300;
        case 2: return side - 20 + int(QnTest::SplitMix(seed) % 40);
        default: return int(QnTest::SplitMix(seed) % unsigned(side + 40)) - 20;
        }
    };
    std::vector<int> masks;
    for (int i = 0; i < 6; ++i) {
        // Six masks of 1-19 by 1-13 bytes.
        const int w = 1 + int(QnTest::SplitMix(seed) % 19), h = 1 + int(QnTest::SplitMix(seed) % 13);
        masks.push_back(NewMaskWith(w, h, QnTest::SplitMix(seed)));
    }
    uint8_t block[64];
    for (int round = 0; round < 3000; ++round) {
        // Bytes are read again every round, because the read-back case can rewrite masks[0].
        const int mask = masks[QnTest::SplitMix(seed) % masks.size()];
        const MASKIMAGE *image = Mask(mask);
        const std::vector<uint8_t> source = MaskBytes(mask);
        const int x1 = coordinate(SCREEN_W), y1 = coordinate(SCREEN_H), x2 = coordinate(SCREEN_W),
                  y2 = coordinate(SCREEN_H);
        // Modes 0 to 2 combine; mode 3 must write nothing.
        const int mode = int(QnTest::SplitMix(seed) % 4);
        // About a third of the block's bytes are 0, to exercise the non-zero byte mode.
        for (uint8_t &b : block) b = QnTest::SplitMix(seed) % 3 == 0 ? 0 : uint8_t(QnTest::SplitMix(seed));
        const int bw = 1 + int(QnTest::SplitMix(seed) % 8), bh = 1 + int(QnTest::SplitMix(seed) % 8);
        // Six kinds: 0 puts a mask, 1 and 2 tile a mask or the byte block, 3 puts the byte block,
        // 4 reads the screen back, and 5 draws text.
        switch (QnTest::SplitMix(seed) % 6) {
        case 0:
            PutMaskOnScreen(x1, y1, mask, mode);
            if (mode < 3)
                for (int j = 0; j < image->height; ++j)
                    for (int i = 0; i < image->width; ++i)
                        if (inside(int64_t(x1) + i, int64_t(y1) + j)) {
                            uint8_t &to = model[size_t(pitch) * (y1 + j) + (x1 + i)];
                            const uint8_t from = source[size_t(image->width) * j + i];
                            to = mode == 0 ? uint8_t(to & from) : mode == 1 ? uint8_t(to | from) : from;
                        }
            break;
        case 1:
        case 2: {
            const bool bytes = QnTest::SplitMix(seed) % 2 == 0;
            if (bytes) TileBytesOnScreen(x1, y1, x2, y2, bw, bh, block);
            else TileMaskOnScreen(x1, y1, x2, y2, mask);
            const int w = bytes ? bw : image->width, h = bytes ? bh : image->height;
            // 64-bit loops, because x - x1 can exceed the int range when x1 is INT_MIN. Both
            // differences are never negative, since x starts at max(x1, 0).
            for (int64_t y = std::max<int64_t>(y1, 0); y < std::min<int64_t>(y2, SCREEN_H); ++y)
                for (int64_t x = std::max<int64_t>(x1, 0); x < std::min<int64_t>(x2, SCREEN_W); ++x)
                    model[size_t(pitch) * y + x] =
                        bytes ? block[((y - y1) % h) * w + (x - x1) % w] : source[size_t(w) * ((y - y1) % h) + (x - x1) % w];
            break;
        }
        case 3: {
            // 0 and 1 become 0 (non-zero bytes), 2 stays all bytes, and 3 must write nothing.
            const int blockMode = mode == 1 ? 0 : mode;   // mostly modes 0 and 2, some 3
            PutBytesOnScreen(x1, y1, bw, bh, block, blockMode);
            if (blockMode != 3)
                for (int j = 0; j < bh; ++j)
                    for (int i = 0; i < bw; ++i)
                        if (inside(int64_t(x1) + i, int64_t(y1) + j) && (blockMode == 2 || block[j * bw + i] != 0))
                            model[size_t(pitch) * (y1 + j) + (x1 + i)] = block[j * bw + i];
            break;
        }
        case 4: {
            // Clipped to the screen as ClipRectToRect does: an inverted side
            // becomes empty, then each side is clamped.
            const MASKIMAGE *target = Mask(masks[0]);
            // A reversed side clamps to an empty one. For x1 = 50 and x2 = 10, left and right are
            // both 50, so the read is refused.
            const int64_t left = std::clamp<int64_t>(x1, 0, SCREEN_W), top = std::clamp<int64_t>(y1, 0, SCREEN_H);
            const int64_t right = std::clamp<int64_t>(std::max(x1, x2), 0, SCREEN_W),
                          bottom = std::clamp<int64_t>(std::max(y1, y2), 0, SCREEN_H);
            // Only a clipped rectangle exactly the size of masks[0] is accepted. Its bytes must
            // then match the model's at the clipped corner.
            const bool fits = right > left && bottom > top && right - left == target->width &&
                              bottom - top == target->height;
            ASSERT_EQ(ReadMaskScreenRect(x1, y1, x2, y2, masks[0]), fits ? 0 : -1) << round;
            for (int j = 0; fits && j < target->height; ++j)
                ASSERT_EQ(std::memcmp(target->bytes + size_t(target->pitch) * j,
                                      model.data() + size_t(pitch) * (top + j) + left, size_t(target->width)),
                          0);
            break;
        }
        default: {
            // Bit 0 of the mode is the flag, so the model draws 0xFF or 0. With no clip passed,
            // the model image's own 320 x 240 bounds cut the text.
            DrawMaskTextW(x1, y1, mode & 1, L"text");
            const BASEIMAGE modelImage = MaskSizedImage(model.data(), pitch);
            const uint32_t value = (mode & 1) ? 0xFF : 0;
            DrawFontTextToMemImageW(x1, y1, L"text", value, value, &modelImage, nullptr, FONT_DEFAULT_HANDLE, 0, nullptr);
            break;
        }
        }
        // The whole buffer, padding included, must match the model after every round.
        ASSERT_EQ(std::memcmp(m.buffer, model.data(), size), 0) << "round " << round;
    }
    int damaged = 0;
    // Any canary byte that no longer holds 0xA5 means a write outside the buffer.
    for (size_t i = 0; i < GUARD; ++i) damaged += (area[i] != 0xA5) + (area[GUARD + size + i] != 0xA5);
    EXPECT_EQ(damaged, 0);
    // The real buffer is restored before the masks and the draw target are released.
    m.buffer = own;
    FreeAllMasks();
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
}

// Truncated and mutated BMP, TGA, PNG and DDS files through both memory
// readers, with random tile layouts: -1 or masks of the expected size, each
// file ending at a page the process may not touch, and nothing left behind.
// QUARN_FUZZ_ROUNDS sets the number of files (10,000 by default).
TEST_F(MaskHandles, DamagedImageFilesGiveMinusOneOrValidMasks)
{
    const auto fixture = [](int x, int y) { return FixtureRgb(x, y); };
    const std::vector<Bytes> fixtures = {
        MakeBmp(24, 7, 5, fixture), MakeBmp(8, 6, 3, fixture), MakeTga(7, 5),
        MakePngOf(7, 5, PNG_COLOR_TYPE_RGB, fixture), MakePngOf(6, 4, PNG_COLOR_TYPE_RGB_ALPHA, fixture),
        MakeDxt1Dds(),
    };
    char env[16] = {};
    // The number of files comes from the environment when that variable is set, and is 10,000
    // otherwise.
    const int rounds = GetEnvironmentVariableA("QUARN_FUZZ_ROUNDS", env, sizeof env) > 0 ? std::atoi(env) : 10000;
    // Each file is copied so that its last byte sits just before a page the process may not touch,
    // so any read past the end faults.
    QnTest::BytesBeforeGuardPage fence(1 << 16);
    // One read of each kind first: the libraries' one-time set-up is not a leak.
    for (const Bytes &f : fixtures) FreeMask(ReadMaskMemory(f.data(), int(f.size())));
    const int blocks = GetAllocationCount();

    uint64_t seed = 0x3A5C0DE;
    int accepted = 0, tiled = 0;
    for (int round = 0; round < rounds; ++round) {
        Bytes file = fixtures[QnTest::SplitMix(seed) % fixtures.size()];
        const uint64_t pick = QnTest::SplitMix(seed);
        // A third of the files are cut to a random shorter length, possibly 0. The rest get 1 to 6
        // bytes changed: set to 0xFF when pick % 5 is 0, otherwise XORed with 1-255, so a changed
        // byte always differs.
        if (pick % 3 == 0) {
            file.resize(size_t(QnTest::SplitMix(seed) % file.size()));
        } else {
            const int flips = 1 + int(pick % 6);
            for (int i = 0; i < flips; ++i) {
                const size_t at = QnTest::SplitMix(seed) % file.size();
                file[at] = pick % 5 == 0 ? 0xFF : uint8_t(file[at] ^ (1 + QnTest::SplitMix(seed) % 255));
            }
        }
        const uint8_t *data = fence.Put(file);
        const int mask = ReadMaskMemory(data, int(file.size()));
        if (mask != -1) {
            int w = 0, h = 0;
            ASSERT_EQ(QueryMaskSize(&w, &h, mask), 0) << round;
            ASSERT_GT(w, 0);
            ASSERT_GT(h, 0);
            ++accepted;
            FreeMask(mask);
        }
        // Counts from -1 to 5, grids of 0-3 and tiles of 0-4, so many layouts are refused. Any
        // that is accepted must give masks of exactly tw x th.
        const int count = int(QnTest::SplitMix(seed) % 7) - 1, columns = int(QnTest::SplitMix(seed) % 4),
                  rows = int(QnTest::SplitMix(seed) % 4), tw = int(QnTest::SplitMix(seed) % 5),
                  th = int(QnTest::SplitMix(seed) % 5);
        // Eight entries cover the largest count of 5.
        int handles[8] = {};
        if (ReadMaskMemoryTiles(data, int(file.size()), count, columns, rows, tw, th, handles) == 0) {
            ++tiled;
            for (int i = 0; i < count; ++i) {
                int w = 0, h = 0;
                ASSERT_EQ(QueryMaskSize(&w, &h, handles[i]), 0) << round;
                ASSERT_EQ(w, tw);
                ASSERT_EQ(h, th);
            }
            FreeAllMasks();
        }
        ASSERT_EQ(MaskCount(), 0) << round;
    }
    // Each reader must accept some damaged files, and the allocation count must come back to the
    // baseline.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(tiled, 0);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// ---- What a person sees -----------------------------------------------------------------------------

// Last in the program: output written after the screenshot program has run
// does not always reach the test log.
TEST_F(MaskHandles, ScreenshotShowsDrawingThroughATiledPngMask)
{
    // A 16 x 16 PNG whose blue byte is 0xFF on a diagonal band and 0 elsewhere.
    const auto band = [](int x, int y) { return (x + y) % 16 < 6; };
    // The mask byte is 0xFF on the band and 0 elsewhere.
    const Bytes png = MakePngOf(16, 16, PNG_COLOR_TYPE_RGB, [&](int x, int y) {
        return Rgb{0x80, 0x10, uint8_t(band(x, y) ? 0xFF : 0)};
    });
    const int pattern = ReadMaskMemory(png.data(), int(png.size()));
    ASSERT_NE(pattern, -1);
    // A blank 60 x 40 mask, all zeros.
    const int hole = NewBlankMask(60, 40);
    const uint32_t old = PackScreenColor(0, 0, 255), ink = PackScreenColor(255, 255, 0);
    // The whole screen starts blue; the fill below is yellow.
    FillMemImgRect(&GraphicsState.screenImage, nullptr, old);
    ASSERT_EQ(OpenMaskScreen(), 0);
    // Tiling from (-5, -5) puts pattern cell ((x + 5) % 16, (y + 5) % 16) at screen pixel (x, y).
    ASSERT_EQ(TileMaskOnScreen(-5, -5, SCREEN_W, SCREEN_H, pattern), 0);
    // ANDing with zeros clears the mask over (200, 150)-(260, 190).
    ASSERT_EQ(PutMaskOnScreen(200, 150, hole, MASK_COMBINE_AND), 0);
    // The fill lands where the mask byte is 0 and not where it is 0xFF. So (0, 0), at cell (5, 5)
    // with 10 % 16 not below 6, turns yellow, while (11, 0), at cell (0, 5), stays blue.
    EXPECT_EQ(FillRectangle(0, 0, SCREEN_W, SCREEN_H, ink), 0);
    // The mask screen is closed before the presented screen is checked.
    EXPECT_EQ(CloseMaskScreen(), 0);
    FreeAllMasks();
    QnTest::ExpectPresentedScreen(SCREEN_W, SCREEN_H, [&](int x, int y) -> uint32_t {
        const bool inHole = x >= 200 && x < 260 && y >= 150 && y < 190;
        // Yellow inside the cleared hole and off the band; the old blue on the band.
        return inHole || !band((x + 5) % 16, (y + 5) % 16) ? 0xFFFF00 : 0x0000FF;
    });
}

} // namespace
