// The Direct3D 9 back end's built-in shader objects on Wine's device: the
// choice of the programmable path by the shader-model flags and its log
// lines, every base and mask shader made and made again without unpacking
// a second time, the byte code the device refuses and names the archive
// lacks, the release that unbinds them; and what the assembled shaders
// draw, read back pixel by pixel against the blend kinds' rules, and the
// base vertex shader drawing where the pre-transformed path does.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn/QnMath.h"
#include "Quarn/QnMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Tests the Direct3D 9 back end's shader objects on a shared test device. The fixture saves the
// shader-model flags and the pipeline switch before each test. After each test it releases every
// object and frees the unpacked base code, so every test starts from empty slots. The first group
// calls G_D3D9_InitializeShaders under varied flags, spoilt byte code or a renamed archive entry,
// then counts filled slots, log lines and recorded device calls. The drawing group hands shaders
// to ShaderPixels, which draws one pixel per shader and checks them all in one read-back against
// Kind and TexturedKind, or against a pixel drawn by the fixed stages.
constexpr TextEncoding NAME_BYTES = static_cast<TextEncoding>(32765);
// One entry per index combination of texturedBase (blend texture, kind, igcolor, igtalpha, ach),
// so TexturedSlots can walk all of them flat.
constexpr int TEXTURED_COUNT = D3D9_BASE_BLEND_TEXTURES * D3D9_BASE_BLEND_KINDS * 2 * 2 * 2;

// Each log entry is compared whole, so the trailing newline is part of the match; these are the
// lines for the programmable path turned on and turned off.
const wchar_t *const USED = L"プログラマブルシェーダーを使用します\n";
const wchar_t *const NOT_USED = L"プログラマブルシェーダーを使用しません\n";

// Counts exact, whole-entry matches, so a line logged twice counts 2; this is how the
// re-initialisation check sees USED reach 2.
int Logged(const QnTest::LogCapture &log, const std::wstring &line)
{
    const std::vector<std::wstring> entries = log.entries();
    return static_cast<int>(std::count(entries.begin(), entries.end(), line));
}

// The number of calls to one device method that the test device's observer recorded and
// TakeD3D9Calls hands back; the tests call it only inside a D3D9ObserverScope.
int CallCount(const char *method) { return static_cast<int>(QnTest::TakeD3D9Calls(method).size()); }

// Reads the five-dimensional array as one run of TEXTURED_COUNT pointers from its first element,
// so a single loop reaches every textured slot.
IDirect3DPixelShader9 *const *TexturedSlots() { return &D3D9ShaderObjects.texturedBase[0][0][0][0][0]; }

// How many base and mask objects exist (the vertex shader counted apart).
int PixelObjectCount()
{
    // Counts the non-null slots of the untextured rows, the flat textured run and the mask array.
    // It gives 0 after a release and one less than full when a slot's file is missing.
    const D3D9ShaderObjectsRecord &o = D3D9ShaderObjects;
    int n = 0;
    for (const auto &row : o.untexturedBase)
        for (IDirect3DPixelShader9 *s : row) n += s != nullptr;
    for (int i = 0; i < TEXTURED_COUNT; ++i) n += TexturedSlots()[i] != nullptr;
    for (IDirect3DPixelShader9 *s : o.mask) n += s != nullptr;
    return n;
}

// Where a file of the unpacked base 2D archive lies in its buffer.
unsigned char *BaseFile(const char *name)
{
    // GetArchiveFileInfo returns nonzero for a name it cannot find, which becomes nullptr here.
    // Otherwise the offset is added to the unpacked image, so callers write into the very bytes
    // the next initialisation creates objects from. The archive must be unpacked first.
    uint64_t offset = 0, size = 0;
    if (GetArchiveFileInfo(&D3D9ShaderArchive.base2DArchive, NAME_BYTES, name, &offset, &size) != 0) return nullptr;
    return static_cast<unsigned char *>(GetArchiveMemoryImage(&D3D9ShaderArchive.base2DArchive)) + offset;
}

// Starts the device once per suite; each test then saves and restores the flags and pipeline
// switch around its own changes.
class D3D9ShaderObjectTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An assertion in SetUpTestSuite stops the suite set-up, so no test runs on a missing
        // device.
        ASSERT_TRUE(QnTest::StartD3D9TestSuite());
        // The constant layers as the back end's start-up leaves them.
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
        G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
    }
    static void TearDownTestSuite()
    {
        // The objects are released before the code is freed and before the suite's device is
        // ended, since the objects were made on that device.
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeBaseShaderCode();
        QnTest::EndD3D9TestSuite();
    }
    void SetUp() override
    {
        // Each test relies on the suite's device; without it every later call would be made
        // through null.
        ASSERT_NE(D3D9DeviceState.device, nullptr);
        saved_ = D3D9DeviceState;
        savedPipeline_ = GraphicsState.shaderPipeline;
        // Emptying the state cache means no binding cached by an earlier test carries over into
        // this one.
        D3D9StateCache = {};
        // Shader model 2 vertex and pixel on, model 3 off: a combination the flags test shows
        // turns the path on.
        Flags(1, 1, 0, 0);
    }
    void TearDown() override
    {
        // Releasing runs before the code is freed, as in TearDownTestSuite.
        G_D3D9_ReleaseAllShaders();
        // A test that spoilt the unpacked code has it unpacked afresh next time.
        G_D3D9_FreeBaseShaderCode();
        // Only the four flags that Flags writes are restored, although the whole record was saved.
        D3D9DeviceState.vertexShader20 = saved_.vertexShader20;
        D3D9DeviceState.pixelShader20 = saved_.pixelShader20;
        D3D9DeviceState.vertexShader30 = saved_.vertexShader30;
        D3D9DeviceState.pixelShader30 = saved_.pixelShader30;
        GraphicsState.shaderPipeline = savedPipeline_;
        D3D9StateCache = {};
    }
    // Writes the four shader-model flags that G_D3D9_InitializeShaders reads to choose the path.
    static void Flags(int vs20, int ps20, int vs30, int ps30)
    {
        D3D9DeviceState.vertexShader20 = vs20;
        D3D9DeviceState.pixelShader20 = ps20;
        D3D9DeviceState.vertexShader30 = vs30;
        D3D9DeviceState.pixelShader30 = ps30;
    }

    // A copy of the device record taken in SetUp; only its four flag fields are put back.
    D3D9DeviceStateRecord saved_ = {};
    int32_t savedPipeline_ = 0;
};

