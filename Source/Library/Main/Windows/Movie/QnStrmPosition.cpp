// Seeking and position at the end of a graph: IMediaPosition's dispatch half
// answered from the system's type library, the pass-through that forwards
// every IMediaSeeking and IMediaPosition call to the pin upstream of a
// filter's input, and the renderer's variant that answers the current
// position from the last sample it accepted. The base renderer creates the
// renderer variant on the first request for either interface.

#include "Windows/Movie/QnStrm.h"

namespace Quarn {

namespace {

// The type library that describes IMediaPosition, version 1.0.
constexpr GUID LIBID_StrmQuartz = {0x56A868B0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Source format of the recorded sample times when CurrentMediaTimes converts them into the
// caller's current time format.
constexpr GUID StrmTimeFormatMediaTime = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

using LoadRegTypeLibProc = HRESULT(WINAPI *)(REFGUID, WORD, WORD, LCID, ITypeLib **);
using LoadTypeLibProc = HRESULT(WINAPI *)(LPCOLESTR, ITypeLib **);

// An OleAut32 entry point by name; null when it is missing.
template <class Proc>
Proc EntryPoint(const char *name)
{
    // Goes through a plain function pointer type so the cast from the looked-up address to the
    // typed procedure is a function-to-function cast; it reads StrmOleAutModule, which
    // CacheTypeInfo fills before any lookup.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(StrmOleAutModule, name)));
}

// A missing module or entry point as an HRESULT; a failure even when the
// system left no error code behind.
HRESULT LastErrorResult()
{
    // Wraps the Win32 code the way HRESULT_FROM_WIN32 does: error 2 gives 0x80070002, and a zero
    // code still gives 0x80070000, whose top bit makes FAILED true.
    return static_cast<HRESULT>(0x80070000u | (GetLastError() & 0xFFFFu));
}

// The one road of every forwarded call: the peer of the pin, its interface,
// the call, and the answer unchanged.
template <class Interface, class Call>
HRESULT ForwardUpstream(IPin *pin, REFIID iid, Call call)
{
    // Every missing link (no pin, no connected peer, a peer without the interface) becomes
    // E_NOTIMPL, so the caller sees one answer for all of them.
    if (pin == nullptr) return E_NOTIMPL;
    IPin *peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return E_NOTIMPL;
    Interface *upstream = nullptr;
    const HRESULT asked = peer->QueryInterface(iid, reinterpret_cast<void **>(&upstream));
    // The peer's reference is dropped before the call; only the queried interface is held while
    // upstream works, and it is released whatever the call returns.
    peer->Release();
    if (FAILED(asked) || upstream == nullptr) return E_NOTIMPL;
    const HRESULT result = call(upstream);
    upstream->Release();
    return result;
}

// IMediaSeeking calls use that interface's own IID; the IMediaPosition calls below use
// StrmIidMediaPosition.
template <class Call>
HRESULT ForwardSeeking(IPin *pin, Call call)
{
    return ForwardUpstream<IMediaSeeking>(pin, __uuidof(IMediaSeeking), call);
}

template <class Call>
HRESULT ForwardPosition(IPin *pin, Call call)
{
    return ForwardUpstream<IMediaPosition>(pin, StrmIidMediaPosition, call);
}

} // namespace

// ---------------------------------------------------------------------------
// D_CMediaPosition

D_CMediaPosition::D_CMediaPosition(const char *name, IUnknown *outer) : D_CUnknown(name, outer), typeInfo(nullptr) {}

// The HRESULT slot matches the framework's constructor shape and is never written.
D_CMediaPosition::D_CMediaPosition(const char *name, IUnknown *outer, HRESULT *) : D_CMediaPosition(name, outer) {}

D_CMediaPosition::~D_CMediaPosition()
{
    // Drops the reference CacheTypeInfo published; it stays null when no dispatch call ever needed
    // it.
    if (typeInfo != nullptr) typeInfo->Release();
}

HRESULT STDMETHODCALLTYPE D_CMediaPosition::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // Answers IMediaPosition itself and leaves every other IID, IUnknown included, to the base.
    if (GuidsEqual(iid, StrmIidMediaPosition)) return HandOutInterface(AsMediaPosition(), out);
    return D_CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CMediaPosition::GetTypeInfoCount(UINT *count)
{
    // One type info, the one GetTypeInfo hands out at index 0.
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

// OleAut32 is loaded on the first need and kept until the last framework
// object goes; two threads racing here keep one load between them.
HRESULT D_CMediaPosition::CacheTypeInfo(LCID locale)
{
    // Once published, the cached type info serves every locale; the locale only matters on the
    // first load.
    if (typeInfo != nullptr) return S_OK;
    if (StrmOleAutModule == nullptr) {
        HMODULE module = LoadLibraryA("OleAut32.dll");
        if (module == nullptr) return LastErrorResult();
        // Publishes the module only if no other thread did first; the loser frees its own extra
        // reference, so one load stays counted.
        if (InterlockedCompareExchangePointer(reinterpret_cast<void *volatile *>(&StrmOleAutModule), module,
                                              nullptr) != nullptr) {
            FreeLibrary(module);
        }
    }
    const auto loadRegistered = EntryPoint<LoadRegTypeLibProc>("LoadRegTypeLib");
    if (loadRegistered == nullptr) return LastErrorResult();
    ITypeLib *library = nullptr;
    // Asks the registry for the library at version 1.0 in the caller's locale; when that fails the
    // file control.tlb is tried by name, and only that second failure is returned.
    HRESULT result = loadRegistered(LIBID_StrmQuartz, 1, 0, locale, &library);
    if (FAILED(result)) {
        const auto loadFile = EntryPoint<LoadTypeLibProc>("LoadTypeLib");
        if (loadFile == nullptr) return LastErrorResult();
        result = loadFile(L"control.tlb", &library);
        if (FAILED(result)) return result;
    }
    ITypeInfo *info = nullptr;
    result = library->GetTypeInfoOfGuid(StrmIidMediaPosition, &info);
    // The library reference goes as soon as the type info for IMediaPosition is in hand, whether
    // or not it was found.
    library->Release();
    if (FAILED(result)) return result;
    // Same publish race as for the module: a thread that lost keeps the winner's type info and
    // releases its own.
    if (InterlockedCompareExchangePointer(reinterpret_cast<void *volatile *>(&typeInfo), info, nullptr) != nullptr) {
        info->Release();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaPosition::GetTypeInfo(UINT index, LCID locale, ITypeInfo **info)
{
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // Only index 0 exists, matching the count of one; the out pointer was cleared first, so every
    // failure leaves it null.
    if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
    const HRESULT result = CacheTypeInfo(locale);
    if (FAILED(result)) return result;
    *info = typeInfo;
    // The caller receives its own reference and must release it.
    typeInfo->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaPosition::GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID locale,
                                                          DISPID *ids)
{
    // Interface and locale only serve the load; names map to DISPIDs through the cached type info.
    const HRESULT result = CacheTypeInfo(locale);
    if (FAILED(result)) return result;
    return typeInfo->GetIDsOfNames(names, count, ids);
}

HRESULT STDMETHODCALLTYPE D_CMediaPosition::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                                   DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception,
                                                   UINT *argumentError)
{
    // IDispatch callers must pass IID_NULL here; anything else is refused before any loading.
    if (!GuidsEqual(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *info = nullptr;
    // GetTypeInfo loads on demand and returns an added reference, released after the call.
    HRESULT answer = GetTypeInfo(0, locale, &info);
    if (FAILED(answer)) return answer;
    // The type info calls this object's IMediaPosition methods through its vtable, so overrides in
    // derived classes also answer dispatch calls.
    answer = info->Invoke(AsMediaPosition(), member, flags, parameters, result, exception, argumentError);
    info->Release();
    return answer;
}

// ---------------------------------------------------------------------------
// D_CPosPassThru

D_CPosPassThru::D_CPosPassThru(const char *name, IUnknown *outer, HRESULT *result, IPin *inputPin)
    : D_CMediaPosition(name, outer), pin(inputPin)
{
    // A null pin still builds the object but reports E_POINTER; every forwarded call of such an
    // object answers E_NOTIMPL, and GetPositionInterface deletes one built this way.
    if (inputPin == nullptr && result != nullptr) *result = E_POINTER;
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Both position interfaces come from this one object; the out pointer was cleared first, so an
    // unknown IID leaves it null.
    if (GuidsEqual(iid, __uuidof(IMediaSeeking))) return HandOutInterface(AsMediaSeeking(), out);
    if (GuidsEqual(iid, StrmIidMediaPosition)) return HandOutInterface(AsMediaPosition(), out);
    return D_CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetCapabilities(DWORD *capabilities)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetCapabilities(capabilities); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::CheckCapabilities(DWORD *capabilities)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->CheckCapabilities(capabilities); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::IsFormatSupported(const GUID *format)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->IsFormatSupported(format); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::QueryPreferredFormat(GUID *format)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->QueryPreferredFormat(format); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetTimeFormat(GUID *format)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::IsUsingTimeFormat(const GUID *format)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->IsUsingTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::SetTimeFormat(const GUID *format)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->SetTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetDuration(LONGLONG *duration)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetDuration(duration); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetStopPosition(LONGLONG *stop)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetStopPosition(stop); });
}

// While this object knows the stream's times, upstream is not asked.
HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetCurrentPosition(LONGLONG *current)
{
    // Only the start is asked for; in this class CurrentMediaTimes always fails so the call always
    // forwards, while the renderer variant answers from its recorded sample.
    if (SUCCEEDED(CurrentMediaTimes(current, nullptr))) return S_OK;
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetCurrentPosition(current); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat,
                                                           LONGLONG source, const GUID *sourceFormat)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) {
        return up->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
    });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                                      DWORD stopFlags)
{
    return ForwardSeeking(pin,
                          [&](IMediaSeeking *up) { return up->SetPositions(current, currentFlags, stop, stopFlags); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetPositions(LONGLONG *current, LONGLONG *stop)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetPositions(current, stop); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetAvailable(LONGLONG *earliest, LONGLONG *latest)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetAvailable(earliest, latest); });
}

// A rate of 0 would stop the stream without a state change; it never
// reaches upstream.
HRESULT STDMETHODCALLTYPE D_CPosPassThru::SetRate(double rate)
{
    if (rate == 0.0) return E_INVALIDARG;
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->SetRate(rate); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetRate(double *rate)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetRate(rate); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::GetPreroll(LONGLONG *preroll)
{
    return ForwardSeeking(pin, [&](IMediaSeeking *up) { return up->GetPreroll(preroll); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::get_Duration(REFTIME *length)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->get_Duration(length); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::put_CurrentPosition(REFTIME time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->put_CurrentPosition(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::get_CurrentPosition(REFTIME *time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->get_CurrentPosition(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::get_StopTime(REFTIME *time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->get_StopTime(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::put_StopTime(REFTIME time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->put_StopTime(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::get_PrerollTime(REFTIME *time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->get_PrerollTime(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::put_PrerollTime(REFTIME time)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->put_PrerollTime(time); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::put_Rate(double rate)
{
    // Same rule as SetRate, for the IMediaPosition road.
    if (rate == 0.0) return E_INVALIDARG;
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->put_Rate(rate); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::get_Rate(double *rate)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->get_Rate(rate); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::CanSeekForward(LONG *can)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->CanSeekForward(can); });
}

HRESULT STDMETHODCALLTYPE D_CPosPassThru::CanSeekBackward(LONG *can)
{
    return ForwardPosition(pin, [&](IMediaPosition *up) { return up->CanSeekBackward(can); });
}

// No local times here; the renderer variant overrides this with its recorded sample.
HRESULT D_CPosPassThru::CurrentMediaTimes(LONGLONG *, LONGLONG *)
{
    return E_FAIL;
}

// ---------------------------------------------------------------------------
// D_CRendererPosPassThru

D_CRendererPosPassThru::D_CRendererPosPassThru(const char *name, IUnknown *outer, HRESULT *result, IPin *inputPin)
    : D_CPosPassThru(name, outer, result, inputPin), timesLock(), mediaStart(0), mediaStop(0), reset(TRUE)
{
}

// Called for each sample the renderer accepts; the lock keeps the pair and the reset flag
// consistent for CurrentMediaTimes on other threads.
HRESULT D_CRendererPosPassThru::RecordSampleTimes(IMediaSample *sample)
{
    D_CLockGuard guard(&timesLock);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT result = sample->GetTime(&start, &stop);
    // A sample without times leaves the previous record and the reset flag as they were.
    if (FAILED(result)) return result;
    mediaStart = start;
    mediaStop = stop;
    // Clearing reset marks the times valid, so GetCurrentPosition now answers locally.
    reset = FALSE;
    return S_OK;
}

// The same record from times already in hand, for callers that have no sample object.
HRESULT D_CRendererPosPassThru::RecordSampleTimes(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    D_CLockGuard guard(&timesLock);
    mediaStart = start;
    mediaStop = stop;
    reset = FALSE;
    return S_OK;
}

// At the end of the stream the position is where the stream stops.
HRESULT D_CRendererPosPassThru::RecordStopPosition()
{
    // Nothing moves while no sample has been recorded; the stop position is read before the lock
    // is taken, and both times are set to it only when that read succeeds.
    if (reset) return E_FAIL;
    LONGLONG stop = 0;
    const HRESULT result = AsMediaSeeking()->GetStopPosition(&stop);
    if (SUCCEEDED(result)) {
        D_CLockGuard guard(&timesLock);
        mediaStart = stop;
        mediaStop = stop;
    }
    return result;
}

HRESULT D_CRendererPosPassThru::ClearSampleTimes()
{
    // Setting reset sends position questions upstream again until the next recorded sample.
    D_CLockGuard guard(&timesLock);
    mediaStart = 0;
    mediaStop = 0;
    reset = TRUE;
    return S_OK;
}

HRESULT D_CRendererPosPassThru::CurrentMediaTimes(LONGLONG *start, LONGLONG *stop)
{
    D_CLockGuard guard(&timesLock);
    if (reset) return E_FAIL;
    // A null target format means the current one, so the recorded media times come back in the
    // format the graph uses; the lock is held across both conversions so start and stop come from
    // the same sample.
    HRESULT result = AsMediaSeeking()->ConvertTimeFormat(start, nullptr, mediaStart, &StrmTimeFormatMediaTime);
    // The stop is converted only when asked for, and only after the start converted.
    if (SUCCEEDED(result) && stop != nullptr) {
        result = AsMediaSeeking()->ConvertTimeFormat(stop, nullptr, mediaStop, &StrmTimeFormatMediaTime);
    }
    return result;
}

} // namespace Quarn
