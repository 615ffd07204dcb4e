// Graphs with the software renderer inside a started library (real window):
// blank and drawable graphs, the set-up from base images (key to alpha,
// top-left key, palettes, DXT data, cube refusal), filling, releasing with
// the deletion notice, keep and engine flags, asynchronous creation, loads
// from files the tests write (alpha files, mirroring, missing and foreign
// files, asynchronous loads), divided and derived graphs, the engine's white
// texture and pattern graphs, and damaged files through every load form.

#include "QnTestProcess.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Graph handles are tested against a started library with the software renderer, which is
// registered here as a global gtest environment so it is up before any test runs. Before each test
// the GraphTest fixture saves the graphics state and forces 32-bit new graphs. After each test it
// switches asynchronous loading off, drains pending loads, releases all graphs and expects none
// left, then copies the creation settings back and resets the colour key. Helpers build base
// images, write them as PNG files, move raw bytes, and read software pixels as 0xAARRGGBB so
// results compare directly with the ARGB constants. Tests drive the public calls, then look at
// internals through LookupLoadedGraph, GetGraphMemImg and GraphicsState.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// Each test starts from the default settings with 32-bit graphs, and leaves
// no graph behind.
class GraphTest : public testing::Test {
protected:
    // Copies the state before any setting changes, so TearDown can put the listed creation fields
    // back to their pre-test values.
    void SetUp() override
    {
        saved_ = GraphicsState;
        SetNewGraphColorDepth(32);
        before_ = GetGraphCount();
    }
    // The order matters. Turning asynchronous loading off and draining pending loads first means
    // no load finishes after the release. ReleaseAllGraphs(0) spares graphs with the keep flag, so
    // a test that leaves a kept graph behind fails the zero-count check.
    void TearDown() override
    {
        SetAsyncLoadEnabled(0);
        WaitForLoads();
        ReleaseAllGraphs(0);
        EXPECT_EQ(GetGraphCount(), 0);
        // Only these creation fields are copied back. Settings not listed here, such as the clear
        // colour or the restore-data switch, are put back by the tests that change them.
        GraphicsStateRecord &g = GraphicsState;
        g.createColorBits = saved_.createColorBits;
        g.createAlpha = saved_.createAlpha;
        g.createNoAlphaFile = saved_.createNoAlphaFile;
        g.keyToAlpha = saved_.keyToAlpha;
        g.topLeftKey = saved_.topLeftKey;
        g.noTransparentTransfer = saved_.noTransparentTransfer;
        g.createNoPalette = saved_.createNoPalette;
        // The key is reset to black rather than restored from the saved record, so every test ends
        // with a black key whatever it set.
        SetTransparentColorKey(0, 0, 0);
    }
    // Waits until no asynchronous load is pending. Each round services main-thread requests and
    // sleeps 1 ms, so loads that need work done on this thread can still make progress.
    static void WaitForLoads()
    {
        QnTest::PollUntil([] { return GetPendingAsyncLoadCount() == 0; }, [] {
            ServiceMainThreadRequests();
            Sleep(1);
        });
    }
    // The whole state record as it stood before the test.
    GraphicsStateRecord saved_;
    int before_ = 0;
};

// Polls until the handle's load has ended; its loading state afterwards.
int WaitUntilLoaded(int handle)
{
    // Stops on any state other than 1 (still loading). A load that ended well reads 0; a failed
    // one reads -1 because its handle is deleted.
    QnTest::PollUntil([handle] { return IsHandleLoading(handle) != 1; }, [] {
        ServiceMainThreadRequests();
        Sleep(1);
    });
    return IsHandleLoading(handle);
}

// A pixel of a software graph as 0xAARRGGBB.
uint32_t Pixel(int graph, int x, int y)
{
    // 0xDEADBEEF marks a handle with no software image, so any comparison against the colour
    // constants fails visibly.
    const MEMIMG *image = GetGraphMemImg(graph);
    if (image == nullptr) return 0xDEADBEEFu;
    int r = 0, g = 0, b = 0, a = 255;
    UnpackFormatColor(image->store->colorFormat, GetMemImgPixel(image, x, y), &r, &g, &b, &a);
    // Formats with no alpha bits report opaque. Pure red in an X8R8G8B8 or 16-bit graph therefore
    // reads 0xFFFF0000, equal to Red.
    if (image->store->colorFormat->alphaWidth == 0) a = 255;
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// An A8R8G8B8 image with the given pixels, row after row.
BASEIMAGE MakeImage(int width, int height, const std::vector<uint32_t> &argb, bool alpha = true)
{
    // With alpha true the image is A8R8G8B8; with false it is X8R8G8B8, and the alpha byte of each
    // value is then written into a format with no alpha.
    BASEIMAGE image = {};
    if (alpha) CreateArgb8BaseImage(width, height, &image);
    else CreateXrgb8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are taken row by row at index y * width + x, so {Red, Magenta, Blue} at width
            // 3 puts Magenta at (1,0). The vector must hold width * height entries.
            const uint32_t c = argb[static_cast<size_t>(y) * width + x];
            // The value is split as red c>>16, green c>>8, blue c, alpha c>>24. For example,
            // 0x80FF0000 gives r 255, g 0, b 0, a 128.
            SetBaseImagePixelRgba(&image, x, y, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), int(c >> 24));
        }
    return image;
}

// Saves the pixels as a PNG under the given name in the folder, frees the base image, and returns
// the full path that later loads use.
std::wstring WritePng(const QnTest::TemporaryFolder &folder, const wchar_t *name, int width, int height,
                      const std::vector<uint32_t> &argb, bool alpha = true)
{
    BASEIMAGE image = MakeImage(width, height, argb, alpha);
    const std::wstring path = folder.file(name);
    EXPECT_EQ(SaveBaseImageAsPng(path.c_str(), &image, 6), 0);
    FreeBaseImagePixels(&image);
    return path;
}