// ---- Initialisation ----------------------------------------------------------------------------

TEST_F(D3D9ShaderObjectTest, InitialisationMakesEveryBaseAndMaskShaderAndAgainWithoutUnpacking)
{
    // The capture and the observer are opened before initialisation so they record its log line
    // and its creation calls.
    QnTest::LogCapture log;
    QnTest::D3D9ObserverScope observe;
    // Cleared first so the check below shows that initialisation itself sets the switch to 1.
    GraphicsState.shaderPipeline = 0;
    EXPECT_EQ(G_D3D9_InitializeShaders(), 1);
    EXPECT_EQ(GraphicsState.shaderPipeline, 1);
    EXPECT_EQ(Logged(log, USED), 1);
    EXPECT_EQ(Logged(log, NOT_USED), 0);
    EXPECT_NE(D3D9ShaderObjects.base2DVertex, nullptr);
    // 14 untextured objects, every textured one and every mask, with one CreatePixelShader call
    // for each, so no creation failed or was repeated.
    EXPECT_EQ(PixelObjectCount(), 14 + TEXTURED_COUNT + D3D9_MASK_SHADER_COUNT);
    EXPECT_EQ(CallCount("CreatePixelShader"), 14 + TEXTURED_COUNT + D3D9_MASK_SHADER_COUNT);

    // The picks name the slots of their digits.
    EXPECT_EQ(G_D3D9_BasePixelShader(0, 5, 1, 1), D3D9ShaderObjects.untexturedBase[5][0]);
    EXPECT_EQ(G_D3D9_BasePixelShader(1, 3, 1, 0), D3D9ShaderObjects.texturedBase[0][3][1][0][0]);
    EXPECT_EQ(G_D3D9_BasePixelShader(1, 7, 0, 0), nullptr);
    EXPECT_EQ(G_D3D9_MaskPixelShader(-1, 0), D3D9ShaderObjects.mask[0]);
    EXPECT_EQ(G_D3D9_MaskPixelShader(2, 1), D3D9ShaderObjects.mask[6]);
    EXPECT_EQ(G_D3D9_MaskPixelShader(4, 0), nullptr);

    // Both constant registers 0 are the engine layer's.
    float vertex[4], pixel[4];
    // Register 0 of layer 0 (vertex) and of layer 3 (pixel) hold fixed values written by
    // initialisation; both are compared as four floats.
    std::memcpy(vertex, D3D9ShaderConstantSet.layers[0][0].values, sizeof vertex);
    std::memcpy(pixel, D3D9ShaderConstantSet.layers[3][0].values, sizeof pixel);
    EXPECT_EQ(std::vector<float>(vertex, vertex + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(pixel, pixel + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));

    // Again: every object released and made anew from the code unpacked before.
    IDirect3DPixelShader9 *first = D3D9ShaderObjects.untexturedBase[0][0];
    // The extra reference keeps the object alive through the release done inside
    // re-initialisation, so Release returning 0 below proves that initialisation dropped its own
    // reference exactly once.
    first->AddRef();
    // An unchanged allocation count shows the second initialisation reused the unpacked code
    // rather than unpacking again.
    const int allocations = GetAllocationCount();
    EXPECT_EQ(G_D3D9_InitializeShaders(), 1);
    EXPECT_EQ(GetAllocationCount(), allocations);
    EXPECT_EQ(first->Release(), 0u);   // the first object's last reference was the test's
    // The slots are filled again to the same count after the re-creation.
    EXPECT_EQ(PixelObjectCount(), 14 + TEXTURED_COUNT + D3D9_MASK_SHADER_COUNT);
    EXPECT_EQ(CallCount("CreateVertexShader"), 1);
    EXPECT_EQ(Logged(log, USED), 2);
}

// Each case sets the four flags before the second initialisation. Both model-2 flags or both
// model-3 flags turn the path on; one flag alone, a mixed pair or none turn it off.
TEST_F(D3D9ShaderObjectTest, ThePathNeedsBothShaderModelTwoOrBothThreeFlags)
{
    struct Case {
        int vs20, ps20, vs30, ps30, used;
    };
    for (const Case &c : {Case{1, 1, 0, 0, 1}, Case{0, 0, 1, 1, 1}, Case{1, 0, 0, 0, 0}, Case{0, 1, 0, 0, 0},
                          Case{1, 0, 0, 1, 0}, Case{0, 1, 1, 0, 0}, Case{0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.vs20 << c.ps20 << c.vs30 << c.ps30);
        QnTest::LogCapture log;
        // Initialising under the default flags first leaves objects in place, so a case that turns
        // the path off also shows that the slots are emptied.
        G_D3D9_InitializeShaders();   // whatever came before is released first
        Flags(c.vs20, c.ps20, c.vs30, c.ps30);
        // Drops the first initialisation's line, so the counts below see only the line of the
        // initialisation under test.
        log.clear();
        // The values are addressed bytewise here; index 4 starts c0.y, so this spoils the 0.5, and
        // the check below passes only if the second initialisation writes the constants again.
        D3D9ShaderConstantSet.layers[3][0].values[4] = 0;
        EXPECT_EQ(G_D3D9_InitializeShaders(), 1);
        EXPECT_EQ(GraphicsState.shaderPipeline, c.used);
        EXPECT_EQ(Logged(log, c.used ? USED : NOT_USED), 1);
        // Exactly one entry: the path line, with no failure line beside it.
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(PixelObjectCount() != 0, c.used != 0);
        EXPECT_EQ(D3D9ShaderObjects.base2DVertex != nullptr, c.used != 0);
        // The constants are written either way (0.5 in pixel c0.y).
        float half;
        std::memcpy(&half, D3D9ShaderConstantSet.layers[3][0].values + 4, sizeof half);
        EXPECT_EQ(half, 0.5f);
        // Back to the default, so the next case's first initialisation makes objects again.
        Flags(1, 1, 0, 0);
    }
}

// Byte code the device refuses turns the path off with the failing group's
// line; what was made before stays until the next release, what follows is
// not made.
TEST_F(D3D9ShaderObjectTest, RefusedByteCodeTurnsThePathOffWithItsGroupsLine)
{
    // Per spoilt file: the failure line expected, whether the vertex shader exists, and how many
    // untextured and mask objects were made before the failure.
    struct Case {
        const char *spoilt;
        const wchar_t *line;
        bool vertexMade;
        int untexturedMade, maskMade;
    };
    // The counts show the creation order. The vertex shader fails with nothing made; one
    // untextured file fails with 7 untextured made; a textured file fails with all 14 untextured
    // made and no mask; a mask file fails with 14 untextured and 6 masks made.
    for (const Case &c : {
             Case{"Base2DVertexShader.vso", L"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n", false, 0, 0},
             Case{"ps_nonetex_type3_ach1.pso", L"基本シェーダーオブジェクトの作成に失敗しました\n", true, 7, 0},
             Case{"ps_blend2_type4_igcolor1_igtalpha0_ach1.pso", L"基本シェーダーオブジェクトの作成に失敗しました\n",
                  true, 14, 0},
             Case{"ps_mask_blend_use_grhandle_chg_reverse.pso",
                  L"マスク処理用シェーダーオブジェクトの作成に失敗しました\n", true, 14, 6},
         }) {
        SCOPED_TRACE(c.spoilt);
        // Unpacked here so BaseFile can find the bytes; initialisation then uses this spoilt copy
        // without unpacking again.
        ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
        unsigned char *code = BaseFile(c.spoilt);
        ASSERT_NE(code, nullptr);
        // The first DWORD of shader byte code is its version token, so the device's create call
        // refuses this code.
        std::memset(code, 0xEE, 4);   // no version token
        QnTest::LogCapture log;
        G_D3D9_InitializeShaders();
        EXPECT_EQ(GraphicsState.shaderPipeline, 0);
        // The group's failure line comes first, then the path-off line, and nothing else.
        EXPECT_EQ(log.entries(), (std::vector<std::wstring>{c.line, NOT_USED}));
        const D3D9ShaderObjectsRecord &o = D3D9ShaderObjects;
        EXPECT_EQ(o.base2DVertex != nullptr, c.vertexMade);
        int untextured = 0, mask = 0;
        for (const auto &row : o.untexturedBase)
            for (IDirect3DPixelShader9 *s : row) untextured += s != nullptr;
        for (IDirect3DPixelShader9 *s : o.mask) mask += s != nullptr;
        EXPECT_EQ(untextured, c.untexturedMade);
        EXPECT_EQ(mask, c.maskMade);
        // Releasing and freeing here gives the next case freshly unpacked, unspoilt code.
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeBaseShaderCode();
    }
}

// A name the archive does not hold leaves its slot empty and the path on.
TEST_F(D3D9ShaderObjectTest, ANameTheArchiveLacksIsSkipped)
{
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    // Rename the file inside the unpacked archive's name table.
    const char *name = "ps_nonetex_type4_ach1.pso";
    // The file's name is looked for in the raw image, in its lower-case form and in an upper-case
    // copy.
    auto *image = static_cast<unsigned char *>(GetArchiveMemoryImage(&D3D9ShaderArchive.base2DArchive));
    unsigned char *end = image + D3D9ShaderArchive.base2DArchive.imageSize;
    std::string upper = name;
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int renamed = 0;
    for (const std::string &form : {std::string(name), upper}) {
        // Each hit has its first character turned into 'Q', so a lookup by either form finds
        // nothing; the search resumes one byte past each hit.
        for (unsigned char *at = image; (at = std::search(at, end, form.begin(), form.end())) != end; ++at) {
            at[0] = 'Q';
            ++renamed;
        }
    }
    // If neither form occurs as plain bytes, the name could not be hidden this way and the test
    // stops.
    ASSERT_GT(renamed, 0) << "the name table keeps plain names";
    // Confirms the lookup fails before initialisation runs.
    ASSERT_EQ(BaseFile(name), nullptr);
    QnTest::LogCapture log;
    G_D3D9_InitializeShaders();
    // A missing file only skips its slot: the path stays on and only USED is logged.
    EXPECT_EQ(GraphicsState.shaderPipeline, 1);
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{USED}));
    // The file named for kind 4 with ach 1 belongs in untexturedBase[4][1], which stays empty;
    // every other slot is filled.
    EXPECT_EQ(D3D9ShaderObjects.untexturedBase[4][1], nullptr);
    EXPECT_EQ(PixelObjectCount(), 14 + TEXTURED_COUNT + D3D9_MASK_SHADER_COUNT - 1);
}

