// "SoftImage" handles in a library started on the software renderer (a
// 320 x 240 16-bit screen): every creator's format and pixel round trip, the
// unchecked accessors against the checked ones, the refusal of bad, stale,
// foreign and loading handles by every wrapper, loading from files and memory
// (synchronous and on the workers, damaged files included), copies between
// soft images, drawing, saving, the screen both ways, graphs made from soft
// images, and the deletion of all of them.

#include "QnImageCodecFixtures.h"
#include "QnSoftwareScreen.h"
#include "QnTestRandom.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnImage.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

int SoftImageCount() { return HandleTypeManagers[HANDLE_TYPE_SOFTIMAGE].count; }

// Builds a path in the temp folder whose name carries the process id, so two test processes
// running at once write different files.
std::wstring TempPath(const std::wstring &name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"qn-soft-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// CREATE_ALWAYS replaces any earlier file. One WriteFile call is made, and the result is true only
// when it wrote every byte.
bool WriteFileBytes(const std::wstring &path, const Bytes &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return written == bytes.size();
}

// Copies pitch times height bytes, so comparisons between images also cover each row's padding,
// not just the visible pixels.
Bytes ImageBytes(int softImage)
{
    int width = 0, height = 0;
    GetSoftImageSize(softImage, &width, &height);
    const auto *pixels = static_cast<const uint8_t *>(GetSoftImagePixels(softImage));
    return Bytes(pixels, pixels + static_cast<size_t>(GetSoftImagePitch(softImage)) * height);
}

// Channels are ints so PixelOf can mark any channel the getter did not write with -1.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba &) const = default;
};
// Comparisons go through this text form so a failure prints all four channels.
std::string Print(const Rgba &c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Starts every channel at -1; a getter that leaves one untouched shows up as -1 in the printed
// result.
Rgba PixelOf(int softImage, int x, int y)
{
    Rgba c{-1, -1, -1, -1};
    GetSoftImagePixel(softImage, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// A 4 x 3 RGBA PNG, each pixel distinct, alpha varying.
Bytes RgbaPng()
{
    QnTest::PngSpec spec;
    spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    // Pixel i gets red i*20, green 200-i*10, blue 7 and alpha i*21, in row order four to a row.
    // Pixel 9 is therefore at (1, 2) with 180, 110, 7, 189, the value the load tests expect.
    for (int i = 0; i < 12; ++i) spec.rows.insert(spec.rows.end(), {uint8_t(i * 20), uint8_t(200 - i * 10), 7, uint8_t(i * 21)});
    return QnTest::MakePng(spec);
}

// The 5-6-5 pixel value of a colour on the 16-bit screen and its graphs.
uint32_t Rgb565(int r, int g, int b)
{
    // Keeps the top 5, 6 and 5 bits. For example (96, 160, 64) gives 12<<11 | 40<<5 | 8, which is
    // 0x6508.
    return static_cast<uint32_t>(r >> 3) << 11 | static_cast<uint32_t>(g >> 2) << 5 | static_cast<uint32_t>(b >> 3);
}

// The library runs for the whole suite; every test leaves no soft image.
struct SoftImage : testing::Test {
    // The screen is started once for every test in the suite, and soft images are drawn to the
    // back screen.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QnTest::StartSoftwareScreen(320, 240, 16));
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    static void TearDownTestSuite() { QnTest::EndSoftwareScreen(); }
    // Each test must begin with no soft images, which proves the one before it cleaned up after
    // itself.
    void SetUp() override { ASSERT_EQ(SoftImageCount(), 0); }
    // The count is checked first so a leak is reported. Then everything is deleted anyway, so one
    // failing test does not spoil the ones after it, and asynchronous loading is turned back off.
    void TearDown() override
    {
        EXPECT_EQ(SoftImageCount(), 0) << "a test left soft images";
        DeleteAllSoftImages();
        SetAsyncLoadEnabled(0);
    }
};

} // namespace

// ---- Making -------------------------------------------------------------------------------------

TEST_F(SoftImage, EveryCreatorsFormatTakesItsPixelsBack)
{
    // alphaMask: CheckSoftImageAlpha's answer (an alpha mask; the float
    // formats have none); readsAlpha: pixels read back with their alpha.
    struct Case {
        // Test name printed by SCOPED_TRACE.
        const char *name;
        // Creator taking width and height, returning a handle or -1.
        std::function<int(int, int)> make;
        // Storage size of one pixel, used to predict the pitch.
        int bytesPerPixel;
        bool alphaMask;
        bool readsAlpha;
    };
    const Case cases[] = {
        {"argb8", MakeArgb8SoftImage, 4, true, true},
        {"plain", MakeSoftImage, 4, true, true},
        {"xrgb8", MakeXrgb8SoftImage, 4, false, false},
        {"rgb8", MakeRgb8SoftImage, 3, false, false},
        {"r5g6b5", MakeR5g6b5SoftImage, 2, false, false},
        {"x1r5g5b5", MakeX1r5g5b5SoftImage, 2, false, false},
        {"a1r5g5b5", MakeA1r5g5b5SoftImage, 2, true, true},
        {"argb4", MakeArgb4SoftImage, 2, true, true},
        {"r5g5b5a1", MakeR5g5b5a1SoftImage, 2, true, true},
        {"rgba16f", MakeRgba16fSoftImage, 8, false, true},
        {"rgba32f", MakeRgba32fSoftImage, 16, false, true},
        {"rgb332 palette", [](int w, int h) { return MakeRgb332PaletteSoftImage(w, h, 0); }, 1, false, false},
        {"rgb332 palette with alpha", [](int w, int h) { return MakeRgb332PaletteSoftImage(w, h, 1); }, 1, false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A zero width and a negative height are both refused.
        EXPECT_EQ(c.make(0, 3), -1);
        EXPECT_EQ(c.make(5, -1), -1);
        EXPECT_EQ(SoftImageCount(), 0) << "a refused size leaves no handle";
        const int h = c.make(5, 3);
        ASSERT_GE(h, 0);
        int width = 0, height = 0;
        ASSERT_EQ(GetSoftImageSize(h, &width, &height), 0);
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
        EXPECT_EQ(GetSoftImageSize(h, nullptr, nullptr), 0);
        // The pitch is the row's byte count rounded up to a multiple of 4. For example rgb8 at
        // width 5 gives 15 bytes, rounded to 16; r5g6b5 gives 10, rounded to 12; rgba32f gives 80,
        // which stays 80.
        EXPECT_EQ(GetSoftImagePitch(h), (5 * c.bytesPerPixel + 3) / 4 * 4);
        // Only the one-byte formats report a palette.
        EXPECT_EQ(CheckSoftImagePalette(h), c.bytesPerPixel == 1 ? 1 : 0);
        EXPECT_EQ(CheckSoftImageAlpha(h), c.alphaMask ? 1 : 0);
        // Full and empty channels survive every format.
        const Rgba colours[] = {{255, 0, 255, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}};
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(SetSoftImagePixel(h, i + 1, 2, colours[i].r, colours[i].g, colours[i].b, colours[i].a), 0);
            // Formats that do not read alpha back are expected to report alpha 0, whatever alpha
            // was written.
            const Rgba want = {colours[i].r, colours[i].g, colours[i].b, c.readsAlpha ? 255 : 0};
            EXPECT_EQ(Print(PixelOf(h, i + 1, 2)), Print(want)) << i;
        }
        EXPECT_EQ(DeleteSoftImage(h), 0);
        // Once deleted, the handle is stale and the checked accessor returns -1.
        EXPECT_EQ(GetSoftImagePitch(h), -1);
    }
    // The pitch rule on two odd sizes.
    const int rgb = MakeRgb8SoftImage(3, 3), r565 = MakeR5g6b5SoftImage(5, 1);
    // An rgb8 row of width 3 is 9 bytes, padded to 12; an r5g6b5 row of width 5 is 10 bytes, also
    // padded to 12.
    EXPECT_EQ(GetSoftImagePitch(rgb), 12);
    EXPECT_EQ(GetSoftImagePitch(r565), 12);
    DeleteSoftImage(rgb);
    DeleteSoftImage(r565);
}

TEST_F(SoftImage, FastAccessorsAgreeWithTheCheckedOnes)
{
    const int argb = MakeArgb8SoftImage(4, 3), xrgb = MakeXrgb8SoftImage(4, 3);
    ASSERT_GE(argb, 0);
    ASSERT_GE(xrgb, 0);
    // Alpha 0x140 is written without a check, and only its low byte 0x40 is expected to be stored.
    SetSoftImagePixelArgb32Fast(argb, 3, 2, 10, 20, 30, 0x140);   // alpha taken as a byte
    EXPECT_EQ(Print(PixelOf(argb, 3, 2)), Print({10, 20, 30, 0x40}));
    ASSERT_EQ(SetSoftImagePixel(argb, 1, 1, 50, 60, 70, 80), 0);
    Rgba fast{};
    // Reads back a pixel written through the checked setter, so the fast getter and the checked
    // setter must agree.
    GetSoftImagePixelArgb32Fast(argb, 1, 1, &fast.r, &fast.g, &fast.b, &fast.a);
    EXPECT_EQ(Print(fast), Print({50, 60, 70, 80}));

    SetSoftImagePixelXrgb32Fast(xrgb, 0, 2, 200, 100, 1);
    const Rgba seen = PixelOf(xrgb, 0, 2);
    // The xrgb image's alpha is not compared, only the three colour channels.
    EXPECT_EQ(Print({seen.r, seen.g, seen.b, 0}), Print({200, 100, 1, 0}));
    // Reads the first pixel of row 2 as a 32-bit word at index 2*pitch/4, which is 8 for a 16-byte
    // pitch. The colour 200, 100, 1 is C8, 64, 01 in the low three bytes, and the top byte is
    // zero.
    EXPECT_EQ(static_cast<uint32_t *>(GetSoftImagePixels(xrgb))[2 * GetSoftImagePitch(xrgb) / 4], 0x00C86401u);
    ASSERT_EQ(SetSoftImagePixel(xrgb, 2, 1, 9, 8, 7, 255), 0);
    Rgba rgb{0, 0, 0, 0};
    // The Rgb32 getter has no alpha output, so rgb.a keeps the 0 it started with.
    GetSoftImagePixelRgb32Fast(xrgb, 2, 1, &rgb.r, &rgb.g, &rgb.b);
    EXPECT_EQ(Print(rgb), Print({9, 8, 7, 0}));
    DeleteSoftImage(argb);
    DeleteSoftImage(xrgb);
}

// ---- Refusals -----------------------------------------------------------------------------------

// Every wrapper with no handle, a wrong one, a stale one, a graph and a
// loading soft image: -1 (null for the pixels) and no image changed.
TEST_F(SoftImage, EveryWrapperRefusesBadHandles)
{
    // The good image is filled so that any write by a refusing wrapper would show as a change in
    // its bytes.
    const int good = MakeArgb8SoftImage(8, 8);
    ASSERT_GE(good, 0);
    FillSoftImage(good, 1, 2, 3, 4);
    // Created and deleted at once to get a stale handle number.
    const int stale = MakeArgb8SoftImage(2, 2);
    DeleteSoftImage(stale);
    const int loading = MakeArgb8SoftImage(8, 8);
    FillSoftImage(loading, 9, 9, 9, 9);
    // Holds this handle in the loading state for the whole loop of refusals.
    ASSERT_EQ(BeginHandleAsyncLoad(loading, -1), 0);
    // A graph handle is a valid handle of another type, so it must be refused as a soft image.
    const int graph = CreateScreenGraph(8, 8, 0);
    ASSERT_GT(graph, 0);
    const Bytes goodBefore = ImageBytes(good);
    // Save wrappers are pointed at this path; after the loop it must not exist.
    const std::wstring path = TempPath(L"refused.png");
    int r = 0, g = 0, b = 0, a = 0;
    float rf = 0, gf = 0, bf = 0, af = 0;

    // Each entry turns one wrapper into an int result. GetSoftImagePixels maps its null pointer to
    // -1 so every wrapper is checked the same way.
    const std::vector<std::pair<const char *, std::function<int(int)>>> wrappers = {
        {"GetSoftImageSize", [&](int h) { return GetSoftImageSize(h, &r, &g); }},
        {"GetSoftImagePitch", [](int h) { return GetSoftImagePitch(h); }},
        {"GetSoftImagePixels", [](int h) { return GetSoftImagePixels(h) == nullptr ? -1 : 0; }},
        {"CheckSoftImageAlpha", [](int h) { return CheckSoftImageAlpha(h); }},
        {"CheckSoftImagePalette", [](int h) { return CheckSoftImagePalette(h); }},
        {"ClassifySoftImageAlpha", [](int h) { return ClassifySoftImageAlpha(h); }},
        {"ClearSoftImageRect", [](int h) { return ClearSoftImageRect(h, 0, 0, 2, 2); }},
        {"FillSoftImage", [](int h) { return FillSoftImage(h, 5, 5, 5, 5); }},
        {"SetSoftImagePixel", [](int h) { return SetSoftImagePixel(h, 0, 0, 5, 5, 5, 5); }},
        {"SetSoftImagePixelF", [](int h) { return SetSoftImagePixelF(h, 0, 0, 1, 1, 1, 1); }},
        {"SetSoftImagePixelIndex", [](int h) { return SetSoftImagePixelIndex(h, 0, 0, 1); }},
        {"GetSoftImagePixel", [&](int h) { return GetSoftImagePixel(h, 0, 0, &r, &g, &b, &a); }},
        {"GetSoftImagePixelF", [&](int h) { return GetSoftImagePixelF(h, 0, 0, &rf, &gf, &bf, &af); }},
        {"GetSoftImagePixelIndex", [](int h) { return GetSoftImagePixelIndex(h, 0, 0); }},
        {"SetSoftImagePaletteEntry", [](int h) { return SetSoftImagePaletteEntry(h, 0, 1, 1, 1, 1); }},
        {"GetSoftImagePaletteEntry", [&](int h) { return GetSoftImagePaletteEntry(h, 0, &r, &g, &b, &a); }},
        {"DrawLineSoftImage", [](int h) { return DrawLineSoftImage(h, 0, 0, 7, 7, 5, 5, 5, 5); }},
        {"DrawCircleSoftImage", [](int h) { return DrawCircleSoftImage(h, 4, 4, 3, 5, 5, 5, 5, 1); }},
        {"BltSoftImage from", [&](int h) { return BltSoftImage(0, 0, 4, 4, h, 0, 0, good); }},
        {"BltSoftImage to", [&](int h) { return BltSoftImage(0, 0, 4, 4, good, 0, 0, h); }},
        {"BltSoftImageWithAlphaBlend", [&](int h) { return BltSoftImageWithAlphaBlend(0, 0, 4, 4, h, 0, 0, good, 255); }},
        {"BltSoftImageWithTransColor", [&](int h) { return BltSoftImageWithTransColor(0, 0, 4, 4, good, 0, 0, h, 0, 0, 0, 0); }},
        {"TurnSoftImage180", [](int h) { return TurnSoftImage180(h); }},
        {"MirrorSoftImage", [](int h) { return MirrorSoftImage(h); }},
        {"FlipSoftImageVertically", [](int h) { return FlipSoftImageVertically(h); }},
        {"DrawSoftImage", [](int h) { return DrawSoftImage(0, 0, h); }},
        {"CopyScreenRectToSoftImage", [](int h) { return CopyScreenRectToSoftImage(0, 0, 4, 4, h); }},
        {"CopyScreenRectToSoftImageAt", [](int h) { return CopyScreenRectToSoftImageAt(0, 0, 4, 4, h, 1, 1); }},
        {"CaptureDesktopToSoftImage", [](int h) { return CaptureDesktopToSoftImage(0, 0, 4, 4, h, 0, 0); }},
        {"DrawDefaultFontTextToSoftImage", [](int h) { return DrawDefaultFontTextToSoftImage(0, 0, L"A", h, -1); }},
        // -1 as the edge image means none, so only the other bad handles apply.
        {"DrawDefaultFontTextToSoftImage edge",
         [&](int h) { return h == -1 ? -1 : DrawDefaultFontTextToSoftImage(0, 0, L"A", good, h); }},
        {"DrawFontTextToSoftImageA", [](int h) { return DrawFontTextToSoftImageA(0, 0, "A", h, -1, 0); }},
        {"ShowSoftImageOnLayeredWindow", [](int h) { return ShowSoftImageOnLayeredWindow(h); }},
        {"ShowSoftImageRectOnLayeredWindowKeyed", [](int h) { return ShowSoftImageRectOnLayeredWindowKeyed(h, 0, 0, 2, 2); }},
        {"SaveSoftImageAsBmp", [&](int h) { return SaveSoftImageAsBmp(path.c_str(), h); }},
        {"SaveSoftImageAsDds", [&](int h) { return SaveSoftImageAsDds(path.c_str(), h); }},
        {"SaveSoftImageAsJpeg", [&](int h) { return SaveSoftImageAsJpeg(path.c_str(), h, 90, 0); }},
        {"SaveSoftImageAsPngA", [](int h) { return SaveSoftImageAsPngA("refused.png", h, -1); }},
        {"DeleteSoftImage", [](int h) { return DeleteSoftImage(h); }},
        {"MakeGraphFromSoftImage", [](int h) { return MakeGraphFromSoftImage(h); }},
        {"MakeGraphFromSoftImageRect", [](int h) { return MakeGraphFromSoftImageRect(h, 0, 0, 2, 2); }},
        {"MakeBlendGraphFromSoftImage", [](int h) { return MakeBlendGraphFromSoftImage(h); }},
        {"MakeDividedGraphsFromSoftImage", [](int h) { int cells[4]; return MakeDividedGraphsFromSoftImage(h, 4, 2, 2, 4, 4, cells); }},
        {"MakeDividedGraphsFromSoftImageF", [](int h) { int cells[4]; return MakeDividedGraphsFromSoftImageF(h, 4, 2, 2, 4.0f, 4.0f, cells); }},
        {"RefillGraphFromSoftImage", [&](int h) { return RefillGraphFromSoftImage(h, graph); }},
        {"RefillGraphFromSoftImageRect", [&](int h) { return RefillGraphFromSoftImageRect(h, 0, 0, 8, 8, graph); }},
    };
    // Five handles to refuse: -1, 0, the stale one, the graph and the loading soft image.
    const int badHandles[] = {-1, 0, stale, graph, loading};
    // The loading image's bytes are read straight from its handle record, because the checked
    // accessors refuse it. That is 8 rows of 32 bytes, 8 pixels of 4 bytes each.
    const Bytes loadingBefore = Bytes(static_cast<uint8_t *>(HandleRecordOfType<SOFTIMAGE>(loading, HANDLE_TYPE_SOFTIMAGE)->image.pixels),
                                      static_cast<uint8_t *>(HandleRecordOfType<SOFTIMAGE>(loading, HANDLE_TYPE_SOFTIMAGE)->image.pixels) + 8 * 32);
    // Graph count before the loop, proving the graph-making wrappers made no graph on refusal.
    const int graphsBefore = HandleTypeManagers[HANDLE_TYPE_GRAPH].count;
    for (const auto &[name, wrapper] : wrappers)
        for (int bad : badHandles) EXPECT_EQ(wrapper(bad), -1) << name << " with " << bad;
    EXPECT_EQ(ImageBytes(good), goodBefore);
    const auto *loadingPixels =
        static_cast<uint8_t *>(HandleRecordOfType<SOFTIMAGE>(loading, HANDLE_TYPE_SOFTIMAGE)->image.pixels);
    EXPECT_EQ(Bytes(loadingPixels, loadingPixels + 8 * 32), loadingBefore);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_GRAPH].count, graphsBefore);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // Only the good and the loading images remain; the stale one was already gone.
    EXPECT_EQ(SoftImageCount(), 2);

    // The loading one stays while its load is held open, and goes after.
    EXPECT_EQ(IsHandleLoading(loading), 1);
    // The loading handle is deleted only after its held load is ended.
    ASSERT_EQ(EndHandleAsyncLoad(loading), 0);
    EXPECT_EQ(DeleteSoftImage(loading), 0);
    EXPECT_EQ(DeleteSoftImage(good), 0);
    ReleaseGraph(graph);
}

