// Test helper of the Direct3D 9 back end's tests: makes the Direct3D object
// and a windowed 320 x 240 device (software vertex processing) into
// D3D9DeviceState, as start-up does, and releases them again; keeps the
// calls that reach the wrappers for a scope.
#pragma once

#include "QnApiObserver.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QnTest {

inline void ObserveD3D9Call(Quarn::D3D9ApiCall &call) { ObservedCalls<Quarn::D3D9ApiCall>::Add(call); }

// Every wrapper call of the scope's life is kept until taken.
struct D3D9ObserverScope : ObserverScope<Quarn::D3D9ApiCall, Quarn::D3D9ApiObserver> {
    D3D9ObserverScope()
        : ObserverScope<Quarn::D3D9ApiCall, Quarn::D3D9ApiObserver>(Quarn::SetD3D9ApiObserver, ObserveD3D9Call)
    {
    }
};

// Takes the kept calls and returns those of the method (all of them for null).
inline std::vector<Quarn::D3D9ApiCall> TakeD3D9Calls(const char *method)
{
    std::vector<Quarn::D3D9ApiCall> picked;
    for (const Quarn::D3D9ApiCall &call : ObservedCalls<Quarn::D3D9ApiCall>::Take())
        if (method == nullptr || std::strcmp(call.method, method) == 0) picked.push_back(call);
    return picked;
}

template <class Fn> Fn D3D9ProcOf(const char *name)
{
    return reinterpret_cast<Fn>(
        reinterpret_cast<void *>(GetProcAddress(Quarn::D3D9DeviceState.module, name)));
}

// The settings the back end's device tests start the library with: no
// sound or input, a 320 x 240 window; 0, or -1 when the mode is refused.
inline int PrepareD3D9TestLibrary()
{
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::ChangeWindowMode(1);
    return Quarn::RequestScreenMode(320, 240, 32, 0);
}

inline D3DPRESENT_PARAMETERS D3D9PresentParameters()
{
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 320;
    parameters.BackBufferHeight = 240;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = Quarn::GetMainHwnd();
    parameters.Windowed = TRUE;
    return parameters;
}

// The extended object and device, or the plain ones.
inline bool MakeD3D9Device(bool extended)
{
    using namespace Quarn;
    if (G_D3D9_ApiLoadLibrary() != 0) return false;
    D3DPRESENT_PARAMETERS parameters = D3D9PresentParameters();
    const DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (extended) {
        using CreateEx = HRESULT(WINAPI *)(UINT, IDirect3D9Ex **);
        if (FAILED(D3D9ProcOf<CreateEx>("Direct3DCreate9Ex")(D3D_SDK_VERSION, &d.objectEx))) return false;
        d.object = d.objectEx;
        if (FAILED(d.objectEx->CreateDeviceEx(0, D3DDEVTYPE_HAL, GetMainHwnd(), behaviour, &parameters, nullptr,
                                              &d.deviceEx)))
            return false;
        d.device = d.deviceEx;
    } else {
        using Create = IDirect3D9 *(WINAPI *)(UINT);
        d.object = D3D9ProcOf<Create>("Direct3DCreate9")(D3D_SDK_VERSION);
        d.objectEx = nullptr;
        if (d.object == nullptr) return false;
        if (FAILED(d.object->CreateDevice(0, D3DDEVTYPE_HAL, GetMainHwnd(), behaviour, &parameters, &d.device)))
            return false;
    }
    return SUCCEEDED(d.device->GetSwapChain(0, &d.swapChain));
}

// A Direct3D 9 object that answers only the capability query, with the
// shader versions it is given, and refuses every other question (every
// multisample count among them).
class CapsObject final : public IDirect3D9 {
public:
    CapsObject(DWORD vertex, DWORD pixel) : vertex_(vertex), pixel_(pixel) {}
    HRESULT WINAPI QueryInterface(REFIID, void **object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 1; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI RegisterSoftwareDevice(void *) override { return E_NOTIMPL; }
    UINT WINAPI GetAdapterCount() override { return 1; }
    HRESULT WINAPI GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9 *) override { return E_NOTIMPL; }
    UINT WINAPI GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
    HRESULT WINAPI EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE *) override { return E_NOTIMPL; }
    HRESULT WINAPI GetAdapterDisplayMode(UINT, D3DDISPLAYMODE *) override { return E_NOTIMPL; }
    HRESULT WINAPI CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
    HRESULT WINAPI CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9 *caps) override
    {
        *caps = {};
        caps->VertexShaderVersion = 0xFFFE0000 | vertex_;
        caps->PixelShaderVersion = 0xFFFF0000 | pixel_;
        return D3D_OK;
    }
    HMONITOR WINAPI GetAdapterMonitor(UINT) override { return nullptr; }
    HRESULT WINAPI CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS *, IDirect3DDevice9 **) override
    {
        return E_NOTIMPL;
    }

