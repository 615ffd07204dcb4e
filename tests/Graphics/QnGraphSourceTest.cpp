// Graphs made from pictures in memory with the software renderer inside a
// started library: raw 24-bit rows (row copies and refused sizes), base-image
// rectangles, image files in memory (against the same file loaded from disk,
// alpha files, the restore copy, damaged files), divided and refilled graphs
// from DIBs and base images, the direct transfers of DIB sections and images
// into existing graphs, and the program's own resources (QnGraphSourceTest.rc).

#include "QnTestProcess.h"
#include "QnGraphPixels.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// 32-bit graphs; every test leaves no graph and no loading behind.
class GraphSourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saves the global colour depth so that TearDown can restore it for later tests. Depth 32
        // makes each pixel read a 32-bit value with alpha in the top byte, which is what the alpha
        // checks shift out.
        savedBits_ = GraphicsState.createColorBits;
        SetNewGraphColorDepth(32);
    }
    void TearDown() override
    {
        // Asynchronous loading is switched off before the release because a test that turns it on
        // may stop at a failed ASSERT before turning it off. The count check afterwards shows that
        // the test left no graph behind.
        SetAsyncLoadEnabled(0);
        ReleaseAllGraphs(0);
        EXPECT_EQ(GetGraphCount(), 0);
        GraphicsState.createColorBits = savedBits_;
    }
    // Holds the colour depth that was in force before the test, and is written back at the end.
    int savedBits_ = 0;
};


