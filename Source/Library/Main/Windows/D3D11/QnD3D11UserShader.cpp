// "Shader" handles on the Direct3D 11 back end: the device's vertex or pixel
// shader made from a handle's byte code, with the record's own copy of the
// code, and its release. The front end's shader creation (Graphics/
// QnGraphicsShader.cpp) reaches them through the hardware list, for a
// program's shaders and for the filter passes' shaders (QnD3D11Filter.cpp),
// which are handles of the same kind; an asynchronous load's worker posts the
// device call to the main thread.

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShader.h"
#include "Windows/D3D11/QnD3D11.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

#include <cstring>

namespace Quarn {

int G_D3D11_CreateUserShader(int handle, int vertexShader, void *byteCode, int size, int freeBlock, int inLoad)
{
    ID3D11DeviceChild *made = nullptr;
    const auto fail = [&]() {
        if (made != nullptr) {
            if (vertexShader) G_D3D11_ApiReleaseVertexShaderPosted(static_cast<ID3D11VertexShader *>(made), inLoad);
            else G_D3D11_ApiReleasePixelShaderPosted(static_cast<ID3D11PixelShader *>(made), inLoad);
        }
        if (freeBlock && byteCode != nullptr) QN_FREE(byteCode);
        return -1;
    };
    SHADERDATA *record = LookupShader(handle, inLoad);
    if (record == nullptr || byteCode == nullptr || size <= 0) return fail();
    const SIZE_T bytes = static_cast<SIZE_T>(size);
    if (vertexShader) {
        ID3D11VertexShader *shader = nullptr;
        if (G_D3D11_ApiCreateVertexShaderPosted(byteCode, bytes, nullptr, &shader, inLoad) != S_OK) {
            made = shader;
            WriteLogTextUtf16(L"頂点シェーダーの作成に失敗しました\n");
            return fail();
        }
        made = shader;
    } else {
        ID3D11PixelShader *shader = nullptr;
        if (G_D3D11_ApiCreatePixelShaderPosted(byteCode, bytes, nullptr, &shader, inLoad) != S_OK) {
            made = shader;
            WriteLogTextUtf16(L"ピクセルシェーダーの作成に失敗しました\n");
            return fail();
        }
        made = shader;
    }
    void *copy = QN_ALLOC_ZEROED(static_cast<size_t>(size));
    if (copy == nullptr) {
        WriteLogTextUtf16(L"メモリの確保に失敗しました");
        return fail();
    }
    std::memcpy(copy, byteCode, static_cast<size_t>(size));
    // A shader made again after a reset is handed its own former copy.
    void *former = record->byteCode;
    record->byteCode = copy;
    if (former != nullptr && !(freeBlock && former == byteCode)) QN_FREE(former);
    record->byteCodeSize = size;
    record->kind = vertexShader ? 1 : 0;
    record->backEnd->deviceShader = made;
    if (freeBlock) QN_FREE(byteCode);
    return 0;
}

// The shader stays bound where it is: the bound-state copy is not told.
int G_D3D11_ReleaseUserShader(SHADERDATA *record)
{
    if (record == nullptr || record->backEnd == nullptr || record->backEnd->deviceShader == nullptr) return 0;
    void *&shader = record->backEnd->deviceShader;
    if (record->kind == 1) G_D3D11_ApiReleaseVertexShader(static_cast<ID3D11VertexShader *>(shader));
    else G_D3D11_ApiReleasePixelShader(static_cast<ID3D11PixelShader *>(shader));
    shader = nullptr;
    return 0;
}

} // namespace Quarn
