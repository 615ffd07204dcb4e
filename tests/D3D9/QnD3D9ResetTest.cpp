// The Direct3D 9 device reset, device loss and shutdown on Wine's device in
// the engine's window: a scene of graphs (from a PNG file, from memory,
// divided, a render target the program redraws), a vertex buffer and a user
// shader survive a lost plain device found on activation and a re-creation
// of the extended one, read back pixel for pixel; the program's callbacks and
// the log show the order of the steps; a start-up that fails inside a reset,
// the skip-drawing flag, and the order of the shutdown's releases and lines.

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

// What the program's callbacks saw, in order.
std::vector<std::string> Events;
int LostArgument = 11, RestoreArgument = 22;
int RenderTargetGraph = -1;
// Whether the device and the render target's texture existed when the lost
// callback ran, and again when the restored callback ran.
bool LostBeforeRelease = false, RestoredAfterRecreation = false;

bool GraphHasTexture(int graph)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr || record->image == nullptr || record->image->hardware.pieceCount < 1) return false;
    return D3D9PieceObjects(&OrigImagePieces(record->image)[0])->texture != nullptr;
}

void OnLost(void *argument)
{
    Events.push_back(argument == &LostArgument ? "lost" : "lost with a wrong argument");
    LostBeforeRelease = D3D9DeviceState.device != nullptr && GraphHasTexture(RenderTargetGraph);
}

// The render target's picture is the program's to draw again.
void DrawRenderTarget()
{
    SelectDrawTarget(RenderTargetGraph);
    ClearTargetScreen(nullptr);
    DrawRectangle(2, 3, 13, 12, PackScreenColor(250, 40, 30), 1);
    SelectDrawTarget(SCREEN_BACK);
}

void OnRestored(void *argument)
{
    Events.push_back(argument == &RestoreArgument ? "restored" : "restored with a wrong argument");
    RestoredAfterRecreation = D3D9DeviceState.device != nullptr && GraphHasTexture(RenderTargetGraph);
    DrawRenderTarget();
}

// A 16 x 16 picture with a different colour in every pixel.
BASEIMAGE GradientImage()
{
    return QnTest::MakeArgbImage(16, 16, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40u;
    });
}

