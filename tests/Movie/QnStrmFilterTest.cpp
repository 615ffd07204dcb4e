// The filter and pin bases of the engine's DirectShow classes, driven through
// strmif.h between test filters: the connection protocol and which failure
// wins, the state machine over the pins, pin lookup and names, the input
// pin's reception checks, allocator negotiation, and the two enumerators.

#include "QnStrmTestFilters.h"

#include <evcode.h>

#include <string>

using namespace Quarn;
using QnTest::FakeGraph;
using QnTest::StrmTest;
using QnTest::TestFilter;
using QnTest::TestInputPin;
using QnTest::TestOutputPin;
using QnTest::TypeOf;
using namespace QnTest;

namespace {


// An upstream filter with one output pin and a downstream one with one
// input pin, under COM (the system allocator is a COM object).
class PinPairTest : public StrmTest {
protected:
    // Brings up the base test first and stops every test in the fixture if COM did not start. Each
    // pin is attached to the filter passed to its constructor, so `out` and `in` start unconnected
    // on two separate filters.
    void SetUp() override
    {
        StrmTest::SetUp();
        ASSERT_TRUE(com.ok());
        upstream = new TestFilter;
        downstream = new TestFilter;
        out = new TestOutputPin(upstream, L"Out");
        in = new TestInputPin(downstream, L"In");
    }
    // Stops both filters before disconnecting, because a pin of a paused filter refuses Disconnect
    // (the first test shows this). Both ends are disconnected, since disconnecting one side leaves
    // the other still connected. After that, only the filters are deleted.
    void TearDown() override
    {
        upstream->Stop();
        downstream->Stop();
        out->Disconnect();
        in->Disconnect();
        delete upstream;
        delete downstream;
        StrmTest::TearDown();
    }
    // Constructed with the fixture, so COM is already open by the time SetUp checks it.
    QnTest::ComScope com;
    TestFilter *upstream = nullptr;
    TestFilter *downstream = nullptr;
    TestOutputPin *out = nullptr;
    TestInputPin *in = nullptr;
};

// Connect rejects a null peer first and a pin of the same direction next, even when the type is
// complete. Only after those checks does it negotiate a type and an allocator.
TEST_F(PinPairTest, ConnectChecksInOrderAndNegotiatesTheAllocator)
{
    IPin *output = out->AsPin();
    IPin *input = in->AsPin();
    EXPECT_EQ(output->Connect(nullptr, nullptr), E_POINTER);
    TestFilter other;
    TestOutputPin *sameDirection = new TestOutputPin(&other, L"Other");
    StrmMediaType complete = TypeOf(MajorAudio, SubPcm, FormatWave);
    EXPECT_EQ(output->Connect(sameDirection->AsPin(), &complete), static_cast<HRESULT>(0x80040208));

    // The input pin offers one complete type, so a Connect without a type has exactly one
    // candidate to try.
    in->proposed.push_back(TypeOf(MajorAudio, SubPcm, FormatWave));
    ASSERT_EQ(output->Connect(input, nullptr), S_OK);
    // Connecting a pin that is already connected fails with a code of its own, different from the
    // code for a same-direction peer.
    EXPECT_EQ(output->Connect(input, nullptr), static_cast<HRESULT>(0x80040204));
    IPin *peer = nullptr;
    ASSERT_EQ(input->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, output);
    peer->Release();
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(output->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type.subtype, SubPcm));
    MediaTypeClear(&type);
    // The output pin took the input pin's allocator. No default allocator was made, and the input
    // pin ends up holding that same allocator.
    ASSERT_NE(out->Allocator(), nullptr);
    EXPECT_EQ(out->Allocator(), in->Allocator()); // the peer's allocator, notified back
    EXPECT_EQ(out->defaultAllocators, 0);
    EXPECT_EQ(out->requested.cbAlign, 1); // the input pin has no requirements: 0 becomes 1

