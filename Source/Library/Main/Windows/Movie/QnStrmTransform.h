// The transform filters of the engine's DirectShow classes: the base of a
// filter with one input and one output pin that turns each input sample into
// an output sample (D_CTransformFilter), its in-place variant that passes the
// very sample on (D_CTransInPlaceFilter), and the two filters built on them:
// the sample grabber, through which the sound decoder catches the PCM a
// system graph produces, and the WAV writer, which stamps a PCM stream with
// file offsets and writes the RIFF/WAVE header at Stop. The family's rules
// (QnStrm.h) hold here too: owners delete these objects, Release never does.
#pragma once

#include "Windows/Movie/QnStrm.h"

namespace Quarn {

class D_CTransformInputPin;
class D_CTransformOutputPin;
class D_CTransInPlaceOutputPin;

// ---------------------------------------------------------------------------
// Transform filter

class D_CTransformFilter : public D_CBaseFilter {
public:
    D_CTransformFilter(const char *name, IUnknown *outer, REFCLSID classId);
    ~D_CTransformFilter() override;

    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    int PinCount() override { return 2; }
    D_CBasePin *PinAt(int index) override;

    // S_FALSE: nothing is delivered for this sample.
    virtual HRESULT TransformInto(IMediaSample *input, IMediaSample *output) = 0;
    virtual HRESULT AcceptInputType(const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT AcceptTypePair(const AM_MEDIA_TYPE *input, const AM_MEDIA_TYPE *output) = 0;
    virtual HRESULT ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) = 0;
    // VFW_S_NO_MORE_ITEMS past the last type.
    virtual HRESULT ProposeOutputType(int position, StrmMediaType *type) = 0;
    virtual HRESULT BeginStreaming();
    virtual HRESULT EndStreaming();
    // S_FALSE: not handled here, passed upstream.
    virtual HRESULT HandleQuality(Quality quality);
    virtual HRESULT MediaTypeStored(PIN_DIRECTION direction, const AM_MEDIA_TYPE *type);
    virtual HRESULT ValidatePinPeer(PIN_DIRECTION direction, IPin *peer);
    virtual HRESULT PinConnectionReleased(PIN_DIRECTION direction);
    virtual HRESULT PinConnectionFinished(PIN_DIRECTION direction, IPin *peer);
    // Called by the input pin's Receive with the receive lock held.
    virtual HRESULT ProcessSample(IMediaSample *sample);
    virtual HRESULT ProcessEndOfStream();
    virtual HRESULT ProcessBeginFlush();
    virtual HRESULT ProcessEndFlush();
    virtual HRESULT ProcessNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    D_CTransformInputPin *InputPin() const { return input; }
    D_CTransformOutputPin *OutputPin() const { return output; }
    D_CCritSec *ReceiveLock() { return &receiveLock; }

protected:
    // An output-allocator sample carrying the input sample's properties.
    HRESULT PrepareOutputSample(IMediaSample *sample, IMediaSample **out);
    // EC_QUALITY_CHANGE once per pause/run cycle for a sample that produced
    // nothing; upstream keeps sending.
    HRESULT NoteSkippedSample();
    BOOL BothPinsConnected() const;

    BOOL eosSent;
    BOOL sampleSkipped;
    BOOL qualityChanged;
    // Declared in this order so that the receive lock goes first.
    D_CCritSec filterLock;
    D_CCritSec receiveLock;
    D_CTransformInputPin *input;
    D_CTransformOutputPin *output;
};

class D_CTransformInputPin : public D_CBaseInputPin {
public:
    D_CTransformInputPin(const char *objectName, D_CTransformFilter *filter, HRESULT *result, const wchar_t *pinName);

    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT StoreMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT ValidatePeer(IPin *peer) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin *peer) override;
    HRESULT StreamingState() override;

protected:
    D_CTransformFilter *transform;
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
public:
    D_CTransformOutputPin(const char *objectName, D_CTransformFilter *filter, HRESULT *result, const wchar_t *pinName);
    ~D_CTransformOutputPin() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *sender, Quality quality) override;

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT StoreMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT ValidatePeer(IPin *peer) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin *peer) override;
    HRESULT ProposedMediaType(int position, StrmMediaType *type) override;
    HRESULT ChooseBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;

    IUnknown *SeekingPassThrough() const { return seekingPassThrough; }