// ---- Loading ------------------------------------------------------------------------------------

TEST_F(SoftImage, LoadsFromFilesAndMemory)
{
    const std::wstring png = TempPath(L"rgba.png");
    ASSERT_TRUE(WriteFileBytes(png, RgbaPng()));
    // A missing file, a null path and a null buffer all give -1 and leave no handle.
    EXPECT_EQ(LoadSoftImage(TempPath(L"missing.png").c_str()), -1);
    EXPECT_EQ(LoadSoftImage(nullptr), -1);
    EXPECT_EQ(LoadSoftImageFromMemory(nullptr, 10), -1);
    EXPECT_EQ(SoftImageCount(), 0);

    const int rgba = LoadSoftImage(png.c_str());
    ASSERT_GE(rgba, 0);
    // The PNG's alpha varies from 0 to 231 across its pixels, so it reports an alpha mask and no
    // palette.
    EXPECT_EQ(CheckSoftImageAlpha(rgba), 1);
    EXPECT_EQ(CheckSoftImagePalette(rgba), 0);
    EXPECT_EQ(ClassifySoftImageAlpha(rgba), 3);
    EXPECT_EQ(Print(PixelOf(rgba, 1, 2)), Print({180, 110, 7, 189}));   // pixel 9
    char narrow[MAX_PATH];
    // Converts the wide path to a narrow one with %ls; the ANSI loader must produce identical
    // bytes, padding included.
    std::snprintf(narrow, sizeof narrow, "%ls", png.c_str());
    const int again = LoadSoftImageA(narrow);
    EXPECT_EQ(ImageBytes(again), ImageBytes(rgba));

    // A gray JPEG becomes a one-byte palette image.
    QnTest::JpegSpec gray;
    gray.components = 1;
    gray.space = JCS_GRAYSCALE;
    // 64 gray samples, all 128.
    gray.pixels.assign(64, 128);
    const Bytes jpeg = QnTest::MakeJpeg(gray);
    const int grayImage = LoadSoftImageFromMemory(jpeg.data(), static_cast<int>(jpeg.size()));
    ASSERT_GE(grayImage, 0);
    EXPECT_EQ(CheckSoftImagePalette(grayImage), 1);
    EXPECT_EQ(CheckSoftImageAlpha(grayImage), 0);
    DeleteSoftImage(rgba);
    DeleteSoftImage(again);
    DeleteSoftImage(grayImage);
    DeleteFileW(png.c_str());
}