TEST_F(D3D9ShaderObjectTest, ReleasingUnbindsTheShadersAndEmptiesEverySlot)
{
    G_D3D9_InitializeShaders();
    // With refreshAll off, the set calls below go through the cache and leave their shaders
    // recorded in it for release to clear.
    D3D9StateCache.refreshAll = 0;
    G_D3D9_SetPixelShader(D3D9ShaderObjects.untexturedBase[2][0], 1);
    G_D3D9_SetVertexShader(D3D9ShaderObjects.base2DVertex, 1);
    QnTest::D3D9ObserverScope observe;
    // The observer opens only after the binding, so the single SetPixelShader call it records is
    // the one release makes.
    EXPECT_EQ(G_D3D9_ReleaseAllShaders(), 0);
    const std::vector<D3D9ApiCall> unbound = QnTest::TakeD3D9Calls("SetPixelShader");
    ASSERT_EQ(unbound.size(), 1u);
    // A first argument of 0 is a null shader, so release unbinds rather than rebinding.
    EXPECT_EQ(unbound[0].arguments[0], 0u);
    // The cache forgets both shaders and the base flag and is marked dirty, so the next set call
    // is not skipped as already done.
    EXPECT_EQ(D3D9StateCache.pixelShader, nullptr);
    EXPECT_EQ(D3D9StateCache.vertexShader, nullptr);
    EXPECT_EQ(D3D9StateCache.pixelShaderIsBase, 0);
    EXPECT_EQ(D3D9StateCache.dirty, 1);
    EXPECT_EQ(PixelObjectCount(), 0);
    EXPECT_EQ(D3D9ShaderObjects.base2DVertex, nullptr);
    // Without a device nothing is touched.
    G_D3D9_InitializeShaders();
    // WithoutD3D9Device runs the release with no device: it returns 0 and leaves the objects in
    // place for TearDown to release.
    EXPECT_EQ(QnTest::WithoutD3D9Device([] { return G_D3D9_ReleaseAllShaders(); }), 0);
    EXPECT_NE(D3D9ShaderObjects.base2DVertex, nullptr);
}