// A colour that differs at every position of a picture up to 256 wide.
uint32_t Pattern(int x, int y, int salt = 0)
{
    // Each channel is masked to 8 bits: red is x*7+salt, green is y*13 and blue is x xor y. For
    // example, Pattern(3, 1) gives red 21, green 13 and blue 2, which is 0x150D02.
    return uint32_t((x * 7 + salt) & 0xFF) << 16 | uint32_t((y * 13) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
}

// A top-down 24-bit DIB of the pattern: its header and padded rows.
struct Dib {
    BITMAPINFO info = {};
    std::vector<uint8_t> bits;
    Dib(int width, int height, int salt = 0)
    {
        BITMAPINFOHEADER &h = info.bmiHeader;
        h.biSize = sizeof h;
        h.biWidth = width;
        // A negative height makes the DIB top-down, so row 0 of bits is the top row of the
        // picture, as the Pattern coordinates assume.
        h.biHeight = -height;
        h.biPlanes = 1;
        h.biBitCount = 24;
        // DIB rows are padded to a multiple of 4 bytes. A width of 3 gives 9 bytes of pixels
        // rounded up to 12, and a width of 63 gives 189 rounded up to 192.
        const int pitch = (width * 3 + 3) / 4 * 4;
        bits.assign(size_t(pitch) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = Pattern(x, y, salt);
                uint8_t *p = &bits[size_t(y) * pitch + size_t(x) * 3];
                // A 24-bit DIB stores blue first, then green, then red, so the low byte of the
                // pattern colour goes first.
                p[0] = uint8_t(c);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
            }
    }
};

// An A8R8G8B8 image of the pattern, alpha 255 (or X8R8G8B8).
struct ArgbImage {
    BASEIMAGE image = {};
    ArgbImage(int width, int height, int salt = 0, bool alpha = true)
    {
        // The format depends on alpha, but every pixel is written with alpha 255 either way.
        if (alpha) CreateArgb8BaseImage(width, height, &image);
        else CreateXrgb8BaseImage(width, height, &image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = Pattern(x, y, salt);
                SetBaseImagePixelRgba(&image, x, y, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
            }
    }
    // Copying is deleted so that the pixels are freed by exactly one object.
    ~ArgbImage() { FreeBaseImagePixels(&image); }
    ArgbImage(const ArgbImage &) = delete;
    ArgbImage &operator=(const ArgbImage &) = delete;
};

// Builds the expected pixels of a rectangle at (x0, y0) row by row, top row first, in the same
// order as the GraphPixels lists it is compared with.
std::vector<uint32_t> PatternPixels(int x0, int y0, int width, int height, int salt = 0)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(Pattern(x0 + x, y0 + y, salt));
    return pixels;
}

// Writes the image as a PNG file in the folder and returns the file's bytes. A failed save only
// records a test failure, so callers check the result for emptiness.
std::string FileImage(const BASEIMAGE &image, const QnTest::TemporaryFolder &folder, const wchar_t *name)
{
    const std::wstring path = folder.file(name);
    EXPECT_EQ(SaveBaseImageAsPng(path.c_str(), const_cast<BASEIMAGE *>(&image), 6), 0);
    return QnTest::ReadFileBytes(path);
}

GRAPHSOURCE *SourceOf(int graph)
{
    // Gives null for a handle with no record, so that tests can assert on a missing restore source
    // as well as on a present one.
    GRAPHDATA *record = LookupGraph(graph, 1);
    return record != nullptr ? record->source : nullptr;
}

// ---- Raw 24-bit rows --------------------------------------------------------------------------------------

TEST_F(GraphSourceTest, RgbBitsCopyRowsOnlyWhenTheirPitchIsNotTheDibs)
{
    // 3 x 2: 9 bytes of pixels per row, 12 in the DIB.
    std::vector<uint8_t> packed(18), padded(24, 0xEE);
    // Both buffers get the same bytes, 0x10*y + i + 1. The padded buffer keeps 0xEE in the last 3
    // bytes of each 12-byte row, and those must never show up in a pixel.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) packed[size_t(y) * 9 + i] = padded[size_t(y) * 12 + i] = uint8_t(0x10 * y + i + 1);
    // The first pixel's bytes 01 02 03 are read as blue, green, red, which gives 0x030201. The
    // second row starts at 0x11, which gives 0x131211.
    const std::vector<uint32_t> expected = {0x030201, 0x060504, 0x090807, 0x131211, 0x161514, 0x191817};
    QnTest::LogCapture log;
    // Watches allocations of 24 bytes, which is two rows at the 12-byte DIB pitch. A log line from
    // the graph memory code then shows that a row copy was made.
    SetAllocationWatchSize(24);
    // With pitch 0 the rows are read as packed 9-byte rows, as the expected pixels show, and that
    // differs from the DIB pitch of 12.
    const int graph = MakeGraphFromRgbBits(3, 2, 0, packed.data());
    EXPECT_TRUE(log.contains(L"QnGraphMemory.cpp")) << "the rows are copied into a 12-byte-pitch block";
    log.clear();
    const int direct = MakeGraphFromRgbBits(3, 2, 12, padded.data());
    EXPECT_FALSE(log.contains(L"QnGraphMemory.cpp")) << "rows of the DIB's pitch are used as they are";
    SetAllocationWatchSize(0);
    ASSERT_NE(graph, -1);
    ASSERT_NE(direct, -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), expected);
    EXPECT_EQ(QnTest::GraphPixels(direct), expected);

    // A handle refills it and returns 0; one of another size is refused.
    std::vector<uint8_t> other(packed.rbegin(), packed.rend());
    // The reversed buffer starts with 0x19 0x18 0x17, so the top-left pixel becomes 0x171819.
    // Passing the handle last refills that graph and returns 0 instead of a new handle.
    EXPECT_EQ(MakeGraphFromRgbBits(3, 2, 9, other.data(), nullptr, graph), 0);
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) & 0xFFFFFF, 0x171819u);
    const int small = CreateBlankGraph(2, 2);
    // The 2 x 2 graph cannot take a 3 x 2 picture.
    EXPECT_EQ(MakeGraphFromRgbBits(3, 2, 0, packed.data(), nullptr, small), -1);
    EXPECT_EQ(RefillGraphFromRgbBits(3, 2, 0, packed.data(), -1), -1);
}

TEST_F(GraphSourceTest, RgbBitsRefuseSizesAndPitchesThatCannotBeRows)
{
    // The buffer is static, so it starts zeroed. Every case must be refused before these 64 bytes
    // are read.
    static uint8_t bits[64];
    struct Case {
        int width, height, pitch;
    } cases[] = {
        {0, 2, 0},               {3, 0, 0},           {-3, 2, 0},       {3, 2, -12},
        {3, 2, 8},               {0x2AAAAAAB, 1, 0}, {30000, 30000, 0}, {1, 2, INT_MAX / 2 + 1},
    };
    // The counts taken before the loop prove that the refusals leave neither a graph nor an
    // allocated block behind.
    const int graphs = GetGraphCount(), blocks = GetAllocationCount();
    for (const Case &c : cases) {
        EXPECT_EQ(MakeGraphFromRgbBits(c.width, c.height, c.pitch, bits), -1) << c.width << " x " << c.height;
        int handles[1] = {};
        // The divided form must refuse the same sizes.
        EXPECT_EQ(MakeDividedGraphsFromRgbBits(c.width, c.height, c.pitch, bits, 1, 1, 1, 1, 1, handles), -1);
    }
    EXPECT_EQ(MakeGraphFromRgbBits(3, 2, 0, nullptr), -1);
    EXPECT_EQ(GetGraphCount(), graphs);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

TEST_F(GraphSourceTest, RgbBitsAlphaRowsGiveTheAlpha)
{
    std::vector<uint8_t> color(18, 0x80), alpha(18, 0);
    // Alpha rows use the same 3-bytes-per-pixel layout, so bytes 6 to 8 are the third pixel. The
    // alpha the graph shows is 0xFF there and 0 elsewhere.
    for (int i = 6; i < 9; ++i) alpha[size_t(i)] = 0xFF;   // the third pixel of the top row
    const int graph = MakeGraphFromRgbBits(3, 2, 0, color.data(), alpha.data());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(QnTest::GraphPixel(graph, 2, 0) >> 24, 0xFFu);
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) >> 24, 0u);
    EXPECT_EQ(QnTest::GraphPixel(graph, 2, 1) >> 24, 0u);
}

