// Vertex and index buffers: the "VertexBuffer" and "IndexBuffer" handle
// types (registered by graphics start-up through their record infos),
// creation, writing and deletion. Both kinds are one template over a small
// traits record; the system copy is the master of a buffer's contents and
// lives in the handle's own block, so every resize of the record sets the
// pointers into it again. Programs call the public functions; the back ends
// restore their device buffers from the system copies after a device loss.
// The draws from buffers are with the other polygon draws
// (QnGraphicsPolygon.cpp).

#include "Graphics/QnGraphicsBuffer.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLog.h"
#include "Quarn/QnGraphicsBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Quarn {

namespace {

constexpr size_t SYSTEM_COPY_ALIGNMENT = 32;

// What sets the two kinds apart.
struct VertexBufferKind {
    using Record = VERTEXBUFFERDATA;
    static constexpr HandleType handleType = HANDLE_TYPE_VERTEX_BUFFER;
    static int32_t &ElementSize(Record *r) { return r->stride; }
    // 48 or 88 bytes; 0 refused without a log entry (no shader support); -1 a bad type.
    static int SizeOfType(int type)
    {
        if (type == 0) return 48;
        if (type == 1) return GraphicsState.shaderPipeline ? 88 : 0;
        return WriteLogTextUtf16(L"頂点タイプの値が不正です\n");
    }
    static int CreateObject(Record *r) { return G_Hw_CreateVertexBufferObject(r); }
    static int UpdateObject(Record *r, int first, const void *source, int count)
    {
        return G_Hw_UpdateVertexBufferObject(r, first, source, count);
    }
    static int ReleaseObject(Record *r) { return G_Hw_ReleaseVertexBufferObject(r); }
};

struct IndexBufferKind {
    using Record = INDEXBUFFERDATA;
    static constexpr HandleType handleType = HANDLE_TYPE_INDEX_BUFFER;
    static int32_t &ElementSize(Record *r) { return r->size; }
    static int SizeOfType(int type)
    {
        if (type == 0) return 2;
        if (type == 1) return 4;
        return WriteLogTextUtf16(L"インデックスタイプの値が不正です\n");
    }
    static int CreateObject(Record *r) { return G_Hw_CreateIndexBufferObject(r); }
    static int UpdateObject(Record *r, int first, const void *source, int count)
    {
        return G_Hw_UpdateIndexBufferObject(r, first, source, count);
    }
    static int ReleaseObject(Record *r) { return G_Hw_ReleaseIndexBufferObject(r); }
};

// The system copy: the first 32-byte-aligned address at or after the end of
// the fixed part, inside the 32 spare bytes the record reserves for it.
template <class Record> void PlacePointers(Record *r)
{
    const uintptr_t end = reinterpret_cast<uintptr_t>(r) + sizeof(Record);
    const uintptr_t aligned = (end + SYSTEM_COPY_ALIGNMENT - 1) & ~uintptr_t{SYSTEM_COPY_ALIGNMENT - 1};
    r->systemCopy = reinterpret_cast<void *>(aligned);
    r->objectSlot = &r->deviceObject;
}

template <class Kind> int Setup(int handle, int count, int type)
{
    using Record = typename Kind::Record;
    // The handle was made by the caller a moment ago and may carry the
    // loading mark of a load it is made in.
    Record *r = HandleRecordOfType<Record>(handle, Kind::handleType);
    if (r == nullptr) return -1;
    const int size = Kind::SizeOfType(type);
    if (size <= 0) return -1;
    if (count <= 0) return -1;
    const int64_t bytes = int64_t{sizeof(Record)} + int64_t{SYSTEM_COPY_ALIGNMENT} + int64_t{count} * size;
    if (bytes > INT32_MAX) return WriteLogTextUtf16(L"メモリの確保に失敗しました\n");
    r->type = type;
    Kind::ElementSize(r) = size;
    r->count = count;
    if (Kind::CreateObject(r) < 0) return -1;
    if (ResizeHandleRecord(handle, static_cast<int>(bytes)) < 0) return WriteLogTextUtf16(L"メモリの確保に失敗しました\n");
    r = HandleRecordOfType<Record>(handle, Kind::handleType);
    if (r == nullptr) return -1;
    PlacePointers(r);
    return 0;
}

template <class Kind> int Create(int count, int type, int inAsyncLoad)
{
    const int handle = CreateHandle(Kind::handleType, inAsyncLoad, -1);
    if (handle == -1) return -1;
    const int result = Setup<Kind>(handle, count, type);
    if (inAsyncLoad) EndHandleAsyncLoad(handle);
    if (result < 0) {
        // The delete callback releases a device buffer already made.
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

template <class Kind> int Write(int first, const void *source, int count, int handle)
{
    using Record = typename Kind::Record;
    Record *r = ReadyHandleRecord<Record>(handle, Kind::handleType);
    if (r == nullptr) return -1;
    if (first < 0 || count < 0 || int64_t{first} + count > r->count) return -1;
    if (count == 0) return 0;
    if (source == nullptr) return -1;
    if (Kind::UpdateObject(r, first, source, count) < 0) return -1;
    const size_t size = static_cast<size_t>(Kind::ElementSize(r));
    // The restore after a device loss writes the system copy onto itself.
    std::memmove(static_cast<uint8_t *>(r->systemCopy) + static_cast<size_t>(first) * size, source,
                 static_cast<size_t>(count) * size);
    return 0;
}

template <class Kind> int InitRecord(HandleHeader *header)
{
    auto *r = reinterpret_cast<typename Kind::Record *>(header);
    r->objectSlot = &r->deviceObject;
    return 0;
}

template <class Kind> int ReleaseRecord(HandleHeader *header)
{
    Kind::ReleaseObject(reinterpret_cast<typename Kind::Record *>(header));
    return 0;
}

} // namespace

// ---- Handle types -------------------------------------------------------------------------------

int InitVertexBufferRecord(HandleHeader *record) { return InitRecord<VertexBufferKind>(record); }
int InitIndexBufferRecord(HandleHeader *record) { return InitRecord<IndexBufferKind>(record); }
int ReleaseVertexBufferRecord(HandleHeader *record) { return ReleaseRecord<VertexBufferKind>(record); }
int ReleaseIndexBufferRecord(HandleHeader *record) { return ReleaseRecord<IndexBufferKind>(record); }

GraphicsHandleRecordInfo VertexBufferHandleRecordInfo()
{
    return {static_cast<int32_t>(sizeof(VERTEXBUFFERDATA)), InitVertexBufferRecord, ReleaseVertexBufferRecord};
}

GraphicsHandleRecordInfo IndexBufferHandleRecordInfo()
{
    return {static_cast<int32_t>(sizeof(INDEXBUFFERDATA)), InitIndexBufferRecord, ReleaseIndexBufferRecord};
}

VERTEXBUFFERDATA *LookupVertexBuffer(int vertexBuffer)
{
    return ReadyHandleRecord<VERTEXBUFFERDATA>(vertexBuffer, HANDLE_TYPE_VERTEX_BUFFER);
}

INDEXBUFFERDATA *LookupIndexBuffer(int indexBuffer)
{
    return ReadyHandleRecord<INDEXBUFFERDATA>(indexBuffer, HANDLE_TYPE_INDEX_BUFFER);
}

// ---- Creation, writing and deletion ------------------------------------------------------------------

int SetupVertexBuffer(int handle, int vertexCount, int vertexType)
{
    return Setup<VertexBufferKind>(handle, vertexCount, vertexType);
}

int SetupIndexBuffer(int handle, int indexCount, int indexType)
{
    return Setup<IndexBufferKind>(handle, indexCount, indexType);
}

int CreateVertexBufferHandle(int vertexCount, int vertexType)
{
    return Create<VertexBufferKind>(vertexCount, vertexType, 0);
}

int CreateIndexBufferHandle(int indexCount, int indexType) { return Create<IndexBufferKind>(indexCount, indexType, 0); }

int CreateVertexBufferInLoad(int vertexCount, int vertexType, int inAsyncLoad)
{
    return Create<VertexBufferKind>(vertexCount, vertexType, inAsyncLoad);
}

int CreateIndexBufferInLoad(int indexCount, int indexType, int inAsyncLoad)
{
    return Create<IndexBufferKind>(indexCount, indexType, inAsyncLoad);
}

int DeleteVertexBufferHandle(int vertexBuffer)
{
    if (LookupHandleOfType(vertexBuffer, HANDLE_TYPE_VERTEX_BUFFER) == nullptr) return -1;
    return DeleteHandle(vertexBuffer);
}

int DeleteIndexBufferHandle(int indexBuffer)
{
    if (LookupHandleOfType(indexBuffer, HANDLE_TYPE_INDEX_BUFFER) == nullptr) return -1;
    return DeleteHandle(indexBuffer);
}

int DeleteAllVertexBufferHandles() { return DeleteAllHandles(HANDLE_TYPE_VERTEX_BUFFER, nullptr); }
int DeleteAllIndexBufferHandles() { return DeleteAllHandles(HANDLE_TYPE_INDEX_BUFFER, nullptr); }

int WriteVertexBufferData(int firstVertex, const void *source, int vertexCount, int vertexBuffer)
{
    return Write<VertexBufferKind>(firstVertex, source, vertexCount, vertexBuffer);
}

int WriteIndexBufferData(int firstIndex, const void *source, int indexCount, int indexBuffer)
{
    return Write<IndexBufferKind>(firstIndex, source, indexCount, indexBuffer);
}

} // namespace Quarn
