// The transform-filter base of the engine's DirectShow classes: one input
// pin ("In") and one output pin ("Out"), made on the graph's first request
// unless the derived filter made its own; each input sample becomes one
// output sample from the output pin's allocator, stamped like the input.
// It settles the two locks (the filter lock for state, connection and
// flushing; the receive lock for the streaming thread), the order of Stop,
// the end of stream sent downstream when there is no input to wait for, and
// one EC_QUALITY_CHANGE per run for samples that produce nothing. The
// in-place base and the WAV writer derive from it.

#include "Windows/Movie/QnStrmTransform.h"

#include <evcode.h>

#include <cstddef>

namespace Quarn {

namespace {

// The part of a sample's property record that describes the sample itself:
// everything before the stream id.
constexpr DWORD SAMPLE_DESCRIPTION_BYTES = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
// The part a new sample takes over when it is first read: size, type flags,
// sample flags and actual length.
constexpr DWORD SAMPLE_HEAD_BYTES = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
// The platform headers declare IMediaPosition without its identifier.
constexpr IID IID_StrmMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

bool Connected(const D_CBasePin *pin)
{
    return pin != nullptr && pin->IsConnected();
}

} // namespace

// ---------------------------------------------------------------------------
// D_CTransformFilter

D_CTransformFilter::D_CTransformFilter(const char *name, IUnknown *outer, REFCLSID classId)
    : D_CBaseFilter(name, outer, &filterLock, classId), eosSent(FALSE), sampleSkipped(FALSE), qualityChanged(FALSE),
      input(nullptr), output(nullptr)
{
}

D_CTransformFilter::~D_CTransformFilter()
{
    delete input;
    delete output;
}

D_CBasePin *D_CTransformFilter::PinAt(int index)
{
    if (input == nullptr) {
        // The pins' construction status is not looked at: they cannot fail
        // but for memory, which the null pointer already says.
        HRESULT status = S_OK;
        input = new D_CTransformInputPin("Transform input pin", this, &status, L"XForm In");
        if (input == nullptr) return nullptr;
        output = new D_CTransformOutputPin("Transform output pin", this, &status, L"XForm Out");
        if (output == nullptr) {
            delete input;
            input = nullptr;
        }
    }
    if (index == 0) return input;
    if (index == 1) return output;
    return nullptr;
}

// Pins are found by their identifiers, not their names.
HRESULT STDMETHODCALLTYPE D_CTransformFilter::FindPin(LPCWSTR id, IPin **pin)
{
    if (pin == nullptr) return E_POINTER;
    *pin = nullptr;
    int index;
    if (id != nullptr && lstrcmpW(id, L"In") == 0) index = 0;
    else if (id != nullptr && lstrcmpW(id, L"Out") == 0) index = 1;
    else return VFW_E_NOT_FOUND;
    D_CBasePin *found = PinAt(index);
    if (found == nullptr) return E_OUTOFMEMORY;
    return HandOutInterface(found->AsPin(), reinterpret_cast<void **>(pin));
}

HRESULT STDMETHODCALLTYPE D_CTransformFilter::Stop()
{
    D_CLockGuard guard(&filterLock);
    if (state == State_Stopped) return S_OK;
    if (!Connected(input) || !Connected(output)) {
        state = State_Stopped;
        eosSent = FALSE;
        return S_OK;
    }
    // Both pins before the receive lock, the input first: a Receive waiting
    // for a buffer of either allocator (the upstream's, or the output's for
    // a copy while downstream holds every output sample) returns once that
    // allocator is decommitted, and only then can the receive lock be had.
    input->Deactivate();
    output->Deactivate();
    D_CLockGuard streaming(&receiveLock);
    const HRESULT result = EndStreaming();
    if (SUCCEEDED(result)) {
        state = State_Stopped;
        eosSent = FALSE;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE D_CTransformFilter::Pause()
{
    D_CLockGuard guard(&filterLock);
    HRESULT result = S_OK;
    if (state == State_Paused) {
        // Nothing to do.
    } else if (!Connected(input)) {
        // No sample can ever come: downstream must not wait for one.
        if (output != nullptr && !eosSent) {
            output->ForwardEndOfStream();
            eosSent = TRUE;
        }
        state = State_Paused;
    } else if (!Connected(output)) {
        state = State_Paused;
    } else if (state == State_Running) {
        result = D_CBaseFilter::Pause();
    } else {
        {
            D_CLockGuard streaming(&receiveLock);
            result = BeginStreaming();
        }
        if (SUCCEEDED(result)) result = D_CBaseFilter::Pause();
    }
    sampleSkipped = FALSE;
    qualityChanged = FALSE;
    return result;
}

HRESULT D_CTransformFilter::BeginStreaming()
{
    return S_OK;
}

HRESULT D_CTransformFilter::EndStreaming()
{
    return S_OK;
}

HRESULT D_CTransformFilter::HandleQuality(Quality)
{
    return S_FALSE;
}

HRESULT D_CTransformFilter::MediaTypeStored(PIN_DIRECTION, const AM_MEDIA_TYPE *)
{
    return S_OK;
}

HRESULT D_CTransformFilter::ValidatePinPeer(PIN_DIRECTION, IPin *)
{
    return S_OK;
}

HRESULT D_CTransformFilter::PinConnectionReleased(PIN_DIRECTION)
{
    return S_OK;
}

HRESULT D_CTransformFilter::PinConnectionFinished(PIN_DIRECTION, IPin *)
{
    return S_OK;
}

BOOL D_CTransformFilter::BothPinsConnected() const
{
    return Connected(input) && Connected(output);
}

HRESULT D_CTransformFilter::ProcessSample(IMediaSample *sample)
{
    IMemInputPin *downstream = output->PeerInput();
    if (downstream == nullptr) return VFW_E_NOT_CONNECTED;
    // Samples of other streams than the media are not ours to transform.
    if (input->SampleProperties().dwStreamId != AM_STREAM_MEDIA) return downstream->Receive(sample);
    IMediaSample *made = nullptr;
    HRESULT result = PrepareOutputSample(sample, &made);
    if (FAILED(result)) return result;
    result = TransformInto(sample, made);
    if (result == S_OK) {
        result = downstream->Receive(made);
        sampleSkipped = FALSE;
        made->Release();
        return result;
    }
    made->Release();
    if (result == S_FALSE) return NoteSkippedSample();
    return result;
}

HRESULT D_CTransformFilter::NoteSkippedSample()
{
    sampleSkipped = TRUE;
    if (!qualityChanged) {
        IMediaEventSink *sink = EventSink();
        if (sink != nullptr) sink->Notify(EC_QUALITY_CHANGE, 0, 0);
        qualityChanged = TRUE;
    }
    return S_OK;
}

HRESULT D_CTransformFilter::PrepareOutputSample(IMediaSample *sample, IMediaSample **out)
{
    *out = nullptr;
    const AM_SAMPLE2_PROPERTIES &properties = input->SampleProperties();
    IMemAllocator *allocator = output->Allocator();
    if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    REFERENCE_TIME start = properties.tStart;
    REFERENCE_TIME stop = properties.tStop;
    DWORD flags = sampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(properties.dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
    const HRESULT result =
        allocator->GetBuffer(out, (properties.dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                             (properties.dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
    if (FAILED(result)) return result;
    IMediaSample *made = *out;
    IMediaSample2 *made2 = nullptr;
    if (SUCCEEDED(made->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void **>(&made2)))) {
        AM_SAMPLE2_PROPERTIES record = {};
        made2->GetProperties(SAMPLE_HEAD_BYTES, reinterpret_cast<BYTE *>(&record));
        record.cbData = SAMPLE_DESCRIPTION_BYTES;
        record.dwTypeSpecificFlags = properties.dwTypeSpecificFlags;
        // Whether the output's type changed is the output's own business.
        record.dwSampleFlags =
            (properties.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (record.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
        record.tStart = properties.tStart;
        record.tStop = properties.tStop;
        made2->SetProperties(SAMPLE_DESCRIPTION_BYTES, reinterpret_cast<const BYTE *>(&record));
        if (properties.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) sampleSkipped = FALSE;
        made2->Release();
        return S_OK;
    }
    if (properties.dwSampleFlags & AM_SAMPLE_TIMEVALID) made->SetTime(&start, &stop);
    if (properties.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) made->SetSyncPoint(TRUE);
    if (properties.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
        made->SetDiscontinuity(TRUE);
        sampleSkipped = FALSE;
    }
    LONGLONG mediaStart, mediaStop;
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) made->SetMediaTime(&mediaStart, &mediaStop);
    return S_OK;
}

HRESULT D_CTransformFilter::ProcessEndOfStream()
{
    return output != nullptr ? output->ForwardEndOfStream() : S_OK;
}

HRESULT D_CTransformFilter::ProcessBeginFlush()
{
    return output != nullptr ? output->ForwardBeginFlush() : S_OK;
}

HRESULT D_CTransformFilter::ProcessEndFlush()
{
    return output != nullptr ? output->ForwardEndFlush() : S_OK;
}

HRESULT D_CTransformFilter::ProcessNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return output != nullptr ? output->ForwardNewSegment(start, stop, rate) : S_OK;
}

// ---------------------------------------------------------------------------
// D_CTransformInputPin

D_CTransformInputPin::D_CTransformInputPin(const char *objectName, D_CTransformFilter *owningFilter, HRESULT *result,
                                           const wchar_t *pinName)
    : D_CBaseInputPin(objectName, owningFilter, owningFilter->Lock(), result, pinName), transform(owningFilter)
{
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::QueryId(LPWSTR *id)
{
    return CopyWideStringToTaskMemory(L"In", id);
}

HRESULT D_CTransformInputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    const HRESULT result = transform->AcceptInputType(type);
    if (result != S_OK) return result;
    D_CTransformOutputPin *outputPin = transform->OutputPin();
    if (Connected(outputPin)) return transform->AcceptTypePair(type, &outputPin->ConnectionType());
    return S_OK;
}

HRESULT D_CTransformInputPin::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    const HRESULT result = D_CBaseInputPin::StoreMediaType(type);
    if (FAILED(result)) return result;
    return transform->MediaTypeStored(PINDIR_INPUT, type);
}

HRESULT D_CTransformInputPin::ValidatePeer(IPin *peer)
{
    const HRESULT result = transform->ValidatePinPeer(PINDIR_INPUT, peer);
    if (FAILED(result)) return result;
    return D_CBaseInputPin::ValidatePeer(peer);
}

HRESULT D_CTransformInputPin::ReleaseConnection()
{
    transform->PinConnectionReleased(PINDIR_INPUT);
    return D_CBaseInputPin::ReleaseConnection();
}

HRESULT D_CTransformInputPin::FinishConnection(IPin *peer)
{
    const HRESULT result = transform->PinConnectionFinished(PINDIR_INPUT, peer);
    return FAILED(result) ? result : S_OK;
}

// Flushing is asked before the state here: a flushing pin of a stopped
// filter answers S_FALSE.
HRESULT D_CTransformInputPin::StreamingState()
{
    if (!Connected(transform->OutputPin())) return VFW_E_NOT_CONNECTED;
    if (flushing) return S_FALSE;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (runtimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::EndOfStream()
{
    D_CLockGuard guard(transform->ReceiveLock());
    HRESULT result = StreamingState();
    if (result == S_OK) result = transform->ProcessEndOfStream();
    return result;
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::BeginFlush()
{
    D_CLockGuard guard(lock);
    if (!IsConnected() || !Connected(transform->OutputPin())) return VFW_E_NOT_CONNECTED;
    flushing = true;
    return transform->ProcessBeginFlush();
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::EndFlush()
{
    D_CLockGuard guard(lock);
    if (!IsConnected() || !Connected(transform->OutputPin())) return VFW_E_NOT_CONNECTED;
    const HRESULT result = transform->ProcessEndFlush();
    if (FAILED(result)) return result;
    flushing = false;
    runtimeError = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    D_CBaseInputPin::NewSegment(start, stop, rate);
    return transform->ProcessNewSegment(start, stop, rate);
}

HRESULT STDMETHODCALLTYPE D_CTransformInputPin::Receive(IMediaSample *sample)
{
    D_CLockGuard guard(transform->ReceiveLock());
    HRESULT result = D_CBaseInputPin::Receive(sample);
    if (result == S_OK) result = transform->ProcessSample(sample);
    return result;
}

// ---------------------------------------------------------------------------
// D_CTransformOutputPin

D_CTransformOutputPin::D_CTransformOutputPin(const char *objectName, D_CTransformFilter *owningFilter,
                                             HRESULT *result, const wchar_t *pinName)
    : D_CBaseOutputPin(objectName, owningFilter, owningFilter->Lock(), result, pinName), transform(owningFilter),
      seekingPassThrough(nullptr)
{
}

D_CTransformOutputPin::~D_CTransformOutputPin()
{
    if (seekingPassThrough != nullptr) seekingPassThrough->Release();
}

// Seeking goes upstream through the system's pass-through, made once, on
// the first request. The request may come from the streaming thread, so it
// never waits for the filter lock.
HRESULT STDMETHODCALLTYPE D_CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (!GuidsEqual(iid, IID_StrmMediaPosition) && !GuidsEqual(iid, __uuidof(IMediaSeeking))) {
        return D_CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    {
        D_CLockGuard guard(&seekingLock);
        if (seekingPassThrough == nullptr) {
            D_CTransformInputPin *inputPin = transform->InputPin();
            if (inputPin == nullptr) return E_UNEXPECTED;
            const HRESULT result = CreateSeekingPassThrough(Owner(), FALSE, inputPin->AsPin(), &seekingPassThrough);
            if (FAILED(result)) return result;
        }
    }
    return seekingPassThrough->QueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CTransformOutputPin::QueryId(LPWSTR *id)
{
    return CopyWideStringToTaskMemory(L"Out", id);
}

HRESULT STDMETHODCALLTYPE D_CTransformOutputPin::Notify(IBaseFilter *, Quality quality)
{
    const HRESULT result = transform->HandleQuality(quality);
    if (result != S_FALSE) return result;
    return transform->InputPin()->PassQualityNotice(quality);
}

// Nothing is accepted before the input is connected, so a transform is
// always connected input first.
HRESULT D_CTransformOutputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    D_CTransformInputPin *inputPin = transform->InputPin();
    if (!Connected(inputPin)) return E_INVALIDARG;
    return transform->AcceptTypePair(&inputPin->ConnectionType(), type);
}

HRESULT D_CTransformOutputPin::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    const HRESULT result = D_CBaseOutputPin::StoreMediaType(type);
    if (FAILED(result)) return result;
    return transform->MediaTypeStored(PINDIR_OUTPUT, type);
}

HRESULT D_CTransformOutputPin::ValidatePeer(IPin *peer)
{
    if (!Connected(transform->InputPin())) return E_UNEXPECTED;
    const HRESULT result = transform->ValidatePinPeer(PINDIR_OUTPUT, peer);
    if (FAILED(result)) return result;
    return D_CBaseOutputPin::ValidatePeer(peer);
}

HRESULT D_CTransformOutputPin::ReleaseConnection()
{
    transform->PinConnectionReleased(PINDIR_OUTPUT);
    return D_CBaseOutputPin::ReleaseConnection();
}

HRESULT D_CTransformOutputPin::FinishConnection(IPin *peer)
{
    const HRESULT result = transform->PinConnectionFinished(PINDIR_OUTPUT, peer);
    if (FAILED(result)) return result;
    return ChooseAllocator(peerInput, &allocator);
}

HRESULT D_CTransformOutputPin::ProposedMediaType(int position, StrmMediaType *type)
{
    if (!Connected(transform->InputPin())) return VFW_S_NO_MORE_ITEMS;
    return transform->ProposeOutputType(position, type);
}

HRESULT D_CTransformOutputPin::ChooseBufferSize(IMemAllocator *chosen, ALLOCATOR_PROPERTIES *request)
{
    return transform->ChooseOutputBuffers(chosen, request);
}

} // namespace Quarn