// With asynchronous loading the handle comes back at once; a failed load
// takes it away, a good one fills it.
TEST_F(SoftImage, AsynchronousLoadsEndInAHandleOrNone)
{
    const std::wstring png = TempPath(L"async.png");
    const Bytes file = RgbaPng();
    ASSERT_TRUE(WriteFileBytes(png, file));
    // Asynchronous loading is on only for these four loads, so each call returns a handle at once,
    // even for the missing file and the 20-byte truncated buffer.
    ASSERT_EQ(SetAsyncLoadEnabled(1), 0);
    const int missing = LoadSoftImage(TempPath(L"missing-async.png").c_str());
    const int good = LoadSoftImage(png.c_str());
    const int fromMemory = LoadSoftImageFromMemory(file.data(), static_cast<int>(file.size()));
    const Bytes damaged(file.begin(), file.begin() + 20);
    const int bad = LoadSoftImageFromMemory(damaged.data(), static_cast<int>(damaged.size()));
    SetAsyncLoadEnabled(0);
    for (int h : {missing, good, fromMemory, bad}) {
        ASSERT_GE(h, 0);
        // Waits for each worker load to finish before anything is checked.
        WaitHandleAsyncLoad(h);
    }
    // A failed load deletes its handle, so IsHandleLoading no longer finds it.
    EXPECT_EQ(IsHandleLoading(missing), -1) << "deleted when its load failed";
    EXPECT_EQ(IsHandleLoading(bad), -1);
    EXPECT_EQ(GetSoftImagePitch(missing), -1);
    ASSERT_EQ(IsHandleLoading(good), 0);
    EXPECT_EQ(Print(PixelOf(good, 1, 2)), Print({180, 110, 7, 189}));
    EXPECT_EQ(ImageBytes(fromMemory), ImageBytes(good));
    // Only the two good loads, from the file and from memory, remain.
    EXPECT_EQ(SoftImageCount(), 2);
    DeleteSoftImage(good);
    DeleteSoftImage(fromMemory);
    DeleteFileW(png.c_str());
}

