// A filter under test between test pins: a source pin that sends samples
// from its allocator, the filter, and a sink pin that records what reaches
// it (and can answer IStream over memory, refuse samples, or bring an
// allocator of its own). The graph the filter joins is the event sink and
// carries out reconnections the way the system's graph does: after the
// connection that asked for them, when the test runs them.
#pragma once

#include "QnStrmTestFilters.h"
#include "Windows/Movie/QnStrmTransform.h"

#include <cstddef>
#include <vector>

namespace QnTest {

// A test under COM: the late-bound table is loaded before the COM scope
// opens, since a fixture's members are made before its SetUp runs.
class StrmComTest : public StrmTest {
protected:
    struct LoadedApis {
        LoadedApis() { Quarn::LoadLateBoundApis(); }
    };
    void SetUp() override
    {
        StrmTest::SetUp();
        ASSERT_TRUE(com.ok());
    }
    LoadedApis apis;
    ComScope com;
};

// A file in memory behind the sink pin's IStream: Seek and Write only.
class MemoryFile : public IStream {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(IStream) || iid == __uuidof(ISequentialStream)) {
            *out = static_cast<IStream *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void *, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void *data, ULONG count, ULONG *written) override
    {
        WriteAt(position, data, count);
        position += count;
        if (written != nullptr) *written = count;
        writes++;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override
    {
        if (origin != STREAM_SEEK_SET) return E_NOTIMPL;
        position = size_t(move.QuadPart);
        if (newPosition != nullptr) newPosition->QuadPart = position;
        seeks++;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream **) override { return E_NOTIMPL; }

    void WriteAt(size_t at, const void *data, size_t count)
    {
        if (bytes.size() < at + count) bytes.resize(at + count);
        if (count > 0) CopyMemory(bytes.data() + at, data, count);
    }

    std::vector<BYTE> bytes;
    size_t position = 0;
    int seeks = 0;
    int writes = 0;
};

// A source pin whose buffers the test chooses.
class SourcePin : public TestOutputPin {
public:
    SourcePin(TestFilter *filter, const wchar_t *name) : TestOutputPin(filter, name) {}
    HRESULT ChooseBufferSize(IMemAllocator *chosen, ALLOCATOR_PROPERTIES *request) override
    {
        requested = *request;
        ALLOCATOR_PROPERTIES granted;
        return chosen->SetProperties(&buffers, &granted);
    }
    ALLOCATOR_PROPERTIES buffers = {2, 4096, 1, 0};
};

struct ReceivedSample {
    IMediaSample *sample;
    HRESULT timeResult;
    REFERENCE_TIME start, stop;
    std::vector<BYTE> bytes;
};

inline std::vector<BYTE> BytesOf(IMediaSample *sample)
{
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    return std::vector<BYTE>(data, data + (length > 0 ? length : 0));
}

// A memory allocator that tells whether a GetBuffer is waiting for a sample.
class WatchedAllocator : public Quarn::D_CMemAllocator {
public:
    explicit WatchedAllocator(HRESULT *result) : D_CMemAllocator("watched allocator", nullptr, result) {}
    LONG Waiting()
    {
        Lock();
        const LONG count = waiting;
        Unlock();
        return count;
    }
};

class SinkPin : public TestInputPin {
public:
    SinkPin(TestFilter *filter, const wchar_t *name) : TestInputPin(filter, name) {}
    ~SinkPin() override
    {
        ReleaseHeld();
        // The connection may hold the own allocator: let go of it first.
        if (allocator != nullptr) {
            allocator->Release();
            allocator = nullptr;
        }
        delete ownAllocator;
    }
    void BringOwnAllocator()
    {
        HRESULT status = S_OK;
        ownAllocator = new WatchedAllocator(&status);
    }
    void ReleaseHeld()
    {
        for (IMediaSample *sample : held) sample->Release();
        held.clear();
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override
    {
        const HRESULT result = TestInputPin::EndOfStream();
        if (onEndOfStream) onEndOfStream();
        return result;
    }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override
    {
        if (offerStream && iid == __uuidof(IStream)) return Quarn::HandOutInterface(&file, out);
        return TestInputPin::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **out) override
    {
        if (ownAllocator == nullptr) return TestInputPin::GetAllocator(out);
        return Quarn::HandOutInterface(static_cast<IMemAllocatorCallbackTemp *>(ownAllocator),
                                       reinterpret_cast<void **>(out));
    }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override
    {
        const HRESULT checked = D_CBaseInputPin::Receive(sample);
        if (checked != S_OK) return checked;
        InterlockedIncrement(&receives);
        if (answer != S_OK) return answer;
        if (holdSamples) {
            sample->AddRef();
            held.push_back(sample);
        }
        if (!record) return S_OK;
        ReceivedSample seen = {sample, S_OK, 0, 0, BytesOf(sample)};
        seen.timeResult = sample->GetTime(&seen.start, &seen.stop);
        // A file writer puts each sample at the offset it is stamped with
        // (this one only near the start: the tests' files are small).
        if (offerStream && seen.timeResult == S_OK && seen.start >= 0 && seen.start < SmallFileBytes) {
            file.WriteAt(size_t(seen.start), seen.bytes.data(), seen.bytes.size());
        }
        received.push_back(seen);
        return S_OK;
    }

    static constexpr REFERENCE_TIME SmallFileBytes = 1 << 20;
    bool offerStream = false;
    bool record = true;
    HRESULT answer = S_OK;
    volatile LONG receives = 0;
    MemoryFile file;
    std::vector<ReceivedSample> received;
    WatchedAllocator *ownAllocator = nullptr;
    // Keeps every sample it takes, as a renderer holding its buffers does.
    bool holdSamples = false;
    std::vector<IMediaSample *> held;
    // Runs inside EndOfStream, on the caller's thread.
    std::function<void()> onEndOfStream;
};

// The fake graph, which also reconnects pins, later, as the system's graph
// does (each with the type negotiated anew), unless told to leave them.
class ReconnectingGraph : public FakeGraph {
public:
    HRESULT STDMETHODCALLTYPE Reconnect(IPin *pin) override
    {
        requests++;
        if (reconnect) pending.push_back(pin);
        return S_OK;
    }
    HRESULT RunReconnections()
    {
        HRESULT result = S_OK;
        for (int round = 0; round < 8 && !pending.empty(); ++round) {
            IPin *pin = pending.front();
            pending.erase(pending.begin());
            IPin *peer = nullptr;
            if (FAILED(pin->ConnectedTo(&peer))) continue;
            PIN_DIRECTION direction;
            pin->QueryDirection(&direction);
            peer->Disconnect();
            pin->Disconnect();
            result = direction == PINDIR_INPUT ? peer->Connect(pin, nullptr) : pin->Connect(peer, nullptr);
            peer->Release();
            if (FAILED(result)) return result;
        }
        return pending.empty() ? result : E_FAIL;
    }
    bool reconnect = true;
    int requests = 0;
    std::vector<IPin *> pending;
};

// source pin -> filter under test -> sink pin. The chain owns the filter.
class FilterChain {
public:
    explicit FilterChain(Quarn::D_CTransformFilter *filterUnderTest) : middle(filterUnderTest)
    {
        upstream = new TestFilter;
        source = new SourcePin(upstream, L"Out");
        downstream = new TestFilter;
        sink = new SinkPin(downstream, L"In");
        middle->AsFilter()->JoinFilterGraph(&graph, L"middle");
        source->proposed.push_back(TypeOf(MajorAudio, SubPcm, FormatWave));
    }
    ~FilterChain()
    {
        StopAll();
        for (IPin *pin : {source->AsPin(), InputPin(), OutputPin(), sink->AsPin()}) {
            if (pin != nullptr) pin->Disconnect();
        }
        middle->AsFilter()->JoinFilterGraph(nullptr, nullptr);
        delete middle;
        delete upstream;
        delete downstream;
    }
    FilterChain(const FilterChain &) = delete;
    FilterChain &operator=(const FilterChain &) = delete;