// Returns the whole file, or an empty string if it cannot be opened. With no high-word pointer,
// GetFileSize gives only the low 32 bits of the size.
std::string ReadBytes(const std::wstring &path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS truncates any earlier contents, so each round of damage fully replaces the file.
// ASSERT_NE returns only from this helper.
void WriteBytes(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Converts a path for the char-path load calls; the result is bounded by the 1024-byte buffer.
std::string Narrow(const std::wstring &text)
{
    char buffer[1024];
    return PathToNarrow(text.c_str(), buffer, sizeof buffer);
}

// Matches by substring, so a message with a prefix or trailing text around the expected part still
// counts.
bool Logged(const QnTest::LogCapture &log, const std::wstring &text)
{
    for (const std::wstring &entry : log.entries())
        if (entry.find(text) != std::wstring::npos) return true;
    return false;
}

// Opaque ARGB colours. Magenta serves as a colour key; the others are distinct pixel values.
constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, Green = 0xFF00FF00u, Magenta = 0xFFFF00FFu;

} // namespace

// ---- Creating --------------------------------------------------------------------------------------

TEST_F(GraphTest, BlankGraphsTakeTheAlphaSettingAndRefuseBadSizes)
{
    // Each pass pairs alpha with the opposite third argument, so the expected format follows the
    // alpha setting rather than that argument.
    for (const int alpha : {0, 1}) {
        SetNewGraphAlpha(alpha);
        const int graph = CreateBlankGraph(100, 50, 1 - alpha);
        ASSERT_NE(graph, -1);
        int width = 0, height = 0;
        EXPECT_EQ(QueryGraphSize(graph, &width, &height), 0);
        EXPECT_EQ(width, 100);
        EXPECT_EQ(height, 50);
        const MEMIMG *image = GetGraphMemImg(graph);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->store->alphaFlag, alpha);
        // At depth 32, alpha alone decides between the two 32-bit software formats.
        EXPECT_EQ(LookupLoadedGraph(graph)->image->formatIndex, alpha ? SOFT_FORMAT_32_ALPHA : SOFT_FORMAT_32);
    }
    SetNewGraphAlpha(0);
    // At depth 16 with alpha off, a blank graph gets the 16-bit software format.
    SetNewGraphColorDepth(16);
    const int small = CreateBlankGraph(4, 4);
    EXPECT_EQ(LookupLoadedGraph(small)->image->formatIndex, SOFT_FORMAT_16);
    const int count = GetGraphCount();
    // Zero and negative sizes fail, as do sizes whose byte count overflows 32 bits: 100000 x
    // 100000 x 4 is 4e10. The count check then shows that no failed call left a handle behind.
    for (const auto &size : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -7}, {100000, 100000}, {0x7FFFFFFF, 2}})
        EXPECT_EQ(CreateBlankGraph(size.first, size.second), -1) << size.first << "x" << size.second;
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(GraphTest, ScreenGraphsBecomeDrawTargets)
{
    // A screen graph with alpha is refused in software.
    EXPECT_EQ(CreateScreenGraph(64, 32, 1), -1);
    const int target = CreateScreenGraph(64, 32, 0);
    ASSERT_NE(target, -1);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    int width = 0, height = 0;
    ASSERT_EQ(QueryDrawTargetSize(&width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // The three points cover two opposite corners and the middle, all expected to hold the clear
    // colour packed for this format.
    SetScreenClearColor(10, 200, 30);
    EXPECT_EQ(ClearTargetScreen(nullptr), 0);
    const MEMIMG *image = GetGraphMemImg(target);
    for (const auto &[x, y] : {std::pair{0, 0}, {63, 31}, {20, 10}})
        EXPECT_EQ(GetMemImgPixel(image, x, y), PackClearColor(image)) << x << "," << y;
    // Deleting the draw target makes the front screen the target again.
    EXPECT_EQ(ReleaseGraph(target, 0), 0);
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);

    // A graph with alpha cannot be drawn into in software: nothing changes.
    SetNewGraphColorDepth(16);
    // With alpha on, this graph has alpha, which cannot be a software draw target.
    SetNewGraphAlpha(1);
    const int alpha = CreateBlankGraph(16, 16);
    ASSERT_NE(alpha, -1);
    EXPECT_EQ(SelectDrawTarget(alpha), -1);
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
    // Black again, because TearDown does not restore the clear colour.
    SetScreenClearColor(0, 0, 0);
}

TEST_F(GraphTest, KeyToAlphaColoursTheEdges)
{
    SetTransparentColorKey(255, 0, 255);
    SetNewGraphKeyToAlpha(1);
    SetNewGraphAlpha(1);
    // The middle pixel equals the magenta key. With key-to-alpha on, it becomes transparent and
    // takes the colour of a neighbour.
    BASEIMAGE image = MakeImage(3, 1, {Red, Magenta, Blue});
    const int graph = NewGraphFromBaseImage(&image, nullptr);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(Pixel(graph, 0, 0), Red);
    EXPECT_EQ(Pixel(graph, 1, 0), 0x000000FFu);   // blue, written last, with alpha 0
    EXPECT_EQ(Pixel(graph, 2, 0), Blue);
    // The caller's image is unchanged.
    EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 0), Magenta);
    FreeBaseImagePixels(&image);

    // The top-left key: green taken from the image becomes the key.
    SetNewGraphKeyToAlpha(0);
    // With the top-left key on, the pixel at (0,0) decides the key instead of the magenta key set
    // above.
    SetNewGraphTopLeftKey(1);
    BASEIMAGE keyed = MakeImage(2, 1, {Green, Red});
    const int topLeft = NewGraphFromBaseImage(&keyed, nullptr);
    ASSERT_NE(topLeft, -1);
    const MEMIMGSTORE *store = GetGraphMemImg(topLeft)->store;
    // The store holds green packed for its own format, while the image record keeps it as 0xRRGGBB
    // without alpha.
    EXPECT_EQ(store->transparentColor, PackFormatColor(store->colorFormat, 0, 255, 0, 255));
    EXPECT_EQ(LookupLoadedGraph(topLeft)->image->colorKey, 0x00FF00u);
    FreeBaseImagePixels(&keyed);
}