// ---- Base images and their rectangles ------------------------------------------------------------------------

TEST_F(GraphSourceTest, BaseImageRectMustLieInsideTheImage)
{
    const ArgbImage source(8, 6);
    // A rectangle at x 5, width 3 ends exactly at the image's right edge of 8, and y 2 with height
    // 4 ends at the bottom edge of 6, so the largest rectangle that fits at that corner is
    // accepted.
    const int graph = MakeGraphFromBaseImageRect(&source.image, 5, 2, 3, 4);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(5, 2, 3, 4));

    struct Case {
        int x, y, width, height;
    } bad[] = {{6, 2, 3, 4}, {5, 3, 3, 4}, {-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 0, 2}, {0, 0, 2, 0},
               {0, 0, 9, 1}, {INT_MAX, 0, 2, 2}, {1, 1, INT_MAX, 1}};
    const int graphs = GetGraphCount();
    for (const Case &c : bad) {
        EXPECT_EQ(MakeGraphFromBaseImageRect(&source.image, c.x, c.y, c.width, c.height), -1) << c.x << "," << c.y;
        EXPECT_EQ(RefillGraphFromBaseImageRect(&source.image, c.x, c.y, c.width, c.height, graph), -1);
    }
    EXPECT_EQ(MakeGraphFromBaseImageRect(nullptr, 0, 0, 1, 1), -1);
    EXPECT_EQ(GetGraphCount(), graphs);

    // The refill takes a rectangle of the graph's size and keeps the handle.
    EXPECT_EQ(RefillGraphFromBaseImageRect(&source.image, 0, 0, 3, 4, graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 3, 4));
    EXPECT_EQ(RefillGraphFromBaseImageRect(&source.image, 0, 0, 4, 4, graph), -1);
}

TEST_F(GraphSourceTest, BaseImageGraphsKeepCopiesOfTheirImages)
{
    const ArgbImage source(4, 3);
    const int graph = MakeGraphFromBaseImage(&source.image);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 3));
    const GRAPHSOURCE *kept = SourceOf(graph);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->colorImage, nullptr);
    // The kept image has its own pixel memory but byte-equal content: pitch times 3 rows, which is
    // the whole 4 x 3 image.
    EXPECT_NE(kept->colorImage->pixels, source.image.pixels);
    EXPECT_EQ(std::memcmp(kept->colorImage->pixels, source.image.pixels, size_t(source.image.pitch) * 3), 0);

    // With these options the graph's pixel 0 of a row holds the source's column 3, so each row
    // comes out reversed.
    const int mirrored = MakeGraphFromBaseImageOpt(&source.image, 1, 1);
    ASSERT_NE(mirrored, -1);
    EXPECT_EQ(QnTest::GraphPixel(mirrored, 0, 1) & 0xFFFFFF, Pattern(3, 1));
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 1) & 0xFFFFFF, Pattern(0, 1)) << "the caller's image is left as it was";
    EXPECT_EQ(MakeGraphFromBaseImage(nullptr), -1);
}

// ---- Image files in memory ----------------------------------------------------------------------------------------

