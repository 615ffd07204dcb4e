// The Direct3D 9 device-state cache and the shader-constant layers on a real
// device under Wine: what each setter sends, skips and flushes (counted with
// the wrappers' observer and a back-end record whose batch flush counts),
// what the device then holds (read back), the answers without a device, the
// bulk passes, the constant set's ranges, winners and uploads, and the
// vertex batch with its append rule, flush and draw settings.

#include "Windows/D3D9/QnD3D9State.h"

#include "QnApiObserver.h"
#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// ---- What reached the device ----------------------------------------------------------------------

using ObserverScope = QnTest::D3D9ObserverScope;

// Takes the wrappers' record of calls to the named device method, so each read also empties that
// record and the next read sees only newer calls.
std::vector<D3D9ApiCall> Calls(const char *method) { return QnTest::TakeD3D9Calls(method); }

// Because it goes through Calls, a count also clears that method's record, and some tests call it
// only to throw away calls made by setup steps.
int CountCalls(const char *method) { return static_cast<int>(Calls(method).size()); }

// Counts the batch flushes since a test last set it to zero. SetUp puts it back to zero before
// every test.
int Flushes = 0;
// Takes the place of the Direct3D 9 record's FlushVertexBatch in the registered back end. Every
// flush a setter asks for only bumps Flushes and reports 0, and nothing is drawn.
int CountFlush(int, int)
{
    ++Flushes;
    return 0;
}

DWORD RenderState(D3DRENDERSTATETYPE state)
{
    // Filled in beforehand so that if the read fails, the result is this fill and not an
    // uninitialised value.
    DWORD value = 0xDEADBEEF;
    D3D9DeviceState.device->GetRenderState(state, &value);
    return value;
}

DWORD SamplerState(DWORD stage, D3DSAMPLERSTATETYPE type)
{
    // Same fill as RenderState, so a failed sampler read can't pass for a real answer.
    DWORD value = 0xDEADBEEF;
    D3D9DeviceState.device->GetSamplerState(stage, type, &value);
    return value;
}

// Direct3D 9 keeps float render states such as fog start and end as the raw bits of the float in a
// DWORD, so the tests compare against this bit pattern and not against a converted number.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const float *MirrorFloat(int kind, int reg)
{
    // Each register in the mirror takes 16 bytes, or four floats, so register reg starts at byte
    // reg * 16 of the kind's values. Kind 0 is read for vertex-side values and kind 3 for
    // pixel-side values, as the tests below do.
    return reinterpret_cast<const float *>(D3D9ShaderConstantSet.mirror[kind].values + reg * 16);
}

// The library runs on the software renderer; the test makes the device, and
// the active back end is Direct3D 9 with a flush that only counts.
class D3D9StateCacheTest : public testing::Test {
protected:
    // The device is made once for the whole suite; a failure here stops every test in it.
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        ASSERT_NE(D3D9DeviceState.device, nullptr);
        // A zeroed cache makes the first call to every setter look like a change, so each test
        // starts from calls that really go out.
        D3D9StateCache = {};
        // As start-up leaves it: empty, the engine's layer alone enabled.
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
        G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
        // A copy of the Direct3D 9 record with only the flush swapped for the counter, registered
        // in place of the real one, so setters keep their normal behaviour apart from drawing.
        countingRecord_ = Direct3D9BackEndRecord;
        countingRecord_.FlushVertexBatch = CountFlush;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &countingRecord_);
        // The back end, transforms, draw area and U address modes are saved here, because tests
        // change them and TearDown must put them back.
        savedBackEnd_ = GraphicsPlatformState.backEnd;
        savedTransforms_ = GraphicsState.transforms;
        savedDrawArea_ = GraphicsState.drawArea;
        std::memcpy(savedAddressU_, GraphicsState.textureAddressU, sizeof savedAddressU_);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
        Flushes = 0;
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in the reverse order: the saved back end first, then the counting
        // record is unregistered, then the front-end fields are restored, and last the cache and
        // the constant set are cleared.
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState.shaderPipeline = 0;
        GraphicsState.transforms = savedTransforms_;
        GraphicsState.drawArea = savedDrawArea_;
        std::memcpy(GraphicsState.textureAddressU, savedAddressU_, sizeof savedAddressU_);
        D3D9StateCache = {};
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
    }

    GraphicsBackEndRecord countingRecord_ = {};
    int savedBackEnd_ = 0;
    TransformsRecord savedTransforms_ = {};
    RECT savedDrawArea_ = {};
    // One saved U address mode per texture stage, copied byte for byte with memcpy in both
    // directions.
    int32_t savedAddressU_[TEXTURE_STAGES] = {};
};

// ---- Compare and skip ------------------------------------------------------------------------------

TEST_F(D3D9StateCacheTest, ASetterSendsAndFlushesOnceAndEverythingUnderRefresh)
{
    ObserverScope observer;
    // The first call changes the cached Z function, so it is sent and flushes once. The second
    // call with the same value is skipped completely, with no render state and no flush.
    EXPECT_EQ(G_D3D9_SetZFunc(D3DCMP_GREATER), 0);
    EXPECT_EQ(G_D3D9_SetZFunc(D3DCMP_GREATER), 0);
    EXPECT_EQ(CountCalls("SetRenderState"), 1);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_GREATER));

    Flushes = 0;
    // With refreshAll set, the cache comparison is bypassed: both identical calls reach the
    // device. The Z function setter then doesn't flush.
    D3D9StateCache.refreshAll = 1;
    G_D3D9_SetZFunc(D3DCMP_GREATER);
    G_D3D9_SetZFunc(D3DCMP_GREATER);
    EXPECT_EQ(CountCalls("SetRenderState"), 2);
    EXPECT_EQ(Flushes, 0);
    // The fog setters draw the batch also while everything is re-sent.
    G_D3D9_SetFogEnable(1);
    EXPECT_EQ(Flushes, 1);
    D3D9StateCache.refreshAll = 0;
    // Throws away the refresh's calls, so the lighting count below sees only its own call.
    QnTest::ObservedCalls<D3D9ApiCall>::Take();

    // Lighting never flushes.
    Flushes = 0;
    G_D3D9_SetLighting(1);
    EXPECT_EQ(CountCalls("SetRenderState"), 1);
    EXPECT_EQ(Flushes, 0);
}

TEST_F(D3D9StateCacheTest, CullValuesMapToTheDeviceCullModes)
{
    // 99 is in none of the cases, so the first case is also a real change.
    D3D9StateCache.cullMode = 99;
    struct Case {
        int mode;
        DWORD sent;
    };
    // 0 maps to no culling, 1 to counter-clockwise and 2 to clockwise. Any other value, such as 7,
    // also gives counter-clockwise, while the cache still records the 7 that was asked for.
    for (const Case &c : {Case{0, D3DCULL_NONE}, Case{1, D3DCULL_CCW}, Case{2, D3DCULL_CW}, Case{7, D3DCULL_CCW}}) {
        EXPECT_EQ(G_D3D9_SetCullMode(c.mode), 0);
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), c.sent) << c.mode;
        EXPECT_EQ(D3D9StateCache.cullMode, c.mode);
    }
}

