// The program's shaders, vertex and index buffers and shadow maps on the
// Direct3D 9 back end, on Wine's device: shaders made from byte code built
// here (and from the system compiler's, where it has one), their constants
// found by name, broken and cut-short code fed to the constant-table reader,
// a user pixel shader's colour read back from the screen; device buffers
// made, filled and read back through a lock, or not made at all where the
// device would not use them; the constant-buffer entries this back end
// refuses; the shadow map's objects and formats and the shadow constants the
// device receives.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn.h"
#include "Quarn/QnMemory.h"

#include <gtest/gtest.h>

#include <d3dcommon.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

IDirect3DDevice9 *Device() { return D3D9DeviceState.device; }

// ---- Byte code made by hand ------------------------------------------------------------------

constexpr float G_COLOR_DEFAULT[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};

// ps_2_0 writing constant register 3 to the colour output. With a table, its
// comment names "g_color" at c3, two registers, with a default; the table's
// parts lie at offsets counted from its start (12 bytes into the code):
// header 0, record 28, type 48, name 64, default 72, creator 104, target 112.
std::vector<uint32_t> PixelShaderCode(bool withTable)
{
    std::vector<uint32_t> code = {0xFFFF0200};
    if (withTable) {
        std::vector<uint32_t> table(30, 0);
        table[0] = 28;            // header size
        table[1] = 104;           // creator
        table[2] = 0xFFFF0200;    // version
        table[3] = 1;             // constants
        table[4] = 28;            // constant records
        table[6] = 112;           // target
        table[7] = 64;            // name
        table[8] = 2 | 3u << 16;  // float4 set, register 3
        table[9] = 2;             // two registers
        table[10] = 48;           // type
        table[11] = 72;           // default
        std::memcpy(&table[16], "g_color", 8);
        std::memcpy(&table[18], G_COLOR_DEFAULT, sizeof G_COLOR_DEFAULT);
        std::memcpy(&table[26], "quarn", 6);
        std::memcpy(&table[28], "ps_2_0", 7);
        code.push_back(0xFFFE | uint32_t(1 + table.size()) << 16);
        code.push_back(0x42415443);   // "CTAB"
        code.insert(code.end(), table.begin(), table.end());
    }
    for (uint32_t token : {0x02000001u, 0x800F0800u, 0xA0E40003u, 0x0000FFFFu}) code.push_back(token);
    return code;
}

int CodeSize(const std::vector<uint32_t> &code) { return int(code.size() * 4); }

// The system compiler's ps_2_0 code of an HLSL text, empty where it has none.
std::vector<uint32_t> CompiledPixelShader(const char *source)
{
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    if (compiler == nullptr) return {};
    using Blob = ID3DBlob;
    using CompileFn = HRESULT(WINAPI *)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO *, ID3DInclude *, LPCSTR,
                                        LPCSTR, UINT, UINT, ID3DBlob **, ID3DBlob **);
    const auto compile = reinterpret_cast<CompileFn>(reinterpret_cast<void *>(GetProcAddress(compiler, "D3DCompile")));
    std::vector<uint32_t> code;
    Blob *blob = nullptr, *errors = nullptr;
    if (compile != nullptr &&
        SUCCEEDED(compile(source, std::strlen(source), "t", nullptr, nullptr, "main", "ps_2_0", 0, 0, &blob, &errors))) {
        code.resize(blob->GetBufferSize() / 4);
        std::memcpy(code.data(), blob->GetBufferPointer(), code.size() * 4);
    }
    if (blob != nullptr) blob->Release();
    if (errors != nullptr) errors->Release();
    FreeLibrary(compiler);
    return code;
}

SHADERDATA *Shader(int handle) { return LookupShader(handle, 0); }

int Logged(const QnTest::LogCapture &log, const std::wstring &line)
{
    int n = 0;
    for (const std::wstring &entry : log.entries()) n += entry == line;
    return n;
}

