// Graphics start-up and end inside library start-up with the real window, in
// software: the defaults a start gives, the screen-mode requests and changes
// with their fall-back chain and the monitor's limit on a reset, the colour
// format of DirectDraw surface formats, the draw target, clearing, locking
// and peeking the screen, the draw-state setters, the saved draw settings,
// the emulation of subtraction on a device without it, and the unwinding of
// a failed start.

#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "QnLogCapture.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <ddraw.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Window mode, sound and input off, graphics back at its process-start mode
// afterwards.
struct GraphicsScreen : testing::Test {
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        QnTest::ForgetScreenMode();
    }
    void TearDown() override
    {
        QnTest::EndSoftwareScreen();
        SetDDraw7CreateFailuresForTest(0);
        GraphicsState.emulate320x240 = 0;
    }
    static void Start(int width, int height, int bits)
    {
        ASSERT_EQ(RequestScreenMode(width, height, bits, 0), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
    }
};

struct ModeInfo {
    int width, height, bits;
    bool operator==(const ModeInfo &) const = default;
};

ModeInfo CurrentMode()
{
    ModeInfo mode = {};
    GetScreenModeInfo(&mode.width, &mode.height, &mode.bits);
    return mode;
}

std::string PrintMode(const ModeInfo &m)
{
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits);
}

} // namespace

// ---- Start-up and end ------------------------------------------------------------------------

TEST_F(GraphicsScreen, StartWithoutAModeGivesTheDefaultsInSoftware)
{
    ASSERT_EQ(SelectGraphicsApi(0), 0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const GraphicsStateRecord &g = GraphicsState;
    EXPECT_EQ(PrintMode(CurrentMode()), "640x480x16");
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
    EXPECT_EQ(GraphicsPlatformState.backEnd, 0);
    EXPECT_EQ(IsHardwareRendering(), 0);
    EXPECT_EQ(g.screenImage.width, 640);
    EXPECT_EQ(g.screenImage.store->colorType, MEMIMG_COLOR_16);
    EXPECT_EQ(g.softDrawImage, &g.screenImage);

    // The draw-state reset, read back from the record.
    EXPECT_EQ(g.blendMode, BLEND_NONE);
    EXPECT_EQ(g.blendGraph, -1);
    EXPECT_EQ(g.softBlendGraphImage, nullptr);
    EXPECT_EQ(g.alphaTestMode, -1);
    EXPECT_EQ(g.brightColor, 0xFFFFFFu);
    EXPECT_EQ(g.zCompare2D, 4);
    EXPECT_EQ(g.zCompare3D, 4);
    EXPECT_EQ(g.fog.fogMode, 3);
    EXPECT_EQ(g.fog.fogColor, 0xFFFFFFFFu);
    EXPECT_EQ(g.fog.fogEnd, 1500.0f);
    for (int stage = 0; stage < TEXTURE_STAGES; ++stage) {
        EXPECT_EQ(g.textureAddressU[stage], 3);
        EXPECT_EQ(g.textureAddressW[stage], 3);
    }
    EXPECT_EQ(g.depth2D, 0.2f);
    EXPECT_EQ(g.fillMode, 3);
    EXPECT_EQ(g.maxAnisotropy, 1);
    EXPECT_EQ(g.createAlphaTest, 1);
    EXPECT_EQ(g.drawSettingsChanged, 1);
    EXPECT_NE(g.defaultLight, -1);
    RECT area;
    GetDrawClipRect(&area);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);

    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    GetDrawClipRect(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);

    // A second start changes nothing.
    const GraphicsStateRecord before = g;
    EXPECT_EQ(StartupGraphics(), 0);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
}

TEST_F(GraphicsScreen, EndBeforeAnyStartTouchesNothing)
{
    const GraphicsStateRecord before = GraphicsState;
    const HandleTypeManager graphType = HandleTypeManagers[HANDLE_TYPE_GRAPH];
    EXPECT_EQ(ShutdownGraphics(), 0);
    EXPECT_EQ(std::memcmp(&before, &GraphicsState, sizeof GraphicsState), 0);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_GRAPH].setUp, graphType.setUp);
}

