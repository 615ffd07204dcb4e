// The transform-filter base and the WAV writer between test pins: pins made
// on request and found by identifier, the end of stream sent when there is
// no input, one quality event per run for samples that produce nothing,
// samples of other streams passed untouched, the seeking pass-through made
// once; then the WAV writer's stamps, header, refusals and 4-GiB limit.

#include "QnStrmChain.h"

#include <evcode.h>

#include <string>

using namespace Quarn;
using namespace QnTest;

namespace {

// A transform that copies each sample, or answers what the test says.
class CopyTransform : public D_CTransformFilter {
public:
    // The null GUID is passed as the class identifier because the tests only build this filter
    // directly and never look it up by class.
    CopyTransform() : D_CTransformFilter("copy transform", nullptr, GUID_NULL) {}
    // This counts every call, including those that fail. A test sets answer to anything but S_OK
    // to make the call return that code without copying, which drives the drop and failure paths.
    HRESULT TransformInto(IMediaSample *input, IMediaSample *output) override
    {
        transforms++;
        if (answer != S_OK) return answer;
        return CopySample(input, output);
    }
    HRESULT AcceptInputType(const AM_MEDIA_TYPE *) override { return S_OK; }
    HRESULT AcceptTypePair(const AM_MEDIA_TYPE *, const AM_MEDIA_TYPE *) override { return S_OK; }
    // This asks the downstream allocator for two 4096-byte buffers and ignores what is granted, so
    // only a SetProperties failure stops the output from connecting.
    HRESULT ChooseOutputBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *) override
    {
        ALLOCATOR_PROPERTIES wanted = {2, 4096, 1, 0};
        ALLOCATOR_PROPERTIES granted;
        return allocator->SetProperties(&wanted, &granted);
    }
    // Only position 0 yields a type (PCM audio in wave format). Every later position returns
    // VFW_S_NO_MORE_ITEMS, so enumeration stops after one entry.
    HRESULT ProposeOutputType(int position, StrmMediaType *type) override
    {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        return type->Assign(TypeOf(MajorAudio, SubPcm, FormatWave));
    }
    // These are read and written directly by the tests. The transforms count shows whether a
    // sample went through TransformInto or bypassed it.
    int transforms = 0;
    HRESULT answer = S_OK;
};

class TransformTest : public StrmComTest {
protected:
    void SetUp() override
    {
        StrmComTest::SetUp();
        filter = new CopyTransform;
        // The chain takes the filter. TearDown deletes only the chain, so the chain is left to
        // free the filter.
        chain = new FilterChain(filter);
    }
    void TearDown() override
    {
        delete chain;
        StrmComTest::TearDown();
    }
    CopyTransform *filter = nullptr;
    FilterChain *chain = nullptr;
};

// This returns the pin's identifier text, or "?" if QueryId fails. The string QueryId hands back
// is task memory, so it is copied into a std::wstring and freed before returning.
std::wstring IdOf(IPin *pin)
{
    wchar_t *id = nullptr;
    if (pin->QueryId(&id) != S_OK) return L"?";
    std::wstring text(id);
    LateBoundApi.CoTaskMemFree(id);
    return text;
}