// Damaged files from memory: every truncation and seeded byte changes of a
// PNG and a JPEG give -1 or a whole image, and no handle is left behind.
TEST_F(SoftImage, DamagedMemoryImagesLeaveNoHandle)
{
    QnTest::JpegSpec spec;
    // 192 samples, three channels for 64 pixels.
    for (int i = 0; i < 64 * 3; ++i) spec.pixels.push_back(static_cast<uint8_t>(i * 7));
    const Bytes fixtures[] = {RgbaPng(), QnTest::MakeJpeg(spec)};
    // A fixed seed makes the damaged bytes the same on every run. The seed carries on across
    // rounds and across both fixtures.
    uint64_t seed = 0x50F7;
    for (const Bytes &file : fixtures) {
        // Tries every prefix from 0 bytes up to one byte short of the whole file.
        for (size_t length = 0; length < file.size(); ++length) {
            const int h = LoadSoftImageFromMemory(file.data(), static_cast<int>(length));
            // An accepted buffer must yield an image with pixels, and deleting it must bring the
            // count back to zero.
            if (h != -1) {
                EXPECT_NE(GetSoftImagePixels(h), nullptr) << length;
                DeleteSoftImage(h);
            }
            ASSERT_EQ(SoftImageCount(), 0) << length;
        }
        // 300 rounds, each writing 4 random bytes at random positions into a fresh copy of the
        // file.
        for (int round = 0; round < 300; ++round) {
            Bytes copy = file;
            for (int k = 0; k < 4; ++k)
                copy[QnTest::SplitMix(seed) % copy.size()] = static_cast<uint8_t>(QnTest::SplitMix(seed));
            const int h = LoadSoftImageFromMemory(copy.data(), static_cast<int>(copy.size()));
            if (h != -1) {
                EXPECT_NE(GetSoftImagePixels(h), nullptr) << round;
                DeleteSoftImage(h);
            }
            ASSERT_EQ(SoftImageCount(), 0) << round;
        }
    }
    // A truncated PNG is never taken for a picture.
    const Bytes png = RgbaPng();
    // For the PNG the rule is stricter: every prefix is refused outright.
    for (size_t length = 0; length < png.size(); ++length)
        EXPECT_EQ(LoadSoftImageFromMemory(png.data(), static_cast<int>(length)), -1) << length;
}

