// The WAV writer of the engine's DirectShow classes: a transform between an
// audio source (any type whose format block is a WAVEFORMATEX) and a file
// writer taking a Stream/WAVE byte stream. It passes the audio bytes through
// unchanged, stamps each output sample with the file offset it belongs at
// (after room for the header) and, at Stop, writes the RIFF/WAVE header at
// the start of the file through the writer pin's IStream. Nothing in the
// engine makes one; its class-factory entry is kept as data.

#include "Windows/Movie/QnStrmTransform.h"

#include <objidl.h>

#include <cstdint>

namespace Quarn {

namespace {

constexpr GUID MEDIATYPE_StrmStream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MEDIASUBTYPE_StrmWave = {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID FORMAT_StrmWaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr DWORD MERIT_STRM_DO_NOT_USE = 0x00200000;
constexpr uint64_t LARGEST_FILE_OFFSET = 0xFFFFFFFF;

bool Connected(const D_CBasePin *pin)
{
    return pin != nullptr && pin->IsConnected();
}

// Little-endian writing into the header buffer.
BYTE *PutBytes(BYTE *at, const void *bytes, DWORD count)
{
    CopyMemory(at, bytes, count);
    return at + count;
}

BYTE *PutDword(BYTE *at, DWORD value)
{
    for (int i = 0; i < 4; ++i) *at++ = static_cast<BYTE>(value >> (8 * i));
    return at;
}

const StrmSetupFilter WavDestSetup = {&CLSID_D_WavDest, L"WAV Dest", MERIT_STRM_DO_NOT_USE, 0, nullptr};

D_CUnknown *CreateWavDestObject(IUnknown *outer, HRESULT *status)
{
    return CreateWavDestFilter(outer, status);
}

} // namespace

const StrmFactoryTemplate WavDestFactoryTemplates[1] = {
    {L"WAV Dest", &CLSID_D_WavDest, &CreateWavDestObject, nullptr, &WavDestSetup},
};

// ---------------------------------------------------------------------------
// D_CWavDestFilter

// The pins exist from the start, under their plain identifiers, so the
// transform base never makes its "XForm" pair for this filter.
D_CWavDestFilter::D_CWavDestFilter(IUnknown *outer, HRESULT *result)
    : D_CTransformFilter(nullptr, outer, CLSID_D_WavDest), dataBytes(0), headerBytes(0)
{
    if (FAILED(*result)) return;
    D_CWavDestOutputPin *outputPin = new D_CWavDestOutputPin(this, result);
    if (outputPin == nullptr) *result = E_OUTOFMEMORY;
    else if (FAILED(*result)) delete outputPin;
    else output = outputPin;
    D_CTransformInputPin *inputPin = new D_CTransformInputPin("WavDest input pin", this, result, L"In");
    if (inputPin == nullptr) *result = E_OUTOFMEMORY;
    else if (FAILED(*result)) delete inputPin;
    else input = inputPin;
}

D_CWavDestFilter *CreateWavDestFilter(IUnknown *outer, HRESULT *status)
{
    HRESULT local = S_OK;
    return new D_CWavDestFilter(outer, status != nullptr ? status : &local);
}

HRESULT D_CWavDestFilter::TransformInto(IMediaSample *inputSample, IMediaSample *outputSample)
{
    const HRESULT result = CopySample(inputSample, outputSample);
    if (FAILED(result)) return result;
    const LONG length = outputSample->GetActualDataLength();
    const uint64_t offset = uint64_t(headerBytes) + dataBytes;
    // The header's sizes are 32-bit: a file that would pass them is refused.
    if (offset + uint64_t(length) > LARGEST_FILE_OFFSET) return E_FAIL;
    REFERENCE_TIME start = REFERENCE_TIME(offset);
    REFERENCE_TIME stop = REFERENCE_TIME(offset + uint64_t(length));
    outputSample->SetTime(&start, &stop);
    dataBytes += static_cast<DWORD>(length);
    return S_OK;
}

// The format block decides, whatever the major type and subtype say. A block
// too large for the header's size fields to stay far from wrapping is
// refused.
HRESULT D_CWavDestFilter::AcceptInputType(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    if (!GuidsEqual(type->formattype, FORMAT_StrmWaveFormatEx)) return S_FALSE;
    return type->cbFormat <= WAV_LARGEST_FORMAT_BLOCK ? S_OK : S_FALSE;
}

HRESULT D_CWavDestFilter::AcceptTypePair(const AM_MEDIA_TYPE *inputType, const AM_MEDIA_TYPE *)
{
    const HRESULT result = AcceptInputType(inputType);
    return FAILED(result) ? result : S_OK;
}

// One output buffer as large as the upstream ones, so that every copy fits.
HRESULT D_CWavDestFilter::ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    if (!Connected(input)) return E_UNEXPECTED;
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    IMemAllocator *upstream = nullptr;
    HRESULT result = input->AsMemInputPin()->GetAllocator(&upstream);
    if (FAILED(result)) return result;
    ALLOCATOR_PROPERTIES upstreamProperties = {};
    result = upstream->GetProperties(&upstreamProperties);
    upstream->Release();
    if (FAILED(result)) return result;
    request->cBuffers = 1;
    request->cbAlign = 1;
    request->cbBuffer = upstreamProperties.cbBuffer;
    ALLOCATOR_PROPERTIES granted = {};
    result = allocator->SetProperties(request, &granted);
    if (FAILED(result)) return result;
    if (granted.cBuffers < 1 || granted.cbBuffer < request->cbBuffer) return E_FAIL;
    return S_OK;
}

HRESULT D_CWavDestFilter::ProposeOutputType(int position, StrmMediaType *type)
{
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    type->SetMajorType(MEDIATYPE_StrmStream);
    type->SetSubtype(MEDIASUBTYPE_StrmWave);
    return S_OK;
}

HRESULT D_CWavDestFilter::BeginStreaming()
{
    dataBytes = 0;
    headerBytes = input->ConnectionType().cbFormat + WAV_HEADER_EXTRA_BYTES;
    return S_OK;
}

// The header goes to the start of the file once the data is all written.
HRESULT D_CWavDestFilter::EndStreaming()
{
    IPin *writer = output != nullptr ? output->ConnectedPin() : nullptr;
    if (writer == nullptr) return E_FAIL;
    IStream *stream = nullptr;
    HRESULT result = writer->QueryInterface(__uuidof(IStream), reinterpret_cast<void **>(&stream));
    if (FAILED(result)) return result;
    BYTE *header = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, headerBytes));
    if (header == nullptr) {
        stream->Release();
        return E_OUTOFMEMORY;
    }
    const DWORD formatBytes = headerBytes - WAV_HEADER_EXTRA_BYTES;
    const StrmMediaType &type = input->ConnectionType();
    BYTE *at = PutBytes(header, "RIFF", 4);
    at = PutDword(at, dataBytes + headerBytes - 8);
    at = PutBytes(at, "WAVEfmt ", 8);
    at = PutDword(at, formatBytes);
    if (type.pbFormat != nullptr && type.cbFormat == formatBytes) {
        at = PutBytes(at, type.pbFormat, formatBytes);
    } else {
        ZeroMemory(at, formatBytes);
        at += formatBytes;
    }
    at = PutBytes(at, "data", 4);
    PutDword(at, dataBytes);
    LARGE_INTEGER start = {};
    result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(result)) result = stream->Write(header, headerBytes, nullptr);
    HeapFree(GetProcessHeap(), 0, header);
    stream->Release();
    return result;
}

