// The Direct3D 9 interface wrappers: one function per method the back end
// calls, made from the method lists of QnD3D9.h, plus the loading of
// "d3d9.dll" and the release of the object, the device and its swap chain.
// The wrappers keep no state, check nothing and log only the releases: every
// result goes back to the caller, unless a test's observer answered the call
// in the method's place (the shared floor's wrapper, Windows/Direct3D). Methods a worker may need during an
// asynchronous load also have a forwarding form that runs the call on the
// main thread through RunOnMainThread, since the device is only ever touched
// there. Every other source of this back end calls Direct3D 9 through here.

#include "Windows/D3D9/QnD3D9.h"

#include "Base/QnLog.h"
#include "Base/QnMainThreadCall.h"


namespace Quarn {

namespace {

// Tells the observer, when there is one, what is about to be called; true
// when it answered the call itself.
template <class... A> bool NoteCall(Direct3DApiCall &call, const char *method, A... arguments)
{
    // The observer is read from the shared state on every call, so one installed through
    // SetD3D9ApiObserver takes effect from the next wrapper call onwards.
    return NoteDirect3DCall(D3D9DeviceState.apiObserver, call, method, arguments...);
}

// The buffer creations of workers: no shared handle, and 0 / -1 for the result.
template <class Buffer, class Format>
int CreateBufferChecked(HRESULT (*direct)(UINT, DWORD, Format, D3DPOOL, Buffer **, HANDLE *), UINT length,
                        DWORD usage, Format format, D3DPOOL pool, Buffer **buffer)
{
    // Checked again here because on the asynchronous path this runs later, on the main thread,
    // after the caller's own check; the direct wrapper reads the device with no check of its own
    // unless an observer answers.
    if (D3D9DeviceState.device == nullptr) return -1;
    // The shared-handle slot is always null, and every failing HRESULT, including an observer's
    // answer, collapses to -1, so callers learn only success or failure and not the reason.
    return SUCCEEDED(direct(length, usage, format, pool, buffer, nullptr)) ? 0 : -1;
}

// Format is deduced both from the direct wrapper's third parameter and from fvf, so both must be
// DWORD here (and D3DFORMAT for index buffers) or the template will not deduce.
int CreateVertexBufferChecked(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer)
{
    return CreateBufferChecked(&G_D3D9_ApiCreateVertexBufferDirect, length, usage, fvf, pool, buffer);
}

int CreateIndexBufferChecked(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9 **buffer)
{
    return CreateBufferChecked(&G_D3D9_ApiCreateIndexBufferDirect, length, usage, format, pool, buffer);
}

} // namespace

// ---- The wrappers, from the lists ----------------------------------------------------------------

#define QN_D3D9_DEFINE_OBJECT(name, method, result, params, args)                                                      \
    result G_D3D9_Api##name params                                                                                     \
    {                                                                                                                  \
        Direct3DApiCall call;                                                                                          \
        if (NoteCall QN_D3D_PREPEND2(call, "Object" #method, QN_HW_UNPAREN args)) return Direct3DAnswer<result>(call); \
        return D3D9DeviceState.object->method args;                                                                    \
    }
// Device wrappers report the bare method name to the observer, while object wrappers prefix
// "Object" and resource wrappers their word, so methods of the same name on different interfaces
// stay distinct.
#define QN_D3D9_DEFINE_DEVICE(name, method, result, params, args)                                                      \
    result G_D3D9_Api##name params                                                                                     \
    {                                                                                                                  \
        Direct3DApiCall call;                                                                                          \
        if (NoteCall QN_D3D_PREPEND2(call, #method, QN_HW_UNPAREN args)) return Direct3DAnswer<result>(call);          \
        return D3D9DeviceState.device->method args;                                                                    \
    }
// Each forwarded method yields three functions: the plain wrapper renamed with Direct, a public
// form whose leading async flag picks the path (0 calls Direct on this thread, any other value
// posts it), and the main-thread entry that unpacks the request and calls Direct there. Whatever
// the post returns is converted to the method's result type.
#define QN_D3D9_DEFINE_DEVICE_FORWARDED(name, result, params, args)                                                    \
    QN_D3D9_DEFINE_DEVICE(name##Direct, name, result, params, args)                                                    \
    result G_D3D9_Api##name QN_D3D_APPEND(int async, QN_HW_UNPAREN params)                                            \
    {                                                                                                                  \
        if (async == 0) return G_D3D9_Api##name##Direct args;                                                          \
        return static_cast<result>(PostCallToMainThread QN_D3D_PREPEND(&G_D3D9_Api##name##OnMainThread, QN_HW_UNPAREN args));     \
    }                                                                                                                  \
    int G_D3D9_Api##name##OnMainThread(MainThreadRequest *request)                                                     \
    {                                                                                                                  \
        return RunPostedCall(request, &G_D3D9_Api##name##Direct);                                                       \
    }
// The resource comes first as self, and the observer receives it too; the two string literals
// join, so word W and method M report "WM".
#define QN_D3D9_DEFINE_RESOURCE_AS(wrapper, word, type, method, result, params, args)                                  \
    result wrapper QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params)                                                   \
    {                                                                                                                  \
        Direct3DApiCall call;                                                                                          \
        if (NoteCall QN_D3D_PREPEND3(call, #word #method, self, QN_HW_UNPAREN args)) return Direct3DAnswer<result>(call); \
        return self->method args;                                                                                      \
    }
// The plain resource wrapper is named G_D3D9_Api followed by the word and the method.
#define QN_D3D9_DEFINE_RESOURCE(word, type, method, result, params, args)                                              \
    QN_D3D9_DEFINE_RESOURCE_AS(G_D3D9_Api##word##method, word, type, method, result, params, args)
// As with the device form, this gives a Direct wrapper, a public form taking self and the async
// flag besides the method's own parameters, and a main-thread entry that replays the posted
// arguments into Direct.
#define QN_D3D9_DEFINE_RESOURCE_FORWARDED(word, type, method, result, params, args)                                    \
    QN_D3D9_DEFINE_RESOURCE_AS(G_D3D9_Api##word##method##Direct, word, type, method, result, params, args)             \
    result G_D3D9_Api##word##method QN_D3D_SURROUND(type *self, int async, QN_HW_UNPAREN params)                    \
    {                                                                                                                  \
        if (async == 0) return G_D3D9_Api##word##method##Direct QN_D3D_PREPEND(self, QN_HW_UNPAREN args);            \
        return static_cast<result>(                                                                                    \
            PostCallToMainThread QN_D3D_PREPEND2(&G_D3D9_Api##word##method##OnMainThread, self, QN_HW_UNPAREN args));              \
    }                                                                                                                  \
    int G_D3D9_Api##word##method##OnMainThread(MainThreadRequest *request)                                             \
    {                                                                                                                  \
        return RunPostedCall(request, &G_D3D9_Api##word##method##Direct);                                               \
    }

// Each list entry becomes one definition through its macro; entries of the two forwarded lists
// become three functions each.
QN_D3D9_OBJECT_METHODS(QN_D3D9_DEFINE_OBJECT)
QN_D3D9_DEVICE_METHODS(QN_D3D9_DEFINE_DEVICE)
QN_D3D9_DEVICE_FORWARDED_METHODS(QN_D3D9_DEFINE_DEVICE_FORWARDED)
QN_D3D9_RESOURCE_METHODS(QN_D3D9_DEFINE_RESOURCE)
QN_D3D9_RESOURCE_FORWARDED_METHODS(QN_D3D9_DEFINE_RESOURCE_FORWARDED)

HRESULT G_D3D9_ApiObjectCreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                       D3DPRESENT_PARAMETERS *parameters, D3DDISPLAYMODEEX *fullScreenMode,
                                       IDirect3DDevice9Ex **device)
{
    Direct3DApiCall call;
    // The observer sees the call before objectEx is read, so a test can answer it without any
    // extended object existing.
    if (NoteCall(call, "ObjectCreateDeviceEx", adapter, type, focus, behaviour, parameters, fullScreenMode, device))
        return Direct3DAnswer<HRESULT>(call);
    // Goes through objectEx, not object, so the caller must already know an extended object exists
    // (G_D3D9_ApiHasObjectEx); nothing here checks it.
    return D3D9DeviceState.objectEx->CreateDeviceEx(adapter, type, focus, behaviour, parameters, fullScreenMode, device);
}

HRESULT G_D3D9_ApiSetMaximumFrameLatency(UINT frames)
{
    Direct3DApiCall call;
    if (NoteCall(call, "SetMaximumFrameLatency", frames)) return Direct3DAnswer<HRESULT>(call);
    // deviceEx is cleared together with device on release, so this must not run between a release
    // and the next creation unless an observer answers.
    return D3D9DeviceState.deviceEx->SetMaximumFrameLatency(frames);
}

int G_D3D9_ApiCreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                                 int async)
{
    // Failing on the calling thread avoids posting a request that could only fail;
    // CreateVertexBufferChecked repeats the check when it runs.
    if (D3D9DeviceState.device == nullptr) return -1;
    // CallHereOrOnMainThread picks by async between calling CreateVertexBufferChecked directly and
    // posting the main-thread entry with the same arguments.
    return CallHereOrOnMainThread(async, &CreateVertexBufferChecked, &G_D3D9_ApiCreateVertexBufferOnMainThread, length,
                                  usage, fvf, pool, buffer);
}

int G_D3D9_ApiCreateVertexBufferOnMainThread(MainThreadRequest *request)
{
    return RunPostedCall(request, &CreateVertexBufferChecked);
}

int G_D3D9_ApiCreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DIndexBuffer9 **buffer, int async)
{
    // Same early failure as for vertex buffers, before any posting.
    if (D3D9DeviceState.device == nullptr) return -1;
    return CallHereOrOnMainThread(async, &CreateIndexBufferChecked, &G_D3D9_ApiCreateIndexBufferOnMainThread, length,
                                  usage, format, pool, buffer);
}

int G_D3D9_ApiCreateIndexBufferOnMainThread(MainThreadRequest *request)
{
    return RunPostedCall(request, &CreateIndexBufferChecked);
}

// Defines the here-or-on-main-thread pair for the multisample quality query, whose work is done by
// G_D3D9_FindMultiSampleQuality.
QN_D3D_DEFINE_HERE_OR_ON_MAIN_THREAD(G_D3D9_ApiFindMultiSampleQuality, G_D3D9_FindMultiSampleQuality,
                                     (D3DFORMAT format, int *count, int *quality, int exact),
                                     (format, count, quality, exact))

// ---- The object, the device and the library --------------------------------------------------------

int G_D3D9_ApiLoadLibrary()
{
    // Loaded once: a second load would take a reference the one release never gives back.
    if (D3D9DeviceState.module != nullptr) return 0;
    D3D9DeviceState.module = LoadLibraryW(L"d3d9.dll");
    // On failure the result is whatever the log writer returns, not a fixed error code; module
    // stays null, so a later call tries the load again.
    if (D3D9DeviceState.module == nullptr) return WriteLogTextUtf16(L"d3d9.dll の読み込みに失敗しました\n");
    return 0;
}

int G_D3D9_ApiFreeLibrary()
{
    // Without a loaded module this returns 0, so a second free does nothing.
    if (D3D9DeviceState.module == nullptr) return 0;
    WriteLogTextUtf16(L"d3d9.dll の解放 1\n");
    FreeLibrary(D3D9DeviceState.module);
    // Cleared so that the next G_D3D9_ApiLoadLibrary loads the library afresh instead of returning
    // early.
    D3D9DeviceState.module = nullptr;
    return 0;
}

int G_D3D9_ApiHasObject() { return D3D9DeviceState.object != nullptr ? 1 : 0; }
int G_D3D9_ApiHasObjectEx() { return D3D9DeviceState.objectEx != nullptr ? 1 : 0; }
int G_D3D9_ApiHasDevice() { return D3D9DeviceState.device != nullptr ? 1 : 0; }
// Returns the raw pointer, which is null when no device exists.
IDirect3DDevice9 *G_D3D9_ApiGetDevice() { return D3D9DeviceState.device; }

ULONG G_D3D9_ApiReleaseObject()
{
    // The extended pointer stays: it is read only while an object exists, and
    // the next creation clears it.
    if (D3D9DeviceState.object == nullptr) return 0;
    // The result is the count that Release reports, so 0 both when no object existed and when this
    // was the last reference.
    const ULONG result = G_D3D9_ApiReleaseDirect(D3D9DeviceState.object);
    D3D9DeviceState.object = nullptr;
    return result;
}

// The swap chain is released before the device; only the device release is logged, and both
// pointers are nulled so a second call does nothing.
int G_D3D9_ApiReleaseDeviceAndSwapChain()
{
    if (D3D9DeviceState.swapChain != nullptr) {
        G_D3D9_ApiReleaseDirect(D3D9DeviceState.swapChain);
        D3D9DeviceState.swapChain = nullptr;
    }
    if (D3D9DeviceState.device != nullptr) {
        WriteLogTextUtf16(L"Direct3DDevice9 の解放 2\n");
        G_D3D9_ApiReleaseDirect(D3D9DeviceState.device);
        D3D9DeviceState.device = nullptr;
        // The extended device pointer is nulled without a release of its own here, so only the
        // plain device pointer's reference is given back.
        D3D9DeviceState.deviceEx = nullptr;
    }
    return 0;
}

// Collapses every result other than D3D_OK to 1, an observer's answer included, so callers learn
// only whether the device is usable, not why it is not.
int G_D3D9_ApiTestCooperativeLevel() { return G_D3D9_ApiTestCooperativeLevelDirect() != D3D_OK ? 1 : 0; }

D3D9ApiObserver SetD3D9ApiObserver(D3D9ApiObserver observer)
{
    // The previous observer goes back to the caller so that a test can reinstall it when it
    // finishes.
    const D3D9ApiObserver previous = D3D9DeviceState.apiObserver;
    D3D9DeviceState.apiObserver = observer;
    return previous;
}

} // namespace Quarn
