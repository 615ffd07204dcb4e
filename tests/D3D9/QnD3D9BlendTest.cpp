// The Direct3D 9 blend programme on a real device under Wine: the blend rows
// each setting chooses, the stage programmes the device ends up with (read
// back), what a second identical build and a texture change send (counted
// with the wrappers' observer), callers' programmes, the draw target's alpha,
// the blend graphs' programmes and their clearing, the user-shader
// preparation, the vertex declarations, and blended pixels drawn through the
// batch and read back through GetRenderTargetData.

#include "QnD3D9TestDevice.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using ObserverScope = QnTest::D3D9ObserverScope;

// The calls seen since the last look, of one method (null: all).
std::vector<D3D9ApiCall> Seen(const char *method) { return QnTest::TakeD3D9Calls(method); }

// Joins the method names of the given calls, each followed by a space. It is used only in failure
// messages, so that an unexpected count of calls also shows which calls were sent.
std::string Names(const std::vector<D3D9ApiCall> &calls)
{
    std::string names;
    for (const D3D9ApiCall &call : calls) names += std::string(call.method) + " ";
    return names;
}

// Reads the device from D3D9DeviceState on every call. Some tests set that field to null and back,
// and this keeps every helper in step with it.
IDirect3DDevice9 *Device() { return D3D9DeviceState.device; }

// Reads a render state back from the device, so each check looks at what the device holds rather
// than at the back end's cache.
DWORD RenderState(D3DRENDERSTATETYPE state)
{
    // The starting value stays in place if the read fails, so a failed read shows up as a mismatch
    // instead of a plausible zero.
    DWORD value = 0xDEADBEEF;
    Device()->GetRenderState(state, &value);
    return value;
}

// Reads a texture stage state back from the device. It starts from the same marker value as
// RenderState, so a failed read also fails the check.
DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0xDEADBEEF;
    Device()->GetTextureStageState(stage, type, &value);
    return value;
}

IDirect3DBaseTexture9 *BoundTexture(DWORD stage)
{
    IDirect3DBaseTexture9 *texture = nullptr;
    // GetTexture adds a reference to the bound texture. It is released at once, which leaves the
    // count as it was. The device's own binding keeps the object alive, and the pointer is used
    // only for comparison.
    Device()->GetTexture(stage, &texture);
    if (texture != nullptr) texture->Release();
    return texture;
}

// Makes a 4 x 4 ARGB texture with one level in the managed pool. It returns null if creation
// fails, and callers assert on the result before they use it.
IDirect3DTexture9 *MakeTexture()
{
    IDirect3DTexture9 *texture = nullptr;
    // Four-argument size, one level, no usage flags. The texture's content never matters to the
    // tests, only its identity when it is bound.
    Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    return texture;
}

// The front-end settings the tests change, put back after each.
struct FrontEndSettings {
    // The GraphicsState fields that the tests overwrite. Take and Restore must list the same
    // fields, or a test's change would leak into the tests that follow.
    int32_t blendMode, blendParam, paramAsAlpha, alphaTestMode, alphaTestParam, fillMode, targetKeepsAlpha;
    int32_t shaderPipeline, blendGraph, zEnable2D, transform2DOn, state2DSent, drawSettingsChanged;
    uint32_t brightColor;
    int32_t renderTargets[RENDER_TARGET_SLOTS];
    int32_t userTextures[TEXTURE_STAGES];

    // Copies the scalar settings by aggregate initialisation. The two arrays start zeroed in the
    // initialiser and are then filled by memcpy, because an array member cannot be initialised
    // from another array.
    static FrontEndSettings Take()
    {
        const GraphicsStateRecord &g = GraphicsState;
        FrontEndSettings s = {g.blendMode,  g.blendParam,   g.paramAsAlpha,   g.alphaTestMode,
                              g.alphaTestParam, g.fillMode, g.targetKeepsAlpha, g.shaderPipeline,
                              g.blendGraph, g.zEnable2D,    g.transforms.transform2DOn, g.transforms.state2DSent,
                              g.drawSettingsChanged, g.brightColor, {}, {}};
        std::memcpy(s.renderTargets, g.renderTargets, sizeof s.renderTargets);
        std::memcpy(s.userTextures, g.userTextures, sizeof s.userTextures);
        return s;
    }
    // Writes back every field that Take read, one assignment per field and memcpy for the arrays.
    // A field added to the struct needs a line here too.
    void Restore() const
    {
        GraphicsStateRecord &g = GraphicsState;
        g.blendMode = blendMode;
        g.blendParam = blendParam;
        g.paramAsAlpha = paramAsAlpha;
        g.alphaTestMode = alphaTestMode;
        g.alphaTestParam = alphaTestParam;
        g.fillMode = fillMode;
        g.targetKeepsAlpha = targetKeepsAlpha;
        g.shaderPipeline = shaderPipeline;
        g.blendGraph = blendGraph;
        g.zEnable2D = zEnable2D;
        g.transforms.transform2DOn = transform2DOn;
        g.transforms.state2DSent = state2DSent;
        g.drawSettingsChanged = drawSettingsChanged;
        g.brightColor = brightColor;
        std::memcpy(g.renderTargets, renderTargets, sizeof renderTargets);
        std::memcpy(g.userTextures, userTextures, sizeof userTextures);
    }
};

// The library runs on the software renderer; the test makes the device and
// makes Direct3D 9 the active back end, with its own flush.
class D3D9BlendTest : public testing::Test {
protected:
    // Starts the shared device once for the whole suite, then derives two capability flags from
    // the device's PrimitiveMiscCaps.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QnTest::StartD3D9TestSuite());
        D3DCAPS9 caps = {};
        Device()->GetDeviceCaps(&caps);
        // tempRegister is set only if the device accepts the temporary register as a stage
        // argument. Likewise, blendOp is set only if it supports blend operations other than
        // addition.
        D3D9DeviceState.tempRegister = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
        D3D9DeviceState.blendOp = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) ? 1 : 0;
        // The suite needs the blend operation: the subtraction rows expect D3DBLENDOP_REVSUBTRACT.
        // Cases that test the path without it switch the flag off by hand.
        ASSERT_EQ(D3D9DeviceState.blendOp, 1);
    }
    static void TearDownTestSuite()
    {
        G_D3D9_ReleaseVertexDeclarations();
        QnTest::EndD3D9TestSuite();
    }
    // Saves the settings before anything changes them, makes Direct3D 9 the active back end, and
    // starts each test from an empty cache and default states.
    void SetUp() override
    {
        ASSERT_NE(Device(), nullptr);
        saved_ = FrontEndSettings::Take();
        savedBackEnd_ = GraphicsPlatformState.backEnd;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &Direct3D9BackEndRecord);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
        D3D9DeviceState.blendOp = 1;
        // The state cache is zeroed, so that a value cached by an earlier test cannot make a build
        // skip a send that a check here expects.
        D3D9StateCache = {};
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
        G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
        GraphicsState.zEnable2D = 0;
        // Default states go to the device after the cache is reset, so the device and the cache
        // agree before the test's first build.
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
        G_D3D9_DropBatchVertices();
    }
    // Undoes SetUp in reverse order: pending vertices, the scene, the bound textures, the back
    // end, and then the saved settings and the cache.
    void TearDown() override
    {
        // Pending vertices are dropped rather than drawn, so that ending the scene draws nothing
        // with a half-changed state.
        G_D3D9_DropBatchVertices();
        G_D3D9_EndSceneIfNeeded();
        // Stages 0 to 7 are unbound. Setting a null texture releases the device's reference, so
        // textures that a test has released are no longer held.
        for (DWORD stage = 0; stage < 8; ++stage) Device()->SetTexture(stage, nullptr);
        GraphicsPlatformState.backEnd = savedBackEnd_;
        // Registering a null record takes the Direct3D 9 back end out again after the saved back
        // end is put back.
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        saved_.Restore();
        D3D9StateCache = {};
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
    }

    // A full build of the programme from the draw settings as they are.
    static void Build()
    {
        // Marking the stages stale makes ApplyBlendStages rebuild the whole programme. With
        // nothing stale it returns -1, as ANewTextureOnlyRebindsAndNothingStaleDoesNothing shows.
        D3D9StateCache.blendStagesStale = 1;
        EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), 0);
    }

    FrontEndSettings saved_ = {};
    int savedBackEnd_ = 0;
};

// ---- Blend rows ---------------------------------------------------------------------------------------

