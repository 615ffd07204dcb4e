// The Direct3D 11 back end's built-in device objects made from the shader
// store (QnD3D11ShaderCode.cpp): the base shader objects (standard vertex
// shaders, the 2D pixel shaders, mask and transfer shaders), the input
// layouts of the engine's vertex formats, each created against the vertex
// shader whose declared inputs are its elements, and the standard vertex
// buffer the vertex batch fills. Back-end start-up creates them in that
// order after the device; a screen reset releases and re-creates the
// objects while the unpacked code stays.

#include "Windows/D3D11/QnD3D11Shader.h"

#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Quarn/QnLog.h"

#include <algorithm>

namespace Quarn {

// Zero-initialised, so every object slot starts null; the release functions skip null slots, which
// makes a release before any creation harmless once a device exists.
D3D11ShaderObjectsRecord D3D11ShaderObjects = {};
D3D11StandardVertexBufferRecord D3D11StandardVertexBuffer = {};

namespace {

// One group of the base pack: where its entries start, how many, and the
// text that names its failure (with the failing entry's number in the group).
struct BaseGroup {
    // first is the base-pack index of the group's entry 0, and entries follow one after another,
    // so base[first + i] is the code for objects[i].
    int first, count;
    // Chooses vertex- or pixel-shader creation and release for every slot of the group.
    bool vertex;
    void **objects;
    // A format with one %d, which receives the entry's index within the group, not its index in
    // the pack.
    const wchar_t *failure;
};

// Shared by the single mask shader and the four mask variants, so a log line for No.0 alone does
// not tell which of the two failed.
constexpr wchar_t MASK_FAILURE[] = L"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";
constexpr wchar_t MASK_REVERSE_FAILURE[] =
    L"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n";

// Lets groups of vertex-shader and pixel-shader slots share one table of void* slots; creation and
// release cast each slot back by the group's vertex flag.
template <class T> void **Slots(T *objects) { return reinterpret_cast<void **>(objects); }

// The groups cover the whole base pack in order: 7 + 14 + 224 + 1 + 1 + 4 + 4 + 1 + 1 + 1 = 258,
// which is D3D11_BASE_SHADER_COUNT.
const BaseGroup *BaseGroups(int *count)
{
    D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    // Built at the first call; the slot addresses point into the global record, so they stay valid
    // for the life of the process.
    static const BaseGroup groups[] = {
        {D3D11_BASE_STANDARD_VERTEX, D3D11_STANDARD_VERTEX_SHADERS, true, Slots(o.standardVertex),
         L"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {D3D11_BASE_UNTEXTURED_2D, D3D11_UNTEXTURED_2D_SHADERS, false, Slots(o.untextured2D),
         L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
        {D3D11_BASE_TEXTURED_2D, D3D11_TEXTURED_2D_TABLES * D3D11_TEXTURED_2D_TABLE_SIZE, false,
         Slots(&o.textured2D[0][0]),
         L"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
        {D3D11_BASE_MASK, 1, false, Slots(&o.mask), MASK_FAILURE},
        {D3D11_BASE_MASK_REVERSE, 1, false, Slots(&o.maskReverse), MASK_REVERSE_FAILURE},
        {D3D11_BASE_MASK_VARIANT, D3D11_MASK_VARIANTS, false, Slots(o.maskVariant), MASK_FAILURE},
        {D3D11_BASE_MASK_REVERSE_VARIANT, D3D11_MASK_VARIANTS, false, Slots(o.maskReverseVariant),
         MASK_REVERSE_FAILURE},
        {D3D11_BASE_TRANSFER_VERTEX, 1, true, Slots(&o.transferVertex),
         L"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {D3D11_BASE_TRANSFER_8UV_VERTEX, 1, true, Slots(&o.transfer8UVVertex),
         L"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {D3D11_BASE_TRANSFER_PIXEL, 1, false, Slots(&o.transferPixel),
         L"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
    };
    *count = static_cast<int>(sizeof groups / sizeof groups[0]);
    return groups;
}

// The element lists of the standard layouts 0-6 and the two transfer
// layouts, as the vertex formats lay them out. COLOR elements are listed as
// R8G8B8A8; each creation works on its own copy.
constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      F2 = DXGI_FORMAT_R32G32_FLOAT, C = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr D3D11_INPUT_CLASSIFICATION V = D3D11_INPUT_PER_VERTEX_DATA;

struct ElementList {
    int count;
    D3D11_INPUT_ELEMENT_DESC elements[D3D11_INPUT_ELEMENT_MAX];
};

// Indices 0-6 are the standard layouts, 7 the plain transfer and 8 the eight-pair transfer; this
// indexing is also the pairing with base vertex shaders. Offsets give the stride: layout 2 is 16 +
// 4 + 4 + 8 + 8 = 40 bytes, layout 8 is 8 + 8 × 8 = 72.
const ElementList ELEMENT_LISTS[D3D11_STANDARD_LAYOUT_COUNT + 2] = {
    {2, {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C, 0, 16, V, 0}}},
    {3, {{"POSITION", 0, F4, 0, 0, V, 0}, {"COLOR", 0, C, 0, 16, V, 0}, {"TEXCOORD", 0, F2, 0, 20, V, 0}}},
    {5,
     {{"POSITION", 0, F4, 0, 0, V, 0},
      {"COLOR", 0, C, 0, 16, V, 0},
      {"COLOR", 1, C, 0, 20, V, 0},
      {"TEXCOORD", 0, F2, 0, 24, V, 0},
      {"TEXCOORD", 1, F2, 0, 32, V, 0}}},
    {2, {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C, 0, 12, V, 0}}},
    {3, {{"POSITION", 0, F3, 0, 0, V, 0}, {"COLOR", 0, C, 0, 12, V, 0}, {"TEXCOORD", 0, F2, 0, 16, V, 0}}},
    {6,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"NORMAL", 0, F3, 0, 12, V, 0},
      {"COLOR", 0, C, 0, 24, V, 0},
      {"COLOR", 1, C, 0, 28, V, 0},
      {"TEXCOORD", 0, F2, 0, 32, V, 0},
      {"TEXCOORD", 1, F2, 0, 40, V, 0}}},
    {9,
     {{"POSITION", 0, F3, 0, 0, V, 0},
      {"POSITION", 1, F4, 0, 12, V, 0},
      {"NORMAL", 0, F3, 0, 28, V, 0},
      {"TANGENT", 0, F3, 0, 40, V, 0},
      {"BINORMAL", 0, F3, 0, 52, V, 0},
      {"COLOR", 0, C, 0, 64, V, 0},
      {"COLOR", 1, C, 0, 68, V, 0},
      {"TEXCOORD", 0, F2, 0, 72, V, 0},
      {"TEXCOORD", 1, F2, 0, 80, V, 0}}},
    {3, {{"POSITION", 0, F2, 0, 0, V, 0}, {"TEXCOORD", 0, F2, 0, 8, V, 0}, {"TEXCOORD", 1, F2, 0, 16, V, 0}}},
    {9,
     {{"POSITION", 0, F2, 0, 0, V, 0},
      {"TEXCOORD", 0, F2, 0, 8, V, 0},
      {"TEXCOORD", 1, F2, 0, 16, V, 0},
      {"TEXCOORD", 2, F2, 0, 24, V, 0},
      {"TEXCOORD", 3, F2, 0, 32, V, 0},
      {"TEXCOORD", 4, F2, 0, 40, V, 0},
      {"TEXCOORD", 5, F2, 0, 48, V, 0},
      {"TEXCOORD", 6, F2, 0, 56, V, 0},
      {"TEXCOORD", 7, F2, 0, 64, V, 0}}},
};

// Works on a copy of the list, adjusted for the BGRA setting, and creates the layout against the
// given vertex shader's byte code. The device checks the elements against that shader's inputs, so
// the code entry must be the matching shader.
bool CreateLayout(int layout, const D3D11ShaderCodeEntry &code, ID3D11InputLayout *&object)
{
    D3D11_INPUT_ELEMENT_DESC elements[D3D11_INPUT_ELEMENT_MAX];
    // The setting is read only here, so layouts made before it changes keep their old colour
    // format until they are created again.
    const int count = G_D3D11_InputLayoutElements(layout, GraphicsState.vertexColorBgra, elements);
    if (G_D3D11_ApiCreateInputLayout(elements, static_cast<UINT>(count), code.code, static_cast<SIZE_T>(code.size),
                                     &object) == S_OK)
        return true;
    ReleaseInto(object, G_D3D11_ApiReleaseInputLayout);
    return false;
}

} // namespace

