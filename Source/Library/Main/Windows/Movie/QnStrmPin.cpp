// The pin bases of the engine's DirectShow classes: the connection protocol
// between two pins (which media types are tried in which order, and which
// failure is reported when all fail), the input pin's reception checks,
// flushing and allocator hand-over, and the output pin's allocator choice
// and forwarding downstream. Every pin of the engine's filters derives from
// D_CBaseInputPin or D_CBaseOutputPin and supplies its media-type checks.

#include "Windows/Movie/QnStrm.h"

#include <evcode.h>

#include <new>

namespace Quarn {

namespace {

// The largest REFERENCE_TIME. It serves as the open-ended segment stop until NewSegment supplies
// one.
constexpr REFERENCE_TIME LATEST_TIME = 0x7FFFFFFFFFFFFFFF;

// The refusals that say only "not this type": a more specific failure is
// reported in their place.
bool IsPlainRefusal(HRESULT result)
{
    return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// An acceptance check's answer as a connection sees it.
HRESULT AsAcceptance(HRESULT result)
{
    // S_FALSE and any other success code except S_OK count as a refusal, and so do E_FAIL and
    // E_INVALIDARG. Other failures pass through unchanged so they can be reported as the more
    // specific cause. For example, S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED.
    if (result == S_OK) return S_OK;
    return SUCCEEDED(result) || result == E_FAIL || result == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : result;
}

// A connection's allocator let go: decommitted first, and kept when that
// fails.
HRESULT DropAllocator(IMemAllocator *&allocator)
{
    if (allocator == nullptr) return S_OK;
    const HRESULT result = allocator->Decommit();
    // The allocator keeps its reference, and the caller passes the failure on. ReleaseConnection
    // then fails and the pin stays connected.
    if (FAILED(result)) return result;
    allocator->Release();
    allocator = nullptr;
    return S_OK;
}

wchar_t *CopyName(const wchar_t *text)
{
    if (text == nullptr) return nullptr;
    const int units = lstrlenW(text) + 1;
    // A failed allocation leaves the pin without a name; QueryPinInfo then reports an empty one.
    // The destructor frees the copy with delete[].
    wchar_t *copy = new (std::nothrow) wchar_t[units];
    if (copy != nullptr) CopyMemory(copy, text, units * sizeof(wchar_t));
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// D_CBasePin

D_CBasePin::D_CBasePin(const char *objectName, D_CBaseFilter *owningFilter, D_CCritSec *filterLock, HRESULT *,
                       const wchar_t *pinName, PIN_DIRECTION pinDirection)
    : D_CUnknown(objectName, nullptr), name(CopyName(pinName)), connected(nullptr), direction(pinDirection),
      lock(filterLock), runtimeError(false), canReconnectWhenActive(false), tryOwnTypesFirst(false),
      filter(owningFilter), qualitySink(nullptr), typeVersion(1), connectionType(), segmentStart(0),
      segmentStop(LATEST_TIME), segmentRate(1.0)
{
}

D_CBasePin::~D_CBasePin()
{
    delete[] name;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, __uuidof(IPin))) return HandOutInterface(AsPin(), out);
    if (GuidsEqual(iid, __uuidof(IQualityControl))) return HandOutInterface(static_cast<IQualityControl *>(this), out);
    return D_CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A pin lives exactly as long as its filter: its counting is the filter's.
ULONG STDMETHODCALLTYPE D_CBasePin::NonDelegatingAddRef()
{
    // The pin has no count of its own, so every reference to a pin keeps its whole filter alive.
    return filter->AsFilter()->AddRef();
}

ULONG STDMETHODCALLTYPE D_CBasePin::NonDelegatingRelease()
{
    return filter->AsFilter()->Release();
}

HRESULT STDMETHODCALLTYPE D_CBasePin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (receivePin == nullptr) return E_POINTER;
    // The filter lock is held for the whole negotiation, including the peer's ReceiveConnection
    // calls.
    D_CLockGuard guard(lock);
    if (connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    // canReconnectWhenActive lets a paused or running pin connect. Without it, only a stopped pin
    // may connect.
    if (!IsStopped() && !canReconnectWhenActive) return VFW_E_NOT_STOPPED;
    const HRESULT result = NegotiateMediaType(receivePin, type);
    if (FAILED(result)) {
        ReleaseConnection();
        return result;
    }
    return S_OK;
}

HRESULT D_CBasePin::NegotiateMediaType(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    // A complete type is tried on its own, with no enumeration. A null or partial type acts as the
    // pattern that filters the enumerated types.
    if (type != nullptr && !MediaTypeIsPartial(type)) return TryConnection(receivePin, type);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiving pin's types first, unless this pin prefers its own.
    for (int pass = 0; pass < 2; ++pass) {
        IEnumMediaTypes *types = nullptr;
        const HRESULT made =
            pass == int(tryOwnTypesFirst) ? receivePin->EnumMediaTypes(&types) : AsPin()->EnumMediaTypes(&types);
        // A side whose enumerator cannot be made is simply skipped.
        if (FAILED(made) || types == nullptr) continue;
        const HRESULT result = TryEnumeratedTypes(receivePin, type, types);
        types->Release();
        if (SUCCEEDED(result)) return S_OK;
        // A specific failure from the later pass overwrites one from the earlier pass. If both
        // passes give only plain refusals, VFW_E_NO_ACCEPTABLE_TYPES is reported.
        if (!IsPlainRefusal(result)) failure = result;
    }
    return failure;
}

HRESULT D_CBasePin::TryEnumeratedTypes(IPin *receivePin, const AM_MEDIA_TYPE *pattern, IEnumMediaTypes *types)
{
    HRESULT result = types->Reset();
    if (FAILED(result)) return result;
    AM_MEDIA_TYPE *type = nullptr;
    ULONG fetched = 0;
    // An empty enumerator counts as having no acceptable types.
    if (types->Next(1, &type, &fetched) != S_OK) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT remembered = S_OK;
    do {
        if (pattern == nullptr || MediaTypeMatchesPattern(type, pattern)) {
            result = TryConnection(receivePin, type);
            if (result == S_OK) {
                // Each fetched type is a copy owned here, so it is deleted whether or not it was
                // tried.
                MediaTypeDelete(type);
                return S_OK;
            }
            // Within one enumerator, only the first specific failure is kept.
            if (remembered == S_OK && FAILED(result) && !IsPlainRefusal(result)) remembered = result;
        }
        MediaTypeDelete(type);
        type = nullptr;
    } while (types->Next(1, &type, &fetched) == S_OK);
    return remembered != S_OK ? remembered : VFW_E_NO_ACCEPTABLE_TYPES;
}

// The order is: check the peer's direction, check acceptance locally, record the peer and type,
// let the peer accept, then finish the connection. Any failure undoes everything with
// ReleaseConnection and drops connected.
HRESULT D_CBasePin::TryConnection(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    HRESULT result = ValidatePeer(receivePin);
    if (FAILED(result)) {
        ReleaseConnection();
        return result;
    }
    result = AsAcceptance(AcceptMediaType(type));
    if (result == S_OK) {
        // connected and connectionType are set before the peer is asked, so they are in place when
        // FinishConnection runs.
        connected = receivePin;
        connected->AddRef();
        result = StoreMediaType(type);
        if (SUCCEEDED(result)) {
            result = receivePin->ReceiveConnection(AsPin(), type);
            if (SUCCEEDED(result)) {
                result = FinishConnection(receivePin);
                if (SUCCEEDED(result)) return result;
                // The peer has already accepted the connection, so it must be told to let go when
                // finishing fails.
                receivePin->Disconnect();
            }
        }
    }
    // ReleaseConnection runs while connected still holds the peer; connected is dropped
    // afterwards.
    ReleaseConnection();
    if (connected != nullptr) {
        connected->Release();
        connected = nullptr;
    }
    return result;
}

// This is the receiving side. It runs the same state, direction and acceptance checks as Connect,
// but asks nothing of the connector, which undoes its own half on failure.
HRESULT STDMETHODCALLTYPE D_CBasePin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (connector == nullptr || type == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    if (connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !canReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT result = ValidatePeer(connector);
    if (SUCCEEDED(result)) result = AsAcceptance(AcceptMediaType(type));
    if (FAILED(result)) {
        ReleaseConnection();
        return result;
    }
    connected = connector;
    connected->AddRef();
    result = StoreMediaType(type);
    if (SUCCEEDED(result)) result = FinishConnection(connector);
    if (FAILED(result)) {
        connected->Release();
        connected = nullptr;
        ReleaseConnection();
        return result;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::Disconnect()
{
    D_CLockGuard guard(lock);
    // Disconnecting needs a stopped pin even when canReconnectWhenActive is set. An unconnected
    // pin gets S_FALSE from DropConnection.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DropConnection();
}

HRESULT STDMETHODCALLTYPE D_CBasePin::ConnectedTo(IPin **out)
{
    if (out == nullptr) return E_POINTER;
    *out = connected;
    if (connected == nullptr) return VFW_E_NOT_CONNECTED;
    connected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    if (connected != nullptr) {
        MediaTypeCopy(type, &connectionType);
        return S_OK;
    }
    *type = AM_MEDIA_TYPE{};
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
    return VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::QueryPinInfo(PIN_INFO *info)
{
    if (info == nullptr) return E_POINTER;
    info->pFilter = filter != nullptr ? filter->AsFilter() : nullptr;
    if (info->pFilter != nullptr) info->pFilter->AddRef();
    // lstrcpynW cuts the name to fit achName and keeps the terminator.
    if (name != nullptr) lstrcpynW(info->achName, name, static_cast<int>(sizeof(info->achName) / sizeof(WCHAR)));
    else info->achName[0] = 0;
    info->dir = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::QueryDirection(PIN_DIRECTION *out)
{
    if (out == nullptr) return E_POINTER;
    *out = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::QueryId(LPWSTR *id)
{
    // The caller frees the id with CoTaskMemFree.
    return CopyWideStringToTaskMemory(name, id);
}

HRESULT STDMETHODCALLTYPE D_CBasePin::QueryAccept(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    const HRESULT result = AcceptMediaType(type);
    // Every failure becomes S_FALSE. Success codes, S_FALSE included, pass through unchanged.
    return FAILED(result) ? S_FALSE : result;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::EnumMediaTypes(IEnumMediaTypes **out)
{
    return D_CEnumMediaTypes::Create(this, nullptr, out);
}

HRESULT STDMETHODCALLTYPE D_CBasePin::QueryInternalConnections(IPin **, ULONG *)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::EndOfStream()
{
    return S_OK;
}

// Only records the segment, without taking the lock; nothing is forwarded downstream.
HRESULT STDMETHODCALLTYPE D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segmentStart = start;
    segmentStop = stop;
    segmentRate = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBasePin::SetSink(IQualityControl *sink)
{
    D_CLockGuard guard(lock);
    // The sink is stored without taking a reference of its own. While it is null,
    // PassQualityNotice sends notices to the connected pin.
    qualitySink = sink;
    return S_OK;
}

LONG D_CBasePin::TypeVersion()
{
    return typeVersion;
}

HRESULT D_CBasePin::Activate()
{
    return S_OK;
}

HRESULT D_CBasePin::Deactivate()
{
    // Clearing the error lets a pin that was stopped and restarted accept samples again.
    runtimeError = false;
    return S_OK;
}

HRESULT D_CBasePin::StartRunning(REFERENCE_TIME)
{
    return S_OK;
}

HRESULT D_CBasePin::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    // Assigning the stored type to itself is skipped.
    if (type == &connectionType) return S_OK;
    return connectionType.Assign(*type);
}

HRESULT D_CBasePin::ValidatePeer(IPin *peer)
{
    PIN_DIRECTION peerDirection;
    const HRESULT result = peer->QueryDirection(&peerDirection);
    if (FAILED(result)) return result;
    // Two inputs or two outputs cannot connect.
    return peerDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT D_CBasePin::ReleaseConnection()
{
    return S_OK;
}

HRESULT D_CBasePin::FinishConnection(IPin *)
{
    return S_OK;
}

HRESULT D_CBasePin::ProposedMediaType(int, StrmMediaType *)
{
    // The base pin proposes no types. Derived pins supply their types here for EnumMediaTypes.
    return E_UNEXPECTED;
}

HRESULT D_CBasePin::DropConnection()
{
    // S_FALSE means there was no connection. If ReleaseConnection fails, for example because an
    // allocator will not decommit, the pin stays connected.
    if (connected == nullptr) return S_FALSE;
    const HRESULT result = ReleaseConnection();
    if (FAILED(result)) return result;
    connected->Release();
    connected = nullptr;
    return S_OK;
}

void D_CBasePin::BumpTypeVersion()
{
    // The counter is incremented atomically, so TypeVersion can read it without the lock.
    InterlockedIncrement(&typeVersion);
}

// ---------------------------------------------------------------------------
// D_CBaseInputPin

D_CBaseInputPin::D_CBaseInputPin(const char *objectName, D_CBaseFilter *owningFilter, D_CCritSec *filterLock,
                                 HRESULT *result, const wchar_t *pinName)
    : D_CBasePin(objectName, owningFilter, filterLock, result, pinName, PINDIR_INPUT), allocator(nullptr),
      readOnly(false), flushing(false), sampleProperties(), ownedSampleType(nullptr)
{
}

D_CBaseInputPin::~D_CBaseInputPin()
{
    // On destruction the allocator is only released, not decommitted.
    if (allocator != nullptr) allocator->Release();
    MediaTypeDelete(ownedSampleType);
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, __uuidof(IMemInputPin))) return HandOutInterface(AsMemInputPin(), out);
    return D_CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::BeginFlush()
{
    D_CLockGuard guard(lock);
    // This only sets the flag. StreamingState then answers S_FALSE, so Receive turns samples away.
    // Nothing is forwarded downstream.
    flushing = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::EndFlush()
{
    D_CLockGuard guard(lock);
    // Ending a flush also clears a runtime error, so streaming can resume.
    flushing = false;
    runtimeError = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::Notify(IBaseFilter *sender, Quality)
{
    // Quality notices from a named sender are accepted and ignored.
    return sender == nullptr ? E_POINTER : S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::GetAllocator(IMemAllocator **out)
{
    if (out == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    // A system-memory allocator is made on first request and kept, so later calls return the same
    // allocator until NotifyAllocator replaces it.
    if (allocator == nullptr) {
        const HRESULT result = CreateSystemMemoryAllocator(&allocator);
        if (FAILED(result)) return result;
    }
    *out = allocator;
    allocator->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::NotifyAllocator(IMemAllocator *newAllocator, BOOL isReadOnly)
{
    if (newAllocator == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    // The new allocator is AddRef'd before the old one is released, so handing back the current
    // allocator never drops its count to zero.
    newAllocator->AddRef();
    if (allocator != nullptr) allocator->Release();
    allocator = newAllocator;
    readOnly = isReadOnly != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *)
{
    return E_NOTIMPL;
}

HRESULT D_CBaseInputPin::RefreshSampleProperties(IMediaSample *sample)
{
    // The previous sample's type is freed first. On the IMediaSample2 path ownedSampleType stays
    // null, so the pMediaType filled in by GetProperties is not freed here.
    MediaTypeDelete(ownedSampleType);
    ownedSampleType = nullptr;
    IMediaSample2 *sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void **>(&sample2)))) {
        const HRESULT result =
            sample2->GetProperties(sizeof(sampleProperties), reinterpret_cast<BYTE *>(&sampleProperties));
        sample2->Release();
        return result;
    }
    // For samples without IMediaSample2, the record is built from the plain IMediaSample queries.
    sampleProperties = AM_SAMPLE2_PROPERTIES{};
    sampleProperties.cbData = sizeof(sampleProperties);
    sampleProperties.dwStreamId = AM_STREAM_MEDIA;
    if (sample->IsDiscontinuity() == S_OK) sampleProperties.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    if (sample->IsPreroll() == S_OK) sampleProperties.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsSyncPoint() == S_OK) sampleProperties.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (SUCCEEDED(sample->GetTime(&sampleProperties.tStart, &sampleProperties.tStop))) {
        // Any successful GetTime marks both the start and the stop as valid.
        sampleProperties.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    }
    // The copy the sample hands out is ours until the next sample.
    if (sample->GetMediaType(&sampleProperties.pMediaType) == S_OK) {
        sampleProperties.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        ownedSampleType = sampleProperties.pMediaType;
    }
    sample->GetPointer(&sampleProperties.pbBuffer);
    sampleProperties.lActual = sample->GetActualDataLength();
    sampleProperties.cbBuffer = sample->GetSize();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::Receive(IMediaSample *sample)
{
    if (sample == nullptr) return E_POINTER;
    // The checks run in order: state first, then sample properties, then the type. While flushing,
    // S_FALSE is returned to the sender.
    HRESULT result = StreamingState();
    if (result != S_OK) return result;
    result = RefreshSampleProperties(sample);
    if (FAILED(result)) return result;
    if (!(sampleProperties.dwSampleFlags & AM_SAMPLE_TYPECHANGED) ||
        AcceptMediaType(sampleProperties.pMediaType) == S_OK) {
        return S_OK;
    }
    // A type the pin cannot take mid-stream ends the stream with an error.
    runtimeError = true;
    // The call goes through the IPin interface, so a derived pin's EndOfStream override is the one
    // that runs.
    AsPin()->EndOfStream();
    IMediaEventSink *sink = filter->EventSink();
    if (sink != nullptr) sink->Notify(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    if (samples == nullptr || processed == nullptr) return E_POINTER;
    *processed = 0;
    // Stops at the first result other than S_OK, and *processed counts the samples before it. For
    // example, with 3 samples, if the second returns S_FALSE, *processed is 1 and S_FALSE is
    // returned. A count of 0 or less returns S_OK with nothing processed.
    for (LONG i = 0; i < count; ++i) {
        const HRESULT result = AsMemInputPin()->Receive(samples[i]);
        if (result != S_OK) return result;
        ++*processed;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseInputPin::ReceiveCanBlock()
{
    // Answers S_FALSE only when at least one output pin is connected and every connected output's
    // peer answers S_FALSE. Unconnected outputs are skipped. A peer without IMemInputPin, or one
    // that may block, gives S_OK. For example, one non-blocking peer plus one unconnected output
    // gives S_FALSE.
    const int count = filter->PinCount();
    int nonBlocking = 0;
    for (int i = 0; i < count; ++i) {
        IPin *pin = filter->PinAt(i)->AsPin();
        PIN_DIRECTION pinDirection;
        const HRESULT result = pin->QueryDirection(&pinDirection);
        if (FAILED(result)) return result;
        if (pinDirection != PINDIR_OUTPUT) continue;
        IPin *peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer))) continue;
        IMemInputPin *input = nullptr;
        const HRESULT asked = peer->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void **>(&input));
        peer->Release();
        if (FAILED(asked)) return S_OK;
        const HRESULT blocks = input->ReceiveCanBlock();
        input->Release();
        if (blocks != S_FALSE) return S_OK;
        nonBlocking++;
    }
    return nonBlocking > 0 ? S_FALSE : S_OK;
}

HRESULT D_CBaseInputPin::Deactivate()
{
    runtimeError = false;
    // Without an allocator the flushing flag is left as it was.
    if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    flushing = false;
    return allocator->Decommit();
}

HRESULT D_CBaseInputPin::ReleaseConnection()
{
    return DropAllocator(allocator);
}

HRESULT D_CBaseInputPin::StreamingState()
{
    // Stopped takes precedence over flushing, and flushing takes precedence over a runtime error.
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing) return S_FALSE;
    if (runtimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT D_CBaseInputPin::PassQualityNotice(Quality quality)
{
    // An explicitly set sink takes precedence. Otherwise the notice goes upstream to the connected
    // pin, if it speaks IQualityControl.
    if (qualitySink != nullptr) return qualitySink->Notify(filter->AsFilter(), quality);
    if (connected == nullptr) return VFW_E_NOT_FOUND;
    IQualityControl *upstream = nullptr;
    if (FAILED(connected->QueryInterface(__uuidof(IQualityControl), reinterpret_cast<void **>(&upstream))) ||
        upstream == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    const HRESULT result = upstream->Notify(filter->AsFilter(), quality);
    upstream->Release();
    return result;
}

// ---------------------------------------------------------------------------
// D_CBaseOutputPin

D_CBaseOutputPin::D_CBaseOutputPin(const char *objectName, D_CBaseFilter *owningFilter, D_CCritSec *filterLock,
                                   HRESULT *result, const wchar_t *pinName)
    : D_CBasePin(objectName, owningFilter, filterLock, result, pinName, PINDIR_OUTPUT), allocator(nullptr),
      peerInput(nullptr)
{
}

HRESULT STDMETHODCALLTYPE D_CBaseOutputPin::EndOfStream()
{
    // An output pin takes no stream events from upstream. The Forward methods send them downstream
    // instead.
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE D_CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE D_CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE D_CBaseOutputPin::Notify(IBaseFilter *, Quality)
{
    return E_NOTIMPL;
}

HRESULT D_CBaseOutputPin::Activate()
{
    // No allocator means no connection has been finished, so an unconnected output pin cannot be
    // activated.
    if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return allocator->Commit();
}

HRESULT D_CBaseOutputPin::Deactivate()
{
    runtimeError = false;
    if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return allocator->Decommit();
}

HRESULT D_CBaseOutputPin::ValidatePeer(IPin *peer)
{
    HRESULT result = D_CBasePin::ValidatePeer(peer);
    if (FAILED(result)) return result;
    // Each negotiation attempt replaces the interface fetched by an earlier attempt. A peer
    // without IMemInputPin cannot connect.
    if (peerInput != nullptr) {
        peerInput->Release();
        peerInput = nullptr;
    }
    result = peer->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void **>(&peerInput));
    return FAILED(result) ? result : S_OK;
}

HRESULT D_CBaseOutputPin::ReleaseConnection()
{
    // The allocator goes first. If it will not decommit, peerInput is kept as well and the
    // connection stands.
    const HRESULT result = DropAllocator(allocator);
    if (FAILED(result)) return result;
    if (peerInput != nullptr) {
        peerInput->Release();
        peerInput = nullptr;
    }
    return S_OK;
}

HRESULT D_CBaseOutputPin::FinishConnection(IPin *)
{
    // This runs only after the peer has accepted the type, so the allocator is chosen for a
    // settled media type.
    return ChooseAllocator(peerInput, &allocator);
}

// The peer's allocator first, the system's when the peer has none that
// fits; the buffers are sized by the derived pin either way.
HRESULT D_CBaseOutputPin::ChooseAllocator(IMemInputPin *peer, IMemAllocator **out)
{
    *out = nullptr;
    ALLOCATOR_PROPERTIES request = {};
    // The result is ignored. A peer without requirements, like the base input pin's E_NOTIMPL,
    // leaves the request all zeros, and a zero alignment is raised to 1.
    peer->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;
    // Sizes and hands over the allocator just obtained; one that fails is let go.
    auto settle = [&](HRESULT result) {
        if (SUCCEEDED(result)) {
            result = ChooseBufferSize(*out, &request);
            if (SUCCEEDED(result)) result = peer->NotifyAllocator(*out, FALSE);
            if (SUCCEEDED(result)) return S_OK;
        }
        if (*out != nullptr) {
            (*out)->Release();
            *out = nullptr;
        }
        return result;
    };
    // The default allocator is tried with the same request only when the peer's allocator cannot
    // be obtained, sized or accepted. If that also fails, the default allocator's failure is
    // returned.
    if (SUCCEEDED(settle(peer->GetAllocator(out)))) return S_OK;
    return settle(CreateDefaultAllocator(out));
}

HRESULT D_CBaseOutputPin::TakeDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                             DWORD flags)
{
    // Without an allocator the pin is not connected.
    if (allocator == nullptr) return E_NOINTERFACE;
    return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT D_CBaseOutputPin::DeliverSample(IMediaSample *sample)
{
    if (peerInput == nullptr) return VFW_E_NOT_CONNECTED;
    // The peer's answer, such as S_FALSE while it flushes, is returned unchanged.
    return peerInput->Receive(sample);
}

HRESULT D_CBaseOutputPin::CreateDefaultAllocator(IMemAllocator **out)
{
    // Derived pins may override this to supply another fallback allocator.
    return CreateSystemMemoryAllocator(out);
}

HRESULT D_CBaseOutputPin::ForwardEndOfStream()
{
    // These Forward methods pass a stream event straight to the connected input pin and return its
    // answer.
    return connected != nullptr ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::ForwardBeginFlush()
{
    return connected != nullptr ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::ForwardEndFlush()
{
    return connected != nullptr ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT D_CBaseOutputPin::ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return connected != nullptr ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

} // namespace Quarn
