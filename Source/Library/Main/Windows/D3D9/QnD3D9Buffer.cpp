// The Direct3D 9 side of the front end's "VertexBuffer" and "IndexBuffer"
// handles: the device buffer behind each record, created empty, filled by
// the front end's writes (which keep the system copy as well) and released
// before a device reset. The device buffers are only worth having where the
// device transforms vertices itself (mixed vertex processing, or vertex
// shader 2.0); elsewhere no buffer is made and the 3D draws read the system
// copy. Also the constant-buffer entries, which this back end does not
// offer. The front end's dispatchers call all of them.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphicsBuffer.h"
#include "Quarn/QnLog.h"

#include <cstring>

namespace Quarn {

namespace {

// Both vertex types travel with the same FVF: position, normal, two colours
// and two coordinate sets; the shader vertex's extra fields follow unnamed.
constexpr DWORD USER_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

bool DeviceBuffersWanted()
{
    return D3D9DeviceState.mixedVertexProcessing != 0 || D3D9DeviceState.vertexShader20 != 0;
}

// What differs between the two kinds of buffer, for the shared steps below.
struct VertexBufferKind {
    using Record = VERTEXBUFFERDATA;
    using Buffer = IDirect3DVertexBuffer9;
    static int Stride(const Record *r) { return r->stride; }
    static int Create(const Record *, UINT length, Buffer **buffer)
    {
        return G_D3D9_ApiCreateVertexBuffer(length, D3DUSAGE_WRITEONLY, USER_VERTEX_FVF, D3DPOOL_DEFAULT, buffer, 0);
    }
    static HRESULT Lock(Buffer *b, UINT offset, UINT size, void **data)
    {
        return G_D3D9_ApiVertexBufferLock(b, offset, size, data, 0, 0);
    }
    static HRESULT Unlock(Buffer *b) { return G_D3D9_ApiVertexBufferUnlock(b, 0); }
    static constexpr const wchar_t *CREATE_FAILED = L"頂点バッファの作成に失敗しました\n";
    static constexpr const wchar_t *LOCK_FAILED = L"頂点バッファのロックに失敗しました\n";
};

struct IndexBufferKind {
    using Record = INDEXBUFFERDATA;
    using Buffer = IDirect3DIndexBuffer9;
    static int Stride(const Record *r) { return r->size; }
    static int Create(const Record *r, UINT length, Buffer **buffer)
    {
        const D3DFORMAT format = r->type == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        return G_D3D9_ApiCreateIndexBuffer(length, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, buffer, 0);
    }
    static HRESULT Lock(Buffer *b, UINT offset, UINT size, void **data)
    {
        return G_D3D9_ApiIndexBufferLock(b, offset, size, data, 0, 0);
    }
    static HRESULT Unlock(Buffer *b) { return G_D3D9_ApiIndexBufferUnlock(b, 0); }
    static constexpr const wchar_t *CREATE_FAILED = L"インデックスバッファの作成に失敗しました\n";
    static constexpr const wchar_t *LOCK_FAILED = L"インデックスバッファのロックに失敗しました\n";
};

template <class Kind> typename Kind::Buffer *&BufferSlot(typename Kind::Record *record)
{
    void **slot = record->objectSlot != nullptr ? record->objectSlot : &record->deviceObject;
    return *reinterpret_cast<typename Kind::Buffer **>(slot);
}

// Makes the empty device buffer of the record's whole length.
template <class Kind> int CreateBuffer(typename Kind::Record *record)
{
    const UINT length = static_cast<UINT>(record->count) * static_cast<UINT>(Kind::Stride(record));
    typename Kind::Buffer *&buffer = BufferSlot<Kind>(record);
    if (Kind::Create(record, length, &buffer) != 0) {
        buffer = nullptr;
        return WriteLogTextUtf16(Kind::CREATE_FAILED);
    }
    return 0;
}

// Writes count elements from source at element first: the byte range is
// locked alone, so the rest of the buffer is left as it was.
template <class Kind> int UpdateBuffer(typename Kind::Record *record, int first, const void *source, int count)
{
    typename Kind::Buffer *buffer = BufferSlot<Kind>(record);
    if (buffer == nullptr) return 0;
    const int stride = Kind::Stride(record);
    if (first < 0 || count < 0 || source == nullptr || int64_t{first} + count > record->count) return -1;
    if (count == 0) return 0;
    const UINT offset = static_cast<UINT>(first) * static_cast<UINT>(stride);
    const UINT size = static_cast<UINT>(count) * static_cast<UINT>(stride);
    void *data = nullptr;
    if (FAILED(Kind::Lock(buffer, offset, size, &data)) || data == nullptr) return WriteLogTextUtf16(Kind::LOCK_FAILED);
    std::memcpy(data, source, size);
    Kind::Unlock(buffer);
    return 0;
}

template <class Kind> int ReleaseBuffer(typename Kind::Record *record)
{
    typename Kind::Buffer *&buffer = BufferSlot<Kind>(record);
    if (buffer != nullptr) G_D3D9_ApiRelease(buffer, 0);
    buffer = nullptr;
    return 0;
}

} // namespace

// ---- Vertex and index buffers -------------------------------------------------------------------

int G_D3D9_CreateVertexBufferObject(VERTEXBUFFERDATA *record)
{
    if (!DeviceBuffersWanted()) return 0;
    if (record->type != 0 && record->type != 1) return -1;
    return CreateBuffer<VertexBufferKind>(record);
}

int G_D3D9_UpdateVertexBufferObject(VERTEXBUFFERDATA *record, int first, const void *source, int count)
{
    return UpdateBuffer<VertexBufferKind>(record, first, source, count);
}

int G_D3D9_ReleaseVertexBufferObject(VERTEXBUFFERDATA *record) { return ReleaseBuffer<VertexBufferKind>(record); }

int G_D3D9_CreateIndexBufferObject(INDEXBUFFERDATA *record)
{
    if (!DeviceBuffersWanted()) return 0;
    return CreateBuffer<IndexBufferKind>(record);
}

int G_D3D9_UpdateIndexBufferObject(INDEXBUFFERDATA *record, int first, const void *source, int count)
{
    return UpdateBuffer<IndexBufferKind>(record, first, source, count);
}

int G_D3D9_ReleaseIndexBufferObject(INDEXBUFFERDATA *record) { return ReleaseBuffer<IndexBufferKind>(record); }

// ---- Constant buffers: not offered by this back end -------------------------------------------

int G_D3D9_CreateConstantBuffer(int, int, int) { return -1; }
void *G_D3D9_GetConstantBufferMemory(CONSTANTBUFFERDATA *) { return nullptr; }
int G_D3D9_BindConstantBuffer(CONSTANTBUFFERDATA *, int, int) { return -1; }
int G_D3D9_UploadConstantBuffer(CONSTANTBUFFERDATA *) { return -1; }
int G_D3D9_ReleaseConstantBuffer(CONSTANTBUFFERDATA *) { return -1; }

} // namespace Quarn
