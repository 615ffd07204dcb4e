// Graphs put back and read out with the software renderer inside a started
// library: the restore run (handler, asynchronous setting, logs), the default
// reload from paths, kept file images and base-image copies (one read per
// file for divided cells, missing files, graphs without restore data, the
// alpha-file lookup as it was at load time), reloads of other files into
// graphs, the file-path and mip queries, the full-colour block, locks of
// graphs and of the screen, and the palettes of palette images.

#include "QnGraphPixels.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "File/QnFile.h"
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

// gtest takes ownership of the environment and runs its set-up before the first test of the
// program and its tear-down after the last; the constant is kept only so the registration runs at
// static initialisation.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

class GraphRestoreTest : public testing::Test {
protected:
    // Runs before each test body; the copy of GraphicsState taken here is what TearDown reads the
    // creation settings back from.
    void SetUp() override
    {
        saved_ = GraphicsState;
        // Tests start from 32-bit new graphs; PaletteEntriesChangeAndReset lowers the depth for
        // its own graph, and TearDown writes createColorBits back from saved_.
        SetNewGraphColorDepth(32);
    }
    // Runs even when an ASSERT ended the test body early, so settings left on by a failed test do
    // not leak into the next one.
    void TearDown() override
    {
        // Asynchronous loading goes off before the release, since
        // RestoreRunsTheHandlerWithAsynchronousLoadingOff turns it on and a failed assertion there
        // returns before its own switch-off.
        SetAsyncLoadEnabled(0);
        ReleaseAllGraphs(0);
        // Each test frees nothing itself, so this checks that releasing everything leaves no graph
        // behind for the next test to count or reload.
        EXPECT_EQ(GetGraphCount(), 0);
        GraphicsStateRecord &g = GraphicsState;
        // Only these five creation fields go back from the copy; any other field a test changes
        // stays changed.
        g.createColorBits = saved_.createColorBits;
        g.createAlpha = saved_.createAlpha;
        g.createNoAlphaFile = saved_.createNoAlphaFile;
        g.noRestoreData = saved_.noRestoreData;
        g.createNoPalette = saved_.createNoPalette;
        // A null handler puts back the default reload handler, as
        // RestoreRunsTheHandlerWithAsynchronousLoadingOff checks.
        SetGraphRestoreHandler(nullptr);
    }
    GraphicsStateRecord saved_;
    // WritePng writes each test's PNGs here under names unique within that test.
    QnTest::TemporaryFolder folder_;
};


// Red comes from x and the salt, green from y, blue is fixed at 0x40, and there is no alpha byte,
// so comparisons mask to 24 bits. Example: Pattern(3, 1, 8) = 0x23 red (27 + 8), 0x11 green,
// giving 0x231140. Different salts let a reload from the wrong file fail.
uint32_t Pattern(int x, int y, int salt) { return uint32_t((x * 9 + salt) & 0xFF) << 16 | uint32_t(y * 17 & 0xFF) << 8 | 0x40u; }

// Row-major pattern of the rectangle starting at (x0, y0), so one divided cell can be compared:
// cell 7 of a 5 x 2 grid of 4 x 4 cells starts at (7 % 5 * 4, 7 / 5 * 4) = (8, 4).
std::vector<uint32_t> PatternPixels(int x0, int y0, int width, int height, int salt)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(Pattern(x0 + x, y0 + y, salt));
    return pixels;
}

// Writes a PNG of the pattern (or of one gray level) and returns its path.
std::wstring WritePng(const QnTest::TemporaryFolder &folder, const wchar_t *name, int width, int height, int salt,
                      int gray = -1)
{
    BASEIMAGE image = {};
    CreateXrgb8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A gray level is copied into all three channels, so 0x40 gives 0x404040; alpha is
            // always written as 255.
            const uint32_t c = gray >= 0 ? uint32_t(gray) * 0x010101u : Pattern(x, y, salt);
            SetBaseImagePixelRgba(&image, x, y, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
        }
    const std::wstring path = folder.file(name);
    // EXPECT rather than ASSERT because gtest allows ASSERT only in functions returning void.
    EXPECT_EQ(SaveBaseImageAsPng(path.c_str(), &image, 6), 0);
    FreeBaseImagePixels(&image);
    return path;
}