// Buffer records as the front end fills them, without a handle.
VERTEXBUFFERDATA VertexRecord(int type, int count)
{
    VERTEXBUFFERDATA record = {};
    record.type = type;
    record.stride = 48;
    record.count = count;
    return record;
}
INDEXBUFFERDATA IndexRecord(int type, int size, int count)
{
    INDEXBUFFERDATA record = {};
    record.type = type;
    record.size = size;
    record.count = count;
    return record;
}

class D3D9UserShaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(QnTest::StartD3D9TestSuite()); }
    static void TearDownTestSuite() { QnTest::EndD3D9TestSuite(); }
    void SetUp() override
    {
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        ASSERT_NE(Device(), nullptr);
        saved_ = GraphicsState;
        savedDevice_ = d;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        ASSERT_NE(savedBackEnd_, -1);
        GraphicsState.shaderPipeline = 1;
        GraphicsState.zEnable2D = 0;
        D3D9StateCache = {};
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
        G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
        ASSERT_EQ(G_D3D9_SetDefaultStates(), 0);
    }
    void TearDown() override
    {
        DeleteAllShaderHandles();
        G_D3D9_EndSceneIfNeeded();
        Device()->SetPixelShader(nullptr);
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        d.mixedVertexProcessing = savedDevice_.mixedVertexProcessing;
        d.vertexShader20 = savedDevice_.vertexShader20;
        d.textureFormats = savedDevice_.textureFormats;
        GraphicsPlatformState.backEnd = savedBackEnd_;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState = saved_;
        D3D9StateCache = {};
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
    }

    GraphicsStateRecord saved_ = {};
    D3D9DeviceStateRecord savedDevice_ = {};
    int savedBackEnd_ = 0;
};

// ---- Shaders and their constant tables -----------------------------------------------------------

TEST_F(D3D9UserShaderTest, ConstantsAreFoundByNameInTheCopiedCode)
{
    std::vector<uint32_t> code = PixelShaderCode(true);
    const int shader = CreatePixelShaderFromMemory(code.data(), CodeSize(code));
    ASSERT_NE(shader, -1);
    SHADERDATA *record = Shader(shader);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->backEnd->deviceShader, nullptr);
    EXPECT_EQ(record->kind, 0);
    ASSERT_NE(record->byteCode, static_cast<void *>(code.data()));
    EXPECT_EQ(std::memcmp(record->byteCode, code.data(), code.size() * 4), 0);
    EXPECT_EQ(record->backEnd->constantCount, 1);

    EXPECT_EQ(GetShaderConstIndexW(L"g_color", shader), 3);
    EXPECT_EQ(GetShaderConstIndex("g_color", shader), 3);
    EXPECT_EQ(GetShaderConstCountW(L"g_color", shader), 2);
    const float *defaults = GetShaderConstDefaultW(L"g_color", shader);
    ASSERT_NE(defaults, nullptr);
    // The default is read from the shader's own copy, which outlives the caller's.
    std::memset(code.data(), 0, code.size() * 4);
    const unsigned char *copy = static_cast<const unsigned char *>(record->byteCode);
    EXPECT_GE(reinterpret_cast<const unsigned char *>(defaults), copy);
    EXPECT_LE(reinterpret_cast<const unsigned char *>(defaults + 8), copy + record->byteCodeSize);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(defaults[i], G_COLOR_DEFAULT[i]);

    for (const wchar_t *name : {L"g_colour", L"g_colo", L"G_COLOR", L""}) {
        EXPECT_EQ(GetShaderConstIndexW(name, shader), -1) << name;
        EXPECT_EQ(GetShaderConstCountW(name, shader), -1) << name;
        EXPECT_EQ(GetShaderConstDefaultW(name, shader), nullptr) << name;
    }
}