TEST_F(D3D9BlendTest, EachSettingSendsItsBlendRow)
{
    // Each case sets the blend-operation capability, the target's alpha, the texture and the mode,
    // then reads the blend row back from the device.
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    struct Case {
        const char *what;
        int mode, blendOp, textured, alphaBlend, keepsAlpha;
        DWORD src, dest, op;
        DWORD alphaTest, alphaRef;
    };
    // Mode 3 with the blend operation is reverse subtraction, SRCALPHA from the target. Without
    // it, the first step inverts the target with INVDESTCOLOR and ZERO. A texture blended by alpha
    // takes SRCALPHA and INVSRCALPHA and wins over a target that keeps alpha, which alone would
    // take ONE and ZERO.
    const Case cases[] = {
        {"subtraction with the blend operation", 3, 1, 0, 0, 0, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
         D3DBLENDOP_REVSUBTRACT, FALSE, 0},
        {"subtraction's inversion step without it", 3, 0, 0, 0, 0, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO,
         D3DBLENDOP_ADD, FALSE, 0},
        {"alpha-blended texture in mode 0", 0, 1, 1, 1, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         TRUE, 0},
        {"a target that keeps alpha", 0, 1, 0, 0, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, FALSE, 0},
        {"the texture's blending wins over the target's alpha", 0, 1, 1, 1, 1, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, TRUE, 0},
        {"additive", 2, 1, 0, 0, 0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, FALSE, 0},
    };
    // Every row here turns alpha blending on. Only the factors, the operation and the alpha test
    // differ from case to case.
    for (const Case &c : cases) {
        D3D9DeviceState.blendOp = c.blendOp;
        GraphicsState.targetKeepsAlpha = c.keepsAlpha;
        G_D3D9_SetDrawTexture(c.textured ? texture : nullptr);
        G_D3D9_SetDrawBlendMode(c.mode, 0, c.alphaBlend);
        Build();
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE)) << c.what;
        EXPECT_EQ(RenderState(D3DRS_SRCBLEND), c.src) << c.what;
        EXPECT_EQ(RenderState(D3DRS_DESTBLEND), c.dest) << c.what;
        EXPECT_EQ(RenderState(D3DRS_BLENDOP), c.op) << c.what;
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), c.alphaTest) << c.what;
        // The alpha function and reference are checked only where the alpha test is on. Both
        // alpha-test cases expect GREATER with a reference of 0.
        if (c.alphaTest) {
            EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER)) << c.what;
            EXPECT_EQ(RenderState(D3DRS_ALPHAREF), c.alphaRef) << c.what;
        }
    }
    // The texture is unbound from the draw settings before it is released, so the back end keeps
    // no pointer to a freed texture.
    G_D3D9_SetDrawTexture(nullptr);
    texture->Release();
}

TEST_F(D3D9BlendTest, ModesWithoutBlendingLeaveTheFactorsAsTheyWere)
{
    // Mode 4 first puts ZERO and SRCCOLOR on the device, so that the loop can see whether the
    // modes without blending touch the factors.
    G_D3D9_SetDrawBlendMode(4, 0, 0);   // multiplication: ZERO, SRCCOLOR
    Build();
    // Modes 0, 6 and 7 each turn blending off, and the factors from mode 4 must still be there
    // afterwards. Only the enable is sent.
    for (int mode : {0, 6, 7}) {
        G_D3D9_SetDrawBlendMode(mode, 0, 0);
        Build();
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE)) << mode;
        EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ZERO)) << mode;
        EXPECT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_SRCCOLOR)) << mode;
    }
}

// A mode outside the table is drawn as mode 0 rather than read past it.
TEST_F(D3D9BlendTest, AModeOutsideTheTableDrawsAsModeZero)
{
    // Mode 1 first turns blending on, so that a mode outside the table visibly turns it off again,
    // as mode 0 does.
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    Build();
    // A mode above the table, a negative one and a far larger one are each expected to behave as
    // mode 0.
    for (int mode : {23, -5, 1000}) {
        G_D3D9_SetDrawBlendMode(mode, 0, 0);
        Build();
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE)) << mode;
    }
}

// ---- What is sent --------------------------------------------------------------------------------------

TEST_F(D3D9BlendTest, ASecondIdenticalBuildSendsNothing)
{
    // For each setting the programme is built twice, and the second build must send nothing to the
    // device.
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    struct Case {
        int mode, textured, modulateColor, modulateAlpha;
    };
    // The cases cover an untextured mode, textured modulated drawing in modes 0 and 17, the
    // two-stage kind of mode 22, and subtraction.
    for (const Case &c : {Case{1, 0, 0, 0}, Case{0, 1, 1, 1}, Case{17, 1, 1, 1}, Case{22, 0, 0, 0}, Case{3, 0, 0, 0}}) {
        G_D3D9_SetDrawTexture(c.textured ? texture : nullptr);
        G_D3D9_SetDrawBlendMode(c.mode, 0, 0);
        G_D3D9_SetDrawModulateColor(c.modulateColor);
        G_D3D9_SetDrawModulateAlpha(c.modulateAlpha);
        Build();
        // The observer opens after the first build, so only the second build's calls are recorded.
        ObserverScope observer;
        Build();
        EXPECT_EQ(Seen(nullptr).size(), 0u) << c.mode << " " << Names(Seen(nullptr));
    }
    G_D3D9_SetDrawTexture(nullptr);
    texture->Release();
}

TEST_F(D3D9BlendTest, ANewTextureOnlyRebindsAndNothingStaleDoesNothing)
{
    // Only the second texture is asserted. If the first one failed, the check on the binding below
    // would fail instead.
    IDirect3DTexture9 *first = MakeTexture(), *second = MakeTexture();
    ASSERT_NE(second, nullptr);
    G_D3D9_SetDrawTexture(first);
    Build();
    EXPECT_EQ(BoundTexture(0), first);
    // Changing only the draw texture leaves the programme fresh: blendStagesStale stays 0, and
    // only the textures are marked for sending.
    G_D3D9_SetDrawTexture(second);
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 0);
    {
        ObserverScope observer;
        // Two calls are expected for the rebind: SetTexture, then a call on
        // D3DVERTEXTEXTURESAMPLER0, which is the second call's first argument. No stage state is
        // sent again.
        EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), 0);
        const std::vector<D3D9ApiCall> calls = Seen(nullptr);
        ASSERT_EQ(calls.size(), 2u) << Names(calls);
        EXPECT_STREQ(calls[0].method, "SetTexture");
        EXPECT_EQ(calls[1].arguments[0], static_cast<uintptr_t>(D3DVERTEXTEXTURESAMPLER0));
    }
    EXPECT_EQ(BoundTexture(0), second);
    EXPECT_EQ(D3D9StateCache.texturesStale, 0);
    // Once the texture is sent, nothing is stale, and ApplyBlendStages returns -1 without doing
    // anything.
    EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), -1);
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    // With no device, a stale build also returns -1. The device pointer is put back right after,
    // so that TearDown can use it.
    D3D9DeviceState.device = nullptr;
    D3D9StateCache.blendStagesStale = 1;
    EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), -1);
    D3D9DeviceState.device = device;
    G_D3D9_SetDrawTexture(nullptr);
    first->Release();
    second->Release();
}

TEST_F(D3D9BlendTest, ANewStageCountResendsTheSamplerFiltersOfEveryStage)
{
    G_D3D9_SetSampleFilterMode(0);
    G_D3D9_SetDrawBlendMode(1, 0, 0);   // untextured kind 0: one stage
    Build();
    // One stage holds another anisotropy than the others: only it takes the value again.
    const int32_t anisotropy = D3D9StateCache.maxAnisotropy[1];
    // The cached anisotropy of stage 1 is made to differ from the other stages'. The next build
    // must send MAXANISOTROPY only for that stage and put its cache entry back.
    D3D9StateCache.maxAnisotropy[1] = anisotropy + 3;
    ObserverScope observer;
    G_D3D9_SetDrawBlendMode(22, 0, 0);   // untextured kind 6: two stages
    Build();
    EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, 2u);
    // Counts the filter calls per filter type and the anisotropy calls seen while building the
    // two-stage programme.
    int filters[3] = {}, anisotropies = 0;
    for (const D3D9ApiCall &call : Seen("SetSamplerState")) {
        // MAGFILTER, MINFILTER and MIPFILTER are consecutive sampler states, so the offset from
        // MAGFILTER indexes filters 0 to 2.
        if (call.arguments[1] >= D3DSAMP_MAGFILTER && call.arguments[1] <= D3DSAMP_MIPFILTER)
            ++filters[call.arguments[1] - D3DSAMP_MAGFILTER];
        if (call.arguments[1] == D3DSAMP_MAXANISOTROPY) {
            ++anisotropies;
            EXPECT_EQ(call.arguments[0], 1u);
        }
    }
    // A change in the stage count resends all three filters for every one of the D3D9_STAGES
    // stages. It does not do this through a full refresh: refreshAll stays 0.
    for (int count : filters) EXPECT_EQ(count, D3D9_STAGES);
    EXPECT_EQ(anisotropies, 1);
    EXPECT_EQ(D3D9StateCache.maxAnisotropy[1], anisotropy);
    EXPECT_EQ(D3D9StateCache.refreshAll, 0);
    G_D3D9_SetDrawBlendMode(21, 0, 0);   // kind 6 again: the samplers stay
    Build();
    EXPECT_EQ(Seen("SetSamplerState").size(), 0u);
}

