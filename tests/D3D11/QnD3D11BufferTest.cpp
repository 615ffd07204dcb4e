// Vertex and index buffers, a program's shaders, shadow maps and the
// standard 3D shaders of the Direct3D 11 back end, on Wine's real device in
// a library started on Direct3D 11: what the buffers hold after writes in
// ranges, the index format, refused creations and byte code, a program's
// pixel shader reading its constant buffer, the shadow map's formats,
// objects and constants, the choice of the standard 3D shaders with their
// making and binding, every entry of the 3D pack, a lit quad read back, and
// everything made again after a screen reset.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "../QnApiObserver.h"
#include "../QnLogCapture.h"
#include "../QnTestRandom.h"
#include "../Graphics/QnShadowScene.h"
#include "QnD3D11TestSupport.h"
#include "Base/QnHandle.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

// ---- Observer ---------------------------------------------------------------------------------------

// Fails every call of one method from the at-th on, and counts the calls of each method.
struct Refusal {
    const char *method = nullptr;
    int at = 0;
    int seen = 0;
};
Refusal Refuse;
std::vector<D3D11ApiCall> Calls;
D3D11_BUFFER_DESC LastBufferDesc;   // kept while the call runs: the caller's copy dies with it

void Observe(D3D11ApiCall &call)
{
    if (Refuse.method != nullptr && std::strcmp(call.method, Refuse.method) == 0 && Refuse.seen++ >= Refuse.at) {
        call.answered = 1;
        call.result = E_FAIL;
    }
    if (std::strcmp(call.method, "CreateBuffer") == 0)
        LastBufferDesc = *reinterpret_cast<const D3D11_BUFFER_DESC *>(call.arguments[0]);
    Calls.push_back(call);
}

struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe)
    {
        Refuse = {};
        Calls.clear();
    }
    ~ObserverScope() { Refuse = {}; }
};

int Count(const char *method)
{
    int n = 0;
    for (const D3D11ApiCall &call : Calls) n += std::strcmp(call.method, method) == 0 ? 1 : 0;
    return n;
}

const D3D11ApiCall *Last(const char *method)
{
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
        if (std::strcmp(it->method, method) == 0) return &*it;
    return nullptr;
}

bool Logged(const std::vector<std::wstring> &entries, const std::wstring &wanted)
{
    for (const std::wstring &entry : entries)
        if (entry.find(wanted) != std::wstring::npos) return true;
    return false;
}

// ---- Device helpers -----------------------------------------------------------------------------------

// A small R8G8B8A8 render target cleared to black.
struct Target {
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    Target(int width, int height)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture);
        G_D3D11_ApiCreateRenderTargetView(texture, nullptr, &rtv);
        const float black[4] = {0, 0, 0, 1};
        G_D3D11_ApiClearRenderTargetView(rtv, black);
    }
    ~Target()
    {
        // Whatever still points at the target lets go of it first.
        G_D3D11_StateSetRenderTarget(nullptr, nullptr, 0);
        G_D3D11_StateCommitRenderTargets();
        G_D3D11_ApiReleaseRenderTargetView(rtv);
        G_D3D11_ApiReleaseTexture2D(texture);
    }
};

// A pixel shader whose colour is the first register of the buffer at pixel slot 4.
const char CONSTANT_COLOUR_PS[] = "cbuffer Colour : register(b4) { float4 colour; };\n"
                                  "float4 main(float4 p : SV_Position) : SV_Target { return colour; }\n";

// A copy of code in the engine's memory, as a program hands code over with the free flag.
void *TrackedCopy(const std::vector<uint8_t> &code)
{
    void *copy = QN_ALLOC(code.size());
    std::memcpy(copy, code.data(), code.size());
    return copy;
}

constexpr uint32_t Red(uint32_t p) { return p & 0xFF; }
constexpr uint32_t Green(uint32_t p) { return (p >> 8) & 0xFF; }
constexpr uint32_t Blue(uint32_t p) { return (p >> 16) & 0xFF; }

// The whole suite runs on one library started on Direct3D 11.
class D3D11BufferTest : public LibraryOnD3D11Suite {
protected:
    void SetUp() override { ASSERT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_D3D11); }

    // Draws the program's pixel shader over the whole draw screen through
    // the 2D user-shader draw, and reads the screen's centre.
    static uint32_t DrawUserPixelShader(int shader)
    {
        GraphicsStateRecord &g = GraphicsState;
        const int savedPixel = g.userPixelShader, savedVertex = g.userVertexShader;
        g.userPixelShader = shader;
        g.userVertexShader = -1;
        const float w = static_cast<float>(g.targetWidth), h = static_cast<float>(g.targetHeight);
        const VTX2D_BLEND quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                     {w, 0, 0, 1, 0xFFFFFFFF, 0, 1, 0, 0, 0},
                                     {0, h, 0, 1, 0xFFFFFFFF, 0, 0, 1, 0, 0},
                                     {w, h, 0, 1, 0xFFFFFFFF, 0, 1, 1, 0, 0}};
        const int drawn = G_D3D11_DrawVerticesUserShader2D(quad, 4, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        g.userPixelShader = savedPixel;
        g.userVertexShader = savedVertex;
        G_D3D11_StateResetPixelShader(0);
        G_D3D11_StateResetVertexShader(0);
        if (drawn != 0) return 0;
        auto *screen = static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetScreenTexture()));
        return ReadPixel(screen, g.targetWidth / 2, g.targetHeight / 2);
    }

    // A program's pixel shader and a constant buffer at pixel slot 4 holding (0.5, 0.25, 1, 1).
    static void MakeConstantColourShader(int &shader, int &buffer)
    {
        const std::vector<uint8_t> code = CompileHlsl(CONSTANT_COLOUR_PS, "ps_4_0");
        ASSERT_FALSE(code.empty());
        shader = CreatePixelShaderFromMemory(code.data(), static_cast<int>(code.size()));
        ASSERT_NE(shader, -1);
        buffer = CreateShaderConstantBufferHandle(16);
        ASSERT_NE(buffer, -1);
        const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        std::memcpy(GetShaderConstantBufferMemory(buffer), colour, sizeof colour);
        ASSERT_EQ(UploadShaderConstantBuffer(buffer), 0);
        ASSERT_EQ(BindShaderConstantBuffer(buffer, 1, 4), 0);
    }
};

// Six lit vertices: two triangles covering clip space at depth 0.5, facing the camera.
std::vector<VTX3D_LIT> LitQuad()
{
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, 1}, {1, -1}};
    std::vector<VTX3D_LIT> vertices;
    for (const auto &c : corners) vertices.push_back({c[0], c[1], 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0});
    return vertices;
}

} // namespace

// ---- Vertex and index buffers ----------------------------------------------------------------------

