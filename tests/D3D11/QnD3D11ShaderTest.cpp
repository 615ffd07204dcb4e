// The Direct3D 11 back end's built-in shaders on Wine's real device: the
// light-combination numbering, the unpacking of the built-in blobs (once per
// process) and blobs that are cut short, lie about their sizes or have bits
// flipped, the base shader objects with their failure texts, the input
// layouts as the BGRA vertex-colour flag asks, the standard vertex buffer,
// and the 2D pixel shaders against the blend-mode rules pixel by pixel.

#include "Windows/D3D11/QnD3D11Shader.h"

#include "../Graphics/QnShaderBlobTestSupport.h"
#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

// ---- Observer ---------------------------------------------------------------------------------------

// Fails the n-th call (counting from 0) of one creator, and keeps the
// element formats of every input layout created.
struct Refusal {
    const char *method = nullptr;
    int at = -1;
    int seen = 0;
};
Refusal Refuse;
std::vector<std::vector<DXGI_FORMAT>> LayoutFormats;
std::vector<std::vector<std::string>> LayoutSemantics;

void Observe(D3D11ApiCall &call)
{
    if (Refuse.method != nullptr && std::strcmp(call.method, Refuse.method) == 0 && Refuse.seen++ == Refuse.at) {
        call.answered = 1;
        call.result = E_FAIL;
    }
    if (std::strcmp(call.method, "CreateInputLayout") == 0) {
        const auto *elements = reinterpret_cast<const D3D11_INPUT_ELEMENT_DESC *>(call.arguments[0]);
        std::vector<DXGI_FORMAT> formats;
        std::vector<std::string> semantics;
        for (UINT i = 0; i < static_cast<UINT>(call.arguments[1]); ++i) {
            formats.push_back(elements[i].Format);
            semantics.push_back(elements[i].SemanticName);
        }
        LayoutFormats.push_back(formats);
        LayoutSemantics.push_back(semantics);
    }
}

struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe)
    {
        Refuse = {};
        LayoutFormats.clear();
        LayoutSemantics.clear();
    }
    ~ObserverScope() { Refuse = {}; }
};

// ---- Blobs ---------------------------------------------------------------------------------------------

void ReleaseShaderCode()
{
    G_D3D11_ReleaseBaseShaderCode();
    G_D3D11_ReleaseNormal3DShaderCode();
}

struct StoreScope : QnTest::ShaderBlobScope<D3D11_SHADER_BLOB_COUNT, ReleaseShaderCode> {
    StoreScope() : ShaderBlobScope(D3D11ShaderCode.blobs) {}
};

// The unpacked base pack, header and code, as the build made it.
std::vector<unsigned char> BuiltBasePack()
{
    EXPECT_EQ(G_D3D11_SetupBaseShaderCode(), 1);
    int total = 2 * D3D11_BASE_SHADER_COUNT;
    for (const D3D11ShaderCodeEntry &entry : D3D11ShaderCode.base) total += entry.size;
    const auto *bytes = static_cast<const unsigned char *>(D3D11ShaderCode.baseBuffer);
    std::vector<unsigned char> pack(bytes, bytes + total);
    G_D3D11_ReleaseBaseShaderCode();
    return pack;
}

// Shader objects, input layouts and buffers alive (the device's own views
// and textures are not counted).
int LiveObjects()
{
    const int *counts = D3D11DeviceState.objectCounts;
    return counts[D3D11_OBJECT_VertexShader] + counts[D3D11_OBJECT_PixelShader] + counts[D3D11_OBJECT_InputLayout] +
           counts[D3D11_OBJECT_Buffer];
}

// The library runs on the software renderer, and the Direct3D 11 device is
// made once, for the whole suite; each test leaves no shader object, layout
// or buffer behind, and the device goes to zero live objects at the end.
class D3D11ShaderTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartWindowedLibrary(), 0);
        ASSERT_EQ(CreateDevice(), 0);
    }
    static void TearDownTestSuite()
    {
        ReleaseDevice();
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], 0) << "kind " << kind;
        // As shut-down does: the unpacked code lives until the end.
        ReleaseShaderCode();
        EndLibraryLocked();
    }
    void SetUp() override
    {
        ASSERT_TRUE(G_D3D11_ApiHasDevice());
        savedBgra_ = GraphicsState.vertexColorBgra;
    }
    void TearDown() override
    {
        G_D3D11_ReleaseShaderObjects();
        G_D3D11_ReleaseInputLayouts();
        G_D3D11_ReleaseStandardVertexBuffer();
        GraphicsState.vertexColorBgra = savedBgra_;
        GraphicsState.shaderPipeline = 0;
        EXPECT_EQ(LiveObjects(), 0);
    }