TEST_F(D3D9UserShaderTest, CodeWithoutACommentMakesAShaderWithoutConstants)
{
    const std::vector<uint32_t> code = PixelShaderCode(false);
    const int shader = CreatePixelShaderFromMemory(code.data(), CodeSize(code));
    ASSERT_NE(shader, -1);
    EXPECT_NE(Shader(shader)->backEnd->deviceShader, nullptr);
    EXPECT_EQ(Shader(shader)->backEnd->constantCount, 0);
    EXPECT_EQ(GetShaderConstIndexW(L"g_color", shader), -1);
    EXPECT_EQ(GetShaderConstCountW(L"g_color", shader), -1);
    EXPECT_EQ(GetShaderConstDefaultW(L"g_color", shader), nullptr);
}

TEST_F(D3D9UserShaderTest, TheCompilersTableReadsAsTheHandBuiltOne)
{
    const std::vector<uint32_t> code =
        CompiledPixelShader("float4 g_color[2];\nfloat4 main() : COLOR { return g_color[0] * g_color[1]; }\n");
    if (code.empty()) GTEST_SKIP() << "no ps_2_0 compiler";
    ASSERT_EQ(code[1] & 0xFFFF, 0xFFFEu);
    // The table's header and records sit where the hand-built code has them.
    EXPECT_EQ(code[2], 0x42415443u);
    EXPECT_EQ(code[3], 28u);
    EXPECT_EQ(code[7], 28u);
    const int shader = CreatePixelShaderFromMemory(code.data(), CodeSize(code));
    ASSERT_NE(shader, -1);
    // The compiler chooses the registers: the index found is the one the
    // body reads (a float-constant source token, all four components).
    const int index = GetShaderConstIndexW(L"g_color", shader);
    ASSERT_GE(index, 0);
    EXPECT_EQ(GetShaderConstCountW(L"g_color", shader), 2);
    const size_t body = 2 + (code[1] >> 16);
    for (const uint32_t reads : {0xA0E40000u | uint32_t(index), 0xA0E40000u | uint32_t(index + 1)})
        EXPECT_NE(std::find(code.begin() + body, code.end(), reads), code.end()) << std::hex << reads;
    EXPECT_EQ(GetShaderConstIndexW(L"g_colour", shader), -1);
}

// The reader trusts no offset of the table: code cut short and code with
// bits flipped either makes no shader or one whose constants, where any is
// found, lie inside the copy.
TEST_F(D3D9UserShaderTest, BrokenTablesAreReadInsideTheCopyOrNotAtAll)
{
    const std::vector<uint32_t> good = PixelShaderCode(true);
    const int size = CodeSize(good);
    auto check = [&](const std::vector<uint32_t> &code, int codeSize, const std::string &what) {
        const int shader = CreatePixelShaderFromMemory(code.data(), codeSize);
        if (shader == -1) return;
        const SHADERDATA *record = Shader(shader);
        ASSERT_NE(record, nullptr) << what;
        const char *begin = static_cast<const char *>(record->byteCode);
        const char *end = begin + record->byteCodeSize;
        const D3D9ShaderConstantRecord *constant = G_D3D9_FindShaderConstant(record, L"g_color");
        if (constant != nullptr) {
            const char *name = begin + 12 + constant->nameOffset;
            EXPECT_TRUE(name >= begin && name + 8 <= end) << what;
        }
        const int count = GetShaderConstCountW(L"g_color", shader);
        const float *defaults = GetShaderConstDefaultW(L"g_color", shader);
        if (defaults != nullptr) {
            EXPECT_GE(reinterpret_cast<const char *>(defaults), begin) << what;
            EXPECT_LE(reinterpret_cast<const char *>(defaults + 4 * count), end) << what;
        }
        EXPECT_TRUE(record->backEnd->constantCount == 0 ||
                    40 + 20 * int64_t{record->backEnd->constantCount} <= record->byteCodeSize)
            << what;
        DeleteShaderHandle(shader);
    };
    // Cut short: the device reads the code up to its end token whatever the
    // size says, so the whole code stays behind the size given; the copy and
    // its table reader see only the size. The table holds together only
    // when its comment (132 bytes) is inside.
    for (int cut = 1; cut < size; ++cut) {
        check(good, cut, "cut at " + std::to_string(cut));
        const int shader = CreatePixelShaderFromMemory(good.data(), cut);
        ASSERT_NE(shader, -1);
        EXPECT_EQ(GetShaderConstIndexW(L"g_color", shader), cut < 132 ? -1 : 3) << cut;
        DeleteShaderHandle(shader);
    }
    // Bits flipped in the version token, the comment and the table. A flipped
    // comment length sends the device past the code: end tokens follow it.
    std::vector<uint32_t> padded = good;
    padded.resize(good.size() + 0x8000, 0x0000FFFF);
    std::mt19937 random(164);
    const int flips = std::getenv("QN_TEST_LONG") != nullptr ? 20000 : 600;
    const int tableWords = int(good.size()) - 4;
    for (int i = 0; i < flips; ++i) {
        std::vector<uint32_t> &code = padded;
        std::copy(good.begin(), good.end(), code.begin());
        const int word = int(random() % uint32_t(tableWords));
        const int bits = 1 + int(random() % 3u);
        for (int b = 0; b < bits; ++b) code[word] ^= 1u << (random() % 32u);
        if (word == 0) code[0] = (code[0] & 0xFFFF) | 0xFFFF0000;   // still a pixel shader
        check(code, size, "flip " + std::to_string(i));
    }
}

