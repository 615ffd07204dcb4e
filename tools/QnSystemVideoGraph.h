// A movie file decoded by the system alone: the system's filter graph with
// its file source, parser and decoder, the system's sample grabber accepting
// only video in YV12, and the system's null renderer, run without a clock to
// the end of the stream. The movie tests read the decoded planes from it, as
// the picture the engine's renderer must show, and the benchmark times it
// as the bare graph the engine's movie is compared with; the tests that
// build system graphs of their own find pins with FirstPinOf. Nothing of the
// engine's own filters takes part; COM comes through the engine's
// late-bound table, which the caller has loaded (the library's start does).
#pragma once

#include "Base/QnLateBoundApi.h"

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <qedit.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace QnTools {

// The system headers name no uuid for IMediaEvent.
constexpr IID MediaEventInterface = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The first pin of a filter in one direction (a reference the caller
// releases), or NULL.
inline IPin *FirstPinOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

// One decoded picture: its start time (100-ns units) and its YV12 bytes as
// the decoder delivered them (rows rounded up to 4 bytes).
struct SystemVideoFrame {
    int64_t start = 0;
    std::vector<uint8_t> bytes;
};

class SystemVideoGraph : public ISampleGrabberCB {
public:
    // Builds the graph for the file; Ready() says whether every filter was
    // made and the stream reaches the null renderer through the grabber.
    // With keepFrames, every picture's bytes are kept for Frames().
    SystemVideoGraph(const wchar_t *path, bool keepFrames) : keep_(keepFrames)
    {
        InitializeCriticalSection(&lock_);
        ready_ = Build(path);
    }
    ~SystemVideoGraph()
    {
        if (control_ != nullptr) control_->Stop();
        for (IUnknown *object : std::initializer_list<IUnknown *>{events_, control_, grab_, grabber_, nullRenderer_,
                                                                  source_, graph_})
            if (object != nullptr) object->Release();
        DeleteCriticalSection(&lock_);
    }
    SystemVideoGraph(const SystemVideoGraph &) = delete;
    SystemVideoGraph &operator=(const SystemVideoGraph &) = delete;

    bool Ready() const { return ready_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Runs the graph from its start until the end of the stream or `boundMs`;
    // true when it ended with EC_COMPLETE.
    bool RunToEnd(DWORD boundMs)
    {
        if (!ready_ || FAILED(control_->Run())) return false;
        long code = 0;
        const bool ended = events_->WaitForCompletion(long(boundMs), &code) == S_OK && code == EC_COMPLETE;
        control_->Stop();
        return ended;
    }

    int SamplesSeen() const { return samples_; }
    const std::vector<SystemVideoFrame> &Frames() const { return frames_; }

    // The decoded picture whose start falls in frame `index` of frames
    // `duration` long; NULL when none was kept.
    const SystemVideoFrame *FrameAt(int index, int64_t duration) const
    {
        for (const SystemVideoFrame &f : frames_)
            if ((f.start + duration / 4) / duration == index) return &f;
        return nullptr;
    }

    // ISampleGrabberCB: the grabber's streaming thread hands each sample
    // here. The graph holds the callback only while this object lives.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(ISampleGrabberCB)) {
            *out = static_cast<ISampleGrabberCB *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample *sample) override
    {
        InterlockedIncrement(&samples_);
        if (!keep_) return S_OK;
        SystemVideoFrame frame;
        REFERENCE_TIME start = 0, stop = 0;
        frame.start = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : -1;
        BYTE *data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr)
            frame.bytes.assign(data, data + sample->GetActualDataLength());
        EnterCriticalSection(&lock_);
        frames_.push_back(std::move(frame));
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE *, long) override { return S_OK; }

private:
    template <typename T>
    static bool Create(const CLSID &id, T **out)
    {
        return SUCCEEDED(Quarn::LateBoundApi.CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T),
                                                              reinterpret_cast<void **>(out))) &&
               *out != nullptr;
    }
    // The graph connects the source to the grabber itself, through whatever
    // parser and decoder the system picks; the null renderer takes any
    // type, so it is joined only behind the grabber, directly.
    static bool Connect(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to)
    {
        IPin *out = FirstPinOf(from, PINDIR_OUTPUT), *in = FirstPinOf(to, PINDIR_INPUT);
        const bool connected = out != nullptr && in != nullptr && SUCCEEDED(graph->Connect(out, in));
        if (out != nullptr) out->Release();
        if (in != nullptr) in->Release();
        return connected;
    }
    bool Build(const wchar_t *path)
    {
        static constexpr CLSID FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
        static constexpr CLSID SampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
        static constexpr CLSID NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
        static constexpr GUID Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
        static constexpr GUID Yv12 = {0x32315659, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
        static constexpr GUID VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
        if (!Create(FilterGraph, &graph_) || !Create(SampleGrabber, &grabber_) || !Create(NullRenderer, &nullRenderer_))
            return false;
        if (FAILED(grabber_->QueryInterface(__uuidof(ISampleGrabber), reinterpret_cast<void **>(&grab_))) ||
            FAILED(graph_->QueryInterface(__uuidof(IMediaControl), reinterpret_cast<void **>(&control_))) ||
            FAILED(graph_->QueryInterface(MediaEventInterface, reinterpret_cast<void **>(&events_))))
            return false;
        AM_MEDIA_TYPE type = {};
        type.majortype = Video;
        type.subtype = Yv12;
        type.formattype = VideoInfo;
        grab_->SetMediaType(&type);
        grab_->SetCallback(this, 0);
        if (FAILED(graph_->AddFilter(grabber_, L"SampleGrabber")) ||
            FAILED(graph_->AddFilter(nullRenderer_, L"NullRenderer")) ||
            FAILED(graph_->AddSourceFilter(path, L"Source", &source_)) || !Connect(graph_, source_, grabber_) ||
            !Connect(graph_, grabber_, nullRenderer_))
            return false;
        // No clock: every picture is decoded and passed on at once.
        IMediaFilter *filter = nullptr;
        if (SUCCEEDED(graph_->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void **>(&filter)))) {
            filter->SetSyncSource(nullptr);
            filter->Release();
        }
        AM_MEDIA_TYPE connected = {};
        if (FAILED(grab_->GetConnectedMediaType(&connected))) return false;
        if (connected.pbFormat != nullptr && connected.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const VIDEOINFOHEADER *info = reinterpret_cast<const VIDEOINFOHEADER *>(connected.pbFormat);
            width_ = info->bmiHeader.biWidth;
            height_ = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
        }
        if (connected.pbFormat != nullptr) Quarn::LateBoundApi.CoTaskMemFree(connected.pbFormat);
        if (connected.pUnk != nullptr) connected.pUnk->Release();
        return width_ > 0 && height_ > 0;
    }

    bool keep_;
    bool ready_ = false;
    int width_ = 0, height_ = 0;
    LONG samples_ = 0;
    CRITICAL_SECTION lock_;
    std::vector<SystemVideoFrame> frames_;
    IGraphBuilder *graph_ = nullptr;
    IBaseFilter *grabber_ = nullptr, *nullRenderer_ = nullptr, *source_ = nullptr;
    ISampleGrabber *grab_ = nullptr;
    IMediaControl *control_ = nullptr;
    IMediaEvent *events_ = nullptr;
};

} // namespace QnTools
