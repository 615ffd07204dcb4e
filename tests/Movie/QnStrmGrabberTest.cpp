// The sample grabber between test pins: which input types its pattern
// lets in, what the callback sees and what its answer does, the type-changed
// flag across a reconnection, the caller's buffer, whether samples are
// shared or copied depending on the allocators, and seeded orders of state
// changes, flushes and samples from two threads.

#include "QnStrmChain.h"
#include "QnTestRandom.h"

#include <evcode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Quarn;
using namespace QnTest;

namespace {

// One callback call as the log keeps it: the sample pointer, held without a reference of its own
// and compared later to tell a shared sample from a copy; the times as the callback received them;
// the type-changed flag; and the payload copied during the call.
struct SeenSample {
    IMediaSample *sample;
    REFERENCE_TIME start, stop;
    BOOL typeChanged;
    std::vector<BYTE> bytes;
};

// Shared between a test and the callback through the user word. `answer` is what every call
// returns, so a test picks Receive's answer. `record` off keeps the vector from growing while two
// threads call at once. `calls` counts every call either way, with an interlocked add for that
// reason.
struct CallbackLog {
    std::vector<SeenSample> seen;
    HRESULT answer = S_OK;
    bool record = true;
    volatile LONG calls = 0;
};

// Reads `*start` and `*stop` without a null check, so it relies on the grabber always passing both
// times.
HRESULT RecordSample(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, BOOL typeChanged,
                     DWORD_PTR user)
{
    CallbackLog *log = reinterpret_cast<CallbackLog *>(user);
    InterlockedIncrement(&log->calls);
    // The bytes are copied here, while the call lasts, so later checks do not depend on what the
    // buffer holds afterwards.
    if (log->record) log->seen.push_back({sample, *start, *stop, typeChanged, BytesOf(sample)});
    return log->answer;
}

// Each test starts from a new grabber wrapped in a FilterChain, with the recording callback
// already set on it.
class GrabberTest : public StrmComTest {
protected:
    void SetUp() override
    {
        StrmComTest::SetUp();
        HRESULT status = E_FAIL;
        grabber = CreateSampleGrabberFilter(nullptr, &status);
        ASSERT_NE(grabber, nullptr);
        ASSERT_EQ(status, S_OK);
        chain = new FilterChain(grabber);
        grabber->AsGrabber()->SetSampleCallback(&RecordSample, reinterpret_cast<DWORD_PTR>(&log));
    }
    void TearDown() override
    {
        delete chain;
        StrmComTest::TearDown();
    }
    D_IGrabberSample *Grabber() { return grabber->AsGrabber(); }

