// The renderers of the engine's DirectShow classes, driven through
// strmif.h with a fake reference clock, a recording event sink and an
// upstream pin of fakes: the position pass-through, the base renderer's
// state machine, sample timing, end of stream and flushing, and the video
// renderer's judging, throttle and statistics. Time comes only from the
// fake clock and the fake timeGetTime; waits are bounded waits on events.

#include "QnStrmRendererFakes.h"

#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

using namespace Quarn;
using namespace QnTest;

namespace {

// REFERENCE_TIME counts 100 ns units, so 10000 of them make one millisecond.
constexpr REFERENCE_TIME MS = 10000;

// A renderer of either base that records what it rendered and what its
// waits for a sample's time answered.
template <class Base>
class Recording : public Base {
public:
    // The base constructor reports its result through made.
    Recording() : Base(GUID_NULL, "recording renderer", nullptr, &made) {}
    ~Recording() override
    {
        // Stopped here, while the derived part still exists.
        Base::Stop();
    }
    // Stores the raw pointer without a reference, for counting only; the cost in
    // renderMilliseconds is added to the fake timeGetTime so the renderer's own timing sees each
    // render take that long.
    HRESULT RenderSample(IMediaSample *sample) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        rendered.push_back(sample);
        if (order != nullptr) order->push_back("render");
        InterlockedExchangeAdd(&TimerSeam::ticks, renderMilliseconds);
        return S_OK;
    }
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *) override { return S_OK; }
    // Wraps the base wait to keep every answer, which lets a test see how a wait for the sample
    // time ended.
    HRESULT WaitForSampleTime() override
    {
        const HRESULT result = Base::WaitForSampleTime();
        std::lock_guard<std::mutex> guard(mutex);
        waits.push_back(result);
        return result;
    }
    size_t RenderCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return rendered.size();
    }
    IPin *Pin() { return Base::PinAt(0)->AsPin(); }
    IMemInputPin *MemPin() { return Base::InputPin()->AsMemInputPin(); }
    // Tests use Pin for IPin calls, MemPin for Receive and Filter for state changes, all on the
    // same renderer object.
    IMediaFilter *Filter() { return static_cast<IMediaFilter *>(Base::AsFilter()); }

    HRESULT made = S_OK;
    std::mutex mutex;
    std::vector<IMediaSample *> rendered;
    std::vector<HRESULT> waits;
    std::vector<std::string> *order = nullptr;
    LONG renderMilliseconds = 0; // on the fake timeGetTime
};
using BaseRenderer = Recording<D_CBaseRenderer>;
using VideoRenderer = Recording<D_CBaseVideoRenderer>;

// Runs the call on a thread of its own and fails the test program when it
// has not returned within 10 s: a hang cannot be cleaned up after.
void ReturnsWithin10s(const char *what, const std::function<void()> &call)
{
    // A manual-reset event, so the check below still sees it after the call returned.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        call();
        SetEvent(done);
    });
    // On a timeout the process exits instead of joining: joining would hang too, and destroying a
    // still-joinable std::thread terminates anyway.
    if (WaitForSingleObject(done, 10000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << what << " hung";
        // _Exit skips normal shutdown, so output is flushed first to keep the failure message.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    worker.join();
    CloseHandle(done);
}

// A receive that may block, on a thread of its own.
class ReceiveThread {
public:
    // Members are initialised in declaration order, so done exists and result holds E_FAIL before
    // the thread starts and writes them.
    ReceiveThread(IMemInputPin *pin, IMediaSample *sample)
        : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)), worker([this, pin, sample] {
              // result is written before done is set, so once Finished is true the receive's
              // answer is ready.
              result = pin->Receive(sample);
              SetEvent(done);
          })
    {
    }
    // Joins even when Join was never called, so destroying this waits for a receive that is still
    // blocked.
    ~ReceiveThread()
    {
        if (worker.joinable()) worker.join();
        CloseHandle(done);
    }
    // With the default 0 this only polls, letting a test assert a receive is still blocked.
    bool Finished(DWORD milliseconds = 0) { return WaitForSingleObject(done, milliseconds) == WAIT_OBJECT_0; }
    HRESULT Join()
    {
        // Bounded like ReturnsWithin10s: a receive still blocked after 10 s ends the whole test
        // program.
        if (!Finished(10000)) {
            ADD_FAILURE() << "receive hung";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        worker.join();
        return result;
    }

private:
    HANDLE done;
    HRESULT result = E_FAIL;
    std::thread worker;
};

// Every renderer test: the timer seam in place, a graph that records events
// and an upstream pin of fakes.
class RendererTest : public StrmTest {
protected:
    // The timer seam goes in after the base setup and before any renderer exists, so every timer
    // the renderer starts is counted.
    void SetUp() override
    {
        StrmTest::SetUp();
        TimerSeam::Install();
    }
    void TearDown() override
    {
        // Checked before Remove, while the seam's record is still in place.
        EXPECT_EQ(TimerSeam::Unretired(), 0u) << "a timer left running";
        // Cleared so no later Fire waits on a gate handle a test has already closed.
        TimerSeam::gate = nullptr;
        TimerSeam::Remove();
        // References back at 1 show the renderer gave back all it took on the upstream pin, its
        // quality and seeking fakes, and the clock.
        EXPECT_EQ(upstream.count, 1);
        EXPECT_EQ(upstream.quality.refs, 1);
        EXPECT_EQ(upstream.seeking.refs, 1);
        EXPECT_EQ(clock.refs, 1);
        StrmTest::TearDown();
    }
    template <class Renderer>
    void Connect(Renderer &renderer, bool withClock)
    {
        // The graph is joined first so events raised while connecting or running reach the
        // recording sink; the clock is optional because several tests need the no-clock path.
        renderer.AsFilter()->JoinFilterGraph(&graph, L"renderer");
        if (withClock) renderer.Filter()->SetSyncSource(&clock);
        StrmMediaType type = TypeOf(MajorVideo, GUID_NULL);
        ASSERT_EQ(renderer.Pin()->ReceiveConnection(&upstream, &type), S_OK);
    }
    template <class Renderer>
    void Disconnect(Renderer &renderer)
    {
        // Stop comes first, so no sample is held and no end timer runs when the pin disconnects;
        // clearing the sync source gives back the clock reference TearDown counts.
        renderer.Filter()->Stop();
        renderer.Pin()->Disconnect();
        renderer.Filter()->SetSyncSource(nullptr);
    }

    RecordingGraph graph;
    FakeClock clock;
    UpstreamPin upstream;
};

// ---------------------------------------------------------------------------
// Position pass-through

using SeekingCall = std::function<HRESULT(IMediaSeeking *)>;
using PositionCall = std::function<HRESULT(IMediaPosition *)>;

struct SeekingCase {
    const char *name;
    SeekingCall call;
};