TEST_F(GraphTest, PaletteImagesKeepTheirPaletteUnlessAnAlphaImageCame)
{
    // Blue is the key so the test can later compare against blue's palette index.
    SetTransparentColorKey(0, 0, 255);
    BASEIMAGE image = {};
    ASSERT_EQ(CreateRgb332PaletteBaseImage(4, 2, &image, 0), 0);
    // Blue sits at index 3 of the 3-3-2 palette.
    for (int i = 0; i < 256; ++i) {
        // The alpha byte is masked off so only the RGB part is compared.
        const uint32_t entry = image.format.palette[i] & 0xFFFFFFu;
        if (entry == 0x0000FFu) {
            SetBaseImagePixelIndex(&image, 0, 0, i);
            break;
        }
    }
    const int graph = NewGraphFromBaseImage(&image, nullptr);
    ASSERT_NE(graph, -1);
    const MEMIMGSTORE *store = GetGraphMemImg(graph)->store;
    EXPECT_EQ(store->paletteFlag, 1);
    // In a palette store the transparent colour is a palette index, here the index at which blue
    // was found.
    EXPECT_EQ(static_cast<int>(store->transparentColor), GetBaseImagePixelIndex(&image, 0, 0));

    // A same-size alpha image turns the result into a non-palette graph with alpha.
    BASEIMAGE alpha = MakeImage(4, 2, std::vector<uint32_t>(8, 0xFF808080u));
    const int withAlpha = NewGraphFromBaseImage(&image, &alpha);
    ASSERT_NE(withAlpha, -1);
    EXPECT_EQ(GetGraphMemImg(withAlpha)->store->paletteFlag, 0);
    EXPECT_EQ(GetGraphMemImg(withAlpha)->store->alphaFlag, 1);
    // An alpha image of another size is refused.
    BASEIMAGE wrong = MakeImage(3, 2, std::vector<uint32_t>(6, 0xFF808080u));
    EXPECT_EQ(NewGraphFromBaseImage(&image, &wrong), -1);
    FreeBaseImagePixels(&image);
    FreeBaseImagePixels(&alpha);
    FreeBaseImagePixels(&wrong);
}

TEST_F(GraphTest, CompressedImagesAreDecodedAndCubesRefused)
{
    // DXT1 30 x 30: 8 x 8 blocks of solid red (colour 0 = 0xF800, all indices 0).
    BASEIMAGE dxt = {};
    dxt.format = *GetColorFormatByIndex(12);
    dxt.width = dxt.height = 30;
    // A 30-pixel side rounds up to 8 blocks of 4, giving 8 x 8 blocks of 8 bytes, 512 bytes in
    // all.
    std::vector<uint8_t> blocks(8 * 8 * 8, 0);
    // The first two bytes of each block are colour 0, low byte first, so 0x00 and 0xF8 make
    // 0xF800. The other six bytes stay zero, so every index picks colour 0.
    for (size_t i = 0; i < blocks.size(); i += 8) {
        blocks[i] = 0x00;
        blocks[i + 1] = 0xF8;
    }
    dxt.pixels = blocks.data();
    const int graph = NewGraphFromBaseImage(&dxt, nullptr);
    ASSERT_NE(graph, -1);
    int width = 0, height = 0;
    QueryGraphSize(graph, &width, &height);
    EXPECT_EQ(width, 30);
    // Only RGB is compared. Pixel (29,29) lies in the last block, of which only two columns and
    // two rows are used.
    EXPECT_EQ(Pixel(graph, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(graph, 29, 29) & 0xFFFFFF, 0xFF0000u);

    BASEIMAGE cube = MakeImage(4, 4, std::vector<uint32_t>(16, Red));
    // Six faces make a cube, which is refused; the count check shows that nothing was registered.
    cube.faceCount = 6;
    const int count = GetGraphCount();
    EXPECT_EQ(NewGraphFromBaseImage(&cube, nullptr), -1);
    EXPECT_EQ(GetGraphCount(), count);
    // Set back to the face count the image had when it was made, before its pixels are freed.
    cube.faceCount = 0;
    FreeBaseImagePixels(&cube);
}

TEST_F(GraphTest, PaintFillsTheWholeGraphWhateverTheDrawState)
{
    const int graph = CreateBlankGraph(8, 6);
    // The derived rectangle covers x 2 to 5 and y 2 to 4 of the base; the paint below must stay
    // inside it.
    const int derived = DeriveGraphFromRect(2, 2, 4, 3, graph);
    ASSERT_NE(derived, -1);
    ASSERT_EQ(PaintGraphColor(graph, 0, 0, 0, 255), 0);
    // The software renderer's clip and blend as a blended, clipped draw left them.
    const RECT tiny = {0, 0, 1, 1};
    SetMemImgDrawArea(&tiny);
    SetMemImgDrawBlendMode(BLEND_ALPHA, 64);
    // The channel values are clamped: 300 becomes 255 and -20 becomes 0, giving 0xFF6400. Alpha
    // reads 0xFF because this graph has none, and the tiny clip and the blend mode do not shrink
    // or tint the fill.
    EXPECT_EQ(PaintGraphColor(derived, 300, 100, -20, 7), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 5;
            EXPECT_EQ(Pixel(graph, x, y), inside ? 0xFFFF6400u : 0xFF000000u) << x << "," << y;
        }
    SetMemImgDrawBlendMode(BLEND_NONE, 255);
    ResetDrawClipRect();
    // An invalid handle is refused.
    EXPECT_EQ(PaintGraphColor(-1, 0, 0, 0, 0), -1);
}

TEST_F(GraphTest, CopiesBetweenGraphsAndFromTheScreen)
{
    BASEIMAGE image = MakeImage(2, 2, {Red, Green, Blue, Magenta});
    const int source = NewGraphFromBaseImage(&image, nullptr);
    const int dest = CreateBlankGraph(4, 4);
    PaintGraphColor(dest, 0, 0, 0, 0);
    // The 2 x 2 source goes to (1,1), so its (0,0) red lands at (1,1) and its (1,1) magenta at
    // (2,2), while (0,0) stays black.
    EXPECT_EQ(BltGraphToGraph(source, 0, 0, 2, 2, 1, 1, dest), 0);
    EXPECT_EQ(Pixel(dest, 1, 1), Red);
    EXPECT_EQ(Pixel(dest, 2, 2), Magenta);
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF000000u);
    // Rectangles outside either side are refused.
    EXPECT_EQ(BltGraphToGraph(source, 0, 0, 3, 2, 0, 0, dest), -1);
    EXPECT_EQ(BltGraphToGraph(source, 1, 0, 1, 2, 0, 0, dest), -1);
    EXPECT_EQ(BltGraphToGraph(source, 0, 0, 2, 2, 3, 0, dest), -1);
    EXPECT_EQ(BltGraphToGraph(-1, 0, 0, 2, 2, 0, 0, dest), -1);
    // From the screen: the cleared front screen.
    SetScreenClearColor(0, 0, 255);
    ClearTargetScreen(nullptr);
    EXPECT_EQ(BltScreenToGraph(SCREEN_FRONT, 0, 0, 0, 0, 4, 4, 0, 0, dest), 0);
    // Blue of the 16-bit screen widened to 32 bits.
    EXPECT_EQ(Pixel(dest, 3, 3) & 0xFFFFFF00u, 0xFF000000u);
    // Widened 5-bit blue is at least 0xF8. How the low bits are filled is not fixed here, so only
    // the lower bound is checked.
    EXPECT_GE(Pixel(dest, 3, 3) & 0xFFu, 0xF8u);
    // Puts the clear colour back and clears the screen for later tests.
    SetScreenClearColor(0, 0, 0);
    ClearTargetScreen(nullptr);
    FreeBaseImagePixels(&image);
}