TEST_F(GraphicsScreen, AFailedStartUnwindsAndTheNextStartSucceeds)
{
    SetDDraw7CreateFailuresForTest(1);
    EXPECT_EQ(InitLibraryLocked(), -1);
    EXPECT_EQ(GraphicsState.started, 0);
    for (HandleType type : {HANDLE_TYPE_GRAPH, HANDLE_TYPE_SHADER, HANDLE_TYPE_SHADER_CONSTANT_BUFFER,
                            HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER, HANDLE_TYPE_SHADOWMAP})
        EXPECT_EQ(HandleTypeManagers[type].setUp, 0) << type;
    EXPECT_EQ(GetAllocationCount(), 0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(GraphicsState.started, 1);
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
}

// ---- Screen mode ------------------------------------------------------------------------------

TEST_F(GraphicsScreen, RequestsBeforeStartOnlyStore)
{
    EXPECT_EQ(RequestScreenMode(320, 240, 0, 0), 0);
    EXPECT_EQ(PrintMode(CurrentMode()), "320x240x16");
    EXPECT_EQ(RequestScreenMode(640, 480, 24, 0), -1);
    EXPECT_EQ(RequestScreenMode(0, 480, 16, 0), -1);
    EXPECT_EQ(PrintMode(CurrentMode()), "320x240x16");
    // With 320 x 240 emulation every size becomes 320 x 240.
    GraphicsState.emulate320x240 = 1;
    EXPECT_EQ(RequestScreenMode(800, 600, 32, 0), 0);
    EXPECT_EQ(PrintMode(CurrentMode()), "320x240x32");

    // Before start-up a mode change stops after remembering and leaves no mark.
    QnTest::LogCapture log;
    EXPECT_EQ(ChangeScreenMode(640, 480, 16, 0, 0), 0);
    EXPECT_EQ(GraphicsState.changingMode, 0);
    EXPECT_EQ(PrintMode(CurrentMode()), "320x240x32");
}

TEST_F(GraphicsScreen, ModeChangeAfterStartRestartsGraphics)
{
    Start(320, 240, 16);
    QnTest::LogCapture log;
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 0, -1), 0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(GraphicsState.changingMode, 0);

    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(RequestScreenMode(640, 480, 16, 0), 0);
    EXPECT_EQ(PrintMode(CurrentMode()), "640x480x16");
    EXPECT_EQ(GraphicsState.changingMode, 0);
    EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
    EXPECT_EQ(GraphicsState.screenImage.width, 640);
    EXPECT_TRUE(log.contains(L"画面モード変更処理を開始します\n"));
    EXPECT_TRUE(log.contains(L"画面モード変更処理は正常に終了しました\n"));
    EXPECT_EQ(LogState.indent, 0);
}

TEST_F(GraphicsScreen, FailedRestartsWalkTheFallBackChain)
{
    struct Case {
        int failures;
        int expectedResult;
        const char *expectedMode;
    };
    // From 400 x 300 x 32 to 320 x 240 x 16.
    const Case cases[] = {
        {0, 0, "320x240x16"},   // the request
        {1, 0, "640x480x16"},   // 320 x 240 shown doubled on 640 x 480
        {2, 0, "400x300x32"},   // the mode before
        {3, 0, "640x480x16"},   // 640 x 480 x 16
        {4, 0, "640x480x32"},   // 640 x 480 x 32
        {5, -1, nullptr},       // nothing starts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        Start(400, 300, 32);
        QnTest::LogCapture log;
        SetDDraw7CreateFailuresForTest(c.failures);
        EXPECT_EQ(ChangeScreenMode(320, 240, 16, 0, 0), c.expectedResult);
        EXPECT_EQ(GraphicsState.changingMode, 0);
        EXPECT_EQ(LogState.indent, 0);
        if (c.expectedMode != nullptr) {
            EXPECT_EQ(PrintMode(CurrentMode()), c.expectedMode);
            EXPECT_EQ(GraphicsState.started, 1);
            EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT);
        } else {
            EXPECT_EQ(GraphicsState.started, 0);
            EXPECT_TRUE(log.contains(L"予期せぬ画面モード変更不能現象が起きました2\n"));
        }
        SetDDraw7CreateFailuresForTest(0);
        EndLibraryLocked();
        QnTest::ForgetScreenMode();
    }
}