// The statics give each captureless lambda out-parameters that outlive the call; each name is the
// same string FakeSeeking records, since the test counts upstream calls by it.
std::vector<SeekingCase> EverySeekingMethod()
{
    static DWORD capabilities;
    static GUID format;
    static LONGLONG a, b;
    static double rate;
    return {
        {"GetCapabilities", [](IMediaSeeking *s) { return s->GetCapabilities(&capabilities); }},
        {"CheckCapabilities", [](IMediaSeeking *s) { return s->CheckCapabilities(&capabilities); }},
        {"IsFormatSupported", [](IMediaSeeking *s) { return s->IsFormatSupported(&format); }},
        {"QueryPreferredFormat", [](IMediaSeeking *s) { return s->QueryPreferredFormat(&format); }},
        {"GetTimeFormat", [](IMediaSeeking *s) { return s->GetTimeFormat(&format); }},
        {"IsUsingTimeFormat", [](IMediaSeeking *s) { return s->IsUsingTimeFormat(&format); }},
        {"SetTimeFormat", [](IMediaSeeking *s) { return s->SetTimeFormat(&format); }},
        {"GetDuration", [](IMediaSeeking *s) { return s->GetDuration(&a); }},
        {"GetStopPosition", [](IMediaSeeking *s) { return s->GetStopPosition(&a); }},
        {"GetCurrentPosition", [](IMediaSeeking *s) { return s->GetCurrentPosition(&a); }},
        {"ConvertTimeFormat", [](IMediaSeeking *s) { return s->ConvertTimeFormat(&a, nullptr, 5, nullptr); }},
        {"SetPositions", [](IMediaSeeking *s) { return s->SetPositions(&a, 0, &b, 0); }},
        {"GetPositions", [](IMediaSeeking *s) { return s->GetPositions(&a, &b); }},
        {"GetAvailable", [](IMediaSeeking *s) { return s->GetAvailable(&a, &b); }},
        {"SetRate", [](IMediaSeeking *s) { return s->SetRate(2.0); }},
        {"GetRate", [](IMediaSeeking *s) { return s->GetRate(&rate); }},
        {"GetPreroll", [](IMediaSeeking *s) { return s->GetPreroll(&a); }},
    };
}

struct PositionCase {
    const char *name;
    PositionCall call;
};

// Same scheme for IMediaPosition: the names match what FakeSeeking records, including
// get_Duration, which is recorded as such and not as GetDuration.
std::vector<PositionCase> EveryPositionMethod()
{
    static REFTIME time;
    static double rate;
    static LONG can;
    return {
        {"get_Duration", [](IMediaPosition *p) { return p->get_Duration(&time); }},
        {"put_CurrentPosition", [](IMediaPosition *p) { return p->put_CurrentPosition(1.0); }},
        {"get_CurrentPosition", [](IMediaPosition *p) { return p->get_CurrentPosition(&time); }},
        {"get_StopTime", [](IMediaPosition *p) { return p->get_StopTime(&time); }},
        {"put_StopTime", [](IMediaPosition *p) { return p->put_StopTime(1.0); }},
        {"get_PrerollTime", [](IMediaPosition *p) { return p->get_PrerollTime(&time); }},
        {"put_PrerollTime", [](IMediaPosition *p) { return p->put_PrerollTime(1.0); }},
        {"put_Rate", [](IMediaPosition *p) { return p->put_Rate(2.0); }},
        {"get_Rate", [](IMediaPosition *p) { return p->get_Rate(&rate); }},
        {"CanSeekForward", [](IMediaPosition *p) { return p->CanSeekForward(&can); }},
        {"CanSeekBackward", [](IMediaPosition *p) { return p->CanSeekBackward(&can); }},
    };
}

// The renderer hands out its pass-through for both interfaces; unconnected
// or without the interface upstream every method is E_NOTIMPL, connected
// each reaches upstream exactly once.
TEST_F(RendererTest, PassThroughForwardsEveryMethodUpstreamOrAnswersNotImplemented)
{
    BaseRenderer renderer;
    IMediaSeeking *seeking = nullptr;
    IMediaPosition *position = nullptr;
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&seeking)),
              S_OK);
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(StrmIidMediaPosition, reinterpret_cast<void **>(&position)), S_OK);
    // The pass-through exists even before any connection.
    ASSERT_NE(renderer.PositionPassThru(), nullptr);

    for (const SeekingCase &c : EverySeekingMethod()) EXPECT_EQ(c.call(seeking), E_NOTIMPL) << c.name;
    for (const PositionCase &c : EveryPositionMethod()) EXPECT_EQ(c.call(position), E_NOTIMPL) << c.name;

    Connect(renderer, false);
    // Cleared only after Connect, yet the next calls find nothing upstream: the pass-through asks
    // the pin for the interface at call time.
    upstream.offerSeeking = false;
    for (const SeekingCase &c : EverySeekingMethod()) EXPECT_EQ(c.call(seeking), E_NOTIMPL) << c.name;
    for (const PositionCase &c : EveryPositionMethod()) EXPECT_EQ(c.call(position), E_NOTIMPL) << c.name;
    EXPECT_TRUE(upstream.seeking.calls.empty());

    upstream.offerSeeking = true;
    for (const SeekingCase &c : EverySeekingMethod()) {
        EXPECT_EQ(c.call(seeking), S_OK) << c.name;
        // Exactly one upstream call per forwarded method, so no method reaches upstream twice or
        // through another method.
        EXPECT_EQ(upstream.seeking.CallsOf(c.name), 1) << c.name;
    }
    for (const PositionCase &c : EveryPositionMethod()) {
        EXPECT_EQ(c.call(position), S_OK) << c.name;
        EXPECT_EQ(upstream.seeking.CallsOf(c.name), 1) << c.name;
    }
    seeking->Release();
    position->Release();
    Disconnect(renderer);
}

TEST_F(RendererTest, ZeroRatesNeverReachUpstreamAndNegativeRatesDo)
{
    BaseRenderer renderer;
    Connect(renderer, false);
    IMediaSeeking *seeking = nullptr;
    IMediaPosition *position = nullptr;
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&seeking)),
              S_OK);
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(StrmIidMediaPosition, reinterpret_cast<void **>(&position)), S_OK);
    // Zero is refused here, before upstream is asked, on both interfaces.
    EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(position->put_Rate(0.0), E_INVALIDARG);
    EXPECT_TRUE(upstream.seeking.calls.empty());
    // A negative rate passes through unchanged, as lastRate shows.
    EXPECT_EQ(seeking->SetRate(-1.0), S_OK);
    EXPECT_EQ(upstream.seeking.lastRate, -1.0);
    EXPECT_EQ(position->put_Rate(-0.5), S_OK);
    EXPECT_EQ(upstream.seeking.lastRate, -0.5);
    seeking->Release();
    position->Release();
    Disconnect(renderer);
}

// While samples flow the position is the last sample's start, converted by
// upstream but never asked of it; a flush hands the question back upstream,
// and the end of the stream moves it to the stop position.
TEST_F(RendererTest, CurrentPositionComesFromTheLastSampleUntilAFlush)
{
    BaseRenderer renderer;
    Connect(renderer, false);
    IMediaSeeking *seeking = nullptr;
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&seeking)),
              S_OK);
    LONGLONG current = 0;
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    // No sample received yet, so the answer comes from upstream and is its fixed CURRENT.
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, FakeSeeking::CURRENT); // nothing received yet

    FakeSample sample(2000000, 2400000);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 1u);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    // 2000000 is the sample's start passed through upstream's identity ConvertTimeFormat; the
    // upstream GetCurrentPosition count stays at the 1 from before the sample.
    EXPECT_EQ(current, 2000000);
    EXPECT_EQ(upstream.seeking.CallsOf("GetCurrentPosition"), 1);
    EXPECT_EQ(upstream.seeking.CallsOf("ConvertTimeFormat"), 1);

    // The flush forgets the last sample's times, so the next query goes to upstream again, making
    // the count 2.
    EXPECT_EQ(renderer.Pin()->BeginFlush(), S_OK);
    EXPECT_EQ(renderer.Pin()->EndFlush(), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, FakeSeeking::CURRENT);
    EXPECT_EQ(upstream.seeking.CallsOf("GetCurrentPosition"), 2);

    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    // No clock, so the end of the stream completes at once with one EC_COMPLETE.
    EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, FakeSeeking::STOP);
    seeking->Release();
    Disconnect(renderer);
    // Back at 1 after two receives: each reference the renderer took on the sample was given back.
    EXPECT_EQ(sample.refs, 1);
}