TEST_F(D3D9UserShaderTest, RefusedCodeLogsItsKindAndTheCallersBlockIsFreedEitherWay)
{
    QnTest::LogCapture log;
    const std::vector<uint32_t> pixel = PixelShaderCode(true);
    // Pixel code as a vertex shader, and code of no shader model at all.
    EXPECT_EQ(CreateVertexShaderFromMemory(pixel.data(), CodeSize(pixel)), -1);
    const uint32_t garbage[] = {0x12345678, 0x0000FFFF};
    EXPECT_EQ(CreatePixelShaderFromMemory(garbage, sizeof garbage), -1);
    EXPECT_EQ(Logged(log, L"頂点シェーダーの作成に失敗しました\n"), 1);
    EXPECT_EQ(Logged(log, L"ピクセルシェーダーの作成に失敗しました\n"), 1);

    // Blocks handed over to be freed: the leak report at the end sees both go.
    for (bool good : {true, false}) {
        void *block = QN_ALLOC(pixel.size() * 4);
        std::memcpy(block, good ? static_cast<const void *>(pixel.data()) : garbage,
                    good ? pixel.size() * 4 : sizeof garbage);
        const int shader = CreateShaderFromMemoryCore(0, block, good ? CodeSize(pixel) : int(sizeof garbage), 1, 0, 0);
        EXPECT_EQ(shader != -1, good);
    }
    // A handle that is not a shader's.
    EXPECT_EQ(G_D3D9_CreateUserShader(12345, 0, const_cast<uint32_t *>(pixel.data()), CodeSize(pixel), 0, 0), -1);
}

TEST_F(D3D9UserShaderTest, ReleaseLetsTheObjectGoAndKeepsTheCopy)
{
    const std::vector<uint32_t> code = PixelShaderCode(true);
    const int shader = CreatePixelShaderFromMemory(code.data(), CodeSize(code));
    ASSERT_NE(shader, -1);
    SHADERDATA *record = Shader(shader);
    QnTest::D3D9ObserverScope observer;
    EXPECT_EQ(G_D3D9_ReleaseUserShader(record), 0);
    EXPECT_EQ(QnTest::TakeD3D9Calls("Release").size(), 1u);
    EXPECT_EQ(record->backEnd->deviceShader, nullptr);
    EXPECT_EQ(G_D3D9_ReleaseUserShader(record), 0);
    EXPECT_TRUE(QnTest::TakeD3D9Calls("Release").empty());
    // Made again from its own copy, as after a device reset.
    ASSERT_EQ(G_D3D9_CreateUserShader(shader, 0, record->byteCode, record->byteCodeSize, 0, 0), 0);
    EXPECT_NE(record->backEnd->deviceShader, nullptr);
    EXPECT_EQ(GetShaderConstIndexW(L"g_color", shader), 3);
}