// ---- Copies, drawing and saving -----------------------------------------------------------------

TEST_F(SoftImage, CopiesBetweenSoftImages)
{
    const int a = MakeArgb8SoftImage(4, 4), b = MakeArgb8SoftImage(4, 4), c = MakeXrgb8SoftImage(6, 6);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetSoftImagePixel(a, x, y, x * 60, y * 60, 200, 255);
    // Magenta at (2, 1) is the key colour that the transparent-colour copy below skips.
    SetSoftImagePixel(a, 2, 1, 255, 0, 255, 255);   // the key colour
    FillSoftImage(b, 1, 1, 1, 255);
    FillSoftImage(c, 2, 2, 2, 255);
    const Bytes aBefore = ImageBytes(a), bBefore = ImageBytes(b), cBefore = ImageBytes(c);
    const int stale = MakeArgb8SoftImage(1, 1);
    DeleteSoftImage(stale);
    // A stale handle on either side is refused, and none of the three images change.
    EXPECT_EQ(BltSoftImage(0, 0, 4, 4, a, 0, 0, stale), -1);
    EXPECT_EQ(BltSoftImage(0, 0, 4, 4, stale, 0, 0, b), -1);
    EXPECT_EQ(ImageBytes(a), aBefore);
    EXPECT_EQ(ImageBytes(b), bBefore);
    EXPECT_EQ(ImageBytes(c), cBefore);

    // Copies the 4 x 4 area of a to b's origin, after which b's bytes equal a's.
    ASSERT_EQ(BltSoftImage(0, 0, 4, 4, a, 0, 0, b), 0);
    EXPECT_EQ(ImageBytes(b), aBefore);
    // Copies a into c at (1, 1), skipping a's magenta pixel. At c's (3, 2) the fill colour 2, 2, 2
    // must remain.
    ASSERT_EQ(BltSoftImageWithTransColor(0, 0, 4, 4, a, 1, 1, c, 255, 0, 255, 255), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba copied = PixelOf(c, x + 1, y + 1), source = PixelOf(a, x, y);
            // c is xrgb, so only the colour channels are compared.
            const Rgba seen = {copied.r, copied.g, copied.b, 0};
            const Rgba want = x == 2 && y == 1 ? Rgba{2, 2, 2, 0} : Rgba{source.r, source.g, source.b, 0};
            EXPECT_EQ(Print(seen), Print(want)) << x << "," << y;
        }
    FillSoftImage(b, 0, 0, 0, 255);
    ASSERT_EQ(BltSoftImageWithAlphaBlend(0, 0, 4, 4, a, 0, 0, b, 255), 0);
    // Over black at opacity 255, a's opaque pixels must leave bytes exactly equal to a's.
    EXPECT_EQ(ImageBytes(b), aBefore) << "opaque pixels at full opacity replace the destination";
    DeleteSoftImage(a);
    DeleteSoftImage(b);
    DeleteSoftImage(c);
}