TEST_F(RendererTest, PassThroughBuiltWithoutAPinReportsEPointer)
{
    HRESULT status = S_OK;
    // Built with no pin: status reports E_POINTER, yet the object is still created and answers
    // calls.
    D_CPosPassThru *passThrough = new D_CPosPassThru("no pin", nullptr, &status, nullptr);
    ASSERT_NE(passThrough, nullptr);
    EXPECT_EQ(status, E_POINTER);
    LONGLONG duration = 0;
    EXPECT_EQ(passThrough->AsMediaSeeking()->GetDuration(&duration), E_NOTIMPL);
    EXPECT_EQ(passThrough->AsMediaSeeking()->GetCurrentPosition(&duration), E_NOTIMPL);
    // A null out-pointer is refused before any interface lookup.
    EXPECT_EQ(passThrough->NonDelegatingQueryInterface(__uuidof(IMediaSeeking), nullptr), E_POINTER);
    delete passThrough;

    // status still holds E_POINTER from above and is not checked for this object.
    D_CRendererPosPassThru *renderer = new D_CRendererPosPassThru("renderer", nullptr, &status, nullptr);
    // Nothing is recorded yet, so there is no stop position to record.
    EXPECT_EQ(renderer->RecordStopPosition(), E_FAIL); // nothing recorded yet
    FakeSample untimed;
    // A sample without times passes on the sample's own VFW_E_SAMPLE_TIME_NOT_SET.
    EXPECT_EQ(renderer->RecordSampleTimes(&untimed), VFW_E_SAMPLE_TIME_NOT_SET);
    LONGLONG start = 0;
    // A null stop pointer is accepted; E_FAIL comes from having no sample times recorded.
    EXPECT_EQ(renderer->CurrentMediaTimes(&start, nullptr), E_FAIL);
    delete renderer;
}