// A programme built while everything is re-sent (when no setter flushed
// first) keeps the pending vertices, and the next ones follow them.
TEST_F(D3D9BlendTest, ARefreshKeepsThePendingVerticesInPlace)
{
    // Three point vertices wait in group 0 when refreshAll forces everything to be sent again. The
    // build must neither draw nor drop them.
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    Build();
    ASSERT_NE(G_D3D9_BatchAppend(0, D3DPT_POINTLIST, 3), nullptr);
    // refreshAll is set by hand and cleared after the build, so that the rest of the test runs
    // with ordinary sends.
    D3D9StateCache.refreshAll = 1;
    EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), 0);
    D3D9StateCache.refreshAll = 0;
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 3);
    // Three vertices at 20 bytes each put the cursor 60 bytes into group 0's store. Vertices
    // appended later follow on from there.
    EXPECT_EQ(D3D9VertexBatch.cursor, D3D9VertexBatch.storage[0][0] + 3 * 20);
}

// ---- Stage programmes -------------------------------------------------------------------------------

TEST_F(D3D9BlendTest, TexturedDrawsGetTheirVariantsProgramme)
{
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    // T, D and F abbreviate the stage arguments. X marks a field the case does not check.
    constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, X = 0xDEAD;
    struct Case {
        const char *what;
        int mode, zEnable, modulateColor, modulateAlpha, ignoreColor, alphaTest;
        DWORD colorOp, colorArg1, alphaOp, alphaArg;   // alphaArg: the argument the alpha operation selects
        DWORD stage1ColorOp, stage1Arg2, alphaRef;
    };
    // With the Z test on, or with an alpha test, the alpha comes from the texture rather than from
    // the diffuse colour. Ignoring the texture colour selects the texture factor instead. Modes
    // 10, 12, 17 and 11 select kinds 2, 3, 4 and 1, which invert, scale by four, add a second
    // stage that modulates by the diffuse alpha, or blend by the factor's alpha.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 0, D3DTOP_SELECTARG1, T, D3DTOP_SELECTARG2, D, D3DTOP_DISABLE, X, X},
        {"Z on keeps the texture's alpha", 0, 1, 0, 0, 0, 0, D3DTOP_SELECTARG1, T, D3DTOP_SELECTARG1, T,
         D3DTOP_DISABLE, X, X},
        {"alpha test", 0, 0, 0, 0, 0, 1, D3DTOP_SELECTARG1, T, D3DTOP_SELECTARG1, T, D3DTOP_DISABLE, X, 16},
        {"modulated", 0, 0, 1, 1, 0, 0, D3DTOP_MODULATE, T, D3DTOP_SELECTARG2, D, D3DTOP_DISABLE, X, X},
        {"texture colour ignored", 0, 0, 0, 0, 1, 0, D3DTOP_SELECTARG1, F, D3DTOP_SELECTARG2, D, D3DTOP_DISABLE, X,
         X},
        {"kind 2 inverts", 10, 0, 0, 0, 0, 0, D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, D3DTOP_SELECTARG2, D,
         D3DTOP_DISABLE, X, X},
        {"kind 3", 12, 0, 0, 0, 0, 0, D3DTOP_MODULATE4X, T, D3DTOP_SELECTARG2, D, D3DTOP_DISABLE, X, X},
        {"kind 4 with both modulations", 17, 0, 1, 1, 0, 0, D3DTOP_MODULATE, T, D3DTOP_SELECTARG2, D,
         D3DTOP_MODULATE, D | D3DTA_ALPHAREPLICATE, X},
        {"kind 1 blends by the texture factor", 11, 0, 0, 0, 0, 0, D3DTOP_SELECTARG1, T, D3DTOP_SELECTARG2, D,
         D3DTOP_BLENDCURRENTALPHA, F, X},
    };
    G_D3D9_SetDrawTexture(texture);
    // The texture stays bound for every case, and each case sets all four draw settings, so
    // nothing carries over from the case before.
    for (const Case &c : cases) {
        // zEnable is written straight into the cache, because the programme reads it there when it
        // is built.
        D3D9StateCache.zEnable = c.zEnable;
        G_D3D9_SetDrawBlendMode(c.mode, c.alphaTest, 0);
        G_D3D9_SetDrawModulateColor(c.modulateColor);
        G_D3D9_SetDrawModulateAlpha(c.modulateAlpha);
        G_D3D9_SetDrawIgnoreTextureColor(c.ignoreColor);
        Build();
        EXPECT_EQ(D3D9VertexBatch.kind, 1) << c.what;
        EXPECT_EQ(BoundTexture(0), texture) << c.what;
        EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colorOp) << c.what;
        EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.colorArg1) << c.what;
        EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.alphaOp) << c.what;
        // The alpha argument is read from ARG1 or ARG2, whichever one the expected alpha operation
        // selects.
        EXPECT_EQ(StageState(0, c.alphaOp == D3DTOP_SELECTARG1 ? D3DTSS_ALPHAARG1 : D3DTSS_ALPHAARG2), c.alphaArg)
            << c.what;
        EXPECT_EQ(StageState(1, D3DTSS_COLOROP), c.stage1ColorOp) << c.what;
        // Stage 1's second colour argument is checked only for kind 4 and kind 1, the cases that
        // have a second stage.
        if (c.stage1Arg2 != X) {
            EXPECT_EQ(StageState(1, D3DTSS_COLORARG2), c.stage1Arg2) << c.what;
        }
        // When stage 1 does something, stage 2 must be the one that stops the cascade.
        if (c.stage1ColorOp != D3DTOP_DISABLE) {
            EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE)) << c.what;
        }
        // Only the alpha-test case gives a reference, 16. The others leave the alpha test
        // unchecked.
        if (c.alphaRef != X) {
            EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE)) << c.what;
            EXPECT_EQ(RenderState(D3DRS_ALPHAREF), c.alphaRef) << c.what;
        }
    }
    // Every textured programme without a blend texture has one or two stages,
    // each ending in a stage that switches the cascade off.
    for (int row = 0; row < 84; ++row) {
        // Rows whose remainder mod 48 is below 12 are checked, that is rows 0 to 11 and 48 to 59.
        // These are the textured rows without a blend texture.
        if (row % 48 >= 12) continue;
        const D3D9BuiltInProgramme &programme = D3D9StageProgramTable(row);
        EXPECT_GE(programme.stageCount, 1u) << row;
        EXPECT_LE(programme.stageCount, 2u) << row;
        // The record just past the last stage is read, so every such programme needs room for its
        // stage count plus one record.
        EXPECT_EQ(programme.stages[programme.stageCount].colorOp, D3DTOP_DISABLE) << row;
    }
    G_D3D9_SetDrawTexture(nullptr);
    texture->Release();
}

TEST_F(D3D9BlendTest, UntexturedKindsProgrammeTheDiffuseColour)
{
    struct Case {
        int mode;
        DWORD colorOp, colorArg1, colorArg2;
        uint32_t stages;
    };
    constexpr DWORD D = D3DTA_DIFFUSE;
    // Untextured kinds work on the diffuse colour. Mode 1 selects it, kind 1 blends it with the
    // factor by its alpha, kind 2 complements it, and kind 4 modulates it by its replicated alpha.
    // 0xDEAD marks an argument that is not checked.
    const Case cases[] = {
        {1, D3DTOP_SELECTARG2, 0xDEAD, D, 1},
        {11, D3DTOP_BLENDDIFFUSEALPHA, D, D3DTA_TFACTOR, 1},
        {10, D3DTOP_SELECTARG1, D | D3DTA_COMPLEMENT, 0xDEAD, 1},
        {17, D3DTOP_MODULATE, D, D | D3DTA_ALPHAREPLICATE, 1},
        {20, D3DTOP_MODULATE, D | D3DTA_COMPLEMENT, D | D3DTA_ALPHAREPLICATE, 1},
        // Kinds 3 and 6 multiply by the engine's white texture; the software
        // graph that stands for it here has none, so nothing is bound.
        {12, D3DTOP_MODULATE4X, D, D3DTA_TEXTURE, 1},
        {22, D3DTOP_MODULATE4X, D, D3DTA_TEXTURE, 2},
    };
    // Each mode must build a kind-0 batch with the given number of stages, no alpha test and no
    // texture at stage 0.
    for (const Case &c : cases) {
        G_D3D9_SetDrawBlendMode(c.mode, 0, 0);
        Build();
        EXPECT_EQ(D3D9VertexBatch.kind, 0) << c.mode;
        EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, c.stages) << c.mode;
        EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colorOp) << c.mode;
        if (c.colorArg1 != 0xDEAD) {
            EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.colorArg1) << c.mode;
        }
        if (c.colorArg2 != 0xDEAD) {
            EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), c.colorArg2) << c.mode;
        }
        // The stage just after the programme is disabled and takes the diffuse colour as its first
        // argument.
        EXPECT_EQ(StageState(c.stages, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE)) << c.mode;
        EXPECT_EQ(StageState(c.stages, D3DTSS_COLORARG1), D) << c.mode;
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(FALSE)) << c.mode;
        EXPECT_EQ(BoundTexture(0), nullptr) << c.mode;
    }
    // Subtraction's inversion step without the blend operation: the diffuse colour as it is.
    D3D9DeviceState.blendOp = 0;
    // Mode 3 is built without the blend operation, which the capability flag switched off just
    // above. TearDown leaves that flag to SetUp, which sets it to 1 again.
    G_D3D9_SetDrawBlendMode(3, 0, 0);
    Build();
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), D);
}

