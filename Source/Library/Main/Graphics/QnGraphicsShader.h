// The records behind "Shader" and "ShaderConstantBuffer" handles and the
// internal cores of their creation, for the back ends (which create, restore
// and release the device objects through the dispatchers) and for the
// switches that bind a program's shaders.
#pragma once

#include "Base/QnHandle.h"

#include <cstdint>

namespace Quarn {

// What a back end keeps of a shader beside the byte code: the device object
// and, on Direct3D 9, the constant table read from the byte code.
struct SHADERBACKENDDATA {
    void *deviceShader;
    int32_t constantCount;
    void *constantTable;
};

struct SHADERDATA {
    HandleHeader header;
    int32_t kind;               // 0 pixel shader, 1 vertex shader
    void *byteCode;             // the record's own copy, made and filled by the back end
    int32_t byteCodeSize;
    SHADERBACKENDDATA *backEnd;   // points at backEndData
    SHADERBACKENDDATA backEndData;
};

// A back end's constant buffer: the device buffer and its system copy.
struct SHADERCBBACKENDDATA {
    int32_t size;
    void *deviceBuffer;
    void *systemCopy;
    int32_t dirty;
    void *previous;
    void *next;
};

struct SHADERCBDATA {
    HandleHeader header;
    SHADERCBBACKENDDATA *backEnd;   // points at backEndData
    SHADERCBBACKENDDATA backEndData;
};

// The record of a live shader, a loading one only when pendingAllowed is set.
SHADERDATA *LookupShader(int shader, int pendingAllowed);
int AddShaderHandle(int inAsyncLoad);
int LoadShaderFileCore(int vertexKind, const wchar_t *path, int async);
int LoadShaderFileIntoHandle(int shader, int vertexKind, const wchar_t *path, int inAsyncLoad);
int CreateShaderFromMemoryCore(int vertexKind, const void *byteCode, int size, int freeBlock, int async,
                               int inAsyncLoad);

// Both back ends' copy of a program's byte code, taken once the device
// shader exists: the record keeps a copy with its size and kind and frees
// its former copy, unless that is the very block the caller hands over to be
// freed (a shader made again from its own copy). False, logged, when no
// memory is left for the copy; the record is then unchanged.
bool KeepShaderByteCode(SHADERDATA *record, const void *byteCode, int size, int vertexShader, int freeBlock);

int AddShaderConstantBufferHandle(int inAsyncLoad);
int CreateShaderConstantBufferCore(int size, int async, int inAsyncLoad);

int InitShaderRecord(HandleHeader *record);
int ReleaseShaderRecord(HandleHeader *record);
int InitShaderCBRecord(HandleHeader *record);
int ReleaseShaderCBRecord(HandleHeader *record);

} // namespace Quarn