// IMediaPosition's dispatch half comes from the system's type library, and
// Invoke reaches this object's own methods (and through them upstream).
TEST_F(RendererTest, PositionDispatchUsesTheTypeLibrary)
{
    // COM is initialised for this thread so the type library can be loaded.
    QnTest::ComScope com;
    ASSERT_TRUE(com.ok());
    // Only when no other engine object exists can the test later expect the loaded module to be
    // freed with this renderer.
    const bool firstObject = StrmObjectCount == 0;
    {
        BaseRenderer renderer;
        Connect(renderer, false);
        IMediaPosition *position = nullptr;
        ASSERT_EQ(renderer.AsFilter()->QueryInterface(StrmIidMediaPosition, reinterpret_cast<void **>(&position)),
                  S_OK);
        UINT count = 0;
        EXPECT_EQ(position->GetTypeInfoCount(nullptr), E_POINTER);
        EXPECT_EQ(position->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        // A non-null value set beforehand, so the test can see that the failing call writes null.
        ITypeInfo *info = reinterpret_cast<ITypeInfo *>(1);
        EXPECT_EQ(position->GetTypeInfo(1, 0, &info), static_cast<HRESULT>(0x8002802B));
        EXPECT_EQ(info, nullptr);
        ASSERT_EQ(position->GetTypeInfo(0, 0, &info), S_OK);
        ASSERT_NE(info, nullptr);
        // Set once GetTypeInfo has loaded the type information.
        EXPECT_NE(StrmOleAutModule, nullptr);
        wchar_t name[] = L"Duration";
        LPOLESTR names[] = {name};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
        info->Release();
        DISPID viaObject = DISPID_UNKNOWN;
        // The DISPID found through the object must match the one the type information gives
        // directly.
        EXPECT_EQ(position->GetIDsOfNames(IID_NULL, names, 1, 0, &viaObject), S_OK);
        EXPECT_EQ(viaObject, id);

        DISPPARAMS none = {};
        VARIANT result;
        VariantInit(&result);
        // Any interface id other than IID_NULL is refused before upstream is reached, as the
        // unchanged count shows.
        EXPECT_EQ(position->Invoke(id, __uuidof(IMediaSeeking), 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr),
                  DISP_E_UNKNOWNINTERFACE);
        EXPECT_EQ(upstream.seeking.CallsOf("get_Duration"), 0);
        // With IID_NULL the property get reaches FakeSeeking's get_Duration once and returns its
        // 12.5 as a double.
        EXPECT_EQ(position->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        EXPECT_EQ(upstream.seeking.CallsOf("get_Duration"), 1);
        EXPECT_EQ(result.vt, VT_R8);
        EXPECT_EQ(result.dblVal, 12.5);
        position->Release();
        Disconnect(renderer);
    }
    if (firstObject) {
        EXPECT_EQ(StrmOleAutModule, nullptr); // freed with the last object
    }
}

// ---------------------------------------------------------------------------
// Base renderer: states

TEST_F(RendererTest, PauseAndRunCompleteAsThePinAndSamplesAllow)
{
    BaseRenderer renderer;
    // Set to Running beforehand so GetState must write Paused for the check to pass.
    FILTER_STATE state = State_Running;
    // Unconnected: pause completes at once, run completes the stream at once.
    EXPECT_EQ(renderer.Filter()->Pause(), S_OK);
    EXPECT_EQ(renderer.Filter()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(renderer.Filter()->Stop(), S_OK);
    // The graph is joined only now, so the unconnected Pause above raised no event into it.
    renderer.AsFilter()->JoinFilterGraph(&graph, L"renderer");
    // Unconnected, Run sends EC_COMPLETE at once with S_OK as the first parameter and the filter
    // as the second.
    EXPECT_EQ(renderer.Filter()->Run(0), S_OK);
    ASSERT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_EQ(graph.Events()[0].parameter1, S_OK);
    EXPECT_EQ(graph.Events()[0].parameter2, reinterpret_cast<LONG_PTR>(renderer.AsFilter()));
    EXPECT_EQ(renderer.Filter()->Stop(), S_OK);
    EXPECT_EQ(renderer.Filter()->GetState(0, nullptr), E_POINTER);

    // Connected: pause waits for its first sample.
    Connect(renderer, false);
    // Connected, Pause returns S_FALSE: the state is Paused but the transition waits for a sample.
    EXPECT_EQ(renderer.Filter()->Pause(), S_FALSE);
    EXPECT_EQ(renderer.Filter()->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    FakeSample sample(0, 10 * MS);
    // Receive runs on its own thread because, in pause, it blocks holding the sample until the
    // filter runs.
    ReceiveThread receive(renderer.MemPin(), &sample);
    EXPECT_EQ(renderer.Filter()->GetState(5000, &state), S_OK); // the sample completes the pause
    EXPECT_TRUE(renderer.HasHeldSample());
    EXPECT_FALSE(receive.Finished()); // held until running
    // A second Pause with a sample held is complete at once and still renders nothing.
    EXPECT_EQ(renderer.Filter()->Pause(), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 0u);

    // Run frees the held receive; with no clock the sample renders without waiting.
    EXPECT_EQ(renderer.Filter()->Run(0), S_OK);
    EXPECT_EQ(receive.Join(), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 1u);
    EXPECT_EQ(renderer.Filter()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    // Run straight from stopped is complete too.
    EXPECT_EQ(renderer.Filter()->Stop(), S_OK);
    // Run from stopped answers GetState with S_OK at once, with no sample needed.
    EXPECT_EQ(renderer.Filter()->Run(0), S_OK);
    EXPECT_EQ(renderer.Filter()->GetState(0, &state), S_OK);
    Disconnect(renderer);
    EXPECT_EQ(sample.refs, 1);
}

TEST_F(RendererTest, FindPinKnowsOnlyIn)
{
    BaseRenderer renderer;
    // Only the exact id "In" is found; lookup is case-sensitive and the empty id is not found.
    struct Case {
        const wchar_t *id;
        HRESULT result;
        bool found;
    } cases[] = {{L"In", S_OK, true}, {L"Out", VFW_E_NOT_FOUND, false}, {L"in", VFW_E_NOT_FOUND, false},
                 {L"", VFW_E_NOT_FOUND, false}};
    for (const Case &c : cases) {
        // A non-null value set beforehand shows that a failed FindPin writes null.
        IPin *pin = reinterpret_cast<IPin *>(1);
        EXPECT_EQ(renderer.AsFilter()->FindPin(c.id, &pin), c.result);
        EXPECT_EQ(pin, c.found ? renderer.Pin() : nullptr);
        // FindPin hands out a reference, which is given back here.
        if (pin != nullptr) pin->Release();
    }
    EXPECT_EQ(renderer.AsFilter()->FindPin(L"In", nullptr), E_POINTER);
    LPWSTR id = nullptr;
    ASSERT_EQ(renderer.Pin()->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"In");
    // The id string is owned by the caller and freed through the late-bound table.
    LateBoundApi.CoTaskMemFree(id);
}

// ---------------------------------------------------------------------------
// Base renderer: samples

TEST_F(RendererTest, SampleTimesDecideWhenASampleRenders)
{
    BaseRenderer renderer;
    Connect(renderer, false);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);

    // A stop before the start is refused; the receive itself succeeds.
    FakeSample backwards(20 * MS, 10 * MS);
    REFERENCE_TIME start = 0, stop = 0;
    // A stop before the start is refused when the times are read directly.
    EXPECT_EQ(renderer.GetRenderTimes(&backwards, &start, &stop), VFW_E_START_TIME_AFTER_END);
    // Through Receive the same sample is answered S_OK but neither rendered nor held.
    EXPECT_EQ(renderer.MemPin()->Receive(&backwards), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 0u);
    EXPECT_FALSE(renderer.HasHeldSample());

    // Without a clock, and without time stamps, a sample renders at once.
    FakeSample timed(100 * MS, 110 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&timed), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 1u);
    // The clock is set while stopped, then the filter runs again with stream time starting at 0.
    renderer.Filter()->Stop();
    renderer.Filter()->SetSyncSource(&clock);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample untimed;
    // With a clock but no time stamps the sample still renders at once.
    EXPECT_EQ(renderer.MemPin()->Receive(&untimed), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 2u);

    // With the clock: due at 100 ms, rendered when the clock passes it.
    ReceiveThread receive(renderer.MemPin(), &timed);
    // The advise asks for the sample's start of 100 ms, since stream time began at 0.
    ASSERT_TRUE(clock.WaitForAdvise());
    EXPECT_EQ(clock.advised.back(), 100 * MS);
    // One 100 ns unit before the due time the receive is still blocked and nothing new is
    // rendered.
    clock.SetTime(100 * MS - 1);
    EXPECT_FALSE(receive.Finished());
    EXPECT_EQ(renderer.RenderCount(), 2u);
    clock.SetTime(100 * MS);
    EXPECT_EQ(receive.Join(), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 3u);
    Disconnect(renderer);
    for (FakeSample *sample : {&backwards, &timed, &untimed}) EXPECT_EQ(sample->refs, 1);
}

TEST_F(RendererTest, OneSampleIsHeldAtATime)
{
    BaseRenderer renderer;
    Connect(renderer, false);
    EXPECT_EQ(renderer.Filter()->Pause(), S_FALSE);
    FakeSample first(0, MS), second(MS, 2 * MS);
    ReceiveThread receive(renderer.MemPin(), &first);
    FILTER_STATE state;
    ASSERT_EQ(renderer.Filter()->GetState(5000, &state), S_OK);
    EXPECT_EQ(renderer.MemPin()->Receive(&second), E_UNEXPECTED);
    // Reported once to the graph; not streaming, so no end of stream.
    EXPECT_EQ(graph.Count(EC_ERRORABORT), 1);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    EXPECT_EQ(renderer.Pin()->EndOfStream(), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(renderer.Filter()->Stop(), S_OK);
    EXPECT_EQ(receive.Join(), S_OK);
    EXPECT_EQ(renderer.RenderCount(), 0u);
    Disconnect(renderer);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 1);
}

// Stop releases a receive waiting for a time the clock never reaches.
TEST_F(RendererTest, StopEndsAWaitForTheSampleTime)
{
    BaseRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    // Starts 1,000 s in, a time the fake clock is never moved to, so only the state change can end
    // the wait.
    FakeSample late(1000000 * MS, 1000001 * MS);
    ReceiveThread receive(renderer.MemPin(), &late);
    ASSERT_TRUE(clock.WaitForAdvise());
    // Stop runs under a 10 s bound, so a stop that never returns fails at once instead of hanging.
    ReturnsWithin10s("Stop", [&] { EXPECT_EQ(renderer.Filter()->Stop(), S_OK); });
    EXPECT_EQ(receive.Join(), S_OK);
    ASSERT_EQ(renderer.waits.size(), 1u);
    // The recorded wait ended with VFW_E_STATE_CHANGED, and the receive still answered S_OK.
    EXPECT_EQ(renderer.waits[0], VFW_E_STATE_CHANGED);
    EXPECT_EQ(renderer.RenderCount(), 0u);
    // The stop also cancelled the clock's pending advise.
    EXPECT_EQ(clock.PendingAdvises(), 0u);
    EXPECT_EQ(late.refs, 1);
    Disconnect(renderer);
}

TEST_F(RendererTest, FlushDropsTheHeldSampleAndReleasesTheWait)
{
    BaseRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample sample(50 * MS, 60 * MS);
    ReceiveThread receive(renderer.MemPin(), &sample);
    ASSERT_TRUE(clock.WaitForAdvise());
    // BeginFlush must end the receive waiting for 50 ms; bounded the same way as Stop.
    ReturnsWithin10s("BeginFlush", [&] { EXPECT_EQ(renderer.Pin()->BeginFlush(), S_OK); });
    EXPECT_EQ(receive.Join(), S_OK);
    EXPECT_FALSE(renderer.HasHeldSample());
    // While flushing, a receive is refused with E_FAIL and end of stream with S_FALSE, neither
    // reported to the graph.
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), E_FAIL); // refused while flushing
    EXPECT_EQ(renderer.Pin()->EndOfStream(), S_FALSE);
    EXPECT_EQ(graph.Count(EC_ERRORABORT), 0);
    EXPECT_EQ(renderer.Pin()->EndFlush(), S_OK);
    // The clock at 100 ms is past the sample's 50 ms start, so after EndFlush it renders without
    // waiting.
    clock.SetTime(100 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK); // due: renders at once
    EXPECT_EQ(renderer.RenderCount(), 1u);
    Disconnect(renderer);
    EXPECT_EQ(sample.refs, 1);
}

// ---------------------------------------------------------------------------
// Base renderer: end of stream

TEST_F(RendererTest, EndOfStreamCloseByCompletesAtOnce)
{
    BaseRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample sample(0, 30 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    // With the stop only 30 ms away, EC_COMPLETE is sent during EndOfStream and no timer is
    // requested.
    EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_TRUE(TimerSeam::delays.empty());
    // After the end, samples are refused until a stop or flush.
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), E_UNEXPECTED);
    Disconnect(renderer);
    EXPECT_EQ(sample.refs, 1);
}