// A mode change by device reset keeps a window that its monitor can show:
// a larger request leaves the mode and the screen as they are, with the log
// indent back; a request the monitor holds resets to it.
TEST_F(GraphicsScreen, ResetModeChangeRefusesAWindowLargerThanItsMonitor)
{
    Start(320, 240, 16);
    ASSERT_EQ(SetScreenModeChangeOption(0), 0);
    const MONITORDATA *monitor = GetFullScreenMonitorRecord();
    ASSERT_NE(monitor, nullptr);
    ASSERT_GE(monitor->width, 640);
    ASSERT_GE(monitor->height, 480);
    for (const ModeInfo &tooLarge : {ModeInfo{monitor->width + 1, 240, 16}, ModeInfo{320, monitor->height + 1, 16}}) {
        SCOPED_TRACE(PrintMode(tooLarge));
        QnTest::LogCapture log;
        EXPECT_EQ(ChangeScreenMode(tooLarge.width, tooLarge.height, 16, 0, -1), 0);
        EXPECT_EQ(PrintMode(CurrentMode()), "320x240x16");
        EXPECT_EQ(GraphicsState.screenImage.width, 320);
        EXPECT_EQ(GraphicsState.changingMode, 0);
        EXPECT_EQ(LogState.indent, 0);
        EXPECT_FALSE(log.contains(L"画面モード変更処理は正常に終了しました\n"));
    }
    EXPECT_EQ(ChangeScreenMode(640, 480, 16, 0, -1), 0);
    EXPECT_EQ(PrintMode(CurrentMode()), "640x480x16");
    EXPECT_EQ(GraphicsState.screenImage.width, 640);
    SetScreenModeChangeOption(1);
}

// ---- Surface formats -----------------------------------------------------------------------------------

// Colour bits, bytes per pixel, masks, widths and shifts come from the
// surface format, the spare bits being the depth's bits in no channel; the
// other fields keep what they held.
TEST_F(GraphicsScreen, ColorFormatFromPixelFormatFollowsTheMaskRule)
{
    struct Case {
        DWORD bits, red, green, blue, alpha;
        uint32_t spare;
        int widths[5], shifts[5];   // red, green, blue, alpha, spare
    };
    const Case cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, 0, {5, 6, 5, 0, 0}, {11, 5, 0, 0, 0}},
        {16, 0x7C00, 0x03E0, 0x001F, 0, 0x8000, {5, 5, 5, 0, 1}, {10, 5, 0, 0, 15}},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000u, {8, 8, 8, 0, 8}, {16, 8, 0, 0, 24}},
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, {8, 8, 8, 8, 0}, {16, 8, 0, 24, 0}},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, 0, {8, 8, 8, 0, 0}, {16, 8, 0, 0, 0}},
        {16, 0x0F0F, 0, 0, 0, 0xF0F0, {4, 0, 0, 0, 4}, {0, 0, 0, 0, 4}},   // a mask with a gap
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        SCOPED_TRACE(c.red);
        DDPIXELFORMAT pixelFormat = {};
        pixelFormat.dwSize = sizeof pixelFormat;
        pixelFormat.dwFlags = DDPF_RGB | (c.alpha != 0 ? DDPF_ALPHAPIXELS : 0);
        pixelFormat.dwRGBBitCount = c.bits;
        pixelFormat.dwRBitMask = c.red;
        pixelFormat.dwGBitMask = c.green;
        pixelFormat.dwBBitMask = c.blue;
        pixelFormat.dwRGBAlphaBitMask = c.alpha;
        COLORFORMAT format;
        std::memset(&format, 0xA5, sizeof format);
        EXPECT_EQ(ColorFormatFromPixelFormat(&pixelFormat, &format), 0);
        EXPECT_EQ(format.colorBits, c.bits);
        EXPECT_EQ(format.bytesPerPixel, c.bits / 8);
        EXPECT_EQ(format.redMask, c.red);
        EXPECT_EQ(format.greenMask, c.green);
        EXPECT_EQ(format.blueMask, c.blue);
        EXPECT_EQ(format.alphaMask, c.alpha);
        EXPECT_EQ(format.spareMask, c.spare);
        const uint8_t widths[5] = {format.redWidth, format.greenWidth, format.blueWidth, format.alphaWidth,
                                   format.spareWidth};
        const uint8_t shifts[5] = {format.redShift, format.greenShift, format.blueShift, format.alphaShift,
                                   format.spareShift};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(widths[k], c.widths[k]) << "width " << k;
            EXPECT_EQ(shifts[k], c.shifts[k]) << "shift " << k;
        }
        EXPECT_EQ(format.compressedCode, 0xA5);
        EXPECT_EQ(format.channelCount, 0xA5);
        EXPECT_EQ(format.maxPaletteIndex, static_cast<int32_t>(0xA5A5A5A5u));
        EXPECT_EQ(format.palette[255], 0xA5A5A5A5u);
    }
}