TEST_F(GraphSourceTest, FileImageGraphEqualsTheFileLoadedFromDisk)
{
    QnTest::TemporaryFolder folder;
    const ArgbImage picture(5, 4);
    const std::string png = FileImage(picture.image, folder, L"picture.png");
    ASSERT_FALSE(png.empty());
    const int fromDisk = LoadImageAsGraphW(folder.file(L"picture.png").c_str());
    // The file bytes go into a heap buffer so that the kept copy can be compared against the
    // buffer's own address and the buffer can be freed while the graph lives on.
    void *buffer = std::malloc(png.size());
    std::memcpy(buffer, png.data(), png.size());
    const int fromMemory = MakeGraphFromFileImage(buffer, int(png.size()));
    ASSERT_NE(fromDisk, -1);
    ASSERT_NE(fromMemory, -1);
    EXPECT_EQ(QnTest::GraphPixels(fromMemory), QnTest::GraphPixels(fromDisk));
    EXPECT_EQ(QnTest::GraphPixels(fromMemory), PatternPixels(0, 0, 5, 4));

    // The restore source is a copy of the file image, not the caller's buffer.
    const GRAPHSOURCE *kept = SourceOf(fromMemory);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->fileImage, buffer);
    ASSERT_EQ(kept->fileImageSize, int(png.size()));
    EXPECT_EQ(std::memcmp(kept->fileImage, png.data(), png.size()), 0);
    std::free(buffer);

    // Refilled from another picture of the same size: same handle, new pixels.
    const ArgbImage other(5, 4, 3);
    const std::string otherPng = FileImage(other.image, folder, L"other.png");
    // A PNG of another picture of the same 5 x 4 size refills the same handle. The 6 x 4 PNG below
    // is refused because its size differs.
    EXPECT_EQ(RefillGraphFromFileImage(otherPng.data(), int(otherPng.size()), fromMemory), 0);
    EXPECT_EQ(QnTest::GraphPixels(fromMemory), PatternPixels(0, 0, 5, 4, 3));
    const ArgbImage wide(6, 4);
    const std::string widePng = FileImage(wide.image, folder, L"wide.png");
    EXPECT_EQ(RefillGraphFromFileImage(widePng.data(), int(widePng.size()), fromMemory), -1);
}

TEST_F(GraphSourceTest, AlphaFileImageGivesTheAlpha)
{
    QnTest::TemporaryFolder folder;
    // Neither picture has alpha. The mask's grey level at a pixel becomes the graph's alpha there,
    // while the colour still comes from the picture.
    const ArgbImage picture(2, 2, 0, false);
    ArgbImage mask(2, 2, 0, false);
    // All three channels are set equal, so the alpha checks do not depend on which channel of the
    // mask is read.
    SetBaseImagePixelRgba(&mask.image, 0, 0, 0x40, 0x40, 0x40, 255);
    SetBaseImagePixelRgba(&mask.image, 1, 1, 0xC0, 0xC0, 0xC0, 255);
    const std::string png = FileImage(picture.image, folder, L"p.png");
    const std::string alphaPng = FileImage(mask.image, folder, L"p_a.png");
    const int graph = MakeGraphFromFileImage(png.data(), int(png.size()), alphaPng.data(), int(alphaPng.size()));
    ASSERT_NE(graph, -1);
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) >> 24, 0x40u);
    EXPECT_EQ(QnTest::GraphPixel(graph, 1, 1) >> 24, 0xC0u);
    EXPECT_EQ(QnTest::GraphPixel(graph, 1, 1) & 0xFFFFFF, Pattern(1, 1));
    const GRAPHSOURCE *kept = SourceOf(graph);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->alphaFileImageSize, int(alphaPng.size()));
    // The alpha file is kept as a separate copy, apart from the caller's string.
    EXPECT_NE(kept->alphaFileImage, static_cast<const void *>(alphaPng.data()));
}

TEST_F(GraphSourceTest, FileImageNoReaderTakesIsRefusedWithTheLoadError)
{
    QnTest::TemporaryFolder folder;
    const ArgbImage picture(16, 16);
    const std::string png = FileImage(picture.image, folder, L"p.png");
    std::string random(300, '\0');
    // Fills the bytes with a fixed formula, so every run feeds the same data.
    for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
    // The inputs are data that is not an image, a PNG cut to its first half, and a PNG cut to 20
    // bytes. No reader can load any of them.
    const std::string inputs[] = {random, png.substr(0, png.size() / 2), png.substr(0, 20)};
    const int graphs = GetGraphCount();
    for (const std::string &input : inputs) {
        // A fresh capture for each input proves that every refusal writes its own load error.
        QnTest::LogCapture log;
        EXPECT_EQ(MakeGraphFromFileImage(input.data(), int(input.size())), -1);
        EXPECT_TRUE(log.contains(L"Image File Load Error : ")) << input.size();
        int handles[2] = {};
        // Division from memory uses the same readers, so it must fail on the same inputs.
        EXPECT_EQ(CreateDividedGraphsFromMemory(input.data(), int(input.size()), 2, 2, 1, 8, 8, handles), -1);
    }
    EXPECT_EQ(MakeGraphFromFileImage(nullptr, 10), -1);
    // A size of 0 is refused even though the pointer is valid.
    EXPECT_EQ(MakeGraphFromFileImage(png.data(), 0), -1);
    EXPECT_EQ(GetGraphCount(), graphs);
}

