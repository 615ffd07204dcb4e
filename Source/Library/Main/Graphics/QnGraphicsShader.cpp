// The program's own shaders: the "Shader" and "ShaderConstantBuffer" handle
// types (registered by graphics start-up through their record infos), shader
// creation from files and memory with its asynchronous form, constants looked
// up by name, the constant-register setters and resets, the constant
// buffers, the extra render-target slots, the software-only start-up flag
// and the vertical-blank wait. Programs call the public functions; the
// switches bind the shaders through LookupUserShader; the back ends make,
// restore and release the device objects through the dispatchers. Nothing
// here looks inside the byte code.

#include "Graphics/QnGraphicsShader.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "File/QnFile.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Quarn {

namespace {

// Path buffer of an asynchronous file load, in bytes.
constexpr int SHADER_PATH_BYTES = 2048;
// BindShaderConstantBuffer accepts slots 0 through 13 for either stage; slot 14 or above is
// refused with -1.
constexpr int CONSTANT_BUFFER_SLOTS = 14;
// BindRenderTargetSlot accepts surface indices 0 to 5, one per face of a cube graph; a plain graph
// is bound with surface 0.
constexpr int CUBE_FACES = 6;
// The program's constants take precedence over the engine's own use of a
// register (lower layers) until it resets them.
constexpr int PROGRAM_CONSTANT_LAYER = 3;

// Constant kinds and how many registers a program may set or reset.
struct ConstantKind {
    // The kind number handed to the back-end dispatchers, so that they know which register file
    // the values go to.
    int kind;
    // One past the highest register a setter may write. RegistersFit compares first plus count
    // against it.
    int setLimit;
    // One past the highest register a reset may touch. It can differ from setLimit, as it does for
    // the pixel floats.
    int resetLimit;
};
// Vertex floats: 256 registers, each of four floats.
constexpr ConstantKind VERTEX_FLOAT = {0, 256, 256};
constexpr ConstantKind VERTEX_INT = {1, 16, 16};
constexpr ConstantKind VERTEX_BOOL = {2, 16, 16};
// Pixel floats can be set only up to register 223, but can be reset up to register 255. For
// example, setting first 220 with count 8 reaches 228, which is past 224 and refused, while the
// same reset is taken.
constexpr ConstantKind PIXEL_FLOAT = {3, 224, 256};
constexpr ConstantKind PIXEL_INT = {4, 16, 16};
constexpr ConstantKind PIXEL_BOOL = {5, 16, 16};

// All three must hold: a device exists, the programmable pipeline is on, and graphics has started.
// Every creation entry tests this before it makes a handle.
bool ShadersAvailable()
{
    const GraphicsStateRecord &g = GraphicsState;
    return G_Hw_HasDevice() != 0 && g.shaderPipeline != 0 && g.started != 0;
}

// The range test of every setter and reset: in 64 bits, so that a huge count
// cannot wrap past it, and a negative count is refused.
bool RegistersFit(int first, int64_t count, int limit)
{
    // first is promoted to 64 bits by count, so the sum cannot wrap. For example, first 250 with
    // count 10 against a limit of 256 gives 260, which is refused; first 252 with count 4 gives
    // exactly 256, which is taken.
    return first >= 0 && count >= 0 && first + count <= limit;
}

// count registers of the kind from values; 0 without programmable shaders.
int SendConstants(const ConstantKind &k, int first, const void *values, int64_t count)
{
    // Without the pipeline the call reports success and sends nothing, even for a range or pointer
    // it would otherwise refuse. The pipeline test therefore comes before the range test.
    if (!GraphicsState.shaderPipeline) return 0;
    if (!RegistersFit(first, count, k.setLimit)) return -1;
    // A count of zero succeeds even with null values, because nothing would be read from them.
    if (count == 0) return 0;
    if (values == nullptr) return -1;
    // count already fits in the register file at this point (256 at most), so narrowing it to int
    // cannot lose bits.
    G_Hw_SetShaderConstants(k.kind, PROGRAM_CONSTANT_LAYER, first, values, static_cast<int>(count), 1);
    return 0;
}

// Returns registers to the values of the lower layers by dropping the program's layer. Like the
// setters, it does nothing and succeeds without the pipeline, and it does nothing for a count of
// zero.
int ResetConstants(const ConstantKind &k, int first, int count)
{
    if (!GraphicsState.shaderPipeline) return 0;
    if (!RegistersFit(first, count, k.resetLimit)) return -1;
    if (count == 0) return 0;
    G_Hw_ResetShaderConstants(k.kind, PROGRAM_CONSTANT_LAYER, first, count);
    return 0;
}

// One value into all four components of each register. The range is tested
// before anything is copied, so the local buffer of the largest register
// file is always large enough.
template <class T> int SendReplicated(const ConstantKind &k, int first, const T *values, int count)
{
    // The fit test against setLimit bounds count by the largest register file, 256. The 256 * 4
    // buffer below therefore always holds count registers of four components each.
    if (!GraphicsState.shaderPipeline) return 0;
    if (!RegistersFit(first, count, k.setLimit)) return -1;
    // Null values are refused only when something would be read. A count of zero goes on to
    // SendConstants, which returns 0.
    if (count > 0 && values == nullptr) return -1;
    T wide[256 * 4];
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) wide[i * 4 + c] = values[i];
    // The widened buffer is sent as count registers, so one float 2.5 becomes the register (2.5,
    // 2.5, 2.5, 2.5).
    return SendConstants(k, first, wide, count);
}

