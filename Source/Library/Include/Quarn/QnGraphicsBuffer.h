// Public header of vertex and index buffers: geometry kept in the device
// (and always in a system-memory copy, which survives a device loss) instead
// of handed over on every draw, and the 3D draws from them. Buffers can be
// made and written on the software renderer too; only a hardware back end
// draws them. Handles are -1 on failure, the other calls 0 or -1.
#pragma once

namespace Quarn {

// Vertex type 0: VTX3D_LIT vertices (48 bytes); 1: VTX3D_SHADER vertices (88
// bytes), only where programmable shaders are available.
int CreateVertexBufferHandle(int vertexCount, int vertexType);
// Index type 0: 16-bit indices; 1: 32-bit indices.
int CreateIndexBufferHandle(int indexCount, int indexType);
// The same from inside an asynchronous load: the handle's load ends before
// the call returns.
int CreateVertexBufferInLoad(int vertexCount, int vertexType, int inAsyncLoad);
int CreateIndexBufferInLoad(int indexCount, int indexType, int inAsyncLoad);
int DeleteVertexBufferHandle(int vertexBuffer);
int DeleteIndexBufferHandle(int indexBuffer);
int DeleteAllVertexBufferHandles();
int DeleteAllIndexBufferHandles();
// count elements from source into the buffer from element first on; -1
// (nothing written) for a range outside the buffer or a null source.
int WriteVertexBufferData(int firstVertex, const void *source, int vertexCount, int vertexBuffer);
int WriteIndexBufferData(int firstIndex, const void *source, int indexCount, int indexBuffer);

// ---- Drawing, with a graph or UNTEXTURED_GRAPH ----
// The buffer is drawn as stored (no colour scaling), inside the mask and
// subtraction bracket. The Range forms refuse ranges outside the buffers.
int DrawVertexBufferRange3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount, int graph,
                            int transFlag);
int DrawVertexBuffer3D(int vertexBuffer, int primitiveType, int graph, int transFlag);
int DrawVertexBufferTriangles3D(int vertexBuffer, int graph, int transFlag);
// Vertices are read from baseVertex on, indices from firstIndex on.
int DrawIndexedVertexBufferRange3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                   int lowestVertex, int vertexCount, int firstIndex, int indexCount, int graph,
                                   int transFlag);
int DrawIndexedVertexBuffer3D(int vertexBuffer, int indexBuffer, int primitiveType, int graph, int transFlag);
int DrawIndexedVertexBufferTriangles3D(int vertexBuffer, int indexBuffer, int graph, int transFlag);

// ---- Drawing with the program's own shaders ----
int DrawVertexBufferRangeUserShader3D(int vertexBuffer, int primitiveType, int firstVertex, int vertexCount);
int DrawVertexBufferUserShader3D(int vertexBuffer, int primitiveType);
int DrawVertexBufferTrianglesUserShader3D(int vertexBuffer);
int DrawIndexedVertexBufferRangeUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex,
                                             int lowestVertex, int vertexCount, int firstIndex, int indexCount);
int DrawIndexedVertexBufferUserShader3D(int vertexBuffer, int indexBuffer, int primitiveType);
int DrawIndexedVertexBufferTrianglesUserShader3D(int vertexBuffer, int indexBuffer);

} // namespace Quarn