// Two seconds away: a one-shot timer with 10 ms resolution that kills
// synchronously, and EC_COMPLETE only once it has fired.
TEST_F(RendererTest, EndOfStreamFarAwayCompletesFromTheTimer)
{
    // Manual-reset and unsignalled, so the timer's callback stays held until the test sets it.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set before any timer starts, so Set asks the system for 1 ms and the firing waits for the
    // gate.
    TimerSeam::gate = gate;
    BaseRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample sample(0, 2000 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
    ASSERT_EQ(TimerSeam::delays.size(), 1u);
    // The stop of 2000 ms from a clock at 0 becomes a 2000 ms delay.
    EXPECT_EQ(TimerSeam::delays[0], 2000u);
    EXPECT_EQ(TimerSeam::lastResolution, 10u);
    EXPECT_EQ(TimerSeam::lastFlags, static_cast<UINT>(TIME_ONESHOT | TIME_KILL_SYNCHRONOUS));
    EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
    // The clock reaches the stop time before the gate opens; exactly one EC_COMPLETE is then
    // expected from the fired timer.
    clock.SetTime(2000 * MS);
    SetEvent(gate);
    EXPECT_TRUE(graph.WaitFor(EC_COMPLETE));
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    // After firing, the renderer no longer holds a timer id.
    EXPECT_EQ(renderer.EndTimer(), 0u);
    Disconnect(renderer);
    // Cleared before closing, so no later Fire waits on the closed handle.
    TimerSeam::gate = nullptr;
    CloseHandle(gate);
    EXPECT_EQ(sample.refs, 1);
}

TEST_F(RendererTest, StopOrPauseKillsThePendingEndTimer)
{
    for (bool pause : {false, true}) {
        // A fresh graph per pass, so the EC_COMPLETE count starts from 0 each time.
        RecordingGraph events;
        BaseRenderer renderer;
        renderer.AsFilter()->JoinFilterGraph(&events, L"renderer");
        renderer.Filter()->SetSyncSource(&clock);
        StrmMediaType type = TypeOf(MajorVideo, GUID_NULL);
        ASSERT_EQ(renderer.Pin()->ReceiveConnection(&upstream, &type), S_OK);
        // The clock is shared across passes, so it is reset to 0 before each run.
        clock.SetTime(0);
        ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
        FakeSample sample(0, 2000 * MS);
        EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
        EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
        // A 2 s end needs a timer, so one is running before the state change.
        ASSERT_NE(renderer.EndTimer(), 0u);
        if (pause) {
            EXPECT_EQ(renderer.Filter()->Pause(), S_OK); // at the end of the stream: complete
        } else {
            EXPECT_EQ(renderer.Filter()->Stop(), S_OK);
        }
        EXPECT_EQ(renderer.EndTimer(), 0u);
        // The state change killed the timer through the seam, so it is retired and never completes
        // the stream.
        EXPECT_EQ(TimerSeam::Unretired(), 0u) << (pause ? "pause" : "stop");
        EXPECT_EQ(events.Count(EC_COMPLETE), 0);
        Disconnect(renderer);
        EXPECT_EQ(sample.refs, 1);
    }
}

TEST_F(RendererTest, EndOfStreamCompletesAtOnceWhenNoTimerStarts)
{
    // Set records the request and answers 0, so the renderer gets no timer.
    TimerSeam::refuse = true;
    BaseRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample sample(0, 2000 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
    EXPECT_EQ(TimerSeam::delays.size(), 1u);
    // With no timer the end of the stream is completed at once instead.
    EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
    EXPECT_EQ(renderer.EndTimer(), 0u);
    Disconnect(renderer);
    EXPECT_EQ(sample.refs, 1);
}

// The end of the stream arriving while a sample waits is delivered after
// that sample is rendered: a sample held in pause, and one waiting for its
// time while running.
TEST_F(RendererTest, EndOfStreamWaitsForTheHeldSample)
{
    for (bool running : {false, true}) {
        std::vector<std::string> order;
        RecordingGraph events;
        // The graph and the renderer write to the same list, so the test sees whether the render
        // came before EC_COMPLETE.
        events.order = &order;
        BaseRenderer renderer;
        renderer.order = &order;
        renderer.AsFilter()->JoinFilterGraph(&events, L"renderer");
        renderer.Filter()->SetSyncSource(&clock);
        StrmMediaType type = TypeOf(MajorVideo, GUID_NULL);
        ASSERT_EQ(renderer.Pin()->ReceiveConnection(&upstream, &type), S_OK);
        clock.SetTime(0);
        // Earlier advises are forgotten, so WaitForAdvise sees this pass's advise and not the
        // previous one's.
        clock.ForgetAdvises();
        FakeSample sample(100 * MS, 110 * MS);
        EXPECT_EQ(running ? renderer.Filter()->Run(0) : renderer.Filter()->Pause(), running ? S_OK : S_FALSE);
        ReceiveThread receive(renderer.MemPin(), &sample);
        FILTER_STATE state;
        // Running: wait until the renderer asks the clock to advise; paused: wait until the sample
        // completes the pause.
        ASSERT_TRUE(running ? clock.WaitForAdvise() : renderer.Filter()->GetState(5000, &state) == S_OK);
        // Accepted while the sample waits, but EC_COMPLETE is held back.
        EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
        EXPECT_EQ(events.Count(EC_COMPLETE), 0);
        if (!running) {
            ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
        }
        // 110 ms is both past the sample's start and at its stop, so the sample renders and the
        // end completes with no timer.
        clock.SetTime(110 * MS);
        EXPECT_EQ(receive.Join(), S_OK);
        const std::vector<std::string> expected = {"render", "event " + std::to_string(EC_COMPLETE)};
        EXPECT_EQ(order, expected) << (running ? "running" : "paused");
        events.order = nullptr;
        Disconnect(renderer);
        EXPECT_EQ(sample.refs, 1);
    }
}

// A display change refuses samples (and repaints) until the next pause from
// stopped; a repaint is asked for once until a sample or state change.
TEST_F(RendererTest, DisplayChangeAndRepaintNotices)
{
    BaseRenderer renderer;
    // Without a connection there is nothing to change, so false.
    EXPECT_FALSE(renderer.ChangeDisplay()); // no connection
    Connect(renderer, false);
    // Asked twice with nothing in between, yet one EC_REPAINT is sent, naming the pin in its first
    // parameter.
    renderer.RequestRepaint();
    renderer.RequestRepaint();
    EXPECT_EQ(graph.Count(EC_REPAINT), 1);
    EXPECT_EQ(graph.Events().back().parameter1, reinterpret_cast<LONG_PTR>(renderer.Pin()));

    // EC_DISPLAY_CHANGED names the pin, and samples are refused from then on.
    EXPECT_TRUE(renderer.ChangeDisplay());
    EXPECT_EQ(graph.Count(EC_DISPLAY_CHANGED), 1);
    EXPECT_EQ(graph.Events().back().parameter1, reinterpret_cast<LONG_PTR>(renderer.Pin()));
    EXPECT_TRUE(renderer.IsRefusing());
    EXPECT_EQ(renderer.Filter()->Pause(), S_FALSE); // from stopped: accepted again
    EXPECT_FALSE(renderer.IsRefusing());

    RecordingGraph target;
    // The window value is only passed along and compared, never used as a window; both the given
    // sink and the graph get one EC_NOTIFY_WINDOW.
    renderer.NotifyWindow(static_cast<IMediaEventSink *>(&target), reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(target.Count(EC_NOTIFY_WINDOW), 1);
    EXPECT_EQ(graph.Count(EC_NOTIFY_WINDOW), 1);
    EXPECT_EQ(target.Events()[0].parameter1, 0x1234);
    Disconnect(renderer);
}

// The message-pumping wait answers which handle ended it, and a wait that
// pumped leaves one "AMUnblock" message for a posted message it passed.
TEST(StrmRendererWait, WaitPumpingMessagesAnswersTheHandleAndLeavesAnUnblockMessage)
{
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // first starts unsignalled and second signalled, so the second wait below is ended by the
    // extra handle.
    HANDLE second = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitPumpingMessages(first, 0, nullptr, 0, nullptr), static_cast<DWORD>(WAIT_TIMEOUT));
    // The extra handle is numbered after the first, so its signal answers WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitPumpingMessages(first, 1000, nullptr, 0, second), WAIT_OBJECT_0 + 1);
    SetEvent(first);
    EXPECT_EQ(WaitPumpingMessages(first, INFINITE, nullptr, 0, nullptr), WAIT_OBJECT_0);
    ResetEvent(first);

    MSG msg;
    // Peeking creates the thread's message queue, which PostThreadMessageW needs in order to
    // succeed.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    // A posted message does not end the wait; the wait still times out.
    EXPECT_EQ(WaitPumpingMessages(first, 30, nullptr, 0, nullptr), static_cast<DWORD>(WAIT_TIMEOUT));
    const UINT unblock = RegisterWindowMessageA("AMUnblock");
    int unblocks = 0;
    while (PeekMessageW(&msg, reinterpret_cast<HWND>(-1), unblock, unblock, PM_REMOVE)) unblocks++;
    EXPECT_EQ(unblocks, 1);
    // The WM_USER message is still queued, so the wait did not dispatch or remove it.
    EXPECT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), WM_USER, WM_USER, PM_REMOVE)); // still there
    CloseHandle(first);
    CloseHandle(second);
}