private:
    int32_t savedBgra_ = 0;
};

// ---- Light combinations ---------------------------------------------------------------------------------

TEST_F(D3D11ShaderTest, LightCombinationsNumberTheNonIncreasingTuples)
{
    G_D3D11_BuildLightCombinationTables();
    const D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    auto six = [&](int a, int b, int c, int d, int e, int f) {
        return s.sixLightCombination[f + 4 * e + 16 * d + 64 * c + 256 * b + 1024 * a];
    };
    auto three = [&](int a, int b, int c) { return s.threeLightCombination[c + 4 * b + 16 * a]; };
    auto kinds = [&](int a, int b, int c) { return s.threeLightKindCombination[c + 3 * b + 9 * a]; };
    struct Case {
        int got, expected;
        const char *what;
    };
    for (const Case &c : {
             // Directional, point, off: kinds 2, 1, 0.
             Case{kinds(2, 1, 0), 5, "kinds directional point off"},
             Case{kinds(0, 0, 0), 0, "kinds all off"},
             Case{kinds(2, 2, 2), 9, "kinds all directional"},
             Case{kinds(1, 2, 0), 0, "kinds rising"},
             Case{six(0, 0, 0, 0, 0, 0), 0, "six all off"},
             Case{six(3, 3, 3, 3, 3, 3), 83, "six all directional"},
             Case{six(1, 0, 0, 0, 0, 0), 1, "six one point"},
             Case{six(3, 2, 1, 0, 0, 1), 0, "six rising last"},
             Case{three(3, 3, 3), 19, "three all directional"},
             Case{three(0, 1, 0), 0, "three rising"},
         })
        EXPECT_EQ(c.got, c.expected) << c.what;
}

// ---- Unpacking ---------------------------------------------------------------------------------------------

TEST_F(D3D11ShaderTest, BuiltInBlobsUnpackOnceWithEveryBaseEntry)
{
    StoreScope scope;
    D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    const int unpacked = s.baseUnpackCount;
    ASSERT_EQ(G_D3D11_SetupBaseShaderCode(), 1);
    EXPECT_EQ(s.baseUnpackCount, unpacked + 1);
    // Every base and blend-mix entry holds compiled code.
    for (int i = 0; i < D3D11_BASE_SHADER_COUNT; ++i) {
        ASSERT_GT(s.base[i].size, 32) << "base " << i;
        EXPECT_EQ(std::memcmp(s.base[i].code, "DXBC", 4), 0) << "base " << i;
    }
    for (int i = 0; i < D3D11_BLEND_MIX_SHADER_COUNT; ++i)
        ASSERT_EQ(std::memcmp(s.blendMix[i].code, "DXBC", 4), 0) << "blend mix " << i;
    EXPECT_NE(GetArchiveMemoryImage(&s.filterArchive), nullptr);

    EXPECT_EQ(G_D3D11_SetupBaseShaderCode(), 1);
    EXPECT_EQ(s.baseUnpackCount, unpacked + 1) << "a second set-up unpacks nothing";
    EXPECT_EQ(G_D3D11_ReleaseBaseShaderCode(), 1);
    EXPECT_EQ(s.baseBuffer, nullptr);
    EXPECT_EQ(s.base[0].code, nullptr);

    // The standard 3D pack is there with every entry.
    ASSERT_EQ(G_D3D11_SetupNormal3DShaderCode(), 1);
    EXPECT_EQ(G_D3D11_SetupNormal3DShaderCode(), 1);
    for (const D3D11ShaderCodeEntry &entry : s.normal3D) ASSERT_GT(entry.size, 0);
    EXPECT_EQ(G_D3D11_ReleaseNormal3DShaderCode(), 1);
    EXPECT_EQ(s.normal3DBuffer, nullptr);
}