std::vector<char> ReadFileBytes(const std::wstring &path)
{
    std::vector<char> bytes;
    if (FILE *file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// Plain ps_2_0: the colour output takes constant register 3.
const uint32_t PIXEL_SHADER[] = {0xFFFF0200u, 0x02000001u, 0x800F0800u, 0xA0E40003u, 0x0000FFFFu};

// The handles the scene draws and keeps.
struct Scene {
    int png = -1, memory = -1, target = -1;
    int divided[4] = {-1, -1, -1, -1};
    int vertexBuffer = -1, shader = -1;
    int font = -1;   // its glyphs live in the font's cache textures
};

// The back buffer as drawn so far, pending vertices drawn first.
std::vector<uint32_t> BackBufferPicture()
{
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    std::vector<uint32_t> picture = QnTest::ReadD3D9Surface(D3D9DeviceState.backBuffer, WIDTH, HEIGHT);
    for (uint32_t &pixel : picture) pixel &= 0xFFFFFFu;
    return picture;
}

std::vector<uint32_t> DrawScene(const Scene &scene)
{
    SelectDrawTarget(SCREEN_BACK);
    ClearTargetScreen(nullptr);
    PutGraph(10, 10, scene.png, 1);
    PutGraph(40, 10, scene.memory, 1);
    for (int i = 0; i < 4; ++i) PutGraph(70 + 12 * i, 10, scene.divided[i], 1);
    PutGraph(10, 40, scene.target, 1);
    DrawFontTextW(10, 70, L"Quarn 0123", 0xFFFFFF, scene.font);
    return BackBufferPicture();
}

// Starts the library on Direct3D 9 in a 320 x 240 window for each test
// (api 1 the plain device, 3 the extended one) and ends it again.
class D3D9ResetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
    }
    void SetUp() override
    {
        Events.clear();
        ASSERT_EQ(RequestScreenMode(WIDTH, HEIGHT, 32, 0), 0);
        D3D9DeviceState.noEx = 0;
    }
    void TearDown() override
    {
        Stop();
        SetDeviceLostCallback(nullptr, nullptr);
        SetDeviceRestoreCallback(nullptr, nullptr);
        D3D9DeviceState.objectLayer = nullptr;
        LibraryFlags.notDraw = 0;
        GraphicsState.modeChangeByReset = 0;
        SelectGraphicsApi(0);
    }
    bool Start(int api)
    {
        EXPECT_EQ(SelectGraphicsApi(api), 0);
        // The default order without Direct3D 11, which would come first.
        if (api == 3) SetDirect3D11Allowed(0);
        started_ = InitLibraryLocked() == 0;
        return started_ && GraphicsState.hardware == 1;
    }
    void Stop()
    {
        if (started_) EndLibraryLocked();
        started_ = false;
    }
    Scene MakeScene()
    {
        Scene scene;
        BASEIMAGE image = GradientImage();
        const std::wstring path = folder_.file(L"gradient.png");
        EXPECT_EQ(SaveBaseImageAsPng(path.c_str(), &image, 0), 0);
        FreeBaseImagePixels(&image);
        png_ = ReadFileBytes(path);
        scene.png = LoadImageAsGraphW(path.c_str());
        scene.memory = MakeGraphFromFileImage(png_.data(), int(png_.size()));
        CreateDividedGraphsFromMemory(png_.data(), int(png_.size()), 4, 2, 2, 8, 8, scene.divided);
        scene.target = RenderTargetGraph = CreateScreenGraph(16, 16, 0);
        DrawRenderTarget();
        scene.vertexBuffer = CreateVertexBufferHandle(3, 0);
        std::vector<uint8_t> vertices(3 * 48, 0x3C);
        WriteVertexBufferData(0, vertices.data(), 3, scene.vertexBuffer);
        scene.shader = CreatePixelShaderFromMemory(PIXEL_SHADER, sizeof PIXEL_SHADER);
        scene.font = CreateFontToHandleW(L"DejaVu Sans Mono", 16, -1, FONT_TYPE_ANTIALIAS, 0);
        return scene;
    }
    QnTest::TemporaryFolder folder_;
    std::vector<char> png_;
    bool started_ = false;
};

// Every used staging entry holds its object.
bool StagingObjectsExist()
{
    const D3D9StagingPoolRecord &pool = D3D9StagingPool;
    for (int i = 0; i < D3D9_STAGING_ENTRIES; ++i) {
        if (pool.surfaces[i].occupied && pool.surfaces[i].surface == nullptr) return false;
        if (pool.textures[i].occupied && pool.textures[i].texture == nullptr) return false;
    }
    return true;
}

bool SameMatrix(const MAT44D &a, const MAT44D &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Puts the plain device into the state Wine leaves it in after a reset
// refused because a default-pool render target lives: every call from then
// on answers "not reset".
bool LosePlainDevice()
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *target = nullptr;
    if (FAILED(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)))
        return false;
    D3DPRESENT_PARAMETERS parameters = QnTest::D3D9PresentParameters();
    device->Reset(&parameters);
    target->Release();
    return device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET;
}

// The plain device lost and found on activation, and the extended device
// made again on request: the same scene before and after, the callbacks
// around the release and re-creation, the draw area and matrices kept.
struct ResetCase {
    const char *name;
    int api;
    bool lose;   // the plain device is lost and the window check finds it
};