// ---------------------------------------------------------------------------
// Quality sink references

TEST_F(RendererTest, QualitySinkReferencesAreGivenBackWhenTheConnectionBreaks)
{
    CountingQuality sink;
    {
        VideoRenderer renderer;
        Connect(renderer, false);
        // SetSink takes one reference; setting the same sink again takes none.
        EXPECT_EQ(renderer.SetSink(&sink), S_OK);
        EXPECT_EQ(sink.refs, 2);
        EXPECT_EQ(renderer.SetSink(&sink), S_OK); // set twice, held once
        EXPECT_EQ(sink.refs, 2);
        // Disconnecting gives the sink's reference back and clears it.
        Disconnect(renderer);
        EXPECT_EQ(sink.refs, 1);
        EXPECT_EQ(renderer.QualitySink(), nullptr);
    }
    // The sink found upstream for the first Quality message is released the
    // same way.
    VideoRenderer renderer;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    FakeSample sample(0, 10 * MS);
    // The clock at 30 ms is past the sample's 0–10 ms, so the renderer sends a Quality message and
    // finds upstream's sink for it.
    clock.SetTime(30 * MS);
    EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    EXPECT_EQ(upstream.quality.received.size(), 1u);
    // The sink found upstream is held by the renderer until the disconnect.
    EXPECT_EQ(upstream.quality.refs, 2);
    Disconnect(renderer);
    EXPECT_EQ(upstream.quality.refs, 1);
    EXPECT_EQ(sample.refs, 1);
}

// ---------------------------------------------------------------------------
// Video renderer

TEST_F(RendererTest, JudgingAdvancesSamplesBy8ms)
{
    // The clock stands at 0: a sample judged early waits (S_FALSE), one
    // due now renders at once.
    struct Case {
        REFERENCE_TIME start, judged;
        HRESULT result;
    } cases[] = {{5 * MS, 5 * MS, S_FALSE}, {8 * MS, 0, S_OK}, {20 * MS, 12 * MS, S_FALSE}};
    for (const Case &c : cases) {
        VideoRenderer renderer;
        // A fresh renderer per case, so AdjustedStart reflects this sample alone.
        Connect(renderer, true);
        ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
        FakeSample sample(c.start, c.start + 40 * MS);
        REFERENCE_TIME start = 0, stop = 0;
        // A start of 20 ms is judged 12 ms, 8 ms earlier, and still waits; 8 ms becomes 0, due at
        // the clock's 0, so it renders now.
        EXPECT_EQ(renderer.GetRenderTimes(&sample, &start, &stop), c.result) << c.start;
        EXPECT_EQ(start, c.judged) << c.start;
        EXPECT_EQ(renderer.AdjustedStart(), c.judged) << c.start;
        Disconnect(renderer);
    }
}

// However late the samples, one frame a second is still drawn: late
// samples are dropped while rendering is the bottleneck, but not once the
// last frame drawn is more than a second old. One more than 0.9 s early
// waits for its time, moved earlier by at most one duration.
TEST_F(RendererTest, LateSamplesAreDroppedButNotForMoreThanASecond)
{
    constexpr REFERENCE_TIME FRAME = 40 * MS;
    VideoRenderer renderer;
    // Each render moves the fake timeGetTime by 30 ms, most of a 40 ms frame.
    renderer.renderMilliseconds = 30; // rendering costs most of a frame
    // Upstream offers no quality sink, so only the renderer's own dropping reacts to lateness.
    upstream.offerQuality = false;
    Connect(renderer, true);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    int dropped = -1;
    // The sample lives only for one receive, so its references are checked at once and the drop
    // count is read after each call.
    auto receiveAt = [&](REFERENCE_TIME now, REFERENCE_TIME start) {
        FakeSample sample(start, start + FRAME);
        clock.SetTime(now);
        EXPECT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
        EXPECT_EQ(sample.refs, 1);
        renderer.get_FramesDroppedInRenderer(&dropped);
    };
    // Each sample arrives with the clock at its own start, so none waits and none is dropped.
    for (int k = 0; k < 5; ++k) receiveAt(k * FRAME, k * FRAME); // on time
    EXPECT_EQ(renderer.RenderCount(), 5u);
    EXPECT_EQ(dropped, 0);
    // A precondition for the drops below: three average renders take longer than a 40 ms frame.
    ASSERT_GT(3 * renderer.AverageRenderTime(), FRAME);

    const REFERENCE_TIME lastDrawn = 4 * FRAME;
    // The sample starts at 200 ms with the clock at 500 ms, 300 ms late.
    receiveAt(500 * MS, 5 * FRAME); // 0.3 s late
    EXPECT_EQ(dropped, 1);
    receiveAt(500 * MS, 6 * FRAME); // the next is dropped too
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(renderer.RenderCount(), 5u);
    // The clock is one unit over a second past the last drawn start of 160 ms, so this late sample
    // is drawn.
    receiveAt(lastDrawn + 10000001, 7 * FRAME); // a second since the last frame: drawn
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(renderer.RenderCount(), 6u);

    const REFERENCE_TIME now = lastDrawn + 10000001;
    // 9100000 units are 910 ms, over 0.9 s early, and 80000 units add another 8 ms.
    FakeSample early(now + 9100000 + 80000, now + 9100000 + 80000 + FRAME);
    REFERENCE_TIME start = early.start, stop = early.stop;
    EXPECT_EQ(renderer.JudgeSampleTime(&early, &start, &stop), S_FALSE);
    EXPECT_LE(start, early.start - 80000);
    EXPECT_GE(start, early.start - 80000 - FRAME);
    Disconnect(renderer);
}