// Overwrites every pixel of a software graph through its lock.
void Scribble(int graph)
{
    // Scribble reads the graph's size first, since the lock gives only pitch, pixels and format.
    int pitch = 0, width = 0, height = 0;
    void *pixels = nullptr;
    const COLORFORMAT *format = nullptr;
    QueryGraphSize(graph, &width, &height);
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), 0);
    // Rows are stepped by pitch, which may exceed width times bytes per pixel; every byte becomes
    // 0x5A, so an untouched pixel reads 0x5A5A5A in its low 24 bits.
    for (int y = 0; y < height; ++y)
        std::memset(static_cast<uint8_t *>(pixels) + size_t(y) * pitch, 0x5A, size_t(width) * format->bytesPerPixel);
    ASSERT_EQ(UnlockGraphImage(graph), 0);
}

// ---- The default reload ------------------------------------------------------------------------------------

TEST_F(GraphRestoreTest, ReloadPutsBackWhatEachSourceHeld)
{
    const std::wstring path = WritePng(folder_, L"file.png", 6, 4, 1);
    const int fromFile = LoadImageAsGraphW(path.c_str());
    // An image file in memory whose buffer is gone by the restore.
    std::string bytes = QnTest::ReadFileBytes(WritePng(folder_, L"memory.png", 5, 3, 2));
    // The file's bytes are copied into a heap buffer that is zeroed and freed right after the
    // graph is made, so a correct reload of fromMemory cannot come from this buffer.
    void *buffer = std::malloc(bytes.size());
    std::memcpy(buffer, bytes.data(), bytes.size());
    const int fromMemory = MakeGraphFromFileImage(buffer, int(bytes.size()));
    std::memset(buffer, 0, bytes.size());
    std::free(buffer);
    // A base image, and a blank graph with no source at all.
    BASEIMAGE image = {};
    CreateXrgb8BaseImage(3, 3, &image);
    FillBaseImage(&image, 10, 20, 30, 255);
    // The base image is filled with 10, 20, 30, which reads back as 0x0A141E.
    const int fromImage = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    const int blank = CreateBlankGraph(4, 4);
    // Every graph is overwritten first, so after the reload a 0x5A5A5A pixel marks a graph the run
    // did not put back.
    for (const int graph : {fromFile, fromMemory, fromImage, blank}) {
        ASSERT_NE(graph, -1);
        Scribble(graph);
    }

    QnTest::LogCapture log;
    EXPECT_EQ(ReloadAllGraphsNow(), 0);
    EXPECT_EQ(QnTest::GraphPixels(fromFile), PatternPixels(0, 0, 6, 4, 1));
    EXPECT_EQ(QnTest::GraphPixels(fromMemory), PatternPixels(0, 0, 5, 3, 2));
    EXPECT_EQ(QnTest::GraphPixels(fromImage), std::vector<uint32_t>(9, 0x0A141Eu));
    EXPECT_EQ(QnTest::GraphPixel(blank, 0, 0) & 0xFFFFFF, 0x5A5A5Au) << "a graph without a source is left as it was";
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    // The run writes a fixed opening line as its first log entry and a fixed closing line as its
    // last.
    EXPECT_NE(entries.front().find(L"グラフィックを復帰します"), std::wstring::npos);
    EXPECT_NE(entries.back().find(L"グラフィックの復帰が完了しました"), std::wstring::npos);
}

// Counts the opens of one path through the current file-access table.
struct OpenCounter {
    // Static members let the plain function pointer Open reach the counter's state; they are
    // shared, so only one counter may be alive at a time.
    static inline FILEACCESSFUNCTIONS saved;
    static inline std::wstring watched;
    static inline int opens = 0;
    static intptr_t Open(const wchar_t *path, int cache, int reserved, int async)
    {
        if (watched == path) ++opens;
        // Every open is forwarded to the table that was current when the counter was made.
        return saved.Open(path, cache, reserved, async);
    }
    explicit OpenCounter(const std::wstring &path)
    {
        saved = FileAccessState.CurrentFileAccessFunctions;
        watched = path;
        opens = 0;
        FileAccessState.CurrentFileAccessFunctions.Open = Open;
    }
    // The destructor puts the whole saved table back, so the counter must be scoped to the reload
    // it watches.
    ~OpenCounter() { FileAccessState.CurrentFileAccessFunctions = saved; }
};