// On the shader path the base pixel shader replaces the stage programme;
// going back to the fixed pipeline unbinds it.
TEST_F(D3D9BlendTest, TheShaderPathBindsTheBasePixelShader)
{
    // The base 2D shader archive must unpack before one of its pixel shaders can be found and
    // created on the device.
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    uint64_t offset = 0, size = 0;
    // Looks up the named shader's offset and size in the unpacked archive. The offset is then used
    // to point into the archive's memory image.
    ASSERT_EQ(GetArchiveFileInfo(&D3D9ShaderArchive.base2DArchive, static_cast<TextEncoding>(32765),
                                 "ps_nonetex_type0_ach0.pso", &offset, &size),
              0);
    const auto *image = static_cast<const unsigned char *>(GetArchiveMemoryImage(&D3D9ShaderArchive.base2DArchive));
    IDirect3DPixelShader9 *shader = nullptr;
    ASSERT_HRESULT_SUCCEEDED(Device()->CreatePixelShader(reinterpret_cast<const DWORD *>(image + offset), &shader));
    // The created shader goes into the untextured base slot [0][0], the slot the untextured blend
    // build is expected to bind.
    D3D9ShaderObjects.untexturedBase[0][0] = shader;
    GraphicsState.shaderPipeline = 1;

    // Draw settings as the front end's, so that a preparation changes none of them.
    GraphicsState.blendMode = 1;
    // blendMode, alphaTestMode and alphaTestParam are set to the same values the draw-setting
    // calls below send. A preparation that compares them then finds nothing to change.
    GraphicsState.alphaTestMode = -1;
    GraphicsState.alphaTestParam = 0;
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    G_D3D9_SetDrawModulateColor(1);
    G_D3D9_SetDrawModulateAlpha(1);
    G_D3D9_SetDrawAlphaTest(-1, 0);
    Build();
    // Stage 0's colour operation from the fixed-pipeline build is kept, to show that the shader
    // build leaves the stages alone.
    const DWORD stage0 = StageState(0, D3DTSS_COLOROP);
    D3D9StateCache.blendStagesStale = 1;
    // The last argument selects the shader path. The base shader is bound, the cache records a
    // base shader, and the cached programme has no stages.
    EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1), 0);
    IDirect3DPixelShader9 *bound = nullptr;
    Device()->GetPixelShader(&bound);
    EXPECT_EQ(bound, shader);
    if (bound != nullptr) bound->Release();
    // pixelShaderIsBase tells later builds that the bound shader is the base one, so the checks
    // that follow can see it cleared when the draw goes back to the fixed pipeline.
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 1);
    EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, 0u);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), stage0);   // the stages are left alone
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));

    // A draw that may not use the shader asks for the programme again, even
    // with nothing else changed.
    G_D3D9_PrepareDraw(0xC00 | 0x20);   // 3D with specular
    // The 3D draw with specular builds the fixed programme again. Its modulation of the colour is
    // 1, the pixel shader is unbound, and the cache has one stage again.
    EXPECT_EQ(D3D9StateCache.modulateColor, 1);
    Device()->GetPixelShader(&bound);
    EXPECT_EQ(bound, nullptr);
    if (bound != nullptr) bound->Release();
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 0);
    EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, 1u);

    // The slot is cleared before the shader is released, so that the shader objects keep no
    // pointer to a freed shader.
    GraphicsState.shaderPipeline = 0;
    D3D9ShaderObjects.untexturedBase[0][0] = nullptr;
    shader->Release();
    G_D3D9_FreeBaseShaderCode();
}

// A shadow map in use slot 1 is sampled at stage 9 with linear filters and
// clamped coordinates; the empty slots' stages stay without a texture.
TEST_F(D3D9BlendTest, ShadowMapsTakeTheStagesFromEight)
{
    // A shadow-map handle is made and given the test texture, and slot 1 of the three slots is put
    // in use with it.
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    const int map = AddShadowMapHandle(0);
    SHADOWMAPDATA *record = LookupShadowMap(map, 0);
    ASSERT_NE(record, nullptr);
    record->backEndData.texture = texture;
    GraphicsStateRecord &g = GraphicsState;
    // The three slots and their count are saved, to be copied back at the end.
    const int32_t savedSlots[SHADOW_MAP_SLOTS] = {g.shadowMapSlots[0], g.shadowMapSlots[1], g.shadowMapSlots[2]};
    const int32_t savedCount = g.shadowMapSlotCount;
    g.shadowMapSlots[0] = g.shadowMapSlots[2] = 0;
    g.shadowMapSlots[1] = map;
    g.shadowMapSlotCount = 1;

    G_D3D9_SetSampleFilterMode(0);
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    Build();
    // Slot 1 is sampled at stage 9, that is 8 + 1. Stages 8 and 10, whose slots are empty, stay
    // without a texture.
    EXPECT_EQ(BoundTexture(9), texture);
    EXPECT_EQ(BoundTexture(8), nullptr);
    EXPECT_EQ(BoundTexture(10), nullptr);
    // Each of the three filters on sampler 9 must be linear, whatever the filter mode 0 set for
    // the draw stages.
    for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
        DWORD value = 0;
        Device()->GetSamplerState(9, type, &value);
        EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_LINEAR)) << type;
    }
    DWORD address = 0;
    Device()->GetSamplerState(9, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_CLAMP));
    // The cached filter mode reads 3 after the build.
    EXPECT_EQ(D3D9StateCache.sampleFilterMode, 3);

    // Out of use: the stage loses its texture.
    g.shadowMapSlotCount = 0;
    // With the count at 0 and the slot empty, the next build unbinds stage 9.
    g.shadowMapSlots[1] = 0;
    Build();
    EXPECT_EQ(BoundTexture(9), nullptr);

    std::memcpy(g.shadowMapSlots, savedSlots, sizeof savedSlots);
    g.shadowMapSlotCount = savedCount;
    // The record's texture pointer is cleared before the handle is deleted and the texture
    // released.
    record->backEndData.texture = nullptr;
    DeleteShadowMapHandle(map);
    texture->Release();
}

// An alpha test set by the program wins over the programme's own: LESS with a reference of 77
// reaches the device as it was given.
TEST_F(D3D9BlendTest, TheProgramsOwnAlphaTestOverridesTheProgramme)
{
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    // Mode 1 alone would leave the alpha test off, so any alpha test on the device after the build
    // comes from this call.
    G_D3D9_SetDrawAlphaTest(D3DCMP_LESS, 77);
    Build();
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_LESS));
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 77u);
    // The texture factor's constant follows: opaque white is (1, 1, 1, 1).
    for (float value : D3D9StateCache.textureFactorConstant) EXPECT_EQ(value, 1.0f);
}

// Four stages bound by a caller's programme, and then a two-stage programme. The second must set
// only stages 0 and 1 and leave the cache's own programme as it was.
TEST_F(D3D9BlendTest, ACallersProgrammeTouchesOnlyItsStages)
{
    IDirect3DTexture9 *textures[4] = {MakeTexture(), MakeTexture(), MakeTexture(), MakeTexture()};
    ASSERT_NE(textures[3], nullptr);
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    Build();
    const uint32_t count = D3D9StateCache.currentProgram.stageCount;

    // The render states are copied from the cache's programme, so this programme changes only
    // textures and stages.
    D3D9StageProgram bind = {};
    std::memcpy(bind.renderStates, D3D9StateCache.currentProgram.renderStates, sizeof bind.renderStates);
    bind.stageCount = 4;
    // Each stage binds its own texture with texture coordinate set n. The remaining values are the
    // same for every stage.
    for (int n = 0; n < 4; ++n) bind.stages[n] = {textures[n], n, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_EQ(G_D3D9_ApplyBlendStages(&bind, 1, 0, 0), 0);
    for (DWORD n = 0; n < 4; ++n) EXPECT_EQ(BoundTexture(n), textures[n]) << n;

    // Stage 2 is set behind the back end's back, to show whether the two-stage programme below
    // writes a stage past its count.
    Device()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADDSIGNED);
    D3D9StageProgram own = bind;
    own.stageCount = 2;
    own.renderStates[3] = 1;                       // blending on
    own.renderStates[6] = D3DBLEND_DESTCOLOR;      // source factor
    own.stages[0].colorOp = D3DTOP_MODULATE;
    own.stages[1].colorOp = D3DTOP_ADD;
    own.stages[2].colorOp = D3DTOP_SUBTRACT;
    // The second argument is 0 here, against 1 for the four-stage bind. The checks show that
    // stages 2 and 3 lose their textures while stage 1 keeps its own.
    EXPECT_EQ(G_D3D9_ApplyBlendStages(&own, 0, 0, 0), 0);
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADD));
    // Stage 2's SUBTRACT lies beyond the programme's two stages and is not sent, so the value set
    // directly on the device survives.
    EXPECT_EQ(StageState(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_ADDSIGNED));
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(BoundTexture(1), textures[1]);
    EXPECT_EQ(BoundTexture(2), nullptr);
    EXPECT_EQ(BoundTexture(3), nullptr);
    // A caller's programme does not replace the cache's programme: the stage count is still the
    // one from the mode-1 build.
    EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, count);

    // Handles that name nothing bind nothing.
    D3D9StageProgram handles = own;
    // An integer that names no graph, put in the texture field. Applying the programme must leave
    // stage 0 with no texture.
    handles.stages[0].texture = reinterpret_cast<void *>(static_cast<intptr_t>(12345));
    EXPECT_EQ(G_D3D9_ApplyBlendStages(&handles, 1, 1, 0), 0);
    EXPECT_EQ(BoundTexture(0), nullptr);
    for (IDirect3DTexture9 *texture : textures) texture->Release();
}