TEST_F(TransformTest, PinsAreMadeOnRequestAndFoundByIdentifier)
{
    IBaseFilter *base = filter->AsFilter();
    // The pointer is preset to a non-null value so the next check proves that a failed FindPin
    // clears the out pointer.
    IPin *pin = reinterpret_cast<IPin *>(1);
    // "XForm In" is the pin's display name, not its identifier, so looking it up by that name
    // fails with this code.
    EXPECT_EQ(base->FindPin(L"XForm In", &pin), static_cast<HRESULT>(0x80040216));
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(base->FindPin(L"In", nullptr), E_POINTER);
    ASSERT_EQ(base->FindPin(L"In", &pin), S_OK);
    EXPECT_EQ(pin, filter->PinAt(0)->AsPin());
    pin->Release();
    ASSERT_EQ(base->FindPin(L"Out", &pin), S_OK);
    EXPECT_EQ(pin, filter->PinAt(1)->AsPin());
    pin->Release();
    // The transform has exactly two pins: index 0 is the input and index 1 the output, and
    // anything past them is null.
    EXPECT_EQ(filter->PinAt(2), nullptr);
    EXPECT_EQ(IdOf(filter->PinAt(0)->AsPin()), L"In");
    EXPECT_EQ(IdOf(filter->PinAt(1)->AsPin()), L"Out");
    PIN_INFO info = {};
    ASSERT_EQ(filter->PinAt(0)->AsPin()->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"XForm In");
    // QueryPinInfo adds a reference to the owning filter, which must be released here.
    info.pFilter->Release();

    // Before the input is connected the output takes and offers nothing.
    D_CBasePin *output = filter->PinAt(1);
    StrmMediaType pcm = TypeOf(MajorAudio, SubPcm, FormatWave);
    // Until the input has a media type, the output has nothing to derive a type from. It refuses
    // every type, proposes none, and a direct Connect fails without touching the sink.
    EXPECT_EQ(output->AcceptMediaType(&pcm), E_INVALIDARG);
    StrmMediaType proposed;
    EXPECT_EQ(output->ProposedMediaType(0, &proposed), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(output->AsPin()->Connect(chain->sink->AsPin(), &pcm), E_UNEXPECTED);
    EXPECT_FALSE(chain->sink->IsConnected());

    // Once both sides connect, ProposeOutputType's single PCM entry becomes visible through the
    // pin.
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    EXPECT_EQ(output->ProposedMediaType(0, &proposed), S_OK);
    EXPECT_TRUE(IsEqualGUID(proposed.subtype, SubPcm));
}

TEST_F(TransformTest, PausingWithoutInputEndsTheStreamOncePerStop)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    // The pins stay linked downstream, but with no input the filter has nothing to wait for. Its
    // first Pause must therefore deliver end of stream by itself.
    chain->DisconnectInput();
    IMediaFilter *middle = chain->Middle();
    ASSERT_EQ(middle->Pause(), S_OK);
    ASSERT_EQ(middle->Pause(), S_OK);
    ASSERT_EQ(middle->Run(0), S_OK);
    ASSERT_EQ(middle->Pause(), S_OK);
    ASSERT_EQ(middle->Run(0), S_OK);
    // Repeated Pause and Run calls in the same stop-to-stop cycle send it only once: two Pauses
    // and two Runs gave a count of 1.
    EXPECT_EQ(chain->sink->endOfStreams, 1);
    ASSERT_EQ(middle->Stop(), S_OK);
    ASSERT_EQ(middle->Pause(), S_OK);
    // Stop re-arms the one-shot, so the next Pause sends a second end of stream.
    EXPECT_EQ(chain->sink->endOfStreams, 2);
}

TEST_F(TransformTest, SkippedSamplesRaiseOneQualityEventPerRun)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    ASSERT_EQ(chain->Middle()->Run(0), S_OK);
    // S_FALSE from TransformInto means the sample yields no output. The filter drops it but still
    // reports success upstream so the source keeps streaming.
    filter->answer = S_FALSE;
    EXPECT_EQ(chain->Send(Pattern(100, 1)), S_OK); // upstream keeps sending
    EXPECT_EQ(chain->Send(Pattern(100, 2)), S_OK);
    // Two dropped samples in one run raise a single quality-change event, with both parameters
    // zero, and nothing reaches the sink.
    EXPECT_EQ(CountEvents(chain->graph, EC_QUALITY_CHANGE), 1);
    ASSERT_EQ(chain->graph.events.size(), 1u);
    EXPECT_EQ(chain->graph.events[0].code, 0x0B);
    EXPECT_EQ(chain->graph.events[0].parameter1, 0);
    EXPECT_EQ(chain->graph.events[0].parameter2, 0);
    EXPECT_TRUE(chain->sink->received.empty());

    // Pausing ends the run, so the next dropped sample raises a second event: the limit is one per
    // run, not one per filter lifetime.
    ASSERT_EQ(chain->Middle()->Pause(), S_OK);
    EXPECT_EQ(chain->Send(Pattern(100, 3)), S_OK);
    EXPECT_EQ(CountEvents(chain->graph, EC_QUALITY_CHANGE), 2);

    // Any other failure goes back upstream as it is.
    filter->answer = E_OUTOFMEMORY;
    EXPECT_EQ(chain->Send(Pattern(100, 4)), E_OUTOFMEMORY);
    filter->answer = S_OK;
    EXPECT_EQ(chain->Send(Pattern(100, 5)), S_OK);
    // Only the fifth sample produced output. The fourth's failure was passed upstream and nothing
    // was delivered for it.
    EXPECT_EQ(chain->sink->received.size(), 1u);
}