// The program's colour constant reaches the pixels through its own layer,
// drawn as a program draws: a 2D vertex list through the front end.
TEST_F(D3D9UserShaderTest, AUserPixelShaderDrawsTheColourThatWasSetForIt)
{
    const std::vector<uint32_t> code = PixelShaderCode(true);
    const int shader = CreatePixelShaderFromMemory(code.data(), CodeSize(code));
    ASSERT_NE(shader, -1);
    ASSERT_EQ(BindUserPixelShader(shader), 0);
    ASSERT_EQ(SetPixelShaderFloat4(GetShaderConstIndexW(L"g_color", shader), 0.5f, 0.25f, 1.0f, 1.0f), 0);

    IDirect3DSurface9 *backBuffer = nullptr;
    ASSERT_EQ(Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    const VTX2D_BLEND quad[4] = {{10, 10, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                 {30, 10, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1, 0},
                                 {10, 20, 0, 1, 0xFFFFFFFF, 0, 0, 1, 0, 1},
                                 {30, 20, 0, 1, 0xFFFFFFFF, 0, 1, 1, 1, 1}};
    EXPECT_EQ(DrawVertexListUserShader2D(quad, 4, PRIMITIVE_TRIANGLE_STRIP), 0);
    G_D3D9_EndSceneIfNeeded();
    const std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(backBuffer, 320, 240);
    backBuffer->Release();
    for (const auto &[x, y] : {std::pair{10, 10}, std::pair{29, 19}, std::pair{20, 15}})
        EXPECT_EQ(pixels[size_t(y) * 320 + x] & 0xFFFFFF, 0x8040FFu) << x << "," << y;
    EXPECT_EQ(pixels[size_t(15) * 320 + 30] & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels[size_t(9) * 320 + 20] & 0xFFFFFF, 0u);
    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
}

// ---- Vertex and index buffers ----------------------------------------------------------------------

TEST_F(D3D9UserShaderTest, DeviceBuffersAreMadeWhereTheDeviceTransformsAndFilledThroughALock)
{
    D3D9DeviceState.mixedVertexProcessing = 1;
    const int buffer = CreateVertexBufferHandle(4, 0);
    ASSERT_NE(buffer, -1);
    VERTEXBUFFERDATA *record = LookupVertexBuffer(buffer);
    auto *device = static_cast<IDirect3DVertexBuffer9 *>(record->deviceObject);
    ASSERT_NE(device, nullptr);
    D3DVERTEXBUFFER_DESC desc = {};
    device->GetDesc(&desc);
    EXPECT_EQ(desc.FVF, 0x2D2u);
    EXPECT_EQ(desc.Size, 4u * 48u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);

    std::vector<uint8_t> bytes(2 * 48);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
    {
        QnTest::D3D9ObserverScope observer;
        ASSERT_EQ(WriteVertexBufferData(1, bytes.data(), 2, buffer), 0);
        const auto locks = QnTest::TakeD3D9Calls("VertexBufferLock");
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_EQ(locks[0].arguments[1], 48u);   // offset
        EXPECT_EQ(locks[0].arguments[2], 96u);   // size
    }
    void *data = nullptr;
    ASSERT_EQ(device->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(data) + 48, bytes.data(), bytes.size()), 0);
    device->Unlock();
    // A range past the end is refused before the lock.
    EXPECT_EQ(G_D3D9_UpdateVertexBufferObject(record, 3, bytes.data(), 2), -1);

    EXPECT_EQ(G_D3D9_ReleaseVertexBufferObject(record), 0);
    EXPECT_EQ(record->deviceObject, nullptr);
    DeleteVertexBufferHandle(buffer);
}

TEST_F(D3D9UserShaderTest, IndexBuffersTakeTheirFormatFromTheType)
{
    D3D9DeviceState.vertexShader20 = 1;
    struct Case {
        int type, size;
        D3DFORMAT format;
    };
    for (const Case &c : {Case{0, 2, D3DFMT_INDEX16}, Case{1, 4, D3DFMT_INDEX32}, Case{7, 2, D3DFMT_INDEX16}}) {
        INDEXBUFFERDATA record = IndexRecord(c.type, c.size, 6);
        record.objectSlot = &record.deviceObject;
        ASSERT_EQ(G_D3D9_CreateIndexBufferObject(&record), 0);
        auto *device = static_cast<IDirect3DIndexBuffer9 *>(record.deviceObject);
        ASSERT_NE(device, nullptr);
        D3DINDEXBUFFER_DESC desc = {};
        device->GetDesc(&desc);
        EXPECT_EQ(desc.Format, c.format) << c.type;
        EXPECT_EQ(desc.Size, UINT(6 * c.size));
        const uint32_t indices[3] = {0x00020001, 0x00040003, 0x00060005};
        ASSERT_EQ(G_D3D9_UpdateIndexBufferObject(&record, 2, indices, 3), 0);
        void *data = nullptr;
        ASSERT_EQ(device->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(data) + 2 * c.size, indices, 3 * size_t(c.size)), 0);
        device->Unlock();
        G_D3D9_ReleaseIndexBufferObject(&record);
        EXPECT_EQ(record.deviceObject, nullptr);
    }
}