// A full re-send is what gives a new device (after a reset) the cache's
// stages. The device here is put back to a new device's stage defaults
// behind the cache's back, after a mask-graph pass left its stage 1 taking
// one minus the texture's alpha; every stage field must then be sent again,
// the fields the re-sent programmes leave included, so that the pass, run
// again, finds the device as it left it.
TEST_F(D3D9BlendTest, AFullResendGivesANewDeviceEveryStageFieldOfTheCache)
{
    // A mask programme is applied, the device is then set back to a new device's stage defaults
    // behind the cache's back, and a full resend must restore every stage field.
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    D3D9StageProgram mask = {};
    std::memcpy(mask.renderStates, D3D9StateCache.currentProgram.renderStates, sizeof mask.renderStates);
    // The mask's render states start as the cache's, with entry 5 set to -1.
    mask.renderStates[5] = -1;
    mask.stageCount = 3;
    // Every stage record starts with the same values, texture coordinate set -1 among them. Stages
    // 0 to 2 are then set explicitly.
    for (D3D9StageRecord &stage : mask.stages) stage = {nullptr, -1, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    mask.stages[0] = {texture, 0, 0, D3DTA_CURRENT, 0xFFFF, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0xFFFF, D3DTOP_SELECTARG1};
    mask.stages[1] = {texture, 1, 0, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_CURRENT, 0xFFFF,
                      D3DTOP_SELECTARG1};
    mask.stages[2] = {nullptr, -1, 0, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT,
                      D3DTOP_DISABLE};
    // Applying the mask leaves stage 1 taking the texture as its second alpha argument, the field
    // the reset below then changes.
    ASSERT_EQ(G_D3D9_ApplyStageProgram(&mask, 0, 0, 0), 0);
    ASSERT_EQ(StageState(1, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_TEXTURE));

    // Every blending stage the device reports is set to Direct3D 9's initial values: stage 0
    // modulates its colour and selects the texture's alpha, the others are disabled. Arguments are
    // TEXTURE and CURRENT, the result goes to CURRENT, and stage n uses coordinate set n.
    const DWORD stages = static_cast<DWORD>(D3D9DeviceState.textureBlendStages);
    for (DWORD n = 0; n < stages; ++n) {
        Device()->SetTextureStageState(n, D3DTSS_COLOROP, n == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        Device()->SetTextureStageState(n, D3DTSS_ALPHAOP, n == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG1, D3DTSS_ALPHAARG1})
            Device()->SetTextureStageState(n, arg, D3DTA_TEXTURE);
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG2, D3DTSS_ALPHAARG2})
            Device()->SetTextureStageState(n, arg, D3DTA_CURRENT);
        Device()->SetTextureStageState(n, D3DTSS_RESULTARG, D3DTA_CURRENT);
        Device()->SetTextureStageState(n, D3DTSS_TEXCOORDINDEX, n);
    }
    // After the resend, each of the eight fields of every stage must equal the cache's record,
    // including fields the built programmes never change.
    ASSERT_EQ(G_D3D9_ResendCachedStates(), 0);
    for (DWORD n = 0; n < stages; ++n) {
        const D3D9StageRecord &cached = D3D9StateCache.currentProgram.stages[n];
        // A nonzero result field in the cache stands for D3DTA_TEMP, and zero for D3DTA_CURRENT.
        const struct {
            D3DTEXTURESTAGESTATETYPE type;
            DWORD value;
        } fields[] = {{D3DTSS_COLOROP, cached.colorOp},
                      {D3DTSS_COLORARG1, cached.colorArg1},
                      {D3DTSS_COLORARG2, cached.colorArg2},
                      {D3DTSS_ALPHAOP, cached.alphaOp},
                      {D3DTSS_ALPHAARG1, cached.alphaArg1},
                      {D3DTSS_ALPHAARG2, cached.alphaArg2},
                      {D3DTSS_RESULTARG, cached.result != 0 ? DWORD(D3DTA_TEMP) : DWORD(D3DTA_CURRENT)},
                      {D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(cached.texCoordIndex)}};
        for (const auto &field : fields) EXPECT_EQ(StageState(n, field.type), field.value) << n << " " << field.type;
    }

    // Applying the mask again, after the resend, must leave stage 1 subtracting the texture's
    // alpha from the factor's, as the mask's first application did.
    ASSERT_EQ(G_D3D9_ApplyStageProgram(&mask, 0, 0, 0), 0);
    EXPECT_EQ(StageState(1, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SUBTRACT));
    EXPECT_EQ(StageState(1, D3DTSS_ALPHAARG1), static_cast<DWORD>(D3DTA_TFACTOR));
    EXPECT_EQ(StageState(1, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_TEXTURE));
    // The texture factor is opaque white after the mask is applied again.
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    for (DWORD n = 0; n < 3; ++n) Device()->SetTexture(n, nullptr);
    texture->Release();
}

// ---- Front-end entry points -----------------------------------------------------------------------------

TEST_F(D3D9BlendTest, OnlyAHardwareGraphWithAlphaAloneAsTargetKeepsAlpha)
{
    // The white texture graph stands in as a render-target graph. Its format request is briefly
    // marked as hardware with alpha, and restored at the end.
    const int graph = GetWhiteTextureGraph();
    ASSERT_NE(LookupGraph(graph, 0), nullptr);
    ORIGIMAGE *image = LookupGraph(graph, 0)->image;
    // The graph is a software one here: its request says hardware with alpha for the test.
    const TEXFORMATREQUEST request = image->request;
    image->request.hardware = 1;
    image->request.alphaChannel = 1;
    struct Case {
        const char *what;
        int target, extraSlot;
        int keeps;
    };
    // The graph alone as target keeps alpha. A second slot in use stops it. A -1 in the second
    // slot counts as no slot in use. The screens and a handle that names no graph never keep
    // alpha.
    const Case cases[] = {
        {"the graph", graph, 0, 1},     {"another slot in use", graph, graph, 0},
        {"the graph again", graph, -1, 1}, {"the back screen", SCREEN_BACK, 0, 0},
        {"the front screen", SCREEN_FRONT, 0, 0}, {"no handle", 777, 0, 0},
    };
    // Each case clears both flags first. A refresh then sets them only when targetKeepsAlpha
    // changes, so a repeated value marks nothing.
    for (const Case &c : cases) {
        GraphicsState.renderTargets[0] = c.target;
        GraphicsState.renderTargets[1] = c.extraSlot;
        const int before = GraphicsState.targetKeepsAlpha;
        D3D9StateCache.blendStagesStale = 0;
        GraphicsState.drawSettingsChanged = 0;
        EXPECT_EQ(G_D3D9_RefreshTargetAlpha(), 0) << c.what;
        EXPECT_EQ(GraphicsState.targetKeepsAlpha, c.keeps) << c.what;
        // Going from 1 to 0, or the other way round, marks the blend programme stale and the draw
        // settings changed. The same value twice marks neither.
        const int changed = before != c.keeps ? 1 : 0;
        EXPECT_EQ(D3D9StateCache.blendStagesStale, changed) << c.what;
        EXPECT_EQ(GraphicsState.drawSettingsChanged, changed) << c.what;
    }
    // Without an alpha channel in its request, the same graph alone as target no longer keeps
    // alpha.
    image->request.alphaChannel = 0;
    GraphicsState.renderTargets[0] = graph;
    GraphicsState.renderTargets[1] = 0;
    G_D3D9_RefreshTargetAlpha();
    EXPECT_EQ(GraphicsState.targetKeepsAlpha, 0);
    image->request = request;
}