TEST_F(RendererTest, NotifySetsTheThrottle)
{
    struct Case {
        long proportion;
        int throttle;
    } cases[] = {{-1000000, 1998622}, {-167, 1998622}, {-1, 1998622}, {0, 1998622},     {500, 253028},
                 {999, 3516},         {1000, 0},       {1001, 0},     {2147483647, 0}};
    // One renderer across all cases: each Notify replaces the throttle set by the previous one.
    VideoRenderer renderer;
    for (const Case &c : cases) {
        Quality quality = {Famine, c.proportion, 0, 0};
        EXPECT_EQ(renderer.AsQualityControl()->Notify(renderer.AsFilter(), quality), S_OK);
        // Per the table, a proportion of 1000 or more gives 0, any at or below 0 gives the same
        // largest value, and values in between fall as the proportion rises.
        EXPECT_EQ(renderer.Throttle(), c.throttle) << c.proportion;
    }
    // The throttle lasts until the statistics are reset.
    Quality half = {Famine, 500, 0, 0};
    renderer.AsQualityControl()->Notify(renderer.AsFilter(), half);
    renderer.ResetQualityStatistics();
    EXPECT_EQ(renderer.Throttle(), 0);
}

TEST_F(RendererTest, QualPropReportsThePeriodThatRan)
{
    VideoRenderer renderer;
    IQualProp *properties = nullptr;
    ASSERT_EQ(renderer.AsFilter()->QueryInterface(StrmIidQualProp, reinterpret_cast<void **>(&properties)), S_OK);
    using Getter = HRESULT (STDMETHODCALLTYPE IQualProp::*)(int *);
    const Getter getters[] = {&IQualProp::get_FramesDroppedInRenderer, &IQualProp::get_FramesDrawn,
                              &IQualProp::get_AvgFrameRate,           &IQualProp::get_Jitter,
                              &IQualProp::get_AvgSyncOffset,          &IQualProp::get_DevSyncOffset};
    // Before streaming, each getter refuses a null pointer and answers 0.
    for (Getter getter : getters) {
        int value = -1;
        EXPECT_EQ((properties->*getter)(nullptr), E_POINTER);
        EXPECT_EQ((properties->*getter)(&value), S_OK);
        EXPECT_EQ(value, 0);
    }

    Connect(renderer, false);
    ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
    // An untimed sample with no clock renders at once, so it can be received 250 times in a row.
    FakeSample sample;
    for (int i = 0; i < 250; ++i) ASSERT_EQ(renderer.MemPin()->Receive(&sample), S_OK);
    // 10 s of fake time: 250 frames over 10 s give 25 frames a second, reported as 2500.
    TimerSeam::Advance(10000);
    int rate = 0, drawn = 0;
    EXPECT_EQ(properties->get_AvgFrameRate(&rate), S_OK);
    EXPECT_EQ(rate, 2500);
    ASSERT_EQ(renderer.Filter()->Stop(), S_OK);
    TimerSeam::Advance(5000); // stopped: the period that ran still answers
    EXPECT_EQ(properties->get_AvgFrameRate(&rate), S_OK);
    EXPECT_EQ(rate, 2500);
    EXPECT_EQ(properties->get_FramesDrawn(&drawn), S_OK);
    EXPECT_EQ(drawn, 250);
    // No clock: the timing values stay 0 whatever was drawn.
    for (Getter getter : {&IQualProp::get_Jitter, &IQualProp::get_AvgSyncOffset, &IQualProp::get_DevSyncOffset}) {
        int value = -1;
        EXPECT_EQ((properties->*getter)(&value), S_OK);
        EXPECT_EQ(value, 0);
    }
    properties->Release();
    Disconnect(renderer);
    EXPECT_EQ(sample.refs, 1);
}