TEST_F(SoftImage, DrawingGivesTheBaseImageResults)
{
    const int h = MakeR5g6b5SoftImage(24, 20);
    // A base image in the same 5-6-5 format at the same size, zeroed so both start from the same
    // bytes as the cleared soft image.
    BASEIMAGE twin = {};
    ASSERT_EQ(CreateR5g6b5BaseImage(24, 20, &twin), 0);
    std::memset(twin.pixels, 0, static_cast<size_t>(twin.pitch) * 20);
    ClearSoftImageRect(h, 0, 0, 24, 20);
    // The same three shapes, with the same arguments, are drawn on both images.
    ASSERT_EQ(DrawLineSoftImage(h, 1, 2, 22, 17, 255, 128, 0, 255), 0);
    ASSERT_EQ(DrawCircleSoftImage(h, 12, 10, 6, 0, 255, 255, 255, 0), 0);
    ASSERT_EQ(DrawCircleSoftImage(h, 5, 5, 3, 10, 20, 200, 255, 1), 0);
    DrawLineBaseImage(&twin, 1, 2, 22, 17, 255, 128, 0, 255);
    DrawCircleBaseImage(&twin, 12, 10, 6, 0, 255, 255, 255, 0);
    DrawCircleBaseImage(&twin, 5, 5, 3, 10, 20, 200, 255, 1);
    const auto *pixels = static_cast<const uint8_t *>(twin.pixels);
    // Byte equality includes row padding, with a pitch of 48 bytes for 24 pixels of 2 bytes.
    EXPECT_EQ(ImageBytes(h), Bytes(pixels, pixels + twin.pitch * 20));
    // Guards against both images being left all zero, which would also pass the comparison above.
    EXPECT_NE(ImageBytes(h), Bytes(ImageBytes(h).size(), 0));
    DiscardBaseImage(&twin);
    DeleteSoftImage(h);
}