// Each matrix takes four consecutive registers. For example, first 8 with count 3 writes registers
// 8 through 19. With transpose set, rows and columns are swapped before sending.
int SendMatrices(const ConstantKind &k, int first, const MAT44F *matrices, int count, bool transpose)
{
    if (!GraphicsState.shaderPipeline) return 0;
    // The register count is count * 4, computed in 64 bits, so a huge matrix count cannot wrap
    // into range. A negative count is refused here, before the multiplication.
    if (count < 0 || !RegistersFit(first, int64_t{count} * 4, k.setLimit)) return -1;
    // A null pointer is passed straight on, so SendConstants refuses it when count > 0 and accepts
    // it when count is 0. The transpose loop is never reached with null.
    if (!transpose || matrices == nullptr) return SendConstants(k, first, matrices, int64_t{count} * 4);
    // 64 matrices fill 256 registers, the largest register file. The fit test above keeps count
    // within this array.
    MAT44F transposed[256 / 4];
    for (int i = 0; i < count; ++i)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) transposed[i].m[row][column] = matrices[i].m[column][row];
    return SendConstants(k, first, transposed, int64_t{count} * 4);
}

// ---- Creation jobs ----

int ShaderFileJob(AsyncLoadItem *item);
// Declared before CreateDeviceShader so that the job bodies further down can be named where the
// creation calls pack them.
int ShaderMemoryJob(AsyncLoadItem *item);
int ConstantBufferJob(AsyncLoadItem *item);
using ShaderFileArguments = AsyncLoadArguments<int32_t, int32_t, const wchar_t *>;
using ShaderMemoryArguments = AsyncLoadArguments<int32_t, int32_t, const void *, int32_t, int32_t>;
using ConstantBufferArguments = AsyncLoadArguments<int32_t, int32_t>;

// The back end makes the device shader and its own copy of the byte code;
// with freeBlock it frees the caller's block whatever the outcome.
int CreateDeviceShader(int shader, int vertexKind, const void *byteCode, int size, int freeBlock, int inAsyncLoad)
{
    // During an asynchronous load the handle is still pending, so inAsyncLoad selects the lookup
    // that accepts pending handles.
    SHADERDATA *record = LookupShader(shader, inAsyncLoad);
    if (record == nullptr) {
        // When the handle is gone the block is still freed if freeBlock was set, so the caller's
        // ownership hand-off holds on every path.
        if (freeBlock) QN_FREE(const_cast<void *>(byteCode));
        return -1;
    }
    // The kind is stored before the back end is called, so LookupUserShader sees the requested
    // stage even if the device call fails.
    record->kind = vertexKind;
    return G_Hw_CreateUserShader(shader, vertexKind, const_cast<void *>(byteCode), size, freeBlock, inAsyncLoad) < 0
               ? -1
               : 0;
}