TEST_F(D3D9BlendTest, ClearingTheBlendGraphForgetsTheBlendTexture)
{
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    // The blend texture and a blend-graph number are set directly, with all stale flags clear, so
    // the clearing's own effects are what the checks see.
    G_D3D9_SetDrawBlendTexture(texture, 4, 4);
    GraphicsState.blendGraph = 5;
    D3D9StateCache.blendStagesStale = D3D9StateCache.texturesStale = D3D9StateCache.dirty = 0;
    // One vertex waits in the batch, to show that clearing draws pending vertices before the state
    // changes.
    ASSERT_NE(G_D3D9_BatchAppend(0, D3DPT_POINTLIST, 1), nullptr);
    // Clearing sets blendGraph to -1, forgets the blend texture and marks both the programme and
    // the textures stale.
    EXPECT_EQ(G_D3D9_SetBlendGraph(nullptr, 0, nullptr), 0);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    EXPECT_EQ(D3D9StateCache.blendTexture, nullptr);
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 1);
    EXPECT_EQ(D3D9StateCache.texturesStale, 1);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);   // drawn before the change

    // Nothing bound: nothing to do, nothing drawn.
    D3D9StateCache.blendStagesStale = D3D9StateCache.texturesStale = 0;
    ASSERT_NE(G_D3D9_BatchAppend(0, D3DPT_POINTLIST, 1), nullptr);
    // With no blend texture left, a second clearing changes nothing and draws nothing: the pending
    // vertex stays and the programme stays fresh.
    EXPECT_EQ(G_D3D9_SetBlendGraph(nullptr, 0, nullptr), 0);
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 0);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 1);
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    D3D9DeviceState.device = nullptr;
    // Without a device the clearing returns -1. The device pointer is put back right after.
    EXPECT_EQ(G_D3D9_SetBlendGraph(nullptr, 0, nullptr), -1);
    D3D9DeviceState.device = device;
    texture->Release();
}

// ---- Blend graphs --------------------------------------------------------------------------------------

// A draw texture and a blend texture bound, with the blend graph's kind and
// parameters, and the programme built.
struct BlendGraphSetting {
    // The blend-graph kind, and its two parameters: the mix for kind 0, or the border and the
    // range for kind 1.
    int kind, first, second;   // mix; or border and range
    int alphaTest, alphaBlend, modulateColor;
};

// Binds the draw and blend textures, then the kind and its parameters, then mode 0 with the case's
// alpha test and blending, then the modulation. It ends with a full build of the programme.
void BuildBlendGraph(IDirect3DTexture9 *draw, IDirect3DTexture9 *blend, const BlendGraphSetting &s)
{
    G_D3D9_SetDrawTexture(draw);
    G_D3D9_SetDrawBlendTexture(blend, 4, 4);
    const int params[2] = {s.first, s.second};
    G_D3D9_SetBlendGraphParam(s.kind, params);
    G_D3D9_SetDrawBlendMode(0, s.alphaTest, s.alphaBlend);
    G_D3D9_SetDrawModulateColor(s.modulateColor);
    D3D9StateCache.blendStagesStale = 1;
    EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), 0);
}

// Undoes BuildBlendGraph's settings, so that the next case starts without a blend texture,
// modulation or draw texture.
void UnbindBlendGraph()
{
    G_D3D9_SetBlendGraph(nullptr, 0, nullptr);
    G_D3D9_SetDrawModulateColor(0);
    G_D3D9_SetDrawTexture(nullptr);
}

// Each kind must put the blend texture and the draw texture at the expected stages. The blend
// texture takes coordinate set 0 and the draw texture set 1.
TEST_F(D3D9BlendTest, EachBlendGraphKindSamplesTheBlendTextureThroughTheFirstCoordinates)
{
    IDirect3DTexture9 *draw = MakeTexture(), *blend = MakeTexture(), *other = MakeTexture();
    ASSERT_NE(other, nullptr);
    struct Case {
        BlendGraphSetting setting;
        IDirect3DBaseTexture9 *stages[4];   // expected textures of stages 0-3
        uint32_t stageCount;
    } cases[] = {
        {{0, 128, 0, 0, 0, 0}, {blend, draw, nullptr, nullptr}, 2},
        {{0, 128, 0, 1, 0, 1}, {blend, draw, nullptr, draw}, 3},
        {{1, 100, 1, 0, 0, 0}, {blend, draw, nullptr, nullptr}, 2},
        {{1, 100, 1, 0, 1, 0}, {blend, nullptr, draw, nullptr}, 3},
        {{2, 0, 0, 0, 0, 0}, {draw, blend, nullptr, nullptr}, 2},
    };
    // Every case builds a blend batch, kind 2, with the expected stage count.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.setting.kind << ", alpha test " << c.setting.alphaTest
                                        << ", alpha blend " << c.setting.alphaBlend);
        BuildBlendGraph(draw, blend, c.setting);
        EXPECT_EQ(D3D9VertexBatch.kind, 2);
        EXPECT_EQ(D3D9StateCache.currentProgram.stageCount, c.stageCount);
        for (DWORD n = 0; n < 4; ++n) {
            EXPECT_EQ(BoundTexture(n), c.stages[n]) << "stage " << n;
            // Coordinate sets are checked only for stages inside the programme that bind a
            // texture.
            if (n < c.stageCount && c.stages[n] != nullptr) {
                EXPECT_EQ(StageState(n, D3DTSS_TEXCOORDINDEX), c.stages[n] == blend ? 0u : 1u) << "stage " << n;
            }
        }
        // A new draw texture is rebound where the programme samples it.
        G_D3D9_SetDrawTexture(other);
        // A new draw texture alone leaves the programme fresh. Applying it rebinds the new texture
        // at each stage that held the old one, and the blend texture stays where it was.
        EXPECT_EQ(D3D9StateCache.blendStagesStale, 0);
        EXPECT_EQ(G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0), 0);
        for (DWORD n = 0; n < c.stageCount; ++n)
            EXPECT_EQ(BoundTexture(n), c.stages[n] == draw ? other : c.stages[n]) << "stage " << n;
        UnbindBlendGraph();
    }
    // Mix: the factor's alpha is the mix, its colour white.
    BuildBlendGraph(draw, blend, {0, 128, 0, 0, 0, 0});
    // A mix of 128 gives the factor an alpha of 0x80, that is 128, with white colour bits. Stage 1
    // then blends by that alpha.
    EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x80FFFFFFu);
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_BLENDFACTORALPHA));
    UnbindBlendGraph();
    draw->Release();
    blend->Release();
    other->Release();
}

// Soft edges, with a range above 1, blend by a texture factor whose alpha the case gives. Hard
// edges, with a range of 1 or less, use an alpha test against a reference instead.
TEST_F(D3D9BlendTest, ABorderWipesEdgeComesFromTheBorderAndTheRange)
{
    IDirect3DTexture9 *draw = MakeTexture(), *blend = MakeTexture();
    ASSERT_NE(blend, nullptr);
    struct Case {
        int border, range, alphaTest;
        DWORD factorAlpha, firstOp, scaleOp;   // soft edges
        DWORD reference;                       // hard edges
    } cases[] = {
        {0, 64, 0, 64, D3DTOP_ADD, D3DTOP_MODULATE4X, 0},
        {255, 64, 0, 255, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X, 0},
        {128, 100, 0, 65, D3DTOP_SUBTRACT, D3DTOP_MODULATE2X, 0},
        {0, 128, 0, 128, D3DTOP_ADD, D3DTOP_MODULATE2X, 0},
        {0, 200, 0, 255, D3DTOP_ADD, D3DTOP_MODULATE, 0},
        {200, 200, 0, 145, D3DTOP_SUBTRACT, D3DTOP_MODULATE, 0},
        {128, 1, 0, 0, 0, 0, 128},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 1},   // a transparent texture keeps its clear texels out
        {40, 1, 1, 0, 0, 0, 40},
    };
    // In the soft cases a range of 64 scales by four, 100 and 128 by two, and 200 by one. A border
    // of 0 adds and every other border subtracts.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "border " << c.border << ", range " << c.range);
        BuildBlendGraph(draw, blend, {1, c.border, c.range, c.alphaTest, 0, 0});
        // Only the last border, 255, marks the batch to be skipped.
        EXPECT_EQ(D3D9VertexBatch.skip, c.border == 255 ? 1 : 0);
        // Hard edges test GREATEREQUAL against the reference with blending off: border 128 gives
        // 128, border 40 gives 40. With a transparent texture a border of 0 gives 1.
        if (c.range <= 1) {
            EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 1u);
            EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATEREQUAL));
            EXPECT_EQ(RenderState(D3DRS_ALPHAREF), c.reference);
            EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 0u);
            EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x00FFFFFFu);
        } else {
            // Soft edges blend instead of testing. The factor's alpha goes in its top byte, over
            // white colour bits, and stages 0 and 1 carry the first and the scaling alpha
            // operations.
            EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), 0u);
            EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 1u);
            EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), c.factorAlpha << 24 | 0xFFFFFFu);
            EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.firstOp);
            EXPECT_EQ(StageState(1, D3DTSS_ALPHAOP), c.scaleOp);
        }
        UnbindBlendGraph();
    }
    draw->Release();
    blend->Release();
}