// A blob that is cut short, claims more code than it holds, or is no
// archive fails the set-up with nothing kept; start-up then logs the
// unpacking failure and leaves the shaders unavailable.
TEST_F(D3D11ShaderTest, BrokenBlobsFailStartUpCleanly)
{
    const std::vector<unsigned char> built = BuiltBasePack();
    std::vector<unsigned char> oversized = built;
    oversized[2 * 100] = 0xFF;   // entry 100 claims 64 KB more than there is
    oversized[2 * 100 + 1] = 0xFF;
    struct Case {
        const char *what;
        int blob;
        std::vector<unsigned char> bytes;
        bool textCut;
    };
    const std::vector<Case> cases = {
        {"base pack shorter than its header", D3D11_SHADER_BLOB_BASE, std::vector<unsigned char>(515, 0), false},
        {"base sizes beyond the pack", D3D11_SHADER_BLOB_BASE, oversized, false},
        {"base text cut short", D3D11_SHADER_BLOB_BASE, built, true},
        {"blend-mix sizes beyond the pack", D3D11_SHADER_BLOB_BLEND_MIX, QnTest::ShaderPack(512, {4, 4}, 7), false},
        {"filter blob no archive", D3D11_SHADER_BLOB_FILTER, std::vector<unsigned char>(64, 0x5A), false},
    };
    for (const Case &c : cases) {
        StoreScope scope;
        std::vector<char> text = QnTest::StoredShaderText(c.bytes);
        if (c.textCut) text[text.size() / 2] = '\0';
        scope.Use(c.blob, text);
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_CreateShaderObjects(), -1) << c.what;
        EXPECT_TRUE(log.contains(L"シェーダーコード関係の初期化.... シェーダーコードを展開するメモリ領域の確保に失敗しました\n"))
            << c.what;
        EXPECT_EQ(GraphicsState.shaderPipeline, 0) << c.what;
        EXPECT_EQ(D3D11ShaderCode.baseSetUp, 0) << c.what;
        EXPECT_EQ(D3D11ShaderCode.baseBuffer, nullptr) << c.what;
        EXPECT_EQ(D3D11ShaderCode.blendMixBuffer, nullptr) << c.what;
        EXPECT_EQ(D3D11ShaderCode.filterBuffer, nullptr) << c.what;
        EXPECT_EQ(LiveObjects(), 0) << c.what;
    }
}

// Bits flipped in the stored base blob (even rounds) or in the unpacked
// pack before it is stored (odd rounds: sizes and byte code go wrong, the
// compression is sound): the start-up either works or fails with one of its
// texts, never reads past a buffer, and leaves no object behind once
// released.
TEST_F(D3D11ShaderTest, BitFlippedBaseBlobsNeverCrash)
{
    const std::vector<unsigned char> built = BuiltBasePack();
    const std::vector<char> pristine = QnTest::StoredShaderText(built);
    uint64_t seed = 176;
    auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (int round = 0; round < 8; ++round) {
        StoreScope scope;
        std::vector<char> text;
        if (round % 2 == 0) {
            text = pristine;
            for (int flip = 0; flip < 1 + round % 3; ++flip) {
                const size_t at = static_cast<size_t>(next() >> 33) % (text.size() - 1);
                text[at] = static_cast<char>(text[at] ^ (1 << ((seed >> 20) % 7)));
                if (text[at] == '\0') text[at] = 'A';
            }
        } else {
            std::vector<unsigned char> pack = built;
            for (int flip = 0; flip < 1 + round % 4; ++flip) {
                const size_t at = static_cast<size_t>(next() >> 33) % pack.size();
                pack[at] = static_cast<unsigned char>(pack[at] ^ (1 << ((seed >> 20) % 8)));
            }
            text = QnTest::StoredShaderText(pack);
        }
        scope.Use(D3D11_SHADER_BLOB_BASE, text);
        QnTest::LogCapture log;
        const int result = G_D3D11_CreateShaderObjects();
        if (result != 0) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(log.contains(L"に失敗しました\n")) << "round " << round;
            EXPECT_EQ(GraphicsState.shaderPipeline, 0);
        }
        G_D3D11_ReleaseShaderObjects();
        EXPECT_EQ(LiveObjects(), 0) << "round " << round;
    }
}

// ---- Objects, layouts, vertex buffer ---------------------------------------------------------------------