private:
    DWORD vertex_, pixel_;
};

inline void ReleaseD3D9Device()
{
    using namespace Quarn;
    G_D3D9_ApiReleaseDeviceAndSwapChain();
    G_D3D9_ApiReleaseObject();
    D3D9DeviceState.objectEx = nullptr;
    G_D3D9_ApiFreeLibrary();
}

// The library started on the software renderer with the Direct3D 9 variant
// of api (1 plain, 2 extended) chosen, for tests that make their own device
// beside it; false when it did not start.
inline bool StartLibraryBesideD3D9TestDevice(int api)
{
    using namespace Quarn;
    if (SelectGraphicsApi(api) != 0 || EnableHardwareRenderingAlt(0) != 0) return false;
    return InitLibraryLocked() == 0;
}

// A test suite's start: the library on the software renderer with Direct3D 9
// asked for, and a plain device of the test's own with its stage count
// read; false when any step fails.
inline bool StartD3D9TestSuite()
{
    using namespace Quarn;
    if (PrepareD3D9TestLibrary() != 0 || !StartLibraryBesideD3D9TestDevice(1)) return false;
    if (!MakeD3D9Device(false)) return false;
    D3DCAPS9 caps = {};
    D3D9DeviceState.device->GetDeviceCaps(&caps);
    D3D9DeviceState.textureBlendStages = static_cast<int32_t>(caps.MaxTextureBlendStages);
    return true;
}

// The suite's end: the back end taken down as graphics shutdown takes it
// down (whatever the tests left made on the device goes with it), then the
// library.
inline void EndD3D9TestSuite()
{
    Quarn::G_D3D9_TerminateHardware();
    Quarn::EndLibraryLocked();
    Quarn::SelectGraphicsApi(0);
}

// Makes the test's device of the kind asked for (plain or extended) unless
// it is the one that exists: one device of each kind at a time.
inline bool UseD3D9TestDevice(bool extended)
{
    using namespace Quarn;
    if (D3D9DeviceState.device != nullptr && (D3D9DeviceState.objectEx != nullptr) == extended) return true;
    G_D3D9_ApiReleaseDeviceAndSwapChain();
    G_D3D9_ApiReleaseObject();
    D3D9DeviceState.objectEx = nullptr;
    return MakeD3D9Device(extended);
}

// Points the front end's hardware path at this back end on a screen of the
// back buffer's format (the desktop's: X8R8G8B8, or R5G6B5 on a 16-bit
// desktop) with the formats chosen for it, textures up to 4096 texels; the
// back end it replaced, or -1 when the formats could not be chosen.
inline int PointFrontEndAtD3D9()
{
    using namespace Quarn;
    D3D9DeviceState.screenFormat = D3DFMT_X8R8G8B8;
    IDirect3DSurface9 *backBuffer = nullptr;
    if (D3D9DeviceState.device != nullptr &&
        SUCCEEDED(D3D9DeviceState.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        D3DSURFACE_DESC desc = {};
        backBuffer->GetDesc(&desc);
        backBuffer->Release();
        if (desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5) D3D9DeviceState.screenFormat = desc.Format;
    }
    GraphicsState.colorBits = D3D9DeviceState.screenFormat == D3DFMT_X8R8G8B8 ? 32 : 16;
    if (G_D3D9_ChooseFormats() != 0) return -1;
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &Direct3D9BackEndRecord);
    const int replaced = GraphicsPlatformState.backEnd;
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
    GraphicsState.hardware = 1;
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
    return replaced;
}

