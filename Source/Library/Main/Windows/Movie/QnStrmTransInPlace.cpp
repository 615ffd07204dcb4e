// The in-place transform base of the engine's DirectShow classes: a
// transform filter that changes each sample where it lies and passes that
// very sample on. Its pins hand the downstream allocator upstream (and the
// upstream allocator downstream), so that both connections share one
// allocator whenever they can; when they end up with two, every sample is
// copied into an output sample first. Connecting one side reconnects the
// other when the types differ. The sample grabber is built on it.

#include "Windows/Movie/QnStrmTransform.h"

#include <cstddef>

namespace Quarn {

namespace {

// The part of a sample's property record a copy takes over: everything
// before the buffer pointer.
constexpr DWORD SAMPLE_COPY_BYTES = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);

// Answers false for a pin not yet made as well as for an unconnected one, so callers can test
// input and output before PinAt creates them.
bool Connected(const D_CBasePin *pin)
{
    return pin != nullptr && pin->IsConnected();
}

// Raises zero or negative values to one: an input allocator that reports 0 buffers still yields a
// request for 1.
LONG AtLeastOne(LONG value)
{
    return value > 1 ? value : 1;
}

LONG Larger(LONG a, LONG b)
{
    return a > b ? a : b;
}

} // namespace

// ---------------------------------------------------------------------------
// D_CTransInPlaceFilter

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char *name, IUnknown *outer, REFCLSID classId, HRESULT *,
                                             BOOL modifies)
    : D_CTransformFilter(name, outer, classId), modifiesData(modifies)
{
}

// Both pins are made on the first call and kept afterwards; a derived filter that sets input in
// its own constructor (as the sample grabber does) keeps that pin. If the output cannot be made,
// the input is dropped too, so the filter never holds one pin without the other.
D_CBasePin *D_CTransInPlaceFilter::PinAt(int index)
{
    HRESULT status = S_OK;
    if (input == nullptr) {
        input = new D_CTransInPlaceInputPin("TransInPlace input pin", this, &status, L"Input");
        if (input == nullptr) return nullptr;
    }
    if (output == nullptr) {
        output = new D_CTransInPlaceOutputPin("TransInPlace output pin", this, &status, L"Output");
        if (output == nullptr) {
            delete input;
            input = nullptr;
            return nullptr;
        }
    }
    if (index == 0) return input;
    if (index == 1) return output;
    return nullptr;
}

// Samples are never transformed into a second sample here; when two allocators are in use,
// DuplicateSample copies first and TransformInPlace works on the copy.
HRESULT D_CTransInPlaceFilter::TransformInto(IMediaSample *, IMediaSample *)
{
    return E_UNEXPECTED;
}

// Any pair is accepted here; the pins' AcceptMediaType already require both sides to carry the
// same type.
HRESULT D_CTransInPlaceFilter::AcceptTypePair(const AM_MEDIA_TYPE *, const AM_MEDIA_TYPE *)
{
    return S_OK;
}

// The output offers the upstream types, not types of its own.
HRESULT D_CTransInPlaceFilter::ProposeOutputType(int, StrmMediaType *)
{
    return E_UNEXPECTED;
}

// Output buffers at least as many, as large and as aligned as the input's,
// so that a copy of any input sample fits.
HRESULT D_CTransInPlaceFilter::ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    // These are the needs when the input has no allocator: one buffer of one byte, no alignment
    // and no prefix.
    ALLOCATOR_PROPERTIES required = {1, 1, 0, 0};
    if (Connected(input) && input->Allocator() != nullptr) {
        const HRESULT result = input->Allocator()->GetProperties(&required);
        if (FAILED(result)) return result;
    }
    ALLOCATOR_PROPERTIES wanted = *request;
    // Worked case: input allocator 4 buffers of 4096 bytes with alignment 1, request 2 buffers of
    // 8192 gives 4 buffers of 8192 with alignment 1. The request's own alignment is replaced by
    // the input's, and its prefix is kept.
    wanted.cBuffers = AtLeastOne(Larger(required.cBuffers, request->cBuffers));
    wanted.cbBuffer = AtLeastOne(Larger(required.cbBuffer, request->cbBuffer));
    wanted.cbAlign = AtLeastOne(required.cbAlign);
    ALLOCATOR_PROPERTIES granted = {};
    const HRESULT result = allocator->SetProperties(&wanted, &granted);
    if (FAILED(result)) return result;
    // The allocator may grant less than was asked; anything below the input's own properties is
    // refused, since a copied sample might not fit.
    if (granted.cBuffers < required.cBuffers || granted.cbBuffer < required.cbBuffer ||
        granted.cbAlign < required.cbAlign) {
        return E_FAIL;
    }
    return S_OK;
}