// ---- Releasing -----------------------------------------------------------------------------------------

TEST_F(GraphTest, ReleasingTellsTheNoticeAndSparesKeptGraphs)
{
    // Starts non-zero so that the attach call's reset to 0 is visible.
    int32_t notice = 5;
    const int graph = CreateBlankGraph(4, 4);
    EXPECT_EQ(AttachGraphLostFlag(graph, &notice), 0);
    EXPECT_EQ(notice, 0);
    EXPECT_EQ(ReleaseGraph(graph, 0), 0);
    EXPECT_EQ(notice, 1);
    // Stale, invalid and wrong-type handles.
    EXPECT_EQ(ReleaseGraph(graph, 0), -1);
    EXPECT_EQ(PaintGraphColor(graph, 0, 0, 0, 0), -1);
    EXPECT_EQ(QueryGraphSize(graph, nullptr, nullptr), -1);
    EXPECT_EQ(ReleaseGraph(0, 0), -1);
    // The same index, with its type bits swapped for the sound type, so only the type check can
    // refuse it.
    const int wrongType = static_cast<int>((static_cast<uint32_t>(graph) & ~HANDLE_TYPE_BITS) |
                                           static_cast<uint32_t>(HANDLE_TYPE_SOUND) << HANDLE_TYPE_SHIFT);
    EXPECT_EQ(ReleaseGraph(wrongType, 0), -1);
    EXPECT_EQ(AttachGraphLostFlag(graph, &notice), -1);

    GRAPHCREATEPARAM param;
    InitGraphCreateParams(&param);
    // The keep flag is set through the parameter block here, not through the global switch.
    param.keep = 1;
    const int kept = CreateGraphFromParams(&param, 4, 4, 0, 0, 0, 0, 0);
    const int plain = CreateBlankGraph(4, 4);
    const int system = CreateBlankGraph(4, 4);
    EXPECT_EQ(SetGraphSystemFlag(system, 1), 0);
    // ReleaseSystemGraphs removes only the graph marked as a system graph.
    EXPECT_EQ(ReleaseSystemGraphs(), 0);
    EXPECT_NE(LookupLoadedGraph(plain), nullptr);
    EXPECT_EQ(LookupLoadedGraph(system), nullptr);
    // This takes the plain graph but spares the kept one, which leaves a count of 1.
    ReleaseAllGraphs(0);
    EXPECT_EQ(LookupLoadedGraph(plain), nullptr);
    EXPECT_NE(LookupLoadedGraph(kept), nullptr);
    EXPECT_EQ(GetGraphCount(), 1);
    // The kept graph must be released by hand, or TearDown's zero-count check fails.
    EXPECT_EQ(ReleaseGraph(kept, 0), 0);
}

TEST_F(GraphTest, DeletingTheBlendGraphClearsIt)
{
    const int blend = CreateBlankGraph(8, 8);
    // Registering the graph as the blend graph stores both its handle and its software image in
    // GraphicsState.
    ASSERT_EQ(SetBlendGraphParams(blend, 0, 128), 0);
    EXPECT_EQ(GraphicsState.blendGraph, blend);
    EXPECT_NE(GraphicsState.softBlendGraphImage, nullptr);
    // Releasing it clears both, so no image pointer to the freed graph remains in the state.
    ReleaseGraph(blend, 0);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    EXPECT_EQ(GraphicsState.softBlendGraphImage, nullptr);
}

TEST_F(GraphTest, AsynchronousCreationLoadsUntilItsWorkerEnds)
{
    GRAPHCREATEPARAM param;
    InitGraphCreateParams(&param);
    std::vector<int> graphs;
    // Twenty 64 x 64 creations at once, so some are likely still loading when first checked.
    for (int i = 0; i < 20; ++i) graphs.push_back(CreateGraphFromParams(&param, 64, 64, 0, 0, 0, 1, 0));
    for (const int graph : graphs) {
        ASSERT_NE(graph, -1);
        const int loading = IsHandleLoading(graph);
        // Expected 0 or 1. A -1 would mean the handle was already deleted.
        ASSERT_GE(loading, 0);
        // While loading every operation refuses it; the size query does not.
        // The worker may finish between the two calls: a paint that went
        // through must find the load over.
        if (loading == 1) {
            const int painted = PaintGraphColor(graph, 0, 0, 0, 0);
            if (painted == 0)
                EXPECT_EQ(IsHandleLoading(graph), 0);
            else
                EXPECT_EQ(painted, -1);
        }
        int width = 0;
        EXPECT_EQ(QueryGraphSize(graph, &width, nullptr), 0);
    }
    for (const int graph : graphs) {
        // Every creation ends loaded, after which a paint succeeds and the size reads 64.
        EXPECT_EQ(WaitUntilLoaded(graph), 0);
        EXPECT_EQ(PaintGraphColor(graph, 1, 2, 3, 0), 0);
        int width = 0;
        QueryGraphSize(graph, &width, nullptr);
        EXPECT_EQ(width, 64);
    }
    // A failing set-up on the worker deletes its handle.
    const int bad = CreateGraphFromParams(&param, 100000, 100000, 0, 0, 0, 1, 0);
    // The call may refuse the size up front and return -1. Otherwise the worker's failure must end
    // with the handle deleted.
    if (bad != -1) {
        EXPECT_EQ(WaitUntilLoaded(bad), -1);
    }
}

