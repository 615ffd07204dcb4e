// The Direct3D 9 standard 3D shaders on Wine's device: which pack entries
// the settings choose (a table of cases over the six groups), the set-up
// making them on first use, binding them once, writing pixel c23 only when
// it changes and logging what it cannot make; a lit sphere drawn with the
// standard shaders against the same sphere drawn by the fixed pipeline; the
// depth a cube leaves in a shadow map; and that cube's shadow on a plane as
// the screen shows it, also with shapes drawn in their local frames.

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnTestProcess.h"
#include "../Graphics/QnShadowScene.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphics3DDraw.h"
#include "Quarn/QnGraphicsShadowMap.h"
#include "Quarn/QnGraphicsSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t BACKGROUND = 0xFF203040u;

IDirect3DDevice9 *Device() { return D3D9DeviceState.device; }

class D3D9Shader3DTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(QnTest::OpenD3D9DrawTest(saved_, savedBackEnd_));
        GraphicsState.transforms.state3DSent = 1;
    }
    void TearDown() override
    {
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeNormal3DShaderCode();
        D3D9StateCache = savedCache_;
        std::memset(D3D9ShaderObjects.standard3DControl, 0, sizeof D3D9ShaderObjects.standard3DControl);
        D3D9DeviceState.level10Option = 0;
        QnTest::CloseD3D9DrawTest(saved_, savedBackEnd_);
    }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
    D3D9StateCacheRecord savedCache_ = D3D9StateCache;
};

// ---- Choice ------------------------------------------------------------------------------------------

int KindOfMode(int mode) { return D3D9BlendModeTable[mode][2]; }

