// The sample grabber of the engine's DirectShow classes: an in-place
// transform that accepts the input types matching a caller's pattern, hands
// every sample to a caller's function before passing it on, and can have its
// input written straight into a buffer the caller supplies (its own
// allocator over that buffer). The sound decoder's DirectShow path puts it
// behind the system's decoder to catch the PCM.

#include "Windows/Movie/QnStrmTransform.h"

namespace Quarn {

namespace {

bool Connected(const D_CBasePin *pin)
{
    return pin != nullptr && pin->IsConnected();
}

// A pattern GUID left open (GUID_NULL) matches anything.
bool Matches(const GUID &pattern, const GUID &value)
{
    return GuidsEqual(pattern, GUID_NULL) || GuidsEqual(pattern, value);
}

} // namespace

// ---------------------------------------------------------------------------
// D_CSampleGrabber

D_CSampleGrabber::D_CSampleGrabber(IUnknown *outer, HRESULT *result, BOOL modifies)
    : D_CTransInPlaceFilter("SampleGrabber", outer, CLSID_D_SampleGrabber, result, modifies), acceptedType(),
      sampleCallback(nullptr), callbackUser(0), grabberPin(nullptr)
{
    HRESULT status = S_OK;
    grabberPin = new D_CSampleGrabberInPin(this, &status);
    input = grabberPin;
    if (grabberPin == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

D_CSampleGrabber::~D_CSampleGrabber() = default;

D_CSampleGrabber *CreateSampleGrabberFilter(IUnknown *outer, HRESULT *status)
{
    HRESULT result = S_OK;
    D_CSampleGrabber *grabber = new D_CSampleGrabber(outer, &result, FALSE);
    if (grabber == nullptr) result = E_OUTOFMEMORY;
    if (status != nullptr) *status = result;
    return grabber;
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_POINTER;
    if (GuidsEqual(iid, IID_D_IGrabberSample)) return HandOutInterface(AsGrabber(), out);
    return D_CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

D_CSampleGrabberInPin *D_CSampleGrabber::GrabberInput() const
{
    return input == grabberPin ? grabberPin : nullptr;
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabber::SetAcceptedType(const AM_MEDIA_TYPE *type)
{
    D_CLockGuard guard(&callbackLock);
    if (type == nullptr) {
        MediaTypeClear(&acceptedType);
        acceptedType.Reset();
        return S_OK;
    }
    return acceptedType.Assign(*type);
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabber::GetConnectedType(AM_MEDIA_TYPE *type)
{
    if (!Connected(input)) return VFW_E_NOT_CONNECTED;
    return input->AsPin()->ConnectionMediaType(type);
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabber::SetSampleCallback(GrabberSampleCallback callback, DWORD_PTR user)
{
    D_CLockGuard guard(&callbackLock);
    sampleCallback = callback;
    callbackUser = user;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabber::ProvideOutputBuffer(ALLOCATOR_PROPERTIES properties, BYTE *buffer)
{
    D_CSampleGrabberInPin *grabberInput = GrabberInput();
    if (grabberInput == nullptr || output == nullptr) return E_POINTER;
    if (input->IsConnected() || output->IsConnected()) return E_INVALIDARG;
    return grabberInput->AttachOutputBuffer(properties, buffer);
}

HRESULT D_CSampleGrabber::AcceptInputType(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    D_CLockGuard guard(&callbackLock);
    // Each level of the pattern counts only once the level above it is set.
    if (GuidsEqual(acceptedType.majortype, GUID_NULL)) return S_OK;
    if (!GuidsEqual(acceptedType.majortype, type->majortype)) return VFW_E_INVALID_MEDIA_TYPE;
    if (GuidsEqual(acceptedType.subtype, GUID_NULL)) return S_OK;
    if (!GuidsEqual(acceptedType.subtype, type->subtype)) return VFW_E_INVALID_MEDIA_TYPE;
    return Matches(acceptedType.formattype, type->formattype) ? S_OK : VFW_E_INVALID_MEDIA_TYPE;
}

// Unlike the in-place base, a refused sample is simply the callback's
// answer: no quality event, nothing counted as skipped.
HRESULT D_CSampleGrabber::ProcessSample(IMediaSample *sample)
{
    if (sample == nullptr) return E_POINTER;
    if (input->SampleProperties().dwStreamId != AM_STREAM_MEDIA) {
        return Connected(output) ? output->DeliverSample(sample) : S_OK;
    }
    return TransformAndDeliver(sample, FALSE);
}

HRESULT D_CSampleGrabber::TransformInPlace(IMediaSample *sample)
{
    if (sample == nullptr) return E_POINTER;
    D_CLockGuard guard(&callbackLock);
    if (sampleCallback == nullptr) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    start += input->SegmentStart();
    stop += input->SegmentStart();
    D_CSampleGrabberInPin *grabberInput = GrabberInput();
    const BOOL typeChanged = grabberInput != nullptr ? grabberInput->TakeTypeChanged() : FALSE;
    return sampleCallback(sample, &start, &stop, typeChanged, callbackUser);
}

// ---------------------------------------------------------------------------
// D_CSampleGrabberInPin

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber *filter, HRESULT *result)
    : D_CTransInPlaceInputPin("SampleGrabber input pin", filter, result, L"Input"), grabber(filter),
      privateAllocator(nullptr), bufferProperties(), outputBuffer(nullptr), typeChanged(FALSE)
{
}

// The connection's allocator may be the private one: it is let go before
// the private one is destroyed.
D_CSampleGrabberInPin::~D_CSampleGrabberInPin()
{
    if (allocator != nullptr) {
        allocator->Release();
        allocator = nullptr;
    }
    delete privateAllocator;
}

BOOL D_CSampleGrabberInPin::TakeTypeChanged()
{
    const BOOL changed = typeChanged;
    typeChanged = FALSE;
    return changed;
}

HRESULT D_CSampleGrabberInPin::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    typeChanged = TRUE;
    return D_CTransInPlaceInputPin::StoreMediaType(type);
}

// Upstream is offered the accepted major type alone.
HRESULT D_CSampleGrabberInPin::ProposedMediaType(int position, StrmMediaType *type)
{
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    MediaTypeClear(type);
    type->Reset();
    D_CLockGuard guard(&grabber->callbackLock);
    type->SetMajorType(grabber->acceptedType.majortype);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabberInPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    if (types == nullptr) return E_POINTER;
    D_CTransformOutputPin *outputPin = grabber->OutputPin();
    if (Connected(outputPin)) return outputPin->ConnectedPin()->EnumMediaTypes(types);
    return D_CEnumMediaTypes::Create(this, nullptr, types);
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabberInPin::GetAllocator(IMemAllocator **out)
{
    if (privateAllocator == nullptr) return D_CTransInPlaceInputPin::GetAllocator(out);
    if (out == nullptr) return E_POINTER;
    return HandOutInterface(static_cast<IMemAllocatorCallbackTemp *>(privateAllocator), reinterpret_cast<void **>(out));
}

HRESULT STDMETHODCALLTYPE D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties)
{
    if (properties == nullptr) return E_POINTER;
    if (privateAllocator == nullptr) return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
    *properties = bufferProperties;
    return S_OK;
}

// With a caller's buffer, only the allocator over it will do.
HRESULT STDMETHODCALLTYPE D_CSampleGrabberInPin::NotifyAllocator(IMemAllocator *offered, BOOL isReadOnly)
{
    if (privateAllocator != nullptr) {
        IMemAllocator *own = static_cast<IMemAllocatorCallbackTemp *>(privateAllocator);
        if (offered != own || (isReadOnly && grabber->ModifiesData())) return E_FAIL;
    }
    return D_CTransInPlaceInputPin::NotifyAllocator(offered, isReadOnly);
}

HRESULT D_CSampleGrabberInPin::AttachOutputBuffer(const ALLOCATOR_PROPERTIES &properties, BYTE *buffer)
{
    if (properties.cBuffers != 1) return E_INVALIDARG;
    if (buffer == nullptr) return E_POINTER;
    outputBuffer = buffer;
    bufferProperties = properties;
    // Release never destroys an allocator of this family: the previous one
    // is deleted here (both pins are unconnected, so nobody holds it).
    delete privateAllocator;
    HRESULT status = S_OK;
    privateAllocator = new D_CSampleGrabberAllocator(this, &status);
    if (privateAllocator == nullptr) return E_OUTOFMEMORY;
    static_cast<IMemAllocatorCallbackTemp *>(privateAllocator)->AddRef();
    return FAILED(status) ? E_OUTOFMEMORY : S_OK;
}

// ---------------------------------------------------------------------------
// D_CSampleGrabberAllocator

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(D_CSampleGrabberInPin *owner, HRESULT *result)
    : D_CMemAllocator("SampleGrabberAllocator", nullptr, result), ownerPin(owner)
{
}

// The storage is the caller's: forgotten here, so that only the samples go.
D_CSampleGrabberAllocator::~D_CSampleGrabberAllocator()
{
    storage = nullptr;
}

void D_CSampleGrabberAllocator::DropSamples()
{
    while (D_CMediaSample *sample = freeList.Pop()) delete sample;
    allocated = 0;
}

HRESULT D_CSampleGrabberAllocator::AllocateStorage()
{
    D_CLockGuard guard(this);
    if (bufferCount < 1 || bufferSize < 1 || alignment < 1) return VFW_E_SIZENOTSET;
    if (!changed) return S_OK;
    if (storage != nullptr) DropSamples();
    storage = ownerPin->outputBuffer;
    if (storage == nullptr) return E_OUTOFMEMORY;
    return CarveSamples();
}

// The caller's buffer fixes the properties: a request may ask for less of
// it, never for more or for another layout.
HRESULT STDMETHODCALLTYPE D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES *request,
                                                                    ALLOCATOR_PROPERTIES *actual)
{
    const HRESULT result = D_CMemAllocator::SetProperties(request, actual);
    if (FAILED(result)) return result;
    D_CLockGuard guard(this);
    const ALLOCATOR_PROPERTIES &fixed = ownerPin->bufferProperties;
    if (request->cbAlign != fixed.cbAlign) return VFW_E_BADALIGN;
    if (request->cbPrefix != fixed.cbPrefix || request->cbBuffer > fixed.cbBuffer ||
        request->cBuffers > fixed.cBuffers) {
        return E_FAIL;
    }
    *actual = fixed;
    bufferCount = fixed.cBuffers;
    bufferSize = fixed.cbBuffer;
    alignment = fixed.cbAlign;
    prefix = fixed.cbPrefix;
    return S_OK;
}

} // namespace Quarn
