// The Direct3D 11 wrapper layer: one function per device, context and DXGI
// method the back end calls, made from the method lists of QnD3D11.h; the
// loading of "d3d11.dll" and "dxgi.dll"; the factory; the release of the
// device and its contexts; the live-object counters with their dump at
// shut-down; and the multisample check. Counting creators count their kind
// only on an exact S_OK, release wrappers uncount before Release whatever
// the reference count. The methods an asynchronous-load worker may need have
// a posted form that runs the call on the main thread through
// RunOnMainThread, since the device is only ever touched there. Every other
// source of this back end reaches Direct3D 11 and DXGI through here.

#include "Windows/D3D11/QnD3D11.h"

#include "Base/QnLog.h"
#include "Base/QnMainThreadCall.h"

#include <initializer_list>

namespace Quarn {

namespace {

// Tells the observer, when there is one, what is about to be called; true
// when it answered the call itself.
template <class... A> bool NoteCall(Direct3DApiCall &call, const char *method, A... arguments)
{
    // The observer is read from D3D11DeviceState on every call, so a change made through
    // SetD3D11ApiObserver applies from the next wrapper call onward, on whatever thread makes it.
    return NoteDirect3DCall(D3D11DeviceState.apiObserver, call, method, arguments...);
}

// Short spellings for the macros below: Answer turns the observer's reply into the wrapper's own
// return type, and FromPosted turns the int that comes back from a posted call into that type.
template <class R> R Answer(const Direct3DApiCall &call) { return Direct3DAnswer<R>(call); }
template <class R> R FromPosted(int result) { return FromPostedDirect3DCall<R>(result); }

void Count(int kind, HRESULT result)
{
    // Only an exact S_OK counts. S_FALSE is a success code, but it leaves the count unchanged. Any
    // failure also leaves it unchanged.
    if (result == S_OK) ++D3D11DeviceState.objectCounts[kind];
}

// GetProcAddress yields null for a missing export, so the typed pointer is null too. Callers check
// it before calling.
template <class Fn> Fn Proc(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// A step of start-up: its text, then "成功" or "失敗".
int LogStepResult(bool success)
{
    // Returns 0 on success and -1 on failure, the convention every int-returning start-up function
    // in this file passes back.
    WriteLogTextUtf16(success ? L"成功\n" : L"失敗\n");
    return success ? 0 : -1;
}

// Frees a loaded module, saying so; 0.
int FreeLoadedModule(HMODULE &module, const wchar_t *text)
{
    // A null module writes no log line and frees nothing, so a second free, or a free after a
    // failed load, just returns 0.
    if (module == nullptr) return 0;
    WriteLogTextUtf16(text);
    FreeLibrary(module);
    module = nullptr;
    return 0;
}

} // namespace

// ---- The wrappers, from the lists ----------------------------------------------------------------

// The posted form and its main-thread callback of a wrapper, or nothing.
#define QN_D3D11_DEFINE_POSTED_Plain(name, result, params, args)
// With post at 0 the plain wrapper runs at once on the calling thread. Otherwise the arguments go
// to PostCallToMainThread with the OnMainThread callback. That callback later hands the request to
// RunPostedCall with the plain wrapper, and the int result is converted back through FromPosted.
#define QN_D3D11_DEFINE_POSTED_Posted(name, result, params, args)                                                      \
    result G_D3D11_Api##name##Posted QN_D3D_APPEND(int post, QN_HW_UNPAREN params)                                   \
    {                                                                                                                  \
        if (post == 0) return G_D3D11_Api##name args;                                                                  \
        return FromPosted<result>(PostCallToMainThread QN_D3D_PREPEND(&G_D3D11_Api##name##OnMainThread, QN_HW_UNPAREN args));        \
    }                                                                                                                  \
    int G_D3D11_Api##name##OnMainThread(MainThreadRequest *request)                                                    \
    {                                                                                                                  \
        return RunPostedCall(request, &G_D3D11_Api##name);                                                                 \
    }

// The observer sees the call first. If it answers, its reply is returned and the held object is
// never touched, so that field may be null in that case. Otherwise the named field of
// D3D11DeviceState must already hold a live object.
#define QN_D3D11_DEFINE_HELD(target, posted, method, result, params, args)                                             \
    result G_D3D11_Api##method params                                                                                  \
    {                                                                                                                  \
        D3D11ApiCall call;                                                                                             \
        if (NoteCall QN_D3D_PREPEND2(call, #method, QN_HW_UNPAREN args)) return Answer<result>(call);                \
        return D3D11DeviceState.target->method args;                                                                   \
    }                                                                                                                  \
    QN_D3D11_DEFINE_POSTED_##posted(method, result, params, args)
// The next three macros differ only in the D3D11DeviceState field they call through: the immediate
// context, the device or the DXGI factory.
#define QN_D3D11_DEFINE_CONTEXT(posted, method, result, params, args)                                                  \
    QN_D3D11_DEFINE_HELD(context, posted, method, result, params, args)
#define QN_D3D11_DEFINE_DEVICE(posted, method, result, params, args)                                                   \
    QN_D3D11_DEFINE_HELD(device, posted, method, result, params, args)
#define QN_D3D11_DEFINE_FACTORY(posted, method, result, params, args)                                                  \
    QN_D3D11_DEFINE_HELD(factory, posted, method, result, params, args)

// Count runs on the result from either path, so an observer that answers S_OK raises the live
// count just as a real creation does. Example: an answered CreateBuffer returning S_OK adds one to
// that kind.
#define QN_D3D11_DEFINE_CREATOR(posted, kind, params, args)                                                            \
    HRESULT G_D3D11_ApiCreate##kind params                                                                             \
    {                                                                                                                  \
        D3D11ApiCall call;                                                                                             \
        HRESULT result;                                                                                                \
        if (NoteCall QN_D3D_PREPEND2(call, "Create" #kind, QN_HW_UNPAREN args)) result = Answer<HRESULT>(call);      \
        else result = D3D11DeviceState.device->Create##kind args;                                                      \
        Count(D3D11_OBJECT_##kind, result);                                                                            \
        return result;                                                                                                 \
    }                                                                                                                  \
    QN_D3D11_DEFINE_POSTED_##posted(Create##kind, HRESULT, params, args)

// For calls on an object the caller already holds. The object is put in front of both the
// parameter and the argument lists, and the note name joins word and method. The posted form gets
// the same widened lists.
#define QN_D3D11_DEFINE_OBJECT(posted, word, type, method, result, params, args)                                       \
    result G_D3D11_Api##word##method QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params)                                \
    {                                                                                                                  \
        D3D11ApiCall call;                                                                                             \
        if (NoteCall QN_D3D_PREPEND3(call, #word #method, self, QN_HW_UNPAREN args)) return Answer<result>(call);    \
        return self->method args;                                                                                      \
    }                                                                                                                  \
    QN_D3D11_DEFINE_POSTED_##posted(word##method, result, QN_D3D_PREPEND(type *self, QN_HW_UNPAREN params),         \
                                    QN_D3D_PREPEND(self, QN_HW_UNPAREN args))

// The count step runs before the observer is asked, so the count drops even when the observer
// answers. It also drops whatever reference count Release reports. Release wrappers always get a
// posted form.
#define QN_D3D11_DEFINE_RELEASE_AS(name, type, kindStep)                                                               \
    ULONG G_D3D11_Api##name(type *object)                                                                              \
    {                                                                                                                  \
        kindStep;                                                                                                      \
        D3D11ApiCall call;                                                                                             \
        if (NoteCall(call, #name, object)) return Answer<ULONG>(call);                                                 \
        return object->Release();                                                                                      \
    }                                                                                                                  \
    QN_D3D11_DEFINE_POSTED_Posted(name, ULONG, (type * object), (object))
// Each counted kind gets a release that lowers the same objectCounts slot its creator raised.
#define QN_D3D11_DEFINE_RELEASE(index, kind)                                                                           \
    QN_D3D11_DEFINE_RELEASE_AS(Release##kind, ID3D11##kind, --D3D11DeviceState.objectCounts[index])

// Each list entry from QnD3D11.h expands into one wrapper, plus a posted pair when it is marked
// Posted. The plain Release of IUnknown counts nothing, so objects released through it never touch
// objectCounts.
QN_D3D11_CONTEXT_METHODS(QN_D3D11_DEFINE_CONTEXT)
QN_D3D11_CREATOR_METHODS(QN_D3D11_DEFINE_CREATOR)
QN_D3D11_DEVICE_METHODS(QN_D3D11_DEFINE_DEVICE)
QN_D3D11_FACTORY_METHODS(QN_D3D11_DEFINE_FACTORY)
QN_D3D11_OBJECT_METHODS(QN_D3D11_DEFINE_OBJECT)
QN_D3D11_COUNTED_KINDS(QN_D3D11_DEFINE_RELEASE)
QN_D3D11_DEFINE_RELEASE_AS(Release, IUnknown, (void)0)

HRESULT G_D3D11_ApiSwapChainGetBuffer(IDXGISwapChain *self, UINT index, ID3D11Texture2D **texture)
{
    // The back buffer is counted as a Texture2D, so it has to be given back through the release
    // for that kind to keep the total balanced.
    D3D11ApiCall call;
    HRESULT result;
    if (NoteCall(call, "SwapChainGetBuffer", self, index, texture)) result = Answer<HRESULT>(call);
    else result = self->GetBuffer(index, __uuidof(ID3D11Texture2D), reinterpret_cast<void **>(texture));
    Count(D3D11_OBJECT_Texture2D, result);
    return result;
}

// ---- Multisampling -------------------------------------------------------------------------------------

int G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT format, int *count, int *quality, int strict)
{
    // A count of 1 means no multisampling: quality becomes 0 and no format is asked at all.
    if (*count == 1) {
        *quality = 0;
        return 0;
    }
    // The colour format, then D16 at the count the colour format left; the
    // colour format is not asked again at a count the depth format lowered.
    UINT levels[2] = {};
    const DXGI_FORMAT checked[2] = {format, DXGI_FORMAT_D16_UNORM};
    // Example: count 8 with a colour format that has 4 levels at 8. In pass 0 the colour format
    // accepts 8. In pass 1, say D16 fails at 8 but gives 2 levels at 4. The count ends at 4, and
    // levels holds 4 and 2.
    for (int pass = 0; pass < 2; ++pass) {
        for (;;) {
            // Also catches a count that comes in at 0 or below: it comes out as 1 with quality 0,
            // and the call still reports success.
            if (*count <= 1) {
                *count = 1;
                *quality = 0;
                return 0;
            }
            // Cleared before each ask, so a level left over from a higher count cannot pass the
            // test after a failed call.
            levels[pass] = 0;
            const HRESULT result =
                G_D3D11_ApiCheckMultisampleQualityLevels(checked[pass], static_cast<UINT>(*count), &levels[pass]);
            if (result == S_OK && levels[pass] > 0) break;
            // In strict mode the first refusal ends the check with -1. The count stays at the
            // value that was refused, and quality is reset to 0.
            if (strict) {
                *quality = 0;
                return -1;
            }
            --*count;
        }
    }
    // One less than the smaller level count. From the example above, min(4, 2) - 1 gives 1, so a
    // requested quality of 3 becomes 1. A lower request, including a negative one, is left as it
    // is.
    const int highest = static_cast<int>(levels[0] < levels[1] ? levels[0] : levels[1]) - 1;
    if (*quality > highest) *quality = highest;
    return 0;
}

// The posted form of the check is built by a shared macro from the same parameter and argument
// lists.
QN_D3D_DEFINE_HERE_OR_ON_MAIN_THREAD(G_D3D11_ApiCheckMultiSampleParamPosted, G_D3D11_ApiCheckMultiSampleParam,
                                     (DXGI_FORMAT format, int *count, int *quality, int strict),
                                     (format, count, quality, strict))

// ---- Libraries --------------------------------------------------------------------------------------------

int G_D3D11_ApiLoadD3D11Dll()
{
    // The step text is written first, and LogStepResult finishes the same log line with the
    // outcome.
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    WriteLogTextUtf16(L"d3d11.dll の読み込み.... ");
    // Loaded once: a second load would take a reference the one free never gives back.
    if (d.d3d11Module == nullptr) d.d3d11Module = LoadLibraryW(L"d3d11.dll");
    return LogStepResult(d.d3d11Module != nullptr);
}

int G_D3D11_ApiLoadDxgiDll()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    WriteLogTextUtf16(L"dxgi.dll の読み込み.... ");
    // If dxgi.dll is already loaded, the step just reports success again.
    if (d.dxgiModule == nullptr) d.dxgiModule = LoadLibraryW(L"dxgi.dll");
    // d3d11.dll is freed directly here rather than through G_D3D11_ApiFreeD3D11Dll, so no free
    // line is logged for it.
    if (d.dxgiModule == nullptr && d.d3d11Module != nullptr) {
        // Without DXGI the device cannot be used: nothing stays loaded.
        FreeLibrary(d.d3d11Module);
        d.d3d11Module = nullptr;
    }
    return LogStepResult(d.dxgiModule != nullptr);
}

int G_D3D11_ApiFreeD3D11Dll() { return FreeLoadedModule(D3D11DeviceState.d3d11Module, L"d3d11.dll の解放 1\n"); }
int G_D3D11_ApiFreeDxgiDll() { return FreeLoadedModule(D3D11DeviceState.dxgiModule, L"dxgi.dll の解放 1\n"); }

// ---- Factory ------------------------------------------------------------------------------------------------

int G_D3D11_ApiCreateDxgiFactory()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // Any earlier factory is released first, so calling this again replaces the factory rather
    // than holding two. A missing dxgi.dll fails only after that release.
    G_D3D11_ApiReleaseDxgiFactory();
    if (d.dxgiModule == nullptr) return -1;

    // The newer entry point first; its absence or failure is no error by itself.
    WriteLogTextUtf16(L"API CreateDXGIFactory1 のアドレスを取得します.... ");
    using Create = HRESULT(WINAPI *)(REFIID, void **);
    const Create create1 = Proc<Create>(d.dxgiModule, "CreateDXGIFactory1");
    if (LogStepResult(create1 != nullptr) == 0) {
        WriteLogTextUtf16(L"IDXGIFactory1 を作成します.... ");
        // Both the S_OK result and a non-null pointer are required. On success, factory and
        // factory1 hold the same object.
        const bool made = create1(__uuidof(IDXGIFactory1), reinterpret_cast<void **>(&d.factory1)) == S_OK &&
                          d.factory1 != nullptr;
        // Cleared so that the fallback below sees no factory, and so that release never handles a
        // pointer from a failed call.
        if (!made) d.factory1 = nullptr;
        else d.factory = d.factory1;
        LogStepResult(made);
    }
    // The older entry point is tried only when the newer one is missing or failed.
    if (d.factory != nullptr) return 0;

    WriteLogTextUtf16(L"API CreateDXGIFactory のアドレスを取得します.... ");
    const Create create = Proc<Create>(d.dxgiModule, "CreateDXGIFactory");
    // Without either entry point there is no factory, and the step fails.
    if (LogStepResult(create != nullptr) != 0) return -1;
    WriteLogTextUtf16(L"IDXGIFactory を作成します.... ");
    const bool made = create(__uuidof(IDXGIFactory), reinterpret_cast<void **>(&d.factory)) == S_OK &&
                      d.factory != nullptr;
    if (!made) d.factory = nullptr;
    return LogStepResult(made);
}

int G_D3D11_ApiReleaseDxgiFactory()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // Field 6 is the same object as field 5 when set: one release.
    if (d.factory != nullptr) G_D3D11_ApiRelease(d.factory);
    d.factory = nullptr;
    d.factory1 = nullptr;
    return 0;
}

int G_D3D11_ApiHasDxgiFactory() { return D3D11DeviceState.factory != nullptr ? 1 : 0; }

// ---- Device -------------------------------------------------------------------------------------------------

int G_D3D11_ApiReleaseDevice()
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // The deferred context goes first, then the immediate one. Each is cleared of bound state and
    // flushed before its reference is dropped.
    for (ID3D11DeviceContext **context : {&d.deferredContext, &d.context}) {
        if (*context == nullptr) continue;
        (*context)->ClearState();
        (*context)->Flush();
        G_D3D11_ApiRelease(*context);
        *context = nullptr;
    }
    // Released in order: DXGI device, device, adapter. All go through the uncounted release, and
    // each field is nulled even when it was already null.
    for (IUnknown **object : {reinterpret_cast<IUnknown **>(&d.dxgiDevice), reinterpret_cast<IUnknown **>(&d.device),
                              reinterpret_cast<IUnknown **>(&d.adapter)}) {
        if (*object != nullptr) G_D3D11_ApiRelease(*object);
        *object = nullptr;
    }
    // The factory goes last, which also clears factory1.
    G_D3D11_ApiReleaseDxgiFactory();
    return 0;
}

// These return the stored pointers unchanged, and all of them are null after
// G_D3D11_ApiReleaseDevice.
ID3D11Device *G_D3D11_ApiGetDevice() { return D3D11DeviceState.device; }
ID3D11DeviceContext *G_D3D11_ApiGetContext() { return D3D11DeviceState.context; }
ID3D11DeviceContext *G_D3D11_ApiGetDeferredContext() { return D3D11DeviceState.deferredContext; }
int G_D3D11_ApiHasDevice() { return D3D11DeviceState.device != nullptr ? 1 : 0; }

// ---- The object-count dump -----------------------------------------------------------------------------------

int G_D3D11_ApiDumpObjectCounts()
{
    // Built from the same kind list as the counted releases, so entry i names the kind held in
    // objectCounts[i].
    static constexpr const wchar_t *DUMP_TEXTS[D3D11_OBJECT_KIND_COUNT] = {
#define QN_D3D11_DUMP_TEXT(index, kind) L"ID3D11" #kind " : %d",
        QN_D3D11_COUNTED_KINDS(QN_D3D11_DUMP_TEXT)
#undef QN_D3D11_DUMP_TEXT
    };
    return DumpDirect3DObjectCounts(L"Direct3D11 のオブジェクト数を出力\n", DUMP_TEXTS, D3D11DeviceState.objectCounts,
                                    D3D11_OBJECT_KIND_COUNT, L"Direct3D11 のオブジェクト合計数 : %d");
}

// Returns the observer that was set before, so a caller can put it back when done. Passing the old
// value restores it.
D3D11ApiObserver SetD3D11ApiObserver(D3D11ApiObserver observer)
{
    const D3D11ApiObserver previous = D3D11DeviceState.apiObserver;
    D3D11DeviceState.apiObserver = observer;
    return previous;
}

} // namespace Quarn
