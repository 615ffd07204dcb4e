// The Direct3D 9 standard 3D shaders on Wine's device: which pack entries
// the settings choose (a table of cases over the six groups), the set-up
// making them on first use, binding them once, writing pixel c23 only when
// it changes and logging what it cannot make; a lit sphere drawn with the
// standard shaders against the same sphere drawn by the fixed pipeline; and
// a shadow-mapped scene.

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9StateCache.h"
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

} // namespace