// The software renderer's DirectDraw object reports the desktop's format,
// which converts to the bits GDI reports, with red, green and blue apart.
TEST_F(GraphicsScreen, TheDesktopSurfaceFormatConverts)
{
    Start(320, 240, 16);
    IDirectDraw7 *directDraw = G_DDraw7_GetObject();
    ASSERT_NE(directDraw, nullptr);
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(directDraw->GetDisplayMode(&desc), DD_OK);
    COLORFORMAT format = {};
    ASSERT_EQ(ColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &format), 0);
    const HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(format.colorBits, bits);
    EXPECT_NE(format.redMask, 0u);
    EXPECT_EQ(format.redMask & format.greenMask, 0u);
    EXPECT_EQ(format.greenMask & format.blueMask, 0u);
    EXPECT_EQ((format.redMask | format.greenMask | format.blueMask | format.alphaMask) & format.spareMask, 0u);
}

// ---- Draw target, clearing and pixels ------------------------------------------------------------

TEST_F(GraphicsScreen, BadTargetsAreRefusedWithNothingChanged)
{
    Start(320, 240, 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    const GraphicsStateRecord before = GraphicsState;
    // Not a handle, a handle of another type, a stale graph.
    for (int target : {0, 12345, -1, -5, static_cast<int>(0x04000001u | (HANDLE_TYPE_SOUND << 26))})
        EXPECT_EQ(SelectDrawTarget(target), -1) << target;
    const int graph = CreateHandle(HANDLE_TYPE_GRAPH, 0, 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(SelectDrawTarget(graph), -1) << "a graph that was not made drawable";
    DeleteHandle(graph);
    EXPECT_EQ(SelectDrawTarget(graph), -1);
    EXPECT_EQ(std::memcmp(&before, &GraphicsState, sizeof GraphicsState), 0);
}

// In software every graph has a memory image to draw into, yet only one
// made drawable is a draw target: a graph made from an image without the
// render-target setting is refused with nothing changed, and a draw that
// follows lands on the screen, not in the graph.
TEST_F(GraphicsScreen, SoftwareRefusesAGraphNotMadeDrawable)
{
    Start(320, 240, 32);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    BASEIMAGE image = {};
    ASSERT_EQ(CreateXrgb8BaseImage(16, 16, &image), 0);
    std::memset(image.pixels, 0, static_cast<size_t>(image.pitch) * 16);
    const int plain = MakeGraphFromBaseImage(&image);
    ASSERT_EQ(SetNewGraphRenderTarget(1), 0);
    const int drawable = MakeGraphFromBaseImage(&image);
    SetNewGraphRenderTarget(0);
    DiscardBaseImage(&image);
    ASSERT_GT(plain, 0);
    ASSERT_GT(drawable, 0);
    EXPECT_EQ(IsDrawableGraph(plain), 0);
    EXPECT_EQ(IsDrawableGraph(drawable), 1);

    const GraphicsStateRecord before = GraphicsState;
    EXPECT_EQ(SelectDrawTarget(plain), -1);
    EXPECT_EQ(std::memcmp(&before, &GraphicsState, sizeof GraphicsState), 0);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    ASSERT_EQ(DrawRectangle(0, 0, 4, 4, PackScreenColor(255, 255, 255), 1), 0);
    EXPECT_EQ(GetMemImgPixel(GetGraphMemImg(plain), 1, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(PeekScreenPixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);

    EXPECT_EQ(SelectDrawTarget(drawable), 0);
    EXPECT_EQ(GetTargetScreen(), drawable);
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseGraph(plain);
    ReleaseGraph(drawable);
}

// The software renderer cannot draw into a graph whose image has alpha: the
// target is refused before anything changes. Without alpha it is selected.
TEST_F(GraphicsScreen, SoftwareRefusesADrawableGraphWithAlpha)
{
    Start(320, 240, 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    // A drawable graph made from an image with alpha keeps the alpha.
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(64, 32, &image), 0);
    std::memset(image.pixels, 0x80, static_cast<size_t>(image.pitch) * 32);
    ASSERT_EQ(SetNewGraphRenderTarget(1), 0);
    ASSERT_EQ(SetNewGraphRenderTargetAlpha(1), 0);
    const int withAlpha = NewGraphFromBaseImage(&image, nullptr);
    SetNewGraphRenderTarget(0);
    SetNewGraphRenderTargetAlpha(0);
    DiscardBaseImage(&image);
    const int plain = CreateScreenGraph(64, 32, 0);
    ASSERT_GT(withAlpha, 0);
    ASSERT_EQ(IsDrawableGraph(withAlpha), 1);
    ASSERT_GT(plain, 0);
    ASSERT_NE(GetGraphMemImg(withAlpha), nullptr);
    ASSERT_TRUE(GetGraphMemImg(withAlpha)->store->alphaFlag);
    const GraphicsStateRecord before = GraphicsState;
    EXPECT_EQ(SelectDrawTarget(withAlpha), -1);
    EXPECT_EQ(std::memcmp(&before, &GraphicsState, sizeof GraphicsState), 0);

    EXPECT_EQ(SelectDrawTarget(plain), 0);
    EXPECT_EQ(GetTargetScreen(), plain);
    EXPECT_EQ(GraphicsState.targetWidth, 64);
    EXPECT_EQ(GraphicsState.softDrawImage, GetGraphMemImg(plain));
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseGraph(withAlpha);
    ReleaseGraph(plain);
}

TEST_F(GraphicsScreen, ClearLockAndPeek)
{
    Start(320, 240, 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(PeekScreenPixel(GraphicsState.targetWidth, 0), -1);
    EXPECT_EQ(PeekScreenPixel(0, GraphicsState.targetHeight), -1);
    EXPECT_EQ(PeekScreenPixel(-1, 0), -1);

    // x1 of -1: the whole target, in the packed clear colour.
    SetScreenClearColor(255, 0, 0);
    const RECT partial = {-1, 0, 10, 10};
    EXPECT_EQ(ClearTargetScreen(&partial), 0);
    for (int y : {0, 100, 239})
        for (int x : {0, 160, 319}) EXPECT_EQ(PeekScreenPixel(x, y), 0xF800) << x << "," << y;
    SetScreenClearColor(0, 0, 255);
    const RECT corner = {0, 0, 2, 2};
    ClearTargetScreen(&corner);
    EXPECT_EQ(PeekScreenPixel(1, 1), 0x001F);
    EXPECT_EQ(PeekScreenPixel(2, 1), 0xF800);

    BASEIMAGE image = {};
    for (const RECT &bad : {RECT{5, 5, 5, 10}, RECT{5, 5, 10, 5}, RECT{-1, 0, 5, 5}, RECT{0, 0, 321, 5},
                            RECT{0, 0, 5, 241}, RECT{10, 0, 5, 5}})
        EXPECT_EQ(LockTargetScreenPixels(&bad, &image, -1, -1, -1, 0, 0), -1);
    EXPECT_EQ(GraphicsState.targetLocked, 0);

    // A lock is a view: a pixel written through it is on the screen.
    const RECT rect = {10, 20, 30, 40};
    ASSERT_EQ(LockTargetScreenPixels(&rect, &image, -1, -1, -1, 0, 0), 0);
    EXPECT_EQ(GraphicsState.targetLocked, 1);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(image.format.bytesPerPixel, 2);
    static_cast<uint16_t *>(image.pixels)[0] = 0x07E0;
    reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(image.pixels) + image.pitch)[1] = 0x1234;
    EXPECT_EQ(PeekScreenPixel(10, 20), 0x07E0);
    EXPECT_EQ(PeekScreenPixel(11, 21), 0x1234);
    EXPECT_EQ(UnlockTargetScreenPixels(), 0);
    EXPECT_EQ(GraphicsState.targetLocked, 0);
}

// ---- Draw state -----------------------------------------------------------------------------------

TEST_F(GraphicsScreen, BlendModeComparesTheRawArgument)
{
    Start(320, 240, 16);
    GraphicsStateRecord &g = GraphicsState;
    EXPECT_EQ(SelectBlendMode(BLEND_ALPHA, 300), 0);
    EXPECT_EQ(g.blendParam, 255);
    EXPECT_EQ(MemImgDrawState.blendMode, BLEND_ALPHA);

    // (1, 255) matches the stored values and returns before the renderer hears of it.
    MemImgDrawState.blendParam = 77;
    EXPECT_EQ(SelectBlendMode(BLEND_ALPHA, 255), 0);
    EXPECT_EQ(MemImgDrawState.blendParam, 77);
    // (1, 300) differs from the stored 255 and does the whole work again.
    EXPECT_EQ(SelectBlendMode(BLEND_ALPHA, 300), 0);
    EXPECT_EQ(MemImgDrawState.blendParam, 255);

    // Only a change of mode raises drawSettingsChanged.
    g.drawSettingsChanged = 0;
    EXPECT_EQ(SelectBlendMode(BLEND_ALPHA, 100), 0);
    EXPECT_EQ(g.drawSettingsChanged, 0);
    EXPECT_EQ(SelectBlendMode(BLEND_ADD, 100), 0);
    EXPECT_EQ(g.drawSettingsChanged, 1);

    // Ids the back ends have no table entry for are refused.
    for (int mode : {23, -1, 1000}) {
        EXPECT_EQ(SelectBlendMode(mode, 0), -1) << mode;
        EXPECT_EQ(g.blendMode, BLEND_ADD);
        EXPECT_EQ(g.blendParam, 100);
    }
    EXPECT_EQ(SelectBlendMode(BLEND_LAST, 0), 0);

    // The draw colour's alpha: 0xFF in mode 0 unless the parameter counts as alpha.
    SelectBlendMode(BLEND_NONE, 128);
    SetBrightColor(0x12, 0x34, 0x56);
    EXPECT_EQ(GetDrawColorArgb(), 0xFF123456u);
    g.paramAsAlpha = 1;
    EXPECT_EQ(GetDrawColorArgb(), 0x80123456u);
    g.paramAsAlpha = 0;
    SelectBlendMode(BLEND_ALPHA, 128);
    EXPECT_EQ(GetDrawColorArgb(), 0x80123456u);

    // Bright colour: clamped, handed to the renderer, getters take nulls.
    SetBrightColor(300, -5, 128);
    EXPECT_EQ(g.brightColor, 0xFF0080u);
    EXPECT_EQ(MemImgDrawState.brightColor, 0xFF0080u);
    int red = 0;
    EXPECT_EQ(GetBrightColorRGB(&red, nullptr, nullptr), 0);
    EXPECT_EQ(red, 255);
    EXPECT_EQ(GetBlendModeAndParam(nullptr, nullptr), 0);
}

TEST_F(GraphicsScreen, DrawAreaIsNormalisedAndClampedIntoTheTarget)
{
    Start(320, 240, 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    struct Case {
        RECT request;
        RECT expected;
        int empty;
    };
    const Case cases[] = {
        {{100, 50, 20, 10}, {20, 10, 100, 50}, 0},
        {{-5, -5, 400, 300}, {0, 0, 320, 240}, 0},
        {{400, 0, 500, 10}, {320, 0, 320, 10}, 1},
        {{10, 10, 10, 20}, {10, 10, 10, 20}, 1},
    };
    for (const Case &c : cases) {
        const RECT &r = c.request;
        EXPECT_EQ(SetDrawClipRect(r.left, r.top, r.right, r.bottom), 0);
        RECT area;
        GetDrawClipRect(&area);
        EXPECT_EQ(area.left, c.expected.left);
        EXPECT_EQ(area.top, c.expected.top);
        EXPECT_EQ(area.right, c.expected.right);
        EXPECT_EQ(area.bottom, c.expected.bottom);
        EXPECT_EQ(GraphicsState.drawAreaEmpty, c.empty);
        EXPECT_EQ(GraphicsState.requestedDrawArea.left, r.left);
        EXPECT_EQ(GraphicsState.drawAreaF[2], static_cast<float>(c.expected.right));
        EXPECT_EQ(MemImgDrawState.clipRect.right, c.expected.right);
    }
}

TEST_F(GraphicsScreen, ClearingTheBlendGraph)
{
    Start(320, 240, 16);
    MEMIMG stale = {};
    GraphicsState.blendGraph = 5;
    GraphicsState.softBlendGraphImage = &stale;
    EXPECT_EQ(SetBlendGraphParams(0, 1, 10, 20), 0);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    EXPECT_EQ(GraphicsState.softBlendGraphImage, nullptr);
    EXPECT_EQ(SetBlendGraphParams(0, 3), -1);
    EXPECT_EQ(SetBlendGraphParams(0, -1), -1);
    EXPECT_EQ(SetBlendGraphPositionMode(2), -1);
    EXPECT_EQ(SetBlendGraphParams(0x04000001, 1, 10, 20), -1) << "no such graph";
}

TEST_F(GraphicsScreen, SavedDrawSettingsComeBack)
{
    Start(320, 240, 16);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    SelectBlendMode(BLEND_ADD, 99);
    SetTextureFilterMode(1);
    SetDrawClipRect(5, 6, 70, 80);
    SetCameraClipRangeD(3.0, 900.0);
    SCREENDRAWSETTINGS saved;
    SaveDrawSettings(&saved);

    ASSERT_EQ(SelectDrawTarget(SCREEN_FRONT), 0);
    SelectBlendMode(BLEND_NONE, 0);
    SetTextureFilterMode(0);
    SetCameraClipRangeD(10.0, 100.0);
    EXPECT_EQ(RestoreDrawSettings(&saved), 0);

    const GraphicsStateRecord &g = GraphicsState;
    EXPECT_EQ(g.blendMode, BLEND_ADD);
    EXPECT_EQ(g.blendParam, 99);
    EXPECT_EQ(g.textureFilterMode, 1);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    EXPECT_EQ(g.drawArea.left, 5);
    EXPECT_EQ(g.drawArea.bottom, 80);
    EXPECT_EQ(g.cameraState.nearZ, 3.0);
    EXPECT_EQ(g.cameraState.farZ, 900.0);
    SCREENDRAWSETTINGS again;
    SaveDrawSettings(&again);
    EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
}

// ---- Subtraction on a device without it --------------------------------------------------------

TEST_F(GraphicsScreen, SubtractionIsEmulatedBetweenTwoInversions)
{
    Start(320, 240, 16);
    QnTest::ScopedRecordingBackEnds backEnds(true, false);
    GraphicsStateRecord &g = GraphicsState;
    const int savedHardware = g.hardware;
    GraphicsPlatformState.backEnd = 1;
    g.hardware = 1;
    g.canSubtractBlend = 0;
    SelectBlendMode(BLEND_SUB, 100);
    SetBrightColor(10, 20, 30);
    QnTest::RecordingState().calls.clear();

    BeginSubtractBlendEmulation(4, 5, 40, 50);
    EndSubtractBlendEmulation(4, 5, 40, 50);

    std::vector<std::string> seen;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
        std::string text = call.op;
        if (call.op == "ApplyBlendMode" || call.op == "FillBox") {
            for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
            seen.push_back(text);
        }
    }
    const std::string whiteBox = "FillBox 4 5 40 50 " + std::to_string(0xFFFFFFFFu);
    const std::vector<std::string> expected = {
        "ApplyBlendMode 3 255", whiteBox, "ApplyBlendMode 5 100",   // begin: invert, then add
        "ApplyBlendMode 3 255", whiteBox, "ApplyBlendMode 3 100",   // end: invert, then back to 3
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(g.blendMode, BLEND_SUB);
    EXPECT_EQ(g.blendParam, 100);
    EXPECT_EQ(g.brightColor, 0x0A141Eu);
    g.hardware = savedHardware;
}