// ---- What the shaders draw ---------------------------------------------------------------------

struct Rgba {
    // A colour with channels from 0 to 1, compared after rounding to bytes.
    double r, g, b, a;
};

// Splits an A8R8G8B8 value into 0..1 channels; 0x60D08020 gives a = 0x60/255 ≈ 0.376, r ≈ 0.816, g
// ≈ 0.502, b ≈ 0.125.
Rgba FromArgb(DWORD c)
{
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

// Clamps to 0..1, as the fixed stages do after MODULATE4X.
double Saturate(double v) { return std::min(1.0, std::max(0.0, v)); }

// The fixed stages' blend kinds on a colour; alpha passes.
Rgba Kind(int kind, Rgba c)
{
    // Applies one function to r, g and b and leaves alpha as it was. Kind 1 on 0x60D08020 gives r
    // = 0.816 × 0.376 + 0.624 ≈ 0.931. Kind 3 gives g = min(1, 4 × 0.502) = 1. Kind 0 and any kind
    // outside 1 to 6 pass through.
    auto each = [&](auto f) { return Rgba{f(c.r), f(c.g), f(c.b), c.a}; };
    switch (kind) {
    case 1: return each([&](double v) { return v * c.a + (1 - c.a); });
    case 2: return each([](double v) { return 1 - v; });
    case 3: return each([](double v) { return Saturate(4 * v); });
    case 4: return each([&](double v) { return v * c.a; });
    case 5: return each([&](double v) { return (1 - v) * c.a; });
    case 6: return each([&](double v) { return Saturate(4 * v) * c.a; });
    default: return c;
    }
}

// Multiplies channel by channel, alpha included.
Rgba Times(Rgba x, Rgba y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }

// The fixed stages' blend kinds on a textured draw, c the texel t times the
// vertex colour d: the inverting kinds invert the texel alone, the
// premultiplied ones multiply by the vertex alpha alone.
Rgba TexturedKind(int kind, Rgba t, Rgba d, Rgba c)
{
    // The inverted colour keeps c's alpha. byVertexAlpha has alpha 1, so Times keeps c.a. Kinds 0,
    // 1 and 3 fall through to Kind on c.
    const Rgba inverted = {(1 - t.r) * d.r, (1 - t.g) * d.g, (1 - t.b) * d.b, c.a};
    const Rgba byVertexAlpha = {d.a, d.a, d.a, 1};
    switch (kind) {
    case 2: return inverted;
    case 4: return Times(c, byVertexAlpha);
    case 5: return Times(inverted, byVertexAlpha);
    case 6: return Times(Kind(3, c), byVertexAlpha);
    default: return Kind(kind, c);
    }
}

::testing::AssertionResult Near(DWORD got, Rgba expected)
{
    // Blue comes first because an A8R8G8B8 DWORD keeps blue in its lowest byte. Each read byte may
    // differ by one step from the rounded expectation; a want of 0.931 rounds to 237, so 236 to
    // 238 pass.
    const double want[4] = {expected.b, expected.g, expected.r, expected.a};
    for (int channel = 0; channel < 4; ++channel) {
        const int g = static_cast<int>((got >> (8 * channel)) & 0xFF);
        const int w = static_cast<int>(std::lround(want[channel] * 255.0));
        if (std::abs(g - w) > 1)
            return ::testing::AssertionFailure()
                   << std::hex << "read 0x" << got << ", channel " << channel << " should be about 0x" << w;
    }
    return ::testing::AssertionSuccess();
}

// Pixel shaders drawing one pixel each onto an A8R8G8B8 target, blending
// off: the draw texture on sampler 0 is a row of texels a draw picks one of,
// the second texture on sampler 1 one texel. All are read back at once and
// each compared with what it should show.
class ShaderPixels {
public:
    // Pixel n lies at column n % 32, row n / 32, so at most 1024 pixels fit.
    static constexpr int SIDE = 32;

    // The draw texture is one row of texelCount_ texels. GetRenderTarget hands back the current
    // target with a reference, which back_ keeps for the destructor to restore.
    ShaderPixels(const std::vector<DWORD> &texels, DWORD second) : texelCount_(static_cast<int>(texels.size()))
    {
        IDirect3DDevice9 *device = D3D9DeviceState.device;
        device->CreateRenderTarget(SIDE, SIDE, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_, nullptr);
        device->CreateOffscreenPlainSurface(SIDE, SIDE, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack_, nullptr);
        device->CreateTexture(texelCount_, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures_[0], nullptr);
        device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures_[1], nullptr);
        device->GetRenderTarget(0, &back_);
        // If any resource failed, the object stays unbound and unready; the destructor releases
        // only what exists.
        if (!ready()) return;
        Fill(textures_[0], texels);
        Fill(textures_[1], {second});
        device->SetRenderTarget(0, target_);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        device->SetVertexShader(nullptr);
        // Pre-transformed positions with a colour and two coordinate sets, so no vertex shader
        // runs and pixel n is exactly where Draw puts it.
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
        for (DWORD stage : {0u, 1u}) {
            device->SetTexture(stage, textures_[stage]);
            device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        }
        // The clear gives undrawn pixels zero. The scene begun here is ended in Check.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        device->BeginScene();
    }
    ~ShaderPixels()
    {
        IDirect3DDevice9 *device = D3D9DeviceState.device;
        // Restores the target taken in the constructor before the references are released.
        device->SetRenderTarget(0, back_);
        device->SetPixelShader(nullptr);
        for (DWORD stage : {0u, 1u}) device->SetTexture(stage, nullptr);
        for (IUnknown *object : {static_cast<IUnknown *>(target_), static_cast<IUnknown *>(readBack_),
                                 static_cast<IUnknown *>(textures_[0]), static_cast<IUnknown *>(textures_[1]),
                                 static_cast<IUnknown *>(back_)})
            if (object != nullptr) object->Release();
    }
    // True only when both surfaces, both textures and the previous target were obtained.
    bool ready() const { return target_ && readBack_ && textures_[0] && textures_[1] && back_; }

    // One pixel drawn by the shader (null: the fixed stages as set) with the
    // vertex colour and texel; its index.
    int Add(IDirect3DPixelShader9 *shader, DWORD diffuse, int texel, Rgba expected, std::string what)
    {
        // -1 in like tells Check to use the value given.
        return Draw(shader, diffuse, texel, Expected{expected, -1}, std::move(what));
    }
    // ... that should read as the pixel of index `like` does.
    int AddLike(IDirect3DPixelShader9 *shader, DWORD diffuse, int texel, int like, std::string what)
    {
        // The reference pixel is read back in Check, so the comparison is with what the device
        // drew there, not with its expectation.
        return Draw(shader, diffuse, texel, Expected{{}, like}, std::move(what));
    }

    void Check()
    {
        IDirect3DDevice9 *device = D3D9DeviceState.device;
        // Drawing stops here; every pixel is compared after a single copy to system memory.
        device->EndScene();
        D3DLOCKED_RECT locked = {};
        ASSERT_HRESULT_SUCCEEDED(device->GetRenderTargetData(target_, readBack_));
        ASSERT_HRESULT_SUCCEEDED(readBack_->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        auto pixel = [&](size_t n) {
            // Rows are stepped by Pitch, which may be wider than 32 DWORDs.
            const auto *row = static_cast<const uint8_t *>(locked.pBits) + (n / SIDE) * locked.Pitch;
            return static_cast<const DWORD *>(static_cast<const void *>(row))[n % SIDE];
        };
        for (size_t n = 0; n < expected_.size(); ++n) {
            const Expected &e = expected_[n];
            // A like-pixel's read colour becomes the expectation, within Near's one-step
            // tolerance.
            const Rgba want = e.like < 0 ? e.value : FromArgb(pixel(static_cast<size_t>(e.like)));
            EXPECT_TRUE(Near(pixel(n), want)) << what_[n];
        }
        readBack_->UnlockRect();
    }

private:
    // Either a fixed colour or a reference to another pixel.
    struct Expected {
        Rgba value;
        int like;   // the index of the pixel to read alike, or -1 for the value
    };

    int Draw(IDirect3DPixelShader9 *shader, DWORD diffuse, int texel, Expected expected, std::string what)
    {
        const int n = static_cast<int>(expected_.size());
        // Past 1024 pixels, the draw is refused with a failure and index -1.
        if (n == SIDE * SIDE) {
            ADD_FAILURE() << "more pixels than the target holds";
            return -1;
        }
        struct Vertex {
            float x, y, z, rhw;
            DWORD diffuse;
            float u0, v0, u1, v1;
        };
        // Shifting by half a pixel lines the quad's edges up with pixel boundaries, so the two
        // triangles cover exactly pixel n.
        const float x = static_cast<float>(n % SIDE) - 0.5f, y = static_cast<float>(n / SIDE) - 0.5f;
        // The centre of the chosen texel; texel 1 of 3 gives u = 1.5 / 3 = 0.5, and point sampling
        // returns that texel alone.
        const float u = (static_cast<float>(texel) + 0.5f) / static_cast<float>(texelCount_);
        const Vertex quad[] = {{x, y, 0, 1, diffuse, u, 0.5f, 0.5f, 0.5f},
                               {x + 1, y, 0, 1, diffuse, u, 0.5f, 0.5f, 0.5f},
                               {x, y + 1, 0, 1, diffuse, u, 0.5f, 0.5f, 0.5f},
                               {x + 1, y + 1, 0, 1, diffuse, u, 0.5f, 0.5f, 0.5f}};
        IDirect3DDevice9 *device = D3D9DeviceState.device;
        device->SetPixelShader(shader);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        // Index n is the pixel's position, so the expectation and label vectors stay in step with
        // the pixels drawn.
        expected_.push_back(expected);
        what_.push_back(std::move(what));
        return n;
    }

    static void Fill(IDirect3DTexture9 *texture, const std::vector<DWORD> &values)
    {
        D3DLOCKED_RECT locked = {};
        // A texture that cannot be locked keeps its created contents, and the checks against it
        // fail.
        if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return;
        // Copies the values into the first row only; both textures are one row high.
        std::memcpy(locked.pBits, values.data(), values.size() * sizeof(DWORD));
        texture->UnlockRect(0);
    }
    int texelCount_;
    IDirect3DSurface9 *target_ = nullptr, *readBack_ = nullptr, *back_ = nullptr;
    IDirect3DTexture9 *textures_[2] = {};
    std::vector<Expected> expected_;
    std::vector<std::string> what_;
};

// Builds a failure label such as Label("kind, ach", {3, 1}, 0x60D08020) giving "kind, ach 3 1
// 60D08020".
std::string Label(const char *what, std::initializer_list<int> digits, DWORD diffuse)
{
    std::string text = what;
    for (int d : digits) text += " " + std::to_string(d);
    char colour[16];
    std::snprintf(colour, sizeof colour, " %08lX", static_cast<unsigned long>(diffuse));
    return text + colour;
}

// Colours with partial, full and zero alpha; zero alpha makes the premultiplied kinds give black.
const DWORD DIFFUSES[] = {0x60D08020, 0xFF204080, 0x00FFFFFF, 0xC0305090};
// Texels with half, full and low alpha and differing channels; each is picked by its index in
// Draw.
const std::vector<DWORD> TEXELS = {0x8040C0FF, 0xFFFF0000, 0x10808080};

TEST_F(D3D9ShaderObjectTest, UntexturedBaseShadersDrawTheirBlendKindOnTheVertexColour)
{
    G_D3D9_InitializeShaders();
    ShaderPixels pixels(TEXELS, 0);
    ASSERT_TRUE(pixels.ready());
    // 7 kinds × 2 ach × 4 colours = 56 pixels, each expected to show Kind applied to the vertex
    // colour alone.
    for (int kind = 0; kind < D3D9_BASE_BLEND_KINDS; ++kind)
        for (int ach = 0; ach < 2; ++ach)
            for (DWORD diffuse : DIFFUSES)
                pixels.Add(D3D9ShaderObjects.untexturedBase[kind][ach], diffuse, 0, Kind(kind, FromArgb(diffuse)),
                           Label("kind, ach", {kind, ach}, diffuse));
    pixels.Check();
}

// Each untextured kind reads as the fixed stages' programme of that kind
// reads on the same device (texture factor white, a white texture where the
// programme samples one).
TEST_F(D3D9ShaderObjectTest, UntexturedBaseShadersReadAsTheFixedStagesOfTheirKind)
{
    G_D3D9_InitializeShaders();
    // A white draw texture and a white texture factor make each stage that reads either one leave
    // the diffuse colour unchanged.
    ShaderPixels pixels({0xFFFFFFFF}, 0xFFFFFFFF);
    ASSERT_TRUE(pixels.ready());
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // Sets one stage's colour and alpha operations with their two arguments each.
    auto stage = [&](DWORD n, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp, DWORD alpha1,
                     DWORD alpha2) {
        device->SetTextureStageState(n, D3DTSS_COLOROP, colourOp);
        device->SetTextureStageState(n, D3DTSS_COLORARG1, colour1);
        device->SetTextureStageState(n, D3DTSS_COLORARG2, colour2);
        device->SetTextureStageState(n, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(n, D3DTSS_ALPHAARG1, alpha1);
        device->SetTextureStageState(n, D3DTSS_ALPHAARG2, alpha2);
    };
    constexpr DWORD D = D3DTA_DIFFUSE, NOT = D3DTA_COMPLEMENT, AA = D3DTA_ALPHAREPLICATE;
    // Every kind's alpha is the diffuse alpha, selected as the second argument of stage 0.
    const auto diffuseAlpha = [&](DWORD op, DWORD a1, DWORD a2) { stage(0, op, a1, a2, D3DTOP_SELECTARG2, D, D); };
    for (int kind = 0; kind < D3D9_BASE_BLEND_KINDS; ++kind) {
        // Stage 1 is disabled first so kind 6's second stage does not carry over into other kinds.
        stage(1, D3DTOP_DISABLE, D, D, D3DTOP_DISABLE, D, D);
        switch (kind) {
        case 0: diffuseAlpha(D3DTOP_SELECTARG2, D, D); break;
        // BLENDDIFFUSEALPHA gives arg1 × a + arg2 × (1 − a); with white as arg2 that is Kind 1's v
        // × a + (1 − a).
        case 1: diffuseAlpha(D3DTOP_BLENDDIFFUSEALPHA, D, D3DTA_TFACTOR); break;
        case 2: diffuseAlpha(D3DTOP_SELECTARG1, D | NOT, D); break;
        case 3: diffuseAlpha(D3DTOP_MODULATE4X, D, D3DTA_TEXTURE); break;
        case 4: diffuseAlpha(D3DTOP_MODULATE, D, D | AA); break;
        case 5: diffuseAlpha(D3DTOP_MODULATE, D | NOT, D | AA); break;
        default:
            diffuseAlpha(D3DTOP_MODULATE4X, D, D3DTA_TEXTURE);
            // Kind 6 takes stage 0's clamped 4 × colour times the diffuse alpha copied into all
            // channels; stage 2 is disabled so the chain ends after stage 1.
            stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D | AA, D3DTOP_SELECTARG1, D3DTA_CURRENT, D);
            stage(2, D3DTOP_DISABLE, D, D, D3DTOP_DISABLE, D, D);
            break;
        }
        for (DWORD diffuse : DIFFUSES) {
            // The fixed stages' pixel is checked against Kind, and the shader's pixel against what
            // the fixed stages actually drew.
            const int fixed = pixels.Add(nullptr, diffuse, 0, Kind(kind, FromArgb(diffuse)),
                                         Label("fixed stages of kind", {kind}, diffuse));
            pixels.AddLike(D3D9ShaderObjects.untexturedBase[kind][0], diffuse, 0, fixed,
                           Label("shader of kind", {kind}, diffuse));
        }
    }
    // Puts stages 0 and 1 back to texture-times-diffuse with the texture's alpha, after the last
    // draw, so later tests find these settings.
    stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D);
    stage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
    pixels.Check();
}