TEST_F(D3D9Shader3DTest, TheSettingsChooseTheirEntriesInEachGroup)
{
    G_D3D9_BuildLightCombinationTables();
    struct Case {
        const char *what;
        int lighting, fogEnable, fogMode;
        int codes[6];
        int enabledLights, model3, level10, blendMode;
        float specular;
        int shadowSlots, shadowTarget;
        D3D9Standard3DChoice expected;
    };
    const int k0 = KindOfMode(0);
    const Case cases[] = {
        {"lit without lights: combination 0, never per pixel", 1, 0, 0, {}, 0, 1, 0, 0, 0, 0, 0,
         {2686, 3294 + k0, -1, -1, 0}},
        {"four point lights on shader model 2: at the vertices", 1, 0, 0, {1, 1, 1, 1}, 4, 0, 0, 0, 0, 0, 0,
         {2372, 3056 + k0, -1, -1, 0}},
        {"four point lights on shader model 3: at every pixel", 1, 0, 0, {1, 1, 1, 1}, 4, 1, 0, 0, 0, 0, 0,
         {2692, 3336 + k0, 0, 64 + k0, 1}},
        {"directional and point, exp2 fog, specular, kind 2", 1, 1, 2, {3, 1}, 2, 1, 0, 10, 0.5f, 0, 0,
         {2789, 3373, 2, 423, 0}},
        {"one spot light with the level-10 option", 1, 0, 0, {2}, 1, 1, 1, 0, 0, 0, 0,
         {2694, 3308 + k0, 0, 106 + k0, 1}},
        {"a specular of 0.00001 is none", 1, 0, 0, {}, 0, 1, 0, 0, 0.00001f, 0, 0, {2686, 3294 + k0, -1, -1, 0}},
        {"a specular just above it counts", 1, 0, 0, {}, 0, 1, 0, 0, 0.00002f, 0, 0,
         {2687, 3294 + 7 + k0, -1, -1, 0}},
        {"subtract takes row 16's kind", 1, 0, 0, {}, 0, 1, 0, 3, 0, 0, 0,
         {2686, 3294 + KindOfMode(16), -1, -1, 0}},
        {"shadow slot, directional light, shader model 2", 1, 0, 0, {3}, 1, 0, 0, 0, 0, 1, 0,
         {2546, 3210 + k0, -1, -1, 0}},
        {"shadow slot, directional light, shader model 3", 1, 0, 0, {3}, 1, 1, 0, 0, 0, 1, 0,
         {2866, 3490 + k0, 4, 1576 + k0, 0}},
        {"fog mode without fog enabled is no fog", 1, 0, 3, {}, 0, 1, 0, 0, 0, 0, 0, {2686, 3294 + k0, -1, -1, 0}},
        {"a fog mode outside 0-3 is no fog", 1, 1, 9, {}, 0, 1, 0, 0, 0, 0, 0, {2686, 3294 + k0, -1, -1, 0}},
        {"lighting off: plain by fog and blend kind", 0, 1, 2, {3, 3}, 2, 1, 0, 12, 0, 0, 0,
         {2364, 3007 + KindOfMode(12), -1, -1, 0}},
        {"lighting off without fog", 0, 0, 2, {}, 0, 1, 0, 0, 0, 0, 0, {2362, 3007 + k0, -1, -1, 0}},
        {"drawing into a shadow map", 1, 1, 3, {3, 2, 1}, 3, 1, 1, 10, 1.0f, 1, 1, {2360, 3006, -1, -1, 0}},
        {"a light type outside 1-3 counts as off", 1, 0, 0, {7}, 1, 1, 0, 0, 0, 0, 0, {2686, 3294 + k0, -1, -1, 0}},
    };
    D3D9StateCacheRecord &c = D3D9StateCache;
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const D3D9DeviceStateRecord savedDevice = d;
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        c.lighting = t.lighting;
        c.fogEnable = t.fogEnable;
        c.fogVertexMode = t.fogMode;
        for (int slot = 0; slot < 6; ++slot) {
            c.lightEnabled[slot] = t.codes[slot] != 0;
            c.lights[slot].Type = static_cast<D3DLIGHTTYPE>(t.codes[slot]);
        }
        GraphicsState.lightTable.enabledLightCount = t.enabledLights;
        d.vertexShader30 = d.pixelShader30 = t.model3;
        d.level10Option = t.level10;
        c.blendMode = t.blendMode;
        c.material.Specular = {t.specular, 0.0f, t.specular, 0.0f};
        GraphicsState.shadowMapSlotCount = t.shadowSlots;
        GraphicsState.shadowMapTarget = t.shadowTarget;
        const D3D9Standard3DChoice got = G_D3D9_ChooseStandard3DShaders();
        EXPECT_EQ(got.vertexEntry, t.expected.vertexEntry);
        EXPECT_EQ(got.pixelEntry, t.expected.pixelEntry);
        EXPECT_EQ(got.perPixelVertexEntry, t.expected.perPixelVertexEntry);
        EXPECT_EQ(got.perPixelPixelEntry, t.expected.perPixelPixelEntry);
        EXPECT_EQ(got.perPixelFirst, t.expected.perPixelFirst);
    }
    d.vertexShader30 = savedDevice.vertexShader30;
    d.pixelShader30 = savedDevice.pixelShader30;
}

// ---- Set-up --------------------------------------------------------------------------------------------

int CountCalls(const std::vector<D3D9ApiCall> &calls, const char *method, int firstArgument = -1)
{
    int n = 0;
    for (const D3D9ApiCall &call : calls)
        if (std::string(call.method) == method && (firstArgument < 0 || call.arguments[0] == uintptr_t(firstArgument)))
            ++n;
    return n;
}

int Logged(const QnTest::LogCapture &log, const std::wstring &line)
{
    int n = 0;
    for (const std::wstring &entry : log.entries())
        if (entry == line) ++n;
    return n;
}

const std::wstring VERTEX_FAILURE = L"Graphics_D3D9_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n";
const std::wstring PIXEL_FAILURE = L"Graphics_D3D9_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n";

// One directional light in the cache, lighting on.
void OneDirectionalLight()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    c.lighting = 1;
    c.lightEnabled[0] = 1;
    c.lights[0].Type = D3DLIGHT_DIRECTIONAL;
    for (int slot = 1; slot < 6; ++slot) c.lightEnabled[slot] = 0;
    GraphicsState.lightTable.enabledLightCount = 1;
}