TEST_F(D3D9StateCacheTest, WithoutADeviceEverySetterAnswersItsValueAndChangesNothing)
{
    D3D9StateCache.cullMode = 5;
    // A copy taken before the loop; after each call the cache is compared with it byte for byte.
    const D3D9StateCacheRecord before = D3D9StateCache;
    const D3DVIEWPORT9 viewport = {1, 2, 3, 4, 0.0f, 1.0f};
    const RECT rect = {1, 2, 3, 4};
    const D3DMATERIAL9 material = {};
    const D3DLIGHT9 light = {};
    const MAT44F matrix = {};
    struct Case {
        const char *what;
        std::function<int()> call;
        int expected;
    };
    // The expected answers differ by setter. Some give 0 and some -1 when there is no device, and
    // the table pins down each one.
    const Case cases[] = {
        {"cull", [] { return G_D3D9_SetCullMode(0); }, 0},
        {"depth bias", [] { return G_D3D9_SetDepthBias(3); }, -1},
        {"fill", [] { return G_D3D9_SetFillMode(2); }, -1},
        {"shade", [] { return G_D3D9_SetShadeMode(2); }, 0},
        {"specular", [] { return G_D3D9_SetSpecularEnable(1); }, 0},
        {"lighting", [] { return G_D3D9_SetLighting(1); }, 0},
        {"z enable", [] { return G_D3D9_SetZEnable(1); }, -1},
        {"z func", [] { return G_D3D9_SetZFunc(3); }, -1},
        {"z write", [] { return G_D3D9_SetZWriteEnable(1); }, -1},
        {"fog enable", [] { return G_D3D9_SetFogEnable(1); }, 0},
        {"fog mode", [] { return G_D3D9_SetFogVertexMode(3); }, 0},
        {"fog colour", [] { return G_D3D9_SetFogColor(0x123456); }, 0},
        {"fog density", [] { return G_D3D9_SetFogDensity(0.5f); }, 0},
        {"fog range", [] { return G_D3D9_SetFogRange(1.0f, 2.0f); }, 0},
        {"ambient", [] { return G_D3D9_SetAmbientColor(0x01020304); }, 0},
        {"diffuse source", [] { return G_D3D9_SetDiffuseFromVertex(1); }, 0},
        {"specular source", [] { return G_D3D9_SetSpecularFromVertex(1); }, 0},
        {"material", [&] { return G_D3D9_SetMaterial(&material); }, 0},
        {"light", [&] { return G_D3D9_SetLight(2, &light); }, 0},
        {"light enable", [] { return G_D3D9_SetLightEnable(2, 1); }, 0},
        {"index buffer", [] { return G_D3D9_SetIndexBuffer(reinterpret_cast<IDirect3DIndexBuffer9 *>(8)); }, -1},
        {"stream", [] { return G_D3D9_SetStreamSource(nullptr, 32); }, -1},
        {"declaration", [] { return G_D3D9_SetVertexDeclaration(nullptr); }, -1},
        {"fvf", [] { return G_D3D9_SetFvf(D3DFVF_XYZ); }, -1},
        {"vertex shader", [] { return G_D3D9_SetVertexShader(reinterpret_cast<IDirect3DVertexShader9 *>(8), 0); }, -1},
        {"pixel shader", [] { return G_D3D9_SetPixelShader(reinterpret_cast<IDirect3DPixelShader9 *>(8), 0); }, -1},
        {"render target", [] { return G_D3D9_SetRenderTarget(reinterpret_cast<IDirect3DSurface9 *>(8), 1); }, -1},
        {"viewport", [&] { return G_D3D9_SetViewport(&viewport); }, -1},
        {"scissor", [&] { return G_D3D9_SetScissorRect(&rect); }, -1},
        {"filter mode", [] { return G_D3D9_SetSampleFilterMode(1); }, -1},
        {"one filter", [] { return G_D3D9_SetSamplerFilter(0, 16, D3DTEXF_LINEAR); }, 0},
        {"anisotropy", [] { return G_D3D9_SetMaxAnisotropy(4, -1); }, 0},
        {"address", [] { return G_D3D9_SetTextureAddress(D3DTADDRESS_WRAP, -1); }, 0},
        {"texture transform", [&] { return G_D3D9_SetTextureTransform(1, &matrix, 0); }, 0},
        {"fixed states", [] { return G_D3D9_ResetFixedStates(); }, -1},
        {"refresh", [] { return G_D3D9_RefreshAllStates(); }, -1},
        {"resend all", [] { return G_D3D9_ResendAllStates(); }, -1},
        {"defaults", [] { return G_D3D9_StateApplyDefaults(); }, 0},
        {"draw area", [] { return G_D3D9_ApplyDrawArea(0, 0, 10, 10); }, -1},
    };
    ObserverScope observer;
    // Each call must return its expected value and leave the cache unchanged. After the loop no
    // device call may have been recorded and no flush counted.
    for (const Case &c : cases) {
        EXPECT_EQ(QnTest::WithoutD3D9Device(c.call), c.expected) << c.what;
        EXPECT_EQ(std::memcmp(&before, &D3D9StateCache, sizeof before), 0) << c.what;
    }
    EXPECT_TRUE(QnTest::ObservedCalls<D3D9ApiCall>::Take().empty());
    EXPECT_EQ(Flushes, 0);
}

// ---- Fog, viewport and targets -----------------------------------------------------------------------

TEST_F(D3D9StateCacheTest, FogRangeFlushesEvenUnchangedAndKeepsItsConstant)
{
    ObserverScope observer;
    // Density 0.5 and range 10 to 20 fill vertex register 10. The expected 2 and -0.1 equal
    // end/(end - start) and -1/(end - start) for these numbers, the density sits in the third
    // lane, and the fourth lane holds e.
    G_D3D9_SetFogDensity(0.5f);
    G_D3D9_SetFogRange(10.0f, 20.0f);
    const float *c10 = MirrorFloat(0, 10);
    EXPECT_FLOAT_EQ(c10[0], 2.0f);
    EXPECT_FLOAT_EQ(c10[1], -0.1f);
    EXPECT_FLOAT_EQ(c10[2], 0.5f);
    EXPECT_FLOAT_EQ(c10[3], 2.7182817f);
    EXPECT_EQ(RenderState(D3DRS_FOGSTART), Bits(10.0f));
    EXPECT_EQ(RenderState(D3DRS_FOGEND), Bits(20.0f));
    QnTest::ObservedCalls<D3D9ApiCall>::Take();
    Flushes = 0;
    // The same range a second time still flushes, but sends no render state.
    EXPECT_EQ(G_D3D9_SetFogRange(10.0f, 20.0f), 0);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(CountCalls("SetRenderState"), 0);
}