// Runs the call as if no device existed.
template <class Fn> auto WithoutD3D9Device(Fn call)
{
    IDirect3DDevice9 *device = Quarn::D3D9DeviceState.device;
    Quarn::D3D9DeviceState.device = nullptr;
    auto result = call();
    Quarn::D3D9DeviceState.device = device;
    return result;
}

// The 32-bit pixels of a drawable surface, read through a system-memory
// surface of its format; fill where the read fails.
// A 16-bit pixel of the given format as A8R8G8B8, each channel widened by
// repeating its top bits as the device samples such a texture (alpha 0xFF
// where the format has none).
inline uint32_t ExpandD3D9Pixel16(uint16_t value, D3DFORMAT format)
{
    const auto widen = [](uint32_t bits, int count) {
        const uint32_t top = bits << (8 - count);
        return top | top >> count;
    };
    switch (format) {
    case D3DFMT_R5G6B5:
        return 0xFF000000u | widen(value >> 11, 5) << 16 | widen(value >> 5 & 0x3F, 6) << 8 | widen(value & 0x1F, 5);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return (format == D3DFMT_X1R5G5B5 || value & 0x8000 ? 0xFF000000u : 0) | widen(value >> 10 & 0x1F, 5) << 16 |
               widen(value >> 5 & 0x1F, 5) << 8 | widen(value & 0x1F, 5);
    default:
        return 0xFF000000u | widen(value >> 8 & 0xF, 4) << 16 | widen(value >> 4 & 0xF, 4) << 8 | widen(value & 0xF, 4);
    }
}

// The colour a 32-bit colour becomes on a 16-bit surface of the given
// format, each channel rounded to the nearest level as the device stores a
// fill or a flat draw, and reads back as (the colour itself where the
// surface is 32-bit).
inline uint32_t OnD3D9Surface(uint32_t colour, D3DFORMAT format)
{
    const auto level = [](uint32_t channel, uint32_t levels) { return (channel * levels + 127) / 255; };
    const uint32_t r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    switch (format) {
    case D3DFMT_R5G6B5:
        return ExpandD3D9Pixel16(uint16_t(level(r, 31) << 11 | level(g, 63) << 5 | level(b, 31)), format);
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return ExpandD3D9Pixel16(
            uint16_t((colour >> 31) << 15 | level(r, 31) << 10 | level(g, 31) << 5 | level(b, 31)), format);
    default:
        return colour;
    }
}