TEST_F(D3D9UserShaderTest, WithoutDeviceTransformsNoBufferIsMadeOrLocked)
{
    D3D9DeviceState.mixedVertexProcessing = 0;
    D3D9DeviceState.vertexShader20 = 0;
    QnTest::D3D9ObserverScope observer;
    VERTEXBUFFERDATA vertices = VertexRecord(0, 4);
    vertices.objectSlot = &vertices.deviceObject;
    INDEXBUFFERDATA indices = IndexRecord(0, 2, 4);
    indices.objectSlot = &indices.deviceObject;
    const uint8_t bytes[96] = {};
    EXPECT_EQ(G_D3D9_CreateVertexBufferObject(&vertices), 0);
    EXPECT_EQ(G_D3D9_CreateIndexBufferObject(&indices), 0);
    EXPECT_EQ(vertices.deviceObject, nullptr);
    EXPECT_EQ(indices.deviceObject, nullptr);
    EXPECT_EQ(G_D3D9_UpdateVertexBufferObject(&vertices, 0, bytes, 2), 0);
    EXPECT_EQ(G_D3D9_UpdateIndexBufferObject(&indices, 0, bytes, 4), 0);
    EXPECT_TRUE(QnTest::TakeD3D9Calls(nullptr).empty());
}

TEST_F(D3D9UserShaderTest, AnUnknownVertexTypeFailsWithoutALogLine)
{
    D3D9DeviceState.mixedVertexProcessing = 1;
    QnTest::LogCapture log;
    VERTEXBUFFERDATA record = VertexRecord(2, 4);
    record.objectSlot = &record.deviceObject;
    EXPECT_EQ(G_D3D9_CreateVertexBufferObject(&record), -1);
    EXPECT_EQ(record.deviceObject, nullptr);
    EXPECT_TRUE(log.entries().empty());
    // A device refusal is logged: no device at all.
    record.type = 0;
    EXPECT_EQ(QnTest::WithoutD3D9Device([&] { return G_D3D9_CreateVertexBufferObject(&record); }), -1);
    INDEXBUFFERDATA indices = IndexRecord(0, 2, 4);
    indices.objectSlot = &indices.deviceObject;
    EXPECT_EQ(QnTest::WithoutD3D9Device([&] { return G_D3D9_CreateIndexBufferObject(&indices); }), -1);
    EXPECT_EQ(Logged(log, L"頂点バッファの作成に失敗しました\n"), 1);
    EXPECT_EQ(Logged(log, L"インデックスバッファの作成に失敗しました\n"), 1);
}