// ---- Loading from files ------------------------------------------------------------------------------------

TEST_F(GraphTest, AlphaComesFromTheUnderscoreAFile)
{
    QnTest::TemporaryFolder folder;
    // An image with an alpha channel of its own and no "_a" file keeps it.
    const std::wstring own = WritePng(folder, L"own.png", 2, 1, {0x80FF0000u, 0x80FF0000u});
    const int ownGraph = LoadImageAsGraphW(own.c_str(), 0);
    ASSERT_NE(ownGraph, -1);
    EXPECT_EQ(Pixel(ownGraph, 0, 0), 0x80FF0000u);
    const std::wstring face = WritePng(folder, L"face.png", 2, 1, {Red, Red}, false);
    // face_a.png beside face.png supplies the alpha. Its grey levels 0x40 and 0xC0 become each
    // pixel's alpha, while the colour comes from face.png.
    WritePng(folder, L"face_a.png", 2, 1, {0xFF404040u, 0xFFC0C0C0u}, false);
    const int withFile = LoadImageAsGraphW(face.c_str(), 0);
    ASSERT_NE(withFile, -1);
    EXPECT_EQ(Pixel(withFile, 0, 0), 0x40FF0000u);
    EXPECT_EQ(Pixel(withFile, 1, 0), 0xC0FF0000u);
    // With the lookup off, the "_a" file is ignored and the pixels stay opaque red.
    SetNewGraphAlphaFileLookup(0);
    const int without = LoadImageAsGraphW(face.c_str(), 0);
    EXPECT_EQ(Pixel(without, 0, 0), Red);
    // Both flag values give the same graph; the source keeps the absolute path.
    const int other = LoadImageAsGraph(Narrow(face).c_str(), 1);
    EXPECT_EQ(Pixel(other, 1, 0), Pixel(without, 1, 0));
    const GRAPHSOURCE *source = LookupLoadedGraph(other)->source;
    ASSERT_NE(source, nullptr);
    // The stored path equals the full wide path that WritePng returned.
    EXPECT_EQ(std::wstring(source->path), face);
}

