// The memory reader in the system's own filter graph: a 1-s MP3 image made
// by lame at build time (the working folder holds it), offered as
// Stream/MPEG1Audio, rendered by the graph and run without a clock to the
// end; then cut short and mutated images, which must end in a refused
// render, an error or the end of the stream, never in a crash or a hang.
// The waits are hang guards only: nothing here is timed.

#include "QnStrmTestFilters.h"
#include "QnTestRandom.h"

#include <control.h>
#include <evcode.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Quarn;
using QnTest::FilterGraphClass;
using QnTest::HangGuardMs;
using QnTest::MediaEventInterface;
using QnTest::ReadFixture;
using QnTest::StrmTest;

namespace {

struct GraphRun {
    HRESULT render = E_FAIL;
    long eventCode = 0;
    bool connectedAsOffered = false;
    bool workerEnded = true;
};

// Renders the image through the memory reader in a new system graph and
// runs it without a clock until the graph reports the end or an error.
GraphRun RenderImage(const std::vector<BYTE> &image)
{
    GraphRun run;
    D_CMemStream *stream = CreateMemStream(image.data(), DWORD(image.size()), 0, 0xFFFFFFFF);
    StrmMediaType type = QnTest::TypeOf(QnTest::MajorStream, QnTest::SubMpeg1Audio);
    HRESULT status = S_OK;
    D_CMemReader *reader = CreateMemReaderFilter(stream, &type, &status);
    IGraphBuilder *graph = nullptr;
    EXPECT_EQ(LateBoundApi.CoCreateInstance(FilterGraphClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                                            reinterpret_cast<void **>(&graph)),
              S_OK);
    if (graph != nullptr && reader != nullptr) {
        EXPECT_EQ(graph->AddFilter(reader->AsFilter(), L"MemFile"), S_OK);
        run.render = graph->Render(reader->PinAt(0)->AsPin());
        if (SUCCEEDED(run.render)) {
            AM_MEDIA_TYPE connected = {};
            if (reader->PinAt(0)->AsPin()->ConnectionMediaType(&connected) == S_OK) {
                run.connectedAsOffered = IsEqualGUID(connected.majortype, QnTest::MajorStream) &&
                                         IsEqualGUID(connected.subtype, QnTest::SubMpeg1Audio);
                MediaTypeClear(&connected);
            }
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
    }
    HANDLE worker = nullptr;
    if (reader != nullptr && reader->Queue().WorkerThread() != nullptr) {
        DuplicateHandle(GetCurrentProcess(), reader->Queue().WorkerThread(), GetCurrentProcess(), &worker, SYNCHRONIZE,
                        FALSE, 0);
    }
    if (graph != nullptr) graph->Release();
    DeleteMemReaderFilter(reader);
    DeleteMemStream(stream);
    if (worker != nullptr) {
        run.workerEnded = WaitForSingleObject(worker, 0) == WAIT_OBJECT_0;
        CloseHandle(worker);
    }
    return run;
}

TEST_F(StrmTest, TheSystemGraphRendersAnMp3FromTheMemoryReader)
{
    HandTaskMemoryToTheSystem();
    QnTest::ComScope com;
    ASSERT_TRUE(com.ok());
    const std::vector<BYTE> image = ReadFixture("tone1s.mp3");
    ASSERT_FALSE(image.empty());
    const GraphRun run = RenderImage(image);
    EXPECT_EQ(run.render, S_OK);
    EXPECT_TRUE(run.connectedAsOffered);
    EXPECT_EQ(run.eventCode, EC_COMPLETE);
    EXPECT_TRUE(run.workerEnded);
}

// Cut and mutated images: a refused render, EC_ERRORABORT or EC_COMPLETE.
// QUARN_LONG_FUZZ=1 runs the long form (32 cuts, 100 mutations).
TEST_F(StrmTest, DamagedMp3ImagesEndCleanly)
{
    HandTaskMemoryToTheSystem();
    QnTest::ComScope com;
    ASSERT_TRUE(com.ok());
    const std::vector<BYTE> image = ReadFixture("tone1s.mp3");
    ASSERT_FALSE(image.empty());
    const bool longForm = std::getenv("QUARN_LONG_FUZZ") != nullptr;
    const int cuts = longForm ? 32 : 6;
    const int mutations = longForm ? 100 : 6;
    uint64_t seed = 204;
    for (int i = 0; i < cuts + mutations; ++i) {
        std::vector<BYTE> damaged = image;
        if (i < cuts) {
            damaged.resize(size_t(QnTest::SplitMix(seed) % image.size()));
        } else {
            for (int flips = 0; flips < 8; ++flips) {
                const uint64_t bits = QnTest::SplitMix(seed);
                damaged[size_t(bits % damaged.size())] ^= BYTE(1u << ((bits >> 32) % 8));
            }
        }
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << damaged.size() << " bytes");
        const GraphRun run = RenderImage(damaged);
        if (SUCCEEDED(run.render)) {
            EXPECT_TRUE(run.eventCode == EC_COMPLETE || run.eventCode == EC_ERRORABORT) << run.eventCode;
        }
        EXPECT_TRUE(run.workerEnded);
    }
}

} // namespace