TEST_F(D3D9StateCacheTest, ViewportsSkipDepthOnlyChangesAndFollowANewTarget)
{
    const D3DVIEWPORT9 first = {0, 0, 100, 80, 0.0f, 1.0f};
    // Sets up a known viewport before the observer starts recording.
    ASSERT_EQ(G_D3D9_SetViewport(&first), 0);
    ObserverScope observer;
    const D3DVIEWPORT9 depthOnly = {0, 0, 100, 80, 0.25f, 0.5f};
    // Only MinZ and MaxZ differ from the cached viewport, so nothing is sent and the cache keeps
    // the old depth range.
    EXPECT_EQ(G_D3D9_SetViewport(&depthOnly), 0);
    EXPECT_EQ(CountCalls("SetViewport"), 0);
    EXPECT_EQ(D3D9StateCache.viewport.MinZ, 0.0f);

    IDirect3DSurface9 *target = nullptr;
    ASSERT_EQ(D3D9DeviceState.device->CreateRenderTarget(64, 48, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                         &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(D3D9DeviceState.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    // Setting a render target at index 0 replaces the cached viewport and the device viewport with
    // one that covers the whole target, 64 by 48, with depth 0 to 1.
    EXPECT_EQ(G_D3D9_SetRenderTarget(target, 0), 0);
    const D3DVIEWPORT9 &v = D3D9StateCache.viewport;
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, 0u);
    EXPECT_EQ(v.Width, 64u);
    EXPECT_EQ(v.Height, 48u);
    EXPECT_EQ(v.MinZ, 0.0f);
    EXPECT_EQ(v.MaxZ, 1.0f);
    D3DVIEWPORT9 device = {};
    D3D9DeviceState.device->GetViewport(&device);
    EXPECT_EQ(device.Width, 64u);
    // Indices 8 and -1 and a null surface are refused with -1. Switching back to the back buffer
    // afterwards succeeds.
    EXPECT_EQ(G_D3D9_SetRenderTarget(target, 8), -1);
    EXPECT_EQ(G_D3D9_SetRenderTarget(target, -1), -1);
    EXPECT_EQ(G_D3D9_SetRenderTarget(nullptr, 0), -1);
    EXPECT_EQ(G_D3D9_SetRenderTarget(backBuffer, 0), 0);
    // Both surfaces were taken with a reference by CreateRenderTarget and GetBackBuffer, so the
    // test releases them.
    backBuffer->Release();
    target->Release();
}

// ---- Lights and ambient ----------------------------------------------------------------------------------

TEST_F(D3D9StateCacheTest, HighestLightRisesOnlyForOneAndFallsToTheNextEnabled)
{
    // Enabling slot 5 raises highestLight to 5. Disabling it with no other light on drops
    // highestLight to 0.
    EXPECT_EQ(G_D3D9_SetLightEnable(5, 1), 0);
    EXPECT_EQ(D3D9StateCache.highestLight, 5);
    EXPECT_EQ(G_D3D9_SetLightEnable(5, 0), 0);
    EXPECT_EQ(D3D9StateCache.highestLight, 0);
    // A value of 2 is stored as it stands, but only 1 raises highestLight.
    G_D3D9_SetLightEnable(5, 2);
    EXPECT_EQ(D3D9StateCache.highestLight, 0);
    EXPECT_EQ(D3D9StateCache.lightEnabled[5], 2);
    // After 2 and 7 are enabled and 7 is turned off, highestLight falls to 5. Slot 5 still holds
    // 2, and on the way down any non-zero entry counts as enabled.
    G_D3D9_SetLightEnable(2, 1);
    G_D3D9_SetLightEnable(7, 1);
    G_D3D9_SetLightEnable(7, 0);
    EXPECT_EQ(D3D9StateCache.highestLight, 5);

    // A negative slot touches nothing; one above the cache still reaches the device.
    const D3D9StateCacheRecord before = D3D9StateCache;
    // Negative slots are refused by both the enable and the light setter, and the cache stays
    // unchanged byte for byte.
    EXPECT_EQ(G_D3D9_SetLightEnable(-1, 1), -1);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Range = 10.0f;
    EXPECT_EQ(G_D3D9_SetLight(-3, &light), -1);
    EXPECT_EQ(std::memcmp(&before, &D3D9StateCache, sizeof before), 0);
    ObserverScope observer;
    // Slot 300 is past the cache's light array, but the device is still called once.
    G_D3D9_SetLightEnable(300, 1);
    EXPECT_EQ(CountCalls("LightEnable"), 1);
}

TEST_F(D3D9StateCacheTest, LightBlocksGoToTheirRegistersInViewSpace)
{
    // Identity view with a translation of 100 in x in the bottom row, which is where the
    // row-vector layout Direct3D 9 uses puts translation.
    GraphicsState.transforms.view.f = {};
    for (int i = 0; i < 4; ++i) GraphicsState.transforms.view.f.m[i][i] = 1.0f;
    GraphicsState.transforms.view.f.m[3][0] = 100.0f;   // the view moves x by 100
    D3DMATERIAL9 material = {};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    G_D3D9_SetMaterial(&material);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_SPOT;
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Ambient = {0.5f, 1.0f, 0.25f, 1.0f};
    light.Range = 4.0f;
    light.Theta = 1.0f;
    light.Phi = 2.0f;
    ASSERT_EQ(G_D3D9_SetLight(1, &light), 0);
    G_D3D9_SetLightEnable(1, 1);
    // Light 1's block is read at the light-0 register numbers plus 7. The position 1, 2, 3 becomes
    // x = 1 + 100 = 101 in view space, with w = 1 because it is a point.
    const float *position = MirrorFloat(0, 14 + 7);
    EXPECT_FLOAT_EQ(position[0], 101.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);
    // The direction stays (0, 0, 1) with w = 0, so the translation of the view doesn't move it.
    const float *direction = MirrorFloat(0, 15 + 7);
    EXPECT_FLOAT_EQ(direction[2], 1.0f);
    EXPECT_FLOAT_EQ(direction[3], 0.0f);
    // The range 4 is stored as 4 * 4 = 16.
    EXPECT_FLOAT_EQ(MirrorFloat(0, 19 + 7)[0], 16.0f);   // range squared
    // The pixel-side mirror holds the same view-space x of 101.
    EXPECT_FLOAT_EQ(MirrorFloat(3, 32 + 7)[0], 101.0f);
    // The ambient register holds light ambient x material ambient.
    EXPECT_FLOAT_EQ(MirrorFloat(0, 18 + 7)[1], 0.5f);
    EXPECT_FLOAT_EQ(MirrorFloat(3, 11 + 3)[0], 0.25f);
    // The boolean kind, 2, holds BOOL values, and after the spot light is enabled two of them read
    // TRUE.
    const BOOL *bools = reinterpret_cast<const BOOL *>(D3D9ShaderConstantSet.mirror[2].values);
    EXPECT_EQ(bools[5 + 3], TRUE);
    EXPECT_EQ(bools[6 + 3], TRUE);
}

TEST_F(D3D9StateCacheTest, EveryAmbientChannelValueComesBackFromTheFullResend)
{
    // A draw area is set before the resend, so the pass has a defined area to work with.
    GraphicsState.drawArea = {0, 0, 320, 240};
    // Four channels that each run through all 256 values.
    for (unsigned v = 0; v < 256; ++v) {
        // Alpha runs through v, red through 255 - v, green through 7v and blue through 13v modulo
        // 256. 7 and 13 are odd, so over the 256 passes each channel takes every value exactly
        // once.
        const D3DCOLOR color = v << 24 | (255 - v) << 16 | ((v * 7) & 0xFF) << 8 | ((v * 13) & 0xFF);
        ASSERT_EQ(G_D3D9_SetAmbientColor(color), 0);
        // The observer is made fresh on each pass, so only this resend's calls are looked at.
        ObserverScope observer;
        ASSERT_EQ(G_D3D9_ResendAllStates(), 0);
        D3DCOLOR sent = 0;
        int ambientCalls = 0;
        for (const D3D9ApiCall &call : Calls("SetRenderState")) {
            if (call.arguments[0] != D3DRS_AMBIENT) continue;
            sent = static_cast<D3DCOLOR>(call.arguments[1]);
            ++ambientCalls;
        }
        // The full resend must send the ambient render state exactly once, with the colour that
        // was set, and the device must then read back that colour.
        ASSERT_EQ(ambientCalls, 1);
        ASSERT_EQ(sent, color) << v;
        ASSERT_EQ(RenderState(D3DRS_AMBIENT), color) << v;
    }
    // After all 256 resends, refreshAll is clear again.
    EXPECT_EQ(D3D9StateCache.refreshAll, 0);
}

TEST_F(D3D9StateCacheTest, GlobalAmbientClampsEachChannel)
{
    struct Case {
        COLOR4F color;
        D3DCOLOR packed;
    };
    // Each channel is clamped to 0 to 1, times 255 and truncated: 0.5 gives 0x7F, 0.2, 0.4 and 0.6
    // give 0x33, 0x66 and 0x99, and 2.0, -1.0 and 1.5 give FF, 00 and FF. The alpha lane never
    // reaches the packed value, which always has 0 alpha.
    for (const Case &c : {Case{{1.0f, 0.5f, 0.0f, 1.0f}, 0x00FF7F00}, Case{{2.0f, -1.0f, 1.5f, 0.0f}, 0x00FF00FF},
                          Case{{0.2f, 0.4f, 0.6f, 0.8f}, 0x00336699}}) {
        EXPECT_EQ(G_D3D9_SetGlobalAmbient(&c.color), 0);
        EXPECT_EQ(RenderState(D3DRS_AMBIENT), c.packed);
    }
}

// ---- Samplers, stages, buffers -----------------------------------------------------------------------------

TEST_F(D3D9StateCacheTest, FilterModesSendOnlyTheFiltersThatDiffer)
{
    // Mode 2 puts an anisotropic minification filter on the stages; stage 3 is the one read back.
    ASSERT_EQ(G_D3D9_SetSampleFilterMode(2), 0);
    EXPECT_EQ(SamplerState(3, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    ObserverScope observer;
    // Going from mode 2 to mode 1 sends exactly one call per stage, every one of them for the
    // minification filter, because the other filters already match.
    ASSERT_EQ(G_D3D9_SetSampleFilterMode(1), 0);
    const std::vector<D3D9ApiCall> sent = Calls("SetSamplerState");
    ASSERT_EQ(sent.size(), static_cast<size_t>(D3D9_STAGES));
    for (const D3D9ApiCall &call : sent) EXPECT_EQ(call.arguments[1], static_cast<uintptr_t>(D3DSAMP_MINFILTER));
    EXPECT_EQ(SamplerState(3, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));

    // A mode outside 0-2 flushes, then refuses.
    Flushes = 0;
    // An out-of-range mode still flushes before it is refused, and the cached mode stays 1.
    EXPECT_EQ(G_D3D9_SetSampleFilterMode(5), -1);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(D3D9StateCache.sampleFilterMode, 1);

    // One filter set by hand makes the same mode work again.
    EXPECT_EQ(G_D3D9_SetSampleFilterMode(1), 0);
    EXPECT_EQ(CountCalls("SetSamplerState"), 0);
    // Setting one filter by hand changes sampleFilterMode to 3, a value none of modes 0 to 2
    // match. Mode 1 is therefore taken as a change again and sends just the one filter that
    // differs.
    EXPECT_EQ(G_D3D9_SetSamplerFilter(3, 17, D3DTEXF_POINT), 0);
    EXPECT_EQ(D3D9StateCache.sampleFilterMode, 3);
    QnTest::ObservedCalls<D3D9ApiCall>::Take();
    EXPECT_EQ(G_D3D9_SetSampleFilterMode(1), 0);
    EXPECT_EQ(CountCalls("SetSamplerState"), 1);
    EXPECT_EQ(SamplerState(3, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
}

TEST_F(D3D9StateCacheTest, AnisotropyForAllStagesIsRaisedToOne)
{
    // Values set stage by stage leave maxAnisotropyAll at -1, so a later call for all stages is
    // always a change.
    for (int stage = 0; stage < 4; ++stage) G_D3D9_SetMaxAnisotropy(8, stage);
    EXPECT_EQ(D3D9StateCache.maxAnisotropyAll, -1);
    ObserverScope observer;
    // Asking for 0 on all stages sends 1 to four stages, and 1 is what is stored.
    EXPECT_EQ(G_D3D9_SetMaxAnisotropy(0, -1), 0);
    const std::vector<D3D9ApiCall> sent = Calls("SetSamplerState");
    ASSERT_EQ(sent.size(), 4u);
    for (const D3D9ApiCall &call : sent) EXPECT_EQ(call.arguments[2], 1u);
    EXPECT_EQ(SamplerState(2, D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(D3D9StateCache.maxAnisotropyAll, 1);
    // The stored 1 is not the 0 asked: the call goes through again, finding every stage done.
    Flushes = 0;
    // The stored 1 doesn't match the 0 asked, so the call isn't skipped. It flushes once, then
    // finds every stage already at 1 and sends nothing.
    EXPECT_EQ(G_D3D9_SetMaxAnisotropy(0, -1), 0);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(CountCalls("SetSamplerState"), 0);

    const D3D9StateCacheRecord before = D3D9StateCache;
    // Stages -2, 16 and 40 are refused, and the cache doesn't change.
    for (int stage : {-2, 16, 40}) EXPECT_EQ(G_D3D9_SetMaxAnisotropy(3, stage), -1) << stage;
    EXPECT_EQ(std::memcmp(&before, &D3D9StateCache, sizeof before), 0);
}

TEST_F(D3D9StateCacheTest, TextureTransformForAllStagesTouchesTheFirstFour)
{
    MAT44F matrix = {};
    for (int i = 0; i < 4; ++i) matrix.m[i][i] = 2.0f;
    ObserverScope observer;
    // Stage -1 means all stages, but only stages 0 to 3 are sent and marked on. Every other stage
    // stays off.
    EXPECT_EQ(G_D3D9_SetTextureTransform(1, &matrix, -1), 0);
    std::vector<uintptr_t> stages;
    for (const D3D9ApiCall &call : Calls("SetTextureStageState")) stages.push_back(call.arguments[0]);
    EXPECT_EQ(stages, (std::vector<uintptr_t>{0, 1, 2, 3}));
    for (int s = 0; s < D3D9_STAGES; ++s) EXPECT_EQ(D3D9StateCache.textureTransformOn[s], s < 4 ? 1 : 0) << s;
    D3DMATRIX device = {};
    // The matrix reached the device for stage 3: its first element is the 2 set on the diagonal.
    D3D9DeviceState.device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 3), &device);
    EXPECT_EQ(device._11, 2.0f);

    const D3D9StateCacheRecord before = D3D9StateCache;
    // Stages -2 and 16 are refused.
    EXPECT_EQ(G_D3D9_SetTextureTransform(1, &matrix, -2), -1);
    EXPECT_EQ(G_D3D9_SetTextureTransform(1, &matrix, 16), -1);
    // Off on a stage that is already off, without a matrix: nothing.
    EXPECT_EQ(G_D3D9_SetTextureTransform(0, nullptr, 6), 0);
    EXPECT_EQ(std::memcmp(&before, &D3D9StateCache, sizeof before), 0);
}

TEST_F(D3D9StateCacheTest, BuffersAndFvfCacheWithoutNeedlessCalls)
{
    ObserverScope observer;
    // A null stream with stride 32 sends nothing, even the first time, yet the cache records
    // stride 32. The null index buffer and FVF 0 match the zeroed cache, so they send nothing
    // either.
    EXPECT_EQ(G_D3D9_SetStreamSource(nullptr, 32), 0);
    EXPECT_EQ(G_D3D9_SetStreamSource(nullptr, 32), 0);
    EXPECT_EQ(D3D9StateCache.streamStride, 32u);
    EXPECT_EQ(G_D3D9_SetIndexBuffer(nullptr), 0);
    EXPECT_EQ(G_D3D9_SetFvf(0), 0);
    EXPECT_EQ(CountCalls("SetStreamSource") + CountCalls("SetIndices") + CountCalls("SetFVF"), 0);

    // A new FVF is sent once, and the device reads it back.
    EXPECT_EQ(G_D3D9_SetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), 0);
    EXPECT_EQ(CountCalls("SetFVF"), 1);
    DWORD fvf = 0;
    D3D9DeviceState.device->GetFVF(&fvf);
    EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    // The same FVF again is skipped; after a declaration, a vertex shader
    // reset or under a refresh it goes out again.
    EXPECT_EQ(G_D3D9_SetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), 0);
    EXPECT_EQ(CountCalls("SetFVF"), 0);
    EXPECT_EQ(G_D3D9_SetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), 0);
    EXPECT_EQ(CountCalls("SetFVF"), 1);
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          D3DDECL_END()};
    ASSERT_HRESULT_SUCCEEDED(D3D9DeviceState.device->CreateVertexDeclaration(elements, &declaration));
    // Each entry is a change after which the FVF already cached must be sent again: setting a
    // declaration, a declaration followed by a vertex shader reset, or a refresh.
    const std::function<void()> between[] = {
        [&] { G_D3D9_SetVertexDeclaration(declaration); },
        [&] {
            G_D3D9_SetVertexDeclaration(declaration);
            G_D3D9_ResetVertexShader(0);
        },
        [] { D3D9StateCache.refreshAll = 1; },
    };
    for (const auto &change : between) {
        change();
        // Thrown away on purpose: this empties the record of any FVF calls the change itself made,
        // so the count that follows sees only the setter.
        CountCalls("SetFVF");
        EXPECT_EQ(G_D3D9_SetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), 0);
        EXPECT_EQ(CountCalls("SetFVF"), 1);
        // Cleared each round, so the refresh entry doesn't carry into later rounds.
        D3D9StateCache.refreshAll = 0;
        fvf = 0;
        D3D9DeviceState.device->GetFVF(&fvf);
        EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    }
    // No setter here flushes; the counter must still be 0.
    declaration->Release();
    EXPECT_EQ(Flushes, 0);
}

TEST_F(D3D9StateCacheTest, AddressModesOfOneStageOrAll)
{
    // Stage -1 sets every stage, and stage 15 and its W address are among those read back.
    EXPECT_EQ(G_D3D9_SetTextureAddress(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(SamplerState(15, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_WRAP));
    ObserverScope observer;
    // The same mode for all stages again sends nothing.
    EXPECT_EQ(G_D3D9_SetTextureAddress(D3DTADDRESS_WRAP, -1), 0);
    EXPECT_EQ(CountCalls("SetSamplerState"), 0);
    // Setting V on one stage sends a single call, and that stage's U keeps wrap.
    EXPECT_EQ(G_D3D9_SetTextureAddressV(D3DTADDRESS_MIRROR, 2), 0);
    EXPECT_EQ(CountCalls("SetSamplerState"), 1);
    EXPECT_EQ(SamplerState(2, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(SamplerState(2, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    // Stages -2 and 16 are refused.
    for (int stage : {-2, 16}) EXPECT_EQ(G_D3D9_SetTextureAddress(D3DTADDRESS_CLAMP, stage), -1);
}

// ---- Bulk passes --------------------------------------------------------------------------------------------

TEST_F(D3D9StateCacheTest, DefaultsLeaveTheDeviceInTheDefaultStates)
{
    // The pass ends with a 2D preparation: lighting and specular off, the 2D
    // Z settings, clamped addresses on samplers 0-3, the front end's filter.
    const GraphicsStateRecord saved = GraphicsState;
    // These front-end fields decide the 2D Z settings, the fill mode and the filter the pass ends
    // with, and they are checked below.
    GraphicsState.zEnable2D = 1;
    GraphicsState.zWrite2D = 0;
    GraphicsState.zCompare2D = D3DCMP_LESSEQUAL;
    GraphicsState.zBias2D = 0;
    GraphicsState.fillMode = D3DFILL_SOLID;
    GraphicsState.textureFilterMode = 1;
    // Something else on the device first, so that every default must really be sent.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } defaults[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE},       {D3DRS_LIGHTING, FALSE},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT},     {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_NORMALIZENORMALS, TRUE},       {D3DRS_FOGENABLE, FALSE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},   {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGSTART, Bits(0.0f)},         {D3DRS_FOGEND, Bits(1.0f)},
        {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_DEPTHBIAS, 0},                 {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
    };
    // Each state is written with its lowest bit flipped, so the device holds something other than
    // the default and the pass must really send every one.
    for (const auto &entry : defaults) D3D9DeviceState.device->SetRenderState(entry.state, entry.value ^ 1);
    // Only stage 5 asks for wrap in the front end, and it keeps wrap after the pass. Stage 0 ends
    // up clamped.
    for (int s = 0; s < D3D9_STAGES; ++s) GraphicsState.textureAddressU[s] = s == 5 ? D3DTADDRESS_WRAP : 0;
    ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
    for (const auto &entry : defaults) EXPECT_EQ(RenderState(entry.state), entry.value) << entry.state;
    EXPECT_EQ(SamplerState(0, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(SamplerState(5, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    EXPECT_EQ(SamplerState(7, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(SamplerState(D3DVERTEXTEXTURESAMPLER2, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    // The front end's filter mode 1 becomes the cached mode. The pass also clears refreshAll,
    // resets blendGraphBorder to -1 and leaves a scene open.
    EXPECT_EQ(D3D9StateCache.sampleFilterMode, 1);
    EXPECT_EQ(D3D9StateCache.refreshAll, 0);
    EXPECT_EQ(D3D9StateCache.blendGraphBorder, -1);
    EXPECT_EQ(D3D9DeviceState.inScene, 1);
    // The fixed constants are in place.
    EXPECT_FLOAT_EQ(MirrorFloat(0, 0)[1], 1.0f);
    EXPECT_FLOAT_EQ(MirrorFloat(3, 0)[3], 2.0f);
    // The pass leaves a primed vertex and an open scene, so both are dropped and closed before the
    // front-end state is restored as a whole.
    G_D3D9_DropBatchVertices();
    G_D3D9_EndSceneIfNeeded();
    GraphicsState = saved;
}

TEST_F(D3D9StateCacheTest, TheCachedResendGivesTheDeviceTheMirror)
{
    GraphicsState.shaderPipeline = 1;
    const float value[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Layer 0 writes pixel register 200, and the device is then set to zeros there on purpose, so
    // device and mirror differ.
    ASSERT_EQ(G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 0, 200, value, 1, 1), 0);
    D3D9DeviceState.device->SetPixelShaderConstantF(200, std::vector<float>(4, 0.0f).data(), 1);
    GraphicsState.shaderPipeline = 0;
    // The re-send calls the device only while shaders are in use.
    ObserverScope observer;
    // With shaderPipeline 0 the resend sends no pixel constants. With 1 it sends the whole pixel
    // mirror in one call, from register 0 with a count of 224, and the device holds the mirror's
    // value again.
    G_D3D9_ResendCachedStates();
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF"), 0);
    GraphicsState.shaderPipeline = 1;
    G_D3D9_ResendCachedStates();
    int wholeMirrors = 0;
    for (const D3D9ApiCall &call : Calls("SetPixelShaderConstantF"))
        if (call.arguments[0] == 0 && call.arguments[2] == 224) ++wholeMirrors;
    EXPECT_EQ(wholeMirrors, 1);
    float device[4] = {};
    D3D9DeviceState.device->GetPixelShaderConstantF(200, device, 1);
    EXPECT_EQ(device[2], 3.0f);
}

// ---- The constant set -----------------------------------------------------------------------------------------

std::vector<std::pair<int, int>> Ranges(const D3D9ConstantBlock &block)
{
    // Copies the block's first rangeCount ranges as (first, end) pairs, so they can be compared
    // with a vector literal.
    std::vector<std::pair<int, int>> ranges;
    for (int i = 0; i < block.rangeCount; ++i) ranges.emplace_back(block.ranges[i][0], block.ranges[i][1]);
    return ranges;
}

TEST(D3D9ShaderConstRangesTest, RangesMergeAndSplit)
{
    using R = std::vector<std::pair<int, int>>;
    D3D9ConstantBlock block = {};
    // Ranges are half-open. [4, 8) and [8, 12) touch, so they merge into [4, 12).
    G_D3D9_ShaderConstUpdateRanges(&block, 1, 4, 4);
    G_D3D9_ShaderConstUpdateRanges(&block, 1, 8, 4);
    EXPECT_EQ(Ranges(block), (R{{4, 12}}));
    // Removing register 6 splits [4, 12) into [4, 6) and [7, 12).
    G_D3D9_ShaderConstUpdateRanges(&block, 0, 6, 1);
    EXPECT_EQ(Ranges(block), (R{{4, 6}, {7, 12}}));

    struct Step {
        int add, first, count;
        R after;
    };
    const Step steps[] = {
        {1, 20, 2, {{4, 6}, {7, 12}, {20, 22}}},   // inserted at its place
        {1, 0, 1, {{0, 1}, {4, 6}, {7, 12}, {20, 22}}},
        {1, 8, 2, {{0, 1}, {4, 6}, {7, 12}, {20, 22}}},   // inside: nothing
        {1, 5, 0, {{0, 1}, {4, 6}, {7, 12}, {20, 22}}},   // empty: nothing
        {1, 1, 20, {{0, 22}}},                           // melts everything it touches
        {0, 0, 3, {{3, 22}}},
        {0, 20, 5, {{3, 20}}},
        {0, 2, 30, {}},
    };
    // The steps build on each other: each starts from the ranges the step before left in block.
    for (const Step &step : steps) {
        G_D3D9_ShaderConstUpdateRanges(&block, step.add, step.first, step.count);
        EXPECT_EQ(Ranges(block), step.after) << step.add << " " << step.first << " " << step.count;
    }
}

TEST_F(D3D9StateCacheTest, LayersDecideWhatTheDeviceSees)
{
    D3D9ShaderConstantSetRecord &set = D3D9ShaderConstantSet;
    GraphicsState.shaderPipeline = 1;
    // Mask 9 has bits 0 and 3 set, so layers 0 and 3 are enabled. The check adds layerEnabled[0]
    // and 8 times layerEnabled[3] to give 9.
    ASSERT_EQ(G_D3D9_ShaderConstSetLayerMask(&set, 9), 0);
    EXPECT_EQ(set.layerEnabled[0] + set.layerEnabled[3] * 8, 9);
    const float user[4] = {3.0f, 3.0f, 3.0f, 3.0f};
    const float filter[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Layer 3 is the only layer with a value in pixel register 0, so it wins that register.
    ASSERT_EQ(G_D3D9_ShaderConstWrite(&set, 3, 3, 0, user, 1, 1), 0);
    EXPECT_EQ(set.winner[3][0], 3);
    ObserverScope observer;
    // Layer 1 is not enabled: its value is kept, nothing is sent.
    ASSERT_EQ(G_D3D9_ShaderConstWrite(&set, 3, 1, 0, filter, 1, 1), 0);
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF"), 0);
    EXPECT_EQ(set.winner[3][0], 3);
    // Mask 3: layer 1 wins register 0 and its value goes out, also with shaders off.
    GraphicsState.shaderPipeline = 0;
    // Mask 3 enables layers 0 and 1 and turns 3 off. The change sends exactly one constant,
    // register 0 with a count of 1, even though shaderPipeline is 0, and the mirror then holds
    // layer 1's 1.0.
    ASSERT_EQ(G_D3D9_ShaderConstSetLayerMask(&set, 3), 0);
    const std::vector<D3D9ApiCall> sent = Calls("SetPixelShaderConstantF");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arguments[0], 0u);
    EXPECT_EQ(sent[0].arguments[2], 1u);
    EXPECT_EQ(set.winner[3][0], 1);
    float device[4] = {};
    D3D9DeviceState.device->GetPixelShaderConstantF(0, device, 1);
    EXPECT_EQ(device[0], 1.0f);
    EXPECT_EQ(MirrorFloat(3, 0)[0], 1.0f);
    // The same mask again does nothing.
    EXPECT_EQ(G_D3D9_ShaderConstSetLayerMask(&set, 3), 0);
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF"), 0);

    // Resetting layer 1 hands the register to nobody (layer 3 is not below
    // it): nothing is sent.
    GraphicsState.shaderPipeline = 1;
    // With layer 1 reset and layer 3 off, no enabled layer holds register 0, so winner becomes
    // D3D9_NO_LAYER and nothing is sent.
    ASSERT_EQ(G_D3D9_ShaderConstResetRange(&set, 3, 1, 0, 1), 0);
    EXPECT_EQ(set.winner[3][0], D3D9_NO_LAYER);
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF"), 0);
    // A layer 0 value under layer 1: resetting layer 1 sends layer 0's.
    const float engine[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    // Layer 0 writes 7 to register 5 and layer 1 then writes 1 there. Resetting layer 1 makes
    // layer 0 the winner and sends its 7 once.
    ASSERT_EQ(G_D3D9_ShaderConstWrite(&set, 3, 0, 5, engine, 1, 1), 0);
    ASSERT_EQ(G_D3D9_ShaderConstWrite(&set, 3, 1, 5, filter, 1, 1), 0);
    // Empties the log after the two writes, so the count below sees only the reset.
    QnTest::ObservedCalls<D3D9ApiCall>::Take();
    ASSERT_EQ(G_D3D9_ShaderConstResetRange(&set, 3, 1, 5, 1), 0);
    EXPECT_EQ(CountCalls("SetPixelShaderConstantF"), 1);
    EXPECT_EQ(set.winner[3][5], 0);
    EXPECT_EQ(MirrorFloat(3, 5)[0], 7.0f);
}

TEST_F(D3D9StateCacheTest, ConstantRangesOutsideTheKindAreRefused)
{
    D3D9ShaderConstantSetRecord &set = D3D9ShaderConstantSet;
    const float values[8] = {};
    // The constant set is copied to the heap, and after every refusal it is compared with that
    // copy byte by byte.
    const auto before = std::make_unique<D3D9ShaderConstantSetRecord>(set);
    struct Case {
        int kind, layer, first, count;
    };
    // The rejected cases cover: a pixel range starting at 224 or running past it from 223, a
    // negative first register or count, int-kind register 16, kinds 6 and -1, and layers 4 and -1.
    // The write, the reset and the front-end entry must each return -1 for all of them.
    for (const Case &c : {Case{3, 0, 224, 1}, Case{3, 0, 223, 2}, Case{0, 0, -1, 1}, Case{0, 0, 0, -1},
                          Case{1, 0, 16, 1}, Case{6, 0, 0, 1}, Case{-1, 0, 0, 1}, Case{0, 4, 0, 1}, Case{0, -1, 0, 1}}) {
        EXPECT_EQ(G_D3D9_ShaderConstWrite(&set, c.kind, c.layer, c.first, values, c.count, 1), -1) << c.kind;
        EXPECT_EQ(G_D3D9_ShaderConstResetRange(&set, c.kind, c.layer, c.first, c.count), -1) << c.kind;
        EXPECT_EQ(G_D3D9_SetShaderConstants(c.kind, c.layer, c.first, values, c.count, 1), -1) << c.kind;
    }
    EXPECT_EQ(std::memcmp(before.get(), &set, sizeof set), 0);
    // The last pixel float register is fine.
    EXPECT_EQ(G_D3D9_ShaderConstWrite(&set, 3, 0, 223, values, 1, 1), 0);
    // Upload without a device: -1 and the mirror untouched.
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // With no device the upload returns -1 and the mirror keeps its zero.
    EXPECT_EQ(QnTest::WithoutD3D9Device([&] { return G_D3D9_ShaderConstUpload(&set, 0, 0, one, 1); }), -1);
    EXPECT_EQ(MirrorFloat(0, 0)[0], 0.0f);
}

TEST_F(D3D9StateCacheTest, ShaderVersionIsTheLowerModelOfTheTwo)
{
    struct Case {
        DWORD vertex, pixel;
        int version;
    };
    // The device's IDirect3D9 object is kept, so it can be put back after the loop; EXPECT lets
    // the loop always reach that point.
    IDirect3D9 *real = D3D9DeviceState.object;
    GraphicsState.shaderPipeline = 1;
    // Each case gives the vertex and pixel versions the caps object reports, and the answer
    // expected for them.
    for (const Case &c : {Case{0x300, 0x200, 200}, Case{0x300, 0x300, 300}, Case{0x200, 0x100, 200},
                          Case{0x101, 0x1FF, 0}, Case{0x200, 0x300, 200}}) {
        QnTest::CapsObject scripted(c.vertex, c.pixel);
        D3D9DeviceState.object = &scripted;
        EXPECT_EQ(G_D3D9_GetShaderVersion(), c.version) << std::hex << c.vertex << " " << c.pixel;
        // With a device and the programmable path off: 0.
        GraphicsState.shaderPipeline = 0;
        EXPECT_EQ(G_D3D9_GetShaderVersion(), 0);
        GraphicsState.shaderPipeline = 1;
    }
    D3D9DeviceState.object = real;
}

} // namespace

// ---- The vertex batch ------------------------------------------------------------------------------------------

namespace {

// Type, primitive count and vertex stride of one DrawPrimitiveUP call.
struct DrawnBatch {
    uintptr_t type, primitives, stride;
};

std::vector<DrawnBatch> Drawn()
{
    std::vector<DrawnBatch> drawn;
    // In DrawPrimitiveUP the arguments are the type, the primitive count, the vertex data and the
    // stride. The data pointer, argument 2, is skipped.
    for (const D3D9ApiCall &call : Calls("DrawPrimitiveUP"))
        drawn.push_back({call.arguments[0], call.arguments[1], call.arguments[3]});
    return drawn;
}

// operator== and PrintTo let EXPECT_EQ compare vectors of draws and print the ones that differ.
bool operator==(const DrawnBatch &a, const DrawnBatch &b)
{
    return a.type == b.type && a.primitives == b.primitives && a.stride == b.stride;
}

void PrintTo(const DrawnBatch &d, std::ostream *out) { *out << d.type << "/" << d.primitives << "/" << d.stride; }

// Appends vertices one call at a time, as the batching draws do.
void Append(int group, int type, int calls, int each = 1)
{
    // An ASSERT failure here returns only from this helper. The calling test goes on running, with
    // the failure recorded.
    for (int i = 0; i < calls; ++i) ASSERT_NE(G_D3D9_BatchAppend(group, type, each), nullptr);
}

} // namespace

class D3D9BatchTest : public D3D9StateCacheTest {
protected:
    void SetUp() override
    {
        // Runs the base setup first, so the counting flush is in place, then saves the whole
        // front-end state on the heap. The batch is reset, set to kind 0 and flushed, so every
        // test starts empty.
        D3D9StateCacheTest::SetUp();
        savedGraphics_ = std::make_unique<GraphicsStateRecord>(GraphicsState);
        G_D3D9_ResetVertexBatch();
        D3D9VertexBatch.kind = 0;
        G_D3D9_FlushVertexBatch(-1, 0);
    }
    void TearDown() override
    {
        // Drops vertices and ends any scene before the base TearDown unregisters the back end.
        // Kind goes back to 1 and the quit request is cleared, so later tests aren't affected.
        G_D3D9_DropBatchVertices();
        D3D9VertexBatch.kind = 1;
        G_D3D9_EndSceneIfNeeded();
        ClearQuitRequested();
        GraphicsState = *savedGraphics_;
        D3D9StateCacheTest::TearDown();
    }
    // The preparation reads and writes the front end's settings.
    std::unique_ptr<GraphicsStateRecord> savedGraphics_;
};

TEST_F(D3D9BatchTest, TheBatchStaysOneShortOfItsCapacity)
{
    ObserverScope observer;
    // 3224 points stay in the batch. The next append would bring it to its capacity, so the 3224
    // points are drawn with stride 20 first and the new point stays as the only vertex.
    Append(0, D3DPT_POINTLIST, 3224);
    EXPECT_TRUE(Drawn().empty());
    Append(0, D3DPT_POINTLIST, 1);
    EXPECT_EQ(Drawn(), (std::vector<DrawnBatch>{{D3DPT_POINTLIST, 3224, 20}}));
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 1);

    // A textured quad onto 2,334 vertices: 2,340 is not below the capacity.
    G_D3D9_DropBatchVertices();
    D3D9VertexBatch.kind = 1;
    // 389 quads of 6 vertices make 2334 vertices. One more quad would make 2340, so 2334 / 3 = 778
    // triangles are drawn with stride 28 and the new quad stays.
    Append(0, D3DPT_TRIANGLELIST, 389, 6);
    Append(0, D3DPT_TRIANGLELIST, 1, 6);
    EXPECT_EQ(Drawn(), (std::vector<DrawnBatch>{{D3DPT_TRIANGLELIST, 778, 28}}));
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 6);
    // More than a store holds at once is refused.
    EXPECT_EQ(G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, 2340), nullptr);
}

TEST_F(D3D9BatchTest, PrimitiveCountsAndTypeChanges)
{
    ObserverScope observer;
    // Worked counts: a line list of 7 vertices gives 3 lines and a triangle list of 8 gives 2
    // triangles. The leftover vertex of each is dropped from the count.
    Append(0, D3DPT_LINELIST, 7);
    G_D3D9_FlushVertexBatch(-1, 0);
    Append(0, D3DPT_TRIANGLELIST, 8);
    // Points after triangles draw the triangles first, room or not.
    Append(0, D3DPT_POINTLIST, 2);
    G_D3D9_FlushVertexBatch(-1, 0);
    // Kind 1 with group 1 draws with stride 24.
    D3D9VertexBatch.kind = 1;
    Append(1, D3DPT_LINELIST, 4);
    G_D3D9_FlushVertexBatch(-1, 0);
    EXPECT_EQ(Drawn(), (std::vector<DrawnBatch>{{D3DPT_LINELIST, 3, 20},
                                                {D3DPT_TRIANGLELIST, 2, 20},
                                                {D3DPT_POINTLIST, 2, 20},
                                                {D3DPT_LINELIST, 2, 24}}));
    DWORD fvf = 0;
    D3D9DeviceState.device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x142u);
    struct Case {
        int type, vertices, primitives;
    };
    // A strip of n vertices gives n - 1 lines or n - 2 triangles, and a fan of 6 gives 4
    // triangles. Type 0 or an unknown type gives 0.
    for (const Case &c : {Case{D3DPT_LINESTRIP, 5, 4}, Case{D3DPT_TRIANGLESTRIP, 5, 3}, Case{D3DPT_TRIANGLEFAN, 6, 4},
                          Case{0, 9, 0}, Case{99, 9, 0}})
        EXPECT_EQ(D3D9PrimitiveCount(c.type, c.vertices), c.primitives) << c.type;
}

TEST_F(D3D9BatchTest, FlushesThatDrawNothing)
{
    ObserverScope observer;
    // Flushing an empty batch makes no device call at all.
    EXPECT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    EXPECT_TRUE(QnTest::ObservedCalls<D3D9ApiCall>::Take().empty());
    Append(0, D3DPT_POINTLIST, 5);
    // While a quit is requested, the flush reports 0, draws nothing and empties the batch.
    SetQuitRequested();
    EXPECT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    ClearQuitRequested();
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    Append(0, D3DPT_POINTLIST, 5);
    // With skip set, the flush reports 0 and draws nothing.
    D3D9VertexBatch.skip = 1;
    EXPECT_EQ(G_D3D9_FlushVertexBatch(-1, 0), 0);
    D3D9VertexBatch.skip = 0;
    EXPECT_TRUE(Drawn().empty());
    Append(0, D3DPT_POINTLIST, 5);
    // With no device the flush fails with -1 and the 5 vertices stay in the batch.
    EXPECT_EQ(QnTest::WithoutD3D9Device([] { return G_D3D9_FlushVertexBatch(-1, 0); }), -1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 5);
}

TEST_F(D3D9BatchTest, DrawSettingsFlushOnlyOnARealChange)
{
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(D3D9DeviceState.device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    // A new texture marks the blend stages stale. Both stale flags are then cleared, so the next
    // changes can be seen setting them.
    EXPECT_EQ(G_D3D9_SetDrawTexture(texture), 0);
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 1);
    D3D9StateCache.blendStagesStale = 0;
    D3D9StateCache.texturesStale = 0;
    Flushes = 0;
    // The same texture again doesn't flush. Going to null flushes once and sets both flags again.
    EXPECT_EQ(G_D3D9_SetDrawTexture(texture), 0);
    EXPECT_EQ(Flushes, 0);
    EXPECT_EQ(G_D3D9_SetDrawTexture(nullptr), 0);
    EXPECT_EQ(Flushes, 1);
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 1);
    EXPECT_EQ(D3D9StateCache.texturesStale, 1);

    struct Case {
        const char *what;
        std::function<int()> set;
    };
    const int border[2] = {128, 16};
    const Case cases[] = {
        {"blend mode", [] { return G_D3D9_SetDrawBlendMode(1, 0, 1); }},
        {"alpha test", [] { return G_D3D9_SetDrawAlphaTest(D3DCMP_GREATER, 16); }},
        {"ignore colour", [] { return G_D3D9_SetDrawIgnoreTextureColor(1); }},
        {"modulate alpha", [] { return G_D3D9_SetDrawModulateAlpha(1); }},
        {"modulate colour", [] { return G_D3D9_SetDrawModulateColor(1); }},
        {"blend graph", [&] { return G_D3D9_SetBlendGraphParam(1, border); }},
        {"blend texture", [&] { return G_D3D9_SetDrawBlendTexture(texture, 8, 4); }},
    };
    // For each setter: no device gives -1. Then two identical calls must together flush exactly
    // once, from the first call, and mark the blend stages stale.
    for (const Case &c : cases) {
        EXPECT_EQ(QnTest::WithoutD3D9Device(c.set), -1) << c.what;
        Flushes = 0;
        D3D9StateCache.blendStagesStale = 0;
        EXPECT_EQ(c.set(), 0) << c.what;
        EXPECT_EQ(c.set(), 0) << c.what;
        EXPECT_EQ(Flushes, 1) << c.what;
        EXPECT_EQ(D3D9StateCache.blendStagesStale, 1) << c.what;
    }
    EXPECT_EQ(D3D9StateCache.blendGraphBorder, 128);
    EXPECT_EQ(D3D9StateCache.blendGraphRange, 16);
    // The blend texture's height of 4 is stored as 1 / 4 = 0.25.
    EXPECT_EQ(D3D9StateCache.blendTextureInverseHeight, 0.25f);
    EXPECT_EQ(D3D9StateCache.texturesStale, 1);
    texture->Release();
}

TEST_F(D3D9BatchTest, TheDefaultsPrimeOnePointAtTheOrigin)
{
    // After the defaults, the batch holds one point in the untextured store, kind 0.
    ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 1);
    EXPECT_EQ(D3D9VertexBatch.primitiveType, D3DPT_POINTLIST);
    // Nothing is textured yet: the point waits in the untextured store.
    EXPECT_EQ(D3D9VertexBatch.kind, 0);
    float vertex[4];
    // The point sits at x = 0, and its fourth float, rhw, is 1.
    std::memcpy(vertex, D3D9VertexBatch.storage[0][0], sizeof vertex);
    EXPECT_EQ(vertex[0], 0.0f);
    EXPECT_EQ(vertex[3], 1.0f);   // rhw pre-filled
    uint32_t specular = 0;
    std::memcpy(&specular, D3D9VertexBatch.storage[0][2] + 40 * 1637 + 20, sizeof specular);
    EXPECT_EQ(specular, 0xFFFFFFFFu);
}

// ---- The draw preparation ----------------------------------------------------------------------------------------

TEST_F(D3D9BatchTest, TransparencyChoosesBlendingOrTheAlphaTest)
{
    // alphaTestMode is set to -1 before the cases, and blendMode and textureFilterMode are changed
    // for each row.
    GraphicsState.alphaTestMode = -1;
    struct Case {
        uint32_t flags;
        int blendMode, filter;
        int alphaTest, alphaBlend;
    };
    // An alpha-test texture drawn transparent: the test in mode 0 with
    // nearest filtering, blending at a float position with bilinear
    // filtering, and always blending in mode 1.
    const Case cases[] = {
        {0x8000 | 0x1 | 0x20000, 0, 0, 1, 0},  {0x8000 | 0x1 | 0x20000, 0, 1, 0, 1},
        {0x8000 | 0x1 | 0x20000 | 0x2, 0, 1, 1, 0}, {0x8000 | 0x1 | 0x20000, 1, 0, 0, 1},
        {0x8000 | 0x1 | 0x10000, 8, 0, 0, 1},  {0x8000 | 0x20000, 0, 0, 0, 0},
        {0x1 | 0x20000, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        GraphicsState.blendMode = c.blendMode;
        GraphicsState.textureFilterMode = c.filter;
        G_D3D9_PrepareDraw(c.flags);
        EXPECT_EQ(D3D9StateCache.alphaTestForTransparency, c.alphaTest) << std::hex << c.flags << " " << c.blendMode;
        EXPECT_EQ(D3D9StateCache.alphaBlendForTransparency, c.alphaBlend) << std::hex << c.flags << " " << c.blendMode;
        EXPECT_EQ(D3D9StateCache.lastDrawFlags, c.flags);
    }
    // blendMode and textureFilterMode are set back to 0 here, before TearDown restores the saved
    // front-end state.
    GraphicsState.blendMode = 0;
    GraphicsState.textureFilterMode = 0;
}

TEST_F(D3D9BatchTest, PreparationTakesTheGroupsZAndTheDrawsOwnStates)
{
    GraphicsState.zEnable2D = 0;
    GraphicsState.zEnable3D = 1;
    GraphicsState.zWrite3D = 1;
    GraphicsState.zCompare3D = D3DCMP_LESS;
    GraphicsState.fillMode = D3DFILL_SOLID;
    GraphicsState.cullMode = 2;
    GraphicsState.fog.fogEnabled = 1;
    // The cache says wrap for stage 1; the preparation must still clamp it.
    D3D9StateCache.addressU[1] = D3DTADDRESS_WRAP;
    // The 3D draw takes the 3D Z settings, cull mode 2 mapped to clockwise as in the cull test,
    // fog on and modulateColor 1.
    G_D3D9_PrepareDraw(0x48A0);   // a 3D triangle
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESS));
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(D3D9StateCache.modulateColor, 1);
    // The 2D draw turns Z, Z writes, culling and fog off and shades flat; zEnable2D is 0 here.
    G_D3D9_PrepareDraw(0x8000);   // a 2D graph
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(RenderState(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_FLAT));
    // Nothing changed: a second preparation sends nothing.
    ObserverScope observer;
    // Repeating the same preparation must send no render or sampler state.
    G_D3D9_PrepareDraw(0x8000);
    EXPECT_EQ(CountCalls("SetRenderState") + CountCalls("SetSamplerState"), 0);
}

TEST_F(D3D9BatchTest, ThePackedDrawColourTakesTheParameterAsAlphaOnlyWhenBlending)
{
    struct Case {
        uint32_t bright;
        int blendMode, param, paramAsAlpha;
        uint32_t packed;
    };
    // Without blending, alpha is FF and the colour is kept. Blend modes 1 and 2 use the parameter
    // as alpha: 128 gives 0x80, 0 gives 0x00. In mode 0, paramAsAlpha 1 turns the parameter 64
    // into alpha 0x40.
    for (const Case &c : {Case{0x102030, 0, 128, 0, 0xFF102030}, Case{0x102030, 1, 128, 0, 0x80102030},
                          Case{0xFFFFFF, 0, 64, 1, 0x40FFFFFF}, Case{0x00FF00, 2, 0, 0, 0x0000FF00}}) {
        GraphicsState.brightColor = c.bright;
        GraphicsState.blendMode = c.blendMode;
        GraphicsState.blendParam = c.param;
        GraphicsState.paramAsAlpha = c.paramAsAlpha;
        for (const std::function<int()> &entry : std::vector<std::function<int()>>{
                 [] { return G_D3D9_ApplyAlphaTest(0, 0); }, [] { return G_D3D9_ApplyBlendMode(0, 0); },
                 [] { return G_D3D9_RefreshDrawColor(0); }, [] { return G_D3D9_ApplyDrawBright(0, 0, 0); }}) {
            // drawColor is filled with an unrelated value before each entry point, so each of the
            // four must write the packed colour itself.
            D3D9VertexBatch.drawColor = 0x12345678;
            EXPECT_EQ(entry(), 0);
            EXPECT_EQ(D3D9VertexBatch.drawColor, c.packed);
        }
    }
}
