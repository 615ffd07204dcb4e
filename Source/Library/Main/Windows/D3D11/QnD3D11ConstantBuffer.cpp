// Constant buffers of the Direct3D 11 back end: a device buffer with a
// system copy right behind its header. Writers change the copy and mark it
// dirty; the whole copy goes up in one UpdateSubresource before the next draw
// (G_D3D11_ApplyPendingStates) or when a caller asks. A base buffer also
// remembers what its device buffer holds, so that the draw-time upload skips
// a copy that was written again with the same values (a full state refresh
// rewrites them all every frame). The seven base buffers
// carry every constant the built-in shaders read and live as long as the
// device; the same objects back "ShaderConstantBuffer" handles. Every live
// buffer is on one list, guarded by that handle type's lock, since a loader
// worker may create one (the device call itself is posted to the main
// thread by the wrapper layer, outside the lock).

#include "Windows/D3D11/QnD3D11State.h"

#include "Base/QnHandle.h"
#include "Base/QnLog.h"
#include "Graphics/QnGraphicsShader.h"
#include "Quarn/QnMemory.h"

#include <cstddef>
#include <cstring>

namespace Quarn {

D3D11BaseConstantBuffersRecord D3D11BaseConstantBuffers = {};

namespace {

// Base buffer sizes in bytes, in creation order.
constexpr int BASE_SIZES[D3D11_BASE_CONSTANT_BUFFER_COUNT] = {768, 256, 288, 2592, 64, 96, 256};

constexpr int BaseBytes()
{
    int total = 0;
    for (int size : BASE_SIZES) total += size;
    return total;
}
static_assert(BaseBytes() == D3D11_BASE_CONSTANT_BYTES, "the device copies hold every base buffer");

// Where base buffer n's device copy starts, or -1 when the object is not a base buffer.
int DeviceCopyOffset(const D3D11ConstantBuffer *object, int &index)
{
    int offset = 0;
    for (index = 0; index < D3D11_BASE_CONSTANT_BUFFER_COUNT; ++index) {
        if (D3D11BaseConstantBuffers.buffers[index] == object) return offset;
        offset += BASE_SIZES[index];
    }
    return -1;
}

// The copy sits right behind the header, whatever the header's size on this build.
constexpr size_t HEADER_BYTES = sizeof(D3D11ConstantBuffer);
static_assert(sizeof(void *) != 4 || HEADER_BYTES == 24, "the 32-bit header is 24 bytes");

TrackedLock *ListLock() { return &HandleTypeManagers[HANDLE_TYPE_SHADER_CONSTANT_BUFFER].lock; }

struct ListHold {
    ListHold() { TrackedLockEnter(ListLock(), "QnGraphicsD3D11", __LINE__); }
    ~ListHold() { TrackedLockLeave(ListLock()); }
    ListHold(const ListHold &) = delete;
    ListHold &operator=(const ListHold &) = delete;
};

D3D11ConstantBuffer *ObjectOf(SHADERCBDATA *record)
{
    return record != nullptr ? static_cast<D3D11ConstantBuffer *>(record->backEnd->deviceBuffer) : nullptr;
}

} // namespace

float *G_D3D11_WriteBaseConstants(int buffer)
{
    static float spare[BASE_SIZES[3] / 4];   // written while no base buffer exists; never read
    D3D11ConstantBuffer *object = D3D11BaseConstantBuffers.buffers[buffer];
    if (object == nullptr) return spare;
    object->dirty = 1;
    return static_cast<float *>(object->systemCopy);
}

const float *G_D3D11_BaseConstants(int buffer)
{
    static const float zeros[BASE_SIZES[3] / 4] = {};
    const D3D11ConstantBuffer *object = D3D11BaseConstantBuffers.buffers[buffer];
    return object != nullptr ? static_cast<const float *>(object->systemCopy) : zeros;
}

// The lock guards the list only: a worker's creation waits for the main
// thread to make the device buffer, and holding the lock through that wait
// would stop a main thread that creates or destroys a buffer of its own.
D3D11ConstantBuffer *G_D3D11_CreateConstantBufferObject(int size, int async)
{
    D3D11BaseConstantBuffersRecord &list = D3D11BaseConstantBuffers;
    if (size < 0 || size % 16 != 0) {
        WriteLogTextUtf16(L"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    auto *object = static_cast<D3D11ConstantBuffer *>(QN_ALLOC_ZEROED(HEADER_BYTES + static_cast<size_t>(size)));
    if (object == nullptr) {
        WriteLogTextUtf16(L"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    if (G_D3D11_ApiCreateBufferPosted(&desc, nullptr, &buffer, async) != S_OK) {
        WriteLogTextUtf16(L"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        if (buffer != nullptr) G_D3D11_ApiReleasePosted(buffer, async);
        QN_FREE(object);
        return nullptr;
    }
    object->size = size;
    object->buffer = buffer;
    object->systemCopy = reinterpret_cast<unsigned char *>(object) + HEADER_BYTES;
    ListHold hold;
    object->next = list.listHead;
    if (list.listHead != nullptr) list.listHead->previous = object;
    list.listHead = object;
    ++list.listCount;
    return object;
}

// The slots that still name the buffer are forgotten in the copy only: the
// device keeps it bound until something else goes there.
int G_D3D11_DestroyConstantBufferObject(D3D11ConstantBuffer *object)
{
    D3D11BaseConstantBuffersRecord &list = D3D11BaseConstantBuffers;
    D3D11BoundStateRecord &b = D3D11BoundState;
    for (int slot = 0; slot < D3D11_CONSTANT_BUFFER_SLOTS; ++slot) {
        if (b.psConstantBuffers[slot] == object->buffer) b.psConstantBuffers[slot] = nullptr;
        if (b.vsConstantBuffers[slot] == object->buffer) b.vsConstantBuffers[slot] = nullptr;
    }
    ReleaseInto(object->buffer, G_D3D11_ApiReleaseBuffer);
    {
        ListHold hold;
        if (object->previous != nullptr) object->previous->next = object->next;
        else list.listHead = object->next;
        if (object->next != nullptr) object->next->previous = object->previous;
        --list.listCount;
    }
    QN_FREE(object);
    return 0;
}

int G_D3D11_UploadConstantBufferObject(D3D11ConstantBuffer *object)
{
    // A program's buffer that a reset could not make again has no device buffer.
    if (!object->dirty || object->buffer == nullptr) return 0;
    G_D3D11_ApiUpdateSubresource(object->buffer, 0, nullptr, object->systemCopy, 0, 0);
    object->dirty = 0;
    int index = 0;
    const int offset = DeviceCopyOffset(object, index);
    if (offset >= 0) {
        D3D11BaseConstantBuffersRecord &base = D3D11BaseConstantBuffers;
        std::memcpy(base.deviceCopies + offset, object->systemCopy, static_cast<size_t>(object->size));
        base.deviceCopyValid[index] = 1;
    }
    return 0;
}

int G_D3D11_UploadChangedBaseConstants()
{
    D3D11BaseConstantBuffersRecord &base = D3D11BaseConstantBuffers;
    int offset = 0;
    for (int i = 0; i < D3D11_BASE_CONSTANT_BUFFER_COUNT; offset += BASE_SIZES[i], ++i) {
        D3D11ConstantBuffer *object = base.buffers[i];
        if (object == nullptr || !object->dirty) continue;
        if (base.deviceCopyValid[i] && object->buffer != nullptr &&
            std::memcmp(base.deviceCopies + offset, object->systemCopy, static_cast<size_t>(object->size)) == 0) {
            object->dirty = 0;
            continue;
        }
        G_D3D11_UploadConstantBufferObject(object);
    }
    return 0;
}

int G_D3D11_BindPSConstantBufferObjects(int first, int count, D3D11ConstantBuffer *const *buffers)
{
    if (first < 0 || count < 0 || first + count > D3D11_CONSTANT_BUFFER_SLOTS) return -1;
    ID3D11Buffer *gathered[D3D11_CONSTANT_BUFFER_SLOTS] = {};
    for (int i = 0; i < count; ++i) gathered[i] = buffers[i] != nullptr ? buffers[i]->buffer : nullptr;
    return G_D3D11_StateSetPSConstantBuffers(first, count, gathered);
}

int G_D3D11_CreateBaseConstantBuffers()
{
    D3D11BaseConstantBuffersRecord &base = D3D11BaseConstantBuffers;
    WriteLogTextUtf16(L"各種シェーダー用定数バッファの作成.... ");
    for (int32_t &valid : base.deviceCopyValid) valid = 0;
    for (int i = 0; i < D3D11_BASE_CONSTANT_BUFFER_COUNT; ++i) {
        base.buffers[i] = G_D3D11_CreateConstantBufferObject(BASE_SIZES[i], 0);
        if (base.buffers[i] == nullptr) {
            WriteLogTextUtf16(L"失敗\n");
            G_D3D11_DestroyBaseConstantBuffers();
            return -1;
        }
    }
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

int G_D3D11_DestroyBaseConstantBuffers()
{
    for (int32_t &valid : D3D11BaseConstantBuffers.deviceCopyValid) valid = 0;
    for (D3D11ConstantBuffer *&buffer : D3D11BaseConstantBuffers.buffers) {
        if (buffer == nullptr) continue;
        G_D3D11_DestroyConstantBufferObject(buffer);
        buffer = nullptr;
    }
    return 0;
}

// ---- Across a device re-creation -------------------------------------------------------------------

namespace {

bool IsBaseBuffer(const D3D11ConstantBuffer *object)
{
    for (const D3D11ConstantBuffer *base : D3D11BaseConstantBuffers.buffers)
        if (base == object) return true;
    return false;
}

} // namespace

// The program's buffers let go of the device buffer of the device that is
// going (which it would otherwise keep alive) and keep their records and
// system copies; the slots that named one are forgotten in the copy.
int G_D3D11_ReleaseProgramConstantBuffers()
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    ListHold hold;
    for (D3D11ConstantBuffer *object = D3D11BaseConstantBuffers.listHead; object != nullptr; object = object->next) {
        if (IsBaseBuffer(object) || object->buffer == nullptr) continue;
        for (int slot = 0; slot < D3D11_CONSTANT_BUFFER_SLOTS; ++slot) {
            if (b.psConstantBuffers[slot] == object->buffer) b.psConstantBuffers[slot] = nullptr;
            if (b.vsConstantBuffers[slot] == object->buffer) b.vsConstantBuffers[slot] = nullptr;
        }
        ReleaseInto(object->buffer, G_D3D11_ApiReleaseBuffer);
    }
    return 0;
}

// Each program's buffer gets a device buffer of the new device holding its
// system copy; one the device refuses is logged and stays without, and
// binds and uploads nothing until the next re-creation.
int G_D3D11_RecreateProgramConstantBuffers()
{
    ListHold hold;
    for (D3D11ConstantBuffer *object = D3D11BaseConstantBuffers.listHead; object != nullptr; object = object->next) {
        if (IsBaseBuffer(object) || object->buffer != nullptr) continue;
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = static_cast<UINT>(object->size);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        const D3D11_SUBRESOURCE_DATA data = {object->systemCopy, 0, 0};
        ID3D11Buffer *buffer = nullptr;
        if (G_D3D11_ApiCreateBuffer(&desc, object->size > 0 ? &data : nullptr, &buffer) != S_OK) {
            ReleaseInto(buffer, G_D3D11_ApiReleaseBuffer);
            WriteLogTextUtf16(L"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
            continue;
        }
        object->buffer = buffer;
        object->dirty = 0;
    }
    return 0;
}

// ---- "ShaderConstantBuffer" handles --------------------------------------------------------------------

int G_D3D11_CreateConstantBuffer(int handle, int size, int inLoad)
{
    auto *record = inLoad ? HandleRecordOfType<SHADERCBDATA>(handle, HANDLE_TYPE_SHADER_CONSTANT_BUFFER)
                          : ReadyHandleRecord<SHADERCBDATA>(handle, HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
    if (record == nullptr) return -1;
    D3D11ConstantBuffer *object = G_D3D11_CreateConstantBufferObject(size, inLoad);
    record->backEnd->deviceBuffer = object;
    return object != nullptr ? 0 : -1;
}

void *G_D3D11_GetConstantBufferMemory(SHADERCBDATA *record)
{
    D3D11ConstantBuffer *object = ObjectOf(record);
    return object != nullptr ? object->systemCopy : nullptr;
}

int G_D3D11_BindConstantBuffer(SHADERCBDATA *record, int stage, int slot)
{
    D3D11ConstantBuffer *object = ObjectOf(record);
    if (object == nullptr || slot < 0 || slot >= D3D11_CONSTANT_BUFFER_SLOTS) return 0;
    if (stage == 0) G_D3D11_StateSetVSConstantBuffers(slot, 1, &object->buffer);
    else if (stage == 1) G_D3D11_StateSetPSConstantBuffers(slot, 1, &object->buffer);
    return 0;
}

int G_D3D11_ReleaseConstantBuffer(SHADERCBDATA *record)
{
    D3D11ConstantBuffer *object = ObjectOf(record);
    if (object == nullptr) return 0;
    G_D3D11_DestroyConstantBufferObject(object);
    record->backEnd->deviceBuffer = nullptr;
    return 0;
}

int G_D3D11_UploadConstantBuffer(SHADERCBDATA *record)
{
    D3D11ConstantBuffer *object = ObjectOf(record);
    if (object == nullptr) return 0;
    object->dirty = 1;
    return G_D3D11_UploadConstantBufferObject(object);
}

} // namespace Quarn