// layout must be 0-8 and elements must hold D3D11_INPUT_ELEMENT_MAX entries. Example: layout 1
// with bgra set copies 3 elements, turns the COLOR format into B8G8R8A8 and returns 3.
int G_D3D11_InputLayoutElements(int layout, int bgra, D3D11_INPUT_ELEMENT_DESC *elements)
{
    const ElementList &list = ELEMENT_LISTS[layout];
    std::copy_n(list.elements, list.count, elements);
    // Only the COLOR elements use R8G8B8A8; positions and coordinates are float formats and stay
    // as listed.
    if (bgra)
        for (int i = 0; i < list.count; ++i)
            if (elements[i].Format == DXGI_FORMAT_R8G8B8A8_UNORM) elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    return list.count;
}

// Without a device it returns -1 and leaves every slot untouched. Otherwise it first takes the
// pixel shader off the pipeline so the bound cache never holds a shader that is about to be
// released.
int G_D3D11_ReleaseShaderObjects()
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    D3D11BoundStateRecord &b = D3D11BoundState;
    // A pending refresh-all sends the null shader even when the cache shows none bound.
    if (b.pixelShader != nullptr || b.refreshAll) {
        G_D3D11_ApiPSSetShader(nullptr, nullptr, 0);
        b.pixelShader = nullptr;
        b.pixelShaderKept = 0;
        D3D11DrawMode.statesChanged = 1;
    }
    int groups = 0;
    const BaseGroup *group = BaseGroups(&groups);
    // Slots left null by an earlier creation that stopped partway are skipped, so a partial set is
    // released cleanly.
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < group[g].count; ++i) {
            void *&slot = group[g].objects[i];
            if (slot == nullptr) continue;
            if (group[g].vertex) G_D3D11_ApiReleaseVertexShader(static_cast<ID3D11VertexShader *>(slot));
            else G_D3D11_ApiReleasePixelShader(static_cast<ID3D11PixelShader *>(slot));
            slot = nullptr;
        }
    // The 3D objects are made one by one on first draw; the same vertex-entry test used at
    // creation picks the release here. For example, entry 2360 is released as a vertex shader and
    // entry 2526 as a pixel shader.
    for (int i = 0; i < D3D11_NORMAL_3D_SHADER_COUNT; ++i) {
        ID3D11DeviceChild *&object = D3D11ShaderObjects.normal3D[i];
        if (object == nullptr) continue;
        if (G_D3D11_IsNormal3DVertexEntry(i)) G_D3D11_ApiReleaseVertexShader(static_cast<ID3D11VertexShader *>(object));
        else G_D3D11_ApiReleasePixelShader(static_cast<ID3D11PixelShader *>(object));
        object = nullptr;
    }
    return 0;
}

