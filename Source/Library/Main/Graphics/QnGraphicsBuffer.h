// The records behind "VertexBuffer" and "IndexBuffer" handles, for the draw
// entry points and the back ends: each record carries its system-memory copy
// in the same block, 32-byte aligned after the fixed part, and a slot where
// the back end keeps its device buffer. The back ends create, update and
// release the device buffers through the dispatchers and, after a device
// loss, write the system copy back with Write...BufferData.
#pragma once

#include "Base/QnHandle.h"

#include <cstdint>

namespace Quarn {

struct VERTEXBUFFERDATA {
    HandleHeader header;
    int32_t type;          // 0 VTX3D_LIT, 1 VTX3D_SHADER
    int32_t stride;        // 48 or 88
    int32_t count;
    void *systemCopy;      // count x stride bytes inside this record
    void **objectSlot;     // points at deviceObject; set again whenever the record moves
    void *deviceObject;    // the back end's buffer, null without one
};

struct INDEXBUFFERDATA {
    HandleHeader header;
    int32_t type;          // 0 16-bit, 1 32-bit
    int32_t size;          // 2 or 4
    int32_t count;
    void *systemCopy;
    void **objectSlot;
    void *deviceObject;
};

// A live buffer that is not loading, else null.
VERTEXBUFFERDATA *LookupVertexBuffer(int vertexBuffer);
INDEXBUFFERDATA *LookupIndexBuffer(int indexBuffer);

// Internal halves of the creation: fill a fresh record of the handle.
int SetupVertexBuffer(int handle, int vertexCount, int vertexType);
int SetupIndexBuffer(int handle, int indexCount, int indexType);

int InitVertexBufferRecord(HandleHeader *record);
int InitIndexBufferRecord(HandleHeader *record);
int ReleaseVertexBufferRecord(HandleHeader *record);
int ReleaseIndexBufferRecord(HandleHeader *record);

} // namespace Quarn