TEST_F(GraphSourceTest, AsynchronousFileImageLoadsEndWithThePicture)
{
    QnTest::TemporaryFolder folder;
    const ArgbImage picture(5, 4);
    const std::string png = FileImage(picture.image, folder, L"p.png");
    // With loading enabled, both calls return handles at once while the picture is still being
    // loaded.
    SetAsyncLoadEnabled(1);
    const int graph = MakeGraphFromFileImage(png.data(), int(png.size()));
    int cells[2] = {};
    ASSERT_EQ(CreateDividedGraphsFromMemory(png.data(), int(png.size()), 2, 2, 1, 2, 4, cells), 0);
    SetAsyncLoadEnabled(0);
    ASSERT_NE(graph, -1);
    // Each round services work queued for the main thread, then waits 1 ms, until no load is
    // pending.
    QnTest::PollUntil([] { return GetPendingAsyncLoadCount() == 0; }, [] {
        ServiceMainThreadRequests();
        Sleep(1);
    });
    EXPECT_EQ(IsHandleLoading(graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 5, 4));
    // Cells are 2 wide, so cell 1 covers columns 2 and 3 of the picture.
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), PatternPixels(2, 0, 2, 4));
}

// ---- DIBs: divided graphs and refills --------------------------------------------------------------------------

TEST_F(GraphSourceTest, DividedDibGivesCellsOfItsHalves)
{
    const Dib dib(64, 32);
    int cells[2] = {};
    // As the results show, the arguments are the cell count, cells across, cells down, cell width
    // and cell height. Here they split 64 x 32 into two 32 x 32 halves.
    ASSERT_EQ(MakeDividedGraphsFromDib(&dib.info, dib.bits.data(), 2, 2, 1, 32, 32, cells), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[0]), PatternPixels(0, 0, 32, 32));
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), PatternPixels(32, 0, 32, 32));
    // The first cell keeps a converted copy; the other shares it.
    ASSERT_NE(SourceOf(cells[0]), nullptr);
    EXPECT_NE(SourceOf(cells[0])->colorImage, nullptr);
    EXPECT_EQ(SourceOf(cells[1]), SourceOf(cells[0]));

    int floats[2] = {};
    // The float form keeps the fractional width 32.5, while the integer size query truncates it to
    // 32.
    ASSERT_EQ(MakeDividedGraphsFromDibF(&dib.info, dib.bits.data(), 2, 2, 1, 32.5f, 32.0f, floats), 0);
    int width = 0;
    float widthF = 0;
    QueryGraphSize(floats[0], &width, nullptr);
    QueryGraphSizeF(floats[0], &widthF, nullptr);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(widthF, 32.5f);

    // Refilled from another DIB of the same size.
    const Dib other(64, 32, 5);
    ASSERT_EQ(RefillDividedGraphsFromDib(&other.info, other.bits.data(), 2, 2, 1, 32, 32, cells), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), PatternPixels(32, 0, 32, 32, 5));
    const Dib narrow(63, 32);
    // A 63-wide DIB cannot fill two 32-wide cells, so the refill is refused.
    EXPECT_EQ(RefillDividedGraphsFromDib(&narrow.info, narrow.bits.data(), 2, 2, 1, 32, 32, cells), -1);

    int none[3] = {};
    const int graphs = GetGraphCount();
    // Three cells cannot come from a 2 x 1 grid. This case, and the zero width and null pointers
    // after it, must all be refused without creating a graph.
    EXPECT_EQ(MakeDividedGraphsFromDib(&dib.info, dib.bits.data(), 3, 2, 1, 32, 32, none), -1) << "more cells than the grid";
    EXPECT_EQ(MakeDividedGraphsFromDib(&dib.info, dib.bits.data(), 2, 2, 1, 0, 32, none), -1);
    EXPECT_EQ(MakeDividedGraphsFromDib(&dib.info, nullptr, 2, 2, 1, 32, 32, none), -1);
    EXPECT_EQ(MakeDividedGraphsFromDib(&dib.info, dib.bits.data(), 2, 2, 1, 32, 32, nullptr), -1);
    EXPECT_EQ(GetGraphCount(), graphs);
}

