// Copying and saving the draw target in software with the real window: the
// screen saved in every format and read back by the engine's readers, a
// 16-bit screen's widening, a drawable graph saved, rectangles copied into
// base images, refusals that leave no file behind, the desktop captured
// under the presented window; and a whole cube-map graph saved as DDS
// through the recording back end, every face and level locked in turn.

#include "QnGraphicsRecordedCalls.h"
#include "QnScreenshot.h"
#include "QnSoftwareScreen.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

std::wstring TempPath(const std::wstring &name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"qn-save-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

bool FileExists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<uint8_t> FileBytes(const std::wstring &path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// A base image freed at the end of the scope.
struct Owned {
    BASEIMAGE b = {};
    ~Owned() { DiscardBaseImage(&b); }
};

// 0xRRGGBB of a pixel of a memory image in the software renderer's format.
uint32_t MemImgRgb(const MEMIMG *image, int x, int y)
{
    const uint32_t value = GetMemImgPixel(image, x, y);
    const COLORFORMAT *format = GetMemImgColorFormat(image->store->colorType, 0, 0);
    int r = 0, g = 0, b = 0, a = 0;
    UnpackFormatColor(format, value, &r, &g, &b, &a);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

uint32_t ImageRgb(const BASEIMAGE &image, int x, int y) { return GetBaseImagePixelArgb(&image, x, y) & 0xFFFFFF; }

// Boxes of distinct colours over the whole target, flat areas a JPEG keeps
// close to their colour.
struct Box {
    int x1, y1, x2, y2, r, g, b;
};
const Box TestBoxes[] = {
    {0, 0, 640, 480, 20, 40, 60},     {10, 10, 200, 150, 250, 10, 10},  {220, 30, 400, 200, 10, 240, 20},
    {420, 40, 630, 300, 30, 50, 230}, {50, 250, 300, 470, 240, 240, 0}, {330, 320, 600, 460, 255, 255, 255},
};

void DrawBoxes(int scale)
{
    for (const Box &box : TestBoxes)
        ASSERT_EQ(DrawRectangle(box.x1 / scale, box.y1 / scale, box.x2 / scale, box.y2 / scale,
                                PackScreenColor(box.r, box.g, box.b), 1),
                  0);
}

// The library on the software renderer in a window; ended after each test.
struct ScreenSave : testing::Test {
    void TearDown() override { QnTest::EndSoftwareScreen(); }
    static void Start(int width, int height, int bits)
    {
        ASSERT_TRUE(QnTest::StartSoftwareScreen(width, height, bits));
        ASSERT_EQ(GraphicsState.hardware, 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
};

// Counts the pixels of the screen that differ from the image read back, and
// the mean absolute error per channel.
struct Difference {
    int differing = 0;
    double meanError = 0;
};

Difference CompareWithScreen(const BASEIMAGE &image)
{
    Difference d;
    const MEMIMG *screen = &GraphicsState.screenImage;
    double total = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t want = MemImgRgb(screen, x, y), seen = ImageRgb(image, x, y);
            if (want != seen) ++d.differing;
            for (int shift : {0, 8, 16})
                total += std::abs(static_cast<int>(want >> shift & 0xFF) - static_cast<int>(seen >> shift & 0xFF));
        }
    d.meanError = total / (3.0 * image.width * image.height);
    return d;
}

} // namespace

// ---- The screen in every format ------------------------------------------------------------

TEST_F(ScreenSave, TheScreenReadsBackFromEveryFormat)
{
    Start(640, 480, 32);
    DrawBoxes(1);
    struct Case {
        const wchar_t *name;
        int type;
        bool exact;
    };
    const Case cases[] = {
        {L"shot.bmp", 0, true},
        {L"shot.jpg", 1, false},
        {L"shot.png", 2, true},
        {L"shot.dds", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::wstring path = TempPath(c.name);
        DeleteFileW(path.c_str());
        EXPECT_EQ(SaveScreenRectW(0, 0, 641, 480, path.c_str(), c.type, 95, 1, -1), -1);
        EXPECT_EQ(SaveScreenRectW(0, 0, 640, 481, path.c_str(), c.type, 95, 1, -1), -1);
        EXPECT_FALSE(FileExists(path)) << "a refused rectangle writes nothing";
        EXPECT_EQ(GraphicsState.targetLocked, 0);

        ASSERT_EQ(SaveScreenRectW(0, 0, 640, 480, path.c_str(), c.type, 95, 1, -1), 0);
        Owned read;
        ASSERT_EQ(ReadImageFileToBaseImage(path.c_str(), &read.b, 0), 0);
        EXPECT_EQ(read.b.width, 640);
        EXPECT_EQ(read.b.height, 480);
        const Difference d = CompareWithScreen(read.b);
        if (c.exact)
            EXPECT_EQ(d.differing, 0);
        else
            EXPECT_LE(d.meanError, 3.0);
        EXPECT_EQ(GraphicsState.targetLocked, 0);
        DeleteFileW(path.c_str());
    }
}

// A rectangle inside the screen, through the narrow entries and the format
// entries: the file holds that rectangle.
TEST_F(ScreenSave, ARectangleThroughTheNarrowAndFormatEntries)
{
    Start(640, 480, 32);
    DrawBoxes(1);
    const std::wstring png = TempPath(L"part.png"), bmp = TempPath(L"part.bmp"), dds = TempPath(L"part.dds");
    char narrow[MAX_PATH];
    std::snprintf(narrow, sizeof narrow, "%ls", bmp.c_str());
    ASSERT_EQ(SaveScreenRectAsPngW(190, 140, 230, 160, png.c_str(), 9), 0);
    ASSERT_EQ(SaveScreenRectAsBmp(190, 140, 230, 160, narrow), 0);
    ASSERT_EQ(SaveScreenRectAsDdsW(190, 140, 230, 160, dds.c_str()), 0);
    for (const std::wstring &path : {png, bmp, dds}) {
        Owned read;
        ASSERT_EQ(ReadImageFileToBaseImage(path.c_str(), &read.b, 0), 0);
        ASSERT_EQ(read.b.width, 40);
        ASSERT_EQ(read.b.height, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(ImageRgb(read.b, x, y), MemImgRgb(&GraphicsState.screenImage, 190 + x, 140 + y))
                    << x << "," << y;
        DeleteFileW(path.c_str());
    }
}

TEST_F(ScreenSave, RefusalsLeaveNoFileAndNothingLocked)
{
    Start(640, 480, 32);
    const std::wstring path = TempPath(L"refused.bmp");
    const std::wstring missing = TempPath(L"no-such-folder\\shot");
    DeleteFileW(path.c_str());
    struct Case {
        const char *name;
        int x1, y1, x2, y2, type;
        const wchar_t *path;
    };
    const Case cases[] = {
        {"type 4", 0, 0, 64, 64, 4, path.c_str()},
        {"type -1", 0, 0, 64, 64, -1, path.c_str()},
        {"empty", 10, 10, 10, 20, 0, path.c_str()},
        {"reversed", 20, 10, 10, 20, 0, path.c_str()},
        {"left of the screen", -1, 0, 64, 64, 0, path.c_str()},
        {"below the screen", 0, 470, 64, 481, 0, path.c_str()},
        {"no path", 0, 0, 64, 64, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveScreenRectW(c.x1, c.y1, c.x2, c.y2, c.path, c.type, 80, 1, -1), -1);
        EXPECT_FALSE(FileExists(path));
        EXPECT_EQ(GraphicsState.targetLocked, 0);
    }
    // A folder that does not exist: every writer fails, and so does the save.
    for (int type = 0; type < 4; ++type) {
        const std::wstring file = missing + std::to_wstring(type);
        EXPECT_EQ(SaveScreenRectW(0, 0, 64, 64, file.c_str(), type, 80, 1, -1), -1) << type;
        EXPECT_FALSE(FileExists(file));
    }
    EXPECT_EQ(SaveScreenRectAsJpeg(0, 0, 64, 64, nullptr, 80, 1), -1);
    EXPECT_EQ(GraphicsState.targetLocked, 0);
}

// The 16-bit screen's 5-6-5 pixels reach the BMP file widened by shifting:
// white is F8 FC F8.
TEST_F(ScreenSave, SixteenBitScreenWidensByShifting)
{
    Start(320, 240, 16);
    struct Case {
        int r, g, b;
        uint32_t expected;
    };
    const Case cases[] = {
        {255, 255, 255, 0xF8FCF8},
        {0, 0, 0, 0x000000},
        {0x84, 0x82, 0x84, 0x808080},
        {255, 0, 0, 0xF80000},
        {7, 3, 255, 0x0000F8},
        {0x0F, 0x3F, 0x1F, 0x083C18},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        ASSERT_EQ(DrawRectangle(i * 10, 0, i * 10 + 10, 10, PackScreenColor(cases[i].r, cases[i].g, cases[i].b), 1),
                  0);
    const std::wstring path = TempPath(L"sixteen.bmp");
    ASSERT_EQ(SaveScreenRectAsBmpW(0, 0, 320, 240, path.c_str()), 0);
    Owned read;
    ASSERT_EQ(ReadImageFileToBaseImage(path.c_str(), &read.b, 0), 0);
    ASSERT_EQ(read.b.width, 320);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(ImageRgb(read.b, i * 10 + 5, 5), cases[i].expected) << i;
    DeleteFileW(path.c_str());
}

// ---- Graphs -------------------------------------------------------------------------------------

TEST_F(ScreenSave, ADrawableGraphSavesItsPixels)
{
    Start(640, 480, 32);
    const int graph = CreateScreenGraph(48, 32, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 48, 32, PackScreenColor(0, 0, 80), 1), 0);
    ASSERT_EQ(DrawRectangle(5, 4, 30, 20, PackScreenColor(200, 100, 50), 1), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // The screen differs, so a save that read it would be caught.
    ASSERT_EQ(DrawRectangle(0, 0, 640, 480, PackScreenColor(255, 255, 255), 1), 0);

    const std::wstring path = TempPath(L"graph.png");
    DeleteFileW(path.c_str());
    EXPECT_EQ(SaveGraphRectAsPngW(0, 0, 49, 32, graph, path.c_str(), 6), -1);
    EXPECT_EQ(SaveGraphRectAsPngW(0, 0, 48, 33, graph, path.c_str(), 6), -1);
    EXPECT_FALSE(FileExists(path));
    ASSERT_EQ(SaveGraphRectAsPngW(0, 0, 48, 32, graph, path.c_str(), 6), 0);
    Owned read;
    ASSERT_EQ(ReadImageFileToBaseImage(path.c_str(), &read.b, 0), 0);
    ASSERT_EQ(read.b.width, 48);
    ASSERT_EQ(read.b.height, 32);
    const MEMIMG *pixels = GetGraphMemImg(graph);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) ASSERT_EQ(ImageRgb(read.b, x, y), MemImgRgb(pixels, x, y)) << x << "," << y;
    EXPECT_EQ(ImageRgb(read.b, 10, 10), 0xC86432u);
    DeleteFileW(path.c_str());

    // A rectangle of it, as DDS (a software graph: the rectangle alone).
    const std::wstring dds = TempPath(L"graph.dds");
    ASSERT_EQ(SaveGraphRectW(4, 3, 31, 21, graph, dds.c_str(), 3, 80, 1, -1), 0);
    Owned part;
    ASSERT_EQ(ReadImageFileToBaseImage(dds.c_str(), &part.b, 0), 0);
    EXPECT_EQ(part.b.width, 27);
    EXPECT_EQ(ImageRgb(part.b, 0, 0), 0x000050u);
    EXPECT_EQ(ImageRgb(part.b, 1, 1), 0xC86432u);
    DeleteFileW(dds.c_str());

    // Bad handles: none, another type, a screen id, a stale graph.
    const int stale = CreateScreenGraph(8, 8, 0);
    ReleaseGraph(stale);
    const int soundType = static_cast<int>(0x04000001u | (HANDLE_TYPE_SOUND << 26));
    for (int bad : {-1, 0, soundType, SCREEN_BACK, stale}) {
        EXPECT_EQ(SaveGraphRectW(0, 0, 8, 8, bad, path.c_str(), 2, 80, 1, -1), -1) << bad;
        EXPECT_EQ(SaveGraphRectAsDdsW(0, 0, 8, 8, bad, path.c_str()), -1) << bad;
    }
    EXPECT_FALSE(FileExists(path));
    ReleaseGraph(graph);
}

// A whole cube-map render target with three mip levels saved as DDS: every
// face and level is locked once and reaches the file in face order, levels
// from the largest down. A lock refused at face 2 frees all made so far.
TEST_F(ScreenSave, AWholeCubeMapGraphKeepsEveryFaceAndLevel)
{
    Start(320, 240, 32);
    QnTest::RecordingDeviceScope device(1);
    // The software start left no texture limit; the pretend device has one.
    GraphicsStateRecord &g = GraphicsState;
    const int savedLimits[3] = {g.maxTextureSize, g.maxTextureWidth, g.maxTextureHeight};
    g.maxTextureSize = g.maxTextureWidth = g.maxTextureHeight = 4096;
    GRAPHCREATEPARAM param;
    InitDrawableGraphCreateParams(&param, 32, 0);
    const int graph = CreateGraphFromParams(&param, 16, 16, 0, 0, 0, 0, 0);
    ASSERT_GT(graph, 0);
    ORIGIMAGE *image = LookupLoadedGraph(graph)->image;
    ASSERT_TRUE(IsHardwareOrigImage(image));
    image->request.cubeMap = 1;
    image->hardware.mipCount = 3;

    // The device's lock gives a view filled with face * 16 + level.
    static std::vector<uint32_t> pixels;
    QnTest::RecordingState().effects[{1, "LockDrawTarget"}] = [] {
        const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
        auto *view = reinterpret_cast<BASEIMAGE *>(static_cast<uintptr_t>(call.args[1]));
        const RECT &r = call.rects[0];
        const int face = static_cast<int>(call.args[4]), level = static_cast<int>(call.args[5]);
        pixels.assign(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top), 0xFF000000u | (face * 16 + level));
        *view = {};
        SetXrgb8ColorFormat(&view->format);
        view->width = r.right - r.left;
        view->height = r.bottom - r.top;
        view->pitch = view->width * 4;
        view->pixels = pixels.data();
    };
    QnTest::RecordingState().answers[{1, "LockDrawTarget"}] = 0;
    QnTest::RecordingState().calls.clear();

    const std::wstring path = TempPath(L"cube.dds");
    ASSERT_EQ(SaveGraphRectAsDdsW(0, 0, 16, 16, graph, path.c_str()), 0);
    const std::vector<QnTest::HwCall> locks = QnTest::CallsOf("LockDrawTarget");
    ASSERT_EQ(locks.size(), 18u);
    EXPECT_EQ(QnTest::CallsOf("UnlockDrawTarget").size(), 18u);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(static_cast<int>(locks[i].args[4]), i / 3) << i;   // face
        EXPECT_EQ(static_cast<int>(locks[i].args[5]), i % 3) << i;   // level
        EXPECT_EQ(locks[i].rects[0].right, 16 >> (i % 3)) << i;
        EXPECT_EQ(static_cast<int>(locks[i].args[6]), 1) << "read-only";
    }
    // The file: the header, then 6 faces of 16 x 16, 8 x 8 and 4 x 4 pixels.
    const std::vector<uint8_t> file = FileBytes(path);
    const size_t faceBytes = (256 + 64 + 16) * 4;
    ASSERT_EQ(file.size(), 128 + 6 * faceBytes);
    uint32_t mipCount = 0, caps2 = 0;
    std::memcpy(&mipCount, &file[28], 4);
    std::memcpy(&caps2, &file[112], 4);
    EXPECT_EQ(mipCount, 3u);
    EXPECT_EQ(caps2 & 0xFE00u, 0xFE00u) << "a cube map with all six faces";
    size_t at = 128;
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) {
            const int side = 16 >> level;
            EXPECT_EQ(file[at], face * 16 + level) << face << "/" << level;
            EXPECT_EQ(file[at + side * side * 4 - 4], face * 16 + level) << face << "/" << level;
            at += static_cast<size_t>(side) * side * 4;
        }
    DeleteFileW(path.c_str());

    // The lock refused at face 2: the images of faces 0 and 1 are freed (the
    // leak report at the end of the program shows it) and nothing is written.
    QnTest::RecordingState().calls.clear();
    QnTest::RecordingState().effects[{1, "UnlockDrawTarget"}] = [] {};
    auto fill = QnTest::RecordingState().effects[{1, "LockDrawTarget"}];
    QnTest::RecordingState().effects[{1, "LockDrawTarget"}] = [fill] {
        fill();
        const bool refuse = QnTest::RecordingState().calls.back().args[4] == 2;
        QnTest::RecordingState().answers[{1, "LockDrawTarget"}] = refuse ? -1 : 0;
    };
    EXPECT_EQ(SaveGraphRectAsDdsW(0, 0, 16, 16, graph, path.c_str()), -1);
    EXPECT_EQ(QnTest::CallsOf("LockDrawTarget").size(), 7u);
    EXPECT_EQ(QnTest::CallsOf("UnlockDrawTarget").size(), 6u);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(GraphicsState.targetLocked, 0);

    // A rectangle that is not the whole graph takes face 0, level 0 only.
    QnTest::RecordingState().answers[{1, "LockDrawTarget"}] = 0;
    QnTest::RecordingState().effects[{1, "LockDrawTarget"}] = fill;
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(SaveGraphRectAsDdsW(0, 0, 8, 16, graph, path.c_str()), 0);
    ASSERT_EQ(QnTest::CallsOf("LockDrawTarget").size(), 1u);
    EXPECT_EQ(FileBytes(path).size(), 128u + 8 * 16 * 4);
    DeleteFileW(path.c_str());
    ReleaseGraph(graph);
    g.maxTextureSize = savedLimits[0];
    g.maxTextureWidth = savedLimits[1];
    g.maxTextureHeight = savedLimits[2];
    pixels.clear();
    pixels.shrink_to_fit();
}

// ---- Copies into base images --------------------------------------------------------------------

TEST_F(ScreenSave, RectanglesCopyIntoBaseImagesConverted)
{
    Start(640, 480, 32);
    DrawBoxes(1);
    Owned image;
    ASSERT_EQ(CreateR5g6b5BaseImage(16, 16, &image.b), 0);
    std::memset(image.b.pixels, 0x5A, static_cast<size_t>(image.b.pitch) * 16);
    const std::vector<uint8_t> before(static_cast<uint8_t *>(image.b.pixels),
                                      static_cast<uint8_t *>(image.b.pixels) + image.b.pitch * 16);
    struct Case {
        const char *name;
        int x1, y1, x2, y2, dx, dy;
    };
    const Case refused[] = {
        {"8 + 10 > 16", 0, 0, 10, 10, 8, 0}, {"6 + 11 > 16", 0, 0, 10, 11, 0, 6}, {"empty", 5, 5, 5, 9, 0, 0},
        {"reversed", 9, 5, 5, 9, 0, 0},      {"left of the screen", -2, 0, 4, 4, 0, 0},
        {"beyond the screen", 636, 0, 641, 4, 0, 0},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(CopyScreenRectToBaseImageAt(c.x1, c.y1, c.x2, c.y2, &image.b, c.dx, c.dy), -1) << c.name;
        EXPECT_EQ(GraphicsState.targetLocked, 0) << c.name;
    }
    EXPECT_EQ(std::memcmp(image.b.pixels, before.data(), before.size()), 0);

    ASSERT_EQ(CopyScreenRectToBaseImageAt(195, 145, 205, 155, &image.b, 6, 6), 0);
    const COLORFORMAT *screenFormat = GetMemImgColorFormat(GraphicsState.screenImage.store->colorType, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint16_t seen = static_cast<uint16_t *>(image.b.pixels)[y * image.b.pitch / 2 + x];
            if (x >= 6 && y >= 6) {
                const uint32_t screen = GetMemImgPixel(&GraphicsState.screenImage, 195 + x - 6, 145 + y - 6);
                EXPECT_EQ(seen, ConvertColorValue(&image.b.format, screenFormat, screen)) << x << "," << y;
            } else {
                EXPECT_EQ(seen, 0x5A5A) << "outside the block: " << x << "," << y;
            }
        }
    // The plain form copies to the top left.
    ASSERT_EQ(CopyScreenRectToBaseImage(0, 0, 16, 16, &image.b), 0);
    EXPECT_EQ(static_cast<uint16_t *>(image.b.pixels)[0], ConvertColorValue(&image.b.format, screenFormat,
                                                                            GetMemImgPixel(&GraphicsState.screenImage, 0, 0)));
}

// ---- The desktop --------------------------------------------------------------------------------

// What the window shows, captured from the desktop under its client origin,
// equals what was presented.
TEST_F(ScreenSave, TheDesktopUnderTheWindowIsWhatWasPresented)
{
    Start(320, 240, 32);
    DrawBoxes(2);
    ASSERT_EQ(DrawRectangle(3, 5, 9, 60, PackScreenColor(1, 2, 3), 1), 0);
    QnTest::SettleWindowPaints(GetMainHwnd());
    ASSERT_EQ(PresentScreenDirect(), 0);
    QnTest::PumpWindowFor(60);
    POINT origin = {0, 0};
    ClientToScreen(GetMainHwnd(), &origin);

    const int graph = CreateScreenGraph(64, 64, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(CaptureDesktopToGraph(origin.x, origin.y, origin.x + 64, origin.y + 64, graph, 0, 0), 0);
    const MEMIMG *captured = GetGraphMemImg(graph);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (MemImgRgb(captured, x, y) != MemImgRgb(&GraphicsState.screenImage, x, y)) ++differing;
    EXPECT_EQ(differing, 0);

    // Placed at (40, 50) of the graph, the rectangle is cut to the graph.
    ASSERT_EQ(CaptureDesktopToGraph(origin.x, origin.y, origin.x + 64, origin.y + 64, graph, 40, 50), 0);
    EXPECT_EQ(MemImgRgb(captured, 40 + 3, 50 + 5), 0x010203u);
    EXPECT_EQ(MemImgRgb(captured, 63, 63), MemImgRgb(&GraphicsState.screenImage, 23, 13));

    // Entirely off the desktop, empty, or placed beyond the graph: refused.
    EXPECT_EQ(CaptureDesktopToGraph(-300, -300, -100, -100, graph, 0, 0), -1);
    EXPECT_EQ(CaptureDesktopToGraph(100000, 0, 100064, 64, graph, 0, 0), -1);
    EXPECT_EQ(CaptureDesktopToGraph(10, 10, 10, 20, graph, 0, 0), -1);
    EXPECT_EQ(CaptureDesktopToGraph(0, 0, 64, 64, graph, 64, 0), -1);
    const int stale = CreateScreenGraph(8, 8, 0);
    ReleaseGraph(stale);
    EXPECT_EQ(CaptureDesktopToGraph(0, 0, 8, 8, stale, 0, 0), -1);
    ReleaseGraph(graph);
}