TEST_F(GraphRestoreTest, DividedCellsAreRestoredFromOneRead)
{
    const std::wstring sheet = WritePng(folder_, L"sheet.png", 20, 8, 3);
    int cells[10] = {};
    // Ten 4 x 4 cells, five across and two down, fill the 20 x 8 sheet exactly.
    ASSERT_EQ(LoadDividedGraphsBlockW(sheet.c_str(), 10, 5, 2, 0, 4, 4.0f, 4, 4.0f, cells, 1, 0), 0);
    for (const int cell : cells) Scribble(cell);
    {
        const OpenCounter counter(sheet);
        ReloadAllGraphsNow();
        // All ten cells restored with a single open of the sheet.
        EXPECT_EQ(OpenCounter::opens, 1);
    }
    // Cell k sits in column k % 5 and row k / 5, so cell 6 compares with the pattern from (4, 4).
    for (int k = 0; k < 10; ++k) EXPECT_EQ(QnTest::GraphPixels(cells[k]), PatternPixels(k % 5 * 4, k / 5 * 4, 4, 4, 3)) << k;
}

TEST_F(GraphRestoreTest, AMissingFileIsLoggedAndTheRunGoesOn)
{
    const std::wstring gone = WritePng(folder_, L"gone.png", 4, 4, 4);
    const std::wstring kept = WritePng(folder_, L"kept.png", 4, 4, 5);
    const int first = LoadImageAsGraphW(gone.c_str());
    const int second = LoadImageAsGraphW(kept.c_str());
    // Restore data is turned off only for the third graph and back on at once, so the other two
    // keep theirs.
    SetNewGraphRestoreData(0);
    const int unrestored = LoadImageAsGraphW(kept.c_str());
    SetNewGraphRestoreData(1);
    for (const int graph : {first, second, unrestored}) Scribble(graph);
    // The file is deleted after loading, so only the restore finds it gone.
    ASSERT_TRUE(DeleteFileW(gone.c_str()));
    QnTest::LogCapture log;
    ReloadAllGraphsNow();
    EXPECT_TRUE(log.contains(L"Image File Load Error : " + gone));
    // The failed graph keeps its scribble while the graph loaded after it is still restored.
    EXPECT_EQ(QnTest::GraphPixel(first, 0, 0) & 0xFFFFFF, 0x5A5A5Au);
    EXPECT_EQ(QnTest::GraphPixels(second), PatternPixels(0, 0, 4, 4, 5));
    EXPECT_EQ(QnTest::GraphPixel(unrestored, 0, 0) & 0xFFFFFF, 0x5A5A5Au) << "made without restore data";
}

TEST_F(GraphRestoreTest, TheRestoreLooksForAlphaFilesOnlyWhereTheLoadDid)
{
    const std::wstring face = WritePng(folder_, L"face.png", 2, 2, 6);
    // The alpha-file lookup is off only while this one graph loads.
    SetNewGraphAlphaFileLookup(0);
    const int without = LoadImageAsGraphW(face.c_str());
    SetNewGraphAlphaFileLookup(1);
    ASSERT_NE(without, -1);
    // The alpha file appears only after the load; its gray level 0x40 is what a graph that reads
    // it takes as alpha.
    const std::wstring alpha = WritePng(folder_, L"face_a.png", 2, 2, 0, 0x40);
    Scribble(without);
    {
        const OpenCounter counter(alpha);
        ReloadAllGraphsNow();
        EXPECT_EQ(OpenCounter::opens, 0) << "the alpha file made after the load is not read";
    }
    EXPECT_EQ(QnTest::GraphPixels(without), PatternPixels(0, 0, 2, 2, 6));
    // Without an alpha file the restored pixels stay fully opaque.
    EXPECT_EQ(QnTest::GraphPixel(without, 0, 0) >> 24, 0xFFu);

    // A graph that looked for one at its load finds it now.
    const int with = LoadImageAsGraphW(face.c_str());
    // Releasing the first graph leaves the second as the only one whose restore could open the
    // alpha file.
    ReleaseGraph(without);
    const OpenCounter counter(alpha);
    ReloadAllGraphsNow();
    EXPECT_EQ(OpenCounter::opens, 1);
    // The alpha 0x40 comes from the alpha file's gray level, read at the restore.
    EXPECT_EQ(QnTest::GraphPixel(with, 0, 0) >> 24, 0x40u);
}