// Both connections carry one type: finishing one side asks the graph to
// reconnect the other with this side's type.
HRESULT D_CTransInPlaceFilter::PinConnectionFinished(PIN_DIRECTION direction, IPin *)
{
    // Finishing the output always reconnects a connected input with the output's type, while
    // finishing the input reconnects the output only when the two types differ.
    if (Graph() == nullptr) return VFW_E_NOT_IN_GRAPH;
    if (direction == PINDIR_OUTPUT) {
        if (!Connected(input)) return S_OK;
        return RequestReconnect(input->AsPin(), &output->ConnectionType());
    }
    if (!Connected(output) || input->ConnectionType() == output->ConnectionType()) return S_OK;
    return RequestReconnect(output->AsPin(), &input->ConnectionType());
}

// When this is true, every media sample is copied into an output sample before it is transformed.
BOOL D_CTransInPlaceFilter::AllocatorsDiffer() const
{
    return input->Allocator() != output->Allocator();
}

HRESULT D_CTransInPlaceFilter::ProcessSample(IMediaSample *sample)
{
    // Samples of any stream other than AM_STREAM_MEDIA pass through without being transformed.
    if (input->SampleProperties().dwStreamId != AM_STREAM_MEDIA) return output->DeliverSample(sample);
    return TransformAndDeliver(sample, TRUE);
}

// reportSkipped decides whether a sample the transform declines is counted through
// NoteSkippedSample or dropped silently; the sample grabber passes FALSE.
HRESULT D_CTransInPlaceFilter::TransformAndDeliver(IMediaSample *sample, BOOL reportSkipped)
{
    IMediaSample *copy = nullptr;
    if (AllocatorsDiffer()) {
        copy = DuplicateSample(sample);
        if (copy == nullptr) return E_UNEXPECTED;
        sample = copy;
    }
    HRESULT result = TransformInPlace(sample);
    // S_OK delivers the sample, S_FALSE drops it, and any other result is returned without
    // delivery.
    if (result == S_OK) result = output->DeliverSample(sample);
    else if (result == S_FALSE && reportSkipped) result = NoteSkippedSample();
    // The reference from GetBuffer is dropped here, after delivery, whatever the result was.
    if (copy != nullptr) copy->Release();
    return result;
}

IMediaSample *D_CTransInPlaceFilter::DuplicateSample(IMediaSample *sample)
{
    IMemAllocator *allocator = output->Allocator();
    if (allocator == nullptr) return nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample that has only a start time answers VFW_S_NO_STOP_TIME rather than S_OK, so it is
    // copied as untimed.
    const bool timed = sample->GetTime(&start, &stop) == S_OK;
    IMediaSample *made = nullptr;
    // A skip noted earlier is signalled to the output allocator through AM_GBF_PREVFRAMESKIPPED.
    if (FAILED(allocator->GetBuffer(&made, timed ? &start : nullptr, timed ? &stop : nullptr,
                                    sampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0))) {
        return nullptr;
    }
    // A sample larger than the output buffer is refused rather than copied
    // past its end.
    const LONG length = sample->GetActualDataLength();
    BYTE *from = nullptr;
    BYTE *to = nullptr;
    if (length < 0 || length > made->GetSize() || FAILED(sample->GetPointer(&from)) ||
        FAILED(made->GetPointer(&to))) {
        made->Release();
        return nullptr;
    }
    IMediaSample2 *made2 = nullptr;
    if (SUCCEEDED(made->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void **>(&made2)))) {
        // The record comes from the input pin, not from the sample. Its byte count stops before
        // pbBuffer, so the copy keeps its own buffer and size while taking over flags,
        // type-specific flags, actual length, times, stream id and type.
        const HRESULT result = made2->SetProperties(
            SAMPLE_COPY_BYTES, reinterpret_cast<const BYTE *>(&input->SampleProperties()));
        made2->Release();
        if (FAILED(result)) {
            made->Release();
            return nullptr;
        }
    } else {
        // Without IMediaSample2 the same state is carried over one property at a time; a skip
        // noted earlier also marks the copy as a discontinuity.
        if (timed) made->SetTime(&start, &stop);
        if (sample->IsSyncPoint() == S_OK) made->SetSyncPoint(TRUE);
        if (sample->IsDiscontinuity() == S_OK || sampleSkipped) made->SetDiscontinuity(TRUE);
        if (sample->IsPreroll() == S_OK) made->SetPreroll(TRUE);
        AM_MEDIA_TYPE *type = nullptr;
        if (sample->GetMediaType(&type) == S_OK) {
            made->SetMediaType(type);
            MediaTypeDelete(type);
        }
    }
    // The skip is cleared once the copy carries the marker.
    sampleSkipped = FALSE;
    LONGLONG mediaStart, mediaStop;
    // Media times are set in both branches because the property record does not carry them:
    // D_CMediaSample drops its media-time bit from the record.
    if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) made->SetMediaTime(&mediaStart, &mediaStop);
    // The length was checked against the copy's size above, so this cannot overflow the buffer,
    // and the copy below stays inside it.
    made->SetActualDataLength(length);
    CopyMemory(to, from, static_cast<size_t>(length));
    return made;
}