inline std::vector<uint32_t> ReadD3D9Surface(IDirect3DSurface9 *surface, int width, int height,
                                             uint32_t fill = 0xDEADBEEFu)
{
    IDirect3DDevice9 *device = Quarn::D3D9DeviceState.device;
    std::vector<uint32_t> pixels(size_t(width) * height, fill);
    IDirect3DSurface9 *system = nullptr;
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    device->CreateOffscreenPlainSurface(UINT(width), UINT(height), desc.Format, D3DPOOL_SYSTEMMEM, &system, nullptr);
    D3DLOCKED_RECT locked = {};
    if (system != nullptr && SUCCEEDED(device->GetRenderTargetData(surface, system)) &&
        SUCCEEDED(system->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        const bool wide = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
        for (int y = 0; y < height; ++y) {
            const uint8_t *row = static_cast<const uint8_t *>(locked.pBits) + locked.Pitch * y;
            if (wide) {
                std::memcpy(&pixels[size_t(y) * width], row, size_t(width) * 4);
                continue;
            }
            for (int x = 0; x < width; ++x) {
                uint16_t value = 0;
                std::memcpy(&value, row + size_t(x) * 2, 2);
                pixels[size_t(y) * width + x] = ExpandD3D9Pixel16(value, desc.Format);
            }
        }
        system->UnlockRect();
    }
    if (system != nullptr) system->Release();
    return pixels;
}

// The front end's state put back as a test found it, except the draw
// scratch buffers grown meanwhile: they stay the front end's, which frees
// them at its end.
inline void RestoreGraphicsState(Quarn::GraphicsStateRecord saved)
{
    std::memcpy(saved.tempBuffers, Quarn::GraphicsState.tempBuffers, sizeof saved.tempBuffers);
    std::memcpy(saved.tempBufferSizes, Quarn::GraphicsState.tempBufferSizes, sizeof saved.tempBufferSizes);
    Quarn::GraphicsState = saved;
}

// What a drawing test's fixture starts each test with: the front end's
// state saved and its hardware path pointed at this back end (the back end
// it replaced in savedBackEnd), the default states sent, plain white
// drawing without blending or 2D depth on the whole 320 x 240 target, and
// an empty batch of the one-texture kind; false when a step fails.
inline bool OpenD3D9DrawTest(Quarn::GraphicsStateRecord &saved, int &savedBackEnd)
{
    using namespace Quarn;
    if (D3D9DeviceState.device == nullptr) return false;
    saved = GraphicsState;
    savedBackEnd = PointFrontEndAtD3D9();
    if (savedBackEnd == -1) return false;
    D3D9StateCache = {};
    if (G_D3D9_SetDefaultStates() != 0) return false;
    GraphicsState.blendMode = 0;
    GraphicsState.brightColor = 0xFFFFFF;
    GraphicsState.zEnable2D = 0;
    GraphicsState.drawArea = RECT{0, 0, 320, 240};
    GraphicsState.drawAreaF[0] = GraphicsState.drawAreaF[1] = 0.0f;
    GraphicsState.drawAreaF[2] = 320.0f, GraphicsState.drawAreaF[3] = 240.0f;
    G_D3D9_DropBatchVertices();
    D3D9VertexBatch.kind = 1;
    D3D9VertexBatch.drawColor = 0xFFFFFFFFu;
    return true;
}

// The end of such a test: pending vertices dropped, textures unbound, the
// scene ended, graphs and staging objects released, the front end as it was.
inline void CloseD3D9DrawTest(const Quarn::GraphicsStateRecord &saved, int savedBackEnd)
{
    using namespace Quarn;
    G_D3D9_DropBatchVertices();
    G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    G_D3D9_EndSceneIfNeeded();
    D3D9VertexBatch.kind = 1;
    ReleaseAllGraphs(0);
    G_D3D9_ReleaseStagingPool();
    GraphicsPlatformState.backEnd = savedBackEnd;
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
    RestoreGraphicsState(saved);
    D3D9StateCache = {};
}

// The 320 x 240 back screen after draw() ran on the software renderer (the
// front end's hardware path switched off for the call, this back end chosen
// again afterwards), each pixel opaque.
template <class Draw> std::vector<uint32_t> SoftwarePicture(Draw draw)
{
    Quarn::GraphicsState.hardware = 0;
    Quarn::GraphicsPlatformState.backEnd = Quarn::GRAPHICS_BACKEND_NONE;
    draw();
    std::vector<uint32_t> picture(320u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            picture[size_t(y) * 320 + x] = Quarn::GetMemImgPixel(&Quarn::GraphicsState.screenImage, x, y) | 0xFF000000u;
    Quarn::GraphicsState.hardware = 1;
    Quarn::GraphicsPlatformState.backEnd = Quarn::GRAPHICS_BACKEND_D3D9;
    return picture;
}

// Whether two colours are within limit of each other in every channel.
inline bool ChannelsWithin(uint32_t a, uint32_t b, int limit)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d > limit || d < -limit) return false;
    }
    return true;
}

// Whether a 320 x 240 picture on black is drawn at (x, y).
inline bool PictureDrawn(const std::vector<uint32_t> &p, int x, int y)
{
    return x >= 0 && y >= 0 && x < 320 && y < 240 && p[size_t(y) * 320 + x] != 0xFF000000u;
}