TEST_F(D3D11ShaderTest, StartUpCreatesEveryObjectAndAgainWithoutUnpacking)
{
    StoreScope scope;
    QnTest::LogCapture log;
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);
    ASSERT_EQ(G_D3D11_CreateStandardVertexBuffer(), 0);
    EXPECT_TRUE(log.contains(L"シェーダーコード関係の初期化.... 成功\n"));
    EXPECT_TRUE(log.contains(L"各種 ID3D11InputLayout の作成.... 成功\n"));
    EXPECT_TRUE(log.contains(L"標準描画用の頂点バッファの作成.... 成功\n"));
    EXPECT_EQ(GraphicsState.shaderPipeline, 1);

    const D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_VertexShader], 9);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_PixelShader], 249);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_InputLayout], 9);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer], 1);
    for (ID3D11PixelShader *shader : o.untextured2D) EXPECT_NE(shader, nullptr);
    for (const auto &table : o.textured2D)
        for (ID3D11PixelShader *shader : table) EXPECT_NE(shader, nullptr);
    for (ID3D11InputLayout *layout : o.standardLayouts) EXPECT_NE(layout, nullptr);
    EXPECT_NE(o.transferPixel, nullptr);
    EXPECT_NE(o.transfer8UVLayout, nullptr);

    D3D11_BUFFER_DESC desc = {};
    D3D11StandardVertexBuffer.buffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 65536u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_VERTEX_BUFFER));
    EXPECT_EQ(desc.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_WRITE));

    // A second start-up (a screen reset) makes the objects again from the
    // code unpacked the first time.
    const int unpacked = D3D11ShaderCode.baseUnpackCount;
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);
    EXPECT_EQ(D3D11ShaderCode.baseUnpackCount, unpacked);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_PixelShader], 249);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_InputLayout], 9);

    EXPECT_EQ(G_D3D11_ReleaseShaderObjects(), 0);
    EXPECT_EQ(G_D3D11_ReleaseInputLayouts(), 0);
    EXPECT_EQ(G_D3D11_ReleaseStandardVertexBuffer(), 0);
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(D3D11ShaderTest, ObjectFailuresNameTheirGroupAndNumber)
{
    struct Case {
        const char *method;
        int at;
        const wchar_t *text;
    };
    for (const Case &c : {
             // A feature level 9 device refuses the 4_0 code at the first shader.
             Case{"CreateVertexShader", 0,
                  L"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.0 の作成に失敗しました\n"},
             Case{"CreateVertexShader", 3,
                  L"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.3 の作成に失敗しました\n"},
             Case{"CreatePixelShader", 13,
                  L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.13 の作成に失敗しました\n"},
             Case{"CreatePixelShader", 14 + 60,
                  L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.60 の作成に失敗しました\n"},
             Case{"CreatePixelShader", 238 + 1,
                  L"反転効果マスク処理用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\n"},
             Case{"CreatePixelShader", 238 + 2 + 3, L"マスク処理用のピクセルシェーダーオブジェクト No.3 の作成に失敗しました\n"},
             Case{"CreateVertexShader", 8,
                  L"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.0 の作成に失敗しました\n"},
             Case{"CreatePixelShader", 248, L"単純転送用のピクセルシェーダーオブジェクト No.0 の作成に失敗しました\n"},
         }) {
        ObserverScope observer;
        Refuse = {c.method, c.at, 0};
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_CreateShaderObjects(), -1) << c.at;
        EXPECT_TRUE(log.contains(c.text)) << c.method << " " << c.at;
        EXPECT_EQ(GraphicsState.shaderPipeline, 0);
        G_D3D11_ReleaseShaderObjects();
        EXPECT_EQ(LiveObjects(), 0);
    }
    ObserverScope observer;
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    for (const Case &c : {Case{"CreateInputLayout", 6, L"標準描画用の ID3D11InputLayout の作成に失敗\n"},
                          Case{"CreateInputLayout", 7, L"単純転送用の ID3D11InputLayout の作成に失敗\n"},
                          Case{"CreateInputLayout", 8, L"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n"},
                          Case{"CreateBuffer", 0, L"標準描画用の頂点バッファの作成.... 失敗\n"}}) {
        Refuse = {c.method, c.at, 0};
        QnTest::LogCapture log;
        const int result = std::strcmp(c.method, "CreateBuffer") == 0 ? G_D3D11_CreateStandardVertexBuffer()
                                                                      : G_D3D11_CreateInputLayouts();
        EXPECT_EQ(result, -1) << c.at;
        EXPECT_TRUE(log.contains(c.text)) << c.method << " " << c.at;
    }
}

// ---- Drawing through the base shaders -----------------------------------------------------------------------

// A 2D vertex with a texture coordinate (input layout 1).
struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

constexpr int TARGET = 32;

// A draw target of TARGET x TARGET R8G8B8A8 pixels with the base constant
// buffers, a 1 x 1 graph texture and a vertex buffer, drawing one-pixel
// quads through the built-in shaders with the context itself.
class Canvas {
public:
    explicit Canvas(uint32_t texel)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = TARGET;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        ok_ = G_D3D11_ApiCreateTexture2D(&desc, nullptr, &target_) == S_OK &&
              G_D3D11_ApiCreateRenderTargetView(target_, nullptr, &view_) == S_OK;
        desc.Width = desc.Height = 1;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA data = {&texel, 4, 4};
        ok_ = ok_ && G_D3D11_ApiCreateTexture2D(&desc, &data, &texture_) == S_OK &&
              G_D3D11_ApiCreateShaderResourceView(texture_, nullptr, &textureView_) == S_OK;
        D3D11_BUFFER_DESC buffer = {};
        buffer.ByteWidth = 64;
        buffer.Usage = D3D11_USAGE_DEFAULT;
        buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        ok_ = ok_ && G_D3D11_ApiCreateBuffer(&buffer, nullptr, &vertexParameters_) == S_OK &&
              G_D3D11_ApiCreateBuffer(&buffer, nullptr, &pixelParameters_) == S_OK;
        buffer.ByteWidth = 4 * sizeof(TexturedVertex);
        buffer.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        ok_ = ok_ && G_D3D11_ApiCreateBuffer(&buffer, nullptr, &vertices_) == S_OK;
        if (!ok_) return;
        // Pixels to clip space, transposed: one column a register.
        const float screen[16] = {2.0f / TARGET, 0, 0, -1, 0, -2.0f / TARGET, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        context()->UpdateSubresource(vertexParameters_, 0, nullptr, screen, 0, 0);
        D3D11_SAMPLER_DESC sampler = {};
        sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
        sampler.MaxLOD = D3D11_FLOAT32_MAX;
        ok_ = G_D3D11_ApiCreateSamplerState(&sampler, &sampler_) == S_OK;
    }
    ~Canvas()
    {
        context()->ClearState();
        D3D11BoundState = {};
        for (ID3D11BlendState *&state : blends_) ReleaseInto(state, G_D3D11_ApiReleaseBlendState);
        ReleaseInto(sampler_, G_D3D11_ApiReleaseSamplerState);
        ReleaseInto(vertices_, G_D3D11_ApiReleaseBuffer);
        ReleaseInto(pixelParameters_, G_D3D11_ApiReleaseBuffer);
        ReleaseInto(vertexParameters_, G_D3D11_ApiReleaseBuffer);
        ReleaseInto(textureView_, G_D3D11_ApiReleaseShaderResourceView);
        ReleaseInto(texture_, G_D3D11_ApiReleaseTexture2D);
        ReleaseInto(view_, G_D3D11_ApiReleaseRenderTargetView);
        ReleaseInto(target_, G_D3D11_ApiReleaseTexture2D);
    }
    bool ok() const { return ok_; }

    void Clear(const float rgba[4]) { context()->ClearRenderTargetView(view_, rgba); }

    // One quad over pixel (x, y) with the vertex colour as the layout reads
    // it, through the standard vertex shader of layout 1 and this pixel
    // shader, blended as blend mode `mode`; the alpha test's function
    // (D3D11_COMPARISON_*) and reference go to the 2D parameters.
    void Draw(int x, int y, uint32_t color, ID3D11PixelShader *shader, int mode, int function, int reference)
    {
        ID3D11DeviceContext *c = context();
        const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
        const TexturedVertex quad[4] = {{fx, fy, 0, 1, color, 0.5f, 0.5f},
                                        {fx + 1, fy, 0, 1, color, 0.5f, 0.5f},
                                        {fx, fy + 1, 0, 1, color, 0.5f, 0.5f},
                                        {fx + 1, fy + 1, 0, 1, color, 0.5f, 0.5f}};
        float parameters[16] = {};
        parameters[5] = static_cast<float>(reference) / 255.0f;
        std::memcpy(&parameters[8], &function, 4);
        c->UpdateSubresource(pixelParameters_, 0, nullptr, parameters, 0, 0);
        DrawQuad(quad, sizeof(TexturedVertex), D3D11ShaderObjects.standardLayouts[1],
                 D3D11ShaderObjects.standardVertex[1], shader, mode);
    }

    // One quad over pixel (x, y) through the simple transfer's layout and
    // shaders, its vertices in clip space, copying the graph texture.
    void DrawTransfer(int x, int y)
    {
        const float left = 2.0f * x / TARGET - 1, top = 1 - 2.0f * y / TARGET, step = 2.0f / TARGET;
        const float quad[4][6] = {{left, top, 0.5f, 0.5f, 0, 0},
                                  {left + step, top, 0.5f, 0.5f, 0, 0},
                                  {left, top - step, 0.5f, 0.5f, 0, 0},
                                  {left + step, top - step, 0.5f, 0.5f, 0, 0}};
        DrawQuad(quad, sizeof quad[0], D3D11ShaderObjects.transferLayout, D3D11ShaderObjects.transferVertex,
                 D3D11ShaderObjects.transferPixel, 0);
    }

    // Every pixel as 0xAABBGGRR.
    std::vector<uint32_t> Read() { return ReadPixels(target_); }

private:
    static ID3D11DeviceContext *context() { return D3D11DeviceState.context; }
    void DrawQuad(const void *quad, UINT stride, ID3D11InputLayout *layout, ID3D11VertexShader *vertexShader,
                  ID3D11PixelShader *pixelShader, int mode)
    {
        ID3D11DeviceContext *c = context();
        c->UpdateSubresource(vertices_, 0, nullptr, quad, 0, 0);
        const UINT offset = 0;
        c->IASetVertexBuffers(0, 1, &vertices_, &stride, &offset);
        c->IASetInputLayout(layout);
        c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        c->VSSetShader(vertexShader, nullptr, 0);
        c->VSSetConstantBuffers(1, 1, &vertexParameters_);
        c->PSSetShader(pixelShader, nullptr, 0);
        c->PSSetConstantBuffers(1, 1, &pixelParameters_);
        c->PSSetShaderResources(0, 1, &textureView_);
        c->PSSetSamplers(0, 1, &sampler_);
        c->OMSetBlendState(Blend(mode), nullptr, 0xFFFFFFFF);
        c->OMSetRenderTargets(1, &view_, nullptr);
        const D3D11_VIEWPORT viewport = {0, 0, TARGET, TARGET, 0, 1};
        c->RSSetViewports(1, &viewport);
        c->Draw(4, 0);
    }
    ID3D11BlendState *Blend(int mode)
    {
        if (blends_[mode] == nullptr) {
            D3D11_BLEND_DESC desc = {};
            desc.RenderTarget[0] = D3D11BlendModeDescTable[mode].blend;
            G_D3D11_ApiCreateBlendState(&desc, &blends_[mode]);
        }
        return blends_[mode];
    }

    bool ok_ = false;
    ID3D11Texture2D *target_ = nullptr, *texture_ = nullptr;
    ID3D11RenderTargetView *view_ = nullptr;
    ID3D11ShaderResourceView *textureView_ = nullptr;
    ID3D11Buffer *vertexParameters_ = nullptr, *pixelParameters_ = nullptr, *vertices_ = nullptr;
    ID3D11SamplerState *sampler_ = nullptr;
    ID3D11BlendState *blends_[D3D11_BLEND_MODE_COUNT] = {};
};

int Channel(uint32_t pixel, int channel) { return static_cast<int>(pixel >> (8 * channel) & 0xFF); }

// Vertex colour R8G8B8A8 in memory: 0xAABBGGRR.
uint32_t Rgba(int r, int g, int b, int a)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

TEST_F(D3D11ShaderTest, ColourElementsFollowTheBgraFlagForEachCreation)
{
    ObserverScope observer;
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    for (int bgra : {1, 0}) {
        GraphicsState.vertexColorBgra = bgra;
        LayoutFormats.clear();
        ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);
        ASSERT_EQ(LayoutFormats.size(), 9u);
        int colours = 0;
        for (size_t layout = 0; layout < LayoutFormats.size(); ++layout)
            for (size_t e = 0; e < LayoutFormats[layout].size(); ++e) {
                if (LayoutSemantics[layout][e] != "COLOR") continue;
                ++colours;
                EXPECT_EQ(LayoutFormats[layout][e], bgra ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM)
                    << "layout " << layout << " element " << e << " flag " << bgra;
            }
        EXPECT_EQ(colours, 10);

        // 0xFF102030 drawn through layout 1 on a plain copy.
        Canvas canvas(0xFFFFFFFF);
        ASSERT_TRUE(canvas.ok());
        const float black[4] = {0, 0, 0, 0};
        canvas.Clear(black);
        canvas.Draw(0, 0, 0xFF102030, D3D11ShaderObjects.untextured2D[0], 0, D3D11_COMPARISON_GREATER, -1);
        const uint32_t pixel = canvas.Read()[0];
        EXPECT_EQ(Channel(pixel, 0), bgra ? 0x10 : 0x30) << "red, flag " << bgra;
        EXPECT_EQ(Channel(pixel, 1), 0x20) << "green, flag " << bgra;
        EXPECT_EQ(Channel(pixel, 2), bgra ? 0x30 : 0x10) << "blue, flag " << bgra;
    }
}

