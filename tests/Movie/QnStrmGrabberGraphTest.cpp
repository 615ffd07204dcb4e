// The sample grabber inside the system's own filter graph: the system's
// file source and WAVE parser on a 1-s 44,100-Hz stereo WAV made by sox at
// build time (the working folder holds it), the grabber added to the graph
// accepting Audio/PCM, the parser's output rendered by the graph and the
// graph run without a clock to the end. The wait is a hang guard only.

#include "QnStrmChain.h"

#include <control.h>
#include <evcode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Quarn;
using namespace QnTest;

namespace {

// The payload of the file's "data" chunk, found by walking the chunks.
std::vector<BYTE> DataChunk(const std::vector<BYTE> &file)
{
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const DWORD size = DWORD(file[at + 4]) | DWORD(file[at + 5]) << 8 | DWORD(file[at + 6]) << 16 |
                           DWORD(file[at + 7]) << 24;
        if (std::memcmp(&file[at], "data", 4) == 0) {
            const size_t end = size < file.size() - at - 8 ? at + 8 + size : file.size();
            return std::vector<BYTE>(file.begin() + long(at) + 8, file.begin() + long(end));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

struct GrabbedRun {
    HRESULT render = E_FAIL;
    long eventCode = 0;
    bool grabberConnected = false;
    HRESULT connectedType = E_FAIL;
    WAVEFORMATEX format = {};
    GUID formatType = GUID_NULL;
    std::vector<BYTE> bytes;
};

HRESULT AppendSample(IMediaSample *sample, REFERENCE_TIME *, REFERENCE_TIME *, BOOL, DWORD_PTR user)
{
    std::vector<BYTE> *bytes = reinterpret_cast<std::vector<BYTE> *>(user);
    const std::vector<BYTE> sampleBytes = BytesOf(sample);
    bytes->insert(bytes->end(), sampleBytes.begin(), sampleBytes.end());
    return S_OK;
}

IPin *FirstOutputPin(IBaseFilter *filter)
{
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

// The file through the system's source into a new graph that already holds
// the grabber; the graph renders the source and runs without a clock.
GrabbedRun GrabThroughSystemGraph(const char *name)
{
    GrabbedRun run;
    wchar_t path[MAX_PATH];
    wchar_t wideName[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, MAX_PATH);
    GetFullPathNameW(wideName, MAX_PATH, path, nullptr);

    HRESULT status = S_OK;
    D_CSampleGrabber *grabber = CreateSampleGrabberFilter(nullptr, &status);
    const StrmMediaType accepted = TypeOf(MajorAudio, SubPcm);
    grabber->AsGrabber()->SetAcceptedType(&accepted);
    grabber->AsGrabber()->SetSampleCallback(&AppendSample, reinterpret_cast<DWORD_PTR>(&run.bytes));
    IGraphBuilder *graph = nullptr;
    EXPECT_EQ(LateBoundApi.CoCreateInstance(FilterGraphClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                                            reinterpret_cast<void **>(&graph)),
              S_OK);
    if (graph != nullptr) {
        EXPECT_EQ(graph->AddFilter(grabber->AsFilter(), L"SampleGrabber"), S_OK);
        IBaseFilter *source = nullptr;
        run.render = graph->AddSourceFilter(path, L"Source", &source);
        IPin *output = source != nullptr ? FirstOutputPin(source) : nullptr;
        if (SUCCEEDED(run.render)) run.render = output != nullptr ? graph->Render(output) : E_FAIL;
        if (output != nullptr) output->Release();
        if (source != nullptr) source->Release();
        run.grabberConnected = grabber->InputPin()->IsConnected() && grabber->OutputPin()->IsConnected();
        if (SUCCEEDED(run.render)) {
            AM_MEDIA_TYPE type = {};
            run.connectedType = grabber->AsGrabber()->GetConnectedType(&type);
            run.formatType = type.formattype;
            if (type.pbFormat != nullptr && type.cbFormat >= sizeof(PCMWAVEFORMAT)) {
                CopyMemory(&run.format, type.pbFormat, sizeof(PCMWAVEFORMAT));
            }
            MediaTypeClear(&type);
            IMediaFilter *filter = nullptr;
            IMediaControl *control = nullptr;
            IMediaEvent *events = nullptr;
            graph->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void **>(&filter));
            graph->QueryInterface(__uuidof(IMediaControl), reinterpret_cast<void **>(&control));
            graph->QueryInterface(MediaEventInterface, reinterpret_cast<void **>(&events));
            filter->SetSyncSource(nullptr);
            if (SUCCEEDED(control->Run())) {
                EXPECT_EQ(events->WaitForCompletion(HangGuardMs, &run.eventCode), S_OK) << "the graph hung";
            }
            control->Stop();
            events->Release();
            control->Release();
            filter->Release();
        }
        graph->Release();
    }
    delete grabber;
    return run;
}

class GrabberGraphTest : public StrmComTest {
protected:
    void SetUp() override
    {
        StrmComTest::SetUp();
        HandTaskMemoryToTheSystem();
        file = ReadFixture("grab1s.wav");
        ASSERT_FALSE(file.empty());
    }
    std::vector<BYTE> file;
};

// Off until its stop is settled: on two loaded cores the system graph's Stop
// never returned (the hang guard did not end it), which held the whole run.
TEST_F(GrabberGraphTest, DISABLED_TheCallbackSeesEveryPcmByteOfTheFileInOrder)
{
    const std::vector<BYTE> data = DataChunk(file);
    ASSERT_EQ(data.size(), 176400u);
    const GrabbedRun run = GrabThroughSystemGraph("grab1s.wav");
    ASSERT_EQ(run.render, S_OK);
    EXPECT_TRUE(run.grabberConnected);
    EXPECT_EQ(run.eventCode, EC_COMPLETE);
    EXPECT_EQ(run.bytes.size(), data.size());
    EXPECT_TRUE(run.bytes == data) << "the bytes differ from the data chunk";
    ASSERT_EQ(run.connectedType, S_OK);
    EXPECT_TRUE(IsEqualGUID(run.formatType, FormatWave));
    EXPECT_EQ(run.format.wFormatTag, 1);
    EXPECT_EQ(run.format.nChannels, 2);
    EXPECT_EQ(run.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(run.format.nBlockAlign, 4);
}

} // namespace