    D_CSampleGrabber *grabber = nullptr;
    FilterChain *chain = nullptr;
    CallbackLog log;
};

TEST_F(GrabberTest, ThePatternOpensEachLevelOnlyOnceTheOneAboveIsSet)
{
    // Each input after the first differs from it at exactly one level: input 1 in the format type,
    // input 2 in the subtype, input 3 in the major type.
    const StrmMediaType inputs[] = {
        TypeOf(MajorAudio, SubPcm, FormatWave),
        TypeOf(MajorAudio, SubPcm, FormatVideoInfo),
        TypeOf(MajorAudio, SubFloat, FormatWave),
        TypeOf(MajorVideo, SubPcm, FormatWave),
    };
    constexpr HRESULT no = VFW_E_INVALID_MEDIA_TYPE;
    // The table shows that a pattern level is compared only when it is set. For example, "major
    // only" refuses input 3 alone, because that is the only input with another major type; "full"
    // accepts input 0 alone.
    struct Case {
        const char *name;
        StrmMediaType pattern;
        HRESULT expected[4];
    } cases[] = {
        {"empty", StrmMediaType(), {S_OK, S_OK, S_OK, S_OK}},
        {"major only", StrmMediaType(MajorAudio), {S_OK, S_OK, S_OK, no}},
        {"subtype, open format", TypeOf(MajorAudio, SubPcm), {S_OK, S_OK, no, no}},
        {"full", TypeOf(MajorAudio, SubPcm, FormatWave), {S_OK, no, no, no}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Grabber()->SetAcceptedType(&c.pattern), S_OK);
        for (int i = 0; i < 4; ++i) {
            // QueryAccept folds every refusal from AcceptInputType into S_FALSE, which is why the
            // expected value is mapped on the next line.
            EXPECT_EQ(grabber->AcceptInputType(&inputs[i]), c.expected[i]) << c.name << ", input " << i;
            // The pin answers the same through QueryAccept.
            EXPECT_EQ(chain->InputPin()->QueryAccept(&inputs[i]), c.expected[i] == S_OK ? S_OK : S_FALSE);
        }
    }
    // Null resets the pattern to "everything".
    ASSERT_EQ(Grabber()->SetAcceptedType(nullptr), S_OK);
    // Input 3 is video, so its acceptance shows that the pattern was cleared.
    EXPECT_EQ(grabber->AcceptInputType(&inputs[3]), S_OK);
    EXPECT_EQ(grabber->AcceptInputType(nullptr), E_POINTER);
}

TEST_F(GrabberTest, TheInputOffersOnlyTheAcceptedMajorType)
{
    StrmMediaType pattern = TypeOf(MajorAudio, SubPcm, FormatWave);
    // The pattern carries an 18-byte format block. The enumerated type below still offers only the
    // major type, with no subtype, format or format block.
    pattern.AllocateFormatBlock(18);
    ASSERT_EQ(Grabber()->SetAcceptedType(&pattern), S_OK);
    D_CBasePin *input = grabber->PinAt(0);
    StrmMediaType proposed = TypeOf(MajorVideo, SubFloat, FormatVideoInfo);
    // Position -1 is invalid and position 1 lies past the single offered type; a null output
    // pointer is rejected.
    EXPECT_EQ(input->ProposedMediaType(-1, &proposed), E_INVALIDARG);
    EXPECT_EQ(input->ProposedMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(input->ProposedMediaType(0, nullptr), E_POINTER);

    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(input->AsPin()->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE *type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->majortype, MajorAudio));
    EXPECT_TRUE(IsEqualGUID(type->subtype, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(type->formattype, GUID_NULL));
    EXPECT_EQ(type->cbFormat, 0u);
    // The offered type claims fixed-size samples of one byte.
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_EQ(type->lSampleSize, 1u);
    MediaTypeDelete(type);
    EXPECT_EQ(types->Next(1, &type, nullptr), S_FALSE);
    types->Release();
}

TEST_F(GrabberTest, TheCallbackSeesSegmentTimesAndItsAnswerDecides)
{
    AM_MEDIA_TYPE connected = {};
    // Before the connection there is no type to copy out.
    EXPECT_EQ(Grabber()->GetConnectedType(&connected), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(Grabber()->GetConnectedType(&connected), S_OK);
    EXPECT_TRUE(IsEqualGUID(connected.subtype, SubPcm));
    MediaTypeClear(&connected);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // The segment starts at 1000, so the callback gets the sample's times moved by it: 10 becomes
    // 1010 and 20 becomes 1020.
    ASSERT_EQ(chain->InputPin()->NewSegment(1000, 50000, 1.0), S_OK);

    const std::vector<BYTE> bytes = Pattern(64, 5);
    ASSERT_EQ(chain->Send(bytes, 10, 20), S_OK);
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0].start, 1010);
    EXPECT_EQ(log.seen[0].stop, 1020);
    EXPECT_EQ(log.seen[0].bytes, bytes);
    ASSERT_EQ(chain->sink->received.size(), 1u);
    // The sample itself keeps its own times.
    EXPECT_EQ(chain->sink->received[0].start, 10);

    // Any answer but S_OK withholds the sample and is Receive's answer.
    for (HRESULT answer : {S_FALSE, static_cast<HRESULT>(2), E_ABORT}) {
        log.answer = answer;
        EXPECT_EQ(chain->Send(bytes, 30, 40), answer);
    }
    EXPECT_EQ(chain->sink->received.size(), 1u);
    EXPECT_TRUE(chain->graph.events.empty()); // no quality event from the grabber

    // Without a callback samples pass untouched.
    Grabber()->SetSampleCallback(nullptr, 0);
    EXPECT_EQ(chain->Send(bytes), S_OK);
    EXPECT_EQ(chain->sink->received.size(), 2u);
    // Four calls: the first sample plus the three withheld ones. The send made with no callback
    // set is not logged.
    EXPECT_EQ(log.seen.size(), 4u);
}

TEST_F(GrabberTest, TypeChangedIsTrueOnlyForTheFirstSampleOfAType)
{
    const StrmMediaType audio(MajorAudio);
    ASSERT_EQ(Grabber()->SetAcceptedType(&audio), S_OK);
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // The first of these three samples carries the type-changed flag.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(chain->Send(Pattern(16, BYTE(i))), S_OK);

    chain->StopAll();
    chain->DisconnectInput();
    // The source now proposes float audio, so reconnecting the input changes the type.
    chain->source->proposed = {TypeOf(MajorAudio, SubFloat, FormatWave)};
    ASSERT_EQ(chain->ConnectInput(), S_OK);
    // The output was reconnected to carry the new type too.
    EXPECT_TRUE(IsEqualGUID(static_cast<D_CBasePin *>(grabber->OutputPin())->ConnectionType().subtype, SubFloat));
    ASSERT_EQ(chain->PauseAll(), S_OK);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(chain->Send(Pattern(16, BYTE(i))), S_OK);

    ASSERT_EQ(log.seen.size(), 5u);
    // TRUE falls at index 0 and index 3, the first sample after each connection.
    const BOOL expected[] = {TRUE, FALSE, FALSE, TRUE, FALSE};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(log.seen[i].typeChanged, expected[i]) << i;
}

TEST_F(GrabberTest, OneAgreedAllocatorSharesTheSample)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    // The one request is the grabber's output asking for the input to be reconnected, so that both
    // sides can settle on the sink's allocator.
    EXPECT_EQ(chain->graph.requests, 1); // the output asked for the input to be reconnected
    IMemAllocator *shared = chain->sink->Allocator();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(grabber->InputPin()->Allocator(), shared);
    EXPECT_EQ(grabber->OutputPin()->Allocator(), shared);
    EXPECT_EQ(chain->source->Allocator(), shared);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    ASSERT_EQ(chain->Send(Pattern(100, 1)), S_OK);
    ASSERT_EQ(chain->sink->received.size(), 1u);
    // With one allocator the very sample sent upstream arrives downstream, and the callback sees
    // it as well.
    EXPECT_EQ(chain->sink->received[0].sample, chain->sent);
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0].sample, chain->sent);
}