TEST_F(TransformTest, MediaSamplesAreTransformedAndOtherStreamsPassUntouched)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    const std::vector<BYTE> bytes = Pattern(300, 9);
    // The trailing argument marks this sample as not being ordinary media. The very same sample
    // object reaches the sink and TransformInto is never called.
    ASSERT_EQ(chain->Send(bytes, 1000, 2000, 1), S_OK);
    ASSERT_EQ(chain->sink->received.size(), 1u);
    EXPECT_EQ(chain->sink->received[0].sample, chain->sent);
    EXPECT_EQ(filter->transforms, 0);

    // Without that marker the filter takes a fresh output buffer (a different object), copies
    // through TransformInto, and keeps both the bytes and the 3000–4000 stamps.
    ASSERT_EQ(chain->Send(bytes, 3000, 4000), S_OK);
    ASSERT_EQ(chain->sink->received.size(), 2u);
    const ReceivedSample &made = chain->sink->received[1];
    EXPECT_NE(made.sample, chain->sent);
    EXPECT_EQ(filter->transforms, 1);
    EXPECT_EQ(made.bytes, bytes);
    EXPECT_EQ(made.timeResult, S_OK);
    EXPECT_EQ(made.start, 3000);
    EXPECT_EQ(made.stop, 4000);
}

TEST_F(TransformTest, FlushingIsAskedBeforeTheStateAndNeedsBothConnections)
{
    IPin *input = chain->InputPin();
    ASSERT_EQ(chain->ConnectInput(), S_OK);
    // With only the input connected, BeginFlush is refused; flushing needs both connections.
    EXPECT_EQ(input->BeginFlush(), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(chain->ConnectOutput(), S_OK);
    // Only upstream runs: its allocator is committed, the filter stopped.
    ASSERT_EQ(chain->upstream->AsMediaFilter()->Pause(), S_OK);
    ASSERT_EQ(chain->downstream->AsMediaFilter()->Pause(), S_OK);
    ASSERT_EQ(input->BeginFlush(), S_OK);
    // While flushing, Receive and EndOfStream both answer S_FALSE before the stopped state is even
    // looked at.
    EXPECT_EQ(chain->Send(Pattern(10, 0)), S_FALSE);
    EXPECT_EQ(input->EndOfStream(), S_FALSE);
    ASSERT_EQ(input->EndFlush(), S_OK);
    // After EndFlush, the stopped state is checked and a sample is refused as being in the wrong
    // state; no end of stream was forwarded.
    EXPECT_EQ(chain->Send(Pattern(10, 0)), VFW_E_WRONG_STATE);
    EXPECT_EQ(chain->sink->endOfStreams, 0);
    ASSERT_EQ(chain->Middle()->Pause(), S_OK);
    // With the filter paused, EndOfStream goes through to the sink.
    EXPECT_EQ(input->EndOfStream(), S_OK);
    EXPECT_EQ(chain->sink->endOfStreams, 1);
}

TEST_F(TransformTest, SeekingAskedTwiceMakesOnePassThrough)
{
    auto *output = static_cast<D_CTransformOutputPin *>(filter->PinAt(1));
    // No pass-through exists until someone asks the output pin for IMediaSeeking.
    EXPECT_EQ(output->SeekingPassThrough(), nullptr);
    IMediaSeeking *first = nullptr;
    IMediaSeeking *second = nullptr;
    ASSERT_EQ(output->AsPin()->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&first)), S_OK);
    // The first query builds the pass-through and keeps it. The second query and later
    // SeekingPassThrough calls return the same object, not a new one.
    IUnknown *made = output->SeekingPassThrough();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(output->AsPin()->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&second)), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(output->SeekingPassThrough(), made);
    // The pass-through answers for the pin: its IUnknown is the pin's.
    IPin *back = nullptr;
    // Querying the seeking interface for IPin returns the output pin itself. Each of these three
    // references needs its own Release.
    ASSERT_EQ(first->QueryInterface(__uuidof(IPin), reinterpret_cast<void **>(&back)), S_OK);
    EXPECT_EQ(back, output->AsPin());
    back->Release();
    first->Release();
    second->Release();
}

// ---------------------------------------------------------------------------
// The WAV writer

class TestWavDest : public D_CWavDestFilter {
public:
    using D_CWavDestFilter::D_CWavDestFilter;
    using D_CWavDestFilter::dataBytes;
};