// ---- The restore run and its handler -------------------------------------------------------------------------

int HandlerRuns = 0;
// Starts at -1 so a handler that never ran cannot pass the check for 0.
int AsyncSeenInHandler = -1;
int CustomHandler()
{
    ++HandlerRuns;
    AsyncSeenInHandler = IsAsyncLoadEnabled();
    return 0;
}

TEST_F(GraphRestoreTest, RestoreRunsTheHandlerWithAsynchronousLoadingOff)
{
    // The default handler is installed by the library's start-up, before any test.
    EXPECT_EQ(GraphicsState.graphRestoreHandler, &ReloadAllGraphs) << "set at start-up";
    EXPECT_EQ(HasGraphRestoreHandler(), 1);
    SetGraphRestoreHandler(CustomHandler);
    // Asynchronous loading is on before the restore so the test can show the handler sees it off
    // and the caller sees it on again afterwards.
    SetAsyncLoadEnabled(1);
    HandlerRuns = 0;
    EXPECT_EQ(RestoreGraphicsResources(), 0);
    EXPECT_EQ(HandlerRuns, 1);
    EXPECT_EQ(AsyncSeenInHandler, 0);
    EXPECT_EQ(IsAsyncLoadEnabled(), 1);
    SetAsyncLoadEnabled(0);
    SetGraphRestoreHandler(nullptr);
    EXPECT_EQ(GraphicsState.graphRestoreHandler, &ReloadAllGraphs);

    // The default handler runs through the restore too.
    const int graph = LoadImageAsGraphW(WritePng(folder_, L"r.png", 3, 2, 7).c_str());
    Scribble(graph);
    RestoreGraphicsResources();
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 3, 2, 7));
}

// ---- Reloads of other files ----------------------------------------------------------------------------------

TEST_F(GraphRestoreTest, ReloadFileIntoGraphChangesPixelsAndPath)
{
    const std::wstring first = WritePng(folder_, L"first.png", 4, 3, 8);
    const std::wstring second = WritePng(folder_, L"second.png", 4, 3, 9);
    // One pixel wider than the 4 x 3 graph, used to show that a size mismatch is refused.
    const std::wstring larger = WritePng(folder_, L"larger.png", 5, 3, 9);
    const int graph = LoadImageAsGraphW(first.c_str());
    ASSERT_EQ(ReloadFileIntoGraphW(second.c_str(), graph, 0), 0);
    EXPECT_EQ(QnTest::GraphPixels(graph), PatternPixels(0, 0, 4, 3, 9));
    // A wide buffer of half the byte size holds the same path length as the narrow one.
    wchar_t wide[GRAPH_PATH_BYTES / 2] = {};
    EXPECT_EQ(GetGraphFilePathW(graph, wide), int(second.size()));
    EXPECT_EQ(std::wstring(wide), second);
    // A null buffer still returns the path's length.
    EXPECT_EQ(GetGraphFilePathW(graph, nullptr), int(second.size()));
    char narrow[GRAPH_PATH_BYTES] = {};
    EXPECT_EQ(GetGraphFilePath(graph, narrow), int(second.size())) << "the temporary path is ASCII";
    EXPECT_EQ(std::string(narrow), std::string(second.begin(), second.end()));

    ASSERT_EQ(ReloadMirroredFileIntoGraphW(first.c_str(), graph), 0);
    // The mirrored reload flips x, so pixel (0, 1) holds first.png's (3, 1): Pattern(3, 1, 8) =
    // 0x231140.
    EXPECT_EQ(QnTest::GraphPixel(graph, 0, 1) & 0xFFFFFF, Pattern(3, 1, 8));

    // Wrong size and missing files change neither the pixels nor the source.
    const std::vector<uint32_t> before = QnTest::GraphPixels(graph);
    // A refused reload leaves both the pixels and the recorded path as the mirrored load left
    // them.
    EXPECT_EQ(ReloadFileIntoGraphW(larger.c_str(), graph, 0), -1);
    EXPECT_EQ(ReloadFileIntoGraphW(folder_.file(L"none.png").c_str(), graph, 0), -1);
    EXPECT_EQ(ReloadFileIntoGraphW(nullptr, graph, 0), -1);
    EXPECT_EQ(QnTest::GraphPixels(graph), before);
    EXPECT_EQ(GetGraphFilePathW(graph, wide), int(first.size()));
    EXPECT_EQ(std::wstring(wide), first);

    // Divided cells take the new sheet cell by cell.
    const std::wstring sheet = WritePng(folder_, L"sheet.png", 8, 4, 10);
    const std::wstring other = WritePng(folder_, L"other.png", 8, 4, 11);
    int cells[2] = {};
    ASSERT_EQ(LoadDividedGraphsBlockW(sheet.c_str(), 2, 2, 1, 0, 4, 4.0f, 4, 4.0f, cells, 1, 0), 0);
    // Cell 1 of the reloaded pair takes other.png's right half, starting at x = 4.
    ASSERT_EQ(ReloadFileIntoDividedGraphsBlockW(other.c_str(), 2, 2, 1, 0, 4, 4.0f, 4, 4.0f, cells, 0), 0);
    EXPECT_EQ(QnTest::GraphPixels(cells[1]), PatternPixels(4, 0, 4, 4, 11));
    EXPECT_EQ(ReloadFileIntoDividedGraphsBlockW(larger.c_str(), 2, 2, 1, 0, 4, 4.0f, 4, 4.0f, cells, 0), -1);
}