// ---- The blend rules, computed here -----------------------------------------------------------------------

struct Colour {
    double c[4];   // 0-255
};

// The colour rule of a shading kind on a colour, as Direct3D 9's stages
// compute it: 0 c; 1 c a + (1 - a); 2 1 - c; 3 4c; 4 c a; 5 (1 - c) a;
// 6 4c a, 4c clamped first; alpha stays.
Colour Shade(int kind, Colour in)
{
    const double a = in.c[3] / 255.0;
    Colour out = in;
    for (int i = 0; i < 3; ++i) {
        const double c = in.c[i];
        const double bright = std::min(255.0, 4 * c);
        const double rules[7] = {c, c * a + (1 - a) * 255, 255 - c, bright, c * a, (255 - c) * a, bright * a};
        out.c[i] = rules[kind];
    }
    return out;
}

// A blend kind on a textured draw: the kind on the product of texel and
// vertex colour, except that the inverting kinds (2, 5) invert the texel
// before the vertex colour applies and the premultiplied kinds (4-6) weigh by
// the vertex alpha alone.
Colour ShadeTextured(int kind, const Colour &texel, const Colour &diffuse)
{
    Colour product;
    for (int i = 0; i < 4; ++i) product.c[i] = texel.c[i] * diffuse.c[i] / 255;
    if (kind != 2 && kind != 4 && kind != 5 && kind != 6) return Shade(kind, product);
    const double a = diffuse.c[3] / 255.0;
    Colour out = product;
    for (int i = 0; i < 3; ++i) {
        const double inverted = (255 - texel.c[i]) * diffuse.c[i] / 255;
        const double bright = std::min(255.0, 4 * product.c[i]);
        out.c[i] = kind == 2 ? inverted : kind == 4 ? product.c[i] * a : kind == 5 ? inverted * a : bright * a;
    }
    return out;
}