TEST_F(D3D9Shader3DTest, TheSetUpMakesItsPairOnceBindsItOnceAndWritesC23OnChange)
{
    QnTest::D3D9ShaderPathScope path;
    OneDirectionalLight();
    D3D9StateCache.ignoreTextureColor = 1;
    QnTest::D3D9ObserverScope observe;
    ASSERT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 1);
    const D3D9Standard3DChoice choice = G_D3D9_ChooseStandard3DShaders();
    EXPECT_EQ(choice.perPixelVertexEntry, -1);   // shader model 2
    std::vector<D3D9ApiCall> calls = QnTest::TakeD3D9Calls(nullptr);
    EXPECT_EQ(CountCalls(calls, "CreateVertexShader"), 1);
    EXPECT_EQ(CountCalls(calls, "CreatePixelShader"), 1);
    EXPECT_EQ(CountCalls(calls, "SetPixelShaderConstantF", 23), 1);
    ASSERT_NE(D3D9ShaderObjects.standard3D[choice.vertexEntry], nullptr);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.vertexShader), D3D9ShaderObjects.standard3D[choice.vertexEntry]);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.pixelShader), D3D9ShaderObjects.standard3D[choice.pixelEntry]);
    EXPECT_EQ(D3D9StateCache.vertexShaderIsBase, 0);
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 0);
    float control[4] = {};
    Device()->GetPixelShaderConstantF(23, control, 1);
    EXPECT_EQ(control[0], 1.0f);

    // The same draw again: nothing made, bound or written.
    ASSERT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 1);
    calls = QnTest::TakeD3D9Calls(nullptr);
    EXPECT_EQ(CountCalls(calls, "CreateVertexShader") + CountCalls(calls, "CreatePixelShader"), 0);
    EXPECT_EQ(CountCalls(calls, "SetVertexShader") + CountCalls(calls, "SetPixelShader"), 0);
    EXPECT_EQ(CountCalls(calls, "SetPixelShaderConstantF", 23), 0);

    // A changed control is written; the light off takes combination 0.
    D3D9StateCache.ignoreTextureColor = 0;
    D3D9StateCache.lightEnabled[0] = 0;
    ASSERT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 1);
    calls = QnTest::TakeD3D9Calls(nullptr);
    EXPECT_EQ(CountCalls(calls, "SetPixelShaderConstantF", 23), 1);
    EXPECT_EQ(CountCalls(calls, "CreateVertexShader"), 1);
    EXPECT_EQ(G_D3D9_ChooseStandard3DShaders().vertexEntry, 2366);
}

TEST_F(D3D9Shader3DTest, ShadersThatCannotBeMadeAreLoggedOrLeftToThePerPixelPair)
{
    QnTest::D3D9ShaderPathScope path;
    QnTest::LogCapture log;
    OneDirectionalLight();
    ASSERT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    const void **code = D3D9ShaderArchive.standard3DCode;
    const D3D9Standard3DChoice model2 = G_D3D9_ChooseStandard3DShaders();

    // Shader model 2: nothing to fall back on.
    const void *vertexCode = code[model2.vertexEntry];
    code[model2.vertexEntry] = nullptr;
    EXPECT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 0);
    EXPECT_EQ(Logged(log, VERTEX_FAILURE), 1);
    code[model2.vertexEntry] = vertexCode;
    const void *pixelCode = code[model2.pixelEntry];
    code[model2.pixelEntry] = nullptr;
    EXPECT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 0);
    EXPECT_EQ(Logged(log, PIXEL_FAILURE), 1);
    // The vertex shader was bound before the failing step and stays.
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.vertexShader), D3D9ShaderObjects.standard3D[model2.vertexEntry]);
    code[model2.pixelEntry] = pixelCode;

    // Shader model 3: a per-vertex entry missing gives the per-pixel pair.
    D3D9DeviceState.vertexShader30 = D3D9DeviceState.pixelShader30 = 1;
    const D3D9Standard3DChoice model3 = G_D3D9_ChooseStandard3DShaders();
    ASSERT_GE(model3.perPixelVertexEntry, 0);
    ASSERT_EQ(model3.perPixelFirst, 0);
    vertexCode = code[model3.vertexEntry];
    code[model3.vertexEntry] = nullptr;
    EXPECT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.vertexShader),
              D3D9ShaderObjects.standard3D[model3.perPixelVertexEntry]);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.pixelShader),
              D3D9ShaderObjects.standard3D[model3.perPixelPixelEntry]);
    code[model3.vertexEntry] = vertexCode;
    EXPECT_EQ(Logged(log, VERTEX_FAILURE), 1);
}