class D3D9ResetSceneTest : public D3D9ResetTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(D3D9ResetSceneTest, SceneCallbacksAndDrawStateSurvive)
{
    const ResetCase &c = GetParam();
    ASSERT_TRUE(Start(c.api));
    ASSERT_EQ(G_Hw_GetApiKind(), c.api == 1 ? GRAPHICS_API_KIND_D3D9 : GRAPHICS_API_KIND_D3D9EX);
    const Scene scene = MakeScene();
    ASSERT_TRUE(GraphHasTexture(scene.png) && GraphHasTexture(scene.memory) && GraphHasTexture(scene.divided[3]));
    const std::vector<uint32_t> before = DrawScene(scene);
    ASSERT_EQ(before[size_t(12) * WIDTH + 12], 0x202040u) << std::hex << before[size_t(12) * WIDTH + 12];
    ASSERT_EQ(before[size_t(45) * WIDTH + 15], 0xFA281Eu) << std::hex << before[size_t(45) * WIDTH + 15];
    int glyphPixels = 0;   // the text drew something to compare
    for (int y = 70; y < 90; ++y)
        for (int x = 10; x < 110; ++x) glyphPixels += before[size_t(y) * WIDTH + x] != before[size_t(69) * WIDTH + 5];
    ASSERT_GT(glyphPixels, 50);
    const bool deviceBuffer = LookupVertexBuffer(scene.vertexBuffer)->deviceObject != nullptr;

    SetDrawClipRect(5, 6, 300, 200);
    MAT44D view = GraphicsState.transforms.view.d;
    view.m[3][0] = 7.0, view.m[3][1] = -3.0;
    AssignViewMatrixD(view);
    const MAT44D projection = GraphicsState.transforms.projection.d;
    const MAT44D viewport = GraphicsState.transforms.viewport.d;

    SetDeviceLostCallback(OnLost, &LostArgument);
    SetDeviceRestoreCallback(OnRestored, &RestoreArgument);
    QnTest::LogCapture log;
    if (c.lose) {
        ASSERT_TRUE(LosePlainDevice());
        G_Hw_CheckDeviceLost();
    } else {
        // A device that is not lost is left alone by the check.
        G_Hw_CheckDeviceLost();
        EXPECT_TRUE(Events.empty());
        EXPECT_EQ(RecreateScreenDevice(), 0);
    }