// ---------------------------------------------------------------------------
// D_CTransInPlaceInputPin

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char *objectName, D_CTransInPlaceFilter *owningFilter,
                                                 HRESULT *result, const wchar_t *pinName)
    : D_CTransformInputPin(objectName, owningFilter, result, pinName), inPlaceFilter(owningFilter)
{
}

// Assumes that the filter's output pin is always a D_CTransInPlaceOutputPin, which PinAt
// guarantees for pins it creates.
D_CTransInPlaceOutputPin *D_CTransInPlaceInputPin::OutputSide() const
{
    return static_cast<D_CTransInPlaceOutputPin *>(inPlaceFilter->OutputPin());
}

// One type flows through both pins, so a type must satisfy the filter's rule and also whatever is
// connected downstream.
HRESULT D_CTransInPlaceInputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    const HRESULT result = inPlaceFilter->AcceptInputType(type);
    if (result != S_OK) return result;
    D_CTransInPlaceOutputPin *outputPin = OutputSide();
    if (Connected(outputPin)) return outputPin->ConnectedPin()->QueryAccept(type);
    return S_OK;
}

HRESULT D_CTransInPlaceInputPin::FinishConnection(IPin *peer)
{
    return inPlaceFilter->PinConnectionFinished(PINDIR_INPUT, peer);
}

// The input offers only what the downstream peer offers; with the output unconnected it has
// nothing to list.
HRESULT STDMETHODCALLTYPE D_CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    D_CTransInPlaceOutputPin *outputPin = OutputSide();
    if (!Connected(outputPin)) return VFW_E_NOT_CONNECTED;
    return outputPin->ConnectedPin()->EnumMediaTypes(types);
}

// With the output connected, upstream is offered the downstream allocator,
// which then serves both connections.
HRESULT STDMETHODCALLTYPE D_CTransInPlaceInputPin::GetAllocator(IMemAllocator **out)
{
    D_CLockGuard guard(lock);
    D_CTransInPlaceOutputPin *outputPin = OutputSide();
    // The out pointer holds the reference from the downstream call, and ReplaceAllocator takes a
    // second one for the output pin.
    if (!Connected(outputPin)) return D_CTransformInputPin::GetAllocator(out);
    const HRESULT result = outputPin->PeerInput()->GetAllocator(out);
    if (SUCCEEDED(result)) outputPin->ReplaceAllocator(*out);
    return result;
}

HRESULT STDMETHODCALLTYPE D_CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties)
{
    D_CTransInPlaceOutputPin *outputPin = OutputSide();
    // With no downstream connection there are no requirements to pass on.
    if (!Connected(outputPin)) return E_NOTIMPL;
    return outputPin->PeerInput()->GetAllocatorRequirements(properties);
}