// ---- Pictures ------------------------------------------------------------------------------------------

std::vector<uint32_t> ReadTarget()
{
    G_D3D9_FlushVertexBatch(-1, 0);
    G_D3D9_EndSceneIfNeeded();
    std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(QnTest::BoundD3D9Target(), W, H, 0);
    for (uint32_t &pixel : pixels) pixel |= 0xFF000000u;
    return pixels;
}

int ChannelDistance(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// While set, every draw call of the lit vertices goes through the standard
// 3D shaders: the observer runs before the device's method, so it binds the
// lit declaration and the set-up's pair right before the draw.
bool StandardShadersDraw = false;

void DrawWithStandardShaders(D3D9ApiCall &call)
{
    static bool inside = false;
    if (inside || !StandardShadersDraw || std::strncmp(call.method, "Draw", 4) != 0) return;
    inside = true;
    G_D3D9_SetVertexDeclaration(D3D9VertexFormatTable.declarations[7]);
    EXPECT_EQ(Graphics_D3D9_Shader_Normal3DDraw_Setup(), 1);
    inside = false;
}

struct ObserverSwap {
    explicit ObserverSwap(D3D9ApiObserver observer) : saved(D3D9DeviceState.apiObserver)
    {
        D3D9DeviceState.apiObserver = observer;
    }
    ~ObserverSwap() { D3D9DeviceState.apiObserver = saved; }
    D3D9ApiObserver saved;
};

// The picture of the scene drawn by draw(), by the fixed pipeline or by the
// standard shaders.
template <class Draw> std::vector<uint32_t> Picture(bool shaders, Draw draw)
{
    ObserverSwap swap(DrawWithStandardShaders);
    StandardShadersDraw = shaders;
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, BACKGROUND, 1.0f, 0);
    draw();
    std::vector<uint32_t> pixels = ReadTarget();
    StandardShadersDraw = false;
    return pixels;
}

enum LightType { DIRECTIONAL, POINT, SPOT };

// n lights of one type around the camera's side of the sphere, each of its
// own colour, dim enough that their sum rarely saturates.
std::vector<int> MakeLights(LightType type, int n)
{
    std::vector<int> lights;
    for (int i = 0; i < n; ++i) {
        const float angle = -1.2f + 2.4f * float(i) / float(std::max(n - 1, 1));
        const VEC3F at = {4.0f * std::sin(angle), 1.5f - float(i % 3), -4.0f * std::cos(angle)};
        const VEC3F towards = {-at.x, -at.y, -at.z};
        int light = -1;
        if (type == DIRECTIONAL) light = CreateDirectionalLight(towards);
        if (type == POINT) light = CreatePointLight(at, 20.0f, 0.4f, 0.08f, 0.01f);
        if (type == SPOT) light = CreateSpotLight(at, towards, 1.0f, 0.3f, 20.0f, 0.5f, 0.05f, 0.0f);
        EXPECT_GE(light, 0);
        const float share = 1.6f / float(n);
        SetLightDiffuse(light, COLOR4F{share * (0.4f + 0.1f * float(i)), share * 0.6f, share * (0.9f - 0.1f * float(i)), 1});
        SetLightSpecular(light, COLOR4F{0.5f, 0.5f, 0.5f, 1});
        SetLightAmbient(light, COLOR4F{0.05f, 0.05f, 0.05f, 1});
        lights.push_back(light);
    }
    return lights;
}