TEST_F(SoftImage, SavedFilesReadBack)
{
    const int h = MakeXrgb8SoftImage(6, 5);
    // Red runs 0 to 200 in steps of 40 and green 0 to 200 in steps of 50, so every pixel differs.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) SetSoftImagePixel(h, x, y, x * 40, y * 50, 90, 255);
    struct Case {
        const wchar_t *name;
        std::function<int(const std::wstring &)> save;
        // True where the format is lossless and the colours must come back unchanged.
        bool exact;
    };
    const Case cases[] = {
        {L"s.bmp", [&](const std::wstring &p) { return SaveSoftImageAsBmp(p.c_str(), h); }, true},
        {L"s.png", [&](const std::wstring &p) { return SaveSoftImageAsPng(p.c_str(), h, 9); }, true},
        {L"s.dds", [&](const std::wstring &p) { return SaveSoftImageAsDds(p.c_str(), h); }, true},
        {L"s.jpg", [&](const std::wstring &p) { return SaveSoftImageAsJpeg(p.c_str(), h, 100, 0); }, false},
        {L"sa.bmp", [&](const std::wstring &p) {
             char narrow[MAX_PATH];
             std::snprintf(narrow, sizeof narrow, "%ls", p.c_str());
             return SaveSoftImageAsBmpA(narrow, h);
         }, true},
    };
    for (const Case &c : cases) {
        // Narrows the name by copying each character; the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const std::wstring path = TempPath(c.name);
        ASSERT_EQ(c.save(path), 0);
        const int read = LoadSoftImage(path.c_str());
        ASSERT_GE(read, 0);
        int width = 0, height = 0;
        GetSoftImageSize(read, &width, &height);
        EXPECT_EQ(width, 6);
        EXPECT_EQ(height, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const Rgba want = PixelOf(h, x, y), seen = PixelOf(read, x, y);
                if (c.exact) {
                    EXPECT_EQ(Print({seen.r, seen.g, seen.b, 0}), Print({want.r, want.g, want.b, 0})) << x << "," << y;
                } else {
                    // A 6 x 5 picture of steep ramps: the JPEG keeps it roughly.
                    EXPECT_NEAR(seen.r, want.r, 48);
                    EXPECT_NEAR(seen.g, want.g, 48);
                }
            }
        DeleteSoftImage(read);
        DeleteFileW(path.c_str());
    }
    // An image holding a mip chain is written as one level.
    const int chain = MakeArgb8SoftImage(4, 4);
    FillSoftImage(chain, 1, 2, 3, 4);
    // The record is forced to claim 3 mip levels. The file must still hold only the 128-byte
    // header and one 4 x 4 level of 4-byte pixels, 192 bytes in all, and the count is set back to
    // 0 before deletion.
    LookupSoftImage(chain)->mipCount = 3;
    const std::wstring dds = TempPath(L"chain.dds");
    ASSERT_EQ(SaveSoftImageAsDds(dds.c_str(), chain), 0);
    HANDLE file = CreateFileW(dds.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(file, nullptr), 128u + 4 * 4 * 4);
    CloseHandle(file);
    LookupSoftImage(chain)->mipCount = 0;
    DeleteFileW(dds.c_str());
    DeleteSoftImage(chain);
    DeleteSoftImage(h);
}

// ---- The screen ---------------------------------------------------------------------------------

TEST_F(SoftImage, DrawnToTheScreenAndCopiedBack)
{
    // With no blending the screen receives each pixel's colour converted to 5-6-5 and nothing
    // else.
    SelectBlendMode(BLEND_NONE, 255);
    ClearDrawScreen();
    const int h = MakeXrgb8SoftImage(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) SetSoftImagePixel(h, x, y, x * 33, y * 47 + 3, 255 - x * 20, 255);
    ASSERT_EQ(DrawSoftImage(10, 10, h), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const Rgba c = PixelOf(h, x, y);
            // For example pixel (1, 0) is 33, 3, 235, which becomes 4<<11 | 0<<5 | 29, that is
            // 8221.
            EXPECT_EQ(GetMemImgPixel(&GraphicsState.screenImage, 10 + x, 10 + y), Rgb565(c.r, c.g, c.b))
                << x << "," << y;
        }
    const int back = MakeXrgb8SoftImage(8, 6);
    FillSoftImage(back, 0, 0, 0, 255);
    // The corners (10, 10) and (18, 16) give an 8 x 6 area, the size of back.
    ASSERT_EQ(CopyScreenRectToSoftImage(10, 10, 18, 16, back), 0);
    // The 5-6-5 pixels come back widened by shifting.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = GetMemImgPixel(&GraphicsState.screenImage, 10 + x, 10 + y);
            const Rgba seen = PixelOf(back, x, y);
            EXPECT_EQ(Print({seen.r, seen.g, seen.b, 0}),
                      Print({int(p >> 11) << 3, int(p >> 5 & 63) << 2, int(p & 31) << 3, 0}))
                << x << "," << y;
        }
    // At x 1, 8 columns would run past the 8-wide image, so the copy is refused.
    EXPECT_EQ(CopyScreenRectToSoftImageAt(10, 10, 18, 16, back, 1, 0), -1) << "does not fit at x 1";
    DeleteSoftImage(h);
    DeleteSoftImage(back);
}

