// Test helper of the Direct3D 9 back end's tests: makes the Direct3D object
// and a windowed 320 x 240 device (software vertex processing) into
// D3D9DeviceState, as start-up does, and releases them again; starts the
// library with such a device beside it; and keeps what reaches the wrappers.
#pragma once

#include "QnApiObserver.h"
#include "Windows/D3D9/QnD3D9.h"

#include "Quarn.h"

#include <cstring>
#include <vector>

namespace QnTest {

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

inline void ReleaseD3D9Device()
{
    using namespace Quarn;
    G_D3D9_ApiReleaseDeviceAndSwapChain();
    G_D3D9_ApiReleaseObject();
    D3D9DeviceState.objectEx = nullptr;
    G_D3D9_ApiFreeLibrary();
}

// The library on the software renderer, Direct3D 9 selected, and a device
// made beside it with its blend-stage count read in: what the back end's
// device tests start with. false when any step fails.
inline bool StartD3D9DeviceTests()
{
    using namespace Quarn;
    if (PrepareD3D9TestLibrary() != 0 || SelectGraphicsApi(1) != 0 || InitLibraryLocked() != 0) return false;
    if (!MakeD3D9Device(false)) return false;
    D3DCAPS9 caps = {};
    D3D9DeviceState.device->GetDeviceCaps(&caps);
    D3D9DeviceState.textureBlendStages = static_cast<int32_t>(caps.MaxTextureBlendStages);
    return true;
}

inline void EndD3D9DeviceTests()
{
    ReleaseD3D9Device();
    Quarn::EndLibraryLocked();
    Quarn::SelectGraphicsApi(0);
}

// Keeps every call that reaches a wrapper while it lives.
inline void ObserveD3D9Call(const Quarn::D3D9ApiCall &call) { ObservedCalls<Quarn::D3D9ApiCall>::Add(call); }
struct D3D9ObserverScope : ObserverScope<Quarn::D3D9ApiCall, Quarn::D3D9ApiObserver> {
    D3D9ObserverScope() : ObserverScope(Quarn::SetD3D9ApiObserver, ObserveD3D9Call) {}
};

// Takes the calls kept so far and returns those of one method (null: all).
inline std::vector<Quarn::D3D9ApiCall> TakeD3D9Calls(const char *method)
{
    std::vector<Quarn::D3D9ApiCall> picked;
    for (const Quarn::D3D9ApiCall &call : ObservedCalls<Quarn::D3D9ApiCall>::Take())
        if (method == nullptr || std::strcmp(call.method, method) == 0) picked.push_back(call);
    return picked;
}

} // namespace QnTest
