// The floor both Direct3D back ends stand on (Windows/D3D9 and Windows/D3D11
// include it; QnDirect3D.cpp): the call record a test's observer sees at
// every wrapper and may answer, the observer template both wrapper layers
// instantiate, the parameter-list macros of their method lists, the device
// loss and restore callbacks, the releases that forget what they release,
// the live-object counts and their dump, the order a device goes down in,
// and the front screen's timer tick. Nothing here knows either version's
// interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <windows.h>

#include "Base/QnMainThreadCall.h"

namespace Quarn {

// ---- The observer -------------------------------------------------------------------------------------

// One call that reached a wrapper, as the observer sees it: the wrapper's
// name, the object called for methods of a passed object, then the
// arguments (floats as their bit patterns), and the calling thread. A test
// may answer the call itself: it sets answered and result, and the wrapper
// then returns result (cast to its own result type) without calling the
// method; a counting creator still counts an answered S_OK.
constexpr int DIRECT3D_OBSERVED_ARGUMENT_MAX = 12;
struct Direct3DApiCall {
    const char *method;
    int32_t argumentCount;
    uintptr_t arguments[DIRECT3D_OBSERVED_ARGUMENT_MAX];
    DWORD threadId;
    int32_t answered;
    int64_t result;
};
using Direct3DApiObserver = void (*)(Direct3DApiCall &call);

// Tells the observer, when there is one, what is about to be called; true
// when it answered the call itself. Every wrapper of both back ends starts
// here: on true it returns Direct3DAnswer, else it calls the method.
template <class... A>
bool NoteDirect3DCall(Direct3DApiObserver observer, Direct3DApiCall &call, const char *method, A... arguments)
{
    if (observer == nullptr) return false;
    call = {method, 0, {}, GetCurrentThreadId(), 0, 0};
    [[maybe_unused]] const auto note = [&call](uintptr_t slot) {
        if (call.argumentCount < DIRECT3D_OBSERVED_ARGUMENT_MAX) call.arguments[call.argumentCount++] = slot;
    };
    (note(ToCallSlot(arguments)), ...);
    observer(call);
    return call.answered != 0;
}

// The observer's answer as the wrapper's result.
template <class R> R Direct3DAnswer(const Direct3DApiCall &call)
{
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_pointer_v<R>) return reinterpret_cast<R>(static_cast<uintptr_t>(call.result));
    else return static_cast<R>(call.result);
}

// A posted call's int result as the wrapper's result.
template <class R> R FromPostedDirect3DCall(int result)
{
    if constexpr (!std::is_void_v<R>) return static_cast<R>(result);
}

// Parameter lists of the method lists with an object in front or a flag behind.
#define QN_D3D_PREPEND(first, ...) (first __VA_OPT__(, ) __VA_ARGS__)
#define QN_D3D_PREPEND2(first, second, ...) (first, second __VA_OPT__(, ) __VA_ARGS__)
#define QN_D3D_PREPEND3(first, second, third, ...) (first, second, third __VA_OPT__(, ) __VA_ARGS__)
#define QN_D3D_APPEND(last, ...) (__VA_ARGS__ __VA_OPT__(, ) last)
#define QN_D3D_SURROUND(first, last, ...) (first, __VA_ARGS__ __VA_OPT__(, ) last)