protected:
    D_CTransformFilter *transform;
    IUnknown *seekingPassThrough;
    // Guards the pass-through's creation only. Not the filter lock: a
    // downstream renderer asks for seeking from its end of stream, on the
    // streaming thread that holds the receive lock, while Stop holds the
    // filter lock and waits for the receive lock.
    D_CCritSec seekingLock;
};

// ---------------------------------------------------------------------------
// In-place transform filter

class D_CTransInPlaceFilter : public D_CTransformFilter {
public:
    D_CTransInPlaceFilter(const char *name, IUnknown *outer, REFCLSID classId, HRESULT *result, BOOL modifiesData);

    D_CBasePin *PinAt(int index) override;
    HRESULT TransformInto(IMediaSample *input, IMediaSample *output) override;
    HRESULT AcceptTypePair(const AM_MEDIA_TYPE *input, const AM_MEDIA_TYPE *output) override;
    HRESULT ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT ProposeOutputType(int position, StrmMediaType *type) override;
    HRESULT PinConnectionFinished(PIN_DIRECTION direction, IPin *peer) override;
    HRESULT ProcessSample(IMediaSample *sample) override;
    // S_OK delivers the sample.
    virtual HRESULT TransformInPlace(IMediaSample *sample) = 0;

    // A new output-allocator sample holding a copy of the input, or null.
    IMediaSample *DuplicateSample(IMediaSample *sample);
    BOOL ModifiesData() const { return modifiesData; }
    // The input and output connections use different allocators, so every
    // sample must be copied.
    BOOL AllocatorsDiffer() const;

protected:
    // Copies the sample when the allocators differ, transforms it and
    // delivers it on S_OK; S_FALSE counts as a skipped sample when asked.
    HRESULT TransformAndDeliver(IMediaSample *sample, BOOL reportSkipped);

    BOOL modifiesData;
};

class D_CTransInPlaceInputPin : public D_CTransformInputPin {
public:
    D_CTransInPlaceInputPin(const char *objectName, D_CTransInPlaceFilter *filter, HRESULT *result,
                            const wchar_t *pinName);

    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT FinishConnection(IPin *peer) override;

protected:
    D_CTransInPlaceOutputPin *OutputSide() const;

    D_CTransInPlaceFilter *inPlaceFilter;
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
public:
    D_CTransInPlaceOutputPin(const char *objectName, D_CTransInPlaceFilter *filter, HRESULT *result,
                             const wchar_t *pinName);

    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT FinishConnection(IPin *peer) override;

    void ReplaceAllocator(IMemAllocator *newAllocator);

protected:
    D_CTransInPlaceFilter *inPlaceFilter;
};

// ---------------------------------------------------------------------------
// Sample grabber

// The callback sees every sample before it goes downstream; a result other
// than S_OK withholds the sample and becomes the upstream Receive's result.
// The times are the sample's plus the current segment start; typeChanged is
// TRUE for the first sample after a new input type. The user value is
// pointer-sized so that a caller's record fits on the 64-bit build.
using GrabberSampleCallback = HRESULT (*)(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                          BOOL typeChanged, DWORD_PTR user);

constexpr IID IID_D_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
constexpr CLSID CLSID_D_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};

