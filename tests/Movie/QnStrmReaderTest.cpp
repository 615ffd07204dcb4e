// The memory reader of the engine's DirectShow classes, pulled through
// IAsyncReader by a test pin: queued and synchronous reads of a memory
// image, cutting at the stream's end, refused ranges, the flush sequence,
// the read worker's end, seeded pulls from two threads, and the system's
// graph rendering an MP3 image offered by the reader.

#include "QnStrmTestFilters.h"
#include "QnTestRandom.h"

#include <control.h>
#include <evcode.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace Quarn;
using QnTest::StrmTest;
using QnTest::TestFilter;

namespace {

// The tests express byte positions as sample times: byte offset times Units. For example, bytes
// 4096 to 8192 are the times 4096*Units to 8192*Units.
constexpr LONGLONG Units = STRM_BYTE_TIME_UNITS;

// Seeded by the size, so a given size gives the same bytes on every run, and results can be
// compared exactly.
std::vector<BYTE> Image(size_t size)
{
    std::vector<BYTE> bytes(size);
    uint64_t seed = size;
    for (BYTE &b : bytes) b = static_cast<BYTE>(QnTest::SplitMix(seed));
    return bytes;
}

// An input pin that pulls: it asks its peer for IAsyncReader while the
// connection is made (unless told not to).
class PullPin : public D_CBasePin {
public:
    // Adds itself to the filter's pin list. The base class is given the address of made for its
    // construction status.
    PullPin(TestFilter *filter, bool asks)
        : D_CBasePin("pull pin", filter, &filter->filterLock, &made, L"Pull", PINDIR_INPUT), asksForReader(asks)
    {
        filter->pins.push_back(this);
    }
    ~PullPin() override
    {
        if (reader != nullptr) reader->Release();
    }
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *) override { return S_OK; }
    // The QueryInterface result becomes the result of connecting. The reference it yields is held
    // until ReleaseConnection or the destructor.
    HRESULT FinishConnection(IPin *peer) override
    {
        if (!asksForReader) return S_OK;
        return peer->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void **>(&reader));
    }
    // Drops the reader reference on disconnect. CloseReader depends on this before it deletes the
    // reader.
    HRESULT ReleaseConnection() override
    {
        if (reader != nullptr) reader->Release();
        reader = nullptr;
        return S_OK;
    }
    // Flush and quality calls are accepted and ignored.
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *, Quality) override { return S_OK; }

    HRESULT made = S_OK;
    bool asksForReader;
    IAsyncReader *reader = nullptr;
};

// A stream over memory whose reads can be held at a gate, so that a test
// knows a read is in progress.
class GateStream : public D_CAsyncStream {
public:
    // Keeps a reference to the bytes, so the vector must outlive the stream.
    explicit GateStream(const std::vector<BYTE> &bytes) : data(bytes) {}
    // Positions from 0 up to the length itself are accepted. Any other position gives S_FALSE and
    // leaves position unchanged.
    HRESULT SetPosition(LONGLONG at) override
    {
        if (at < 0 || at > LONGLONG(data.size())) return S_FALSE;
        position = at;
        return S_OK;
    }
    // When gated, the stream signals readStarted and then blocks on gate, which lets a test hold
    // the worker inside a read. A read copies at most what is left: asking for 3000 bytes at
    // position 8000 of 9000 gives 1000.
    HRESULT ReadBytes(BYTE *buffer, LONG count, BOOL, LONG *read) override
    {
        if (gated) {
            readStarted.Set();
            gate.Wait();
        }
        LONGLONG wanted = std::min<LONGLONG>(count, LONGLONG(data.size()) - position);
        std::memcpy(buffer, data.data() + position, size_t(wanted));
        position += wanted;
        *read = LONG(wanted);
        return S_OK;
    }
    LONGLONG TotalLength(LONGLONG *available) override
    {
        if (available != nullptr) *available = LONGLONG(data.size());
        return LONGLONG(data.size());
    }
    // An alignment of 1 puts no constraint on offsets or lengths.
    LONG RequiredAlignment() override { return 1; }
    void LockStream() override { lock.Lock(); }
    void UnlockStream() override { lock.Unlock(); }

