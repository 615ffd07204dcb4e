// The Direct3D 11 vertex batch and the general-purpose buffers. Batched
// draws (2D graphs and shapes, simple 3D primitives) append their vertices
// to the standard vertex buffer, which stays mapped with discard between
// flushes; a flush unmaps it, binds the layout, vertex shader and buffer of
// the batch's vertex kind, draws everything with one Draw and maps it again.
// A caller's whole array goes through the general buffers instead, which
// grow with headroom and never shrink. The draws of this folder append and
// draw here; the front end flushes through G_Hw_FlushVertexBatch, loader
// workers with its post flag. Main thread only, apart from that post.

#include "Windows/D3D11/QnD3D11State.h"

#include "Base/QnLibraryFlags.h"
#include "Quarn/QnLog.h"
#include "Windows/D3D11/QnD3D11Shader.h"

#include <cstring>
#include <limits>

namespace Quarn {

const int32_t D3D11VertexStride[D3D11_VERTEX_KIND_COUNT] = {20, 28, 40, 16, 24, 48, 88};
const int32_t D3D11VertexCapacity[D3D11_VERTEX_KIND_COUNT] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
D3D11GeneralBuffersRecord D3D11GeneralBuffers = {};

namespace {

static_assert(D3D11_STANDARD_VERTEX_BUFFER_BYTES / 20 == 3276 && D3D11_STANDARD_VERTEX_BUFFER_BYTES / 88 == 744,
              "capacities are what fits the standard vertex buffer");

bool NoDevice() { return D3D11DeviceState.device == nullptr; }

// The posted flush: the request header, then the group.
struct FlushRequest {
    MainThreadRequest header;
    int32_t group;
};

// Binds what drawing vertices of this kind from this buffer needs; -1 when
// the kind's layout or shader is missing or the lit kind's set-up fails.
int BindKind(int kind, int topology, ID3D11Buffer *buffer, bool bindShader)
{
    const D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    if (buffer == nullptr || o.standardLayouts[kind] == nullptr) return -1;
    G_D3D11_StateSetTopology(topology);
    G_D3D11_StateSetInputLayout(o.standardLayouts[kind]);
    if (bindShader) {
        if (kind == D3D11_VTX3D_LIT) {
            if (G_D3D11_SetupNormal3DDraw() != 0) return -1;
        } else {
            if (o.standardVertex[kind] == nullptr) return -1;
            G_D3D11_StateSetVertexShader(o.standardVertex[kind], 1);
        }
    }
    G_D3D11_StateSetVertexBuffer(buffer, D3D11VertexStride[kind]);
    G_D3D11_ApplyPendingStates();
    return 0;
}

int DrawPending()
{
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    ID3D11Buffer *buffer = D3D11StandardVertexBuffer.buffer;
    if (v.mapped != nullptr) {
        G_D3D11_ApiUnmap(buffer, 0);
        v.mapped = v.cursor = nullptr;
    }
    const int kind = G_D3D11_BatchVertexKind(v.group, v.textureKind);
    if (BindKind(kind, v.topology, buffer, true) != 0) return -1;
    G_D3D11_ApiDraw(static_cast<UINT>(v.vertexCount), 0);
    return 0;
}

// Releases one general buffer, unbinding it (by `unbind`) first.
template <class Unbind> int Release(ID3D11Buffer *&buffer, int32_t &size, Unbind unbind)
{
    if (buffer != nullptr) unbind(buffer);
    ReleaseInto(buffer, G_D3D11_ApiReleaseBuffer);
    size = 0;
    return 0;
}

// Grows one general buffer to at least `bytes`; the old one is unbound
// (by `unbind`) and released first. The format logger ends the line itself.
template <class Unbind>
int Reserve(ID3D11Buffer *&buffer, int32_t &size, int bytes, UINT binding, const wchar_t *failure, Unbind unbind)
{
    if (bytes < 0) return -1;
    if (size >= bytes) return 0;
    const int64_t rounded = (static_cast<int64_t>(bytes) + 16384 + 15) / 16 * 16;
    if (rounded > std::numeric_limits<int32_t>::max()) return -1;
    Release(buffer, size, unbind);
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = static_cast<UINT>(rounded);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = binding;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (G_D3D11_ApiCreateBuffer(&desc, nullptr, &buffer) != S_OK) {
        buffer = nullptr;
        return WriteLogFormatUtf16(failure, static_cast<int>(rounded));
    }
    size = static_cast<int32_t>(rounded);
    return 0;
}

void UnbindVertexBuffer(ID3D11Buffer *buffer)
{
    if (D3D11BoundState.vertexBuffer == buffer) G_D3D11_StateSetVertexBuffer(nullptr, 0);
}

// The context keeps its index buffer until the next one is bound: only the
// copy forgets it.
void UnbindIndexBuffer(ID3D11Buffer *buffer)
{
    if (D3D11BoundState.indexBuffer != buffer) return;
    D3D11BoundState.indexBuffer = nullptr;
    D3D11BoundState.indexFormat = DXGI_FORMAT_R16_UINT;
}

// Copies `bytes` into a general buffer through a discard mapping.
int Upload(ID3D11Buffer *buffer, const void *data, size_t bytes)
{
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (G_D3D11_ApiMap(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.pData == nullptr)
        return WriteLogTextUtf16(L"汎用描画用のバッファのマップに失敗しました\n");
    std::memcpy(mapped.pData, data, bytes);
    G_D3D11_ApiUnmap(buffer, 0);
    return 0;
}

// The vertex part of both general draws: -1 for a bad kind or count, or a
// byte count past 32 bits; 1 when there is nothing to draw.
int UploadGeneralVertices(int kind, const void *vertices, int count)
{
    if (NoDevice() || kind < 0 || kind >= D3D11_VERTEX_KIND_COUNT || count < 0) return -1;
    if (count == 0) return 1;
    if (vertices == nullptr) return -1;
    const int64_t bytes = static_cast<int64_t>(D3D11VertexStride[kind]) * count;
    if (bytes > std::numeric_limits<int32_t>::max()) return -1;
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    if (G_D3D11_ReserveGeneralVertexBuffer(static_cast<int>(bytes)) != 0) return -1;
    return Upload(g.vertexBuffer, vertices, static_cast<size_t>(bytes));
}

} // namespace

int G_D3D11_BatchVertexKind(int group, int textureKind)
{
    if (group == 0) return textureKind;
    return textureKind == 2 ? D3D11_VTX2D_COLOR : D3D11_VTX3D_COLOR + textureKind;
}

int G_D3D11_RemapVertexBatch()
{
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    ID3D11Buffer *buffer = D3D11StandardVertexBuffer.buffer;
    if (v.mapped == nullptr && buffer != nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (G_D3D11_ApiMap(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
            v.mapped = static_cast<unsigned char *>(mapped.pData);
    }
    v.cursor = v.mapped;
    if (v.mapped == nullptr) return WriteLogTextUtf16(L"標準描画用の頂点バッファのマップに失敗しました\n");
    return 0;
}

unsigned char *G_D3D11_BatchAppend(int group, int topology, int count)
{
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    if (NoDevice() || count <= 0) return nullptr;
    const int current = D3D11VertexCapacity[G_D3D11_BatchVertexKind(v.group, v.textureKind)];
    if (v.group != group || v.topology != topology || v.vertexCount + count >= current) {
        G_D3D11_FlushVertexBatch(group, 0);
        v.topology = topology;
        if (v.mapped == nullptr) return nullptr;   // the flush has logged the failed mapping
    } else if (v.mapped == nullptr && G_D3D11_RemapVertexBatch() != 0) {
        return nullptr;
    }
    const int stride = D3D11VertexStride[G_D3D11_BatchVertexKind(v.group, v.textureKind)];
    if ((v.vertexCount + count) * stride > D3D11_STANDARD_VERTEX_BUFFER_BYTES) return nullptr;
    unsigned char *at = v.cursor;
    v.cursor += count * stride;
    v.vertexCount += count;
    return at;
}

int G_D3D11_FlushRequestCallback(MainThreadRequest *request)
{
    return G_D3D11_FlushVertexBatch(reinterpret_cast<FlushRequest *>(request)->group, 0);
}

int G_D3D11_FlushVertexBatch(int group, int post)
{
    if (post != 0) {
        FlushRequest request = {{G_D3D11_FlushRequestCallback, 0, 0}, group};
        return RunOnMainThread(&request.header);
    }
    if (NoDevice()) return -1;
    D3D11VertexBatchRecord &v = D3D11VertexBatch;
    if (v.flushing) return 0;
    int result = 0;
    if (v.vertexCount != 0 && !LibraryFlags.quitRequested && !v.skip) {
        // What the flush binds may flush again; nothing is pending for it.
        v.flushing = 1;
        result = DrawPending();
        v.flushing = 0;
    }
    // Also after a failed draw: the vertices are dropped and the buffer is
    // mapped again, so the cursor never points into an unmapped buffer.
    v.vertexCount = 0;
    if (group >= 0) v.group = group;
    if (D3D11StandardVertexBuffer.buffer != nullptr && G_D3D11_RemapVertexBatch() != 0) result = -1;
    return result;
}

// ---- General buffers ----------------------------------------------------------------------------------

int G_D3D11_ReserveGeneralVertexBuffer(int bytes)
{
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    return Reserve(g.vertexBuffer, g.vertexBytes, bytes, D3D11_BIND_VERTEX_BUFFER,
                   L"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )", UnbindVertexBuffer);
}

int G_D3D11_ReserveGeneralIndexBuffer(int bytes)
{
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    return Reserve(g.indexBuffer, g.indexBytes, bytes, D3D11_BIND_INDEX_BUFFER,
                   L"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )", UnbindIndexBuffer);
}

int G_D3D11_ReleaseGeneralVertexBuffer()
{
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    return Release(g.vertexBuffer, g.vertexBytes, UnbindVertexBuffer);
}

int G_D3D11_ReleaseGeneralIndexBuffer()
{
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    return Release(g.indexBuffer, g.indexBytes, UnbindIndexBuffer);
}

int G_D3D11_DrawGeneral(int kind, int topology, const void *vertices, int count, int bindVertexShader)
{
    const int uploaded = UploadGeneralVertices(kind, vertices, count);
    if (uploaded != 0) return uploaded > 0 ? 0 : -1;
    if (BindKind(kind, topology, D3D11GeneralBuffers.vertexBuffer, bindVertexShader != 0) != 0) return -1;
    G_D3D11_ApiDraw(static_cast<UINT>(count), 0);
    return 0;
}

// Only 16- and 32-bit indices exist; any other format is refused rather
// than drawn from an index buffer of unknown layout.
int G_D3D11_DrawGeneralIndexed(int kind, int topology, const void *vertices, int count, const void *indices,
                               int indexCount, DXGI_FORMAT indexFormat, int bindVertexShader)
{
    const int indexSize = indexFormat == DXGI_FORMAT_R32_UINT ? 4 : indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 0;
    if (indexSize == 0 || indexCount < 0) return -1;
    if (indexCount == 0) return NoDevice() ? -1 : 0;
    if (indices == nullptr) return -1;
    const int64_t indexBytes = static_cast<int64_t>(indexSize) * indexCount;
    if (indexBytes > std::numeric_limits<int32_t>::max()) return -1;
    const int uploaded = UploadGeneralVertices(kind, vertices, count);
    if (uploaded != 0) return uploaded > 0 ? 0 : -1;
    D3D11GeneralBuffersRecord &g = D3D11GeneralBuffers;
    if (G_D3D11_ReserveGeneralIndexBuffer(static_cast<int>(indexBytes)) != 0 ||
        Upload(g.indexBuffer, indices, static_cast<size_t>(indexBytes)) != 0)
        return -1;
    if (BindKind(kind, topology, g.vertexBuffer, bindVertexShader != 0) != 0) return -1;
    G_D3D11_StateSetIndexBuffer(g.indexBuffer, indexFormat);
    G_D3D11_ApiDrawIndexed(static_cast<UINT>(indexCount), 0, 0);
    return 0;
}

} // namespace Quarn