int G_D3D11_CreateShaderObjects()
{
    // The release also checks for a device, so a second call rebuilds every object instead of
    // leaking the first set.
    if (G_D3D11_ReleaseShaderObjects() != 0) return -1;   // no device
    WriteLogTextUtf16(L"シェーダーコード関係の初期化.... ");
    GraphicsState.shaderPipeline = 1;
    // The code is unpacked once per process; later calls return at once, so a screen reset makes
    // the objects again from the code it already holds.
    if (!G_D3D11_SetupBaseShaderCode()) {
        GraphicsState.shaderPipeline = 0;
        return WriteLogTextUtf16(L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    }
    int groups = 0;
    const BaseGroup *group = BaseGroups(&groups);
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < group[g].count; ++i) {
            // For example, textured group entry 60 reads base[21 + 60] = base[81] into the flat
            // slot textured2D[1][4], since each table holds 56.
            const D3D11ShaderCodeEntry &code = D3D11ShaderCode.base[group[g].first + i];
            const SIZE_T size = static_cast<SIZE_T>(code.size);
            HRESULT hr;
            if (group[g].vertex) {
                auto **slot = reinterpret_cast<ID3D11VertexShader **>(&group[g].objects[i]);
                hr = G_D3D11_ApiCreateVertexShader(code.code, size, nullptr, slot);
            } else {
                auto **slot = reinterpret_cast<ID3D11PixelShader **>(&group[g].objects[i]);
                hr = G_D3D11_ApiCreatePixelShader(code.code, size, nullptr, slot);
            }
            // Creation stops at the first failing entry; objects made before it stay in their
            // slots until the next release.
            if (hr != S_OK) {
                group[g].objects[i] = nullptr;
                GraphicsState.shaderPipeline = 0;
                return WriteLogFormatUtf16(group[g].failure, i);
            }
        }
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

// Clears the bound cache when it points at a standard layout, so a later bind of a newly made
// layout at the same address is not skipped.
int G_D3D11_ReleaseInputLayouts()
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    if (D3D11BoundState.inputLayout != nullptr) {
        // A layout about to go must not stay in the bound copy.
        for (ID3D11InputLayout *layout : o.standardLayouts)
            if (layout == D3D11BoundState.inputLayout) D3D11BoundState.inputLayout = nullptr;
    }
    for (ID3D11InputLayout *&layout : o.standardLayouts) ReleaseInto(layout, G_D3D11_ApiReleaseInputLayout);
    ReleaseInto(o.transferLayout, G_D3D11_ApiReleaseInputLayout);
    ReleaseInto(o.transfer8UVLayout, G_D3D11_ApiReleaseInputLayout);
    return 0;
}