// ---- Graphs -------------------------------------------------------------------------------------

TEST_F(SoftImage, GraphsFromSoftImages)
{
    // Colours the 16-bit screen's graphs keep exactly.
    const int h = MakeXrgb8SoftImage(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) SetSoftImagePixel(h, x, y, x * 32, y * 32, (x + y) * 8, 255);
    const int whole = MakeGraphFromSoftImage(h);
    ASSERT_GT(whole, 0);
    int width = 0, height = 0;
    QueryGraphSize(whole, &width, &height);
    EXPECT_EQ(width, 8);
    // Pixel (3, 5) has 96, 160, and (3+5)*8=64.
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(whole), 3, 5), Rgb565(96, 160, 64));

    // x 5, y 0, width 3, height 8: rect column 0 is image column 5, so (0, 1) is 160, 32,
    // (5+1)*8=48.
    const int rect = MakeGraphFromSoftImageRect(h, 5, 0, 3, 8);
    ASSERT_GT(rect, 0);
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(rect), 0, 1), Rgb565(160, 32, 48));
    // 5 + 4 = 9 columns would run past the 8-wide image.
    EXPECT_EQ(MakeGraphFromSoftImageRect(h, 5, 0, 4, 8), -1) << "x + width one past the image";
    EXPECT_EQ(MakeGraphFromSoftImageRect(h, 0, 0, 0, 8), -1);

    int cells[4] = {-1, -1, -1, -1};
    // Four 4 x 4 cells, two across and two down. Cell i starts at image column (i%2)*4 and row
    // (i/2)*4, which the loop below checks.
    ASSERT_EQ(MakeDividedGraphsFromSoftImage(h, 4, 2, 2, 4, 4, cells), 0);
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int sx = (i % 2) * 4 + x, sy = (i / 2) * 4 + y;
                ASSERT_EQ(GetMemImgPixel(GetGraphMemImg(cells[i]), x, y), Rgb565(sx * 32, sy * 32, (sx + sy) * 8))
                    << i << ": " << x << "," << y;
            }
    int floatCells[4] = {-1, -1, -1, -1};
    ASSERT_EQ(MakeDividedGraphsFromSoftImageF(h, 4, 2, 2, 4.0f, 4.0f, floatCells), 0);

    const int blend = MakeBlendGraphFromSoftImage(h);
    ASSERT_GT(blend, 0);
    // The blend graph carries the flag in its request while the global setting is restored to 0
    // afterwards.
    EXPECT_EQ(LookupLoadedGraph(blend)->image->request.blendGraph, 1);
    EXPECT_EQ(GraphicsState.createBlendGraph, 0) << "the setting is as it was";

    // Refills keep the handle and take the other image's pixels.
    const int other = MakeXrgb8SoftImage(8, 8);
    FillSoftImage(other, 248, 0, 8, 255);
    // A refill of the same size keeps the handle but replaces every pixel.
    ASSERT_EQ(RefillGraphFromSoftImage(other, whole), 0);
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(whole), 3, 5), Rgb565(248, 0, 8));
    // Refills rect from columns 0 to 2, so (0, 1) becomes 0, 32, (0+1)*8=8.
    ASSERT_EQ(RefillGraphFromSoftImageRect(h, 0, 0, 3, 8, rect), 0);
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(rect), 0, 1), Rgb565(0, 32, 8));
    // A 4 x 4 source against the 8 x 8 graph is refused. That unnamed image is removed with the
    // rest by DeleteAllSoftImages below.
    EXPECT_EQ(RefillGraphFromSoftImage(MakeXrgb8SoftImage(4, 4), whole), -1) << "a size that differs";

    for (int g : {whole, rect, blend}) ReleaseGraph(g);
    for (int i = 0; i < 4; ++i) {
        ReleaseGraph(cells[i]);
        ReleaseGraph(floatCells[i]);
    }
    DeleteAllSoftImages();
}

TEST_F(SoftImage, DeleteAllLeavesNoHandle)
{
    std::vector<int> handles;
    // Twenty images of widths 3 to 22.
    for (int i = 0; i < 20; ++i) handles.push_back(MakeRgb8SoftImage(3 + i, 2));
    ASSERT_EQ(SoftImageCount(), 20);
    ASSERT_EQ(DeleteAllSoftImages(), 0);
    for (int h : handles) {
        // Every deleted handle is refused both by the soft-image accessor and by the loading
        // query.
        EXPECT_EQ(GetSoftImagePitch(h), -1);
        EXPECT_EQ(IsHandleLoading(h), -1);
    }
    EXPECT_EQ(SoftImageCount(), 0);
}