// One, three and six lights of each type, with and without specular, two
// with fog: the sphere the standard shaders draw is the fixed pipeline's.
// Up to three lights both light the vertices the same way; six lights on
// this shader model 3 device are lit at every pixel, which on a sphere of
// small triangles differs from the vertex lighting by well under a level
// where the light changes smoothly: so six lights run without specular (a
// highlight lit at every pixel is not the one the vertices interpolate),
// and the spot cones are wide (the vertices interpolate across the edge of
// a narrow cone, which lighting at every pixel keeps sharp). Within 2 a
// channel: the two pipelines' own rounding of the same formula. Pixels on
// the outline, where they may round an edge the other way, are compared
// only for being drawn at all.
TEST_F(D3D9Shader3DTest, ALitSphereLooksAsTheFixedPipelineDrawsIt)
{
    QnTest::D3D9ShaderPathScope path;
    D3D9DeviceState.vertexShader30 = D3D9DeviceState.pixelShader30 = 1;
    ASSERT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
    SetDefaultLightEnabled(0);
    SetGlobalAmbientLight(COLOR4F{0.1f, 0.1f, 0.1f, 0});
    GraphicsState.zEnable3D = 1;
    GraphicsState.zWrite3D = 1;
    ASSERT_EQ(SetCameraClipRange(1.0f, 30.0f), 0);
    ASSERT_EQ(SetCameraLookAtUpY(VEC3F{0, 1, -6}, VEC3F{0, 0, 0}), 0);
    struct Case {
        LightType type;
        int lights;
        bool specular;
        int fogMode;   // 0 none, 1 exponential, 3 linear
    };
    const Case cases[] = {
        {DIRECTIONAL, 1, true, 0}, {DIRECTIONAL, 1, false, 3}, {DIRECTIONAL, 3, true, 0}, {DIRECTIONAL, 6, false, 0},
        {POINT, 1, false, 0},      {POINT, 1, true, 1},        {POINT, 3, true, 0},       {POINT, 6, false, 0},
        {SPOT, 1, true, 0},        {SPOT, 3, false, 0},        {SPOT, 3, true, 3},        {SPOT, 6, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.lights << " lights, specular "
                                        << c.specular << ", fog " << c.fogMode);
        const std::vector<int> lights = MakeLights(c.type, c.lights);
        const float shine = c.specular ? 0.6f : 0.0f;
        SetMaterial(MATERIALPARAM{{0.9f, 0.8f, 0.7f, 1}, {0.5f, 0.6f, 0.7f, 1}, {shine, shine, shine, 1},
                                  {0.05f, 0.0f, 0.02f, 0}, 12.0f});
        ToggleFog(c.fogMode != 0 ? 1 : 0);
        SetFogMode(c.fogMode);
        SetFogColor(40, 80, 120);
        SetFogRange(4.0f, 9.0f);
        SetFogDensity(0.12f);
        TransformsRecord &t = GraphicsState.transforms;
        const auto draw = [&] {
            t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
            ASSERT_EQ(DrawSphereMesh(VEC3F{0, 0, 0}, 2.0f, 80, 0xFFFFFF, c.specular ? 0xFFFFFF : 0, 1), 0);
        };
        const std::vector<uint32_t> fixed = Picture(false, draw);
        const std::vector<uint32_t> shaded = Picture(true, draw);
        ASSERT_EQ(fixed.size(), size_t(W) * H);
        ASSERT_EQ(shaded.size(), size_t(W) * H);
        int inside = 0, worst = 0, outlineFaults = 0;
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x) {
                bool interior = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const size_t at = size_t(y + dy) * W + size_t(x + dx);
                        if (fixed[at] == BACKGROUND || shaded[at] == BACKGROUND) interior = false;
                    }
                const size_t at = size_t(y) * W + size_t(x);
                if (!interior) {
                    if ((fixed[at] == BACKGROUND) != (shaded[at] == BACKGROUND)) ++outlineFaults;
                    continue;
                }
                ++inside;
                const int d = ChannelDistance(fixed[at], shaded[at]);
                if (d > worst) worst = d;
                if (d > 2) {
                    ADD_FAILURE() << x << ", " << y << ": fixed " << std::hex << fixed[at] << ", shaders " << shaded[at];
                    x = W;
                    y = H;
                }
            }
        EXPECT_GT(inside, 10000);
        EXPECT_LE(worst, 2);
        EXPECT_LE(outlineFaults, 40);
        for (int light : lights) DeleteLight(light);
    }
    ToggleFog(0);
    G_D3D9_ReleaseVertexDeclarations();
}