    // Disconnect is refused while the owning filter is paused. After Stop, each end disconnects
    // once with S_OK, and a second Disconnect on an unconnected pin gives S_FALSE.
    ASSERT_EQ(upstream->AsMediaFilter()->Pause(), S_OK);
    EXPECT_EQ(output->Disconnect(), static_cast<HRESULT>(0x80040224));
    ASSERT_EQ(upstream->AsMediaFilter()->Stop(), S_OK);
    EXPECT_EQ(output->Disconnect(), S_OK);
    EXPECT_EQ(input->Disconnect(), S_OK);
    EXPECT_EQ(output->Disconnect(), S_FALSE);

    // A pin of a paused filter does not connect.
    ASSERT_EQ(upstream->AsMediaFilter()->Pause(), S_OK);
    // Connect refused while paused gives the same code as Disconnect refused while paused.
    EXPECT_EQ(output->Connect(input, nullptr), static_cast<HRESULT>(0x80040224));
    upstream->AsMediaFilter()->Stop();
}

TEST_F(PinPairTest, UnconnectedPinsAnswerAsUnconnected)
{
    AM_MEDIA_TYPE type = {};
    // Set to 99 to show that ConnectionMediaType overwrites the caller's struct even when it
    // fails: the sample size becomes 1 and samples are marked fixed-size.
    type.lSampleSize = 99;
    EXPECT_EQ(in->AsPin()->ConnectionMediaType(&type), static_cast<HRESULT>(0x80040209));
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(in->AsPin()->ConnectionMediaType(nullptr), E_POINTER);
    // Set to a non-null value so the test sees that ConnectedTo clears the out-pointer when it
    // fails.
    IPin *peer = reinterpret_cast<IPin *>(1);
    EXPECT_EQ(in->AsPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(in->AsPin()->Disconnect(), S_FALSE);
    // Each query method checks its out-pointer before anything else.
    EXPECT_EQ(in->AsPin()->QueryDirection(nullptr), E_POINTER);
    EXPECT_EQ(in->AsPin()->QueryPinInfo(nullptr), E_POINTER);
    EXPECT_EQ(in->AsPin()->QueryId(nullptr), E_POINTER);
    EXPECT_EQ(in->AsPin()->EnumMediaTypes(nullptr), E_POINTER);
    EXPECT_EQ(in->AsPin()->QueryAccept(nullptr), E_POINTER);
    wchar_t *id = nullptr;
    ASSERT_EQ(in->AsPin()->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"In");
    // The id comes back in task memory, which the caller frees through the late-bound table.
    LateBoundApi.CoTaskMemFree(id);
    // QueryAccept: a failure becomes S_FALSE, a success code passes.
    StrmMediaType any = TypeOf(MajorAudio, SubPcm);
    in->accept = [](const AM_MEDIA_TYPE *) { return E_OUTOFMEMORY; };
    EXPECT_EQ(in->AsPin()->QueryAccept(&any), S_FALSE);
    // 2 is a success code other than S_OK.
    in->accept = [](const AM_MEDIA_TYPE *) { return static_cast<HRESULT>(2); };
    EXPECT_EQ(in->AsPin()->QueryAccept(&any), 2);
}

TEST_F(PinPairTest, NegotiationReportsTheFailureThatMatters)
{
    IPin *output = out->AsPin();
    IPin *input = in->AsPin();
    // A complete type refused with S_FALSE by the receiving pin.
    StrmMediaType complete = TypeOf(MajorAudio, SubPcm, FormatWave);
    // With a complete type, only that type is offered, so an S_FALSE refusal ends the negotiation
    // at once with its own code.
    in->accept = [](const AM_MEDIA_TYPE *) { return S_FALSE; };
    EXPECT_EQ(output->Connect(input, &complete), static_cast<HRESULT>(0x8004022A));
    EXPECT_EQ(in->seen.size(), 1u); // nothing else was tried
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());

    // Every attempt refused with E_FAIL.
    in->seen.clear();
    // Two types from the receiving pin and one of this pin's own, so three attempts in all, every
    // one refused.
    in->proposed = {TypeOf(MajorAudio, SubPcm, FormatWave), TypeOf(MajorAudio, SubMp3, FormatWave)};
    out->proposed = {TypeOf(MajorAudio, SubFloat, FormatWave)};
    in->accept = [](const AM_MEDIA_TYPE *) { return E_FAIL; };
    EXPECT_EQ(output->Connect(input, nullptr), static_cast<HRESULT>(0x80040207));
    // The receiving pin's types first, then this pin's own.
    ASSERT_EQ(in->seen.size(), 3u);
    EXPECT_TRUE(IsEqualGUID(in->seen[0], SubPcm));
    EXPECT_TRUE(IsEqualGUID(in->seen[1], SubMp3));
    EXPECT_TRUE(IsEqualGUID(in->seen[2], SubFloat));

    // A specific failure wins over plain refusals; the last pass's answer is
    // the one reported.
    in->accept = [](const AM_MEDIA_TYPE *type) {
        return IsEqualGUID(type->subtype, SubFloat) ? E_OUTOFMEMORY : E_FAIL;
    };
    EXPECT_EQ(output->Connect(input, nullptr), E_OUTOFMEMORY);
    // Here the specific failure comes on SubMp3 in the first pass. The second pass sees only
    // E_FAIL on SubFloat, so the plain no-acceptable-types code replaces it.
    in->accept = [](const AM_MEDIA_TYPE *type) {
        return IsEqualGUID(type->subtype, SubMp3) ? E_OUTOFMEMORY : E_FAIL;
    };
    EXPECT_EQ(output->Connect(input, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);

    // A partial type tries only the enumerated types that match it.
    in->seen.clear();
    // Only SubFloat is accepted. The partial type has no format, so the enumerated types are
    // filtered by major type and subtype. SubPcm and SubMp3 are never offered.
    in->accept = [](const AM_MEDIA_TYPE *type) { return IsEqualGUID(type->subtype, SubFloat) ? S_OK : S_FALSE; };
    StrmMediaType partial = TypeOf(MajorAudio, SubFloat);
    ASSERT_EQ(output->Connect(input, &partial), S_OK);
    ASSERT_EQ(in->seen.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(in->seen[0], SubFloat));
    EXPECT_TRUE(IsEqualGUID(in->ConnectionType().subtype, SubFloat));
}

// The input pin supplies no allocator, so the output pin makes the system one, which the counter
// records. It then hands that allocator to the input pin, and the cbAlign request is still raised
// to 1.
TEST_F(PinPairTest, APeerWithoutAnAllocatorGetsTheSystemOne)
{
    in->refuseAllocator = true;
    in->proposed.push_back(TypeOf(MajorAudio, SubPcm, FormatWave));
    ASSERT_EQ(out->AsPin()->Connect(in->AsPin(), nullptr), S_OK);
    EXPECT_EQ(out->defaultAllocators, 1);
    ASSERT_NE(out->Allocator(), nullptr);
    EXPECT_EQ(out->Allocator(), in->Allocator());
    EXPECT_EQ(out->requested.cbAlign, 1);
}

TEST_F(PinPairTest, ReceiveChecksStateFlushingAndTypeChanges)
{
    // The graph is joined so that errors the input pin raises are recorded in graph.events.
    FakeGraph graph;
    downstream->AsFilter()->JoinFilterGraph(&graph, L"downstream");
    in->proposed.push_back(TypeOf(MajorAudio, SubPcm, FormatWave));
    ASSERT_EQ(out->AsPin()->Connect(in->AsPin(), nullptr), S_OK);
    IMemInputPin *input = in->AsMemInputPin();
    IMemAllocator *allocator = out->Allocator();
    // The allocator must be committed before GetBuffer can hand out a sample.
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    EXPECT_EQ(input->Receive(nullptr), E_POINTER);
    EXPECT_EQ(input->Receive(sample), static_cast<HRESULT>(0x80040227)); // stopped
    // Flushing is started on the input pin alone, with the filter still stopped.
    in->AsPin()->BeginFlush();
    EXPECT_EQ(input->Receive(sample), VFW_E_WRONG_STATE); // stopped wins over flushing
    ASSERT_EQ(downstream->AsMediaFilter()->Pause(), S_OK);
    // Paused but flushing: the sample is dropped with S_FALSE rather than an error.
    EXPECT_EQ(input->Receive(sample), S_FALSE);
    in->AsPin()->EndFlush();
    EXPECT_EQ(input->Receive(sample), S_OK);
    EXPECT_EQ(in->SampleProperties().pbBuffer != nullptr, true);

    // A type change the pin refuses.
    in->accept = [](const AM_MEDIA_TYPE *type) { return IsEqualGUID(type->subtype, SubPcm) ? S_OK : S_FALSE; };
    // A sample carrying a new type is run through the accept callback, which refuses SubMp3.
    StrmMediaType changed = TypeOf(MajorAudio, SubMp3, FormatWave);
    sample->SetMediaType(&changed);
    // The refused type makes Receive fail. The pin also delivers end of stream and sends the graph
    // one event whose first parameter is the refusal code.
    EXPECT_EQ(input->Receive(sample), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(in->endOfStreams, 1);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].code, 3);
    EXPECT_EQ(graph.events[0].parameter1, static_cast<LONG_PTR>(static_cast<HRESULT>(0x8004022A)));
    // Clearing the type does not help: the pin keeps refusing with a runtime error until a flush.
    sample->SetMediaType(nullptr);
    EXPECT_EQ(input->Receive(sample), VFW_E_RUNTIME_ERROR);
    // A BeginFlush and EndFlush pair clears the error, and Receive succeeds again.
    in->AsPin()->BeginFlush();
    in->AsPin()->EndFlush();
    EXPECT_EQ(input->Receive(sample), S_OK);
    // ReceiveMultiple stops at the first answer that is not S_OK.
    IMediaSample *two[2] = {sample, sample};
    // Preset to -1 so the test sees ReceiveMultiple write the count.
    LONG processed = -1;
    EXPECT_EQ(input->ReceiveMultiple(two, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(input->ReceiveMultiple(nullptr, 2, &processed), E_POINTER);
    in->AsPin()->BeginFlush();
    // While flushing, the first sample already answers S_FALSE, so the call stops there and
    // reports 0 processed.
    EXPECT_EQ(input->ReceiveMultiple(two, 2, &processed), S_FALSE);
    EXPECT_EQ(processed, 0);
    in->AsPin()->EndFlush();

    sample->Release();
    downstream->AsMediaFilter()->Stop();
    downstream->AsFilter()->JoinFilterGraph(nullptr, nullptr);
}

// Three connected input pins on one filter: a failure in the middle of Stop.
TEST_F(StrmTest, StopDeactivatesEveryPinAndReportsTheFirstFailure)
{
    // The StrmTest fixture opens no COM scope of its own, and connecting needs one for the
    // allocators.
    QnTest::ComScope com;
    TestFilter sources;
    TestFilter sink;
    TestInputPin *inputs[3];
    for (int i = 0; i < 3; ++i) {
        // Each input gets its own output pin on `sources`. Only the first input is named "In".
        TestOutputPin *source = new TestOutputPin(&sources, L"Out");
        inputs[i] = new TestInputPin(&sink, i == 0 ? L"In" : L"Other");
        inputs[i]->proposed.push_back(TypeOf(MajorAudio, SubPcm, FormatWave));
        ASSERT_EQ(source->AsPin()->Connect(inputs[i]->AsPin(), nullptr), S_OK);
    }
    IMediaFilter *filter = sink.AsMediaFilter();
    ASSERT_EQ(filter->Run(0), S_OK); // from Stopped: paused on the way
    FILTER_STATE state;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
    // The middle pin fails to deactivate. Stop still deactivates the third pin and leaves the
    // filter Stopped, and returns the first failure.
    inputs[1]->deactivateResult = E_UNEXPECTED;
    EXPECT_EQ(filter->Stop(), E_UNEXPECTED);
    EXPECT_EQ(sink.State(), State_Stopped);
    EXPECT_EQ(inputs[2]->deactivations, 1);
    // Reset so that later state changes see no failure from this pin.
    inputs[1]->deactivateResult = S_OK;

    // A pin that fails to activate leaves the filter Stopped.
    inputs[2]->activateResult = E_OUTOFMEMORY;
    // Run from Stopped activates the pins. The third pin fails, so the call returns that failure
    // and the state stays Stopped.
    EXPECT_EQ(filter->Run(0), E_OUTOFMEMORY);
    EXPECT_EQ(sink.State(), State_Stopped);
    inputs[2]->activateResult = S_OK;

    // Both ends of each pair are disconnected before the filters go out of scope.
    for (D_CBasePin *pin : sources.pins) pin->AsPin()->Disconnect();
    for (D_CBasePin *pin : sink.pins) pin->AsPin()->Disconnect();
}

TEST_F(StrmTest, FindPinAndFilterInfo)
{
    TestFilter filter;
    // Pins enter `filter.pins` in the order they are made, so pins[0] is "In".
    new TestInputPin(&filter, L"In");
    new TestOutputPin(&filter, L"Out");
    IBaseFilter *base = filter.AsFilter();
    IPin *pin = nullptr;
    ASSERT_EQ(base->FindPin(L"In", &pin), S_OK);
    EXPECT_EQ(pin, filter.pins[0]->AsPin());
    pin->Release();
    pin = reinterpret_cast<IPin *>(1);
    // The lookup is case-sensitive: "in" finds nothing, and the out-pointer is cleared.
    EXPECT_EQ(base->FindPin(L"in", &pin), static_cast<HRESULT>(0x80040216));
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(base->FindPin(L"In", nullptr), E_POINTER);

    FakeGraph graph;
    const std::wstring longName(200, L'n');
    // A 200-character name with "xyz" at positions 127 to 129 (127 + 3 + 70 = 200). The stored
    // name is cut to 127 characters, so "xyz" is dropped along with everything after it.
    ASSERT_EQ(base->JoinFilterGraph(&graph, (longName.substr(0, 127) + L"xyz" + longName.substr(130)).c_str()), S_OK);
    FILTER_INFO info;
    ASSERT_EQ(base->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.pGraph, &graph);
    EXPECT_EQ(base->QueryFilterInfo(nullptr), E_POINTER);
    // Leaving the graph empties both the stored name and the graph pointer.
    ASSERT_EQ(base->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(base->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"");
    EXPECT_EQ(info.pGraph, nullptr);
    CLSID id;
    EXPECT_EQ(base->GetClassID(&id), S_OK);
    EXPECT_EQ(base->GetClassID(nullptr), E_POINTER);
    // With no sync source set, GetSyncSource succeeds and clears the pointer, and elapsed stream
    // time fails for lack of a clock.
    IReferenceClock *clock = reinterpret_cast<IReferenceClock *>(1);
    EXPECT_EQ(base->GetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock, nullptr);
    REFERENCE_TIME elapsed;
    EXPECT_EQ(filter.ElapsedStreamTime(&elapsed), VFW_E_NO_CLOCK);
    IAMovieSetup *setup = nullptr;
    ASSERT_EQ(filter.NonDelegatingQueryInterface(__uuidof(IAMovieSetup), reinterpret_cast<void **>(&setup)), S_OK);
    EXPECT_EQ(setup->Register(), S_FALSE); // no registration data
}

// ---------------------------------------------------------------------------
// Enumerators

TEST_F(StrmTest, PinEnumeratorNeverRepeatsAPin)
{
    TestFilter filter;
    new TestInputPin(&filter, L"In");
    new TestOutputPin(&filter, L"Out");
    IEnumPins *pins = nullptr;
    ASSERT_EQ(filter.AsFilter()->EnumPins(&pins), S_OK);
    // Two rounds check that Reset brings the enumerator back to the first pin.
    for (int round = 0; round < 2; ++round) {
        IPin *got[5] = {};
        ULONG fetched = 0;
        // Asking for 5 pins with only 2 present gives S_FALSE and a fetched count of 2.
        EXPECT_EQ(pins->Next(5, got, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 2u);
        EXPECT_EQ(got[0], filter.pins[0]->AsPin());
        EXPECT_EQ(got[1], filter.pins[1]->AsPin());
        got[0]->Release();
        got[1]->Release();
        EXPECT_EQ(pins->Reset(), S_OK);
    }
    IPin *one = nullptr;
    // Asking for more than one item without a fetched pointer is rejected.
    EXPECT_EQ(pins->Next(2, &one, nullptr), E_INVALIDARG);
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);
    // Takes "In", leaving the enumerator at position 1.
    ASSERT_EQ(pins->Next(1, &one, nullptr), S_OK);
    one->Release();
    // A changed pin set: Next resynchronises silently and skips what it gave.
    new TestInputPin(&filter, L"Third");
    // Marks the pin set as changed. Skip and Clone report out of sync, and Clone clears its
    // out-pointer.
    filter.BumpPinVersion();
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    IEnumPins *clone = reinterpret_cast<IEnumPins *>(1);
    EXPECT_EQ(pins->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(clone, nullptr);
    IPin *rest[3] = {};
    ULONG fetched = 0;
    // Next resynchronises to three pins and continues from position 1, giving pins[1] and pins[2],
    // with fetched 2 and S_FALSE.
    EXPECT_EQ(pins->Next(3, rest, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(rest[0], filter.pins[1]->AsPin());
    EXPECT_EQ(rest[1], filter.pins[2]->AsPin());
    rest[0]->Release();
    rest[1]->Release();
    // The test held the only reference, so the enumerator goes away here.
    EXPECT_EQ(pins->Release(), 0u);
}

TEST_F(StrmTest, MediaTypeEnumeratorWalksTheProposedTypes)
{
    TestFilter filter;
    TestInputPin *pin = new TestInputPin(&filter, L"In");
    pin->proposed = {TypeOf(MajorAudio, SubPcm, FormatWave), TypeOf(MajorAudio, SubMp3), TypeOf(MajorVideo, SubFloat)};
    IEnumMediaTypes *types = nullptr;
    ASSERT_EQ(pin->AsPin()->EnumMediaTypes(&types), S_OK);
    // Three types are fetched one at a time, then the fourth call finds none.
    const HRESULT expected[4] = {S_OK, S_OK, S_OK, S_FALSE};
    for (int i = 0; i < 4; ++i) {
        AM_MEDIA_TYPE *type = nullptr;
        // Preset to 9 so that a fetched count of 0 is seen being written.
        ULONG fetched = 9;
        EXPECT_EQ(types->Next(1, &type, &fetched), expected[i]);
        EXPECT_EQ(fetched, i < 3 ? 1u : 0u);
        if (type != nullptr) {
            // Each fetched copy equals the proposed type at the same index.
            EXPECT_TRUE(pin->proposed[i] == *type);
            MediaTypeDelete(type);
        }
    }
    EXPECT_EQ(static_cast<D_CEnumMediaTypes *>(types)->Position(), 4);
    AM_MEDIA_TYPE *two[2] = {};
    EXPECT_EQ(types->Next(2, two, nullptr), E_INVALIDARG);

    IEnumMediaTypes *fresh = nullptr;
    ASSERT_EQ(pin->AsPin()->EnumMediaTypes(&fresh), S_OK);
    // Skipping 2 of 3 succeeds, and a clone starts at the same position, 2.
    EXPECT_EQ(fresh->Skip(2), S_OK);
    IEnumMediaTypes *copy = nullptr;
    ASSERT_EQ(fresh->Clone(&copy), S_OK);
    EXPECT_EQ(static_cast<D_CEnumMediaTypes *>(copy)->Position(), 2);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(fresh->Reset(), S_OK);
    // Skipping 4 over three types gives S_FALSE and leaves Position at 4.
    EXPECT_EQ(fresh->Skip(4), S_FALSE);
    EXPECT_EQ(static_cast<D_CEnumMediaTypes *>(fresh)->Position(), 4);

    // Marks the types as changed for every enumerator made earlier. Next fails, Skip(1) reports
    // out of sync, Skip(0) still succeeds, and Reset resynchronises.
    pin->BumpTypeVersion();
    AM_MEDIA_TYPE *type = nullptr;
    EXPECT_EQ(types->Next(1, &type, nullptr), static_cast<HRESULT>(0x80040203));
    EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Skip(0), S_OK);
    EXPECT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    MediaTypeDelete(type);
    void *unknown = nullptr;
    // The type enumerator answers only its own interfaces and rejects a null out-pointer.
    EXPECT_EQ(types->QueryInterface(__uuidof(IEnumPins), &unknown), E_NOINTERFACE);
    EXPECT_EQ(types->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(types->Release(), 0u);
    EXPECT_EQ(fresh->Release(), 0u);
}

} // namespace