// A device picture against the software renderer's picture of the same scene
// on black: an outline fault is a pixel drawn in one picture with nothing
// drawn in the 3 x 3 block about it in the other; where inside(x, y) holds
// and the block is drawn in one colour in both, a channel more than 2 apart
// is an inside fault (compared counts those blocks). The first few faults
// are reported as failures.
struct PictureComparison {
    int outline = 0, inside = 0, compared = 0;
};
template <class Inside>
PictureComparison CompareWithSoftware(const std::vector<uint32_t> &soft, const std::vector<uint32_t> &hard,
                                      Inside inside)
{
    const auto touched = [](const std::vector<uint32_t> &p, int x, int y) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (PictureDrawn(p, x + i, y + j)) return true;
        return false;
    };
    const auto within = [](const std::vector<uint32_t> &p, int x, int y) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (!PictureDrawn(p, x + i, y + j) || p[size_t(y + j) * 320 + x + i] != p[size_t(y) * 320 + x])
                    return false;
        return true;
    };
    PictureComparison result;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if ((PictureDrawn(hard, x, y) && !touched(soft, x, y)) || (PictureDrawn(soft, x, y) && !touched(hard, x, y)))
                if (++result.outline <= 5) ADD_FAILURE() << "outline at " << x << "," << y;
            if (!inside(x, y) || !within(soft, x, y) || !within(hard, x, y)) continue;
            ++result.compared;
            const uint32_t got = hard[size_t(y) * 320 + x], want = soft[size_t(y) * 320 + x];
            if (!ChannelsWithin(got, want, 2) && ++result.inside <= 5)
                ADD_FAILURE() << "inside at " << x << "," << y << std::hex << ": " << got << " " << want;
        }
    return result;
}

// The device's render target 0, without keeping a reference.
inline IDirect3DSurface9 *BoundD3D9Target()
{
    IDirect3DSurface9 *surface = nullptr;
    Quarn::D3D9DeviceState.device->GetRenderTarget(0, &surface);
    if (surface != nullptr) surface->Release();
    return surface;
}

// An A8R8G8B8 image whose pixel (x, y) is pixel(x, y); the caller frees it.
template <class Pixel> Quarn::BASEIMAGE MakeArgbImage(int width, int height, Pixel pixel)
{
    Quarn::BASEIMAGE image = {};
    Quarn::CreateArgb8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t value = pixel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
        }
    return image;
}

// Binds the draw texture to stage 0 right before every draw call, modulated
// by the vertex colour, and blends by the texture's alpha where the draw
// settings ask for transparency: a test that sets it as the observer draws
// the pictures of the plain textured programme whichever blend programme the
// library carries.
inline void BindDrawTexture(Quarn::D3D9ApiCall &call)
{
    if (std::strcmp(call.method, "DrawPrimitiveUP") != 0 && std::strcmp(call.method, "DrawIndexedPrimitiveUP") != 0)
        return;
    IDirect3DDevice9 *device = Quarn::D3D9DeviceState.device;
    const Quarn::D3D9StateCacheRecord &c = Quarn::D3D9StateCache;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.alphaBlendForTransparency ? TRUE : FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTestForTransparency ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 16);
    device->SetTexture(0, Quarn::D3D9StateCache.drawTexture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}


// The built-in shaders made on the test's device as start-up makes them on a
// shader model 2 device, with the programmable path chosen and switched on;
// the scope's end releases them, frees their unpacked code and puts the
// shader flags and the path's switch back.
class D3D9ShaderPathScope {
public:
    D3D9ShaderPathScope()
    {
        using namespace Quarn;
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        d.vertexShader20 = d.pixelShader20 = 1;
        d.vertexShader30 = d.pixelShader30 = 0;
        G_D3D9_ShaderConstClearAll(&D3D9ShaderConstantSet);
        G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 1);
        G_D3D9_InitializeShaders();
        d.shaderPipelineOff = 0;
    }
    ~D3D9ShaderPathScope()
    {
        using namespace Quarn;
        G_D3D9_ReleaseAllShaders();
        G_D3D9_FreeBaseShaderCode();
        D3D9DeviceStateRecord &d = D3D9DeviceState;
        d.vertexShader20 = saved_.vertexShader20;
        d.pixelShader20 = saved_.pixelShader20;
        d.vertexShader30 = saved_.vertexShader30;
        d.pixelShader30 = saved_.pixelShader30;
        d.shaderPipelineOff = saved_.shaderPipelineOff;
        GraphicsState.shaderPipeline = pipeline_;
    }
    D3D9ShaderPathScope(const D3D9ShaderPathScope &) = delete;
    D3D9ShaderPathScope &operator=(const D3D9ShaderPathScope &) = delete;

private:
    Quarn::D3D9DeviceStateRecord saved_ = Quarn::D3D9DeviceState;
    int32_t pipeline_ = Quarn::GraphicsState.shaderPipeline;
};

} // namespace QnTest