// Texture times vertex colour, the texture's colour taken as white and its
// alpha as 1 where asked, under the textured rules of each blend kind; a
// blend texture's alpha weighs the drawn alpha.
TEST_F(D3D9ShaderObjectTest, TexturedBaseShadersDrawTheirBlendKindOnTextureTimesVertexColour)
{
    G_D3D9_InitializeShaders();
    const DWORD second = 0x80FFFFFF;
    ShaderPixels pixels(TEXELS, second);
    ASSERT_TRUE(pixels.ready());
    // The loops make TEXTURED_COUNT × 3 pixels, which must fit in the target's 1024, or Draw
    // reports a failure.
    for (int blend = 0; blend < D3D9_BASE_BLEND_TEXTURES; ++blend)
        for (int kind = 0; kind < D3D9_BASE_BLEND_KINDS; ++kind)
            for (int igcolor = 0; igcolor < 2; ++igcolor)
                for (int igtalpha = 0; igtalpha < 2; ++igtalpha)
                    for (int ach = 0; ach < 2; ++ach)
                        for (int texel = 0; texel < static_cast<int>(TEXELS.size()); ++texel) {
                            // The vertex colour changes with kind and texel, so each kind meets
                            // several colours.
                            const DWORD diffuse = DIFFUSES[(kind + texel) % 4];
                            Rgba t = FromArgb(TEXELS[static_cast<size_t>(texel)]);
                            if (igcolor) t.r = t.g = t.b = 1;
                            if (igtalpha) t.a = 1;
                            Rgba c = Times(t, FromArgb(diffuse));
                            // With a blend texture, its alpha 0x80 scales the drawn alpha. For
                            // example, blend 1, kind 0, texel 1 (0xFFFF0000) and colour 0xFF204080
                            // give r = 0x20/255 ≈ 0.125 and alpha ≈ 0.502.
                            if (blend != 0) c.a *= FromArgb(second).a;
                            pixels.Add(D3D9ShaderObjects.texturedBase[blend][kind][igcolor][igtalpha][ach], diffuse,
                                       texel, TexturedKind(kind, t, FromArgb(diffuse), c),
                                       Label("blend, kind, igcolor, igtalpha, ach, texel",
                                             {blend, kind, igcolor, igtalpha, ach, texel}, diffuse));
                        }
    pixels.Check();
}

