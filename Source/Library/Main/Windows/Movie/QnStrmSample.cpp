// The media sample of the engine's DirectShow classes: a buffer owned by an
// allocator, with its flags, stream and media times, an attached media type
// and the IMediaSample2 property record. Senders fill and stamp it between
// GetBuffer and Receive; its last Release resets it and hands it back to its
// allocator's free list.

#include "Windows/Movie/QnStrm.h"

#include "Quarn/QnRuntime.h"

namespace Quarn {

namespace {

// The flags a caller may set through SetProperties: the published sample
// flags up to AM_SAMPLE_STOPVALID, without the sample's own media-time bit.
constexpr DWORD SETTABLE_SAMPLE_FLAGS = 0x1DF;

// How many bytes of the property record reach the end of a field: a byte
// count covers the field when it is at least this. The record is 48 bytes
// on i686 and 64 on x86_64, so the thresholds come from the record itself.
#define QN_PROPERTY_END(field)                                                                     \
    static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

constexpr DWORD PROPERTIES_SIZE = sizeof(AM_SAMPLE2_PROPERTIES);

} // namespace

D_CMediaSample::D_CMediaSample(const char *, D_CBaseAllocator *owner, HRESULT *, BYTE *data, LONG length)
    : sampleFlags(0), typeSpecificFlags(0), buffer(data), actualLength(length), bufferSize(length),
      allocator(owner), mediaType(nullptr), streamId(0), refCount(0)
{
}

D_CMediaSample::~D_CMediaSample()
{
    MediaTypeDelete(mediaType);
}

void D_CMediaSample::SetFlag(DWORD flag, BOOL on)
{
    if (on) sampleFlags |= flag;
    else sampleFlags &= ~flag;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::QueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, __uuidof(IMediaSample)) || GuidsEqual(iid, __uuidof(IMediaSample2)) ||
        GuidsEqual(iid, IID_IUnknown)) {
        return HandOutInterface(static_cast<IMediaSample2 *>(this), out);
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE D_CMediaSample::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE D_CMediaSample::Release()
{
    LONG count;
    if (refCount == 1) {
        refCount = 0;
        count = 0;
    } else {
        count = InterlockedDecrement(&refCount);
    }
    if (count != 0) return static_cast<ULONG>(count);
    // Home again: no type, flags or stream id may reach the next sender.
    if (sampleFlags & AM_SAMPLE_TYPECHANGED) SetMediaType(nullptr);
    sampleFlags = 0;
    typeSpecificFlags = 0;
    streamId = 0;
    if (allocator != nullptr) static_cast<IMemAllocator *>(allocator)->ReleaseBuffer(this);
    return 0;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::GetPointer(BYTE **out)
{
    if (out == nullptr) return E_POINTER;
    *out = buffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE D_CMediaSample::GetSize()
{
    return bufferSize;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (sampleFlags & AM_SAMPLE_STOPVALID) {
        *start = startTime;
        *stop = stopTime;
        return S_OK;
    }
    if (!(sampleFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = startTime;
    *stop = startTime + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    if (start == nullptr) {
        sampleFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    startTime = *start;
    if (stop != nullptr) {
        stopTime = *stop;
        sampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    } else {
        sampleFlags = (sampleFlags | AM_SAMPLE_TIMEVALID) & ~static_cast<DWORD>(AM_SAMPLE_STOPVALID);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::IsSyncPoint()
{
    return (sampleFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetSyncPoint(BOOL flag)
{
    SetFlag(AM_SAMPLE_SPLICEPOINT, flag);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::IsPreroll()
{
    return (sampleFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetPreroll(BOOL flag)
{
    SetFlag(AM_SAMPLE_PREROLL, flag);
    return S_OK;
}

LONG STDMETHODCALLTYPE D_CMediaSample::GetActualDataLength()
{
    return actualLength;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetActualDataLength(LONG length)
{
    if (length > bufferSize) return VFW_E_BUFFER_OVERFLOW;
    actualLength = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::GetMediaType(AM_MEDIA_TYPE **out)
{
    if (out == nullptr) return E_POINTER;
    if (mediaType == nullptr) {
        *out = nullptr;
        return S_FALSE;
    }
    *out = MediaTypeClone(mediaType);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetMediaType(AM_MEDIA_TYPE *type)
{
    MediaTypeDelete(mediaType);
    mediaType = nullptr;
    if (type == nullptr) {
        sampleFlags &= ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED);
        return S_OK;
    }
    mediaType = MediaTypeClone(type);
    SetFlag(AM_SAMPLE_TYPECHANGED, mediaType != nullptr);
    return mediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::IsDiscontinuity()
{
    return (sampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetDiscontinuity(BOOL flag)
{
    SetFlag(AM_SAMPLE_DATADISCONTINUITY, flag);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::GetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!(sampleFlags & STRM_SAMPLE_MEDIATIMEVALID)) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart;
    *stop = mediaStart + static_cast<LONGLONG>(mediaStopOffset);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::SetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    if (start == nullptr) {
        sampleFlags &= ~STRM_SAMPLE_MEDIATIMEVALID;
        return S_OK;
    }
    if (stop == nullptr) return E_POINTER;
    mediaStart = *start;
    mediaStopOffset = static_cast<LONG>(static_cast<uint32_t>(*stop - *start));
    sampleFlags |= STRM_SAMPLE_MEDIATIMEVALID;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMediaSample::GetProperties(DWORD size, BYTE *out)
{
    if (size == 0) return S_OK;
    if (out == nullptr) return E_POINTER;
    AM_SAMPLE2_PROPERTIES record = {};
    const DWORD length = size < PROPERTIES_SIZE ? size : PROPERTIES_SIZE;
    record.cbData = length;
    record.dwTypeSpecificFlags = typeSpecificFlags;
    record.dwSampleFlags = sampleFlags & ~STRM_SAMPLE_MEDIATIMEVALID;
    record.lActual = actualLength;
    record.tStart = startTime;
    record.tStop = stopTime;
    record.dwStreamId = streamId;
    record.pMediaType = (sampleFlags & AM_SAMPLE_TYPECHANGED) ? mediaType : nullptr;
    record.pbBuffer = buffer;
    record.cbBuffer = bufferSize;
    MemCopy(out, &record, length);
    return S_OK;
}

// Everything is checked (and a new type cloned) before anything changes, so
// a refused record leaves the sample as it was.
HRESULT STDMETHODCALLTYPE D_CMediaSample::SetProperties(DWORD size, const BYTE *properties)
{
    if (size < sizeof(DWORD)) return S_OK;
    if (properties == nullptr) return E_POINTER;
    DWORD declared;
    MemCopy(&declared, properties, sizeof(declared));
    const DWORD length = size < declared ? size : declared;
    if (length > PROPERTIES_SIZE || declared > PROPERTIES_SIZE) return E_INVALIDARG;
    // Only the bytes the caller vouched for are read.
    AM_SAMPLE2_PROPERTIES record = {};
    MemCopy(&record, properties, length);

    const bool hasFlags = length >= QN_PROPERTY_END(dwSampleFlags);
    if (hasFlags) {
        if (record.dwSampleFlags & ~SETTABLE_SAMPLE_FLAGS) return E_INVALIDARG;
        if ((record.dwSampleFlags & AM_SAMPLE_TIMEVALID) && !(sampleFlags & AM_SAMPLE_TIMEVALID) &&
            length < QN_PROPERTY_END(tStop)) {
            return E_INVALIDARG;
        }
    }
    // An actual length past the buffer would have readers run off its end:
    // the same rule as SetActualDataLength.
    if (length >= QN_PROPERTY_END(lActual) && record.lActual > bufferSize) return E_INVALIDARG;
    if (length >= QN_PROPERTY_END(pbBuffer) && record.pbBuffer != nullptr && record.pbBuffer != buffer) {
        return E_INVALIDARG;
    }
    if (length >= QN_PROPERTY_END(cbBuffer)) {
        if (record.cbBuffer != 0 && record.cbBuffer != bufferSize) return E_INVALIDARG;
        if (record.cbBuffer < record.lActual) return E_INVALIDARG;
    }
    const bool newType = length >= QN_PROPERTY_END(pMediaType) && (record.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    AM_MEDIA_TYPE *clone = nullptr;
    if (newType) {
        if (record.pMediaType == nullptr) return E_POINTER;
        clone = MediaTypeClone(record.pMediaType);
        if (clone == nullptr) return E_OUTOFMEMORY;
    }

    if (length >= QN_PROPERTY_END(dwStreamId)) streamId = record.dwStreamId;
    if (hasFlags) {
        sampleFlags = (sampleFlags & STRM_SAMPLE_MEDIATIMEVALID) | record.dwSampleFlags;
        typeSpecificFlags = record.dwTypeSpecificFlags;
    } else if (length >= QN_PROPERTY_END(dwTypeSpecificFlags)) {
        typeSpecificFlags = record.dwTypeSpecificFlags;
    }
    if (length >= QN_PROPERTY_END(lActual)) actualLength = record.lActual;
    if (length >= QN_PROPERTY_END(tStop)) stopTime = record.tStop;
    if (length >= QN_PROPERTY_END(tStart)) startTime = record.tStart;
    if (newType) {
        MediaTypeDelete(mediaType);
        mediaType = clone;
    }
    SetFlag(AM_SAMPLE_TYPECHANGED, mediaType != nullptr);
    return S_OK;
}

HRESULT D_CMediaSample::AttachBuffer(BYTE *pointer, LONG length)
{
    buffer = pointer;
    bufferSize = length;
    actualLength = length;
    return S_OK;
}

} // namespace Quarn
