// The sample grabber inside the system's own filter graph: the system's
// file source and WAVE parser on a 1-s 44,100-Hz stereo WAV made by sox at
// build time (the working folder holds it), the grabber added to the graph
// accepting Audio/PCM, the parser's output rendered by the graph and the
// graph run without a clock to the end; then the same file cut short and
// with its header mutated, which must end in a refused render, an error or
// the end of the stream, never in a crash or a hang. The waits are on the
// graph's own events and bound only hangs; the hang guard ends a run that
// does not come back from the graph at all.

#include "QnStrmChain.h"
#include "QnSystemVideoGraph.h"
#include "QnTestRandom.h"

#include <control.h>
#include <evcode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Quarn;
using namespace QnTest;

namespace {

// The size of the fixture's RIFF, format and data chunk headers.
constexpr size_t WAV_HEADER_BYTES = 44;
// What one run of a damaged file may take on two loaded cores before it
// counts as hung; an intact run takes a few seconds there.
constexpr LONG DAMAGED_RUN_BOUND_MS = 10000;
// The hang guard of one run adds this to its completion wait, for the
// graph's Stop and release, which have no bound of their own.
constexpr DWORD STOP_GUARD_MS = 30000;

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
    // Rendered through the grabber into a format the audio renderer takes,
    // and so run.
    bool runs = false;
    HRESULT started = E_FAIL;
    HRESULT completion = E_FAIL;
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

// Whether the system's audio renderer can be fed this format: its mixer
// ends the process with a division by zero on a rate near 2^31 Hz, which a
// mutated header gives and the system's parser passes on.
bool AudioRendererTakes(const WAVEFORMATEX &format)
{
    return format.nChannels > 0 && format.nBlockAlign > 0 && format.nSamplesPerSec > 0 &&
           format.nSamplesPerSec <= 384000;
}

// The file through the system's source into a new graph that already holds
// the grabber; the graph renders the source and, when that put the grabber
// in the stream with a format the audio renderer takes, runs without a clock until it
// reports the end or an error, or `bound` passes.
GrabbedRun GrabThroughSystemGraph(const wchar_t *path, LONG bound)
{
    GrabbedRun run;
    HangWatch::Arm(DWORD(bound) + STOP_GUARD_MS);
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
        HangWatch::Phase("render");
        EXPECT_EQ(graph->AddFilter(grabber->AsFilter(), L"SampleGrabber"), S_OK);
        IBaseFilter *source = nullptr;
        run.render = graph->AddSourceFilter(path, L"Source", &source);
        IPin *output = source != nullptr ? QnTools::FirstPinOf(source, PINDIR_OUTPUT) : nullptr;
        if (SUCCEEDED(run.render)) run.render = output != nullptr ? graph->Render(output) : E_FAIL;
        if (output != nullptr) output->Release();
        if (source != nullptr) source->Release();
        run.grabberConnected = grabber->InputPin()->IsConnected() && grabber->OutputPin()->IsConnected();
        if (SUCCEEDED(run.render) && run.grabberConnected) {
            AM_MEDIA_TYPE type = {};
            run.connectedType = grabber->AsGrabber()->GetConnectedType(&type);
            run.formatType = type.formattype;
            if (type.pbFormat != nullptr && type.cbFormat >= sizeof(PCMWAVEFORMAT)) {
                CopyMemory(&run.format, type.pbFormat, sizeof(PCMWAVEFORMAT));
            }
            MediaTypeClear(&type);
        }
        run.runs = SUCCEEDED(run.render) && run.grabberConnected && AudioRendererTakes(run.format);
        if (run.runs) {
            IMediaFilter *filter = nullptr;
            IMediaControl *control = nullptr;
            IMediaEvent *events = nullptr;
            graph->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void **>(&filter));
            graph->QueryInterface(__uuidof(IMediaControl), reinterpret_cast<void **>(&control));
            graph->QueryInterface(MediaEventInterface, reinterpret_cast<void **>(&events));
            filter->SetSyncSource(nullptr);
            HangWatch::Phase("run");
            run.started = control->Run();
            if (SUCCEEDED(run.started)) {
                HangWatch::Phase("wait for completion");
                run.completion = events->WaitForCompletion(bound, &run.eventCode);
            }
            HangWatch::Phase("stop");
            control->Stop();
            events->Release();
            control->Release();
            filter->Release();
        }
        HangWatch::Phase("release");
        graph->Release();
    }
    delete grabber;
    HangWatch::Arm();
    return run;
}