TEST_F(GraphTest, MirroredLoadsAndFailures)
{
    QnTest::TemporaryFolder folder;
    const std::wstring pair = WritePng(folder, L"pair.png", 2, 1, {Red, Blue});
    // The mirrored load reverses each row: red and blue swap places.
    const int mirrored = LoadMirroredGraphW(pair.c_str(), 0);
    EXPECT_EQ(Pixel(mirrored, 0, 0), Blue);
    EXPECT_EQ(Pixel(mirrored, 1, 0), Red);
    EXPECT_EQ(LookupLoadedGraph(mirrored)->source->mirror, 1);

    // Capture starts here, so only messages from the loads below are seen.
    QnTest::LogCapture log;
    const int count = GetGraphCount();
    const std::wstring missing = folder.file(L"missing.png");
    EXPECT_EQ(LoadImageAsGraphW(missing.c_str(), 0), -1);
    // The expected message for a missing file contains the full path.
    EXPECT_TRUE(Logged(log, L"画像ファイル " + missing + L" がありません"));
    const std::wstring text = folder.file(L"notes.txt");
    WriteBytes(text, "plain text, no picture\n");
    EXPECT_EQ(LoadImageAsGraphW(text.c_str(), 0), -1);
    EXPECT_TRUE(Logged(log, L"Image File Load Error : " + text + L" \n"));
    // No image reader takes it, so it was tried as a movie first.
    EXPECT_TRUE(Logged(log, L"ムービーファイルオープン処理時にエラーが発生しました"));
    // Half of a valid PNG must fail without leaving a graph, as the count check then confirms.
    std::string png = ReadBytes(pair);
    png.resize(png.size() / 2);
    const std::wstring corrupt = folder.file(L"corrupt.png");
    WriteBytes(corrupt, png);
    EXPECT_EQ(LoadImageAsGraphW(corrupt.c_str(), 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(GraphTest, AsynchronousLoads)
{
    QnTest::TemporaryFolder folder;
    const std::wstring picture = WritePng(folder, L"pic.png", 4, 4, std::vector<uint32_t>(16, Green));
    QnTest::LogCapture log;
    // From here, loads return handles at once and finish on the worker.
    SetAsyncLoadEnabled(1);
    const std::wstring missing = folder.file(L"gone.png");
    // A missing file still gets a handle. The failure shows later as the handle ending deleted,
    // with the same log message as a synchronous load.
    const int lost = LoadImageAsGraphW(missing.c_str(), 0);
    ASSERT_NE(lost, -1);
    EXPECT_EQ(WaitUntilLoaded(lost), -1);
    EXPECT_TRUE(Logged(log, L"画像ファイル " + missing + L" がありません"));

    std::vector<int> graphs;
    // Fifty loads of one file run together, and each must end loaded and green.
    for (int i = 0; i < 50; ++i) graphs.push_back(LoadImageAsGraphW(picture.c_str(), 0));
    for (const int graph : graphs) {
        ASSERT_NE(graph, -1);
        EXPECT_EQ(WaitUntilLoaded(graph), 0);
        EXPECT_EQ(Pixel(graph, 3, 3), Green);
    }

    // A divided load fills the array before returning; every cell loads
    // until the worker ends.
    int cells[4] = {};
    // Four cells, 2 across and 2 down, each 2 x 2 of the 4 x 4 picture, so (1,1) lies inside every
    // cell.
    ASSERT_EQ(LoadImageAsDividedGraphs(Narrow(picture).c_str(), 4, 2, 2, 2, 2, cells), 0);
    for (const int cell : cells) ASSERT_GE(IsHandleLoading(cell), 0);
    for (const int cell : cells) {
        EXPECT_EQ(WaitUntilLoaded(cell), 0);
        EXPECT_EQ(Pixel(cell, 1, 1), Green);
    }
    SetAsyncLoadEnabled(0);
}

// Graphs made while new graphs are kept survive a release of all graphs,
// also one that comes while their load still runs; the others go. Cleared
// again, a kept graph goes with the next release.
TEST_F(GraphTest, KeptGraphsSurviveReleasingAllEvenWhileLoading)
{
    QnTest::TemporaryFolder folder;
    const std::wstring picture = WritePng(folder, L"pic.png", 64, 64, std::vector<uint32_t>(64 * 64, Green));
    SetAsyncLoadEnabled(1);
    // The keep switch is on for the eight loads below only.
    SetNewGraphKeep(1);
    std::vector<int> kept;
    for (int i = 0; i < 8; ++i) kept.push_back(LoadImageAsGraphW(picture.c_str(), 0));
    SetNewGraphKeep(0);
    const int plain = LoadImageAsGraphW(picture.c_str(), 0);
    // The release runs while loads may still be in flight. Kept handles finish loading; the plain
    // one is deleted and reads -1.
    ReleaseAllGraphs(0);
    SetAsyncLoadEnabled(0);
    for (const int graph : kept) {
        ASSERT_NE(graph, -1);
        EXPECT_EQ(WaitUntilLoaded(graph), 0);
        EXPECT_EQ(Pixel(graph, 63, 63), Green);
    }
    EXPECT_EQ(WaitUntilLoaded(plain), -1) << "a graph made without the flag went";
    const int synchronous = LoadImageAsGraphW(picture.c_str(), 0);
    ASSERT_NE(synchronous, -1);
    // Keep is cleared on kept[0] and set on the synchronous graph. The next release then removes
    // kept[0] but spares kept[1] to kept[7] and the synchronous graph.
    EXPECT_EQ(SetGraphKeep(kept[0], 0), 0);
    EXPECT_EQ(SetGraphKeep(synchronous, 1), 0);
    // -5 is not a handle.
    EXPECT_EQ(SetGraphKeep(-5, 1), -1);
    ReleaseAllGraphs(0);
    EXPECT_EQ(IsGraphHandleValid(kept[0]), 0);
    EXPECT_EQ(IsGraphHandleValid(kept[1]), 1);
    EXPECT_EQ(IsGraphHandleValid(synchronous), 1);
    // The surviving graphs must be released by hand before TearDown checks for zero graphs.
    for (const int graph : kept) ReleaseGraph(graph);
    ReleaseGraph(synchronous);
}

TEST_F(GraphTest, BlendGraphLoadsAndCallerImagesComeBackUnchanged)
{
    QnTest::TemporaryFolder folder;
    // Two levels of red, 0x40 and 0xC0, with no alpha channel.
    const std::wstring ramp = WritePng(folder, L"ramp.png", 2, 1, {0xFF400000u, 0xFFC00000u}, false);
    // The blend-graph setting holds for the one load only.
    const int blend = LoadImageAsBlendGraphW(ramp.c_str());
    ASSERT_NE(blend, -1);
    // A blend-graph load gives an 8-bit single-channel image whose pixel (1,0) holds 0xC0, the red
    // level at that place.
    EXPECT_EQ(GetGraphMemImg(blend)->store->colorType, MEMIMG_SINGLE_CHANNEL_8);
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(blend), 1, 0), 0xC0u);
    // The setting reads 0 after the call, so later loads are ordinary graphs again.
    EXPECT_EQ(GetBlendGraphCreateSetting(), 0);

    // A load from the caller's image with the mirror flag mirrors the graph,
    // not the caller's image, and keeps a copy as the restore source.
    BASEIMAGE image = MakeImage(2, 1, {Red, Blue});
    GRAPHLOADPARAM block;
    // Every field starts at zero; only the head, the two handles, the colour image and mirror are
    // set.
    std::memset(&block, 0, sizeof block);
    InitGraphLoadParamHead(&block);
    block.graph = -1;
    block.baseGraph = -1;
    block.colorImage = &image;
    block.mirror = 1;
    const int graph = LoadGraphCore(&block, 0, 0);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(Pixel(graph, 0, 0), Blue);
    EXPECT_EQ(GetBaseImagePixelArgb(&image, 0, 0), Red);
    const GRAPHSOURCE *source = LookupLoadedGraph(graph)->source;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->colorImage, nullptr);
    // The source image has a pixel buffer of its own, so freeing the caller's image later leaves
    // the restore source intact.
    EXPECT_NE(source->colorImage->pixels, image.pixels);
    EXPECT_EQ(source->mirror, 1);
    // With the no-restore-data switch the graph keeps no source.
    SetNewGraphRestoreData(0);
    // Only the head and graph are set again; the colour image and mirror carry over from the load
    // above.
    InitGraphLoadParamHead(&block);
    block.graph = -1;
    const int bare = LoadGraphCore(&block, 0, 0);
    EXPECT_EQ(LookupLoadedGraph(bare)->source, nullptr);
    // Switched back because TearDown does not restore it.
    SetNewGraphRestoreData(1);
    FreeBaseImagePixels(&image);
}

// ---- Divided and derived ----------------------------------------------------------------------------------------

namespace {

// 100 x 40: cells of 20 x 20, each a colour of its own (cell k: red k * 20),
// the top-left cell red on its left half and blue on its right half.
std::vector<uint32_t> SheetPixels()
{
    std::vector<uint32_t> pixels(100 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            // Cells are counted row by row, five per row. For example, (45,25) is in cell 1 * 5 +
            // 2 = 7.
            const int cell = y / 20 * 5 + x / 20;
            // Red is cell * 20 and blue is 0x33, so cell 7 is 0xFF8C0033.
            uint32_t c = 0xFF000000u | static_cast<uint32_t>(cell * 20) << 16 | 0x33u;
            // Cell 0 is split at x = 10, which makes mirroring visible inside a single cell.
            if (cell == 0) c = x < 10 ? Red : Blue;
            pixels[static_cast<size_t>(y) * 100 + x] = c;
        }
    return pixels;
}

// Must match the colour SheetPixels gives every cell other than 0.
uint32_t CellColor(int cell) { return 0xFF000000u | static_cast<uint32_t>(cell * 20) << 16 | 0x33u; }

} // namespace