TEST_F(D3D9UserShaderTest, ConstantBuffersAreNotOffered)
{
    SHADERCBDATA record = {};
    record.backEnd = &record.backEndData;
    EXPECT_EQ(G_D3D9_CreateConstantBuffer(1, 16, 0), -1);
    EXPECT_EQ(G_D3D9_GetConstantBufferMemory(&record), nullptr);
    EXPECT_EQ(G_D3D9_BindConstantBuffer(&record, 0, 0), -1);
    EXPECT_EQ(G_D3D9_UploadConstantBuffer(&record), -1);
    EXPECT_EQ(G_D3D9_ReleaseConstantBuffer(&record), -1);
    EXPECT_EQ(CreateShaderConstantBufferHandle(16), -1);
}

// ---- Shadow maps -----------------------------------------------------------------------------------

TEST_F(D3D9UserShaderTest, AShadowMapTakesTheFormatsOfItsDepthAndFlag)
{
    struct Case {
        int flag, bits, colour, depth;
    };
    for (const Case &c : {Case{1, 16, 41, 0}, Case{0, 16, 40, 0}, Case{1, 32, 42, 2}, Case{0, 24, 42, 2}}) {
        SHADOWMAPDATA record = {};
        record.backEnd = &record.backEndData;
        record.formatFlag = c.flag;
        record.bitDepth = c.bits;
        record.width = 64;
        record.height = 32;
        ASSERT_NE(D3D9DeviceState.textureFormats.formats[c.colour], D3DFMT_UNKNOWN) << c.colour;
        ASSERT_EQ(G_D3D9_CreateShadowMap(&record, 0), 0) << c.colour;
        EXPECT_EQ(record.textureFormatIndex, c.colour);
        EXPECT_EQ(record.depthFormatIndex, c.depth);
        SHADOWMAPBACKENDDATA &b = record.backEndData;
        ASSERT_TRUE(b.texture != nullptr && b.surface != nullptr && b.depthSurface != nullptr);
        D3DSURFACE_DESC desc = {};
        static_cast<IDirect3DSurface9 *>(b.surface)->GetDesc(&desc);
        EXPECT_EQ(desc.Format, D3D9DeviceState.textureFormats.formats[c.colour]);
        EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(desc.Width, 64u);
        static_cast<IDirect3DSurface9 *>(b.depthSurface)->GetDesc(&desc);
        EXPECT_EQ(desc.Format, D3D9DeviceState.depthFormats[c.depth]);
        EXPECT_EQ(desc.Height, 32u);
        // Objects that exist are kept.
        void *texture = b.texture;
        void *depth = b.depthSurface;
        QnTest::D3D9ObserverScope observer;
        EXPECT_EQ(G_D3D9_CreateShadowMap(&record, 0), 0);
        EXPECT_EQ(b.texture, texture);
        EXPECT_EQ(G_D3D9_ReleaseShadowMap(&record), 0);
        const auto releases = QnTest::TakeD3D9Calls("Release");
        ASSERT_EQ(releases.size(), 3u);
        EXPECT_EQ(releases[0].arguments[0], reinterpret_cast<uintptr_t>(depth));
        EXPECT_EQ(releases[2].arguments[0], reinterpret_cast<uintptr_t>(texture));
        EXPECT_TRUE(b.texture == nullptr && b.surface == nullptr && b.depthSurface == nullptr);
    }
    EXPECT_EQ(G_D3D9_BeginShadowMapDraw(nullptr), 0);
    EXPECT_EQ(G_D3D9_EndShadowMapDraw(), 0);
}