TEST_F(D3D9BlendTest, IgnoringTheTextureColourTakesTheColourFromElsewhere)
{
    IDirect3DTexture9 *draw = MakeTexture(), *blend = MakeTexture();
    ASSERT_NE(blend, nullptr);
    struct Case {
        BlendGraphSetting setting;
        DWORD stage, colorOp, colorArg1;
    } cases[] = {
        {{0, 128, 0, 0, 0, 0}, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
        {{0, 128, 0, 0, 0, 0}, 1, D3DTOP_SELECTARG1, D3DTA_CURRENT},
        {{0, 128, 0, 0, 0, 1}, 2, D3DTOP_SELECTARG1, D3DTA_CURRENT},   // three stages
        {{1, 100, 1, 0, 0, 0}, 1, D3DTOP_SELECTARG1, D3DTA_CURRENT},
        {{1, 100, 1, 0, 0, 1}, 1, D3DTOP_SELECTARG2, D3DTA_TEXTURE},   // the modulation drops the texture
        {{1, 100, 1, 0, 1, 0}, 2, D3DTOP_SELECTARG1, D3DTA_CURRENT},
        {{2, 0, 0, 0, 0, 0}, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
    };
    // With the texture colour ignored, the colour comes from the diffuse colour at stage 0 or from
    // the previous stage. With kind 1, a modulation and no alpha blending, stage 1 selects its
    // second argument, so the texture drops out.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.setting.kind << ", stage " << c.stage);
        G_D3D9_SetDrawIgnoreTextureColor(1);
        BuildBlendGraph(draw, blend, c.setting);
        EXPECT_EQ(StageState(c.stage, D3DTSS_COLOROP), c.colorOp);
        EXPECT_EQ(StageState(c.stage, D3DTSS_COLORARG1), c.colorArg1);
        G_D3D9_SetDrawIgnoreTextureColor(0);
        UnbindBlendGraph();
    }
    draw->Release();
    blend->Release();
}

TEST_F(D3D9BlendTest, TheLastBorderDiscardsTheBatch)
{
    IDirect3DTexture9 *draw = MakeTexture(), *blend = MakeTexture();
    ASSERT_NE(blend, nullptr);
    // Border 255 with range 1 is the last border, which discards the batch.
    BuildBlendGraph(draw, blend, {1, 255, 1, 0, 0, 0});
    ObserverScope observer;
    // Six vertices are flushed, and the flush must succeed, empty the batch and send no draw call.
    ASSERT_NE(G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, 6), nullptr);
    EXPECT_EQ(G_Hw_FlushVertexBatch(0), 0);
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 0);
    EXPECT_EQ(Seen("DrawPrimitiveUP").size(), 0u);
    // One short of the last border draws again.
    BuildBlendGraph(draw, blend, {1, 254, 1, 0, 0, 0});
    ASSERT_NE(G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, 6), nullptr);
    G_Hw_FlushVertexBatch(0);
    EXPECT_EQ(Seen("DrawPrimitiveUP").size(), 1u);
    UnbindBlendGraph();
    draw->Release();
    blend->Release();
}

// ---- Preparation -------------------------------------------------------------------------------------

TEST_F(D3D9BlendTest, TheSameFlagsWithNothingChangedPrepareOnce)
{
    // The first preparation changes draw settings, which asks for one more.
    G_D3D9_PrepareDrawIfChanged(0x20);
    // The second call, with the same flags and nothing changed, leaves the cache clean.
    G_D3D9_PrepareDrawIfChanged(0x20);
    EXPECT_EQ(D3D9StateCache.dirty, 0);
    // A fill mode changed behind the draw settings' back is seen only by a preparation.
    GraphicsState.fillMode = D3DFILL_WIREFRAME;
    // The wireframe fill set directly is not seen by a call with the same flags, so the device
    // keeps solid fill.
    G_D3D9_PrepareDrawIfChanged(0x20);
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
    // New flags force a preparation, which reads the fill mode and sends wireframe.
    G_D3D9_PrepareDrawIfChanged(0x8000);
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_WIREFRAME));
    GraphicsState.fillMode = D3DFILL_SOLID;
    // Marking the draw settings changed forces a preparation with unchanged flags. The preparation
    // clears the mark.
    GraphicsState.drawSettingsChanged = 1;
    G_D3D9_PrepareDrawIfChanged(0x8000);
    EXPECT_EQ(RenderState(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
    EXPECT_EQ(GraphicsState.drawSettingsChanged, 0);
}

// A user-shader draw unbinds the draw texture, marks the programme stale and sets up its own
// blending and alpha test. Each stage then takes the coordinate set of its own number.
TEST_F(D3D9BlendTest, AUserShaderDrawBindsTheUserTexturesAndItsOwnBlend)
{
    IDirect3DTexture9 *texture = MakeTexture();
    ASSERT_NE(texture, nullptr);
    G_D3D9_SetDrawTexture(texture);
    GraphicsState.blendMode = 1;
    GraphicsState.alphaTestMode = -1;
    for (int32_t &handle : GraphicsState.userTextures) handle = 0;
    GraphicsState.userTextures[2] = 4242;   // no such graph: stage 2 stays empty
    struct Case {
        int is2D, filterConstants;
        DWORD fvf;
        int mask;
    };
    // The 2D case expects FVF 0x2C4 and layer mask 9, the 3D case FVF 0x2D2 and mask 3.
    for (const Case &c : {Case{1, 0, 0x2C4, 9}, Case{0, 1, 0x2D2, 3}}) {
        // Stage 0's user texture is 0 and stage 2's names no graph, so neither binds a texture.
        G_D3D9_PrepareUserShaderDraw(0, -1, c.is2D, c.filterConstants);
        EXPECT_EQ(D3D9StateCache.drawTexture, nullptr);
        EXPECT_EQ(D3D9StateCache.blendStagesStale, 1);
        // The layer mask is set by the preparation. The test puts it back to 1 at the end, as
        // SetUp left it.
        EXPECT_EQ(D3D9ShaderConstantSet.layerMask, c.mask);
        DWORD fvf = 0;
        Device()->GetFVF(&fvf);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
        // Blending by SRCALPHA and the GREATER alpha test follow from blendMode 1 and
        // alphaTestMode -1, set above.
        EXPECT_EQ(BoundTexture(0), nullptr);
        // Each of the device's blending stages takes the coordinate set with its own number.
        for (DWORD n = 0; n < static_cast<DWORD>(D3D9DeviceState.textureBlendStages); ++n)
            EXPECT_EQ(StageState(n, D3DTSS_TEXCOORDINDEX), n);
    }
    // The next ordinary draw programmes its stages again.
    G_D3D9_PrepareDraw(0x20);
    // The ordinary draw rebuilds the stages. The batch kind is 0 because the draw texture was
    // cleared.
    EXPECT_EQ(D3D9StateCache.blendStagesStale, 0);
    EXPECT_EQ(D3D9VertexBatch.kind, 0);
    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
    texture->Release();
}

// ---- Vertex formats ------------------------------------------------------------------------------------

TEST_F(D3D9BlendTest, DeclarationsAreMadeAgainAndTheBase2DShaderTakesThem)
{
    {
        ObserverScope observer;
        // Each creation makes 12 declarations, and the entries of both tables must be filled.
        EXPECT_EQ(G_D3D9_CreateVertexDeclarations(), 0);
        EXPECT_EQ(Seen("CreateVertexDeclaration").size(), 12u);
    }
    for (IDirect3DVertexDeclaration9 *declaration : D3D9VertexFormatTable.declarations) EXPECT_NE(declaration, nullptr);
    for (IDirect3DVertexDeclaration9 *declaration : D3D9VertexFormatTable.userDeclarations)
        EXPECT_NE(declaration, nullptr);
    // The filter vertex's declaration spans its eight coordinate pairs: 84 bytes.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    // The count passed in is the array's capacity. GetDeclaration writes back the number of
    // elements, the end marker included.
    UINT count = MAXD3DDECLLENGTH;
    // Declaration 9 has 11 elements counting the end marker. Its element 9 is the last coordinate
    // pair, 8 bytes, so the vertex ends at byte 84.
    D3D9VertexFormatTable.declarations[9]->GetDeclaration(elements, &count);
    ASSERT_EQ(count, 11u);
    EXPECT_EQ(elements[9].Offset + 8, 84);
    // A second creation must also succeed.
    EXPECT_EQ(G_D3D9_CreateVertexDeclarations(), 0);   // again: the old ones go first

    // Without shaders every type takes its FVF.
    G_D3D9_SelectVertexType(3);
    // Without the shader pipeline, type 3 is set as an FVF: 0x2C4, the same value the 2D
    // user-shader draw set.
    DWORD fvf = 0;
    Device()->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x2C4u);

    // With a base 2D vertex shader in a 2D transform: the type's declaration.
    // Any vertex shader stands in for it; only the binding is looked at.
    ASSERT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    // A vertex shader from the unpacked normal 3D archive. Only its binding is checked, so which
    // one it is does not matter.
    const void *code = D3D9ShaderArchive.standard3DCode[2360 + 2];
    ASSERT_NE(code, nullptr);
    IDirect3DVertexShader9 *shader = nullptr;
    ASSERT_HRESULT_SUCCEEDED(Device()->CreateVertexShader(static_cast<const DWORD *>(code), &shader));
    D3D9ShaderObjects.base2DVertex = shader;
    GraphicsState.shaderPipeline = 1;
    // The 2D transform marked on and sent is what lets type 3 go through the base 2D vertex
    // shader.
    GraphicsState.transforms.transform2DOn = 1;
    GraphicsState.transforms.state2DSent = 1;
    // Type 3 then binds its declaration from the table and the base shader, which the cache
    // records as its vertex shader.
    EXPECT_EQ(G_D3D9_SelectVertexType(3), 0);
    IDirect3DVertexDeclaration9 *bound = nullptr;
    Device()->GetVertexDeclaration(&bound);
    EXPECT_EQ(bound, D3D9VertexFormatTable.declarations[3]);
    if (bound != nullptr) bound->Release();
    EXPECT_EQ(D3D9StateCache.vertexShader, shader);
    EXPECT_EQ(D3D9StateCache.vertexShaderIsBase, 1);
    // A 3D type stays on the fixed pipeline.
    G_D3D9_SelectVertexType(6);
    // Type 6, a 3D type, still sets an FVF, 0x142, even with the shader pipeline on.
    Device()->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x142u);
    // Type 10 is refused with -1.
    EXPECT_EQ(G_D3D9_SelectVertexType(10), -1);

    GraphicsState.shaderPipeline = 0;
    // Releasing the declarations also clears the cached vertex shader and every table entry.
    EXPECT_EQ(G_D3D9_ReleaseVertexDeclarations(), 0);
    EXPECT_EQ(D3D9StateCache.vertexShader, nullptr);
    for (IDirect3DVertexDeclaration9 *declaration : D3D9VertexFormatTable.declarations) EXPECT_EQ(declaration, nullptr);
    // The slot is cleared before the shader is released and the archive's code is freed.
    D3D9ShaderObjects.base2DVertex = nullptr;
    shader->Release();
    G_D3D9_FreeNormal3DShaderCode();
}