    EXPECT_EQ(Events, (std::vector<std::string>{"lost", "restored"}));
    EXPECT_TRUE(LostBeforeRelease);
    EXPECT_TRUE(RestoredAfterRecreation);
    ASSERT_NE(D3D9DeviceState.device, nullptr);
    EXPECT_EQ(D3D9DeviceState.device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_TRUE(QnTest::LoggedInOrder(log.entries(), {L"Direct3DDevice9 の解放 2", L"d3d9.dll の解放 1",
                                                      L"オブジェクトを取得します.... 成功", L"グラフィックを復帰します"}));

    const RECT area = GraphicsState.drawArea;
    EXPECT_TRUE(area.left == 5 && area.top == 6 && area.right == 300 && area.bottom == 200);
    EXPECT_TRUE(SameMatrix(GraphicsState.transforms.view.d, view));
    EXPECT_TRUE(SameMatrix(GraphicsState.transforms.projection.d, projection));
    EXPECT_TRUE(SameMatrix(GraphicsState.transforms.viewport.d, viewport));
    EXPECT_EQ(GraphicsState.lightTable.resendAllLights, 1);
    EXPECT_TRUE(StagingObjectsExist());
    EXPECT_EQ(LookupVertexBuffer(scene.vertexBuffer)->deviceObject != nullptr, deviceBuffer);
    const SHADERDATA *shader = LookupUserShader(scene.shader, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(shader->backEnd->deviceShader, nullptr);

    EXPECT_EQ(DrawScene(scene), before);
}

INSTANTIATE_TEST_SUITE_P(Devices, D3D9ResetSceneTest,
                         ::testing::Values(ResetCase{"PlainLost", 1, true}, ResetCase{"ExtendedRecreated", 3, false}),
                         [](const ::testing::TestParamInfo<ResetCase> &info) { return std::string(info.param.name); });

// A Direct3D object that start-up is not given: the creation fails.
IDirect3D9 *RefuseObject(IDirect3D9 *created, int)
{
    created->Release();
    return nullptr;
}

TEST_F(D3D9ResetTest, FailedStartInsideResetKeepsEveryRecordForTheNextReset)
{
    ASSERT_TRUE(Start(1));
    const Scene scene = MakeScene();
    const std::vector<uint32_t> before = DrawScene(scene);
    SetDeviceLostCallback(OnLost, &LostArgument);
    SetDeviceRestoreCallback(OnRestored, &RestoreArgument);

    QnTest::LogCapture log;
    D3D9DeviceState.objectLayer = RefuseObject;
    EXPECT_EQ(G_D3D9_ResetScreen(0, -1, -1, -1, -1), -1);
    EXPECT_EQ(D3D9DeviceState.device, nullptr);
    EXPECT_EQ(GraphicsState.hardware, 0);
    EXPECT_EQ(Events, (std::vector<std::string>{"lost"}));
    EXPECT_EQ(log.count(L"デバイスの再作成に失敗しました"), 1);
    EXPECT_NE(LookupLoadedGraph(scene.png), nullptr);
    EXPECT_FALSE(GraphHasTexture(scene.png));
    // A second check finds no device and does nothing.
    G_Hw_CheckDeviceLost();
    EXPECT_EQ(D3D9DeviceState.device, nullptr);

    D3D9DeviceState.objectLayer = nullptr;
    Events.clear();
    EXPECT_EQ(G_D3D9_ResetScreen(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(GraphicsState.hardware, 1);
    EXPECT_EQ(Events, (std::vector<std::string>{"lost", "restored"}));
    EXPECT_TRUE(GraphHasTexture(scene.png));
    EXPECT_NE(LookupUserShader(scene.shader, 0)->backEnd->deviceShader, nullptr);
    EXPECT_EQ(DrawScene(scene), before);
}

TEST_F(D3D9ResetTest, SkipDrawingStoresOnlyTheMode)
{
    ASSERT_TRUE(Start(1));
    SetDeviceLostCallback(OnLost, &LostArgument);
    SetDeviceRestoreCallback(OnRestored, &RestoreArgument);
    const IDirect3DDevice9 *device = D3D9DeviceState.device;
    LibraryFlags.notDraw = 1;
    EXPECT_EQ(G_D3D9_ResetScreen(1, 640, 480, 16, 75), 0);
    EXPECT_EQ(GraphicsState.graphWidth, 640);
    EXPECT_EQ(GraphicsState.graphHeight, 480);
    EXPECT_EQ(GraphicsState.colorBits, 16);
    EXPECT_EQ(GraphicsState.refreshRate, 75);
    EXPECT_EQ(G_D3D9_ResetScreen(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(D3D9DeviceState.device, device);
    EXPECT_EQ(Events, (std::vector<std::string>{"lost", "lost"}));
    LibraryFlags.notDraw = 0;
    StoreScreenSize(WIDTH, HEIGHT);
    GraphicsState.colorBits = 32;
    GraphicsState.refreshRate = 0;
}

// A mode change to 640 x 480 on Direct3D 9, through the device reset (the
// handles kept) and through the default restart of graphics: the new back
// buffer and window have the new size and start-up's lines are logged again.
TEST_F(D3D9ResetTest, ModeChangeTo640x480StartsTheDeviceAgainAtTheNewSize)
{
    for (const bool byReset : {true, false}) {
        SCOPED_TRACE(byReset ? "by reset" : "by restart");
        ASSERT_EQ(RequestScreenMode(WIDTH, HEIGHT, 32, 0), 0);
        ASSERT_TRUE(Start(3));
        GraphicsState.modeChangeByReset = byReset ? 1 : 0;
        const Scene scene = MakeScene();
        QnTest::LogCapture log;
        EXPECT_EQ(RequestScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(GraphicsState.hardware, 1);
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(D3D9DeviceState.backBuffer->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 640u);
        EXPECT_EQ(desc.Height, 480u);
        RECT client = {};
        GetClientRect(GetMainHwnd(), &client);
        EXPECT_EQ(client.right - client.left, 640);
        EXPECT_EQ(client.bottom - client.top, 480);
        EXPECT_TRUE(QnTest::LoggedInOrder(log.entries(), {L"画面モード変更処理を開始します", L"d3d9.dll の解放 1",
                                                          L"IDirect3D9Ex オブジェクトを取得します.... 成功",
                                                          L"画面のフォーマットは"}));
        if (byReset) {
            EXPECT_TRUE(GraphHasTexture(scene.png));
        }
        GraphicsState.modeChangeByReset = 0;
        Stop();
    }
}

// The releases as the observer sees them, by the interface released.
std::vector<uintptr_t> Released;
void NoteRelease(D3D9ApiCall &call)
{
    if (std::strcmp(call.method, "Release") == 0) Released.push_back(call.arguments[0]);
}

size_t ReleasedAt(const void *object)
{
    for (size_t i = 0; i < Released.size(); ++i)
        if (Released[i] == reinterpret_cast<uintptr_t>(object)) return i;
    return Released.size();
}

TEST_F(D3D9ResetTest, ShutdownReleasesInOrderAndEndsWithTheLibrary)
{
    ASSERT_TRUE(Start(1));
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const void *order[] = {d.depthSurface, d.backBuffer, d.swapChain, d.device, d.object};
    for (const void *object : order) ASSERT_NE(object, nullptr);
    QnTest::LogCapture log;
    Released.clear();
    const D3D9ApiObserver previous = SetD3D9ApiObserver(NoteRelease);
    Stop();
    SetD3D9ApiObserver(previous);

    for (size_t i = 0; i + 1 < sizeof order / sizeof *order; ++i)
        EXPECT_LT(ReleasedAt(order[i]), ReleasedAt(order[i + 1])) << "release " << i;
    EXPECT_EQ(ReleasedAt(order[4]), Released.size() - 1);
    EXPECT_TRUE(d.device == nullptr && d.object == nullptr && d.module == nullptr && d.backBuffer == nullptr &&
                d.depthSurface == nullptr && d.swapChain == nullptr);
    EXPECT_EQ(GraphicsState.hardware, 0);
    const std::vector<std::wstring> entries = log.entries();
    EXPECT_TRUE(QnTest::LoggedInOrder(entries, {L"Direct3DDevice9 の解放 2", L"d3d9.dll の解放 1"}));
    size_t last = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].find(L"Direct3D") != std::wstring::npos || entries[i].find(L"d3d9") != std::wstring::npos)
            last = i;
    ASSERT_LT(last, entries.size());
    EXPECT_NE(entries[last].find(L"d3d9.dll の解放 1"), std::wstring::npos);

    // Released twice: nothing is left to release, nothing is logged.
    Released.clear();
    SetD3D9ApiObserver(NoteRelease);
    EXPECT_EQ(G_D3D9_ReleaseHandleObjects(), 0);
    EXPECT_EQ(G_D3D9_ReleaseDevice(), 0);
    SetD3D9ApiObserver(previous);
    EXPECT_TRUE(Released.empty());
    EXPECT_EQ(log.entries().size(), entries.size());
}

TEST_F(D3D9ResetTest, DialogBoxModeAndCallbacksWithoutDevice)
{
    // No device: the dialog-box switch is a no-op, and a null callback
    // switches the call off.
    EXPECT_EQ(G_D3D9_SetDialogBoxMode(1), 0);
    EXPECT_EQ(G_D3D9_StoreLostCallback(OnLost, &LostArgument), 0);
    EXPECT_EQ(D3D9DeviceState.callbacks.lostCallback, OnLost);
    EXPECT_EQ(G_D3D9_StoreLostCallback(nullptr, nullptr), 0);
    EXPECT_EQ(D3D9DeviceState.callbacks.lostCallback, nullptr);

    ASSERT_TRUE(Start(1));
    QnTest::D3D9ObserverScope calls;
    EXPECT_EQ(G_D3D9_SetDialogBoxMode(1), 0);
    const std::vector<D3D9ApiCall> set = QnTest::TakeD3D9Calls("SetDialogBoxMode");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].arguments[0], 1u);
    G_D3D9_SetDialogBoxMode(0);
}

} // namespace