// Statistics in milliseconds: lateness clamped at ±1 s, nothing from the
// first two frames (intervals: three), deviations through integer roots.
TEST_F(RendererTest, FrameStatisticsClampAndSkipTheFirstFrames)
{
    VideoRenderer renderer;
    // A clock is set for the statistics and cleared at the end, so TearDown's clock reference
    // check holds.
    renderer.AsFilter()->SetSyncSource(&clock);
    EXPECT_EQ(renderer.AccumulateFrameStatistics(30000000, 0), 1);
    EXPECT_EQ(renderer.AccumulateFrameStatistics(30000000, 0), 2);
    EXPECT_EQ(renderer.LatenessSum(), 0);
    // The third frame, 3 s late, is clamped to 1000 ms, giving a square of 1000000.
    EXPECT_EQ(renderer.AccumulateFrameStatistics(30000000, 100 * MS), 3); // 3 s late
    EXPECT_EQ(renderer.LatenessSum(), 1000);
    EXPECT_EQ(renderer.LatenessSquareSum(), 1000000);
    // 3 s early clamps to -1000 ms: the sum returns to 0 and the squares reach 2000000.
    EXPECT_EQ(renderer.AccumulateFrameStatistics(-30000000, 10 * MS), 4);
    EXPECT_EQ(renderer.LatenessSum(), 0);
    EXPECT_EQ(renderer.LatenessSquareSum(), 2000000);
    EXPECT_EQ(renderer.AccumulateFrameStatistics(-10 * MS, 30 * MS), 5);
    EXPECT_EQ(renderer.AccumulateFrameStatistics(10 * MS, 20 * MS), 6);
    int value = -1;
    // Intervals 10, 30, 20 ms over frames − 2 = 4: sqrt((1400 − 3600/4) / 3).
    EXPECT_EQ(renderer.get_Jitter(&value), S_OK);
    // 1400 − 900 leaves 500, divided by 3 gives 166, whose integer root is 12.
    EXPECT_EQ(value, 12);
    // Lateness recorded: 1000, -1000, -10, 10: average 0 over frames − 1 = 5.
    EXPECT_EQ(renderer.get_AvgSyncOffset(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(renderer.get_DevSyncOffset(&value), S_OK);
    EXPECT_EQ(value, 707); // sqrt(2,000,200 / 4)
    renderer.AsFilter()->SetSyncSource(nullptr);
}

TEST_F(RendererTest, RenderTimeAverageIgnoresOneSlowRender)
{
    VideoRenderer renderer;
    // The fake time moves only between Before and After, so each render measures exactly ms
    // milliseconds.
    auto renderTaking = [&](DWORD ms) {
        renderer.BeforeRenderSample(nullptr);
        TimerSeam::Advance(static_cast<LONG>(ms));
        renderer.AfterRenderSample(nullptr);
    };
    renderTaking(4);
    EXPECT_EQ(renderer.AverageRenderTime(), 0); // twice 0 is no bound
    // 4 ms is 40000 units; being more than twice both the average and the last (both 0), it is
    // left out of the average.
    EXPECT_EQ(renderer.LastRenderTime(), 40000);
    renderTaking(4);
    // Not more than twice the last, so it is mixed in a quarter: (3 × 0 + 40000) / 4 = 10000.
    EXPECT_EQ(renderer.AverageRenderTime(), 10000);
    renderTaking(100); // more than twice both: the last only
    EXPECT_EQ(renderer.AverageRenderTime(), 10000);
    EXPECT_EQ(renderer.LastRenderTime(), 1000000);
    renderTaking(100); // below twice the last
    // 1000000 is not above twice the last (2000000), so (3 × 10000 + 1000000) / 4.
    EXPECT_EQ(renderer.AverageRenderTime(), (1000000 + 30000) / 4);
}

TEST(StrmVideoMath, IntegerSquareRootAndMultiplyDivide)
{
    // Roots round down, 2^30 and 2^30 + 1 both give 32768, and a negative input gives 0.
    const std::pair<int, int> roots[] = {{0, 0},       {1, 1},         {2, 1},         {4, 2},
                                         {99, 9},      {100, 10},      {1000000, 1000}, {1 << 30, 32768},
                                         {(1 << 30) + 1, 32768}, {-5, 0}};
    for (const auto &[x, root] : roots) EXPECT_EQ(D_CBaseVideoRenderer::IntegerSquareRoot(x), root) << x;

    constexpr LONGLONG MAX = 0x7FFFFFFFFFFFFFFFLL;
    constexpr LONGLONG MIN = -MAX - 1;
    // Quotients truncate toward zero (−14 / 4 is −3, 15 / −2 is −7), results beyond 64 bits
    // saturate at MAX or MIN, and 2^62 × 4 / 8 comes out exact although the product exceeds 64
    // bits.
    struct Case {
        LONGLONG a, b, c, result;
    } cases[] = {{6, 7, 2, 21},
                 {-7, 2, 4, -3},
                 {3, 5, -2, -7},
                 {1LL << 62, 4, 8, 1LL << 61},
                 {-(1LL << 62), 4, 2, MIN},
                 {MAX, MAX, MAX, MAX},
                 {MAX, MAX, 1, MAX},
                 {MAX, -MAX, 1, MIN},
                 {3000000000LL, 3000000000LL, 3, 3000000000000000000LL},
                 {0, MAX, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(D_CBaseVideoRenderer::MultiplyDivide64(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;
    }
}

// Hostile sample times through the whole receive path, with the end of
// the stream waiting behind the sample: the renderer answers, gives every
// sample back and leaves no timer.
TEST_F(RendererTest, ExtremeSampleTimesAreHandled)
{
    // 2^62 pairs with 0 and with itself, including a stop before the start.
    constexpr LONGLONG BIG = 1LL << 62;
    const std::pair<LONGLONG, LONGLONG> times[] = {{-BIG, -BIG}, {-BIG, BIG}, {0, 0}, {BIG, BIG}, {BIG, 0}, {0, BIG}};
    // Generic, so the same sequence drives both renderer bases: pause with the sample held, end of
    // stream behind it, run, clock to 1 s, then a bounded stop.
    auto drive = [&](auto &renderer, LONGLONG start, LONGLONG stop) {
        Connect(renderer, true);
        clock.SetTime(0);
        EXPECT_EQ(renderer.Filter()->Pause(), S_FALSE);
        FakeSample sample(start, stop);
        ReceiveThread receive(renderer.MemPin(), &sample);
        FILTER_STATE state;
        EXPECT_EQ(renderer.Filter()->GetState(5000, &state), S_OK);
        EXPECT_EQ(renderer.Pin()->EndOfStream(), S_OK);
        ASSERT_EQ(renderer.Filter()->Run(0), S_OK);
        clock.SetTime(1000 * MS);
        ReturnsWithin10s("Stop", [&] { EXPECT_EQ(renderer.Filter()->Stop(), S_OK); });
        EXPECT_EQ(receive.Join(), S_OK);
        Disconnect(renderer);
        EXPECT_EQ(sample.refs, 1) << start << " " << stop;
    };
    for (const auto &[start, stop] : times) {
        BaseRenderer base;
        drive(base, start, stop);
        VideoRenderer video;
        drive(video, start, stop);
    }
}

// Seeded interleavings of the streaming thread's calls with the
// application's state changes: only the documented answers, no deadlock,
// every sample given back and no timer left. QUARN_LONG_FUZZ runs 1,000.
TEST_F(RendererTest, InterleavedStreamingAndStateChangesStaySound)
{
    // 1000 rounds when the variable is set, 100 otherwise.
    const int rounds = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 1000 : 100;
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 random(20261215);
    for (int round = 0; round < rounds; ++round) {
        VideoRenderer renderer;
        Connect(renderer, true);
        clock.SetTime(0);
        // Six operations per thread, each one of four kinds.
        std::vector<int> streamOps(6), appOps(6);
        for (int &op : streamOps) op = static_cast<int>(random() % 4);
        for (int &op : appOps) op = static_cast<int>(random() % 4);
        std::vector<LONGLONG> starts(6);
        // Starts fall between 0 and 399 ms in whole milliseconds.
        for (LONGLONG &start : starts) start = static_cast<LONGLONG>(random() % 400) * MS;
        FakeSample samples[6];
        for (int i = 0; i < 6; ++i) {
            samples[i].start = starts[i];
            samples[i].stop = starts[i] + 40 * MS;
            samples[i].timed = true;
        }
        std::vector<std::string> problems;
        std::mutex problemLock;
        // Unexpected answers from either thread are collected under a lock and reported after the
        // round.
        auto expectOneOf = [&](const char *what, HRESULT result, std::initializer_list<HRESULT> allowed) {
            for (HRESULT ok : allowed) {
                if (result == ok) return;
            }
            std::lock_guard<std::mutex> guard(problemLock);
            char text[96];
            wsprintfA(text, "%s answered 0x%08lX", what, static_cast<unsigned long>(result));
            problems.push_back(text);
        };
        // The whole round is bounded, so a deadlock between the threads ends the program.
        ReturnsWithin10s("an interleaving", [&] {
            std::thread streaming([&] {
                for (int i = 0; i < 6; ++i) {
                    switch (streamOps[i]) {
                    case 0:
                    case 1:
                        // Kinds 0 and 1 both receive, so a receive is twice as likely as each
                        // other kind.
                        expectOneOf("Receive", renderer.MemPin()->Receive(&samples[i]), {S_OK, E_FAIL, E_UNEXPECTED});
                        break;
                    case 2:
                        expectOneOf("EndOfStream", renderer.Pin()->EndOfStream(),
                                    {S_OK, S_FALSE, VFW_E_WRONG_STATE, VFW_E_RUNTIME_ERROR});
                        break;
                    default:
                        expectOneOf("BeginFlush", renderer.Pin()->BeginFlush(), {S_OK});
                        expectOneOf("EndFlush", renderer.Pin()->EndFlush(), {S_OK});
                        break;
                    }
                }
            });
            for (int i = 0; i < 6; ++i) {
                switch (appOps[i]) {
                case 0: expectOneOf("Pause", renderer.Filter()->Pause(), {S_OK, S_FALSE}); break;
                case 1: expectOneOf("Run", renderer.Filter()->Run(0), {S_OK}); break;
                case 2: expectOneOf("Stop", renderer.Filter()->Stop(), {S_OK}); break;
                // random is drawn only on this thread, so the streaming thread never disturbs the
                // seeded sequence.
                default: clock.SetTime(static_cast<LONGLONG>(random() % 400) * MS); break;
                }
            }
            // A receive still waiting is released by the last stop; any
            // receive after it is refused at once.
            expectOneOf("Stop", renderer.Filter()->Stop(), {S_OK});
            streaming.join();
        });
        for (const std::string &problem : problems) ADD_FAILURE() << "round " << round << ": " << problem;
        Disconnect(renderer);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(samples[i].refs, 1) << "round " << round << " sample " << i;
        // Stops at the first failing round, leaving one round's failures to read.
        if (HasFailure()) break;
    }
}

} // namespace