TEST_F(GraphTest, DividedLoadsCutCellsRowByRow)
{
    QnTest::TemporaryFolder folder;
    const std::string sheet = Narrow(WritePng(folder, L"sheet.png", 100, 40, SheetPixels()));
    for (const int count : {5, 7}) {
        int cells[10];
        // Filled with -7 so that entries the load does not write can be checked afterwards.
        std::fill(std::begin(cells), std::end(cells), -7);
        // A count of 5 fills the first row; 7 also takes the first two cells of the second row.
        ASSERT_EQ(LoadImageAsDividedGraphs(sheet.c_str(), count, 5, 2, 20, 20, cells), 0);
        // The base graph is gone; the cells share one image and one source.
        EXPECT_EQ(GetGraphCount(), count);
        const GRAPHDATA *first = LookupLoadedGraph(cells[0]);
        // The reference counts equal the number of cells; the removed base graph holds none.
        EXPECT_EQ(first->image->referenceCount, count);
        EXPECT_EQ(first->source->referenceCount, count);
        for (int k = 1; k < count; ++k) {
            const GRAPHDATA *cell = LookupLoadedGraph(cells[k]);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->source, first->source);
            EXPECT_EQ(cell->width, 20);
            EXPECT_EQ(Pixel(cells[k], 5, 5), CellColor(k)) << k;
            // Cell k starts at (k % 5 * 20, k / 5 * 20), so cell 6 starts at (20,20).
            EXPECT_EQ(cell->sourceX, k % 5 * 20);
            EXPECT_EQ(cell->sourceY, k / 5 * 20);
        }
        // The entry just past the last cell must still hold -7.
        EXPECT_EQ(cells[count == 5 ? 5 : 7], -7);
        // Deleting through any cell removes every cell of the load.
        EXPECT_EQ(DeleteGraphsSharingImage(cells[count - 1]), 0);
        EXPECT_EQ(GetGraphCount(), 0);
    }

    // Mirrored: cell 0 is the top-left cell turned left-right.
    int mirrored[5];
    ASSERT_EQ(LoadMirroredDividedGraphs(sheet.c_str(), 5, 5, 2, 20, 20, mirrored), 0);
    EXPECT_EQ(Pixel(mirrored[0], 0, 0), Blue);
    EXPECT_EQ(Pixel(mirrored[0], 19, 0), Red);
    EXPECT_EQ(Pixel(mirrored[1], 5, 5), CellColor(1));

    // Float cells.
    int floats[2];
    // Two cells of width 20.5 in one row. The second starts at 20.5, and its integer x is 20.
    ASSERT_EQ(LoadImageAsDividedGraphsF(sheet.c_str(), 2, 2, 1, 20.5f, 20.0f, floats), 0);
    const GRAPHDATA *second = LookupLoadedGraph(floats[1]);
    EXPECT_FLOAT_EQ(second->xF, 20.5f);
    EXPECT_FLOAT_EQ(second->widthF, 20.5f);
    EXPECT_EQ(second->x, 20);

    // Divisions that would leave handles without an image make none.
    const int count = GetGraphCount();
    int unused[12];
    struct Bad {
        int count, across, down, width, height;
    };
    for (const Bad b : {Bad{0, 5, 2, 20, 20}, {11, 5, 2, 20, 20}, {2, 0, 2, 20, 20}, {2, 5, -1, 20, 20},
                        {2, 5, 2, 0, 20}, {2, 5, 2, 20, -3}}) {
        EXPECT_EQ(LoadImageAsDividedGraphs(sheet.c_str(), b.count, b.across, b.down, b.width, b.height, unused), -1);
        EXPECT_EQ(GetGraphCount(), count);
    }
    // Cells starting outside the image fail the whole load.
    EXPECT_EQ(LoadImageAsDividedGraphs(sheet.c_str(), 6, 6, 1, 20, 20, unused), -1);
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(GraphTest, SplitsFromBaseImagesAndTheirRefill)
{
    BASEIMAGE image = MakeImage(100, 40, SheetPixels());
    int cells[3];
    ASSERT_EQ(SplitBaseImageIntoGraphs(&image, nullptr, 3, 5, 2, 0, 20, 20.0f, 20, 20.0f, cells, 0, 1), 0);
    // The mirror flag only reverses the columns: cell 0 is the rightmost cell.
    EXPECT_EQ(Pixel(cells[0], 5, 5), CellColor(4));
    // Graphs split from a base image keep no source.
    EXPECT_EQ(LookupLoadedGraph(cells[0])->source, nullptr);
    // Column 4 is overwritten so that the refill has a new colour to bring in.
    for (int y = 0; y < 40; ++y)
        for (int x = 80; x < 100; ++x) SetBaseImagePixelRgba(&image, x, y, 1, 2, 3, 255);
    // The same arguments write the new pixels into the existing cells, so cell 0 now reads opaque
    // 0x010203.
    ASSERT_EQ(RefillSplitGraphsFromBaseImage(&image, nullptr, 3, 5, 2, 0, 20, 20.0f, 20, 20.0f, cells, 0, 1), 0);
    EXPECT_EQ(Pixel(cells[0], 5, 5), 0xFF010203u);
    FreeBaseImagePixels(&image);
}

TEST_F(GraphTest, DerivedGraphsClampAndOutliveTheirSource)
{
    const int base = CreateBlankGraph(100, 100);
    PaintGraphColor(base, 0, 255, 0, 0);
    // The rectangle 90 to 109 crosses the right edge at 100, so the width is clamped to 10, while
    // the height of 20 fits.
    const int derived = DeriveGraphFromRect(90, 0, 20, 20, base);
    ASSERT_NE(derived, -1);
    int width = 0, height = 0;
    QueryGraphSize(derived, &width, &height);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 20);
    // A start at y 100 lies outside the 100-high base and is refused, as are a negative start and
    // an invalid base.
    EXPECT_EQ(DeriveGraphFromRect(95, 100, 5, 5, base), -1);
    EXPECT_EQ(DeriveGraphFromRect(-1, 0, 5, 5, base), -1);
    EXPECT_EQ(DeriveGraphFromRect(0, 0, 5, 5, -1), -1);
    // The derived graph keeps the shared image after its base is released, so it still reads green
    // and is the only graph left.
    ReleaseGraph(base, 0);
    EXPECT_EQ(Pixel(derived, 9, 19), Green);
    EXPECT_EQ(GetGraphCount(), 1);
}

// ---- The engine's textures ---------------------------------------------------------------------------------------