TEST_F(GraphSourceTest, DividedBaseImageFormsShareOneSource)
{
    const ArgbImage source(6, 4);
    int cells[4] = {};
    // Four cells in a 2 x 2 grid of 3 x 2 cells cover the 6 x 4 image. Cell 3 is the bottom-right
    // one at (3, 2).
    ASSERT_EQ(MakeDividedGraphsFromBaseImageSimple(&source.image, 4, 2, 2, 3, 2, cells), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[3]), PatternPixels(3, 2, 3, 2));
    EXPECT_EQ(SourceOf(cells[3]), SourceOf(cells[0]));
    ASSERT_NE(SourceOf(cells[0]), nullptr);
    EXPECT_NE(SourceOf(cells[0])->colorImage->pixels, source.image.pixels);

    const ArgbImage other(6, 4, 9);
    ASSERT_EQ(RefillDividedGraphsFromBaseImageOpt(&other.image, 4, 2, 2, 3, 2, cells, 1, 0), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[3]), PatternPixels(3, 2, 3, 2, 9));
    const ArgbImage narrow(5, 4);
    // An image 5 wide is narrower than two 3-wide cells, so the refill is refused.
    EXPECT_EQ(RefillDividedGraphsFromBaseImageOpt(&narrow.image, 4, 2, 2, 3, 2, cells, 1, 0), -1);
    int floats[2] = {};
    ASSERT_EQ(MakeDividedGraphsFromBaseImageOptF(&source.image, 2, 2, 1, 2.5f, 4.0f, floats, 1, 0), 0);
    float widthF = 0;
    QueryGraphSizeF(floats[1], &widthF, nullptr);
    EXPECT_EQ(widthF, 2.5f);
}

TEST_F(GraphSourceTest, RefillKeepsTheHandleAndRefusesALoadingGraph)
{
    const Dib first(4, 4), second(4, 4, 11), larger(5, 4);
    const int graph = MakeGraphFromDib(&first.info, first.bits.data());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 4));
    ASSERT_EQ(RefillGraphFromDib(&second.info, second.bits.data(), graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 4, 11));
    // The 5 x 4 DIB is refused and the graph keeps the pixels of the second DIB, as the next check
    // shows.
    EXPECT_EQ(RefillGraphFromDib(&larger.info, larger.bits.data(), graph), -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 4, 11));

    // The test holds the graph in a load of its own.
    ASSERT_EQ(BeginHandleAsyncLoad(graph, -1), 0);
    EXPECT_EQ(RefillGraphFromDib(&first.info, first.bits.data(), graph), -1);
    int cells[1] = {graph};
    EXPECT_EQ(RefillDividedGraphsFromDib(&first.info, first.bits.data(), 1, 1, 1, 4, 4, cells), -1);
    EndHandleAsyncLoad(graph);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 4, 11));

    const int released = MakeGraphFromDib(&first.info, first.bits.data());
    // Releasing the handle turns it stale, so a refill through it is refused.
    ReleaseGraph(released);
    EXPECT_EQ(RefillGraphFromDib(&first.info, first.bits.data(), released), -1) << "a stale handle";
    EXPECT_EQ(RefillGraphFromDib(&first.info, first.bits.data(), 12345), -1);
}

// ---- Direct transfers --------------------------------------------------------------------------------------------

// A top-down 24-bit DIB section of the pattern.
struct DibSection {
    Dib dib;
    HBITMAP bitmap = nullptr;
    DibSection(int width, int height, int salt = 0) : dib(width, height, salt)
    {
        void *bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &dib.info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The section's own memory gets the same padded rows. If creation fails, bitmap stays
        // null, which the tests assert against.
        if (bitmap != nullptr) std::memcpy(bits, dib.bits.data(), dib.bits.size());
    }
    ~DibSection() { DeleteObject(bitmap); }
    DibSection(const DibSection &) = delete;
    DibSection &operator=(const DibSection &) = delete;
};