// The lit quad written in two ranges holds what one write of the whole
// array holds, each range sent as its own box of the buffer.
TEST_F(D3D11BufferTest, AVertexBufferWrittenInTwoRangesHoldsWhatOneFullWriteHolds)
{
    const std::vector<VTX3D_LIT> quad = LitQuad();
    const int halves = CreateVertexBufferHandle(6, 0);
    const int whole = CreateVertexBufferHandle(6, 0);
    ASSERT_NE(halves, -1);
    ASSERT_NE(whole, -1);
    {
        ObserverScope observe;
        ASSERT_EQ(WriteVertexBufferData(0, quad.data(), 2, halves), 0);
        ASSERT_EQ(WriteVertexBufferData(2, quad.data() + 2, 4, halves), 0);
        const D3D11ApiCall *update = Last("UpdateSubresource");
        ASSERT_NE(update, nullptr);
        const auto *box = reinterpret_cast<const D3D11_BOX *>(update->arguments[2]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->left, 2u * 48u);
        EXPECT_EQ(box->right, 6u * 48u);
        EXPECT_EQ(Count("UpdateSubresource"), 2);
    }
    ASSERT_EQ(WriteVertexBufferData(0, quad.data(), 6, whole), 0);
    auto *a = static_cast<ID3D11Buffer *>(LookupVertexBuffer(halves)->deviceObject);
    auto *b = static_cast<ID3D11Buffer *>(LookupVertexBuffer(whole)->deviceObject);
    ASSERT_NE(a, nullptr);
    const std::vector<uint8_t> first = ReadBuffer(a), second = ReadBuffer(b);
    ASSERT_EQ(first.size(), sizeof(VTX3D_LIT) * 6);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(first.data(), quad.data(), first.size()), 0);
    EXPECT_EQ(DeleteVertexBufferHandle(halves), 0);
    EXPECT_EQ(DeleteVertexBufferHandle(whole), 0);
}

