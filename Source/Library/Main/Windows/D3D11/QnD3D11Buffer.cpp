// The Direct3D 11 side of the front end's "VertexBuffer", "IndexBuffer" and
// "Shader" handles: the device buffer behind each buffer record (made empty,
// filled by the front end's writes through a box of UpdateSubresource) and
// the vertex or pixel shader made from a program's byte code, whose record
// keeps its own copy of the code so that a re-created device gets the object
// again. Also the shader-model answer and the named-constant queries, which
// this back end answers with nothing (a program's shaders read their
// constants from "ShaderConstantBuffer" handles). The front end's dispatchers
// call all of these, and the reset of QnD3D11Startup.cpp for every live
// handle.

#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShader.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

#include <cstring>

namespace Quarn {

namespace {

// What differs between the two kinds of buffer, for the shared steps below.
struct VertexBufferKind {
    using Record = VERTEXBUFFERDATA;
    static int ElementSize(const Record *r) { return r->stride; }
    static constexpr UINT BIND = D3D11_BIND_VERTEX_BUFFER;
    static constexpr const wchar_t *CREATE_FAILED = L"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n";
};

struct IndexBufferKind {
    using Record = INDEXBUFFERDATA;
    static int ElementSize(const Record *r) { return r->size; }
    static constexpr UINT BIND = D3D11_BIND_INDEX_BUFFER;
    static constexpr const wchar_t *CREATE_FAILED =
        L"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n";
};

// The record moves when the front end grows it; objectSlot follows it.
template <class Record> ID3D11Buffer *&BufferSlot(Record *record)
{
    void **slot = record->objectSlot != nullptr ? record->objectSlot : &record->deviceObject;
    return *reinterpret_cast<ID3D11Buffer **>(slot);
}

template <class Kind> int CreateBuffer(typename Kind::Record *record)
{
    ID3D11Buffer *&buffer = BufferSlot(record);
    const int64_t bytes = int64_t{record->count} * Kind::ElementSize(record);
    if (record->count <= 0 || Kind::ElementSize(record) <= 0 || bytes > UINT32_MAX) return -1;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(bytes);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = Kind::BIND;
    ID3D11Buffer *made = nullptr;
    if (G_D3D11_ApiCreateBuffer(&desc, nullptr, &made) != S_OK || made == nullptr) {
        if (made != nullptr) G_D3D11_ApiReleaseBuffer(made);
        buffer = nullptr;
        return WriteLogTextUtf16(Kind::CREATE_FAILED);
    }
    buffer = made;
    return 0;
}

// Writes count elements from source at element first; the batch is not
// flushed, since nothing batched reads these buffers. A range past the
// buffer's end is refused rather than handed to the device.
template <class Kind> int UpdateBuffer(typename Kind::Record *record, int first, const void *source, int count)
{
    ID3D11Buffer *buffer = BufferSlot(record);
    if (buffer == nullptr) return 0;
    if (first < 0 || count < 0 || source == nullptr || int64_t{first} + count > record->count) return -1;
    if (count == 0) return 0;
    const UINT size = static_cast<UINT>(Kind::ElementSize(record));
    const D3D11_BOX box = {static_cast<UINT>(first) * size, 0, 0, static_cast<UINT>(first + count) * size, 1, 1};
    G_D3D11_ApiUpdateSubresource(buffer, 0, &box, source, 0, 0);
    return 0;
}

template <class Kind> int ReleaseBuffer(typename Kind::Record *record)
{
    ReleaseInto(BufferSlot(record), G_D3D11_ApiReleaseBuffer);
    return 0;
}

// The device object of the code, or null after logging.
void *CreateDeviceShader(int vertexShader, const void *code, int size, int async)
{
    if (vertexShader) {
        ID3D11VertexShader *shader = nullptr;
        if (G_D3D11_ApiCreateVertexShaderPosted(code, static_cast<SIZE_T>(size), nullptr, &shader, async) == S_OK &&
            shader != nullptr)
            return shader;
        WriteLogTextUtf16(L"頂点シェーダーの作成に失敗しました\n");
        return nullptr;
    }
    ID3D11PixelShader *shader = nullptr;
    if (G_D3D11_ApiCreatePixelShaderPosted(code, static_cast<SIZE_T>(size), nullptr, &shader, async) == S_OK &&
        shader != nullptr)
        return shader;
    WriteLogTextUtf16(L"ピクセルシェーダーの作成に失敗しました\n");
    return nullptr;
}

void ReleaseDeviceShader(int vertexShader, void *&shader, int async)
{
    if (shader == nullptr) return;
    if (vertexShader)
        G_D3D11_ApiReleaseVertexShaderPosted(static_cast<ID3D11VertexShader *>(shader), async);
    else
        G_D3D11_ApiReleasePixelShaderPosted(static_cast<ID3D11PixelShader *>(shader), async);
    shader = nullptr;
}

} // namespace

// ---- Vertex and index buffers ---------------------------------------------------------------------------

int G_D3D11_CreateVertexBufferObject(VERTEXBUFFERDATA *record)
{
    // Only the lit vertex and the shader vertex have a layout to draw with.
    if (record->type != 0 && record->type != 1) return -1;
    return CreateBuffer<VertexBufferKind>(record);
}

int G_D3D11_UpdateVertexBufferObject(VERTEXBUFFERDATA *record, int first, const void *source, int count)
{
    return UpdateBuffer<VertexBufferKind>(record, first, source, count);
}

int G_D3D11_ReleaseVertexBufferObject(VERTEXBUFFERDATA *record) { return ReleaseBuffer<VertexBufferKind>(record); }

int G_D3D11_CreateIndexBufferObject(INDEXBUFFERDATA *record) { return CreateBuffer<IndexBufferKind>(record); }

int G_D3D11_UpdateIndexBufferObject(INDEXBUFFERDATA *record, int first, const void *source, int count)
{
    return UpdateBuffer<IndexBufferKind>(record, first, source, count);
}

int G_D3D11_ReleaseIndexBufferObject(INDEXBUFFERDATA *record) { return ReleaseBuffer<IndexBufferKind>(record); }

DXGI_FORMAT G_D3D11_IndexFormat(const INDEXBUFFERDATA *record)
{
    return record->type == 1 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
}

// ---- A program's shaders --------------------------------------------------------------------------------

int G_D3D11_CreateUserShader(int handle, int vertexShader, void *byteCode, int size, int freeBlock, int inLoad)
{
    // The code is the caller's to give away: with the free flag it goes
    // whatever happens.
    auto fail = [&](void *made) {
        ReleaseDeviceShader(vertexShader, made, inLoad);
        if (freeBlock && byteCode != nullptr) QN_FREE(byteCode);
        return -1;
    };
    SHADERDATA *record = LookupShader(handle, inLoad);
    if (record == nullptr || byteCode == nullptr || size <= 0) return fail(nullptr);
    void *made = CreateDeviceShader(vertexShader, byteCode, size, inLoad);
    if (made == nullptr) return fail(nullptr);
    if (!KeepShaderByteCode(record, byteCode, size, vertexShader, freeBlock)) return fail(made);
    void *&slot = record->backEnd->deviceShader;
    ReleaseDeviceShader(vertexShader, slot, inLoad);
    slot = made;
    if (freeBlock) QN_FREE(byteCode);
    return 0;
}

// The shader stays recorded as bound until something else is bound: the
// cache only compares the pointer, and the next draw that needs a shader
// binds its own.
int G_D3D11_ReleaseUserShader(SHADERDATA *record)
{
    if (record == nullptr || record->backEnd == nullptr) return 0;
    ReleaseDeviceShader(record->kind, record->backEnd->deviceShader, 0);
    return 0;
}

int G_D3D11_GetShaderVersion()
{
    if (D3D11DeviceState.device == nullptr) return 0;
    switch (D3D11DeviceState.featureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
    }
}

// Named constants belong to Direct3D 9's shader code; here they are kept in
// the program's constant buffers.
int G_D3D11_GetShaderConstIndex(const wchar_t *, SHADERDATA *) { return 0; }
const float *G_D3D11_GetShaderConstDefault(const wchar_t *, SHADERDATA *) { return nullptr; }
int G_D3D11_GetShaderConstCount(const wchar_t *, SHADERDATA *) { return 0; }
int G_D3D11_SetShaderConstants(int, int, int, const void *, int, int) { return 0; }
int G_D3D11_ResetShaderConstants(int, int, int, int) { return 0; }

} // namespace Quarn
