// Shared steps of the Direct3D 11 back end's tests on Wine's real device:
// the library started in a 320 x 240 window on the software renderer, the
// device made and released as start-up and shut-down do, the names of the
// calls the observer saw, and a pixel read back through a staging copy; the
// library started on Direct3D 11 for a whole test suite.
#pragma once

#include "QnLogCapture.h"

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"

#include "Quarn.h"

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QnD3D11Test {

// 0, or -1 when the library did not start.
inline int StartWindowedLibrary()
{
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::ChangeWindowMode(1);
    if (Quarn::RequestScreenMode(320, 240, 32, 0) != 0) return -1;
    return Quarn::InitLibraryLocked();
}

// A test suite's library on Direct3D 11 in a 320 x 240 window, with the log
// captured from before the start (the suite's settings made beforehand);
// its end checks that the shut-down's dump ends with no object left alive.
inline std::unique_ptr<QnTest::LogCapture> &SuiteLog()
{
    static std::unique_ptr<QnTest::LogCapture> log;
    return log;
}
inline void StartLibraryForSuite()
{
    SuiteLog() = std::make_unique<QnTest::LogCapture>();
    Quarn::SelectGraphicsApi(3);
    ASSERT_EQ(StartWindowedLibrary(), 0);
}
inline void EndLibraryForSuite()
{
    Quarn::EndLibraryLocked();
    std::wstring total;
    for (const std::wstring &entry : SuiteLog()->entries())
        if (entry.find(L"Direct3D11 のオブジェクト合計数") != std::wstring::npos) total = entry;
    EXPECT_EQ(total, L"Direct3D11 のオブジェクト合計数 : 0\n") << "objects left alive";
    Quarn::SelectGraphicsApi(0);
    SuiteLog().reset();
}

inline int CreateDevice()
{
    if (Quarn::G_D3D11_ApiLoadD3D11Dll() != 0 || Quarn::G_D3D11_ApiLoadDxgiDll() != 0) return -1;
    return Quarn::G_D3D11_CreateDevice();
}

// Releases what device creation made, as shut-down will: the output windows,
// the device and factory, the libraries; the bound-state copy is forgotten.
inline void ReleaseDevice()
{
    using namespace Quarn;
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i)
        if (D3D11DeviceState.outputWindows[i].used) G_D3D11_ReleaseOutputWindow(nullptr, i);
    D3D11BoundState = {};
    G_D3D11_ApiReleaseDevice();
    G_D3D11_ApiFreeD3D11Dll();
    G_D3D11_ApiFreeDxgiDll();
}

// Releases everything the device made (state objects, buffers, the screen's
// buffers, windows, device, libraries) and forgets the state records, as
// shut-down does; its object dump goes to the log.
inline void ReleaseStatesAndDevice() { Quarn::G_D3D11_Terminate(); }

// The device with what drawing needs, as start-up makes them: base
// constant buffers, shaders, input layouts, the standard vertex buffer and
// the simple transfer's objects; 0 or -1.
inline int CreateDrawingDevice()
{
    using namespace Quarn;
    if (CreateDevice() != 0 || G_D3D11_CreateBaseConstantBuffers() != 0 || G_D3D11_CreateShaderObjects() != 0 ||
        G_D3D11_CreateInputLayouts() != 0 || G_D3D11_CreateStandardVertexBuffer() != 0)
        return -1;
    return G_D3D11_SetupSimpleTransfer();
}

// Releases all of that (and the general buffers draws may have grown), then
// the device.
inline void ReleaseDrawingDevice()
{
    using namespace Quarn;
    G_D3D11_ReleaseGeneralVertexBuffer();
    G_D3D11_ReleaseGeneralIndexBuffer();
    G_D3D11_ReleaseStandardVertexBuffer();
    G_D3D11_ReleaseShaderObjects();
    G_D3D11_ReleaseInputLayouts();
    ReleaseStatesAndDevice();
    G_D3D11_ReleaseBaseShaderCode();
    G_D3D11_ReleaseNormal3DShaderCode();
}

// Bytes of one texel of the formats the tests read back.
inline UINT TexelBytes(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM: return 8;
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_R16_FLOAT: return 2;
    case DXGI_FORMAT_R8_UNORM: return 1;
    default: return 4;
    }
}

inline std::vector<std::string> Methods(const std::vector<Quarn::D3D11ApiCall> &calls)
{
    std::vector<std::string> methods;
    for (const Quarn::D3D11ApiCall &call : calls) methods.push_back(call.method);
    return methods;
}