double Factor(D3D11_BLEND blend, const Colour &source, const Colour &target, int channel)
{
    const double sa = source.c[3] / 255, da = target.c[3] / 255;
    switch (blend) {
    case D3D11_BLEND_ZERO: return 0;
    case D3D11_BLEND_ONE: return 1;
    case D3D11_BLEND_SRC_COLOR: return source.c[channel] / 255;
    case D3D11_BLEND_INV_SRC_COLOR: return 1 - source.c[channel] / 255;
    case D3D11_BLEND_SRC_ALPHA: return sa;
    case D3D11_BLEND_INV_SRC_ALPHA: return 1 - sa;
    case D3D11_BLEND_DEST_ALPHA: return da;
    case D3D11_BLEND_INV_DEST_ALPHA: return 1 - da;
    case D3D11_BLEND_DEST_COLOR: return target.c[channel] / 255;
    case D3D11_BLEND_INV_DEST_COLOR: return 1 - target.c[channel] / 255;
    default: ADD_FAILURE() << "blend factor " << blend; return 0;
    }
}

// What the target holds after the shader's colour meets it under a mode.
Colour Blend(int mode, Colour source, const Colour &target)
{
    for (double &c : source.c) c = std::round(c);   // the shader's output is stored in 8 bits first
    const D3D11_RENDER_TARGET_BLEND_DESC &d = D3D11BlendModeDescTable[mode].blend;
    if (!d.BlendEnable) return source;
    Colour out = {};
    for (int i = 0; i < 4; ++i) {
        const bool alpha = i == 3;
        const double s = source.c[i] * Factor(alpha ? d.SrcBlendAlpha : d.SrcBlend, source, target, i);
        const double t = target.c[i] * Factor(alpha ? d.DestBlendAlpha : d.DestBlend, source, target, i);
        const D3D11_BLEND_OP op = alpha ? d.BlendOpAlpha : d.BlendOp;
        const double v = op == D3D11_BLEND_OP_ADD ? s + t : op == D3D11_BLEND_OP_REV_SUBTRACT ? t - s : s - t;
        out.c[i] = std::clamp(v, 0.0, 255.0);
    }
    return out;
}