// A wrapper of a plain call with a flag behind the plain call's parameters:
// 0 makes the call here, else it is posted to the main thread, whose
// callback (the same name with OnMainThread) makes it there.
#define QN_D3D_DEFINE_HERE_OR_ON_MAIN_THREAD(name, plain, params, args)                                              \
    int name QN_D3D_APPEND(int post, QN_D3D_UNPAREN params)                                                           \
    {                                                                                                                  \
        return CallHereOrOnMainThread(post, &plain, &name##OnMainThread, QN_D3D_UNPAREN args);                        \
    }                                                                                                                  \
    int name##OnMainThread(MainThreadRequest *request) { return RunPostedCall(request, &plain); }
#define QN_D3D_UNPAREN(...) __VA_ARGS__

// ---- Device loss and restore ------------------------------------------------------------------------

// The program's callbacks around a lost device, kept across start-ups.
struct Direct3DCallbacksRecord {
    void (*lostCallback)(void *);
    void *lostArgument;
    void (*restoreCallback)(void *);
    void *restoreArgument;
};
enum class Direct3DCallback { Lost, Restore };
// Stores the callback and its argument; 0.
int StoreDirect3DCallback(Direct3DCallbacksRecord &record, Direct3DCallback which, void (*callback)(void *),
                          void *argument);
// Calls the stored callback, if any, with its argument.
void CallDirect3DCallback(const Direct3DCallbacksRecord &record, Direct3DCallback which);

// ---- Releases and live objects ----------------------------------------------------------------------

// Releases the object through the back end's release wrapper and forgets it;
// what the release returned, 0 without an object.
template <class T, class Release> ULONG ReleaseAndForget(T *&object, Release release)
{
    if (object == nullptr) return 0;
    const ULONG result = release(object);
    object = nullptr;
    return result;
}

// Logs the heading, one line per kind with live objects (a count driven to
// 0 or below says nothing) and the total; 0.
int DumpDirect3DObjectCounts(const wchar_t *heading, const wchar_t *const *kindTexts, const int32_t *counts,
                             int kinds, const wchar_t *totalText);

// ---- The state caches -----------------------------------------------------------------------------

// Whether a shader reset of the state cache has nothing to do: nothing is
// bound at that stage (bound false), or the bound shader is the built-in
// one the caller asks to keep (kept); never while the cache sends every
// state again (refreshAll).
inline bool ShaderResetSkipped(bool refreshAll, bool keepRequest, bool kept, bool bound)
{
    return !refreshAll && (!bound || (keepRequest && kept));
}

// Lets go of one cached binding of a shader stage: the device is told only
// when something is bound there or the cache sends every state again; the
// cache forgets the binding either way.
template <class T, class Unbind> void UnbindCached(T *&bound, bool refreshAll, Unbind unbind)
{
    if (bound != nullptr || refreshAll) unbind();
    bound = nullptr;
}

// ---- Taking a back end down --------------------------------------------------------------------------

// The steps a back end's device goes down by.
struct Direct3DTeardownRecord {
    int (*releaseHandleObjects)();   // every handle's device objects
    int (*releaseDevice)();          // the back end's own objects, then the device
    int (*freeShaderCode)();         // the built-in shader code, which a reset keeps
};
// A reset's release half: the mask screen's memory, the handles' device
// objects, then the device; what the handles keep in system memory stays
// for the re-creation.
void ReleaseDirect3DDeviceObjects(const Direct3DTeardownRecord &teardown);
// Shut-down: the device, then the shader code; 0.
int TerminateDirect3DHardware(const Direct3DTeardownRecord &teardown);
// A back end's twins of both, from its three steps.
#define QN_D3D_DEFINE_TEARDOWN(api, releaseHandleObjects, releaseDevice, freeShaderCode)                             \
    void G_##api##_ReleaseDeviceObjects()                                                                              \
    {                                                                                                                  \
        ReleaseDirect3DDeviceObjects({releaseHandleObjects, releaseDevice, freeShaderCode});                           \
    }                                                                                                                  \
    int G_##api##_TerminateHardware()                                                                                  \
    {                                                                                                                  \
        return TerminateDirect3DHardware({releaseHandleObjects, releaseDevice, freeShaderCode});                       \
    }

// ---- Format tables ----------------------------------------------------------------------------------

// The format at an index of a back end's table; its 0 (the unknown format)
// for an index outside it.
template <class Format, size_t N> Format FormatAtIndex(const Format (&formats)[N], int index)
{
    return index < 0 || index >= static_cast<int>(N) ? Format{} : formats[index];
}

// ---- DXT sources ------------------------------------------------------------------------------------

// 1 when a DXT source of the kind (1 to 5) cannot go into the image's
// textures unchanged: a software image, a kind the back end has no format
// for (0 in its table of the five kinds), or textures of another format;
// 0 for every other kind.
template <class Image, class Format, class ImageFormat>
int DxtSourceMustDecode(const Image *image, int kind, const Format (&dxtFormats)[6], ImageFormat imageFormat)
{
    if (kind < 1 || kind > 5) return 0;
    if (!image->request.hardware || dxtFormats[kind] == Format{}) return 1;
    return imageFormat(image) != dxtFormats[kind] ? 1 : 0;
}

// The DXT check of both back ends: whether the colour source and the alpha
// source (none below 0) must be decoded; 0. The short form answers whether
// either must.
template <class Image, class Format, class ImageFormat>
int CheckDxtSources(const Image *image, int colorKind, int *colorFlag, int alphaKind, int *alphaFlag,
                    const Format (&dxtFormats)[6], ImageFormat imageFormat)
{
    if (colorFlag != nullptr) *colorFlag = DxtSourceMustDecode(image, colorKind, dxtFormats, imageFormat);
    if (alphaFlag != nullptr)
        *alphaFlag = alphaKind < 0 ? 0 : DxtSourceMustDecode(image, alphaKind, dxtFormats, imageFormat);
    return 0;
}
template <class Image, class Format, class ImageFormat>
int DxtSourcesMustDecode(const Image *image, int colorKind, int alphaKind, const Format (&dxtFormats)[6],
                         ImageFormat imageFormat)
{
    int color = 0, alpha = 0;
    CheckDxtSources(image, colorKind, &color, alphaKind, &alpha, dxtFormats, imageFormat);
    return color | alpha;
}

// ---- A back end's shader code -----------------------------------------------------------------------

struct TrackedLock;

// The base set of a back end's shader store, unpacked at start-up all or
// nothing: a set *unpacked answers 1 at once; else unpack() runs; when it
// fails, freeAll() lets go of what it made and 0 is the answer, else
// *unpacked is set and 1 the answer. The free runs freeAll() only for an
// unpacked set; 1.
int UnpackShaderBaseSet(int32_t *unpacked, bool (*unpack)(), void (*freeAll)());
int FreeShaderBaseSet(int32_t *unpacked, void (*freeAll)());

// A section of a back end's shader store unpacked once for the process, by
// whichever thread first needs it (a loading thread may): a set *unpacked
// answers at once; else, under the lock (none before any thread can load),
// unpack() runs unless another thread finished while this one waited, and
// its buffer is kept in *buffer and *unpacked set. 1 when the section is
// unpacked, 0 when unpack() gave no buffer.
int UnpackShaderCodeOnce(volatile LONG *unpacked, TrackedLock *lock, void **buffer, void *(*unpack)());
// Clears the section's table of pointers into the buffer UnpackShaderCodeOnce
// kept (tableBytes of plain entries), frees the buffer, forgets it and
// marks the section not unpacked; 1.
int FreeShaderCodeOnce(volatile LONG *unpacked, void **buffer, void *table, size_t tableBytes);

// ---- The front screen ---------------------------------------------------------------------------------

// One tick of the front screen's timer: while the front screen is the draw
// target the picture is presented and the timer armed again with the
// back end's procedure.
void TickDirect3DFrontScreen(TIMERPROC procedure);
// The main window is layered (or keyed by a colour): flips go through
// PresentScreenToLayeredWindow.
bool Direct3DLayeredWindow();

} // namespace Quarn