TEST_F(GraphSourceTest, BitmapTransfersReadDibSections)
{
    const DibSection section(4, 3, 2);
    ASSERT_NE(section.bitmap, nullptr);
    const int graph = CreateBlankGraph(4, 3);
    ASSERT_NE(graph, -1);
    // The DIB section's bits are read straight into the existing 4 x 3 graph. A restore source of
    // the section's width is kept as well.
    ASSERT_EQ(BltBitmapToGraph(&section.dib.info, section.bitmap, nullptr, 0, 0, graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 3, 2));
    const GRAPHSOURCE *kept = SourceOf(graph);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->colorImage, nullptr);
    EXPECT_EQ(kept->colorImage->width, 4);

    // At a position: the rest stays, and so does the restore source.
    const ArgbImage patch(2, 2, 40);
    const RECT whole = {0, 0, 2, 2};
    // The whole 2 x 2 patch is drawn with its corner at (1, 1), so it covers (1, 1) to (2, 2).
    // Pixels outside it, and the kept source, stay unchanged.
    ASSERT_EQ(BltBitmapOrBaseImageToGraphAt(nullptr, nullptr, nullptr, 0, &patch.image, nullptr, &whole, 1, 1, graph), 0);
    EXPECT_EQ(QnTest::GraphPixel(graph, 1, 1) & 0xFFFFFF, Pattern(0, 0, 40));
    EXPECT_EQ(QnTest::GraphPixel(graph, 2, 2) & 0xFFFFFF, Pattern(1, 1, 40));
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) & 0xFFFFFF, Pattern(0, 0, 2));
    EXPECT_EQ(QnTest::GraphPixel(graph, 3, 2) & 0xFFFFFF, Pattern(3, 2, 2));
    EXPECT_EQ(SourceOf(graph), kept);

    // The image form replaces the source with a copy of the image.
    const ArgbImage full(4, 3, 7);
    // Drawing the full image at (0, 0) replaces every pixel. The new source takes the image's
    // colour format.
    ASSERT_EQ(BltBitmapOrBaseImageToGraph(nullptr, nullptr, nullptr, 0, &full.image, nullptr, 0, 0, graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 3, 7));
    ASSERT_NE(SourceOf(graph), nullptr);
    EXPECT_EQ(SourceOf(graph)->colorImage->format.colorBits, full.image.format.colorBits);
}