    const std::vector<BYTE> &data;
    LONGLONG position = 0;
    bool gated = false;
    D_CWin32Event gate{TRUE};
    D_CWin32Event readStarted{FALSE};
    D_CCritSec lock;
};

// A memory reader connected to a pulling pin, with an allocator of samples
// to pull into.
class ReaderTest : public StrmTest {
protected:
    // Builds the reader over stream and connects its Output pin to a pulling pin. It takes the
    // IAsyncReader obtained while connecting, which is why the connection must succeed first. It
    // then commits an allocator of sampleCount buffers, each sampleSize bytes.
    void Open(D_CAsyncStream *stream, LONG sampleCount = 3, LONG sampleSize = 4096)
    {
        StrmMediaType type = QnTest::TypeOf(QnTest::MajorStream, QnTest::SubMpeg1Audio);
        HRESULT status = S_OK;
        reader = new D_CMemReader(stream, &type, &status);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(status, S_OK);
        pull = new PullPin(sink, true);
        IPin *output = nullptr;
        ASSERT_EQ(reader->AsFilter()->FindPin(L"Output", &output), S_OK);
        ASSERT_EQ(output->Connect(pull->AsPin(), nullptr), S_OK);
        output->Release();
        ASSERT_NE(pull->reader, nullptr);
        async = pull->reader;
        allocatorObject = D_CMemAllocator::Create(nullptr, &status);
        allocatorObject->NonDelegatingQueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void **>(&allocator));
        // The fields are buffer count, buffer size, alignment and prefix.
        ALLOCATOR_PROPERTIES request = {sampleCount, sampleSize, 1, 0}, actual;
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }
    // Disconnects the pulling pin (which lets go of IAsyncReader) and
    // deletes the reader.
    void CloseReader()
    {
        // Disconnects the pulling pin first so that it releases IAsyncReader before the reader is
        // deleted. The stream is left to the caller to delete afterwards.
        pull->AsPin()->Disconnect();
        reader->PinAt(0)->AsPin()->Disconnect();
        DeleteMemReaderFilter(reader);
        reader = nullptr;
    }
    void SetUp() override
    {
        StrmTest::SetUp();
        sink = new TestFilter;
    }
    // The reader is closed before sink is deleted. TearDown then checks that every buffer came
    // back: a sample still held or still queued shows up as a free count below cBuffers.
    void TearDown() override
    {
        if (reader != nullptr) CloseReader();
        delete sink;
        if (allocatorObject != nullptr) {
            LONG free = 0;
            IMemAllocatorCallbackTemp *callback = nullptr;
            allocatorObject->NonDelegatingQueryInterface(__uuidof(IMemAllocatorCallbackTemp),
                                                         reinterpret_cast<void **>(&callback));
            callback->GetFreeCount(&free);
            ALLOCATOR_PROPERTIES properties;
            allocator->GetProperties(&properties);
            EXPECT_EQ(free, properties.cBuffers) << "a sample was not returned";
            allocator->Decommit();
            delete allocatorObject;
        }
        StrmTest::TearDown();
    }
    // With flags 0, GetBuffer waits for a free buffer. The range may be longer than the buffer;
    // the reader must cut or refuse it.
    IMediaSample *Sample(LONGLONG position, LONGLONG length)
    {
        IMediaSample *sample = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = position * Units, stop = (position + length) * Units;
        sample->SetTime(&start, &stop);
        return sample;
    }

    TestFilter *sink = nullptr;
    PullPin *pull = nullptr;
    D_CMemReader *reader = nullptr;
    IAsyncReader *async = nullptr;
    D_CMemAllocator *allocatorObject = nullptr;
    IMemAllocator *allocator = nullptr;
};