TEST_F(D3D11BufferTest, IndexBuffersAreMadeForTheirIndexSize)
{
    struct Case {
        int type;
        UINT bytes;
        DXGI_FORMAT format;
    };
    for (const Case &c : {Case{0, 12, DXGI_FORMAT_R16_UINT}, Case{1, 24, DXGI_FORMAT_R32_UINT}}) {
        ObserverScope observe;
        const int handle = CreateIndexBufferHandle(6, c.type);
        ASSERT_NE(handle, -1);
        ASSERT_NE(Last("CreateBuffer"), nullptr);
        const D3D11_BUFFER_DESC *desc = &LastBufferDesc;
        EXPECT_EQ(desc->ByteWidth, c.bytes);
        EXPECT_EQ(desc->BindFlags, static_cast<UINT>(D3D11_BIND_INDEX_BUFFER));
        EXPECT_EQ(desc->Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(desc->CPUAccessFlags, 0u);
        EXPECT_EQ(G_D3D11_IndexFormat(LookupIndexBuffer(handle)), c.format);
        const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
        const uint16_t narrow[6] = {0, 1, 2, 2, 1, 3};
        EXPECT_EQ(WriteIndexBufferData(0, c.type ? static_cast<const void *>(indices) : narrow, 6, handle), 0);
        EXPECT_EQ(DeleteIndexBufferHandle(handle), 0);
    }
}

TEST_F(D3D11BufferTest, BadBuffersAreRefused)
{
    // A vertex type without a layout: refused without a word.
    {
        QnTest::LogCapture log;
        VERTEXBUFFERDATA record = {};
        record.type = 2;
        record.stride = 48;
        record.count = 4;
        record.objectSlot = &record.deviceObject;
        EXPECT_EQ(G_D3D11_CreateVertexBufferObject(&record), -1);
        EXPECT_EQ(record.deviceObject, nullptr);
        EXPECT_TRUE(log.entries().empty());
    }
    // The device refusing the buffer: the handle is not made.
    struct Case {
        bool vertex;
        const wchar_t *text;
    };
    for (const Case &c : {Case{true, L"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n"},
                          Case{false, L"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"}}) {
        QnTest::LogCapture log;
        ObserverScope observe;
        Refuse = {"CreateBuffer", 0, 0};
        EXPECT_EQ(c.vertex ? CreateVertexBufferHandle(4, 0) : CreateIndexBufferHandle(4, 0), -1);
        EXPECT_TRUE(Logged(log.entries(), c.text));
    }
    // Writes past the end and to dead handles.
    const int handle = CreateVertexBufferHandle(2, 0);
    ASSERT_NE(handle, -1);
    const std::vector<VTX3D_LIT> quad = LitQuad();
    VERTEXBUFFERDATA *record = LookupVertexBuffer(handle);
    EXPECT_EQ(G_D3D11_UpdateVertexBufferObject(record, 1, quad.data(), 2), -1);
    EXPECT_EQ(G_D3D11_UpdateVertexBufferObject(record, -1, quad.data(), 1), -1);
    EXPECT_EQ(WriteVertexBufferData(1, quad.data(), 2, handle), -1);
    EXPECT_EQ(DeleteVertexBufferHandle(handle), 0);
    EXPECT_EQ(WriteVertexBufferData(0, quad.data(), 1, handle), -1);
    EXPECT_EQ(DeleteVertexBufferHandle(handle), -1);
}

// ---- A program's shaders --------------------------------------------------------------------------------

TEST_F(D3D11BufferTest, APixelShaderReadsItsConstantBufferAtSlot4)
{
    int shader = -1, buffer = -1;
    MakeConstantColourShader(shader, buffer);
    const uint32_t pixel = DrawUserPixelShader(shader);
    EXPECT_NEAR(static_cast<int>(Red(pixel)), 128, 1);
    EXPECT_NEAR(static_cast<int>(Green(pixel)), 64, 1);
    EXPECT_EQ(Blue(pixel), 255u);
    EXPECT_EQ(GetShaderConstIndexW(L"colour", shader), 0);
    EXPECT_EQ(GetShaderConstIndex("anything", shader), 0);
    EXPECT_EQ(G_D3D11_GetShaderConstDefault(L"colour", LookupShader(shader, 0)), nullptr);
    EXPECT_EQ(G_D3D11_GetShaderConstCount(L"colour", LookupShader(shader, 0)), 0);
    EXPECT_EQ(DeleteShaderHandle(shader), 0);
    EXPECT_EQ(DeleteShaderConstantBufferHandle(buffer), 0);
}

TEST_F(D3D11BufferTest, TheShaderVersionFollowsTheFeatureLevel)
{
    EXPECT_GE(D3D11DeviceState.featureLevel, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(G_D3D11_GetShaderVersion(), 500);
    struct Case {
        D3D_FEATURE_LEVEL level;
        int version;
    };
    const D3D_FEATURE_LEVEL kept = D3D11DeviceState.featureLevel;
    for (const Case &c : {Case{D3D_FEATURE_LEVEL_9_1, 200}, Case{D3D_FEATURE_LEVEL_9_3, 200},
                          Case{D3D_FEATURE_LEVEL_10_0, 400}, Case{D3D_FEATURE_LEVEL_10_1, 400},
                          Case{D3D_FEATURE_LEVEL_11_1, 500}, Case{static_cast<D3D_FEATURE_LEVEL>(0), 0}}) {
        D3D11DeviceState.featureLevel = c.level;
        EXPECT_EQ(G_D3D11_GetShaderVersion(), c.version) << std::hex << c.level;
    }
    D3D11DeviceState.featureLevel = kept;
}

// Code the device refuses fails with the text and frees the caller's code
// with the free flag; code it takes is copied, and the caller's freed too.
TEST_F(D3D11BufferTest, RefusedByteCodeFailsCleanlyAndTheFreeFlagFreesTheCallersCode)
{
    const std::vector<uint8_t> code = CompileHlsl(CONSTANT_COLOUR_PS, "ps_4_0");
    ASSERT_GT(code.size(), 64u);
    const int handle = AddShaderHandle(0);
    ASSERT_NE(handle, -1);
    SHADERDATA *record = LookupShader(handle, 0);

    {
        QnTest::LogCapture log;
        const int blocks = GetAllocationCount();
        std::vector<uint8_t> truncated(code.begin(), code.begin() + code.size() / 2);
        EXPECT_EQ(G_D3D11_CreateUserShader(handle, 0, TrackedCopy(truncated), static_cast<int>(truncated.size()), 1, 0),
                  -1);
        EXPECT_EQ(GetAllocationCount(), blocks);
        EXPECT_TRUE(Logged(log.entries(), L"ピクセルシェーダーの作成に失敗しました\n"));
        EXPECT_EQ(record->backEnd->deviceShader, nullptr);
    }
    // Flipped bits: made or refused, never half made; the code always freed.
    uint64_t seed = 182;
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> flipped = code;
        const uint64_t bit = QnTest::SplitMix(seed) % (flipped.size() * 8);
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        QnTest::LogCapture log;
        const bool hadCopy = record->byteCode != nullptr;
        const int blocks = GetAllocationCount();
        const int made = G_D3D11_CreateUserShader(handle, 0, TrackedCopy(flipped), static_cast<int>(flipped.size()), 1, 0);
        ASSERT_TRUE(made == 0 || made == -1);
        if (made == 0) {
            EXPECT_NE(record->backEnd->deviceShader, nullptr);
            EXPECT_EQ(record->byteCodeSize, static_cast<int>(flipped.size()));
            EXPECT_EQ(std::memcmp(record->byteCode, flipped.data(), flipped.size()), 0);
            G_D3D11_ReleaseUserShader(record);
        } else {
            EXPECT_TRUE(Logged(log.entries(), L"ピクセルシェーダーの作成に失敗しました\n"));
        }
        // The caller's block is gone; a new copy replaces the record's one.
        EXPECT_EQ(GetAllocationCount(), blocks + (made == 0 && !hadCopy ? 1 : 0)) << round;
    }
    // Taken code: the record keeps its own copy and the caller's block goes.
    void *given = TrackedCopy(code);
    EXPECT_EQ(G_D3D11_CreateUserShader(handle, 0, given, static_cast<int>(code.size()), 1, 0), 0);
    EXPECT_NE(record->byteCode, given);
    EXPECT_EQ(record->kind, 0);
    EXPECT_NE(record->backEnd->deviceShader, nullptr);
    // A dead handle: -1, and the flag still frees.
    EXPECT_EQ(DeleteShaderHandle(handle), 0);
    const int blocks = GetAllocationCount();
    EXPECT_EQ(G_D3D11_CreateUserShader(handle, 0, TrackedCopy(code), static_cast<int>(code.size()), 1, 0), -1);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// ---- Shadow maps ---------------------------------------------------------------------------------------

namespace {

struct LocalShadowMap {
    SHADOWMAPDATA record = {};
    LocalShadowMap(int bitDepth, int floatFlag)
    {
        record.bitDepth = bitDepth;
        record.formatFlag = floatFlag;
        record.width = record.height = 32;
        record.backEnd = &record.backEndData;
    }
    ~LocalShadowMap() { G_D3D11_ReleaseShadowMap(&record); }
    D3D11ShadowMapObjects &objects() { return *D3D11MapObjects(&record); }
};

DXGI_FORMAT TextureFormat(ID3D11Texture2D *texture)
{
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    return desc.Format;
}

} // namespace

TEST_F(D3D11BufferTest, AShadowMapTakesItsFormatsFromItsBitDepth)
{
    struct Case {
        int bits, floatFlag, colour, depth;
    };
    for (const Case &c : {Case{16, 0, 40, 0}, Case{16, 1, 41, 0}, Case{24, 0, 42, 2}, Case{32, 1, 42, 2}}) {
        LocalShadowMap map(c.bits, c.floatFlag);
        ASSERT_EQ(G_D3D11_CreateShadowMap(&map.record, 0), 0) << c.bits << " " << c.floatFlag;
        EXPECT_EQ(map.record.textureFormatIndex, c.colour);
        EXPECT_EQ(map.record.depthFormatIndex, c.depth);
        D3D11ShadowMapObjects &o = map.objects();
        ASSERT_NE(o.texture, nullptr);
        EXPECT_NE(o.shaderResourceView, nullptr);
        EXPECT_NE(o.renderTargetView, nullptr);
        ASSERT_NE(o.depthTexture, nullptr);
        EXPECT_NE(o.depthStencilView, nullptr);
        EXPECT_EQ(TextureFormat(o.texture), D3D11DeviceState.colorFormats.formats[c.colour]);
        EXPECT_EQ(TextureFormat(o.depthTexture), D3D11DeviceState.depthFormats.resourceFormats[c.depth]);
        G_D3D11_ReleaseShadowMap(&map.record);
        EXPECT_EQ(o.texture, nullptr);
        EXPECT_EQ(o.shaderResourceView, nullptr);
        EXPECT_EQ(o.renderTargetView, nullptr);
        EXPECT_EQ(o.depthTexture, nullptr);
        EXPECT_EQ(o.depthStencilView, nullptr);
    }
}

// A second creation makes nothing; a view that an earlier failure left
// unmade beside its texture is made by the next.
TEST_F(D3D11BufferTest, ShadowMapCreationMakesOnlyWhatIsMissing)
{
    LocalShadowMap map(16, 0);
    {
        QnTest::LogCapture log;
        ObserverScope observe;
        Refuse = {"CreateRenderTargetView", 0, 0};
        EXPECT_EQ(G_D3D11_CreateShadowMap(&map.record, 0), -1);
        const std::wstring text = L"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:" +
                                  std::to_wstring(D3D11DeviceState.colorFormats.formats[40]) +
                                  L"  SizeX:32  SizeY:32 \n";
        EXPECT_TRUE(Logged(log.entries(), text));
        EXPECT_NE(map.objects().texture, nullptr);
        EXPECT_EQ(map.objects().renderTargetView, nullptr);
        EXPECT_EQ(map.objects().shaderResourceView, nullptr);
    }
    {
        ObserverScope observe;
        EXPECT_EQ(G_D3D11_CreateShadowMap(&map.record, 0), 0);
        EXPECT_EQ(Count("CreateTexture2D"), 0);
        EXPECT_EQ(Count("CreateRenderTargetView"), 1);
        EXPECT_EQ(Count("CreateShaderResourceView"), 1);
        EXPECT_NE(map.objects().renderTargetView, nullptr);
        EXPECT_NE(map.objects().shaderResourceView, nullptr);
    }
    {
        ObserverScope observe;
        EXPECT_EQ(G_D3D11_CreateShadowMap(&map.record, 0), 0);
        EXPECT_TRUE(Calls.empty());
    }
    // The depth texture refused: its own text, nothing else made.
    LocalShadowMap other(24, 0);
    QnTest::LogCapture log;
    ObserverScope observe;
    Refuse = {"CreateTexture2D", 0, 0};
    EXPECT_EQ(G_D3D11_CreateShadowMap(&other.record, 0), -1);
    EXPECT_TRUE(Logged(log.entries(), L"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n"));
    EXPECT_EQ(other.objects().texture, nullptr);
}

TEST_F(D3D11BufferTest, ShadowSlotsAreSentToTheShadersConstants)
{
    const int map = CreateShadowMapHandle(64, 64);
    ASSERT_NE(map, -1);
    SHADOWMAPDATA *record = LookupShadowMap(map, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(D3D11MapObjects(record)->texture, nullptr);
    ASSERT_EQ(BindShadowMapSlot(0, map), 0);
    G_D3D11_UpdateShadowMapMatrices();
    G_D3D11_UpdateShadowMapParams();

    const float *matrices = G_D3D11_BaseConstants(D3D11_CB_SHADOW_MATRICES);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(matrices[4 * r + c], record->viewProjection.m[c][r]);
    // Slots 1 and 2 are empty: rows (0, 0, 0, -1), parameters 1 and 0, no light shadowed.
    for (int slot = 1; slot < 3; ++slot)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(matrices[16 * slot + i], i % 4 == 3 ? -1.0f : 0.0f) << slot << " " << i;
    const float *params = G_D3D11_BaseConstants(D3D11_CB_SHADOW_PARAMS);
    EXPECT_FLOAT_EQ(params[0], record->shaderParam1);
    EXPECT_FLOAT_EQ(params[1], record->shaderParam2);
    for (int slot = 1; slot < 3; ++slot) {
        EXPECT_EQ(params[8 * slot], 1.0f);
        EXPECT_EQ(params[8 * slot + 1], 0.0f);
        for (int j = 2; j < 5; ++j) EXPECT_EQ(params[8 * slot + j], 1.0f);
    }
    EXPECT_EQ(BindShadowMapSlot(0, -1), 0);
    EXPECT_EQ(DeleteShadowMapHandle(map), 0);
}

// ---- The standard 3D shaders ------------------------------------------------------------------------------

namespace {

LIGHTPARAM Light(int type)
{
    LIGHTPARAM light = {};
    light.type = type;
    light.diffuse = {1, 1, 1, 1};
    light.direction = {0, 0, 1};
    light.range = 1000.0f;
    light.attenuation0 = 1.0f;
    light.theta = 0.5f;
    light.phi = 1.0f;
    return light;
}

// Puts the back end's 3D state as a test wants it and back.
struct Lighting3DScope {
    D3D11Lighting3DRecord lighting = D3D11Lighting3D;
    D3D11DrawModeRecord mode = D3D11DrawMode;
    int enabled = GraphicsState.lightTable.enabledLightCount;
    int keepsAlpha = GraphicsState.targetKeepsAlpha;
    ~Lighting3DScope()
    {
        for (int slot = 0; slot < 6; ++slot) G_D3D11_EnableLight(slot, lighting.lightEnabled[slot]);
        D3D11Lighting3D = lighting;
        D3D11DrawMode = mode;
        GraphicsState.lightTable.enabledLightCount = enabled;
        GraphicsState.targetKeepsAlpha = keepsAlpha;
        G_D3D11_StateResetPixelShader(0);
        G_D3D11_StateResetVertexShader(0);
    }
};

void SetLights(const std::vector<int> &types)
{
    for (int slot = 0; slot < 6; ++slot) {
        const bool on = slot < static_cast<int>(types.size());
        if (on) {
            const LIGHTPARAM light = Light(types[slot]);
            G_D3D11_SetLightParam(slot, &light);
        }
        G_D3D11_EnableLight(slot, on ? 1 : 0);
    }
    GraphicsState.lightTable.enabledLightCount = static_cast<int>(types.size());
}

} // namespace

TEST_F(D3D11BufferTest, TheStandard3DShadersAreChosenByTheDrawState)
{
    Lighting3DScope scope;
    ASSERT_EQ(G_D3D11_SetupNormal3DShaderCode(), 1);
    D3D11DrawMode.blendMode = 0;
    GraphicsState.targetKeepsAlpha = 0;
    D3D11Lighting3D.fogEnable = 0;
    G_D3D11_StateSetAlphaTestRef(-1);
    G_D3D11_StateSetAlphaTestFunc(D3D11_COMPARISON_GREATER);
    const int kind16 = D3D11BlendModeDescTable[16].shadingKind;
    const D3D11ShaderCodeRecord &code = D3D11ShaderCode;

    struct Case {
        const char *what;
        std::vector<int> lights;
        int lighting, fog, blendMode, vertex, pixel;
    };
    const int c6Four = code.sixLightCombination[3 * 1024 + 3 * 256 + 3 * 64 + 3 * 16];
    const int c3Point = code.threeLightCombination[1 * 16];
    const int kPoint = code.threeLightKindCombination[1 * 9];
    const Case cases[] = {
        {"lit, no lights", {}, 1, 0, 0, 2366, 2542},
        {"lit, blend 3", {}, 1, 0, 3, 2366, 2542 + 2 * kind16},
        {"lit, fog", {}, 1, 1, 0, 2366 + 20 * 4, 2542 + 2 * 7 * 10},
        {"one point light", {1}, 1, 0, 0, 2366 + c3Point, 2542 + 2 * 7 * kPoint},
        {"four lights", {3, 3, 3, 3}, 1, 0, 0, 0, 8 + 2 * 7 * c6Four},
        {"four lights, fog", {3, 3, 3, 3}, 1, 1, 0, 4, 8 + 2 * 7 * (c6Four + 84)},
        {"unlit", {}, 0, 0, 0, 2362, 2528},
        {"unlit, blend 3", {}, 0, 0, 3, 2362, 2528 + 2 * kind16},
    };
    for (const Case &c : cases) {
        SetLights(c.lights);
        D3D11Lighting3D.lightingEnable = c.lighting;
        D3D11Lighting3D.fogEnable = c.fog;
        D3D11DrawMode.blendMode = c.blendMode;
        const D3D11Normal3DChoice choice = G_D3D11_ChooseNormal3DShaders();
        EXPECT_EQ(choice.vertex, c.vertex) << c.what;
        EXPECT_EQ(choice.pixel, c.pixel) << c.what;
    }
    // The alpha test by a stored function takes the other variant.
    SetLights({});
    D3D11Lighting3D.lightingEnable = 1;
    D3D11Lighting3D.fogEnable = 0;
    D3D11DrawMode.blendMode = 0;
    G_D3D11_StateSetAlphaTestRef(16);
    G_D3D11_StateSetAlphaTestFunc(D3D11_COMPARISON_LESS);
    EXPECT_EQ(G_D3D11_ChooseNormal3DShaders().pixel, 2543);
    G_D3D11_StateSetAlphaTestRef(-1);
    G_D3D11_StateSetAlphaTestFunc(D3D11_COMPARISON_GREATER);
    // Drawing into a shadow map.
    GraphicsState.shadowMapDrawing = 1;
    const D3D11Normal3DChoice shadow = G_D3D11_ChooseNormal3DShaders();
    GraphicsState.shadowMapDrawing = 0;
    EXPECT_EQ(shadow.vertex, 2360);
    EXPECT_EQ(shadow.pixel, 2526);
}

TEST_F(D3D11BufferTest, TwoEqualSetUpsBindOnceAndARefusedShaderSkipsTheDraw)
{
    Lighting3DScope scope;
    SetLights({3});
    D3D11Lighting3D.lightingEnable = 1;
    G_D3D11_ReleaseShaderObjects();
    ASSERT_EQ(G_D3D11_CreateShaderObjects(), 0);
    {
        ObserverScope observe;
        EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
        EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
        EXPECT_EQ(Count("VSSetShader"), 1);
        EXPECT_EQ(Count("PSSetShader"), 1);
        EXPECT_EQ(Count("CreateVertexShader"), 1);
        EXPECT_EQ(Count("CreatePixelShader"), 1);
        const D3D11Normal3DChoice choice = G_D3D11_ChooseNormal3DShaders();
        EXPECT_EQ(static_cast<void *>(D3D11BoundState.vertexShader),
                  static_cast<void *>(D3D11ShaderObjects.normal3D[choice.vertex]));
        EXPECT_EQ(static_cast<void *>(D3D11BoundState.pixelShader),
                  static_cast<void *>(D3D11ShaderObjects.normal3D[choice.pixel]));
    }
    struct Case {
        const char *method;
        const wchar_t *text;
    };
    for (const Case &c : {Case{"CreateVertexShader", L"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n"},
                          Case{"CreatePixelShader", L"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n"}}) {
        SetLights({2, 1});
        QnTest::LogCapture log;
        ObserverScope observe;
        Refuse = {c.method, 0, 0};
        EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 0);
        EXPECT_EQ(G_D3D11_SetupNormal3DDraw(), -1);
        EXPECT_TRUE(Logged(log.entries(), c.text));
        EXPECT_EQ(Count("VSSetShader") + Count("PSSetShader"), 0);
    }
}

TEST_F(D3D11BufferTest, EveryEntryOfThe3DPackIsPresentAndMadeByTheDevice)
{
    ASSERT_EQ(G_D3D11_SetupNormal3DShaderCode(), 1);
    int made = 0;
    for (int entry = 0; entry < D3D11_NORMAL_3D_SHADER_COUNT; ++entry) {
        const D3D11ShaderCodeEntry &code = D3D11ShaderCode.normal3D[entry];
        ASSERT_GT(code.size, 0) << entry;
        if (G_D3D11_IsNormal3DVertexEntry(entry)) {
            ID3D11VertexShader *shader = nullptr;
            EXPECT_EQ(G_D3D11_ApiCreateVertexShader(code.code, static_cast<SIZE_T>(code.size), nullptr, &shader), S_OK)
                << entry;
            if (shader != nullptr) G_D3D11_ApiReleaseVertexShader(shader), ++made;
        } else {
            ID3D11PixelShader *shader = nullptr;
            EXPECT_EQ(G_D3D11_ApiCreatePixelShader(code.code, static_cast<SIZE_T>(code.size), nullptr, &shader), S_OK)
                << entry;
            if (shader != nullptr) G_D3D11_ApiReleasePixelShader(shader), ++made;
        }
    }
    EXPECT_EQ(made, D3D11_NORMAL_3D_SHADER_COUNT);
}

// A quad facing a directional light, drawn from a vertex buffer through the
// set-up's shaders, reads the material's diffuse colour times the light's,
// per vertex and per pixel; with the light turned away only the ambient
// product is left.
TEST_F(D3D11BufferTest, ALitQuadDrawnThroughTheSetUpReadsTheLitColour)
{
    Lighting3DScope scope;
    const std::vector<VTX3D_LIT> quad = LitQuad();
    const int buffer = CreateVertexBufferHandle(6, 0);
    ASSERT_NE(buffer, -1);
    ASSERT_EQ(WriteVertexBufferData(0, quad.data(), 3, buffer), 0);
    ASSERT_EQ(WriteVertexBufferData(3, quad.data() + 3, 3, buffer), 0);
    auto *vertices = static_cast<ID3D11Buffer *>(LookupVertexBuffer(buffer)->deviceObject);

    MAT44F identity = {};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    G_D3D11_ApplyWorldMatrix(&identity);
    G_D3D11_ApplyViewMatrix(&identity);
    G_D3D11_ApplyProjectionMatrix(&identity);
    MATERIALPARAM material = {};
    material.diffuse = {0.5f, 0.25f, 0.75f, 1.0f};
    material.ambient = {1, 1, 1, 1};
    material.power = 20.0f;
    G_D3D11_StateSetMaterial(&material);
    G_D3D11_StateSetDiffuseFromVertex(0);
    G_D3D11_StateSetSpecularFromVertex(0);
    G_D3D11_StateSetSpecular(0);
    const COLOR4F ambient = {0.125f, 0.125f, 0.125f, 0};
    G_D3D11_SetGlobalAmbient(&ambient);
    G_D3D11_SetIgnoreGraphColor(1);
    G_D3D11_SetSolidDrawFlag(1);
    D3D11Lighting3D.lightingEnable = 1;
    D3D11Lighting3D.fogEnable = 0;
    D3D11DrawMode.blendMode = 0;
    GraphicsState.targetKeepsAlpha = 0;
    G_D3D11_StateSetAlphaTestRef(-1);
    G_D3D11_StateSetAlphaTestFunc(D3D11_COMPARISON_GREATER);

    struct Case {
        const char *what;
        float directionZ;
        int level10;
        int red, green, blue;
    };
    // 0.125 + (0.5, 0.25, 0.75) lit; 0.125 alone unlit.
    for (const Case &c : {Case{"per vertex, facing", 1.0f, 0, 160, 96, 223}, Case{"per pixel, facing", 1.0f, 1, 160, 96, 223},
                          Case{"per vertex, away", -1.0f, 0, 32, 32, 32}}) {
        LIGHTPARAM light = Light(3);
        light.direction = {0, 0, c.directionZ};
        G_D3D11_SetLightParam(0, &light);
        G_D3D11_EnableLight(0, 1);
        for (int slot = 1; slot < 6; ++slot) G_D3D11_EnableLight(slot, 0);
        // The light was sent through the front end's view; the test's is the identity.
        G_D3D11_ApplyViewMatrix(&identity);
        GraphicsState.lightTable.enabledLightCount = 1;
        const int level10 = D3D11DeviceState.level10Option;
        D3D11DeviceState.level10Option = c.level10;

        Target target(8, 8);
        ASSERT_EQ(G_D3D11_StateSetRenderTarget(target.texture, target.rtv, 0), 0);
        G_D3D11_StateSetDepthView(nullptr, nullptr);
        G_D3D11_StateSetViewportRect(0, 0, 8, 8);
        G_D3D11_StateSetDepthEnable(0);
        G_D3D11_StateSetCullMode(0);
        G_D3D11_StateSetBlendMode(0);
        G_D3D11_StateSetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        G_D3D11_StateSetInputLayout(D3D11ShaderObjects.standardLayouts[D3D11_VTX3D_LIT]);
        G_D3D11_StateSetVertexBuffer(vertices, sizeof(VTX3D_LIT));
        ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << c.what;
        EXPECT_EQ(G_D3D11_ChooseNormal3DShaders().pixel < 2360, c.level10 == 1) << c.what;
        ASSERT_EQ(G_D3D11_ApplyPendingStates(), 0);
        G_D3D11_ApiDraw(6, 0);
        D3D11DeviceState.level10Option = level10;

        const uint32_t pixel = ReadPixel(target.texture, 4, 4);
        EXPECT_NEAR(static_cast<int>(Red(pixel)), c.red, 2) << c.what;
        EXPECT_NEAR(static_cast<int>(Green(pixel)), c.green, 2) << c.what;
        EXPECT_NEAR(static_cast<int>(Blue(pixel)), c.blue, 2) << c.what;
    }
    G_D3D11_SetIgnoreGraphColor(0);
    G_D3D11_SetSolidDrawFlag(0);
    const COLOR4F none = {};
    G_D3D11_SetGlobalAmbient(&none);
    EXPECT_EQ(DeleteVertexBufferHandle(buffer), 0);
}

// ---- Across a reset -------------------------------------------------------------------------------------

TEST_F(D3D11BufferTest, AfterAResetBuffersShadersAndShadowMapsAreMadeAgain)
{
    const std::vector<VTX3D_LIT> quad = LitQuad();
    const int vertexBuffer = CreateVertexBufferHandle(6, 0);
    const int indexBuffer = CreateIndexBufferHandle(3, 0);
    const int map = CreateShadowMapHandle(32, 32);
    int shader = -1, constants = -1;
    MakeConstantColourShader(shader, constants);
    ASSERT_NE(vertexBuffer, -1);
    ASSERT_NE(indexBuffer, -1);
    ASSERT_NE(map, -1);
    ASSERT_EQ(WriteVertexBufferData(0, quad.data(), 6, vertexBuffer), 0);
    const uint16_t indices[3] = {2, 1, 0};
    ASSERT_EQ(WriteIndexBufferData(0, indices, 3, indexBuffer), 0);

    ASSERT_EQ(G_D3D11_ResetScreen(1, GraphicsState.graphWidth, GraphicsState.graphHeight, GraphicsState.colorBits,
                                  GraphicsState.refreshRate),
              0);

    auto *vertices = static_cast<ID3D11Buffer *>(LookupVertexBuffer(vertexBuffer)->deviceObject);
    auto *indexObject = static_cast<ID3D11Buffer *>(LookupIndexBuffer(indexBuffer)->deviceObject);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indexObject, nullptr);
    const std::vector<uint8_t> heldVertices = ReadBuffer(vertices), heldIndices = ReadBuffer(indexObject);
    ASSERT_EQ(heldVertices.size(), sizeof(VTX3D_LIT) * 6);
    EXPECT_EQ(std::memcmp(heldVertices.data(), quad.data(), heldVertices.size()), 0);
    ASSERT_EQ(heldIndices.size(), sizeof indices);
    EXPECT_EQ(std::memcmp(heldIndices.data(), indices, sizeof indices), 0);
    const D3D11ShadowMapObjects &o = *D3D11MapObjects(LookupShadowMap(map, 0));
    EXPECT_NE(o.texture, nullptr);
    EXPECT_NE(o.shaderResourceView, nullptr);
    EXPECT_NE(o.renderTargetView, nullptr);
    EXPECT_NE(o.depthStencilView, nullptr);
    ASSERT_NE(LookupShader(shader, 0)->backEnd->deviceShader, nullptr);

    // The program's shader draws again, reading its constant buffer, which
    // the reset made again on the new device with what it held; bindings
    // are the program's to make again, as every other device state's.
    ASSERT_EQ(BindShaderConstantBuffer(constants, 1, 4), 0);
    const uint32_t pixel = DrawUserPixelShader(shader);
    EXPECT_NEAR(static_cast<int>(Red(pixel)), 128, 1);
    EXPECT_NEAR(static_cast<int>(Green(pixel)), 64, 1);
    EXPECT_EQ(Blue(pixel), 255u);
    // The lit buffer draws from its new device buffer.
    {
        Lighting3DScope scope;
        EXPECT_EQ(G_D3D11_DrawIndexedVertexBuffer3D(LookupVertexBuffer(vertexBuffer), LookupIndexBuffer(indexBuffer),
                                                    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0, 0, 6, 0, 3, nullptr, 0),
                  0);
        EXPECT_EQ(D3D11BoundState.vertexBuffer, vertices);
        EXPECT_EQ(D3D11BoundState.indexBuffer, indexObject);
    }

    EXPECT_EQ(DeleteShaderConstantBufferHandle(constants), 0);
    EXPECT_EQ(DeleteShaderHandle(shader), 0);
    EXPECT_EQ(DeleteShadowMapHandle(map), 0);
    EXPECT_EQ(DeleteIndexBufferHandle(indexBuffer), 0);
    EXPECT_EQ(DeleteVertexBufferHandle(vertexBuffer), 0);
}

// ---- A cube's shadow ----------------------------------------------------------------------------------

namespace {

using namespace QnTest::ShadowScene;

// The cube drawn into a new shadow map from the scene's light; the map.
int DrawShadowMapOfCube()
{
    const int map = CreateShadowMapHandle(512, 512);
    EXPECT_GE(map, 0);
    EXPECT_EQ(SetShadowMapLightVector(map, SceneLight()), 0);
    EXPECT_EQ(SetShadowMapArea(map, MAP_LOW, MAP_HIGH), 0);
    EXPECT_EQ(StartShadowMapDraw(map), 0);
    EXPECT_EQ(DrawBoxMesh(CUBE_LOW, CUBE_HIGH, 0xFFFFFF, 0, 1), 0);
    EXPECT_EQ(FinishShadowMapDraw(), 0);
    return map;
}

} // namespace

// The cube's shadow on the plane where the test's own rays put it, lit at
// the vertices and at every pixel (the level-10 option). Pixels near an
// edge of the cube, the plane or the shadow are left out; of the rest, the
// plane in shadow must be darker than the same plane drawn by the same
// shaders with the light kept out of the map's shadow, and the plane out of
// it not.
TEST_F(D3D11BufferTest, ACubesShadowFallsOnThePlaneWhereItsRaysSay)
{
    SelectDrawTarget(SCREEN_BACK);
    ToggleLighting(1);
    ASSERT_EQ(MakeDefaultLightDirectional(SceneLight()), 0);
    SetDefaultLightEnabled(1);
    SetGlobalAmbientLight(COLOR4F{0.25f, 0.25f, 0.25f, 0});
    SetMaterial(MATERIALPARAM{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f});
    UseVertexDiffuseColor(1);
    EnableZBufferFor3D(1);
    EnableZWriteFor3D(1);
    const auto drawScene = [] {
        ClearScreen();
        ClearZBufferRect(nullptr);
        EXPECT_EQ(DrawBoxMesh(PLANE_LOW, PLANE_HIGH, PLANE_COLOUR, 0, 1), 0);
        EXPECT_EQ(DrawBoxMesh(CUBE_LOW, CUBE_HIGH, CUBE_COLOUR, 0, 1), 0);
        return Screen();
    };
    for (const int level10 : {0, 1}) {
        SCOPED_TRACE(level10 ? "lit at every pixel" : "lit at the vertices");
        D3D11DeviceState.level10Option = level10;
        const int map = DrawShadowMapOfCube();
        ASSERT_GE(map, 0);
        ASSERT_EQ(SetCameraClipRange(NEAR_Z, FAR_Z), 0);
        ASSERT_EQ(SetCameraLookAtUpY(EYE, TARGET), 0);
        const std::vector<Seen> kinds = SureKinds(320, 240);

        ASSERT_EQ(BindShadowMapSlot(0, map), 0);
        ASSERT_EQ(SetDefaultLightShadowMapUse(0, 0), 0);
        const std::vector<uint32_t> unshadowed = drawScene();
        ASSERT_EQ(SetDefaultLightShadowMapUse(0, 1), 0);
        const std::vector<uint32_t> shadowed = drawScene();
        ASSERT_EQ(BindShadowMapSlot(0, -1), 0);
        ExpectShadowWhereTheRaysSay(kinds, shadowed, unshadowed);
        DeleteShadowMapHandle(map);
    }
    D3D11DeviceState.level10Option = 0;
    EnableZBufferFor3D(0);
    EnableZWriteFor3D(0);
    ToggleLighting(0);
}

// ---- A lit sphere on both hardware renderers ---------------------------------------------------------------

namespace {

// One picture of the lit sphere: its lights, specular and fog.
struct LitScene {
    const char *name;
    int lightType;    // 1 point, 2 spot, 3 directional
    int lightCount;
    int specular;
    int fogMode;      // 0 none, 1 exp, 3 linear
};
const LitScene LitScenes[] = {
    {"1 directional", 3, 1, 1, 0}, {"3 directional", 3, 3, 1, 0}, {"6 directional", 3, 6, 1, 0},
    {"1 point", 1, 1, 1, 0},       {"3 point", 1, 3, 1, 0},       {"6 point", 1, 6, 1, 0},
    {"1 spot", 2, 1, 1, 0},        {"3 spot", 2, 3, 1, 0},        {"6 spot", 2, 6, 1, 0},
    {"no specular", 3, 1, 0, 0},   {"linear fog", 3, 1, 1, 3},    {"exp fog", 3, 1, 1, 1},
};

constexpr int SceneW = 320, SceneH = 240;
using Picture = std::vector<uint32_t>;   // 0xRRGGBB, row by row

// Lights around the camera's side of the sphere, each of its own colour.
void MakeLights(const LitScene &s)
{
    const VEC3F positions[6] = {{-3, 2, -3}, {3, 2, -3}, {0, -3, -3}, {-3, -2, -2}, {3, -2, -2}, {0, 3, -2}};
    const COLOR4F colours[6] = {{0.5f, 0.3f, 0.2f, 0}, {0.2f, 0.5f, 0.3f, 0}, {0.3f, 0.2f, 0.5f, 0},
                                {0.3f, 0.3f, 0.1f, 0}, {0.1f, 0.3f, 0.3f, 0}, {0.3f, 0.1f, 0.3f, 0}};
    for (int i = 0; i < s.lightCount; ++i) {
        const VEC3F p = positions[i];
        const VEC3F towards = {-p.x, -p.y, -p.z};
        int light = -1;
        if (s.lightType == 3) light = CreateDirectionalLight(towards);
        else if (s.lightType == 1) light = CreatePointLight(p, 20.0f, 0.5f, 0.1f, 0.0f);
        else light = CreateSpotLight(p, towards, 0.6f, 0.3f, 20.0f, 0.5f, 0.1f, 0.0f);
        ASSERT_NE(light, -1) << s.name;
        SetLightDiffuse(light, colours[i]);
        SetLightSpecular(light, COLOR4F{0.5f, 0.5f, 0.5f, 0});
        SetLightAmbient(light, COLOR4F{0.05f, 0.05f, 0.05f, 0});
        for (int slot = 0; slot < 3; ++slot) SetLightShadowMapUse(light, slot, 0);   // no shadow falls on it
    }
}

Picture ReadScreenPicture()
{
    Picture picture;
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(SceneW, SceneH, &image) != 0) return picture;
    if (CopyScreenRectToBaseImage(0, 0, SceneW, SceneH, &image) == 0)
        for (int y = 0; y < SceneH; ++y) {
            const auto *row = static_cast<const uint8_t *>(image.pixels) + static_cast<size_t>(y) * image.pitch;
            for (int x = 0; x < SceneW; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                picture.push_back(pixel & 0xFFFFFF);
            }
        }
    FreeBaseImagePixels(&image);
    return picture;
}

// centreShift moves the projection centre: Direct3D 9 puts pixel centres
// on whole coordinates, Direct3D 11 half a pixel further, so the Direct3D 9
// pictures are drawn half a pixel up and left to cover the same pixels.
Picture DrawLitScene(const LitScene &s, float centreShift)
{
    FillRectangle(0, 0, SceneW, SceneH, PackScreenColor(0, 0, 0));
    EnableZBufferFor3D(1);
    EnableZWriteFor3D(1);
    ClearZBufferRect(nullptr);
    SetCameraLookAtUpY(VEC3F{0, 0, -5}, VEC3F{0, 0, 0});
    SetCameraClipRange(1.0f, 100.0f);
    SetProjectionCenter(SceneW / 2 + centreShift, SceneH / 2 + centreShift);
    ToggleLighting(1);
    DeleteAllLights();
    SetDefaultLightEnabled(0);
    SetGlobalAmbientLight(COLOR4F{0.1f, 0.1f, 0.1f, 0});
    MATERIALPARAM material = {};
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    // Specular off is the switch and a material without specular colour:
    // Direct3D 9's standard shaders choose by the colour alone.
    material.specular = s.specular ? COLOR4F{1, 1, 1, 1} : COLOR4F{0, 0, 0, 0};
    material.power = 10.0f;
    SetMaterial(material);
    UseVertexDiffuseColor(0);
    UseVertexSpecularColor(0);
    MakeLights(s);
    UseSpecular(s.specular);
    ToggleFog(s.fogMode != 0);
    if (s.fogMode != 0) {
        SetFogMode(s.fogMode);
        SetFogColor(64, 96, 128);
        SetFogRange(3.5f, 6.0f);
        SetFogDensity(0.2f);
    }
    // Direct3D 9 draws through its standard shaders only while a shadow map
    // is in use (else through the fixed pipeline): one that falls on no
    // light is put in use, so that both devices draw through their standard
    // shaders, at the vertices up to three lights and at every pixel beyond.
    const int shadowMap = CreateShadowMapHandle(64, 64);
    EXPECT_EQ(BindShadowMapSlot(0, shadowMap), 0) << s.name;
    DrawSphereMesh(VEC3F{0, 0, 0}, 1.6f, 24, 0xFFFFFFFF, 0xFFFFFFFF, 1);
    Picture picture = ReadScreenPicture();
    BindShadowMapSlot(0, -1);
    DeleteShadowMapHandle(shadowMap);
    EnableZBufferFor3D(0);
    EnableZWriteFor3D(0);
    ToggleFog(0);
    DeleteAllLights();
    SetDefaultLightEnabled(1);
    ToggleLighting(0);
    return picture;
}

// How far two 0xRRGGBB pixels lie apart in their most distant channel.
int ChannelsApart(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

// Pictures[renderer][scene]; empty when the renderer did not start.
std::map<std::string, std::map<std::string, Picture>> LitPictures;

void DrawLitScenesOn(const char *name, int api, int d3d11, int kindA, int kindB)
{
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    ASSERT_EQ(SelectGraphicsApi(api), 0) << name;
    ASSERT_EQ(RequestScreenMode(SceneW, SceneH, 32, 60), 0) << name;
    QnTest::LogCapture log;
    ASSERT_EQ(InitLibraryLocked(), 0) << name;
    const int kind = G_Hw_GetApiKind();
    if (kind == kindA || kind == kindB) {
        SelectDrawTarget(SCREEN_BACK);
        for (const LitScene &s : LitScenes) LitPictures[name][s.name] = DrawLitScene(s, d3d11 ? 0.0f : -0.5f);
    } else {
        ADD_FAILURE() << name << " did not start: api kind " << kind;
    }
    EndLibraryLocked();
    ClearQuitRequested();
    if (d3d11) {
        std::wstring total;
        for (const std::wstring &entry : log.entries())
            if (entry.find(L"Direct3D11 のオブジェクト合計数") != std::wstring::npos) total = entry;
        EXPECT_NE(total.find(L"Direct3D11 のオブジェクト合計数 : 0\n"), std::wstring::npos) << "objects left alive";
    }
}

class D3D11LitSphereTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DrawLitScenesOn("Direct3D 9", 2, 0, GRAPHICS_API_KIND_D3D9, GRAPHICS_API_KIND_D3D9EX);
        DrawLitScenesOn("Direct3D 11", 3, 1, GRAPHICS_API_KIND_D3D11, GRAPHICS_API_KIND_D3D11);
        SelectGraphicsApi(0);
    }
};

} // namespace