TEST_F(GraphSourceTest, BitmapTransfersRefuseWhatHasNoReadableBits)
{
    const DibSection section(4, 3);
    const int graph = CreateBlankGraph(4, 3);
    // The graph is painted 0x010203 first, so the final read shows that none of the refused
    // transfers wrote a pixel.
    PaintGraphColor(graph, 1, 2, 3, 255);
    // A bitmap the device owns has no bits of its own; a handle GDI does not
    // know is refused; a header wider or taller than the bitmap would read past it.
    HBITMAP device = CreateBitmap(4, 3, 1, 32, nullptr);
    const HBITMAP unknown = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(0x7777));
    // These headers describe 4 x 9 and 9 x 3 pictures, which are larger than the 4 x 3 section
    // they are paired with.
    Dib taller(4, 9);
    Dib wider(9, 3);
    EXPECT_EQ(BltBitmapToGraph(&section.dib.info, device, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapToGraph(&section.dib.info, unknown, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapToGraph(&taller.info, section.bitmap, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapToGraph(&wider.info, section.bitmap, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapToGraph(&section.dib.info, section.bitmap, device, 0, 0, graph), -1) << "unreadable alpha";
    EXPECT_EQ(BltBitmapToGraph(nullptr, section.bitmap, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapOrBaseImageToGraph(nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, graph), -1);
    int cells[2] = {graph, graph};
    EXPECT_EQ(BltBitmapToDivGraph(&section.dib.info, device, nullptr, 2, 2, 1, 2, 3, cells, 0), -1);
    DeleteObject(device);
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) & 0xFFFFFF, 0x010203u);
    // Every transfer was refused, so the blank graph still has no restore source.
    EXPECT_EQ(SourceOf(graph), nullptr);
    EXPECT_EQ(BltBitmapToGraph(&section.dib.info, section.bitmap, nullptr, 0, 0, -1), -1);

    // Before graphics start every direct transfer is refused.
    GraphicsState.started = 0;
    const RECT rect = {0, 0, 4, 3};
    const ArgbImage image(4, 3);
    EXPECT_EQ(BltBitmapToGraph(&section.dib.info, section.bitmap, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BltBitmapOrBaseImageToGraphAt(nullptr, nullptr, nullptr, 0, &image.image, nullptr, &rect, 0, 0, graph),
              -1);
    EXPECT_EQ(BltBitmapOrBaseImageToDivGraph(nullptr, nullptr, nullptr, 0, &image.image, nullptr, 1, 1, 1, 4, 3,
                                             cells, 0),
              -1);
    GraphicsState.started = 1;
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 0) & 0xFFFFFF, 0x010203u);
}

TEST_F(GraphSourceTest, DivTransferFillsCellsAndSharesTheFirstSource)
{
    const ArgbImage sheet(6, 2);
    int cells[3] = {};
    // The three 2 x 2 cells are made first from the sheet, then filled in place by the transfer.
    // Cell k then shows columns 2k and 2k+1 of the section.
    ASSERT_EQ(MakeDividedGraphsFromBaseImageSimple(&sheet.image, 3, 3, 1, 2, 2, cells), 0);
    const DibSection section(6, 2, 21);
    ASSERT_EQ(BltBitmapToDivGraph(&section.dib.info, section.bitmap, nullptr, 3, 3, 1, 2, 2, cells, 0), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(QnTest::GraphPixels(cells[k]), PatternPixels(2 * k, 0, 2, 2, 21)) << k;
    ASSERT_NE(SourceOf(cells[0]), nullptr);
    EXPECT_EQ(SourceOf(cells[2]), SourceOf(cells[0]));

    const ArgbImage other(6, 2, 33);
    // The float form with an image refills the same cells. Cell 2 now shows columns 4 and 5 of the
    // new image.
    ASSERT_EQ(BltBitmapOrBaseImageToDivGraphF(nullptr, nullptr, nullptr, 0, &other.image, nullptr, 3, 3, 1, 2.0f, 2.0f,
                                              cells, 0),
              0);
    EXPECT_EQ(QnTest::GraphPixels(cells[2]), PatternPixels(4, 0, 2, 2, 33));
}

// ---- Resources -----------------------------------------------------------------------------------------------------

const std::vector<uint32_t> ResourcePicture = {0x102030, 0x405060, 0x708090, 0xA0B0C0};

TEST_F(GraphSourceTest, ResourcesLoadByIdNameAndBitmap)
{
    // Type 10 is the standard RCDATA resource type. Name lookup treats "picture" and L"PICTURE" as
    // the same resource.
    const int byId = LoadGraphFromResource(MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(10));
    const int byName = LoadGraphFromResource("picture", MAKEINTRESOURCEA(10));
    const int byWideName = LoadGraphFromResourceW(L"PICTURE", MAKEINTRESOURCEW(10));
    const int bitmap = LoadGraphFromBitmapResource(102);
    for (const int graph : {byId, byName, byWideName, bitmap}) {
        ASSERT_NE(graph, -1);
        EXPECT_EQ(QnTest::GraphPixels(graph), ResourcePicture);
    }
    int cells[2] = {};
    // One cell across and two down, each 2 x 1, so cell 1 is the bottom row.
    ASSERT_EQ(LoadDividedGraphsFromResource(MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(10), 2, 1, 2, 2, 1, cells), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), std::vector<uint32_t>({0x708090, 0xA0B0C0}));
    // Two cells across and one down, each 1 x 2, so cell 1 is the right column.
    ASSERT_EQ(LoadDividedGraphsFromBitmapResourceF(102, 2, 2, 1, 1.0f, 2.0f, cells), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), std::vector<uint32_t>({0x405060, 0xA0B0C0}));

    const int graphs = GetGraphCount();
    EXPECT_EQ(LoadGraphFromResource(MAKEINTRESOURCEA(999), MAKEINTRESOURCEA(10)), -1);
    EXPECT_EQ(LoadGraphFromResourceW(L"MISSING", MAKEINTRESOURCEW(10)), -1);
    EXPECT_EQ(LoadGraphFromBitmapResource(999), -1);
    // Id 101 exists only as RCDATA, so the bitmap loader finds nothing under that id and refuses
    // it.
    EXPECT_EQ(LoadGraphFromBitmapResource(101), -1) << "an RCDATA id is no bitmap";
    EXPECT_EQ(LoadDividedGraphsFromResourceFW(L"MISSING", MAKEINTRESOURCEW(10), 2, 1, 2, 2.0f, 1.0f, cells), -1);
    EXPECT_EQ(LoadDividedGraphsFromBitmapResource(999, 2, 2, 1, 1, 2, cells), -1);
    // None of the failed resource loads leave a graph behind.
    EXPECT_EQ(GetGraphCount(), graphs);
}

TEST_F(GraphSourceTest, BitmapResourceLoadsAtOnceWithAsynchronousLoadingOn)
{
    // The resource copies die with the call: the graph is complete on return.
    SetAsyncLoadEnabled(1);
    const int graph = LoadGraphFromBitmapResource(102);
    // Bytes 01 02 03 are blue, green, red, so the single pixel reads back as 0x030201 even though
    // loading is enabled.
    const int raw = MakeGraphFromRgbBits(1, 1, 0, "\x01\x02\x03");
    SetAsyncLoadEnabled(0);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(IsHandleLoading(graph), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), ResourcePicture);
    EXPECT_EQ(QnTest::GraphPixels(raw), std::vector<uint32_t>({0x030201}));
}

} // namespace