// The end of every asynchronous creation: a failed one leaves no handle. The
// deletion is asked for before the load ends, so that nobody waiting for the
// load can see the failed handle alive.
int EndCreationJob(int handle, int result)
{
    // The job always returns 0 to the loader. Failure is reported only by the handle being deleted
    // once its load ends.
    if (result < 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

int ShaderFileJob(AsyncLoadItem *item)
{
    // The job runs with inAsyncLoad 1, so it reaches the handle while it is still marked as
    // loading.
    const auto [shader, vertexKind, path] = ShaderFileArguments::Unpack(item);
    return EndCreationJob(shader, LoadShaderFileIntoHandle(shader, vertexKind, path, 1));
}

int ShaderMemoryJob(AsyncLoadItem *item)
{
    // byteCode is the caller's pointer, packed without a copy. With freeBlock 0, as every public
    // entry passes, the block must stay valid until the job has run.
    const auto [shader, vertexKind, byteCode, size, freeBlock] = ShaderMemoryArguments::Unpack(item);
    return EndCreationJob(shader, CreateDeviceShader(shader, vertexKind, byteCode, size, freeBlock, 1));
}

int ConstantBufferJob(AsyncLoadItem *item)
{
    const auto [buffer, size] = ConstantBufferArguments::Unpack(item);
    // The back end's result is folded to -1 or 0 so that EndCreationJob can decide whether to
    // delete the handle.
    return EndCreationJob(buffer, G_Hw_CreateConstantBuffer(buffer, size, 1) < 0 ? -1 : 0);
}

// Queues a creation job for a fresh handle; the handle is gone when that fails.
int QueueCreation(int handle, AsyncLoadItem *item)
{
    // On success the handle is returned at once, before the job has made anything. Failure of the
    // creation shows later as the handle being deleted.
    if (QueueHandleAsyncLoad(handle, item) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// The end of every synchronous creation.
int FinishCreation(int handle, int result, int inAsyncLoad)
{
    // The async-load mark is ended first, so that the deletion below does not meet a handle still
    // marked as loading.
    if (inAsyncLoad) EndHandleAsyncLoad(handle);
    if (result < 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// Calls the UTF-16 twin with the narrow name converted, or with null when
// the name is null or cannot be converted (which the twin refuses).
template <class Call> auto WithWideName(const char *name, Call call)
{
    // A null name reaches the twin as null, and every twin in this file returns -1 or null for a
    // null name.
    if (name == nullptr) return call(nullptr);
    const WideText wide(name);
    if (wide.failed()) return call(nullptr);
    return call(wide.get());
}

SHADERCBDATA *LookupConstantBuffer(int buffer)
{
    // Only handles whose load has finished are found, so a buffer still being created
    // asynchronously cannot be written, uploaded or bound.
    return ReadyHandleRecord<SHADERCBDATA>(buffer, HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
}

} // namespace

// ---- Records --------------------------------------------------------------------------------------

int InitShaderRecord(HandleHeader *header)
{
    // backEnd points into the record's own storage, giving the dispatchers one pointer to follow
    // whatever the back end.
    SHADERDATA *record = reinterpret_cast<SHADERDATA *>(header);
    record->backEnd = &record->backEndData;
    return 0;
}

int ReleaseShaderRecord(HandleHeader *header)
{
    // Clears the program's current vertex and pixel shader selections that name this handle, so
    // that no draw binds a shader whose device object is about to be released.
    SHADERDATA *record = reinterpret_cast<SHADERDATA *>(header);
    GraphicsStateRecord &g = GraphicsState;
    if (g.userVertexShader == header->handle) g.userVertexShader = 0;
    if (g.userPixelShader == header->handle) g.userPixelShader = 0;
    // The kept copy of the byte code, set by KeepShaderByteCode, is owned by the record and freed
    // here before the device object goes.
    if (record->byteCode != nullptr) QN_FREE(record->byteCode);
    record->byteCode = nullptr;
    G_Hw_ReleaseUserShader(record);
    return 0;
}

int InitShaderCBRecord(HandleHeader *header)
{
    SHADERCBDATA *record = reinterpret_cast<SHADERCBDATA *>(header);
    record->backEnd = &record->backEndData;
    return 0;
}

int ReleaseShaderCBRecord(HandleHeader *header)
{
    // The record has no memory of its own to free here; all of its release is the back end's.
    G_Hw_ReleaseConstantBuffer(reinterpret_cast<SHADERCBDATA *>(header));
    return 0;
}

GraphicsHandleRecordInfo ShaderHandleRecordInfo()
{
    // Graphics start-up registers the handle type with this: the record size, plus the callbacks
    // run when a record is made and when it is released.
    return {static_cast<int32_t>(sizeof(SHADERDATA)), InitShaderRecord, ReleaseShaderRecord};
}

GraphicsHandleRecordInfo ConstantBufferHandleRecordInfo()
{
    return {static_cast<int32_t>(sizeof(SHADERCBDATA)), InitShaderCBRecord, ReleaseShaderCBRecord};
}

// With pendingAllowed the handle may still be loading; otherwise only a finished one is found.
SHADERDATA *LookupShader(int shader, int pendingAllowed)
{
    return pendingAllowed ? HandleRecordOfType<SHADERDATA>(shader, HANDLE_TYPE_SHADER)
                          : ReadyHandleRecord<SHADERDATA>(shader, HANDLE_TYPE_SHADER);
}

SHADERDATA *LookupUserShader(int shader, int vertexKind)
{
    // Only finished handles are bound. A handle whose deletion is already asked for is skipped as
    // well.
    SHADERDATA *record = LookupShader(shader, 0);
    if (record == nullptr || record->header.deleteRequested) return nullptr;
    // vertexKind 1 matches vertex shaders (kind 1); every other value matches pixel shaders (kind
    // 0). For example, asking with 2 for a pixel shader's handle returns the record, while asking
    // with 1 returns null.
    return record->kind == (vertexKind == 1 ? 1 : 0) ? record : nullptr;
}

// ---- Making shaders -------------------------------------------------------------------------------

int AddShaderHandle(int inAsyncLoad)
{
    // Only the started and pipeline tests are made here. The creation entries also test for a
    // device through ShadersAvailable.
    const GraphicsStateRecord &g = GraphicsState;
    if (!g.started || !g.shaderPipeline) return -1;
    return CreateHandle(HANDLE_TYPE_SHADER, inAsyncLoad, -1);
}

int LoadShaderFileIntoHandle(int shader, int vertexKind, const wchar_t *path, int inAsyncLoad)
{
    if (LookupShader(shader, inAsyncLoad) == nullptr) return -1;
    // A zero result means the file did not open. The size is taken by seeking to the end, reading
    // the position and seeking back.
    const intptr_t file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return -1;
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0, SEEK_SET);
    // An empty file is no shader, and a size past int is no shader either
    // (taking its low bits would read a stranger's length).
    if (size <= 0 || size > INT32_MAX) {
        FileAccessClose(file);
        return -1;
    }
    // The block holds the whole file and is handed to CreateDeviceShader with freeBlock 1, so the
    // back end is responsible for freeing it from then on.
    void *block = QN_ALLOC(static_cast<size_t>(size));
    if (block == nullptr) {
        FileAccessClose(file);
        return WriteLogTextUtf16(L"シェーダーのバイナリデータを格納するメモリ領域の確保に失敗しました\n");
    }
    // One item of size bytes is asked for, so a short read returns 0 rather than 1 and the partial
    // block is freed.
    const size_t read = FileAccessRead(block, static_cast<size_t>(size), 1, file);
    FileAccessClose(file);
    if (read != 1) {
        QN_FREE(block);
        return -1;
    }
    return CreateDeviceShader(shader, vertexKind, block, static_cast<int>(size), 1, inAsyncLoad);
}

int LoadShaderFileCore(int vertexKind, const wchar_t *path, int async)
{
    // The handle is always made as a finished one (0), even for the asynchronous path. The queued
    // job then marks the end of its load.
    if (!ShadersAvailable() || path == nullptr) return -1;
    const int shader = AddShaderHandle(0);
    if (shader == -1) return -1;
    if (async) {
        // The path is made full before the job is queued. The buffer is 2048 bytes, which is 1024
        // characters where wchar_t is two bytes.
        wchar_t fullPath[SHADER_PATH_BYTES / sizeof(wchar_t)] = {};
        MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
        return QueueCreation(shader, ShaderFileArguments::Pack(ShaderFileJob, shader, vertexKind, fullPath));
    }
    // The synchronous path runs the same body as the job does, with inAsyncLoad 0, so
    // FinishCreation only deletes the handle on failure.
    return FinishCreation(shader, LoadShaderFileIntoHandle(shader, vertexKind, path, 0), 0);
}

int CreateShaderFromMemoryCore(int vertexKind, const void *byteCode, int size, int freeBlock, int async,
                               int inAsyncLoad)
{
    if (!ShadersAvailable() || byteCode == nullptr || size <= 0) return -1;
    const int shader = AddShaderHandle(inAsyncLoad);
    if (shader == -1) return -1;
    // A call made from inside an asynchronous load does not queue another job; it creates the
    // shader directly in that load.
    if (async && !inAsyncLoad) {
        return QueueCreation(shader, ShaderMemoryArguments::Pack(ShaderMemoryJob, shader, vertexKind, byteCode, size,
                                                                 freeBlock));
    }
    return FinishCreation(shader, CreateDeviceShader(shader, vertexKind, byteCode, size, freeBlock, inAsyncLoad),
                          inAsyncLoad);
}

// Vertex shaders are kind 1 and pixel shaders kind 0. Whether the load is queued follows the
// global async-load setting at the time of the call.
int LoadVertexShaderFileW(const wchar_t *path) { return LoadShaderFileCore(1, path, IsAsyncLoadEnabled()); }
int LoadPixelShaderFileW(const wchar_t *path) { return LoadShaderFileCore(0, path, IsAsyncLoadEnabled()); }

// The wide function is passed as the callable, so a name that cannot be converted reaches it as
// null and is refused there.
int LoadVertexShaderFile(const char *path) { return WithWideName(path, LoadVertexShaderFileW); }

int LoadPixelShaderFile(const char *path) { return WithWideName(path, LoadPixelShaderFileW); }

int CreateVertexShaderFromMemory(const void *byteCode, int size)
{
    // freeBlock 0 leaves the caller's block with the caller. With async loading on, that block has
    // to outlive the queued job.
    return CreateShaderFromMemoryCore(1, byteCode, size, 0, IsAsyncLoadEnabled(), 0);
}

int CreatePixelShaderFromMemory(const void *byteCode, int size)
{
    return CreateShaderFromMemoryCore(0, byteCode, size, 0, IsAsyncLoadEnabled(), 0);
}

int DeleteShaderHandle(int shader) { return DeleteHandle(shader); }

int DeleteAllShaderHandles()
{
    // Before start-up there are no handles to delete, and 0 is returned.
    return GraphicsState.started ? DeleteAllHandles(HANDLE_TYPE_SHADER, nullptr) : 0;
}

// ---- Constants by name ----------------------------------------------------------------------------

int GetShaderConstCountW(const wchar_t *name, int shader)
{
    // Only a finished handle answers. The constant's register count, default values and first
    // register are all worked out by the back end from the name.
    SHADERDATA *record = LookupShader(shader, 0);
    if (name == nullptr || record == nullptr) return -1;
    return G_Hw_GetShaderConstCount(name, record);
}

const float *GetShaderConstDefaultW(const wchar_t *name, int shader)
{
    SHADERDATA *record = LookupShader(shader, 0);
    if (name == nullptr || record == nullptr) return nullptr;
    return G_Hw_GetShaderConstDefault(name, record);
}

int GetShaderConstIndexW(const wchar_t *name, int shader)
{
    SHADERDATA *record = LookupShader(shader, 0);
    if (name == nullptr || record == nullptr) return -1;
    return G_Hw_GetShaderConstIndex(name, record);
}

int GetShaderConstCount(const char *name, int shader)
{
    return WithWideName(name, [shader](const wchar_t *wide) { return GetShaderConstCountW(wide, shader); });
}

const float *GetShaderConstDefault(const char *name, int shader)
{
    return WithWideName(name, [shader](const wchar_t *wide) { return GetShaderConstDefaultW(wide, shader); });
}

int GetShaderConstIndex(const char *name, int shader)
{
    return WithWideName(name, [shader](const wchar_t *wide) { return GetShaderConstIndexW(wide, shader); });
}

// ---- Constant registers ---------------------------------------------------------------------------

int SetPixelShaderFloat4(int reg, float x, float y, float z, float w)
{
    // One register of four floats, written as x, y, z, w in that order.
    const float values[4] = {x, y, z, w};
    return SendConstants(PIXEL_FLOAT, reg, values, 1);
}

int SetVertexShaderFloat4(int reg, float x, float y, float z, float w)
{
    const float values[4] = {x, y, z, w};
    return SendConstants(VERTEX_FLOAT, reg, values, 1);
}

int SetPixelShaderFloat4Array(int first, const float *values, int count)
{
    // count counts registers, not floats, so values must hold four floats for each register.
    return SendConstants(PIXEL_FLOAT, first, values, count);
}

int SetVertexShaderFloat4Array(int first, const float *values, int count)
{
    return SendConstants(VERTEX_FLOAT, first, values, count);
}

// The matrix parameter is a copy, so its address stays valid for the single send.
int SetPixelShaderMatrix(int first, MAT44F matrix) { return SendMatrices(PIXEL_FLOAT, first, &matrix, 1, false); }
int SetVertexShaderMatrix(int first, MAT44F matrix) { return SendMatrices(VERTEX_FLOAT, first, &matrix, 1, false); }

int SetPixelShaderMatrixArray(int first, const MAT44F *matrices, int count)
{
    return SendMatrices(PIXEL_FLOAT, first, matrices, count, false);
}

int SetVertexShaderMatrixArray(int first, const MAT44F *matrices, int count)
{
    return SendMatrices(VERTEX_FLOAT, first, matrices, count, false);
}

int SetPixelShaderMatrixTransposed(int first, MAT44F matrix)
{
    return SendMatrices(PIXEL_FLOAT, first, &matrix, 1, true);
}

int SetVertexShaderMatrixTransposed(int first, MAT44F matrix)
{
    return SendMatrices(VERTEX_FLOAT, first, &matrix, 1, true);
}

int SetPixelShaderMatrixTransposedArray(int first, const MAT44F *matrices, int count)
{
    return SendMatrices(PIXEL_FLOAT, first, matrices, count, true);
}

int SetVertexShaderMatrixTransposedArray(int first, const MAT44F *matrices, int count)
{
    return SendMatrices(VERTEX_FLOAT, first, matrices, count, true);
}

int SetPixelShaderInt4(int reg, int x, int y, int z, int w)
{
    const int values[4] = {x, y, z, w};
    return SendConstants(PIXEL_INT, reg, values, 1);
}

int SetVertexShaderInt4(int reg, int x, int y, int z, int w)
{
    const int values[4] = {x, y, z, w};
    return SendConstants(VERTEX_INT, reg, values, 1);
}

int SetPixelShaderInt4Array(int first, const int *values, int count)
{
    return SendConstants(PIXEL_INT, first, values, count);
}

int SetVertexShaderInt4Array(int first, const int *values, int count)
{
    return SendConstants(VERTEX_INT, first, values, count);
}

// One BOOL per register. Only the pixel stage has Bool setters here, although a vertex Bool reset
// exists.
int SetPixelShaderBool(int reg, BOOL value) { return SendConstants(PIXEL_BOOL, reg, &value, 1); }

int SetPixelShaderBoolArray(int first, const BOOL *values, int count)
{
    return SendConstants(PIXEL_BOOL, first, values, count);
}

// Each of these sends one register whose four components all hold value.
int SetPixelShaderFloat(int reg, float value) { return SendReplicated(PIXEL_FLOAT, reg, &value, 1); }
int SetVertexShaderFloat(int reg, float value) { return SendReplicated(VERTEX_FLOAT, reg, &value, 1); }

int SetPixelShaderFloatArray(int first, const float *values, int count)
{
    return SendReplicated(PIXEL_FLOAT, first, values, count);
}

int SetVertexShaderFloatArray(int first, const float *values, int count)
{
    return SendReplicated(VERTEX_FLOAT, first, values, count);
}

int SetPixelShaderInt(int reg, int value) { return SendReplicated(PIXEL_INT, reg, &value, 1); }
int SetVertexShaderInt(int reg, int value) { return SendReplicated(VERTEX_INT, reg, &value, 1); }

int SetPixelShaderIntArray(int first, const int *values, int count)
{
    return SendReplicated(PIXEL_INT, first, values, count);
}

int SetVertexShaderIntArray(int first, const int *values, int count)
{
    return SendReplicated(VERTEX_INT, first, values, count);
}

// Resets use resetLimit, so the pixel float reset covers up to 256 registers where the setters
// stop at 224.
int ResetVertexShaderFloat4(int first, int count) { return ResetConstants(VERTEX_FLOAT, first, count); }
int ResetVertexShaderInt4(int first, int count) { return ResetConstants(VERTEX_INT, first, count); }
int ResetVertexShaderBool(int first, int count) { return ResetConstants(VERTEX_BOOL, first, count); }
int ResetPixelShaderFloat4(int first, int count) { return ResetConstants(PIXEL_FLOAT, first, count); }
int ResetPixelShaderInt4(int first, int count) { return ResetConstants(PIXEL_INT, first, count); }
int ResetPixelShaderBool(int first, int count) { return ResetConstants(PIXEL_BOOL, first, count); }

// ---- Constant buffers -----------------------------------------------------------------------------

int AddShaderConstantBufferHandle(int inAsyncLoad)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (!g.started || !g.shaderPipeline) return -1;
    return CreateHandle(HANDLE_TYPE_SHADER_CONSTANT_BUFFER, inAsyncLoad, -1);
}

int CreateShaderConstantBufferCore(int size, int async, int inAsyncLoad)
{
    // As with shaders, the size and availability are checked before any handle exists, so a
    // refusal leaves nothing behind.
    if (!ShadersAvailable() || size <= 0) return -1;
    const int buffer = AddShaderConstantBufferHandle(inAsyncLoad);
    if (buffer == -1) return -1;
    // An inner call, made during an async load, builds the buffer directly instead of queueing a
    // job.
    if (async && !inAsyncLoad)
        return QueueCreation(buffer, ConstantBufferArguments::Pack(ConstantBufferJob, buffer, size));
    return FinishCreation(buffer, G_Hw_CreateConstantBuffer(buffer, size, inAsyncLoad) < 0 ? -1 : 0, inAsyncLoad);
}

int CreateShaderConstantBufferHandle(int size) { return CreateShaderConstantBufferCore(size, IsAsyncLoadEnabled(), 0); }

int DeleteShaderConstantBufferHandle(int buffer) { return DeleteHandle(buffer); }

int DeleteAllShaderConstantBufferHandles()
{
    return GraphicsState.started ? DeleteAllHandles(HANDLE_TYPE_SHADER_CONSTANT_BUFFER, nullptr) : 0;
}

void *GetShaderConstantBufferMemory(int buffer)
{
    SHADERCBDATA *record = LookupConstantBuffer(buffer);
    // The memory is the back end's view of the buffer. Writes to it reach the device only after
    // UploadShaderConstantBuffer.
    return record != nullptr ? G_Hw_GetConstantBufferMemory(record) : nullptr;
}

int UploadShaderConstantBuffer(int buffer)
{
    SHADERCBDATA *record = LookupConstantBuffer(buffer);
    if (record == nullptr) return -1;
    return G_Hw_UploadConstantBuffer(record) < 0 ? -1 : 0;
}

int BindShaderConstantBuffer(int buffer, int stage, int slot)
{
    SHADERCBDATA *record = LookupConstantBuffer(buffer);
    // The slot is checked against the 14-slot range before the stage, so a bad slot is refused
    // even for an ignored stage.
    if (record == nullptr || slot < 0 || slot >= CONSTANT_BUFFER_SLOTS) return -1;
    // Only the vertex (0) and pixel (1) stages take buffers; others are ignored.
    if (stage != 0 && stage != 1) return 0;
    return G_Hw_BindConstantBuffer(record, stage, slot) < 0 ? -1 : 0;
}

// ---- Render targets, start-up flag, vertical blank ------------------------------------------------

int BindRenderTargetSlot(int slot, int graph, int surface, int mip)
{
    // Slot 0 is the draw target itself; slots above it are extra targets the device offers.
    GraphicsStateRecord &g = GraphicsState;
    // Slot 0, the draw target, exists on every device and in software.
    int usable = g.renderTargetSlotCount < 1 ? 1 : g.renderTargetSlotCount;
    // The usable count is clamped between 1 and RENDER_TARGET_SLOTS. For example, a slot count of
    // 0 leaves only slot 0, and a device reporting more slots than the array holds is cut down to
    // its size.
    if (usable > RENDER_TARGET_SLOTS) usable = RENDER_TARGET_SLOTS;
    if (slot < 0 || slot >= usable) return -1;
    // A plain selection of a whole graph as the draw target takes the ordinary path, which works
    // in software too.
    if (slot == 0 && surface == 0 && mip == 0) return SelectDrawTarget(graph);
    // Faces, mip levels and extra slots need the hardware device; in software they are refused.
    if (!g.hardware) return -1;
    if (surface < 0 || surface >= CUBE_FACES || mip < 0) return -1;
    int width = 0, height = 0;
    // Slot 0 needs the graph's size for the target size; other slots accept -1 to unbind or any
    // loaded graph.
    if (slot == 0) {
        if (QueryGraphSize(graph, &width, &height) < 0) return -1;
    } else if (graph != -1 && LookupLoadedGraph(graph) == nullptr) {
        return -1;
    }
    // The former draw target is kept so that the camera reset below can work from it.
    const int previous = g.renderTargets[slot];
    g.renderTargets[slot] = graph;
    g.renderTargetSurface[slot] = surface;
    g.renderTargetMip[slot] = mip;
    if (slot == 0) {
        // The draw target's size becomes the size of the chosen mip level, not of the whole graph.
        g.targetWidth = CalcMipLevelSize(width, mip);
        g.targetHeight = CalcMipLevelSize(height, mip);
    }
    // The target alpha state is refreshed after the new target is recorded in the state, and
    // before the device is switched.
    G_Hw_RefreshTargetAlpha();
    if (G_Hw_SetRenderTargetSlot(slot, graph, surface, mip) < 0) return -1;
    // The new draw target gets its own draw area and camera, as when it is
    // selected the plain way.
    if (slot == 0 && !g.keepSettingsOnTargetChange) {
        // Skipped when the program asks to keep its settings across target changes.
        SetDrawClipRect(0, 0, g.targetWidth, g.targetHeight);
        ResetCameraForDrawTarget(previous);
    }
    return 0;
}

int SetNoHardwareFlag(int flag)
{
    // The flag is only taken before the library is initialised; afterwards -1 is returned and the
    // flag is unchanged.
    if (LibraryFlags.initialised) return -1;
    GraphicsState.noHardware = flag;
    return 0;
}

// Any negative back-end result becomes -1, and any other result becomes 0.
int WaitForVerticalBlanks(int count) { return G_Hw_WaitVBlank(count) < 0 ? -1 : 0; }

bool KeepShaderByteCode(SHADERDATA *record, const void *byteCode, int size, int vertexShader, int freeBlock)
{
    // The record keeps its own zeroed copy of size bytes; the caller's block is only read from.
    void *copy = QN_ALLOC_ZEROED(static_cast<size_t>(size));
    if (copy == nullptr) {
        WriteLogTextUtf16(L"メモリの確保に失敗しました\n");
        return false;
    }
    std::memcpy(copy, byteCode, static_cast<size_t>(size));
    void *former = record->byteCode;
    record->byteCode = copy;
    // The former copy is freed after the new one is in place, except when freeBlock is set and the
    // former pointer is the very block passed in, which is left alone here.
    if (former != nullptr && !(freeBlock && former == byteCode)) QN_FREE(former);
    record->byteCodeSize = size;
    // Any non-zero vertexShader is stored as kind 1, matching the kind LookupUserShader compares
    // against.
    record->kind = vertexShader ? 1 : 0;
    return true;
}

} // namespace Quarn