// The mask pass shows the work surface's colour with one minus the mask
// graph's channel as alpha, the channel itself reversed.
TEST_F(D3D9ShaderObjectTest, MaskShadersTakeTheWorkColourAndTheMaskChannelAsAlpha)
{
    G_D3D9_InitializeShaders();
    // The work colour sits on sampler 0 and the mask on sampler 1; the work alpha 0x11 is not
    // expected to show.
    const DWORD work = 0x11A0B0C0, mask = 0x40806020;   // a 0x40, r 0x80, g 0x60, b 0x20
    ShaderPixels pixels({work}, mask);
    ASSERT_TRUE(pixels.ready());
    // The mask's byte for each channel index: alpha, red, green, blue.
    const int channelOf[4] = {0x40, 0x80, 0x60, 0x20};
    struct Case {
        int channel, reverse;
    };
    for (const Case &c : {Case{-1, 0}, Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}, Case{2, 0}, Case{2, 1},
                          Case{3, 0}, Case{3, 1}}) {
        // Channel -1 reads the same byte as channel 0. Channel 1 without reverse gives alpha 1 −
        // 0x80/255 ≈ 0.498.
        const double value = channelOf[c.channel < 0 ? 0 : c.channel] / 255.0;
        Rgba expected = FromArgb(work);
        expected.a = c.reverse ? value : 1 - value;
        pixels.Add(G_D3D9_MaskPixelShader(c.channel, c.reverse), 0xFFFFFFFF, 0, expected,
                   Label("channel, reverse", {c.channel, c.reverse}, work));
    }
    pixels.Check();
}