// Reads a 10,000-byte image in 4096-byte requests at offsets 0, 4096 and 8192. The third request
// finds only 1808 bytes left (10000 - 8192), so its length and stop time are cut. Each user value
// is the request's offset and tells where to copy the sample's bytes.
TEST_F(ReaderTest, QueuedRequestsReadTheImageBack)
{
    const std::vector<BYTE> image = Image(10000);
    D_CMemStream *stream = CreateMemStream(image.data(), 10000, 0, 0xFFFFFFFF);
    Open(stream);
    // The three requests hold all three allocator buffers until their completions come back.
    for (LONGLONG at = 0; at < 10000; at += 4096) ASSERT_EQ(async->Request(Sample(at, 4096), DWORD_PTR(at)), S_OK);
    std::vector<BYTE> back(10000);
    for (int i = 0; i < 3; ++i) {
        IMediaSample *sample = nullptr;
        DWORD_PTR user = 0;
        ASSERT_EQ(async->WaitForNext(INFINITE, &sample, &user), S_OK);
        ASSERT_NE(sample, nullptr);
        BYTE *buffer = nullptr;
        sample->GetPointer(&buffer);
        const LONG actual = sample->GetActualDataLength();
        EXPECT_EQ(actual, user == 8192 ? 1808 : 4096);
        REFERENCE_TIME start, stop;
        sample->GetTime(&start, &stop);
        EXPECT_EQ(stop, LONGLONG(user + actual) * Units); // the last one cut at the end
        std::memcpy(back.data() + user, buffer, size_t(actual));
        sample->Release();
    }
    EXPECT_EQ(back, image);
    CloseReader();
    DeleteMemStream(stream);
}