constexpr GUID SubWave = {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// This builds a PCM type whose format block has the given size, filled with 0xA0, 0xA1, …
// (wrapping per byte). Those recognisable bytes let the header check confirm the block is copied
// verbatim.
StrmMediaType PcmWithFormat(ULONG formatBytes, const GUID &major = MajorAudio, const GUID &format = FormatWave)
{
    StrmMediaType type = TypeOf(major, SubPcm, format);
    BYTE *block = type.AllocateFormatBlock(formatBytes);
    for (ULONG i = 0; i < formatBytes; ++i) block[i] = BYTE(0xA0 + i);
    return type;
}

class WavDestTest : public StrmComTest {
protected:
    void SetUp() override
    {
        StrmComTest::SetUp();
        HRESULT status = S_OK;
        wav = new TestWavDest(nullptr, &status);
        ASSERT_EQ(status, S_OK);
        chain = new FilterChain(wav);
        // The source offers a 16-byte format block, and the sink answers for IStream. Stop needs
        // that stream to rewrite the file header.
        chain->source->proposed = {PcmWithFormat(16)};
        chain->sink->offerStream = true;
    }
    void TearDown() override
    {
        delete chain;
        StrmComTest::TearDown();
    }
    TestWavDest *wav = nullptr;
    FilterChain *chain = nullptr;
};

// This appends exactly four characters, as RIFF chunk tags are four bytes; the terminator is not
// written.
void PutText(std::vector<BYTE> &bytes, const char *text)
{
    bytes.insert(bytes.end(), text, text + 4);
}

// This appends a 32-bit value low byte first, the little-endian layout RIFF uses.
void PutNumber(std::vector<BYTE> &bytes, DWORD value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(value >> (8 * i)));
}

TEST_F(WavDestTest, SamplesAreStampedAfterTheHeaderWrittenAtStop)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    ASSERT_EQ(chain->Middle()->Run(0), S_OK);
    const std::vector<BYTE> audio = Pattern(1000, 3);
    const size_t sizes[] = {400, 400, 200};
    size_t at = 0;
    for (size_t size : sizes) {
        ASSERT_EQ(chain->Send(std::vector<BYTE>(audio.begin() + at, audio.begin() + at + size), 5, 6), S_OK);
        at += size;
    }
    const std::vector<ReceivedSample> &received = chain->sink->received;
    ASSERT_EQ(received.size(), 3u);
    // Stamps are byte offsets in the output file, not times. Audio starts after a 44-byte header,
    // so 400 bytes occupy 44–444, the next 400 bytes 444–844, and the final 200 bytes 844–1044.
    // The 5 and 6 passed in are replaced.
    const REFERENCE_TIME stamps[3][2] = {{44, 444}, {444, 844}, {844, 1044}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].start, stamps[i][0]) << i;
        EXPECT_EQ(received[i].stop, stamps[i][1]) << i;
    }
    EXPECT_EQ(wav->DataBytes(), 1000u);
    // Sample data reaches the sink's file through the samples themselves. No header has been
    // written yet.
    EXPECT_EQ(chain->sink->file.writes, 0);

    ASSERT_EQ(chain->Middle()->Stop(), S_OK);
    std::vector<BYTE> expected;
    PutText(expected, "RIFF");
    // The RIFF size counts everything after its own eight bytes: 44 − 8 + 1000 = 1036.
    PutNumber(expected, 1036);
    PutText(expected, "WAVE");
    PutText(expected, "fmt ");
    PutNumber(expected, 16);
    const StrmMediaType &format = chain->source->proposed[0];
    expected.insert(expected.end(), format.pbFormat, format.pbFormat + 16);
    PutText(expected, "data");
    PutNumber(expected, 1000);
    ASSERT_EQ(expected.size(), 44u);
    expected.insert(expected.end(), audio.begin(), audio.end());
    // Stop seeks once to the start and writes the 44-byte header, which must land before the 1000
    // audio bytes already in place.
    EXPECT_EQ(chain->sink->file.seeks, 1);
    EXPECT_EQ(chain->sink->file.writes, 1);
    EXPECT_EQ(chain->sink->file.bytes, expected);

    // A new run starts counting again.
    chain->StopAll();
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // Stopping resets the byte count. An empty first sample of a new run is stamped 44–44.
    ASSERT_EQ(chain->Send(Pattern(0, 0)), S_OK);
    EXPECT_EQ(chain->sink->received.back().start, 44);
    EXPECT_EQ(chain->sink->received.back().stop, 44);
}

