// The filter base of the engine's DirectShow classes: the state machine
// that drives the pins (Pause activates, Stop deactivates, Run passes the
// start time), graph membership and events, pin lookup, the reference
// clock and the registration hooks. Every filter of the engine (renderers,
// transforms, readers, the WAV writer) derives from it and supplies its
// pins.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"

#include <evcode.h>

#include <new>

namespace Quarn {

namespace {

// The class created to obtain the IFilterMapper used for registration.
constexpr CLSID CLSID_StrmFilterMapper = {0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Unregistering a filter that was never registered fails with this code, and both registration
// paths treat it as success.
constexpr HRESULT FILE_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The registration's COM set-up around one use of the filter mapper.
template <class Use>
HRESULT WithFilterMapper(Use use)
{
    // Each use gets its own COM initialisation, which CoUninitialize balances even when the mapper
    // cannot be created. The result is the creation failure or the use's own result.
    LateBoundApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IFilterMapper *mapper = nullptr;
    HRESULT result = LateBoundApi.CoCreateInstance(CLSID_StrmFilterMapper, nullptr, CLSCTX_INPROC_SERVER,
                                                   __uuidof(IFilterMapper), reinterpret_cast<void **>(&mapper));
    if (SUCCEEDED(result)) {
        result = use(mapper);
        mapper->Release();
    }
    LateBoundApi.CoFreeUnusedLibraries();
    LateBoundApi.CoUninitialize();
    return result;
}

} // namespace

// The filter starts Stopped, with no clock, graph or name, and pinVersion starts at 1.
D_CBaseFilter::D_CBaseFilter(const char *objectName, IUnknown *outer, D_CCritSec *filterLock, REFCLSID id)
    : D_CUnknown(objectName, outer), state(State_Stopped), clock(nullptr), startTime(0), classId(id),
      lock(filterLock), name(nullptr), graph(nullptr), eventSink(nullptr), pinVersion(1)
{
}

// The result pointer is not used.
D_CBaseFilter::D_CBaseFilter(const char *objectName, IUnknown *outer, D_CCritSec *filterLock, REFCLSID id, HRESULT *)
    : D_CBaseFilter(objectName, outer, filterLock, id)
{
}

// Releases the clock reference taken by SetSyncSource; the graph and the event sink hold none.
D_CBaseFilter::~D_CBaseFilter()
{
    delete[] name;
    if (clock != nullptr) clock->Release();
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, __uuidof(IBaseFilter)) || GuidsEqual(iid, __uuidof(IMediaFilter)) ||
        GuidsEqual(iid, __uuidof(IPersist))) {
        return HandOutInterface(AsFilter(), out);
    }
    if (GuidsEqual(iid, __uuidof(IAMovieSetup))) return HandOutInterface(static_cast<IAMovieSetup *>(this), out);
    return D_CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::GetClassID(CLSID *out)
{
    if (out == nullptr) return E_POINTER;
    *out = classId;
    return S_OK;
}

// Every pin is deactivated even after one fails; the first failure is the
// answer, and the filter is Stopped either way.
HRESULT STDMETHODCALLTYPE D_CBaseFilter::Stop()
{
    D_CLockGuard guard(lock);
    HRESULT answer = S_OK;
    // Pins are deactivated only when leaving Paused or Running, and unconnected pins are skipped
    // here as in Pause and Run.
    if (state != State_Stopped) {
        const int count = PinCount();
        for (int i = 0; i < count; ++i) {
            D_CBasePin *pin = PinAt(i);
            if (!pin->IsConnected()) continue;
            const HRESULT result = pin->Deactivate();
            if (FAILED(result) && SUCCEEDED(answer)) answer = result;
        }
    }
    state = State_Stopped;
    return answer;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::Pause()
{
    D_CLockGuard guard(lock);
    // Pins are activated only on the way out of Stopped; from Running the state just drops to
    // Paused. The first failure returns at once, leaving earlier pins active and the state
    // unchanged.
    if (state == State_Stopped) {
        const int count = PinCount();
        for (int i = 0; i < count; ++i) {
            D_CBasePin *pin = PinAt(i);
            if (!pin->IsConnected()) continue;
            const HRESULT result = pin->Activate();
            if (FAILED(result)) return result;
        }
    }
    state = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::Run(REFERENCE_TIME start)
{
    D_CLockGuard guard(lock);
    // The start time is stored even if the Pause below fails. A second Run while running changes
    // only the start time.
    startTime = start;
    if (state == State_Stopped) {
        // Through the interface, so that a derived filter's Pause runs.
        const HRESULT result = static_cast<IMediaFilter *>(this)->Pause();
        if (FAILED(result)) return result;
    }
    if (state == State_Running) return S_OK;
    const int count = PinCount();
    for (int i = 0; i < count; ++i) {
        D_CBasePin *pin = PinAt(i);
        if (!pin->IsConnected()) continue;
        const HRESULT result = pin->StartRunning(start);
        if (FAILED(result)) return result;
    }
    state = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::GetState(DWORD, FILTER_STATE *out)
{
    if (out == nullptr) return E_POINTER;
    *out = state;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::SetSyncSource(IReferenceClock *newClock)
{
    D_CLockGuard guard(lock);
    // AddRef comes before Release, so setting the same clock again cannot free it in between.
    if (newClock != nullptr) newClock->AddRef();
    if (clock != nullptr) clock->Release();
    clock = newClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::GetSyncSource(IReferenceClock **out)
{
    if (out == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    // The caller gets its own reference, or null when no clock is set.
    if (clock != nullptr) clock->AddRef();
    *out = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::EnumPins(IEnumPins **out)
{
    return D_CEnumPins::Create(this, nullptr, out);
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::FindPin(LPCWSTR id, IPin **out)
{
    if (out == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    const int count = PinCount();
    for (int i = 0; i < count; ++i) {
        D_CBasePin *pin = PinAt(i);
        // Names are compared exactly and case-sensitively, and the pin found is handed out with a
        // reference.
        if (lstrcmpW(pin->Name(), id) == 0) return HandOutInterface(pin->AsPin(), reinterpret_cast<void **>(out));
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::QueryFilterInfo(FILTER_INFO *info)
{
    if (info == nullptr) return E_POINTER;
    // The name is copied, truncated to the buffer. The graph comes with a reference that the
    // caller must release.
    if (name != nullptr) lstrcpynW(info->achName, name, static_cast<int>(sizeof(info->achName) / sizeof(WCHAR)));
    else info->achName[0] = 0;
    info->pGraph = graph;
    if (graph != nullptr) graph->AddRef();
    return S_OK;
}

// The graph and its event sink are kept without a reference: the graph owns
// the filter, not the other way round.
HRESULT STDMETHODCALLTYPE D_CBaseFilter::JoinFilterGraph(IFilterGraph *newGraph, LPCWSTR newName)
{
    D_CLockGuard guard(lock);
    graph = newGraph;
    eventSink = nullptr;
    if (graph != nullptr &&
        SUCCEEDED(graph->QueryInterface(__uuidof(IMediaEventSink), reinterpret_cast<void **>(&eventSink)))) {
        // Drops the reference QueryInterface added, leaving eventSink a plain pointer that is
        // valid while the graph lives.
        eventSink->Release();
    } else {
        eventSink = nullptr;
    }
    delete[] name;
    name = nullptr;
    if (newName != nullptr) {
        const int units = lstrlenW(newName) + 1;
        // If this allocation fails, the filter simply has no name.
        name = new (std::nothrow) wchar_t[units];
        if (name != nullptr) CopyMemory(name, newName, units * sizeof(wchar_t));
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::QueryVendorInfo(LPWSTR *)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::Register()
{
    const StrmSetupFilter *setup = SetupInfo();
    // A filter without setup information is not registered and answers S_FALSE.
    if (setup == nullptr) return S_FALSE;
    WithFilterMapper([setup](IFilterMapper *mapper) { return RegisterFilterSetup(setup, mapper, TRUE); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseFilter::Unregister()
{
    const StrmSetupFilter *setup = SetupInfo();
    if (setup == nullptr) return S_FALSE;
    const HRESULT result =
        WithFilterMapper([setup](IFilterMapper *mapper) { return mapper->UnregisterFilter(*setup->clsID); });
    return result == FILE_NOT_FOUND ? S_OK : result;
}

HRESULT D_CBaseFilter::ElapsedStreamTime(REFERENCE_TIME *elapsed)
{
    // Stream time is the clock's time minus the start time given to Run. Example: clock at
    // 5,000,000 and start 2,000,000 give 3,000,000.
    if (clock == nullptr) return VFW_E_NO_CLOCK;
    const HRESULT result = clock->GetTime(elapsed);
    if (FAILED(result)) return result;
    *elapsed -= startTime;
    return S_OK;
}

LONG D_CBaseFilter::PinVersion()
{
    return pinVersion;
}

const StrmSetupFilter *D_CBaseFilter::SetupInfo()
{
    return nullptr;
}

void D_CBaseFilter::BumpPinVersion()
{
    // Derived filters call this when their pin set changes, so open pin enumerators see a new
    // version.
    InterlockedIncrement(&pinVersion);
}

HRESULT D_CBaseFilter::RaiseEvent(long code, LONG_PTR parameter1, LONG_PTR parameter2)
{
    // Without an event sink nothing is sent. For EC_COMPLETE the second parameter is always
    // replaced by this filter, whatever the caller passed.
    if (eventSink == nullptr) return E_NOTIMPL;
    if (code == EC_COMPLETE) parameter2 = reinterpret_cast<LONG_PTR>(AsFilter());
    return eventSink->Notify(code, parameter1, parameter2);
}

HRESULT D_CBaseFilter::RequestReconnect(IPin *pin, const AM_MEDIA_TYPE *type)
{
    if (graph == nullptr) return E_NOINTERFACE;
    IFilterGraph2 *graph2 = nullptr;
    // ReconnectEx, which carries the media type, is preferred. A graph without IFilterGraph2 gets
    // a plain Reconnect, and the type is dropped.
    if (SUCCEEDED(graph->QueryInterface(__uuidof(IFilterGraph2), reinterpret_cast<void **>(&graph2)))) {
        const HRESULT result = graph2->ReconnectEx(pin, type);
        graph2->Release();
        return result;
    }
    return graph->Reconnect(pin);
}

HRESULT RegisterFilterSetup(const StrmSetupFilter *setup, IFilterMapper *mapper, BOOL registering)
{
    if (setup == nullptr) return S_FALSE;
    const CLSID &id = *setup->clsID;
    // Any existing registration is removed first, so registering replaces it. When registering,
    // this result is overwritten by the steps below.
    HRESULT result = mapper->UnregisterFilter(id);
    if (registering) {
        result = mapper->RegisterFilter(id, setup->strName, setup->dwMerit);
        // Pins and then each pin's types are registered in order, and the first failure stops the
        // rest.
        for (UINT p = 0; SUCCEEDED(result) && p < setup->nPins; ++p) {
            const REGFILTERPINS &pin = setup->lpPin[p];
            result = mapper->RegisterPin(id, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                         pin.clsConnectsToFilter != nullptr ? *pin.clsConnectsToFilter : GUID_NULL,
                                         pin.strConnectsToPin);
            for (UINT t = 0; SUCCEEDED(result) && t < pin.nMediaTypes; ++t) {
                result = mapper->RegisterPinType(id, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                                 *pin.lpMediaType[t].clsMinorType);
            }
        }
    }
    return result == FILE_NOT_FOUND ? S_OK : result;
}

} // namespace Quarn