TEST_F(D3D9UserShaderTest, AShadowMapWithoutItsFormatFailsAndKeepsWhatItMade)
{
    QnTest::LogCapture log;
    SHADOWMAPDATA record = {};
    record.backEnd = &record.backEndData;
    record.formatFlag = 1;
    record.bitDepth = 16;
    record.width = record.height = 16;
    D3D9DeviceState.textureFormats.formats[41] = D3DFMT_UNKNOWN;
    EXPECT_EQ(G_D3D9_CreateShadowMap(&record, 0), -1);
    EXPECT_EQ(Logged(log, L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"), 1);
    EXPECT_EQ(record.backEndData.depthSurface, nullptr);
    // A colour format the device cannot render to: the depth surface stays for the next attempt.
    D3D9DeviceState.textureFormats.formats[41] = D3DFMT_DXT1;
    EXPECT_EQ(G_D3D9_CreateShadowMap(&record, 0), -1);
    EXPECT_EQ(Logged(log, L"シャドウマップ用テクスチャの作成に失敗しました\n"), 1);
    EXPECT_NE(record.backEndData.depthSurface, nullptr);
    EXPECT_EQ(record.backEndData.texture, nullptr);
    G_D3D9_ReleaseShadowMap(&record);
}

// Float constants the device holds, of the pixel or the vertex stage.
std::vector<float> DeviceConstants(HRESULT (STDMETHODCALLTYPE IDirect3DDevice9::*read)(UINT, float *, UINT), UINT first,
                                   UINT count)
{
    std::vector<float> values(count * 4);
    (Device()->*read)(first, values.data(), count);
    return values;
}
std::vector<float> PixelConstants(UINT first, UINT count)
{
    return DeviceConstants(&IDirect3DDevice9::GetPixelShaderConstantF, first, count);
}
std::vector<float> VertexConstants(UINT first, UINT count)
{
    return DeviceConstants(&IDirect3DDevice9::GetVertexShaderConstantF, first, count);
}

TEST_F(D3D9UserShaderTest, WithoutShadowMapsTheConstantsSayNoShadow)
{
    G_D3D9_UpdateShadowMapParams();
    G_D3D9_UpdateShadowMapMatrices();
    EXPECT_EQ(PixelConstants(18, 4), (std::vector<float>{1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0}));
    const std::vector<float> matrices = VertexConstants(44, 12);
    for (int r = 0; r < 12; ++r)
        EXPECT_EQ(std::vector<float>(matrices.begin() + r * 4, matrices.begin() + r * 4 + 4),
                  (std::vector<float>{0, 0, 0, -1}))
            << r;
}

TEST_F(D3D9UserShaderTest, ASlotsMapSendsItsParametersItsLightsAndItsMatrixTransposed)
{
    GraphicsState.hardware = 1;
    const int map = CreateShadowMapHandle(32, 32);
    ASSERT_NE(map, -1);
    SHADOWMAPDATA *record = LookupShadowMap(map, 0);
    ASSERT_NE(record, nullptr);
    record->shaderParam1 = 0.125f;
    record->shaderParam2 = 0.5f;
    for (int i = 0; i < 16; ++i) record->viewProjection.m[i / 4][i % 4] = float(i + 1);
    GraphicsState.shadowMapSlots[1] = map;

    // Five enabled lights: the second and the fifth are not shadowed by slot 1;
    // only the first three lights have flags, 0 where the shadow falls.
    LightTableRecord savedLights = GraphicsState.lightTable;
    LIGHTDATA lights[5] = {};
    lights[1].noShadowMap[1] = 1;
    lights[4].noShadowMap[1] = 1;
    lights[0].noShadowMap[0] = 1;   // slot 0 holds no map: its flags stay 1
    LightTableRecord &t = GraphicsState.lightTable;
    for (int i = 0; i < 5; ++i) {
        t.lightSlots[i] = &lights[i];
        t.enabledLightSlots[i] = i;
    }
    t.enabledLightCount = 5;
    t.lightsChanged = 0;
    G_D3D9_UpdateShadowMapParams();
    G_D3D9_UpdateShadowMapMatrices();
    GraphicsState.lightTable = savedLights;

    EXPECT_EQ(PixelConstants(18, 4),
              (std::vector<float>{1, 0, 1, 1, 1, 0.125f, 0.5f, 0, 1, 0, 1, 0, 1, 1, 1, 0}));
    const std::vector<float> matrices = VertexConstants(44, 12);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(matrices[16 + i * 4 + k], float(k * 4 + i + 1)) << i << k;
    EXPECT_EQ(matrices[3], -1.0f);
    EXPECT_EQ(matrices[32 + 3], -1.0f);
    GraphicsState.shadowMapSlots[1] = 0;
    DeleteShadowMapHandle(map);
}

} // namespace