// The sphere of the front end's 3D shapes lit by one, three and six lights
// of each type, without specular and in linear and exponential fog, reads
// the same on Direct3D 11 as on Direct3D 9's standard shaders, within 2 per
// channel. With one and three lights both light at the vertices, with six
// at every pixel; the fog is really there.
TEST_F(D3D11LitSphereTest, ALitSphereReadsAsOnDirect3D9)
{
    for (const LitScene &s : LitScenes) {
        const Picture &a = LitPictures["Direct3D 9"][s.name], &b = LitPictures["Direct3D 11"][s.name];
        ASSERT_EQ(a.size(), static_cast<size_t>(SceneW * SceneH)) << s.name;
        ASSERT_EQ(b.size(), a.size()) << s.name;
        int lit = 0, outside = 0, worst = 0, worstAt = -1;
        for (size_t i = 0; i < a.size(); ++i) {
            lit += a[i] != 0;
            const int most = ChannelsApart(a[i], b[i]);
            if (most > 2) ++outside;
            if (most > worst) worst = most, worstAt = static_cast<int>(i);
        }
        EXPECT_GT(lit, 5000) << s.name << ": the sphere is there";
        if (s.fogMode != 0) {
            const Picture &clear = LitPictures["Direct3D 11"]["1 directional"];
            int fogged = 0;
            for (size_t i = 0; i < b.size() && i < clear.size(); ++i) fogged += ChannelsApart(b[i], clear[i]) > 8;
            EXPECT_GT(fogged, 3000) << s.name << ": the fog shows";
        }
        EXPECT_EQ(outside, 0) << s.name << ": worst " << worst << " at " << worstAt % SceneW << "," << worstAt / SceneW
                              << std::hex << " " << (worstAt >= 0 ? a[worstAt] : 0) << " against "
                              << (worstAt >= 0 ? b[worstAt] : 0);
    }
}