TEST_F(GrabberTest, TwoAllocatorsMeanACopyBeforeTheCallback)
{
    // The graph refuses reconnection, so the input and the output keep separate allocators.
    chain->graph.reconnect = false;
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_NE(grabber->InputPin()->Allocator(), grabber->OutputPin()->Allocator());
    ASSERT_EQ(chain->PauseAll(), S_OK);
    const std::vector<BYTE> bytes = Pattern(100, 1);
    ASSERT_EQ(chain->Send(bytes, 100, 200), S_OK);
    ASSERT_EQ(chain->sink->received.size(), 1u);
    const ReceivedSample &copy = chain->sink->received[0];
    // The grabber copies into an output buffer, and the copy carries the payload and the times of
    // the original.
    EXPECT_NE(copy.sample, chain->sent);
    EXPECT_EQ(copy.bytes, bytes);
    EXPECT_EQ(copy.start, 100);
    EXPECT_EQ(copy.stop, 200);
    ASSERT_EQ(log.seen.size(), 1u);
    // The callback sees the copy, not the sample that was sent.
    EXPECT_EQ(log.seen[0].sample, copy.sample);

    // While streaming through two allocators the output keeps its type.
    StrmMediaType same = TypeOf(MajorAudio, SubPcm, FormatWave);
    StrmMediaType other = TypeOf(MajorAudio, SubFloat, FormatWave);
    // While the two allocators differ, the output accepts only the type it is already carrying.
    EXPECT_EQ(grabber->OutputPin()->AcceptMediaType(&same), S_OK);
    EXPECT_EQ(grabber->OutputPin()->AcceptMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(GrabberTest, TheCallersBufferTakesTheSamplesOnlyWhileUnconnected)
{
    // 256 bytes of buffer plus the 16-byte prefix. The properties read: one buffer, 256 bytes,
    // alignment 1, prefix 16.
    std::vector<BYTE> buffer(256 + 16);
    ALLOCATOR_PROPERTIES properties = {1, 256, 1, 16};
    // The output pin is made on the graph's first request.
    EXPECT_EQ(Grabber()->ProvideOutputBuffer(properties, buffer.data()), E_POINTER);
    ASSERT_NE(grabber->PinAt(1), nullptr);
    ALLOCATOR_PROPERTIES two = properties;
    two.cBuffers = 2;
    // The caller's memory can back only one buffer.
    EXPECT_EQ(Grabber()->ProvideOutputBuffer(two, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(Grabber()->ProvideOutputBuffer(properties, nullptr), E_POINTER);
    ASSERT_EQ(Grabber()->ProvideOutputBuffer(properties, buffer.data()), S_OK);
    ASSERT_EQ(Grabber()->ProvideOutputBuffer(properties, buffer.data()), S_OK); // replaces the first

    ALLOCATOR_PROPERTIES required = {};
    // The input reports the caller's buffer size and prefix as its requirements.
    ASSERT_EQ(static_cast<D_CBaseInputPin *>(grabber->InputPin())->AsMemInputPin()->GetAllocatorRequirements(&required),
              S_OK);
    EXPECT_EQ(required.cbBuffer, 256);
    EXPECT_EQ(required.cbPrefix, 16);
    // A source asking for more than the buffer holds does not connect.
    chain->source->buffers = {1, 512, 1, 16};
    // The source asks for 512 bytes, more than the 256 the buffer holds; 200 bytes fit.
    EXPECT_TRUE(FAILED(chain->ConnectInput()));
    chain->source->buffers = {1, 200, 1, 16};
    ASSERT_EQ(chain->ConnectInput(), S_OK);
    // Once the input is connected, the buffer can no longer be changed.
    EXPECT_EQ(Grabber()->ProvideOutputBuffer(properties, buffer.data()), E_INVALIDARG);
    ASSERT_EQ(chain->ConnectOutput(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);

    const std::vector<BYTE> bytes = Pattern(200, 7);
    ASSERT_EQ(chain->Send(bytes), S_OK);
    ASSERT_EQ(log.seen.size(), 1u);
    BYTE *data = nullptr;
    log.seen[0].sample->GetPointer(&data);
    // The sample's data begins after the 16-byte prefix of the caller's buffer.
    EXPECT_EQ(data, buffer.data() + 16);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin() + 16));
}

// Stopping while the streaming thread is inside the filter: Stop must
// free it (or not need it) before it waits for the receive lock.
struct SendOnThread {
    FilterChain *chain;
    // E_PENDING stands until the thread writes its result; the test reads it only after joining
    // the thread.
    HRESULT result = E_PENDING;
    static DWORD WINAPI Run(void *context)
    {
        SendOnThread *self = static_cast<SendOnThread *>(context);
        self->result = self->chain->Send(Pattern(64, 3));
        return 0;
    }
};

TEST_F(GrabberTest, StopFreesAReceiveWaitingForAnOutputBuffer)
{
    chain->graph.reconnect = false; // two allocators: each sample is copied
    // The sink's own allocator, with held samples, means output buffers never come back, so the
    // copy stage can block.
    chain->sink->BringOwnAllocator();
    chain->sink->holdSamples = true;
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    IMemAllocator *output = grabber->OutputPin()->Allocator();
    ASSERT_NE(grabber->InputPin()->Allocator(), output);
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(output->GetProperties(&properties), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // Downstream keeps every output buffer; the next copy waits for one.
    for (LONG i = 0; i < properties.cBuffers; ++i) ASSERT_EQ(chain->Send(Pattern(64, BYTE(i))), S_OK);
    SendOnThread sender = {chain};
    HANDLE thread = CreateThread(nullptr, 0, &SendOnThread::Run, &sender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    HangWatch::Phase("waiting for the copy to wait for a buffer");
    while (chain->sink->ownAllocator->Waiting() == 0) Sleep(1);

    HangWatch::Phase("Stop");
    EXPECT_EQ(chain->Middle()->Stop(), S_OK);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // The freed send must report a failure; it must not deliver a sample.
    EXPECT_TRUE(FAILED(sender.result)) << std::hex << sender.result;
    // The held samples go back only after the check, so the allocator is still full while Stop
    // runs.
    chain->sink->ReleaseHeld();
}

TEST_F(GrabberTest, SeekingAskedFromADownstreamEndOfStreamDoesNotWaitForStop)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    IMemAllocator *shared = chain->source->Allocator();
    ASSERT_EQ(grabber->OutputPin()->Allocator(), shared);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // A renderer asks its upstream pin for seeking from its end of stream,
    // here once Stop holds the filter lock (it has decommitted the
    // allocator) and waits for the receive lock the end of stream holds.
    D_CWin32Event entered(TRUE);
    HRESULT asked = E_PENDING;
    // Runs on the end-of-stream thread inside the sink. It polls without waiting until the shared
    // allocator reports VFW_E_NOT_COMMITTED, which means Stop has decommitted it and holds the
    // filter lock. Only then does it query seeking. If that query waited for Stop, the two threads
    // would block each other and only the hang guard would end the run.
    chain->sink->onEndOfStream = [&] {
        entered.Set();
        for (;;) {
            IMediaSample *sample = nullptr;
            const HRESULT result = shared->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT);
            if (result == VFW_E_NOT_COMMITTED) break;
            // Any buffer obtained while polling is released at once, so the poll itself holds no
            // buffer.
            if (sample != nullptr) sample->Release();
            Sleep(1);
        }
        IUnknown *seeking = nullptr;
        asked = grabber->OutputPin()->AsPin()->QueryInterface(__uuidof(IMediaSeeking),
                                                               reinterpret_cast<void **>(&seeking));
        if (seeking != nullptr) seeking->Release();
    };
    struct Ending {
        IPin *input;
        HRESULT result = E_PENDING;
        static DWORD WINAPI Run(void *context)
        {
            // The thread makes COM calls, so it sets up COM for itself.
            ComScope com;
            Ending *self = static_cast<Ending *>(context);
            self->result = self->input->EndOfStream();
            return 0;
        }
    } ending = {chain->InputPin()};
    HANDLE thread = CreateThread(nullptr, 0, &Ending::Run, &ending, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    HangWatch::Phase("waiting for the end of stream downstream");
    entered.Wait();
    HangWatch::Phase("Stop");
    EXPECT_EQ(chain->Middle()->Stop(), S_OK);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(ending.result, S_OK);
    EXPECT_EQ(asked, S_OK);
    // The end of stream reached the sink exactly once, despite the Stop that ran during it.
    EXPECT_EQ(chain->sink->endOfStreams, 1);
}

// Seeded orders of everything that can reach a grabber from two threads:
// only the documented answers, no deadlock, every sample home at the end.
// The long form (1,000 orders) runs behind QUARN_LONG_FUZZ.
enum class Step { Pause, Run, Stop, BeginFlush, EndFlush, EndOfStream, Receive };

// Each racer has its own seed, so its sequence of steps is fixed. `what` keeps only the first
// unexpected answer.
struct Racer {
    FilterChain *chain;
    uint64_t seed;
    int steps;
    bool unexpected = false;
    char what[96] = {};
};

// State changes and flush calls must succeed whatever the other thread did. An end of stream or a
// sample may also be turned away with S_FALSE or VFW_E_WRONG_STATE, depending on the state and
// flush the other thread left.
bool Allowed(Step step, HRESULT result)
{
    switch (step) {
    case Step::Pause:
    case Step::Run:
    case Step::Stop:
    case Step::BeginFlush:
    case Step::EndFlush:
        return result == S_OK;
    case Step::EndOfStream:
    case Step::Receive:
        return result == S_OK || result == S_FALSE || result == VFW_E_WRONG_STATE;
    }
    return false;
}

DWORD WINAPI RunRacer(void *context)
{
    Racer *racer = static_cast<Racer *>(context);
    FilterChain *chain = racer->chain;
    IPin *input = chain->InputPin();
    for (int i = 0; i < racer->steps; ++i) {
        // The remainder modulo 7 covers the seven steps in their declared order.
        const Step step = Step(SplitMix(racer->seed) % 7);
        HRESULT result = S_OK;
        switch (step) {
        case Step::Pause: result = chain->Middle()->Pause(); break;
        case Step::Run: result = chain->Middle()->Run(0); break;
        case Step::Stop: result = chain->Middle()->Stop(); break;
        case Step::BeginFlush: result = input->BeginFlush(); break;
        case Step::EndFlush: result = input->EndFlush(); break;
        case Step::EndOfStream: result = input->EndOfStream(); break;
        case Step::Receive: {
            IMediaSample *sample = nullptr;
            // With no free buffer, or with the allocator decommitted, the step is skipped rather
            // than blocking; it still counts toward `steps`.
            if (chain->source->Allocator()->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) continue;
            sample->SetActualDataLength(32);
            result = chain->source->DeliverSample(sample);
            // The sample is released after delivery, so each buffer returns to the allocator
            // unless downstream keeps it.
            sample->Release();
            break;
        }
        }
        if (!Allowed(step, result) && !racer->unexpected) {
            racer->unexpected = true;
            std::snprintf(racer->what, sizeof(racer->what), "step %d answered 0x%08lX", int(step),
                          static_cast<unsigned long>(result));
        }
    }
    return 0;
}

TEST_F(GrabberTest, SeededOrdersFromTwoThreadsGiveOnlyDocumentedAnswers)
{
    // A single allocator, the sink's, serves the whole chain, as the check below confirms. Nothing
    // is recorded, because recording is not guarded against two threads.
    chain->sink->BringOwnAllocator();
    chain->sink->record = false;
    log.record = false;
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    D_CMemAllocator *shared = chain->sink->ownAllocator;
    ASSERT_EQ(chain->source->Allocator(), static_cast<IMemAllocator *>(static_cast<IMemAllocatorCallbackTemp *>(shared)));
    // Only the neighbouring filters are paused; the middle filter's state is left to the racers.
    ASSERT_EQ(chain->downstream->AsMediaFilter()->Pause(), S_OK);
    ASSERT_EQ(chain->upstream->AsMediaFilter()->Pause(), S_OK);

    const int orders = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 1000 : 100;
    uint64_t seed = 205;
    for (int order = 0; order < orders; ++order) {
        // Both seeds come in turn from 205, so every order can be reproduced.
        Racer racers[2] = {{chain, SplitMix(seed), 12, false, {}}, {chain, SplitMix(seed), 12, false, {}}};
        HANDLE threads[2];
        for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, &RunRacer, &racers[i], 0, nullptr);
        // A hang guard only: a deadlock never ends.
        const DWORD waited = WaitForMultipleObjects(2, threads, TRUE, 60000);
        for (HANDLE thread : threads) CloseHandle(thread);
        if (waited != WAIT_OBJECT_0) {
            ADD_FAILURE() << "order " << order << " deadlocked";
            // The threads are stuck with pointers to the chain and to `racers` on this stack.
            // Returning would free both under them, so the process exits instead.
            std::_Exit(1);
        }
        for (const Racer &racer : racers) ASSERT_FALSE(racer.unexpected) << "order " << order << ": " << racer.what;
        // Between orders the filter may be left in any state.
        ASSERT_EQ(chain->Middle()->Stop(), S_OK);
        chain->InputPin()->EndFlush();
        LONG free = 0;
        ASSERT_EQ(static_cast<IMemAllocatorCallbackTemp *>(shared)->GetFreeCount(&free), S_OK);
        // Two free buffers means every sample the racers took came back to the allocator.
        ASSERT_EQ(free, 2) << "order " << order << " lost a sample";
    }
}

} // namespace