// ---- Shadows -----------------------------------------------------------------------------------------

// A cube drawn into a shadow map under one directional light goes through
// the plain pair of shadow-map drawing and leaves its depth in the map: the
// texels under it hold the cube's depth (nearer than the far end, 1.0,
// which the rest of the map keeps from its clear).
TEST_F(D3D9Shader3DTest, DrawingIntoAShadowMapTakesThePlainPairAndLeavesTheDepth)
{
    QnTest::D3D9ShaderPathScope path;
    ASSERT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
    GraphicsState.doublePrecision3D = 0;
    const float length = std::sqrt(0.16f + 1.0f + 0.09f);
    const VEC3F light = {0.4f / length, -1.0f / length, 0.3f / length};
    ASSERT_EQ(MakeDefaultLightDirectional(light), 0);
    SetDefaultLightEnabled(1);
    constexpr int SIZE = 256;
    const int map = CreateShadowMapHandle(SIZE, SIZE);
    ASSERT_GE(map, 0);
    ASSERT_EQ(SetShadowMapLightVector(map, light), 0);
    ASSERT_EQ(SetShadowMapArea(map, VEC3F{-6, -1, -6}, VEC3F{6, 4, 6}), 0);
    IDirect3DSurface9 *screen = QnTest::BoundD3D9Target();
    ASSERT_EQ(StartShadowMapDraw(map), 0);
    TransformsRecord &t = GraphicsState.transforms;
    t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
    // The cube alone, without the depth test: the fixture's device keeps
    // its own depth buffer, smaller than the map.
    GraphicsState.zEnable3D = 0;
    ASSERT_EQ(DrawBoxMesh(VEC3F{-1, 1, -1}, VEC3F{1, 3, 1}, 0xFFFFFF, 0, 1), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.vertexShader), D3D9ShaderObjects.standard3D[2360]);
    EXPECT_EQ(static_cast<IUnknown *>(D3D9StateCache.pixelShader), D3D9ShaderObjects.standard3D[3006]);
    IDirect3DSurface9 *target = QnTest::BoundD3D9Target();
    D3DSURFACE_DESC desc = {};
    target->GetDesc(&desc);
    ASSERT_EQ(desc.Format, D3DFMT_R16F);
    std::vector<uint16_t> texels(size_t(SIZE) * SIZE, 0xFFFF);
    IDirect3DSurface9 *system = nullptr;
    ASSERT_HRESULT_SUCCEEDED(Device()->CreateOffscreenPlainSurface(SIZE, SIZE, D3DFMT_R16F, D3DPOOL_SYSTEMMEM,
                                                                   &system, nullptr));
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(Device()->GetRenderTargetData(target, system)) &&
        SUCCEEDED(system->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < SIZE; ++y)
            std::memcpy(&texels[size_t(y) * SIZE], static_cast<const uint8_t *>(locked.pBits) + locked.Pitch * y,
                        size_t(SIZE) * 2);
        system->UnlockRect();
    }
    system->Release();
    MAT44F m = {};
    ASSERT_EQ(GetShadowMapViewProjection(map, &m), 0);
    ASSERT_EQ(FinishShadowMapDraw(), 0);
    G_D3D9_SetRenderTarget(screen, 0);

    // Where the map's view-projection puts the cube's top middle, and the
    // depths where the light's ray through it enters the top face and
    // leaves the bottom one: the texel there (x, y to
    // texels as the lit shaders look them up) holds a depth between the two
    // (without the depth test the face drawn last stays).
    const auto project = [&m](VEC3F v, float out[4]) {
        for (int c = 0; c < 4; ++c) out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + m.m[3][c];
    };
    float high[4], low[4];
    project(VEC3F{0, 3, 0}, high);
    const float through = -2.0f / light.y;
    project(VEC3F{light.x * through, 1, light.z * through}, low);
    const int tx = int((high[0] / high[3] * 0.5f + 0.5f) * SIZE), ty = int((-high[1] / high[3] * 0.5f + 0.5f) * SIZE);
    ASSERT_TRUE(tx > 0 && ty > 0 && tx < SIZE - 1 && ty < SIZE - 1) << tx << ", " << ty;
    // Half floats of 0 to 1: 10 bits of mantissa under a 5-bit exponent.
    const auto half = [](uint16_t h) { return std::ldexp(float(1024 + (h & 0x3FF)), ((h >> 10) & 0x1F) - 25); };
    constexpr uint16_t FAR_END = 0x3C00;   // 1.0
    EXPECT_EQ(texels[0], FAR_END);
    EXPECT_EQ(texels[size_t(SIZE) * SIZE - 1], FAR_END);
    const float stored = half(texels[size_t(ty) * SIZE + size_t(tx)]);
    EXPECT_GE(stored, high[2] / high[3] - 0.01f);
    EXPECT_LE(stored, low[2] / low[3] + 0.01f);
    DeleteShadowMapHandle(map);
    G_D3D9_ReleaseVertexDeclarations();
}