// The rows of one subresource (a level of an array slice: slice x levels +
// level) through one staging copy, packed: for block-compressed formats
// the rows of blocks; empty when the copy cannot be made.
inline std::vector<uint8_t> ReadSubresource(ID3D11Texture2D *texture, UINT subresource, UINT *rowBytes = nullptr)
{
    using namespace Quarn;
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const UINT level = subresource % desc.MipLevels;
    const UINT width = (desc.Width >> level) > 0 ? desc.Width >> level : 1;
    const UINT height = (desc.Height >> level) > 0 ? desc.Height >> level : 1;
    const bool blocks = desc.Format >= DXGI_FORMAT_BC1_TYPELESS && desc.Format <= DXGI_FORMAT_BC3_UNORM_SRGB;
    const UINT blockBytes = desc.Format <= DXGI_FORMAT_BC1_UNORM_SRGB ? 8 : 16;
    const UINT texelBytes = QnD3D11Test::TexelBytes(desc.Format);
    const UINT row = blocks ? (width + 3) / 4 * blockBytes : width * texelBytes;
    const UINT rows = blocks ? (height + 3) / 4 : height;
    if (rowBytes != nullptr) *rowBytes = row;
    desc.Width = blocks ? (width + 3) / 4 * 4 : width;
    desc.Height = blocks ? (height + 3) / 4 * 4 : height;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    desc.MipLevels = desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    ID3D11Texture2D *staging = nullptr;
    std::vector<uint8_t> bytes;
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &staging) != S_OK) return bytes;
    D3D11DeviceState.context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (G_D3D11_ApiMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        for (UINT y = 0; y < rows; ++y) {
            const auto *from = static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch;
            bytes.insert(bytes.end(), from, from + row);
        }
        G_D3D11_ApiUnmap(staging, 0);
    }
    G_D3D11_ApiReleaseTexture2D(staging);
    return bytes;
}

// Every 32-bit pixel of mip level 0, row by row, through one staging copy;
// empty when the copy cannot be made.
inline std::vector<uint32_t> ReadPixels(ID3D11Texture2D *texture)
{
    const std::vector<uint8_t> bytes = ReadSubresource(texture, 0);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    if (!pixels.empty()) std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

// The 32-bit pixel at (x, y) of mip level 0 (0 when it cannot be read).
inline uint32_t ReadPixel(ID3D11Texture2D *texture, int x, int y)
{
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const std::vector<uint32_t> pixels = ReadPixels(texture);
    const size_t at = static_cast<size_t>(y) * desc.Width + static_cast<size_t>(x);
    return at < pixels.size() ? pixels[at] : 0;
}

// A test fixture whose suite runs on the library started as above, with the
// bound target's pixels to read and clear.
class LibraryOnD3D11Suite : public testing::Test {
protected:
    static void SetUpTestSuite() { StartLibraryForSuite(); }
    static void TearDownTestSuite() { EndLibraryForSuite(); }
    // The bound target's pixels as 0xRRGGBB after the batch is drawn.
    static std::vector<uint32_t> Screen()
    {
        Quarn::G_D3D11_FlushVertexBatch(-1, 0);
        ID3D11Texture2D *target = Quarn::D3D11BoundState.targetTextures[0];
        D3D11_TEXTURE2D_DESC desc = {};
        target->GetDesc(&desc);
        const bool rgba = desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM;
        std::vector<uint32_t> pixels = ReadPixels(target);
        for (uint32_t &p : pixels) p = rgba ? (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF) : p & 0xFFFFFFu;
        return pixels;
    }
    static void ClearScreen()
    {
        const float black[4] = {0, 0, 0, 1};
        Quarn::G_D3D11_ApiClearRenderTargetView(Quarn::D3D11BoundState.targetViews[0], black);
    }
};

// The bytes of a buffer through a staging copy.
inline std::vector<uint8_t> ReadBuffer(ID3D11Buffer *buffer)
{
    using namespace Quarn;
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer *staging = nullptr;
    std::vector<uint8_t> bytes;
    if (G_D3D11_ApiCreateBuffer(&desc, nullptr, &staging) != S_OK) return bytes;
    D3D11DeviceState.context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (G_D3D11_ApiMap(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        const auto *from = static_cast<const uint8_t *>(mapped.pData);
        bytes.assign(from, from + desc.ByteWidth);
        G_D3D11_ApiUnmap(staging, 0);
    }
    G_D3D11_ApiReleaseBuffer(staging);
    return bytes;
}

// Compiled HLSL from d3dcompiler_47, or empty.
inline std::vector<uint8_t> CompileHlsl(const char *source, const char *target)
{
    using namespace Quarn;
    using CompileFn = HRESULT(WINAPI *)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO *, ID3DInclude *, LPCSTR,
                                        LPCSTR, UINT, UINT, ID3DBlob **, ID3DBlob **);
    static HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    std::vector<uint8_t> bytes;
    if (compiler == nullptr) return bytes;
    const auto compile = reinterpret_cast<CompileFn>(reinterpret_cast<void *>(GetProcAddress(compiler, "D3DCompile")));
    ID3DBlob *code = nullptr, *errors = nullptr;
    if (compile != nullptr)
        compile(source, std::strlen(source), "test", nullptr, nullptr, "main", target, 0, 0, &code, &errors);
    if (errors != nullptr) errors->Release();
    if (code != nullptr) {
        const auto *from = static_cast<const uint8_t *>(code->GetBufferPointer());
        bytes.assign(from, from + code->GetBufferSize());
        code->Release();
    }
    return bytes;
}

} // namespace QnD3D11Test