TEST_F(WavDestTest, RefusedAndTooDistantSamplesAreNotCounted)
{
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    ASSERT_EQ(chain->Send(Pattern(100, 0)), S_OK);
    chain->sink->answer = E_FAIL;
    // A sample the sink refuses is not counted, so the total stays at the first sample's 100
    // bytes.
    EXPECT_EQ(chain->Send(Pattern(100, 1)), E_FAIL);
    EXPECT_EQ(wav->DataBytes(), 100u);
    chain->sink->answer = S_OK;
    // The whole of an upstream buffer.
    ASSERT_EQ(chain->Send(Pattern(4096, 2)), S_OK);
    ASSERT_EQ(chain->sink->received.size(), 2u);
    // The refused sample left no gap: the next sample starts at 44 + 100 = 144.
    EXPECT_EQ(chain->sink->received[1].start, 144);
    EXPECT_EQ(chain->sink->received[1].stop, 144 + 4096);

    // An offset past 4 GiB: refused, neither delivered nor counted.
    wav->dataBytes = 0xFFFFFC00;
    const LONG receives = chain->sink->receives;
    // The end of this sample would be 0xFFFFFC00 + 44 + 2048 = 4294968364, past 0xFFFFFFFF. The
    // writer refuses it before delivery and leaves the count unchanged.
    EXPECT_EQ(chain->Send(Pattern(2048, 3)), E_FAIL);
    EXPECT_EQ(wav->DataBytes(), 0xFFFFFC00u);
    EXPECT_EQ(chain->sink->receives, receives);
    // What still fits goes through.
    EXPECT_EQ(chain->Send(Pattern(0x3D3, 4)), S_OK);
    EXPECT_EQ(chain->sink->received.back().stop, REFERENCE_TIME(0xFFFFFFFF));
    wav->dataBytes = 1000;
}