class D_IGrabberSample : public IUnknown {
public:
    // Null: every type.
    virtual HRESULT STDMETHODCALLTYPE SetAcceptedType(const AM_MEDIA_TYPE *type) = 0;
    // Overwrites the caller's record without freeing what it held.
    virtual HRESULT STDMETHODCALLTYPE GetConnectedType(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleCallback(GrabberSampleCallback callback, DWORD_PTR user) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProvideOutputBuffer(ALLOCATOR_PROPERTIES properties, BYTE *buffer) = 0;
};

class D_CSampleGrabberInPin;

class D_CSampleGrabber : public D_CTransInPlaceFilter, public D_IGrabberSample {
public:
    D_CSampleGrabber(IUnknown *outer, HRESULT *result, BOOL modifiesData);
    ~D_CSampleGrabber() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE SetAcceptedType(const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE GetConnectedType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE SetSampleCallback(GrabberSampleCallback callback, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE ProvideOutputBuffer(ALLOCATOR_PROPERTIES properties, BYTE *buffer) override;

    HRESULT AcceptInputType(const AM_MEDIA_TYPE *type) override;
    HRESULT ProcessSample(IMediaSample *sample) override;
    HRESULT TransformInPlace(IMediaSample *sample) override;

    D_IGrabberSample *AsGrabber() { return static_cast<D_IGrabberSample *>(this); }
    const StrmMediaType &AcceptedType() const { return acceptedType; }

protected:
    friend class D_CSampleGrabberInPin;
    D_CSampleGrabberInPin *GrabberInput() const;

    StrmMediaType acceptedType;
    GrabberSampleCallback sampleCallback;
    D_CCritSec callbackLock;
    DWORD_PTR callbackUser;
    // The input pin as the grabber made it (the base keeps it as `input`).
    D_CSampleGrabberInPin *grabberPin;
};

class D_CSampleGrabberAllocator : public D_CMemAllocator {
public:
    D_CSampleGrabberAllocator(D_CSampleGrabberInPin *owner, HRESULT *result);
    ~D_CSampleGrabberAllocator() override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override;
    HRESULT AllocateStorage() override;
    // Deletes the free samples; the storage is the caller's and stays.
    void DropSamples();

protected:
    D_CSampleGrabberInPin *ownerPin;
};

class D_CSampleGrabberInPin : public D_CTransInPlaceInputPin {
public:
    D_CSampleGrabberInPin(D_CSampleGrabber *filter, HRESULT *result);
    ~D_CSampleGrabberInPin() override;

    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;

    HRESULT StoreMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT ProposedMediaType(int position, StrmMediaType *type) override;

    HRESULT AttachOutputBuffer(const ALLOCATOR_PROPERTIES &properties, BYTE *buffer);
    // Read and cleared by the callback's caller.
    BOOL TakeTypeChanged();

private:
    friend class D_CSampleGrabberAllocator;
    D_CSampleGrabber *grabber;
    D_CSampleGrabberAllocator *privateAllocator;
    ALLOCATOR_PROPERTIES bufferProperties;
    BYTE *outputBuffer;
    BOOL typeChanged;
};

// A new grabber (modifies no data) or null; E_OUTOFMEMORY in the status when
// memory runs out.
D_CSampleGrabber *CreateSampleGrabberFilter(IUnknown *outer, HRESULT *status);

// ---------------------------------------------------------------------------
// WAV writer

constexpr CLSID CLSID_D_WavDest = {0x3C78B8E2, 0x6C4D, 0x11D1, {0xAD, 0xE2, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

// Bytes the RIFF/WAVE header adds to the format block.
constexpr DWORD WAV_HEADER_EXTRA_BYTES = 28;
// The largest format block the header is written for (a WAVEFORMATEX with
// its 16-bit extra size stays far below it).
constexpr DWORD WAV_LARGEST_FORMAT_BLOCK = 0xFFFF;

class D_CWavDestFilter : public D_CTransformFilter {
public:
    D_CWavDestFilter(IUnknown *outer, HRESULT *result);

    HRESULT TransformInto(IMediaSample *input, IMediaSample *output) override;
    HRESULT AcceptInputType(const AM_MEDIA_TYPE *type) override;
    HRESULT AcceptTypePair(const AM_MEDIA_TYPE *input, const AM_MEDIA_TYPE *output) override;
    HRESULT ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT ProposeOutputType(int position, StrmMediaType *type) override;
    HRESULT BeginStreaming() override;
    HRESULT EndStreaming() override;
    HRESULT ProcessSample(IMediaSample *sample) override;

    DWORD DataBytes() const { return dataBytes; }
    DWORD HeaderBytes() const { return headerBytes; }

protected:
    DWORD dataBytes;
    DWORD headerBytes;
};

class D_CWavDestOutputPin : public D_CTransformOutputPin {
public:
    D_CWavDestOutputPin(D_CTransformFilter *filter, HRESULT *result);

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
};

// A new WAV writer, or null (status untouched) when memory runs out.
D_CWavDestFilter *CreateWavDestFilter(IUnknown *outer, HRESULT *status);
// Bytes, times, media times, media type and length of one sample into
// another whose buffer is at least as large.
HRESULT CopySample(IMediaSample *input, IMediaSample *output);

// A class-factory entry in the published template layout.
struct StrmFactoryTemplate {
    const WCHAR *name;
    const CLSID *classId;
    D_CUnknown *(*create)(IUnknown *outer, HRESULT *status);
    void (*initialise)(BOOL loading, const CLSID *classId);
    const StrmSetupFilter *setup;
};
// The WAV writer's one-entry template. Kept as data; nothing registers it.
extern const StrmFactoryTemplate WavDestFactoryTemplates[1];

} // namespace Quarn