TEST_F(GraphTest, WhiteTextureIsCachedUntilDeleted)
{
    // The first call creates the texture; later calls return the same handle while it exists.
    const int white = GetWhiteTextureGraph();
    ASSERT_NE(white, -1);
    EXPECT_EQ(GetWhiteTextureGraph(), white);
    int width = 0, height = 0;
    QueryGraphSize(white, &width, &height);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 8);
    const MEMIMG *image = GetGraphMemImg(white);
    const uint32_t opaqueWhite = PackFormatColor(image->store->colorFormat, 255, 255, 255, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(GetMemImgPixel(image, x, y), opaqueWhite);
    EXPECT_EQ(LookupLoadedGraph(white)->engineCreated, 1);
    ReleaseGraph(white, 0);
    const int again = GetWhiteTextureGraph();
    EXPECT_NE(again, -1);
    // After the release, a new handle is made that differs from the old one.
    EXPECT_NE(again, white);
    // The white texture is among the graphs that ReleaseSystemGraphs removes.
    EXPECT_EQ(ReleaseSystemGraphs(), 0);
    EXPECT_EQ(LookupLoadedGraph(again), nullptr);
}

TEST_F(GraphTest, PatternGraphsHoldTheirShapes)
{
    // A getter that takes the premultiplied switch, the side length, and a predicate for the
    // pixels that are opaque.
    struct Pattern {
        int (*get)(int);
        int side;
        bool (*inside)(int x, int y);
    };
    const Pattern patterns[] = {
        {GetOutlinePatternGraph16, 16,
         [](int x, int y) { return x >= 2 && x <= 13 && y >= 2 && y <= 13 && (x == 2 || x == 13 || y == 2 || y == 13); }},
        {GetRingPatternGraph16, 16,
         [](int x, int y) { return x >= 2 && x <= 13 && y >= 2 && y <= 13 && !(x >= 6 && x <= 9 && y >= 6 && y <= 9); }},
        {GetLinePatternGraph8, 8, [](int x, int y) { return x == 2 && y >= 2 && y <= 5; }},
        {GetSquarePatternGraph8, 8, [](int x, int y) { return x >= 2 && x <= 5 && y >= 2 && y <= 5; }},
    };
    // Each getter is tried with both switch values and must return the same handle on a second
    // call.
    for (const Pattern &p : patterns) {
        for (const int premultiplied : {0, 1}) {
            const int graph = p.get(premultiplied);
            ASSERT_NE(graph, -1);
            EXPECT_EQ(p.get(premultiplied), graph);
            const MEMIMG *image = GetGraphMemImg(graph);
            ASSERT_EQ(image->width, p.side);
            const COLORFORMAT *format = image->store->colorFormat;
            for (int y = 0; y < p.side; ++y)
                for (int x = 0; x < p.side; ++x) {
                    const int v = p.inside(x, y) ? 255 : 0;
                    // Premultiplied gives every channel equal to v; otherwise the pixel is white
                    // with alpha v. Outside the shape the two differ only in colour.
                    const uint32_t expected = premultiplied ? PackFormatColor(format, v, v, v, v)
                                                            : PackFormatColor(format, 255, 255, 255, v);
                    ASSERT_EQ(GetMemImgPixel(image, x, y), expected) << p.side << " " << premultiplied << " " << x
                                                                     << "," << y;
                }
        }
    }
}

// ---- Damaged files -----------------------------------------------------------------------------------------------

TEST_F(GraphTest, DamagedFilesFailEveryLoadFormCleanly)
{
    QnTest::TemporaryFolder folder;
    // A valid 16 x 8 PNG built from the first 128 SheetPixels entries: all of the first sheet row
    // and part of the second.
    const std::string good = ReadBytes(WritePng(folder, L"good.png", 16, 8, SheetPixels()));
    // The long form runs behind QUARN_LONG_FUZZ.
    const char *envLong = std::getenv("QUARN_LONG_FUZZ");
    const int rounds = envLong != nullptr ? 2000 : 60;
    // A fixed seed makes each round's damage the same on every run.
    uint64_t seed = 0x6A09E667F3BCC908ull;
    const std::wstring damaged = folder.file(L"damaged.png");
    const std::string damagedNarrow = Narrow(damaged);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = good;
        const uint64_t pick = QnTest::SplitMix(seed);
        // About a third of the rounds truncate to a random length, which may be zero. The rest XOR
        // one to eight random bytes with a value from 1 to 255, so every flip changes its byte.
        if (pick % 3 == 0) {
            bytes.resize(static_cast<size_t>(QnTest::SplitMix(seed) % bytes.size()));
        } else {
            const int flips = 1 + static_cast<int>(pick % 8);
            for (int i = 0; i < flips; ++i)
                bytes[QnTest::SplitMix(seed) % bytes.size()] ^= static_cast<char>(1 + QnTest::SplitMix(seed) % 255);
        }
        WriteBytes(damaged, bytes);
        // Any load form may succeed or fail. A success must give a real graph; a failure must
        // leave nothing, which the end-of-round count checks.
        const int graph = LoadImageAsGraphW(damaged.c_str(), 0);
        if (graph != -1) {
            EXPECT_NE(GetGraphMemImg(graph), nullptr);
        }
        int cells[4] = {};
        if (LoadImageAsDividedGraphs(damagedNarrow.c_str(), 4, 2, 2, 8, 4, cells) == 0) {
            for (const int cell : cells) EXPECT_NE(LookupLoadedGraph(cell), nullptr);
        }
        // The same file goes through both asynchronous forms, whose handles may end deleted.
        SetAsyncLoadEnabled(1);
        const int later = LoadImageAsGraphW(damaged.c_str(), 0);
        int laterCells[4] = {};
        const int dividedLater = LoadImageAsDividedGraphs(damagedNarrow.c_str(), 4, 2, 2, 8, 4, laterCells);
        SetAsyncLoadEnabled(0);
        // Waits for both workers before the release, so no load finishes after the count check.
        if (later != -1) WaitUntilLoaded(later);
        if (dividedLater == 0)
            for (const int cell : laterCells) WaitUntilLoaded(cell);
        ReleaseAllGraphs(0);
        // ASSERT stops at the first round that leaks and reports its index.
        ASSERT_EQ(GetGraphCount(), 0) << round;
    }
}