TEST_F(WavDestTest, InputTypesAreJudgedByTheFormatBlock)
{
    struct Case {
        StrmMediaType type;
        HRESULT expected;
    } cases[] = {
        {PcmWithFormat(16), S_OK},
        {PcmWithFormat(16, MajorVideo), S_OK},
        {PcmWithFormat(16, MajorAudio, FormatVideoInfo), S_FALSE},
        {PcmWithFormat(0), S_OK},
        {PcmWithFormat(18), S_OK},
        {PcmWithFormat(65535), S_OK},
        {PcmWithFormat(65536), S_FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format block " << c.type.cbFormat);
        EXPECT_EQ(wav->AcceptInputType(&c.type), c.expected);
        EXPECT_EQ(wav->AcceptTypePair(&c.type, &c.type), S_OK);
    }
    EXPECT_EQ(wav->AcceptInputType(nullptr), E_POINTER);
}

TEST_F(WavDestTest, TheOutputOffersOneByteStreamOnceTheInputIsConnected)
{
    IPin *pin = nullptr;
    ASSERT_EQ(wav->AsFilter()->FindPin(L"In", &pin), S_OK);
    EXPECT_EQ(pin, wav->PinAt(0)->AsPin());
    pin->Release();
    // Unlike the base transform, the writer's input pin answers to "In" and not to its display
    // name, so this lookup fails.
    EXPECT_EQ(wav->AsFilter()->FindPin(L"XForm In", &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(IdOf(wav->PinAt(1)->AsPin()), L"Out");

    // This returns every type the output enumerates, or none if enumeration cannot start. Each
    // entry is copied before MediaTypeDelete frees it.
    auto fetchAll = [&]() {
        std::vector<StrmMediaType> types;
        IEnumMediaTypes *types_ = nullptr;
        if (chain->OutputPin()->EnumMediaTypes(&types_) != S_OK) return types;
        AM_MEDIA_TYPE *type = nullptr;
        while (types_->Next(1, &type, nullptr) == S_OK) {
            types.emplace_back(*type);
            MediaTypeDelete(type);
        }
        types_->Release();
        return types;
    };
    // Before the input connects, the output offers nothing. Afterwards it offers exactly one type,
    // a stream with the wave subtype, and it rejects PCM audio.
    EXPECT_TRUE(fetchAll().empty());
    ASSERT_EQ(chain->ConnectInput(), S_OK);
    const std::vector<StrmMediaType> offered = fetchAll();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(offered[0].majortype, MajorStream));
    EXPECT_TRUE(IsEqualGUID(offered[0].subtype, SubWave));
    StrmMediaType stream = TypeOf(MajorStream, SubWave);
    StrmMediaType pcm = TypeOf(MajorAudio, SubPcm, FormatWave);
    EXPECT_EQ(wav->PinAt(1)->AcceptMediaType(&stream), S_OK);
    EXPECT_EQ(wav->PinAt(1)->AcceptMediaType(&pcm), S_FALSE);
    ASSERT_EQ(chain->ConnectOutput(), S_OK);
    EXPECT_TRUE(IsEqualGUID(chain->sink->ConnectionType().subtype, SubWave));

    // Registration data only.
    EXPECT_STREQ(WavDestFactoryTemplates[0].name, L"WAV Dest");
    EXPECT_TRUE(IsEqualGUID(*WavDestFactoryTemplates[0].classId, CLSID_D_WavDest));
    // The registration sets this merit and lists no pins.
    EXPECT_EQ(WavDestFactoryTemplates[0].setup->dwMerit, 0x00200000u);
    EXPECT_EQ(WavDestFactoryTemplates[0].setup->nPins, 0u);
}

TEST_F(WavDestTest, AWriterWithoutIStreamFailsStopAndKeepsTheState)
{
    chain->sink->offerStream = false;
    ASSERT_EQ(chain->ConnectBoth(), S_OK);
    ASSERT_EQ(chain->PauseAll(), S_OK);
    // Without IStream on the sink, Stop cannot write the header. It fails with E_NOINTERFACE and
    // the filter stays paused, so a later Stop, once the stream is offered, can still finish.
    EXPECT_EQ(chain->Middle()->Stop(), E_NOINTERFACE);
    FILTER_STATE state;
    ASSERT_EQ(chain->Middle()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    chain->sink->offerStream = true;
    EXPECT_EQ(chain->Middle()->Stop(), S_OK);
}

// This records the live framework-object count so the end check can show that both allocators and
// their samples were freed.
TEST(StrmCopySample, CopiesBytesTimesAndLengthOnlyIntoABufferThatHoldsThem)
{
    LoadLateBoundApis();
    const LONG objects = StrmObjectCount;
    {
        HRESULT status = S_OK;
        D_CMemAllocator *small = D_CMemAllocator::Create(nullptr, &status);
        D_CMemAllocator *large = D_CMemAllocator::Create(nullptr, &status);
        // Each allocator gets one buffer with alignment 1: 64 bytes for the target and 128 bytes
        // for the source.
        ALLOCATOR_PROPERTIES wanted = {1, 64, 1, 0}, granted;
        ASSERT_EQ(small->SetProperties(&wanted, &granted), S_OK);
        wanted.cbBuffer = 128;
        ASSERT_EQ(large->SetProperties(&wanted, &granted), S_OK);
        ASSERT_EQ(small->Commit(), S_OK);
        ASSERT_EQ(large->Commit(), S_OK);
        IMediaSample *a = nullptr, *b = nullptr;
        ASSERT_EQ(small->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(large->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
        BYTE *data;
        b->GetPointer(&data);
        FillMemory(data, 128, 0x5A);
        b->SetActualDataLength(100);
        REFERENCE_TIME start = 7, stop = 9;
        b->SetTime(&start, &stop);
        // The 100 valid bytes in the source do not fit the 64-byte target, so the copy is refused
        // before anything moves.
        EXPECT_EQ(CopySample(b, a), VFW_E_BUFFER_OVERFLOW);
        EXPECT_EQ(CopySample(nullptr, a), E_POINTER);
        // At exactly the target's capacity the copy goes through, taking the bytes, the length and
        // the 7–9 time stamps together.
        b->SetActualDataLength(64);
        ASSERT_EQ(CopySample(b, a), S_OK);
        EXPECT_EQ(a->GetActualDataLength(), 64);
        EXPECT_EQ(BytesOf(a), BytesOf(b));
        REFERENCE_TIME copiedStart = 0, copiedStop = 0;
        EXPECT_EQ(a->GetTime(&copiedStart, &copiedStop), S_OK);
        EXPECT_EQ(copiedStart, 7);
        EXPECT_EQ(copiedStop, 9);
        a->Release();
        b->Release();
        delete small;
        delete large;
    }
    EXPECT_EQ(StrmObjectCount, objects);
}

} // namespace