// The bytes of a sample that was not delivered are not counted.
HRESULT D_CWavDestFilter::ProcessSample(IMediaSample *sample)
{
    const DWORD counted = dataBytes;
    const HRESULT result = D_CTransformFilter::ProcessSample(sample);
    if (result != S_OK) dataBytes = counted;
    return result;
}

// ---------------------------------------------------------------------------
// D_CWavDestOutputPin

D_CWavDestOutputPin::D_CWavDestOutputPin(D_CTransformFilter *filter, HRESULT *result)
    : D_CTransformOutputPin("WavDest output pin", filter, result, L"Out")
{
}

HRESULT D_CWavDestOutputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    return GuidsEqual(type->majortype, MEDIATYPE_StrmStream) && GuidsEqual(type->subtype, MEDIASUBTYPE_StrmWave)
               ? S_OK
               : S_FALSE;
}

// ---------------------------------------------------------------------------
// Copying a sample

HRESULT CopySample(IMediaSample *input, IMediaSample *output)
{
    if (input == nullptr || output == nullptr) return E_POINTER;
    const LONG length = input->GetActualDataLength();
    // The output is sized to hold any input sample; one that does not fit
    // is refused rather than written past the buffer.
    if (length < 0 || length > output->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE *from = nullptr;
    BYTE *to = nullptr;
    HRESULT result = input->GetPointer(&from);
    if (SUCCEEDED(result)) result = output->GetPointer(&to);
    if (FAILED(result)) return result;
    CopyMemory(to, from, static_cast<size_t>(length));
    REFERENCE_TIME start, stop;
    if (input->GetTime(&start, &stop) == S_OK) output->SetTime(&start, &stop);
    LONGLONG mediaStart, mediaStop;
    if (input->GetMediaTime(&mediaStart, &mediaStop) == S_OK) output->SetMediaTime(&mediaStart, &mediaStop);
    AM_MEDIA_TYPE *type = nullptr;
    input->GetMediaType(&type);
    output->SetMediaType(type);
    MediaTypeDelete(type);
    output->SetActualDataLength(length);
    return S_OK;
}

} // namespace Quarn