// With a 2D transformation matrix the base vertex shader takes the vertices
// through the draw projection: an unscaled sprite moved by the matrix lands
// on exactly the pixels, with exactly the texels, that the pre-transformed
// path gives the same sprite moved beforehand; untextured in the layout of
// the untextured batch, textured in those of the textured and blend batches.
TEST_F(D3D9ShaderObjectTest, TheBaseVertexShaderDrawsWhereThePreTransformedPathDoes)
{
    G_D3D9_InitializeShaders();
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    // The transforms are saved, so the changes below are undone at the end of the test.
    TransformsRecord &t = GraphicsState.transforms;
    const TransformsRecord savedTransforms = t;
    MakeViewportMatrixD(&t.areaViewport.d, 160.0, 120.0, 320.0, 240.0);
    InvertMatrixD(&t.inverseAreaViewport.d, &t.areaViewport.d);
    CopyMatrixDoubleToFloat(&t.inverseAreaViewport.f, &t.inverseAreaViewport.d);
    t.transform2DOn = 1;
    const float moveX = 5, moveY = 7;
    SetIdentityMatrix(&t.transform2D.f);
    // A translation by (5, 7), held in the matrix's fourth row.
    t.transform2D.f.m[3][0] = moveX;
    t.transform2D.f.m[3][1] = moveY;
    // With refreshAll on, the projection setting writes everything; it is turned off again so
    // later set calls go through the cache.
    D3D9StateCache.refreshAll = 1;
    G_D3D9_ApplyProjectionSetting(nullptr);
    D3D9StateCache.refreshAll = 0;

    // A 16 x 16 texture of distinct texels.
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_HRESULT_SUCCEEDED(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked = {};
    ASSERT_HRESULT_SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0));
    // Each texel gets r = x × 16 + 8 and g = y × 16 + 8, so texel (2, 3) is 0xFF283840 and no two
    // texels share a colour.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<DWORD *>(static_cast<void *>(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch))[x] =
                0xFF000000u | static_cast<DWORD>(x * 16 + 8) << 16 | static_cast<DWORD>(y * 16 + 8) << 8 | 0x40;
    texture->UnlockRect(0);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

    // The blend batch's layout (the others are its first fields, or all but
    // its second colour and texture coordinate).
    struct Vertex {
        // 40 bytes: position 16, diffuse and specular 4 each, then two pairs of coordinates at
        // offsets 24 and 32.
        float x, y, z, rhw;
        DWORD diffuse, specular;
        float u0, v0, u1, v1;
    };
    // The sprite is 13 × 9 pixels at (37, 21) and samples 13 × 9 texels from the texture's corner.
    const int left = 37, top = 21, width = 13, height = 9;
    auto sprite = [&](float dx, float dy) {
        std::vector<Vertex> quad;
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of the corner picks the right edge and bit 1 the bottom, giving the strip
            // order top-left, top-right, bottom-left, bottom-right.
            const int cx = corner & 1 ? width : 0, cy = corner & 2 ? height : 0;
            const float u = static_cast<float>(cx) / 16.0f, v = static_cast<float>(cy) / 16.0f;
            // The half-pixel shift makes the quad cover whole pixels, as in ShaderPixels::Draw.
            quad.push_back({static_cast<float>(left + cx) - 0.5f + dx, static_cast<float>(top + cy) - 0.5f + dy, 0, 1,
                            0xFFFFFFFF, 0xFFFFFFFF, u, v, u, v});
        }
        return quad;
    };
    // The fixed path draws the sprite already moved; the shader path draws it unmoved, so the
    // vertex shader must apply the (5, 7) move.
    const std::vector<Vertex> moved = sprite(moveX, moveY), unmoved = sprite(0, 0);

    struct Layout {
        const char *what;
        DWORD fvf;
        std::vector<D3DVERTEXELEMENT9> elements;
        IDirect3DPixelShader9 *shader;
    };
    const D3DVERTEXELEMENT9 position = {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
    const D3DVERTEXELEMENT9 colour = {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    const std::vector<Layout> layouts = {
        {"untextured", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, {position, colour, end}, D3D9ShaderObjects.untexturedBase[0][0]},
        {"textured",
         D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         {position, colour, {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0}, end},
         D3D9ShaderObjects.texturedBase[0][0][0][0][0]},
        {"blend",
         D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
         {position,
          colour,
          {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
          {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
          end},
         D3D9ShaderObjects.texturedBase[0][0][0][0][0]},
    };

    // Draws into the current target, copies the back buffer to system memory and lists each
    // non-black pixel as y × 1000 + x with its colour, alpha masked off. The list runs in row
    // order, so its first entry is the top-left pixel.
    auto pixels = [&](const Vertex *quad, UINT stride) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, stride);
        device->EndScene();
        std::vector<std::pair<int, DWORD>> lit;
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DSURFACE_DESC desc = {};
        back->GetDesc(&desc);
        D3DLOCKED_RECT read = {};
        if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(back, copy)) &&
            SUCCEEDED(copy->LockRect(&read, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x) {
                    const DWORD p = static_cast<const DWORD *>(static_cast<const void *>(
                                        static_cast<const uint8_t *>(read.pBits) + y * read.Pitch))[x] &
                                    0xFFFFFF;
                    if (p != 0) lit.emplace_back(static_cast<int>(y * 1000 + x), p);
                }
            copy->UnlockRect();
        }
        if (copy != nullptr) copy->Release();
        back->Release();
        return lit;
    };

    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.what);
        // The layout's own copy of the vertices, packed as its stride says.
        const UINT stride = layout.elements.size() == 3 ? 20u : layout.elements.size() == 4 ? 28u : 40u;
        auto pack = [&](const std::vector<Vertex> &quad) {
            std::vector<uint8_t> bytes;
            for (const Vertex &v : quad) {
                const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
                bytes.insert(bytes.end(), p, p + 20);   // position and colour
                // The textured layout skips the specular colour and takes the first coordinates
                // from offset 24.
                if (stride == 28) bytes.insert(bytes.end(), p + 24, p + 32);   // first coordinates
                if (stride == 40) bytes.insert(bytes.end(), p + 20, p + 40);
            }
            return bytes;
        };
        const std::vector<uint8_t> fixedQuad = pack(moved), shaderQuad = pack(unmoved);
        IDirect3DVertexDeclaration9 *declaration = nullptr;
        ASSERT_HRESULT_SUCCEEDED(device->CreateVertexDeclaration(layout.elements.data(), &declaration));
        device->SetPixelShader(layout.shader);
        device->SetVertexShader(nullptr);
        // The pre-transformed pass draws from the FVF with no vertex shader.
        device->SetFVF(layout.fvf);
        const auto fixed = pixels(reinterpret_cast<const Vertex *>(fixedQuad.data()), stride);
        // The shader pass reads the same bytes through the declaration, with the base vertex
        // shader in place.
        device->SetVertexDeclaration(declaration);
        device->SetVertexShader(D3D9ShaderObjects.base2DVertex);
        const auto shaded = pixels(reinterpret_cast<const Vertex *>(shaderQuad.data()), stride);
        device->SetVertexShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        declaration->Release();
        // All 13 × 9 = 117 pixels lit. The first lies at row 21 + 7 = 28, column 37 + 5 = 42, so
        // its key is 28042.
        ASSERT_EQ(fixed.size(), static_cast<size_t>(width * height));
        EXPECT_EQ(fixed.front().first, (top + 7) * 1000 + left + 5);
        // The same pixels with the same texels, compared entry by entry.
        EXPECT_EQ(shaded, fixed);
    }

    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    texture->Release();
    // Puts the transforms back; the projection already applied to the device is not written again.
    t = savedTransforms;
}

} // namespace