// Modes 0-22, untextured and textured, graph colour used or ignored, no
// alpha test, "greater than 16" by the plain test and by the stored
// function: each drawn as one pixel over a fixed background and read back
// within 1 per channel of the rule. The simple transfer's pixel copies the
// graph texture exactly.
TEST_F(D3D11ShaderTest, TwoDimensionalShadersFollowTheBlendRules)
{
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    GraphicsState.vertexColorBgra = 0;
    ASSERT_EQ(G_D3D11_CreateInputLayouts(), 0);
    const Colour texel = {{19, 200, 90, 30}}, diffuse = {{128, 64, 230, 128}}, background = {{40, 80, 160, 200}};
    Canvas canvas(Rgba(19, 200, 90, 30));
    ASSERT_TRUE(canvas.ok());
    const float clear[4] = {40 / 255.0f, 80 / 255.0f, 160 / 255.0f, 200 / 255.0f};
    canvas.Clear(clear);

    struct Test {
        int variant, function, reference;
    };
    const Test tests[3] = {{0, D3D11_COMPARISON_GREATER, -1},
                           {0, D3D11_COMPARISON_GREATER, 16},
                           {1, D3D11_COMPARISON_GREATER, 16}};
    std::vector<Colour> expected;
    std::vector<std::string> names;
    for (int mode = 0; mode < D3D11_BLEND_MODE_COUNT; ++mode)
        for (int textured = 0; textured < 2; ++textured)
            for (int ignore = 0; ignore < 2; ++ignore)
                for (const Test &test : tests) {
                    const int kind = D3D11BlendModeDescTable[mode].shadingKind;
                    ID3D11PixelShader *shader =
                        textured ? D3D11ShaderObjects.textured2D[0][((ignore + 2 * kind) * 2 + 0) * 2 + test.variant]
                                 : D3D11ShaderObjects.untextured2D[test.variant + 2 * kind];
                    const int at = static_cast<int>(expected.size());
                    canvas.Draw(at % TARGET, at / TARGET, Rgba(128, 64, 230, 128), shader, mode, test.function,
                                test.reference);
                    Colour source = Shade(kind, diffuse);
                    if (textured) {
                        // Modulation rounds: 19 x 128 / 255 gives 10.
                        Colour used = texel;
                        if (ignore)
                            for (int i = 0; i < 3; ++i) used.c[i] = 255;
                        source = ShadeTextured(kind, used, diffuse);
                    }
                    const bool passes = std::round(source.c[3]) > test.reference;
                    expected.push_back(passes ? Blend(mode, source, background) : background);
                    names.push_back("mode " + std::to_string(mode) + (textured ? " textured" : " untextured") +
                                    " ignore " + std::to_string(ignore) + " test " + std::to_string(test.variant) +
                                    "/" + std::to_string(test.reference));
                }
    // The simple transfer copies the texel as it is.
    canvas.DrawTransfer(TARGET - 1, TARGET - 1);
    const std::vector<uint32_t> pixels = canvas.Read();
    EXPECT_EQ(pixels.back(), Rgba(19, 200, 90, 30)) << "simple transfer";
    int wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        for (int channel = 0; channel < 4; ++channel) {
            const int got = Channel(pixels[i], channel);
            const double want = expected[i].c[channel];
            if (std::fabs(got - want) > 1.0 && ++wrong <= 20)
                ADD_FAILURE() << names[i] << " channel " << channel << ": " << got << ", expected " << want;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