// ---- The shadowed scene ------------------------------------------------------------------------------

using namespace QnTest::ShadowScene;

// The scene drawn on the cleared back buffer: the plane, then the cube over
// it; the picture read back. The device has no depth buffer: back faces are
// culled (else the plane's underside, drawn last, covers its top), and the
// order hides what lies behind the cube.
std::vector<uint32_t> DrawScene()
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, BACKGROUND, 1.0f, 0);
    SetCullMode(1);
    TransformsRecord &t = GraphicsState.transforms;
    t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
    EXPECT_EQ(DrawBoxMesh(PLANE_LOW, PLANE_HIGH, PLANE_COLOUR, 0, 1), 0);
    EXPECT_EQ(DrawBoxMesh(CUBE_LOW, CUBE_HIGH, CUBE_COLOUR, 0, 1), 0);
    return ReadTarget();
}

// The cube drawn into a new shadow map from the scene's light; the map.
int DrawShadowMapOfCube()
{
    const int map = CreateShadowMapHandle(512, 512);
    EXPECT_GE(map, 0);
    EXPECT_EQ(SetShadowMapLightVector(map, SceneLight()), 0);
    EXPECT_EQ(SetShadowMapArea(map, MAP_LOW, MAP_HIGH), 0);
    IDirect3DSurface9 *screen = QnTest::BoundD3D9Target();
    EXPECT_EQ(StartShadowMapDraw(map), 0);
    TransformsRecord &t = GraphicsState.transforms;
    t.state3DSent = t.worldSent = t.viewSent = t.projectionSent = 0;
    // Without the depth test (the device's depth buffer is smaller than the
    // map): whichever face lands last, the cube is nearer the light than the
    // plane under it.
    GraphicsState.zEnable3D = 0;
    EXPECT_EQ(DrawBoxMesh(CUBE_LOW, CUBE_HIGH, 0xFFFFFF, 0, 1), 0);
    G_D3D9_FlushVertexBatch(-1, 0);
    EXPECT_EQ(FinishShadowMapDraw(), 0);
    G_D3D9_SetRenderTarget(screen, 0);
    return map;
}