TEST_F(ReaderTest, LengthSyncReadsAndRefusedRanges)
{
    const std::vector<BYTE> image = Image(10000);
    D_CMemStream *stream = CreateMemStream(image.data(), 10000, 0, 0xFFFFFFFF);
    Open(stream, 2, 16384);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(async->Length(&total, nullptr), S_OK);
    EXPECT_EQ(total, 10000);
    // The total pointer is required; the available pointer is optional.
    EXPECT_EQ(async->Length(nullptr, &available), E_POINTER);
    EXPECT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(available, 10000);

    // Starts as a non-null pointer, so the test can see WaitForNext write null when nothing is
    // queued.
    IMediaSample *none = reinterpret_cast<IMediaSample *>(1);
    DWORD_PTR user = 0;
    EXPECT_EQ(async->WaitForNext(0, &none, &user), static_cast<HRESULT>(0x8004022E));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(async->WaitForNext(0, nullptr, &user), E_POINTER);

    std::vector<BYTE> buffer(200);
    EXPECT_EQ(async->SyncRead(100, 200, buffer.data()), S_OK);
    EXPECT_EQ(std::memcmp(buffer.data(), image.data() + 100, 200), 0);
    // A sync read that cannot be filled gives S_FALSE: 0 bytes at the end, or 10 of the 20 bytes
    // asked for at 9990.
    EXPECT_EQ(async->SyncRead(10000, 10, buffer.data()), S_FALSE); // at the end: nothing
    EXPECT_EQ(async->SyncRead(9990, 20, buffer.data()), S_FALSE);
    EXPECT_EQ(async->SyncRead(-1, 20, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(async->SyncRead(0, -20, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(stream->SetPosition(10000), S_OK);
    EXPECT_EQ(stream->SetPosition(10001), S_FALSE);

    // A 2000-byte range starting at 9000 is cut to the 1000 bytes that remain.
    IMediaSample *sample = Sample(9000, 2000);
    EXPECT_EQ(async->SyncReadAligned(sample), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 1000);
    // Ranges that would run outside the sample's buffer are refused.
    REFERENCE_TIME start = 500 * Units, stop = 100 * Units;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(async->Request(sample, 0), E_INVALIDARG);
    EXPECT_EQ(async->SyncReadAligned(sample), E_INVALIDARG);
    start = -5 * Units;
    stop = 10 * Units;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(async->Request(sample, 0), E_INVALIDARG);
    sample->Release();
    IMediaSample *small = nullptr;
    EXPECT_EQ(async->Request(nullptr, 0), E_POINTER);

    // Every position around the end with lengths 0, 1, the whole and 2^31.
    const LONGLONG lengths[] = {0, 1, 10000, LONGLONG(1) << 31};
    for (LONGLONG at : {LONGLONG(0), LONGLONG(1), LONGLONG(9999), LONGLONG(10000), LONGLONG(10001), LONGLONG(10010)}) {
        for (LONGLONG length : lengths) {
            SCOPED_TRACE(testing::Message() << at << " + " << length);
            small = Sample(at, length);
            ASSERT_EQ(async->Request(small, 7), S_OK);
            IMediaSample *back = nullptr;
            const HRESULT result = async->WaitForNext(INFINITE, &back, &user);
            ASSERT_EQ(back, small);
            const LONGLONG expected = at > 10000 ? 0 : std::min(length, 10000 - at);
            if (at > 10000) {
                EXPECT_EQ(result, E_FAIL);
            } else {
                EXPECT_EQ(result, S_OK);
                EXPECT_EQ(back->GetActualDataLength(), expected);
                BYTE *bytes = nullptr;
                back->GetPointer(&bytes);
                EXPECT_EQ(std::memcmp(bytes, image.data() + at, size_t(expected)), 0);
            }
            // Releasing each sample keeps a buffer free for the next Sample call.
            back->Release();
        }
    }
    CloseReader();
    DeleteMemStream(stream);
}

TEST_F(StrmTest, APeerThatDoesNotPullCannotConnect)
{
    const std::vector<BYTE> image = Image(100);
    D_CMemStream *stream = CreateMemStream(image.data(), 100, 0, 0xFFFFFFFF);
    StrmMediaType type = QnTest::TypeOf(QnTest::MajorStream, QnTest::SubMpeg1Audio);
    HRESULT status = S_OK;
    D_CMemReader *reader = CreateMemReaderFilter(stream, &type, &status);
    ASSERT_NE(reader, nullptr);
    TestFilter sink;
    PullPin *idle = new PullPin(&sink, false);
    IPin *output = reader->PinAt(0)->AsPin();
    // Offered one complete type, the connection fails with the pin's E_FAIL;
    // left to negotiate, that plain refusal leaves no type acceptable.
    StrmMediaType complete = QnTest::TypeOf(QnTest::MajorStream, QnTest::SubMpeg1Audio, QnTest::MajorAudio);
    EXPECT_EQ(output->Connect(idle->AsPin(), &complete), E_FAIL);
    EXPECT_EQ(output->Connect(idle->AsPin(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(reader->PinAt(0)->IsConnected());
    EXPECT_FALSE(idle->IsConnected());
    // The one type offered, and what the pin takes.
    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE *offered = nullptr;
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    EXPECT_TRUE(type == *offered);
    MediaTypeDelete(offered);
    // The pin offers exactly one type.
    EXPECT_EQ(types->Next(1, &offered, nullptr), S_FALSE);
    types->Release();
    StrmMediaType anySubtype(QnTest::MajorStream);
    // Only the full offered type is accepted. Its major type alone, or another major type with the
    // same subtype, gives S_FALSE.
    EXPECT_EQ(output->QueryAccept(&anySubtype), S_FALSE);
    StrmMediaType audio = QnTest::TypeOf(QnTest::MajorAudio, QnTest::SubMpeg1Audio);
    EXPECT_EQ(output->QueryAccept(&audio), S_FALSE);
    EXPECT_EQ(output->QueryAccept(&type), S_OK);
    DeleteMemReaderFilter(reader);
    // Both delete functions accept null.
    DeleteMemReaderFilter(nullptr);
    DeleteMemStream(stream);
    DeleteMemStream(nullptr);
}

TEST_F(ReaderTest, RequestAllocatorPrefersTheCallersAllocator)
{
    const std::vector<BYTE> image = Image(1000);
    D_CMemStream *stream = CreateMemStream(image.data(), 1000, 0, 0xFFFFFFFF);
    Open(stream, 1, 512);
    ALLOCATOR_PROPERTIES request = {2, 1024, 0, 0};
    IMemAllocator *granted = nullptr;
    // Each of the three pointers is required.
    EXPECT_EQ(async->RequestAllocator(nullptr, &request, &granted), E_POINTER);
    EXPECT_EQ(async->RequestAllocator(allocator, nullptr, &granted), E_POINTER);
    EXPECT_EQ(async->RequestAllocator(allocator, &request, nullptr), E_POINTER);
    // The committed test allocator refuses new properties: the pin's own
    // allocator steps in (and goes with the pin).
    ASSERT_EQ(async->RequestAllocator(allocator, &request, &granted), S_OK);
    EXPECT_EQ(request.cbAlign, 1); // 0 became the stream's alignment
    ASSERT_NE(granted, nullptr);
    // Releasing granted drops the test's reference to the pin's allocator.
    EXPECT_NE(granted, allocator);
    ALLOCATOR_PROPERTIES actual;
    EXPECT_EQ(granted->GetProperties(&actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 1024);
    granted->Release();
    // An allocator that takes the properties is handed back itself.
    allocator->Decommit();
    ASSERT_EQ(async->RequestAllocator(allocator, &request, &granted), S_OK);
    EXPECT_EQ(granted, allocator);
    granted->Release();
    allocator->Commit();
    CloseReader();
    DeleteMemStream(stream);
}

// Runs BeginFlush on its own thread. The test thread thus stays free to collect returned samples
// and to open the gate, in case the flush does not return while the worker is held.
struct Flusher {
    IAsyncReader *async;
    static DWORD WINAPI Run(void *self)
    {
        static_cast<Flusher *>(self)->async->BeginFlush();
        return 0;
    }
};

TEST_F(ReaderTest, AFlushReturnsQueuedRequestsUnperformed)
{
    const std::vector<BYTE> image = Image(9000);
    GateStream stream(image);
    stream.gated = true;
    Open(&stream);
    IMediaSample *first = Sample(0, 3000), *second = Sample(3000, 3000), *third = Sample(6000, 3000);
    ASSERT_EQ(async->Request(first, 1), S_OK);
    // Waits until the worker is inside ReadBytes with the first request, so the second and third
    // are surely still queued.
    stream.readStarted.Wait(); // the worker holds the first request
    ASSERT_EQ(async->Request(second, 2), S_OK);
    ASSERT_EQ(async->Request(third, 3), S_OK);
    Flusher flusher = {async};
    HANDLE thread = CreateThread(nullptr, 0, &Flusher::Run, &flusher, 0, nullptr);
    for (IMediaSample *queued : {second, third}) {
        IMediaSample *back = nullptr;
        DWORD_PTR user = 0;
        // Requests still queued come back unperformed, in queue order, with VFW_E_TIMEOUT.
        EXPECT_EQ(async->WaitForNext(INFINITE, &back, &user), VFW_E_TIMEOUT);
        EXPECT_EQ(back, queued);
        back->Release();
    }
    // Opening the gate lets the held read finish, after which the flushing thread can end.
    stream.gate.Set();
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    IMediaSample *back = nullptr;
    DWORD_PTR user = 0;
    // The read that was in progress completes normally and carries its user value.
    EXPECT_EQ(async->WaitForNext(0, &back, &user), S_OK);
    EXPECT_EQ(back, first);
    EXPECT_EQ(user, 1u);
    back->Release();
    EXPECT_EQ(async->WaitForNext(0, &back, &user), static_cast<HRESULT>(0x80040227));
    EXPECT_EQ(back, nullptr);
    IMediaSample *late = Sample(0, 10);
    // New requests are refused while the flush lasts.
    EXPECT_EQ(async->Request(late, 0), VFW_E_WRONG_STATE);
    late->Release();
    EXPECT_EQ(async->EndFlush(), S_OK);
    // After EndFlush, an empty queue simply times out.
    EXPECT_EQ(async->WaitForNext(0, &back, &user), VFW_E_TIMEOUT);

    // The worker ends with the reader.
    HANDLE worker = nullptr;
    // The handle is duplicated so that it stays valid after the reader closes its own, and the
    // test can wait for the worker to end.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), reader->Queue().WorkerThread(), GetCurrentProcess(), &worker,
                                SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
    CloseReader();
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
    CloseHandle(worker);
}

// Two threads pulling, flushing and reading at random: only the documented
// answers, and every sample home at the end.
struct Puller {
    IAsyncReader *async;
    IMemAllocator *allocator;
    // Each thread gets its own seed, so each thread's sequence of calls repeats from run to run,
    // though their interleaving does not.
    uint64_t seed;
    // Results outside each call's allowed set, collected here and checked by the main thread after
    // both threads end.
    std::vector<HRESULT> unexpected;
    static DWORD WINAPI Run(void *self)
    {
        static_cast<Puller *>(self)->Go();
        return 0;
    }
    void Go()
    {
        std::vector<BYTE> buffer(512);
        for (int step = 0; step < 500; ++step) {
            const uint64_t bits = QnTest::SplitMix(seed);
            // The high bits choose a position from 0 to 5999, and the low three bits choose the
            // call. Values 0 to 2 issue a Request, 3 and 4 call WaitForNext, 5 calls BeginFlush, 6
            // calls EndFlush and 7 calls SyncRead. Since 5999 + 512 = 6511 is within 6600, every
            // SyncRead must succeed.
            const LONGLONG at = LONGLONG(bits >> 20) % 6000;
            HRESULT result = S_OK;
            switch (bits % 8) {
            case 0:
            case 1:
            case 2: {
                IMediaSample *sample = nullptr;
                // With AM_GBF_NOWAIT, a thread never blocks when all six buffers are queued; the
                // step is simply skipped.
                if (allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) break;
                REFERENCE_TIME start = at * Units, stop = (at + 512) * Units;
                sample->SetTime(&start, &stop);
                result = async->Request(sample, 0);
                // A refused sample is released here. An accepted one comes back later through
                // WaitForNext.
                if (result != S_OK) sample->Release();
                if (result != S_OK && result != VFW_E_WRONG_STATE) unexpected.push_back(result);
                break;
            }
            case 3:
            case 4: {
                IMediaSample *sample = nullptr;
                DWORD_PTR user = 0;
                result = async->WaitForNext(0, &sample, &user);
                if (sample != nullptr) sample->Release();
                if (result != S_OK && result != VFW_E_TIMEOUT && result != VFW_E_WRONG_STATE) {
                    unexpected.push_back(result);
                }
                break;
            }
            case 5:
                result = async->BeginFlush();
                if (result != S_OK) unexpected.push_back(result);
                break;
            case 6:
                result = async->EndFlush();
                if (result != S_OK) unexpected.push_back(result);
                break;
            default:
                result = async->SyncRead(at, 512, buffer.data());
                if (result != S_OK) unexpected.push_back(result);
                break;
            }
        }
    }
};

// Uses a 6600-byte image and six 512-byte buffers, over two runs with seeds 1000 and 2000, then
// 1001 and 2001.
TEST_F(ReaderTest, SeededPullsFromTwoThreads)
{
    const std::vector<BYTE> image = Image(6600);
    D_CMemStream *stream = CreateMemStream(image.data(), 6600, 0, 0xFFFFFFFF);
    Open(stream, 6, 512);
    for (uint64_t run = 0; run < 2; ++run) {
        Puller a = {async, allocator, 1000 + run, {}};
        Puller b = {async, allocator, 2000 + run, {}};
        HANDLE threads[2] = {CreateThread(nullptr, 0, &Puller::Run, &a, 0, nullptr),
                             CreateThread(nullptr, 0, &Puller::Run, &b, 0, nullptr)};
        ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
        CloseHandle(threads[0]);
        CloseHandle(threads[1]);
        EXPECT_TRUE(a.unexpected.empty()) << std::hex << (a.unexpected.empty() ? 0 : a.unexpected[0]);
        EXPECT_TRUE(b.unexpected.empty()) << std::hex << (b.unexpected.empty() ? 0 : b.unexpected[0]);
        // Drain: a flush hands back everything still queued.
        ASSERT_EQ(async->BeginFlush(), S_OK);
        IMediaSample *sample = nullptr;
        DWORD_PTR user = 0;
        HRESULT result;
        while ((result = async->WaitForNext(0, &sample, &user)) != VFW_E_WRONG_STATE) {
            ASSERT_TRUE(sample != nullptr || result == VFW_E_TIMEOUT);
            if (sample == nullptr) break;
            sample->Release();
        }
        // EndFlush lets the reader take requests again for the next run. TearDown later checks
        // that all six buffers are free.
        ASSERT_EQ(async->EndFlush(), S_OK);
    }
    CloseReader();
    DeleteMemStream(stream);
}

} // namespace