// The base code must already be unpacked by G_D3D11_CreateShaderObjects; standard layout n is
// created against base vertex shader n, and each transfer layout against its own transfer vertex
// shader.
int G_D3D11_CreateInputLayouts()
{
    D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    if (G_D3D11_ReleaseInputLayouts() != 0) return -1;   // no device
    WriteLogTextUtf16(L"各種 ID3D11InputLayout の作成.... ");
    const D3D11ShaderCodeEntry *base = D3D11ShaderCode.base;
    // On a failure, layouts made before it stay until the next release.
    for (int layout = 0; layout < D3D11_STANDARD_LAYOUT_COUNT; ++layout)
        if (!CreateLayout(layout, base[D3D11_BASE_STANDARD_VERTEX + layout], o.standardLayouts[layout]))
            return WriteLogTextUtf16(L"標準描画用の ID3D11InputLayout の作成に失敗\n");
    if (!CreateLayout(D3D11_STANDARD_LAYOUT_COUNT, base[D3D11_BASE_TRANSFER_VERTEX], o.transferLayout))
        return WriteLogTextUtf16(L"単純転送用の ID3D11InputLayout の作成に失敗\n");
    if (!CreateLayout(D3D11_STANDARD_LAYOUT_COUNT + 1, base[D3D11_BASE_TRANSFER_8UV_VERTEX], o.transfer8UVLayout))
        return WriteLogTextUtf16(L"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

// The old buffer is released before the device check, so a call without a device still drops it
// and then returns -1.
int G_D3D11_CreateStandardVertexBuffer()
{
    D3D11StandardVertexBufferRecord &v = D3D11StandardVertexBuffer;
    G_D3D11_ReleaseStandardVertexBuffer();
    if (!G_D3D11_ApiHasDevice()) return -1;
    WriteLogTextUtf16(L"標準描画用の頂点バッファの作成.... ");
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = D3D11_STANDARD_VERTEX_BUFFER_BYTES;
    // Dynamic usage with CPU write access is what lets the vertex batch map the buffer and write
    // into it.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (G_D3D11_ApiCreateBuffer(&desc, nullptr, &v.buffer) != S_OK) {
        ReleaseInto(v.buffer, G_D3D11_ApiReleaseBuffer);
        return WriteLogTextUtf16(L"失敗\n");
    }
    // Both positions restart at 0 so the first batch writes from the start of the new buffer.
    v.writePosition = 0;
    v.usedSize = 0;
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

int G_D3D11_ReleaseStandardVertexBuffer()
{
    D3D11StandardVertexBufferRecord &v = D3D11StandardVertexBuffer;
    // The bound cache must not keep the buffer that is about to go.
    if (v.buffer != nullptr && D3D11BoundState.vertexBuffer == v.buffer) D3D11BoundState.vertexBuffer = nullptr;
    D3D11VertexBatchRecord &batch = D3D11VertexBatch;
    // The buffer is unmapped before it is released, and the batch's cursor and count are cleared,
    // so any vertices not yet drawn are dropped instead of being written into a released buffer.
    if (batch.mapped != nullptr) G_D3D11_ApiUnmap(v.buffer, 0);
    batch.mapped = batch.cursor = nullptr;
    batch.vertexCount = 0;
    ReleaseInto(v.buffer, G_D3D11_ApiReleaseBuffer);
    v.writePosition = 0;
    v.usedSize = 0;
    return 0;
}

} // namespace Quarn