// The back buffer presented to the window and the window's client area as
// the X screen shows it, taken once it shows the picture presented: a
// person's view of it.
std::vector<uint32_t> ShownOnScreen(const std::vector<uint32_t> &presented)
{
    std::vector<uint32_t> shown;
    const bool same = QnTest::PollUntil(
        [&] {
            PumpWindowMessagesLocked();
            if (FAILED(Device()->Present(nullptr, nullptr, nullptr, nullptr))) return false;
            QnTest::Screenshot shot;
            if (!QnTest::TakeScreenshot(&shot)) return false;
            ::POINT origin = {0, 0};
            ClientToScreen(GetMainHwnd(), &origin);
            if (origin.x < 0 || origin.y < 0 || origin.x + W > shot.width || origin.y + H > shot.height) return false;
            shown.assign(size_t(W) * H, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) shown[size_t(y) * W + size_t(x)] = shot.at(origin.x + x, origin.y + y) | 0xFF000000u;
            return shown == presented;
        },
        [] { Sleep(10); });
    EXPECT_TRUE(same) << "the window never showed the presented picture";
    return shown;
}

// The cube's shadow on the plane where the test's own rays put it: on each
// shader model, lit at the vertices and at every pixel, and with shapes
// drawn in their local frames (double-precision 3D). Pixels near an edge of
// the cube, the plane or the shadow are left out; of the rest, the plane in
// shadow must be darker than the same plane drawn by the same shaders with
// the light kept out of the map's shadow, and the plane out of it not.
TEST_F(D3D9Shader3DTest, ACubesShadowFallsOnThePlaneWhereItsRaysSay)
{
    QnTest::D3D9ShaderPathScope path;
    ASSERT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
    ASSERT_EQ(MakeDefaultLightDirectional(SceneLight()), 0);
    SetDefaultLightEnabled(1);
    SetGlobalAmbientLight(COLOR4F{0.25f, 0.25f, 0.25f, 0});
    SetMaterial(MATERIALPARAM{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f});
    struct Case {
        const char *what;
        int model3, level10, doublePrecision;
    };
    const Case cases[] = {
        {"shader model 2", 0, 0, 0},
        {"shader model 3, lit at the vertices", 1, 0, 0},
        {"shader model 3, lit at every pixel", 1, 1, 0},
        {"shader model 2, shapes in their local frames", 0, 0, 1},
        {"shader model 3 at every pixel, shapes in their local frames", 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        D3D9DeviceState.vertexShader30 = D3D9DeviceState.pixelShader30 = c.model3;
        D3D9DeviceState.level10Option = c.level10;
        GraphicsState.doublePrecision3D = c.doublePrecision;
        const int map = DrawShadowMapOfCube();
        ASSERT_GE(map, 0);
        ASSERT_EQ(SetCameraClipRange(NEAR_Z, FAR_Z), 0);
        ASSERT_EQ(SetCameraLookAtUpY(EYE, TARGET), 0);
        const std::vector<Seen> kinds = SureKinds(W, H);

        ASSERT_EQ(BindShadowMapSlot(0, map), 0);
        ASSERT_EQ(SetDefaultLightShadowMapUse(0, 0), 0);
        const std::vector<uint32_t> unshadowed = DrawScene();
        ASSERT_EQ(SetDefaultLightShadowMapUse(0, 1), 0);
        const std::vector<uint32_t> shadowed = ShownOnScreen(DrawScene());
        // Out of the shapes' frames the map's projection starts from the
        // world again.
        MAT44F projection = {};
        ASSERT_EQ(GetShadowMapViewProjection(map, &projection), 0);
        float sent[16] = {};
        Device()->GetVertexShaderConstantF(44, sent, 4);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(sent[i], projection.m[i % 4][i / 4]) << i;
        ASSERT_EQ(BindShadowMapSlot(0, -1), 0);
        ExpectShadowWhereTheRaysSay(kinds, shadowed, unshadowed);
        DeleteShadowMapHandle(map);
    }
    GraphicsState.doublePrecision3D = 0;
    G_D3D9_ReleaseVertexDeclarations();
}

} // namespace