HRESULT STDMETHODCALLTYPE D_CTransInPlaceInputPin::NotifyAllocator(IMemAllocator *upstream, BOOL isReadOnly)
{
    if (upstream == nullptr) return E_POINTER;
    D_CLockGuard guard(lock);
    // The read-only state is kept even if the negotiation below fails.
    readOnly = isReadOnly != FALSE;
    D_CTransInPlaceOutputPin *outputPin = OutputSide();
    if (!Connected(outputPin)) return D_CTransformInputPin::NotifyAllocator(upstream, isReadOnly);
    IMemInputPin *downstream = outputPin->PeerInput();
    HRESULT result;
    if (isReadOnly && inPlaceFilter->ModifiesData()) {
        // Read-only buffers cannot be written in place: the output gets an
        // allocator of its own, shaped like the upstream one.
        IMemAllocator *own = outputPin->Allocator();
        // The existing allocator is AddRef'd so that the Release after negotiation is balanced in
        // both branches.
        if (own != nullptr) {
            own->AddRef();
        } else {
            result = downstream->GetAllocator(&own);
            if (FAILED(result)) result = CreateSystemMemoryAllocator(&own);
            if (FAILED(result)) return result;
            outputPin->ReplaceAllocator(own);
        }
        ALLOCATOR_PROPERTIES wanted = {};
        ALLOCATOR_PROPERTIES granted = {};
        // Writing into the upstream allocator's own buffers is not allowed here, so getting the
        // same allocator back counts as a failure.
        if (own == upstream) result = E_FAIL;
        else result = upstream->GetProperties(&wanted);
        // The output allocator copies the upstream properties, and is refused if it grants less
        // than it was asked for.
        if (SUCCEEDED(result)) result = own->SetProperties(&wanted, &granted);
        if (SUCCEEDED(result) && (granted.cBuffers < wanted.cBuffers || granted.cbBuffer < wanted.cbBuffer ||
                                  granted.cbAlign < wanted.cbAlign)) {
            result = E_FAIL;
        }
        // Downstream receives writable buffers, since the filter changes the copies it makes.
        if (SUCCEEDED(result)) result = downstream->NotifyAllocator(own, FALSE);
        own->Release();
    } else {
        // Otherwise the upstream allocator is passed straight downstream and also serves the
        // output, so samples go through without copies.
        result = downstream->NotifyAllocator(upstream, isReadOnly);
        if (SUCCEEDED(result)) outputPin->ReplaceAllocator(upstream);
    }
    if (SUCCEEDED(result)) {
        // The AddRef comes before the Release, so being notified twice of the same allocator
        // cannot free it.
        upstream->AddRef();
        if (allocator != nullptr) allocator->Release();
        allocator = upstream;
    }
    return result;
}

// ---------------------------------------------------------------------------
// D_CTransInPlaceOutputPin

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char *objectName, D_CTransInPlaceFilter *owningFilter,
                                                   HRESULT *result, const wchar_t *pinName)
    : D_CTransformOutputPin(objectName, owningFilter, result, pinName), inPlaceFilter(owningFilter)
{
}

HRESULT D_CTransInPlaceOutputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    // While streaming through two allocators the type cannot change: the
    // copies are made for the current one.
    if (!IsStopped() && inPlaceFilter->AllocatorsDiffer()) {
        return connectionType == *type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The filter's rule applies first; then a connected upstream peer must also accept the type,
    // since the input will carry it too.
    const HRESULT result = inPlaceFilter->AcceptInputType(type);
    if (result != S_OK) return result;
    D_CTransformInputPin *inputPin = inPlaceFilter->InputPin();
    if (Connected(inputPin)) return inputPin->ConnectedPin()->QueryAccept(type);
    return S_OK;
}

HRESULT D_CTransInPlaceOutputPin::FinishConnection(IPin *peer)
{
    // The allocator is agreed with the downstream pin before the reconnect request, and a failure
    // stops the connection.
    const HRESULT result = ChooseAllocator(peerInput, &allocator);
    if (FAILED(result)) return result;
    return inPlaceFilter->PinConnectionFinished(PINDIR_OUTPUT, peer);
}

HRESULT STDMETHODCALLTYPE D_CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    D_CTransformInputPin *inputPin = inPlaceFilter->InputPin();
    if (!Connected(inputPin)) return VFW_E_NOT_CONNECTED;
    return inputPin->ConnectedPin()->EnumMediaTypes(types);
}

// The AddRef comes before the Release, so passing the allocator already held cannot bring its
// count to zero.
void D_CTransInPlaceOutputPin::ReplaceAllocator(IMemAllocator *newAllocator)
{
    if (newAllocator != nullptr) newAllocator->AddRef();
    if (allocator != nullptr) allocator->Release();
    allocator = newAllocator;
}

} // namespace Quarn