std::wstring FullPath(const char *name)
{
    wchar_t wideName[MAX_PATH];
    wchar_t path[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, MAX_PATH);
    GetFullPathNameW(wideName, MAX_PATH, path, nullptr);
    return path;
}

// A damaged copy of the fixture in a file of its own in the temporary
// folder (the system's source reads files only), removed again at the end.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::vector<BYTE> &bytes)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        if (GetTempFileNameW(folder, L"qwv", 0, path) == 0) return;
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        written_ = bytes.empty() || (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                     written == bytes.size());
        CloseHandle(file);
    }
    ~TemporaryFile()
    {
        if (path[0] != 0) DeleteFileW(path);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    bool ok() const { return written_; }
    wchar_t path[MAX_PATH] = {};

private:
    bool written_ = false;
};

class GrabberGraphTest : public StrmComTest {
protected:
    void SetUp() override
    {
        StrmComTest::SetUp();
        HandTaskMemoryToTheSystem();
        file = ReadFixture("grab1s.wav");
        ASSERT_EQ(file.size(), WAV_HEADER_BYTES + 176400u);
    }
    std::vector<BYTE> file;
};

TEST_F(GrabberGraphTest, TheCallbackSeesEveryPcmByteOfTheFileInOrder)
{
    const std::vector<BYTE> data = DataChunk(file);
    ASSERT_EQ(data.size(), 176400u);
    const GrabbedRun run = GrabThroughSystemGraph(FullPath("grab1s.wav").c_str(), HangGuardMs);
    ASSERT_EQ(run.render, S_OK);
    EXPECT_TRUE(run.grabberConnected);
    EXPECT_EQ(run.completion, S_OK) << "the graph hung";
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

// The file cut at seeded points and with seeded bytes of its header
// changed: a refused render, or EC_ERRORABORT or EC_COMPLETE within the
// bound, and never more bytes through the callback than the file holds.
// A header that leaves the grabber out of the stream, or gives a format the
// system's audio renderer cannot take, is rendered but not run. Eight of
// each in the short form, about a second a run on two loaded cores;
// QUARN_LONG_FUZZ=1 runs the long form (32 cuts, 100 mutations).
TEST_F(GrabberGraphTest, DamagedFilesEndCleanly)
{
    const bool longForm = std::getenv("QUARN_LONG_FUZZ") != nullptr;
    const int cuts = longForm ? 32 : 8;
    const int mutations = longForm ? 100 : 8;
    uint64_t seed = 205;
    for (int i = 0; i < cuts + mutations; ++i) {
        std::vector<BYTE> damaged = file;
        if (i < cuts) {
            damaged.resize(size_t(SplitMix(seed) % file.size()));
        } else {
            for (int changes = 0; changes < 3; ++changes) {
                const uint64_t bits = SplitMix(seed);
                damaged[size_t(bits % WAV_HEADER_BYTES)] = BYTE(bits >> 32);
            }
        }
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << damaged.size() << " bytes");
        const TemporaryFile written(damaged);
        ASSERT_TRUE(written.ok());
        const GrabbedRun run = GrabThroughSystemGraph(written.path, DAMAGED_RUN_BOUND_MS);
        EXPECT_LE(run.bytes.size(), damaged.size());
        if (run.runs) {
            ASSERT_TRUE(SUCCEEDED(run.started)) << std::hex << run.started;
            EXPECT_EQ(run.completion, S_OK) << "no end within the bound";
            EXPECT_TRUE(run.eventCode == EC_COMPLETE || run.eventCode == EC_ERRORABORT) << run.eventCode;
        }
        // A cut file gives the whole frames it still holds, in order.
        if (run.runs && i < cuts && damaged.size() > WAV_HEADER_BYTES) {
            const size_t held = (damaged.size() - WAV_HEADER_BYTES) / 4 * 4;
            EXPECT_EQ(run.bytes.size(), held);
            EXPECT_TRUE(std::equal(run.bytes.begin(), run.bytes.end(), file.begin() + long(WAV_HEADER_BYTES)));
        }
    }
}

} // namespace