// ---- Queries -----------------------------------------------------------------------------------------------------

TEST_F(GraphRestoreTest, QueriesRefuseBadLoadingAndSourcelessGraphs)
{
    const int blank = CreateBlankGraph(10, 10);
    EXPECT_EQ(GetGraphMipCount(blank), 1);
    const void *block = GetGraphFullColorImage(blank);
    ASSERT_NE(block, nullptr);
    // 10 x 10 pixels at 4 bytes each is 400 zero bytes for a fresh blank graph; the second call
    // returns the same block.
    EXPECT_EQ(std::string(static_cast<const char *>(block), 400), std::string(400, '\0'));
    EXPECT_EQ(GetGraphFullColorImage(blank), block);
    EXPECT_EQ(GetGraphFilePathW(blank, nullptr), -1) << "no source";

    const int loaded = LoadImageAsGraphW(WritePng(folder_, L"q.png", 2, 2, 1).c_str());
    // While the handle is marked loading every query and the lock are refused, until
    // EndHandleAsyncLoad clears the mark.
    ASSERT_EQ(BeginHandleAsyncLoad(loaded, -1), 0);
    EXPECT_EQ(GetGraphMipCount(loaded), -1);
    EXPECT_EQ(GetGraphFilePathW(loaded, nullptr), -1);
    EXPECT_EQ(GetGraphFilePath(loaded, nullptr), -1);
    EXPECT_EQ(GetGraphFullColorImage(loaded), nullptr);
    EXPECT_EQ(LockGraphImage(loaded, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(ReloadFileIntoGraphW(folder_.file(L"q.png").c_str(), loaded, 0), -1);
    EndHandleAsyncLoad(loaded);

    ReleaseGraph(blank);
    // A released handle, -1, 0 and an arbitrary value are each refused by every query.
    for (const int bad : {blank, -1, 0, 0x12345}) {
        EXPECT_EQ(GetGraphMipCount(bad), -1);
        EXPECT_EQ(GetGraphFilePathW(bad, nullptr), -1);
        EXPECT_EQ(GetGraphFullColorImage(bad), nullptr);
        EXPECT_EQ(LockGraphImage(bad, nullptr, nullptr, nullptr, 0), -1);
        EXPECT_EQ(UnlockGraphImage(bad), -1);
        EXPECT_EQ(ResetGraphPalette(bad), -1);
    }
}

TEST_F(GraphRestoreTest, LocksGiveTheImageOnceAtATime)
{
    const int graph = CreateBlankGraph(6, 5);
    int pitch = 0;
    void *pixels = nullptr;
    const COLORFORMAT *format = nullptr;
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), 0);
    const MEMIMG *image = GetGraphMemImg(graph);
    EXPECT_EQ(pitch, image->store->pitch);
    EXPECT_EQ(pixels, image->pixels);
    EXPECT_EQ(format, image->store->colorFormat);
    // A second lock of a locked graph is refused.
    EXPECT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), -1);
    // What the program writes is what the graph holds.
    static_cast<uint32_t *>(pixels)[1] = 0x00123456u;
    EXPECT_EQ(UnlockGraphImage(graph), 0);
    // Unlocking an unlocked graph is refused.
    EXPECT_EQ(UnlockGraphImage(graph), -1);
    EXPECT_EQ(QnTest::GraphPixel(graph, 1, 0) & 0xFFFFFF, 0x123456u);

    // The software screen, locked as often as asked.
    ASSERT_EQ(LockGraphImage(SCREEN_BACK, &pitch, &pixels, &format, 0), 0);
    EXPECT_EQ(pitch, GraphicsState.screenImage.store->pitch);
    EXPECT_EQ(pixels, GraphicsState.screenImage.pixels);
    EXPECT_EQ(format, GraphicsState.screenImage.store->colorFormat);
    // The front screen locks too while the back one is still locked.
    EXPECT_EQ(LockGraphImage(SCREEN_FRONT, nullptr, nullptr, nullptr, 0), 0);
}