    IPin *InputPin() { return middle->PinAt(0) != nullptr ? middle->PinAt(0)->AsPin() : nullptr; }
    IPin *OutputPin() { return middle->PinAt(1) != nullptr ? middle->PinAt(1)->AsPin() : nullptr; }
    IMediaFilter *Middle() { return static_cast<IMediaFilter *>(middle->AsFilter()); }

    HRESULT ConnectInput()
    {
        const HRESULT result = source->AsPin()->Connect(InputPin(), nullptr);
        return FAILED(result) ? result : graph.RunReconnections();
    }
    HRESULT ConnectOutput()
    {
        const HRESULT result = OutputPin()->Connect(sink->AsPin(), nullptr);
        return FAILED(result) ? result : graph.RunReconnections();
    }
    HRESULT ConnectBoth()
    {
        const HRESULT result = ConnectInput();
        return FAILED(result) ? result : ConnectOutput();
    }
    void DisconnectInput()
    {
        source->AsPin()->Disconnect();
        InputPin()->Disconnect();
    }
    // Downstream first, as a graph does.
    HRESULT PauseAll()
    {
        HRESULT result = downstream->AsMediaFilter()->Pause();
        if (SUCCEEDED(result)) result = Middle()->Pause();
        if (SUCCEEDED(result)) result = upstream->AsMediaFilter()->Pause();
        return result;
    }
    void StopAll()
    {
        upstream->AsMediaFilter()->Stop();
        Middle()->Stop();
        downstream->AsMediaFilter()->Stop();
    }

    // One sample from the source's allocator with these bytes, times and
    // stream; `sent` is the sample as it left (no reference is kept).
    HRESULT Send(const std::vector<BYTE> &bytes, REFERENCE_TIME start = -1, REFERENCE_TIME stop = -1,
                 DWORD streamId = AM_STREAM_MEDIA)
    {
        IMemAllocator *allocator = source->Allocator();
        if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
        IMediaSample *sample = nullptr;
        HRESULT result = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(result)) return result;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        if (!bytes.empty()) CopyMemory(data, bytes.data(), bytes.size());
        sample->SetActualDataLength(LONG(bytes.size()));
        if (start >= 0) sample->SetTime(&start, &stop);
        // Always set: the system's samples keep their stream when recycled.
        IMediaSample2 *sample2 = nullptr;
        if (SUCCEEDED(sample->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void **>(&sample2)))) {
            AM_SAMPLE2_PROPERTIES record = {};
            sample2->GetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record));
            record.cbData = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
            record.dwStreamId = streamId;
            sample2->SetProperties(record.cbData, reinterpret_cast<const BYTE *>(&record));
            sample2->Release();
        }
        sent = sample;
        result = source->DeliverSample(sample);
        sample->Release();
        return result;
    }

    Quarn::D_CTransformFilter *middle;
    TestFilter *upstream;
    TestFilter *downstream;
    SourcePin *source;
    SinkPin *sink;
    ReconnectingGraph graph;
    IMediaSample *sent = nullptr;
};

inline std::vector<BYTE> Pattern(size_t count, BYTE seed)
{
    std::vector<BYTE> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = BYTE(seed + i * 7);
    return bytes;
}

inline int CountEvents(const FakeGraph &graph, LONG code)
{
    int count = 0;
    for (const FakeGraph::Event &event : graph.events) count += event.code == code;
    return count;
}

} // namespace QnTest