// ---- Pixels --------------------------------------------------------------------------------------------

// Untextured quads appended to the batch as they come, drawn over a blue
// target and read back: Wine rounds its blending, so the values are exact.
class D3D9BlendPixelTest : public D3D9BlendTest {
protected:
    // Adds a 16 x 16 render target and a system-memory surface of the same size and format for
    // reading back, then clears the target to blue.
    void SetUp() override
    {
        D3D9BlendTest::SetUp();
        ASSERT_HRESULT_SUCCEEDED(Device()->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                              &target_, nullptr));
        // GetRenderTargetData copies only into a system-memory surface that matches the target's
        // size and format.
        ASSERT_HRESULT_SUCCEEDED(Device()->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                                       &readBack_, nullptr));
        // The target is set through the back end, so that the draws below go to it.
        ASSERT_EQ(G_D3D9_SetRenderTarget(target_, 0), 0);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        // brightColor white and paramAsAlpha 0 leave the quad's colour to the vertices and the
        // blend settings.
        GraphicsState.brightColor = 0xFFFFFF;
        GraphicsState.paramAsAlpha = 0;
    }
    void TearDown() override
    {
        // The back buffer known to the device state is put back, or the swap chain's own if that
        // is null, before the two surfaces are released.
        G_D3D9_SetRenderTarget(D3D9DeviceState.backBuffer != nullptr ? D3D9DeviceState.backBuffer : backBuffer(), 0);
        target_->Release();
        readBack_->Release();
        D3D9BlendTest::TearDown();
    }
    static IDirect3DSurface9 *backBuffer()
    {
        // GetBackBuffer adds a reference, which is released at once. The swap chain still holds
        // the surface.
        IDirect3DSurface9 *surface = nullptr;
        Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        if (surface != nullptr) surface->Release();
        return surface;
    }
    // A quad (0, 0)-(10, 10) of one colour, as the untextured shapes append it.
    static void Quad(uint32_t color)
    {
        // Marking the settings changed makes the preparation run, so the blend mode set by the
        // test reaches the device before the vertices are appended.
        GraphicsState.drawSettingsChanged = 1;
        G_D3D9_PrepareDrawIfChanged(0x20);
        // Six vertices of group 0 as a triangle list. Consecutive quads share one batch as long as
        // nothing is drawn in between.
        uint8_t *at = G_D3D9_BatchAppend(0, D3DPT_TRIANGLELIST, 6);
        ASSERT_NE(at, nullptr);
        // Two triangles, (0,0), (10,0), (0,10) and (10,0), (10,10), (0,10), cover pixels 0 to 9 in
        // x and y. Pixel 10 lies outside.
        const float corners[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 0}, {10, 10}, {0, 10}};
        for (const auto &corner : corners) {
            // Each vertex is 20 bytes: the x and y floats at the start, the colour at byte 16.
            std::memcpy(at, corner, sizeof corner);
            std::memcpy(at + 16, &color, sizeof color);
            at += 20;
        }
    }
    uint32_t Pixel(int x, int y)
    {
        // Reading draws the pending batch and ends the scene first, so the target holds every quad
        // appended so far.
        G_Hw_FlushVertexBatch(0);
        G_D3D9_EndSceneIfNeeded();
        // The target's content is copied into the system-memory surface, which can then be locked.
        EXPECT_HRESULT_SUCCEEDED(Device()->GetRenderTargetData(target_, readBack_));
        D3DLOCKED_RECT locked = {};
        // A failed lock returns the marker value, which no expected colour equals.
        if (FAILED(readBack_->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
        uint32_t pixel = 0;
        // Rows are Pitch bytes apart and pixels 4 bytes wide, so the pixel lies at y * Pitch + x *
        // 4.
        std::memcpy(&pixel, static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4, sizeof pixel);
        readBack_->UnlockRect();
        // The top byte is masked off, because the X8R8G8B8 format leaves it undefined.
        return pixel & 0xFFFFFF;
    }

    IDirect3DSurface9 *target_ = nullptr;
    IDirect3DSurface9 *readBack_ = nullptr;
};

TEST_F(D3D9BlendPixelTest, HalfAlphaRedOverBlue)
{
    GraphicsState.blendMode = 1;
    GraphicsState.blendParam = 128;
    // Mode 1 with a parameter of 128 sets the draw colour's alpha, which the quad's colour takes
    // from drawColor's top byte.
    G_D3D9_ApplyBlendMode(0, 0);
    // Red at alpha 128 over blue: red 255 * 128 / 255 gives 0x80, and blue 255 * 127 / 255 gives
    // 0x7F.
    Quad((D3D9VertexBatch.drawColor & 0xFF000000u) | 0xFF0000);
    // (0,0) and (9,9) lie inside the quad and take the blend.
    EXPECT_EQ(Pixel(0, 0), 0x80007Fu);
    EXPECT_EQ(Pixel(9, 9), 0x80007Fu);
    // (10,10) and (10,0) lie just outside and stay blue.
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(10, 0), 0x0000FFu);
}

TEST_F(D3D9BlendPixelTest, AdditiveTwiceOverBlue)
{
    GraphicsState.blendMode = 2;
    GraphicsState.blendParam = 255;
    G_D3D9_ApplyBlendMode(0, 0);
    Quad(0xFF804020);
    Quad(0xFF804020);
    // Both quads wait in the same batch of 12 vertices, and the second is blended over the first
    // when they are drawn.
    EXPECT_EQ(D3D9VertexBatch.vertexCount, 12);   // one batch
    // Two additions of 0x804020 over 0x0000FF. Red 0x80 + 0x80 reaches 0x100 and is clamped to
    // 0xFF. Green 0x40 + 0x40 gives 0x80. Blue 0xFF + 0x20 + 0x20 is clamped to 0xFF.
    EXPECT_EQ(Pixel(5, 5), 0xFF80FFu);
    // (12,5) lies right of the quads and stays blue.
    EXPECT_EQ(Pixel(12, 5), 0x0000FFu);
}

TEST_F(D3D9BlendPixelTest, SubtractionTakesFromTheTarget)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    GraphicsState.blendMode = 3;
    GraphicsState.blendParam = 255;
    G_D3D9_ApplyBlendMode(0, 0);
    // The colour 0x402010 at full alpha is taken from the grey 0x808080 cleared just before.
    Quad(0xFF402010);
    // Per channel, 0x80 - 0x40 = 0x40, 0x80 - 0x20 = 0x60 and 0x80 - 0x10 = 0x70.
    EXPECT_EQ(Pixel(3, 3), 0x406070u);
}

} // namespace