// A 4 x 1 8-bit BMP file whose pixels are the indices 0-3 of a gray ramp with
// entry 3 pure blue.
std::string PaletteBmp()
{
    // 14-byte file header, 40-byte info header, 256 four-byte palette entries and one 4-pixel row
    // of 8-bit indices, which is already a multiple of 4 bytes.
    std::string file(14 + 40 + 1024 + 4, '\0');
    auto put32 = [&file](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    // Pixels start after both headers and the palette, at byte 1078.
    put32(10, 14 + 40 + 1024);
    put32(14, 40);
    put32(18, 4);
    put32(22, 1);
    // One 32-bit write sets planes to 1 in the low half and bits per pixel to 8 in the high half;
    // fields left unset stay zero from the string's fill.
    put32(26, 1 | 8 << 16);
    for (int i = 0; i < 256; ++i) put32(54 + size_t(i) * 4, uint32_t(i) * 0x010101u);
    // Entries are stored blue first, so little-endian 0x0000FF makes entry 3 pure blue.
    put32(54 + 3 * 4, 0x0000FFu);
    for (int i = 0; i < 4; ++i) file[1078 + size_t(i)] = char(i);
    return file;
}

TEST_F(GraphRestoreTest, PaletteEntriesChangeAndReset)
{
    // The test goes on only if the 16-bit graph made from this BMP keeps a palette.
    SetNewGraphColorDepth(16);
    const std::string bmp = PaletteBmp();
    const int graph = MakeGraphFromFileImage(bmp.data(), int(bmp.size()));
    ASSERT_NE(graph, -1);
    ASSERT_TRUE(GetGraphMemImg(graph)->store->paletteFlag);
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(GetGraphPaletteEntry(graph, 3, &r, &g, &b), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 255}));

    ASSERT_EQ(SetGraphPaletteEntry(graph, 3, PackScreenColor(255, 0, 255)), 0);
    ASSERT_EQ(SetGraphPaletteEntry(graph, 2, PackScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(GetGraphPaletteEntry(graph, 3, &r, &g, &b), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 255}));
    ASSERT_EQ(GetGraphPaletteEntry(graph, 2, &r, &g, &b), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 255, 0}));
    // The loaded palette keeps the file's entry 3 after the current one changed, and
    // ResetGraphPalette copies it back.
    ASSERT_EQ(GetGraphLoadedPaletteEntry(graph, 3, &r, &g, &b), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 255}));
    ASSERT_EQ(ResetGraphPalette(graph), 0);
    ASSERT_EQ(GetGraphPaletteEntry(graph, 3, &r, &g, &b), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 255}));

    // 256 is one past the last entry; -1 and INT_MIN check negative indices.
    for (const int index : {256, -1, INT_MIN}) {
        EXPECT_EQ(SetGraphPaletteEntry(graph, index, 0), -1) << index;
        EXPECT_EQ(GetGraphPaletteEntry(graph, index, &r, &g, &b), -1);
        EXPECT_EQ(GetGraphLoadedPaletteEntry(graph, index, &r, &g, &b), -1);
    }
    // A blank direct-colour graph has no palette, so each palette call refuses it.
    const int direct = CreateBlankGraph(4, 4);
    EXPECT_EQ(SetGraphPaletteEntry(direct, 3, 0), -1);
    EXPECT_EQ(GetGraphPaletteEntry(direct, 3, &r, &g, &b), -1);
    EXPECT_EQ(ResetGraphPalette(direct), -1);
}

} // namespace
